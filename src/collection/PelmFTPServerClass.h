#pragma once

#include "collection/FtpServerNotice.h"
#include "net/ftp/FtpAuthResult.h"
#include "net/ftp/FtpClientInfo.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class IDataHandler;
class QThread;

namespace pelm::ftp {
class FtpServer;
}

// One event of the FTP server, as the thread hands it to its owner.
struct PelmFTPServerEvent {
    QString ClientText; // the client connection's identification text, or empty
    QString Message;
    int Code = 2025;
    int Source = 1301;
    int Level = 0; // 0 detail, 1 server start or stop, 3 error
};

// The FTP server thread: owns the program's FTP(S) server, switches it on and off, lets in only the one
// configured user from whitelisted addresses, records in "OptexAIOIP.txt" which address uploaded for
// which counter, and reports everything the server does as events.
//
// The object, its server and the server's sockets belong to the GUI thread: construct, Start, Terminate,
// Restart, WaitUntilFinished and destroy it there; clients are served there. The worker thread only
// waits one second, reads the settings, switches the server on (through a blocking call onto the GUI
// thread), sleeps in 100 ms steps until it is asked to terminate or a Restart left the server off, and
// switches the server off again (again through the GUI thread).
//
// How the shell wires it:
// - Events: set OnEvent (the main window's queue) and OnDebugText (the FTP log of the message viewer;
//   set while the viewer is open, cleared when it closes). Both are set, cleared and called on the GUI
//   thread only; an event raised on the worker is handed over by a blocking call onto the GUI thread,
//   so the two handlers never run at once and never on the worker. An adapter to an interface of the
//   shell is one line each: SetOnEvent -> OnEvent = [h](auto&, const auto& e) { h(e); }, Start,
//   Terminate, Running -> Running.load().
// - Shut-down: the worker needs the GUI thread to switch the server off, so the GUI thread must never
//   block in a plain wait for it (QThread::wait would deadlock). Call Terminate, then WaitUntilFinished
//   (it keeps processing events while it waits) or poll Running with pelm::waitPumping; the destructor
//   does the same pumping wait, without a time limit, before it frees the server.
class PelmFTPServerClass {
public:
    using EventHandler = std::function<void(PelmFTPServerClass& sender, const PelmFTPServerEvent& event)>;
    using DebugTextHandler = std::function<void(PelmFTPServerClass& sender, const QString& text)>;

    static constexpr int EventCode = 2025;
    static constexpr int EventSource = 1301;
    static constexpr int KindCountFile = 30;
    static constexpr int KindDfFile = 36;

    // Made suspended, on the GUI thread. Reads General/Handler of "PelmGlobal.xml" for its storage object
    // and the default pass phrase of the TLS key from the install's defaults file.
    explicit PelmFTPServerClass(const QString& applicationName);
    ~PelmFTPServerClass();
    PelmFTPServerClass(const PelmFTPServerClass&) = delete;
    PelmFTPServerClass& operator=(const PelmFTPServerClass&) = delete;

    // Starts the worker (once).
    void Start();
    // Asks the worker to end; it switches the server off on its way out. Does not wait.
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Waits, processing events, until the worker has ended or the time is up; true when it has ended
    // (or never started).
    bool WaitUntilFinished(int timeoutMs);
    bool Finished() const;

    // GUI thread: disconnects every client, switches the server off, reads the settings again and
    // switches it on when they enable it. Answers whether the server is active afterwards. Not from
    // inside OnEvent or OnDebugText: the worker may be waiting for that very handler while it holds the
    // lock that Restart needs.
    bool Restart();
    // Reads the settings and whitelist and hands them to the server; answers the Active setting.
    bool Configure();

    void PostEvent(int level, int source, int code, const QString& message, const QString& clientText);
    bool IsWhiteListed(const QString& peerAddress) const;
    // 30 a count file (site and device id taken from the name), 36 a "DF" file, 0 anything else.
    static int GetFileType(const QString& fileName, QString& siteId, QString& deviceId);

    // On while the worker keeps the server configured (also when the settings keep it off).
    std::atomic<bool> Running { false };
    EventHandler OnEvent;
    DebugTextHandler OnDebugText;
    // Gives a notice in the operator's language; called on the GUI thread. None: the English text.
    std::function<QString(const FtpServerNotice& notice)> TranslateNotice;

    // For the owner and tests: the server component and the settings last configured.
    pelm::ftp::FtpServer& Server() { return *m_server; }
    QString RootDirectory() const;
    // Where the server has stored count files since it was made: the root folder it serves now first, then
    // the earlier roots and every other folder an upload went to, newest first. The import looks in each.
    QStringList UploadFolders() const;
    QString Username() const;
    QStringList WhiteList() const;
    QString ApplicationName() const { return m_applicationName; }
    IDataHandler* Storage() const { return m_storage.get(); }

private:
    void Execute();
    // Takes the lock that keeps Configure-and-switch-on steps apart; on the GUI thread it keeps
    // processing events meanwhile, since the worker may be waiting for the GUI thread while it holds it.
    void lockConfigure();
    void connectServerEvents();
    // Posts what the last Configure found to say; called once the configure lock is given up.
    void postPendingNotices();
    void postNotice(const FtpServerNotice& notice);

    pelm::ftp::FtpAuthResult ServerAuthenticate(
        const pelm::ftp::FtpClientInfo& client, const QString& userName, const QString& password);
    bool ServerValidatePut(const pelm::ftp::FtpClientInfo& client, const QString& localPath);
    // An upload that ended without the server's confirmation (the client broke off, or its connection was
    // cut): a count file keeps only its complete lines, unless another upload has written it since.
    void ServerUploadFinished(const pelm::ftp::FtpClientInfo& client, const QString& localPath, bool complete,
        qint64 writtenFrom, bool soleWriter);
    // Puts a folder first among the upload folders (the current root) or after the root (another upload).
    void noteUploadFolder(const QString& folder, bool isRoot);

    QString m_applicationName;
    QString m_defaultPassPhrase;
    std::unique_ptr<IDataHandler> m_storage;
    std::unique_ptr<pelm::ftp::FtpServer> m_server;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_terminated { false };
    bool m_started = false;

    QMutex m_configureMutex; // held across Configure and switching the server on
    mutable QMutex m_stateMutex; // guards the values below: Configure writes them, the handlers read them
    QString m_rootDirectory;
    QString m_username;
    QString m_password;
    QString m_portText;
    QStringList m_whiteList;
    QStringList m_uploadFolders;
    QList<FtpServerNotice> m_pendingNotices;
    QSet<QString> m_refusalsSaid; // addresses the whitelist turned away, said since it last changed
};
