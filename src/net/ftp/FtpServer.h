#pragma once

#include "net/ftp/FtpAuthResult.h"
#include "net/ftp/FtpClientInfo.h"
#include "net/ftp/FtpTlsContext.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

namespace pelm::ftp {

class FtpSession;
struct FtpSessionSettings;

// The program's FTP(S) server: plain FTP plus explicit TLS (AUTH TLS / AUTH SSL, PBSZ, PROT C/P),
// passive (PASV, EPSV) and active (PORT, EPRT, to the client's own address only) data connections,
// uploads (STOR, APPE), downloads (RETR), resumed transfers (REST before STOR or RETR), listings
// (LIST, NLST), SIZE, MDTM, MKD, RMD, RNFR/RNTO, DELE, PWD, CWD, CDUP (and the X-forms XMKD, XRMD,
// XPWD, XCWD, XCUP), TYPE, SYST, FEAT, OPTS UTF8, NOOP, ABOR, QUIT.
//
// Event driven on the thread that owns it (the GUI thread): activate(), deactivate(),
// disconnectAll(), every hook and every signal happen there; a worker thread switches it on and off
// through a blocking queued call. The setters may be called from any thread.
//
// Every path a client names stays inside its home folder; every input is bounded; passwords appear
// nowhere (PASS is reported as "****"). Files being uploaded are registered in OpenUploads while
// they are written. One file has one writer at a time: an upload that begins writing a file ends the
// transfer of any other session still uploading it (a counter's earlier try whose link died unnoticed),
// and so do a rename onto its name and DELE of it. The ended upload is reported (uploadFinished, as broken
// off and still its file's sole writer) before the newer request touches the file; a request that is refused
// anyway (a refused name, a restart position past the end) ends nothing. RNFR leaves a file alone while it is
// being uploaded.
class FtpServer : public QObject {
    Q_OBJECT
public:
    // Called at every PASS. Answers whether the login is accepted and the user's home folder.
    using Authenticator
        = std::function<FtpAuthResult(const FtpClientInfo& client, const QString& userName, const QString& password)>;
    // Called before an upload is stored, with the full local path it will be written to; false
    // refuses it (553).
    using UploadValidator = std::function<bool(const FtpClientInfo& client, const QString& localPath)>;

    explicit FtpServer(QObject* parent = nullptr);
    ~FtpServer() override;

    // Settings; they take effect at the next activate().
    void setAddress(const QString& address); // an IP address; "0.0.0.0" (the default) or "" means every IPv4 address
    void setPort(const QString& port); // a number or a service name such as "ftp" (the default)
    void setBanner(const QString& banner); // the first answer; "220 " is put in front unless it starts with a code
    void setRootFolder(const QString& folder); // home folder of users whose authenticator names none
    void setTlsCertificateFile(const QString& path); // PEM; may hold the chain after the certificate
    void setTlsPrivateKeyFile(const QString& path);
    void setTlsPassPhrase(const QString& passPhrase);
    void setIdleTimeout(int milliseconds); // control connection without a command: 300 s
    void setDataTimeout(int milliseconds); // data connection without progress: 300 s
    void setConnectTimeout(int milliseconds); // data connection or TLS handshake to come up: 60 s

    // Hooks, read at each use. Without an authenticator every login is refused.
    void setAuthenticator(Authenticator authenticator);
    void setUploadValidator(UploadValidator validator);

    // Starts listening with the current settings (stopping first when already listening). False with
    // lastError() when it cannot listen, e.g. "Cannot listen on 0.0.0.0:21: Address already in use".
    // A missing or unreadable certificate or key does not stop it: AUTH is then refused, plain FTP
    // served, and tlsError() tells why.
    bool activate();
    // Stops listening; connected clients stay until disconnectAll().
    void deactivate();
    void disconnectAll();

    bool isActive() const;
    QString lastError() const { return m_lastError; }
    quint16 listeningPort() const;
    bool isTlsAvailable() const { return m_tls.isReady(); }
    QString tlsError() const { return m_tls.errorText(); }
    int clientCount() const { return int(m_sessions.size()); }
    QList<FtpClientInfo> clients() const;

    // Port text to port number: a decimal number or a TCP service name. False when neither.
    static bool resolvePort(const QString& text, quint16& port);

signals:
    void started();
    void stopped();
    void clientConnected(const pelm::ftp::FtpClientInfo& client);
    void clientDisconnected(const pelm::ftp::FtpClientInfo& client);
    // Each command line as it arrives, before it is answered; PASS parameters are "****".
    void commandReceived(const pelm::ftp::FtpClientInfo& client, const QString& keyword, const QString& parameters);
    // Each answer as sent, without the final line end (a multi-line answer keeps its inner CR LF).
    void answerSent(const pelm::ftp::FtpClientInfo& client, const QString& answer);
    // An upload's data connection has ended; complete is false when it was cut off or failed. writtenFrom is
    // where its bytes begin in the file (0, the restart position, or the size an APPE found). soleWriter:
    // since it began, no other upload began writing the file and the file at localPath is still the one it
    // wrote, at the length it left; only then may a listener mend what it wrote.
    void uploadFinished(const pelm::ftp::FtpClientInfo& client, const QString& localPath, qint64 bytes, bool complete,
        qint64 writtenFrom, bool soleWriter);
    // A client renamed a file or folder (RNFR + RNTO), both paths inside its home folder. Uploaders that
    // write under a temporary name and rename when done deliver their file here.
    void fileRenamed(const pelm::ftp::FtpClientInfo& client, const QString& fromLocalPath, const QString& toLocalPath);
    // A failure outside any one command: accepting a connection, an exception from a hook.
    void backgroundError(const QString& message);
    // Details worth a log line: refused paths and data connections, time-outs, TLS problems.
    void logText(const QString& text);

private:
    // Settings are written by the owner's thread and read by the server's: each one under the lock.
    template <typename T, typename V> void setLocked(T& field, const V& value)
    {
        QMutexLocker lock(&m_settingsMutex);
        field = value;
    }
    void onNewConnection();
    void onAcceptError();
    void onSessionClosed(quint64 id);
    std::shared_ptr<FtpSessionSettings> makeSessionSettings();
    Authenticator currentAuthenticator() const;
    UploadValidator currentUploadValidator() const;

    mutable QMutex m_settingsMutex; // guards the settings and hooks below
    QString m_address = QStringLiteral("0.0.0.0");
    QString m_port = QStringLiteral("ftp");
    QString m_banner = QStringLiteral("220 FTP Server Ready");
    QString m_rootFolder;
    QString m_certificateFile;
    QString m_privateKeyFile;
    QString m_passPhrase;
    int m_idleTimeoutMs = 300000;
    int m_dataTimeoutMs = 300000;
    int m_connectTimeoutMs = 60000;
    Authenticator m_authenticator;
    UploadValidator m_uploadValidator;

    FtpTlsContext m_tls;
    std::shared_ptr<FtpSessionSettings> m_sessionSettings;
    QPointer<QTcpServer> m_listener;
    QHash<quint64, QPointer<FtpSession>> m_sessions;
    quint64 m_nextId = 1;
    QString m_lastError;
};

} // namespace pelm::ftp
