#pragma once

#include "collection/PelmFTPServerClass.h"
#include "shell/FtpServerThreadSeam.h"

#include <memory>

// The program's FTP server thread behind the main window's seam. The thread object stays reachable for
// the windows the main window lends it to.
class FtpServerThreadAdapter final : public FtpServerThreadSeam {
public:
    explicit FtpServerThreadAdapter(const QString& applicationName);
    // Freeing the thread waits for it, processing events (it switches the server off through the GUI
    // thread).
    ~FtpServerThreadAdapter() override;

    void SetOnEvent(EventHandler handler) override;
    void SetOnDebugText(TextHandler handler) override;
    void Start() override;
    void Terminate() override;
    bool Running() const override;
    bool Restart() override;
    QStringList UploadFolders() const override;

    PelmFTPServerClass& Thread() { return *m_thread; }

private:
    std::unique_ptr<PelmFTPServerClass> m_thread;
};
