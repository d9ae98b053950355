#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// One event of the FTP server thread as the main window receives it.
struct FtpServerEvent {
    QString ClientText;
    QString Message;
    int Code = 2025;
    int Source = 1301;
    int Level = 0;
};

// What the main window needs of the FTP server thread: it is made suspended, started once when the
// window is shown, asked to terminate on close and freed at shut-down. Freeing it waits until its thread
// has ended, serving the GUI thread meanwhile (the server winds down through it).
class FtpServerThreadSeam {
public:
    using EventHandler = std::function<void(const FtpServerEvent&)>;
    using TextHandler = std::function<void(const QString& text)>;

    virtual ~FtpServerThreadSeam() = default;
    // The handler runs on the GUI thread.
    virtual void SetOnEvent(EventHandler handler) = 0;
    // Every message text of the server, the same texts that reach SetOnEvent's handler; an empty
    // handler unhooks. Set, cleared and called on the GUI thread.
    virtual void SetOnDebugText(TextHandler handler) = 0;
    virtual void Start() = 0;
    virtual void Terminate() = 0;
    virtual bool Running() const = 0;
    // GUI thread: disconnects every client, switches the server off, reads the settings again and switches
    // it on when they enable it; answers whether it is active afterwards.
    virtual bool Restart() = 0;
    // The folders where the server has stored count files in this run, the root it serves now first.
    virtual QStringList UploadFolders() const = 0;
};
