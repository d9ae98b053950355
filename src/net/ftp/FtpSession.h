#pragma once

#include "net/ftp/FtpClientInfo.h"
#include "net/ftp/FtpLineReader.h"
#include "net/ftp/FtpPathResolver.h"
#include "net/ftp/FtpSessionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class QBuffer;
class QFile;
class QTcpSocket;

namespace pelm::ftp {

class FtpDataChannel;
class FtpTlsStream;

// One client's control connection: reads its command lines, answers them, keeps its login, folder,
// TLS and data connection state, and runs at most one transfer at a time. Lives on the thread of its
// server and reports through signals; closed() comes exactly once, last.
class FtpSession : public QObject {
    Q_OBJECT
public:
    FtpSession(QTcpSocket* socket, quint64 id, std::shared_ptr<const FtpSessionSettings> settings, QObject* parent);
    ~FtpSession() override;

    const FtpClientInfo& info() const { return m_info; }

    // Sends the banner and starts serving.
    void begin();
    // Sends one answer and closes (used to turn a client away).
    void refuse(const QString& answer);
    // Ends the connection at once, with any transfer; no answer.
    void closeNow();
    // Another session is about to write localPath (an upload, a rename onto it) or remove it: when this one is
    // still uploading the same file, its transfer ends here as broken off, before the other touches the file,
    // so two uploads never write one file at once.
    void yieldUpload(const QString& localPath);

signals:
    void commandReceived(const pelm::ftp::FtpClientInfo& client, const QString& keyword, const QString& parameters);
    void answerSent(const pelm::ftp::FtpClientInfo& client, const QString& answer);
    // writtenFrom: where the upload began writing (0, the restart position, or the size an APPE found).
    // soleWriter: no other upload has begun writing the file since this one did, none is open on it, and
    // the file at localPath is still the one it wrote, at the length it left.
    void uploadFinished(const pelm::ftp::FtpClientInfo& client, const QString& localPath, qint64 bytes, bool complete,
        qint64 writtenFrom, bool soleWriter);
    // An upload is about to write localPath, a file is about to be renamed onto it, or it is about to be removed;
    // told before this session registers or touches the file, once every check that could refuse the request
    // has passed. Every other upload of localPath must end (yieldUpload) before the signal returns.
    void writeStarting(const QString& localPath);
    void fileRenamed(const pelm::ftp::FtpClientInfo& client, const QString& fromLocalPath, const QString& toLocalPath);
    void logText(const QString& text);
    void closed(quint64 id);

private:
    enum class TransferKind { None, Store, Retrieve, Listing };
    using Handler = void (FtpSession::*)(const QString& parameters);
    struct Command {
        Handler handler;
        bool needsLogin;
    };

    void onReadyRead();
    void onEncrypted();
    // Moves bytes between the socket and the TLS layer; false when the TLS connection failed or ended.
    bool pullTls();
    void flushTls();
    void writeControl(const QByteArray& bytes);
    void onSocketError();
    void onDisconnected();
    void onIdleTimeout();
    void pump();
    bool fillPending();
    void handleLine(const FtpLineReader::Line& line);

    void reply(int code, const QString& text);
    // The answer goes out a moment later, and no further line is handled before it (see cmdPasv).
    void replyDeferred(int code, const QString& text);
    void sendDeferredAnswer();
    void replyMultiLine(int code, const QStringList& lines, const QString& last);
    void sendAnswer(const QString& answer);
    void closeAfterAnswer();
    void finalize();

    // Transfers.
    bool needDataChannel();
    FtpDataChannel* newDataChannel();
    void startTransfer(TransferKind kind, const QString& openingText);
    void onTransferConnected();
    void onTransferFinished(bool ok, bool localError, const QString& errorText);
    void endTransfer(bool complete);
    // The running upload is still its file's one writer (see uploadFinished).
    bool stillSoleWriter() const;
    // Ends every other session's upload of localPath (see writeStarting).
    void endOtherWriters(const QString& localPath);
    // A resumed upload may begin at restart: the file is there and at least that long.
    static bool restartFits(const QString& localPath, qint64 restart);
    // Opens the upload's file as STOR, REST + STOR or APPE asks; answers the descriptor, or -1 after the
    // refusal went out. writtenFrom: where the upload's bytes begin.
    int openForUpload(const QString& localPath, bool append, qint64 restart, qint64& writtenFrom);
    void dropDataChannel();
    bool refusePath(const FtpPathResolver::Resolved& r, const QString& clientPath, const QString& refusal);

    // Commands.
    void cmdUser(const QString& p);
    void cmdPass(const QString& p);
    void cmdAuth(const QString& p);
    void cmdPbsz(const QString& p);
    void cmdProt(const QString& p);
    void cmdFeat(const QString& p);
    void cmdSyst(const QString& p);
    void cmdNoop(const QString& p);
    void cmdQuit(const QString& p);
    void cmdOpts(const QString& p);
    void cmdAbor(const QString& p);
    void cmdPwd(const QString& p);
    void cmdCwd(const QString& p);
    void cmdCdup(const QString& p);
    void cmdMkd(const QString& p);
    void cmdRmd(const QString& p);
    void cmdRnfr(const QString& p);
    void cmdRnto(const QString& p);
    void cmdRest(const QString& p);
    void cmdDele(const QString& p);
    void cmdSize(const QString& p);
    void cmdMdtm(const QString& p);
    void cmdType(const QString& p);
    void cmdMode(const QString& p);
    void cmdStru(const QString& p);
    void cmdPasv(const QString& p);
    void cmdEpsv(const QString& p);
    void cmdPort(const QString& p);
    void cmdEprt(const QString& p);
    // PORT and EPRT: the same checks, two address forms.
    void setActiveTarget(const QString& command, const QString& p, bool extended);
    void cmdStor(const QString& p);
    void cmdAppe(const QString& p);
    void cmdRetr(const QString& p);
    void cmdList(const QString& p);
    void cmdNlst(const QString& p);
    void store(const QString& p, bool append);
    void listing(const QString& p, bool namesOnly);
    static const Command* findCommand(const QString& keyword);

    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<FtpTlsStream> m_tls; // made at AUTH
    std::shared_ptr<const FtpSessionSettings> m_settings;
    FtpClientInfo m_info;
    FtpLineReader m_reader;
    std::deque<FtpLineReader::Line> m_pending;
    QTimer m_idleTimer;
    QTimer m_closeTimer;
    QTimer m_deferTimer;
    QString m_deferredAnswer; // waits for m_deferTimer; no line is handled meanwhile
    bool m_answerDeferred = false;

    bool m_tlsStarting = false;
    bool m_tlsActive = false;
    bool m_protPrivate = false;
    bool m_loggedIn = false;
    bool m_epsvAll = false;
    bool m_closing = false;
    bool m_finalized = false;
    bool m_inPump = false;
    int m_failedLogins = 0;
    QString m_pendingUser;
    FtpPathResolver m_resolver;
    QString m_cwd = QStringLiteral("/");
    std::optional<FtpPathResolver::Resolved> m_renameFrom; // set by RNFR for the command right after it
    qint64 m_restartOffset = 0; // set by REST for the next transfer

    QPointer<FtpDataChannel> m_data;
    TransferKind m_transfer = TransferKind::None;
    bool m_transferConnected = false; // the "150" went out
    QString m_openingText;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QBuffer> m_buffer;
    QString m_uploadPath;
    quint64 m_uploadTicket = 0; // the upload's registration in OpenUploads
    qint64 m_uploadFrom = 0;
};

} // namespace pelm::ftp
