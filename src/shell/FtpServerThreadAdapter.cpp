/*
 * Wraps one PelmFTPServerClass made at construction, and passes the seam's calls straight to it.
 * The handlers the main window sets are wrapped so that the thread's callbacks reach them without
 * the server argument, with each event copied into an FtpServerEvent.
 */
#include "shell/FtpServerThreadAdapter.h"

#include "ui/ShellWindowSupport.h"

FtpServerThreadAdapter::FtpServerThreadAdapter(const QString& applicationName)
    : m_thread(std::make_unique<PelmFTPServerClass>(applicationName))
{
    // What the server has for the message log reaches the operator in the active language.
    m_thread->TranslateNotice = [](const FtpServerNotice& notice) {
        return shellwin::translateFilled(notice.Code, notice.English, notice.Arguments);
    };
}

FtpServerThreadAdapter::~FtpServerThreadAdapter() = default;

void FtpServerThreadAdapter::SetOnEvent(EventHandler handler)
{
    if (!handler) {
        // An empty handler clears the thread's callback instead of leaving a wrapper that calls
        // nothing.
        m_thread->OnEvent = nullptr;
        return;
    }
    m_thread->OnEvent = [handler](PelmFTPServerClass&, const PelmFTPServerEvent& event) {
        handler(FtpServerEvent { event.ClientText, event.Message, event.Code, event.Source, event.Level });
    };
}

void FtpServerThreadAdapter::SetOnDebugText(TextHandler handler)
{
    if (!handler) {
        m_thread->OnDebugText = nullptr;
        return;
    }
    m_thread->OnDebugText = [handler](PelmFTPServerClass&, const QString& text) { handler(text); };
}

void FtpServerThreadAdapter::Start() { m_thread->Start(); }

void FtpServerThreadAdapter::Terminate() { m_thread->Terminate(); }

bool FtpServerThreadAdapter::Running() const { return m_thread->Running.load(); }

bool FtpServerThreadAdapter::Restart() { return m_thread->Restart(); }

QStringList FtpServerThreadAdapter::UploadFolders() const { return m_thread->UploadFolders(); }
