#include "net/ftp/FtpSession.h"

#include "net/ftp/FtpDataChannel.h"
#include "net/ftp/FtpHostPort.h"
#include "net/ftp/FtpListing.h"
#include "net/ftp/FtpTlsStream.h"
#include "platform/AnsiText.h"
#include "platform/OpenUploads.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTcpSocket>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelm::ftp {

namespace {
    // Lines a client may send ahead while a transfer runs; beyond that the server stops reading and TCP
    // holds the client back.
    constexpr size_t kMaxPendingLines = 32;
    constexpr int kReadChunk = 4096;
    // How long a closing connection may take to say goodbye before it is cut.
    constexpr int kCloseGraceMs = 5000;
    // The answer to PASV and EPSV waits this long. curl (7.88 at least) reads the control connection
    // right after it sent the command; when the answer is already there, it sets up the data
    // connection within that same pass but leaves its transfer loop nothing to wake it (no socket to
    // watch, no timer), so the connect only starts when its poll times out a full second later. Every
    // upload of such a client then stalls one second: a server that answers within microseconds, on a
    // machine with a free core, meets that case nearly every time. Answering a millisecond later lets
    // curl's first read come back empty, so it waits on the control socket and goes on at once when the
    // answer arrives. Other clients lose a millisecond per transfer.
    constexpr int kPassiveAnswerDelayMs = 1;

    QString quoted(const QString& path)
    {
        QString q = path;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }

    bool isKeyword(const QString& keyword)
    {
        if (keyword.isEmpty() || keyword.size() > 4)
            return false;
        for (const QChar c : keyword) {
            if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
                return false;
        }
        return true;
    }
}

const FtpSession::Command* FtpSession::findCommand(const QString& keyword)
{
    static const QHash<QString, Command> commands = {
        { QStringLiteral("USER"), { &FtpSession::cmdUser, false } },
        { QStringLiteral("PASS"), { &FtpSession::cmdPass, false } },
        { QStringLiteral("AUTH"), { &FtpSession::cmdAuth, false } },
        { QStringLiteral("PBSZ"), { &FtpSession::cmdPbsz, false } },
        { QStringLiteral("PROT"), { &FtpSession::cmdProt, false } },
        { QStringLiteral("FEAT"), { &FtpSession::cmdFeat, false } },
        { QStringLiteral("SYST"), { &FtpSession::cmdSyst, false } },
        { QStringLiteral("NOOP"), { &FtpSession::cmdNoop, false } },
        { QStringLiteral("QUIT"), { &FtpSession::cmdQuit, false } },
        { QStringLiteral("OPTS"), { &FtpSession::cmdOpts, false } },
        { QStringLiteral("ABOR"), { &FtpSession::cmdAbor, false } },
        { QStringLiteral("PWD"), { &FtpSession::cmdPwd, true } },
        { QStringLiteral("CWD"), { &FtpSession::cmdCwd, true } },
        { QStringLiteral("CDUP"), { &FtpSession::cmdCdup, true } },
        { QStringLiteral("MKD"), { &FtpSession::cmdMkd, true } },
        { QStringLiteral("RMD"), { &FtpSession::cmdRmd, true } },
        { QStringLiteral("RNFR"), { &FtpSession::cmdRnfr, true } },
        { QStringLiteral("RNTO"), { &FtpSession::cmdRnto, true } },
        { QStringLiteral("REST"), { &FtpSession::cmdRest, true } },
        // The old X-forms of the folder commands, which some clients and sensors still send.
        { QStringLiteral("XMKD"), { &FtpSession::cmdMkd, true } },
        { QStringLiteral("XRMD"), { &FtpSession::cmdRmd, true } },
        { QStringLiteral("XPWD"), { &FtpSession::cmdPwd, true } },
        { QStringLiteral("XCWD"), { &FtpSession::cmdCwd, true } },
        { QStringLiteral("XCUP"), { &FtpSession::cmdCdup, true } },
        { QStringLiteral("DELE"), { &FtpSession::cmdDele, true } },
        { QStringLiteral("SIZE"), { &FtpSession::cmdSize, true } },
        { QStringLiteral("MDTM"), { &FtpSession::cmdMdtm, true } },
        { QStringLiteral("TYPE"), { &FtpSession::cmdType, true } },
        { QStringLiteral("MODE"), { &FtpSession::cmdMode, true } },
        { QStringLiteral("STRU"), { &FtpSession::cmdStru, true } },
        { QStringLiteral("PASV"), { &FtpSession::cmdPasv, true } },
        { QStringLiteral("EPSV"), { &FtpSession::cmdEpsv, true } },
        { QStringLiteral("PORT"), { &FtpSession::cmdPort, true } },
        { QStringLiteral("EPRT"), { &FtpSession::cmdEprt, true } },
        { QStringLiteral("STOR"), { &FtpSession::cmdStor, true } },
        { QStringLiteral("APPE"), { &FtpSession::cmdAppe, true } },
        { QStringLiteral("RETR"), { &FtpSession::cmdRetr, true } },
        { QStringLiteral("LIST"), { &FtpSession::cmdList, true } },
        { QStringLiteral("NLST"), { &FtpSession::cmdNlst, true } },
    };
    const auto it = commands.constFind(keyword);
    return it == commands.constEnd() ? nullptr : &it.value();
}

FtpSession::FtpSession(
    QTcpSocket* socket, quint64 id, std::shared_ptr<const FtpSessionSettings> settings, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_settings(std::move(settings))
    , m_reader(m_settings->maxLineLength)
{
    socket->setParent(this);
    // Qt must not slurp an endless stream from a client that the session has stopped reading.
    socket->setReadBufferSize(64 * 1024);
    // Each answer is one small write the client waits for: it goes out at once instead of waiting for
    // the acknowledgement of the one before (a "226" would otherwise lag ~40 ms behind its "150").
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_info.id = id;
    m_info.peerAddress = FtpHostPort::plain(socket->peerAddress()).toString();
    m_info.peerPort = socket->peerPort();

    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &FtpSession::onIdleTimeout);
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &FtpSession::closeNow);
    m_deferTimer.setSingleShot(true);
    m_deferTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deferTimer, &QTimer::timeout, this, &FtpSession::sendDeferredAnswer);

    connect(socket, &QAbstractSocket::readyRead, this, &FtpSession::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &FtpSession::onSocketError);
    connect(socket, &QAbstractSocket::disconnected, this, &FtpSession::onDisconnected);
}

FtpSession::~FtpSession()
{
    // Only the open-upload registration must still be undone here; nobody listens any more.
    blockSignals(true);
    m_finalized = true;
    endTransfer(false);
    dropDataChannel();
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
}

void FtpSession::begin()
{
    sendAnswer(m_settings->bannerLine);
    m_idleTimer.start(m_settings->idleTimeoutMs);
    pump();
}

void FtpSession::refuse(const QString& answer)
{
    sendAnswer(answer);
    closeAfterAnswer();
}

// ---- connection -------------------------------------------------------------------------------------

void FtpSession::sendAnswer(const QString& answer)
{
    if (!m_socket || m_closing || m_finalized)
        return;
    writeControl(answer.toUtf8() + "\r\n");
    emit answerSent(m_info, answer);
}

void FtpSession::writeControl(const QByteArray& bytes)
{
    if (!m_tls) {
        m_socket->write(bytes);
        return;
    }
    if (m_tls->write(bytes.constData(), bytes.size()))
        flushTls();
}

void FtpSession::flushTls()
{
    if (!m_tls || !m_socket)
        return;
    const QByteArray out = m_tls->takeOutgoing();
    if (!out.isEmpty())
        m_socket->write(out);
}

void FtpSession::reply(int code, const QString& text) { sendAnswer(QString::number(code) + QLatin1Char(' ') + text); }

void FtpSession::replyDeferred(int code, const QString& text)
{
    m_deferredAnswer = QString::number(code) + QLatin1Char(' ') + text;
    m_answerDeferred = true;
    m_deferTimer.start(kPassiveAnswerDelayMs);
}

void FtpSession::sendDeferredAnswer()
{
    if (!m_answerDeferred)
        return;
    m_answerDeferred = false;
    sendAnswer(std::exchange(m_deferredAnswer, QString()));
    pump();
}

void FtpSession::replyMultiLine(int code, const QStringList& lines, const QString& last)
{
    QString answer = QString::number(code) + QLatin1Char('-') + lines.value(0);
    for (qsizetype i = 1; i < lines.size(); ++i)
        answer += QStringLiteral("\r\n") + lines.at(i);
    answer += QStringLiteral("\r\n") + QString::number(code) + QLatin1Char(' ') + last;
    sendAnswer(answer);
}

void FtpSession::closeAfterAnswer()
{
    if (m_closing || m_finalized)
        return;
    m_closing = true;
    endTransfer(false);
    dropDataChannel();
    m_idleTimer.stop();
    m_deferTimer.stop();
    m_answerDeferred = false;
    m_pending.clear();
    m_closeTimer.start(kCloseGraceMs);
    if (m_tls && m_socket) {
        // Our close notification tells the client the session ended on purpose.
        m_tls->close();
        flushTls();
    }
    if (m_socket)
        m_socket->disconnectFromHost();
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        finalize();
}

void FtpSession::closeNow()
{
    if (m_finalized)
        return;
    m_closing = true;
    endTransfer(false);
    dropDataChannel();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    finalize();
}

void FtpSession::finalize()
{
    if (m_finalized)
        return;
    m_closing = true;
    endTransfer(false);
    dropDataChannel();
    m_idleTimer.stop();
    m_closeTimer.stop();
    m_deferTimer.stop();
    m_answerDeferred = false;
    m_finalized = true;
    emit closed(m_info.id);
}

void FtpSession::onDisconnected() { finalize(); }

void FtpSession::onSocketError()
{
    if (!m_socket || m_finalized)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && !m_tlsStarting) {
        // The client is gone, or under TLS has sent its close notification (the TCP connection may
        // stay open behind it): nothing more can come, so our side closes too.
        closeAfterAnswer();
        return;
    }
    emit logText(m_info.text() + QStringLiteral(" connection error: ") + m_socket->errorString());
    closeNow();
}

void FtpSession::onIdleTimeout()
{
    if (m_tlsStarting) {
        emit logText(m_info.text() + QStringLiteral(" TLS handshake timed out"));
        closeNow();
        return;
    }
    if (m_transfer != TransferKind::None) {
        // A long transfer keeps the connection; the data connection has its own time-out.
        m_idleTimer.start(m_settings->idleTimeoutMs);
        return;
    }
    emit logText(m_info.text() + QStringLiteral(" idle time-out"));
    reply(421, QStringLiteral("Timeout."));
    closeAfterAnswer();
}

void FtpSession::onEncrypted()
{
    m_tlsStarting = false;
    m_tlsActive = true;
    m_idleTimer.start(m_settings->idleTimeoutMs);
    pump();
}

void FtpSession::onReadyRead() { pump(); }

bool FtpSession::pullTls()
{
    // Decrypted bytes first; only when none are ready is more of the encrypted stream fed in.
    char buffer[kReadChunk];
    for (;;) {
        if (m_tls->state() == FtpTlsStream::State::Open) {
            const qint64 n = m_tls->read(buffer, sizeof buffer);
            flushTls();
            if (n > 0) {
                m_reader.append(buffer, n);
                return true;
            }
        }
        const FtpTlsStream::State state = m_tls->state();
        if (state == FtpTlsStream::State::Failed) {
            emit logText(m_info.text() + QStringLiteral(" TLS: ") + m_tls->errorText());
            closeNow();
            return false;
        }
        if (state == FtpTlsStream::State::PeerClosed) {
            // The client ended the TLS session: nothing more can come on this connection.
            closeAfterAnswer();
            return false;
        }
        if (!m_socket || m_socket->bytesAvailable() <= 0)
            return false;
        m_tls->feed(m_socket->read(kReadChunk));
        flushTls();
        if (m_tlsStarting && m_tls->state() == FtpTlsStream::State::Open)
            onEncrypted();
    }
}

bool FtpSession::fillPending()
{
    bool progress = false;
    while (m_pending.size() < kMaxPendingLines && !m_closing && !m_finalized) {
        if (!m_tlsStarting) {
            if (auto line = m_reader.next()) {
                const QString keyword
                    = QString::fromLatin1(line->text.left(5)).section(QLatin1Char(' '), 0, 0).toUpper();
                if (m_transfer != TransferKind::None
                    && (keyword == QLatin1String("ABOR") || keyword == QLatin1String("QUIT"))) {
                    // These two must reach a running transfer at once instead of waiting behind it.
                    handleLine(*line);
                } else {
                    m_pending.push_back(std::move(*line));
                }
                progress = true;
                continue;
            }
        }
        if (m_tls) {
            QPointer<FtpSession> self(this);
            const bool more = pullTls();
            if (!self)
                return progress;
            if (!more)
                break;
            progress = true;
            continue;
        }
        if (!m_socket || m_socket->bytesAvailable() <= 0)
            break;
        char buffer[kReadChunk];
        const qint64 n = m_socket->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_reader.append(buffer, n);
        progress = true;
    }
    return progress;
}

void FtpSession::pump()
{
    // Handlers may answer, close or start TLS, which can re-enter through socket signals.
    if (m_inPump)
        return;
    m_inPump = true;
    QPointer<FtpSession> self(this);
    for (;;) {
        const bool filled = fillPending();
        if (!self)
            return;
        bool handled = false;
        while (!m_pending.empty() && m_transfer == TransferKind::None && !m_closing && !m_tlsStarting
            && !m_answerDeferred) {
            const FtpLineReader::Line line = std::move(m_pending.front());
            m_pending.pop_front();
            handleLine(line);
            if (!self)
                return;
            handled = true;
        }
        if (!filled && !handled)
            break;
    }
    m_inPump = false;
}

void FtpSession::handleLine(const FtpLineReader::Line& line)
{
    if (m_closing || m_finalized)
        return;
    m_idleTimer.start(m_settings->idleTimeoutMs);
    if (line.tooLong) {
        emit logText(m_info.text() + QStringLiteral(" command line too long"));
        reply(500, QStringLiteral("Command line too long."));
        return;
    }
    // Clients send names as their system writes them, UTF-8 or the ANSI code page, whatever OPTS UTF8 said:
    // a name's bytes are never replaced, so the file keeps the name its counter wrote.
    const QString text = pelm::fromUtf8OrAnsi(line.text);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const QString keyword = (space < 0 ? text : text.left(space)).toUpper();
    const QString parameters = space < 0 ? QString() : text.mid(space + 1);
    // The password never leaves the session: not in events, not in logs.
    emit commandReceived(m_info, keyword, keyword == QLatin1String("PASS") ? QStringLiteral("****") : parameters);
    if (m_closing || m_finalized)
        return;

    // RNTO must follow RNFR directly; anything else in between forgets the name.
    if (keyword != QLatin1String("RNTO") && keyword != QLatin1String("RNFR"))
        m_renameFrom.reset();

    const Command* command = isKeyword(keyword) ? findCommand(keyword) : nullptr;
    if (!command) {
        reply(500, QStringLiteral("Unknown command."));
        return;
    }
    if (command->needsLogin && !m_loggedIn) {
        reply(530, QStringLiteral("Please login with USER and PASS."));
        return;
    }
    (this->*(command->handler))(parameters);
}

// ---- login and TLS ----------------------------------------------------------------------------------

void FtpSession::cmdUser(const QString& p)
{
    if (m_loggedIn) {
        reply(530, QStringLiteral("Can't change to another user."));
        return;
    }
    if (p.isEmpty()) {
        reply(501, QStringLiteral("User name required."));
        return;
    }
    m_pendingUser = p;
    m_info.userName = p;
    reply(331, QStringLiteral("Please specify the password."));
}

void FtpSession::cmdPass(const QString& p)
{
    if (m_loggedIn) {
        reply(230, QStringLiteral("Already logged in."));
        return;
    }
    if (m_pendingUser.isEmpty()) {
        reply(503, QStringLiteral("Login with USER first."));
        return;
    }
    const QString user = m_pendingUser;
    m_pendingUser.clear();
    FtpAuthResult result;
    if (m_settings->authenticate)
        result = m_settings->authenticate(m_info, user, p);
    if (m_closing || m_finalized)
        return;
    if (result.accepted) {
        const QString home = result.homeFolder.isEmpty() ? m_settings->rootFolder : result.homeFolder;
        if (!home.isEmpty())
            QDir().mkpath(home);
        FtpPathResolver resolver(home);
        if (!resolver.isValid()) {
            emit logText(m_info.text() + QStringLiteral(" home folder unavailable: ") + home);
            reply(530, QStringLiteral("Login failed: home folder unavailable."));
            return;
        }
        m_resolver = resolver;
        m_cwd = QStringLiteral("/");
        m_loggedIn = true;
        m_failedLogins = 0;
        reply(230, QStringLiteral("Login successful."));
        return;
    }
    ++m_failedLogins;
    reply(530, QStringLiteral("Login incorrect."));
    if (m_failedLogins >= m_settings->maxFailedLogins)
        closeAfterAnswer();
}

void FtpSession::cmdAuth(const QString& p)
{
    const QString mechanism = p.trimmed().toUpper();
    if (mechanism != QLatin1String("TLS") && mechanism != QLatin1String("SSL") && mechanism != QLatin1String("TLS-C")) {
        reply(504, QStringLiteral("Unknown AUTH type."));
        return;
    }
    if (m_tlsActive) {
        reply(503, QStringLiteral("Already using TLS."));
        return;
    }
    if (m_loggedIn) {
        reply(503, QStringLiteral("AUTH must come before login."));
        return;
    }
    if (!m_settings->tls) {
        reply(431, QStringLiteral("TLS is not available on this server."));
        return;
    }
    reply(234, QStringLiteral("Proceed with negotiation."));
    // Anything the client sent after AUTH in clear text must not be taken as sent under TLS.
    m_tlsStarting = true;
    m_reader.clear();
    m_pending.clear();
    m_pendingUser.clear();
    m_info.userName.clear();
    m_idleTimer.start(m_settings->connectTimeoutMs);
    // The client's handshake may already be waiting behind the AUTH line; the pump feeds it in.
    m_tls = std::make_unique<FtpTlsStream>(m_settings->tls.get(), true);
}

void FtpSession::cmdPbsz(const QString& p)
{
    if (!m_tlsActive) {
        reply(503, QStringLiteral("PBSZ needs a TLS connection (AUTH first)."));
        return;
    }
    bool ok = false;
    p.trimmed().toULongLong(&ok);
    if (!ok) {
        reply(501, QStringLiteral("Bad PBSZ value."));
        return;
    }
    reply(200, QStringLiteral("PBSZ=0"));
}

void FtpSession::cmdProt(const QString& p)
{
    if (!m_tlsActive) {
        reply(503, QStringLiteral("PROT needs a TLS connection (AUTH first)."));
        return;
    }
    const QString level = p.trimmed().toUpper();
    if (level == QLatin1String("C")) {
        m_protPrivate = false;
        reply(200, QStringLiteral("Protection level set to Clear."));
    } else if (level == QLatin1String("P")) {
        m_protPrivate = true;
        reply(200, QStringLiteral("Protection level set to Private."));
    } else if (level == QLatin1String("S") || level == QLatin1String("E")) {
        reply(536, QStringLiteral("Protection level not supported."));
    } else {
        reply(504, QStringLiteral("Unknown protection level."));
    }
}

void FtpSession::cmdFeat(const QString&)
{
    QStringList lines { QStringLiteral("Features:") };
    if (m_settings->tls) {
        lines << QStringLiteral(" AUTH TLS") << QStringLiteral(" AUTH SSL") << QStringLiteral(" PBSZ")
              << QStringLiteral(" PROT");
    }
    lines << QStringLiteral(" EPRT") << QStringLiteral(" EPSV") << QStringLiteral(" MDTM") << QStringLiteral(" PASV")
          << QStringLiteral(" REST STREAM") << QStringLiteral(" SIZE") << QStringLiteral(" UTF8");
    replyMultiLine(211, lines, QStringLiteral("End"));
}

void FtpSession::cmdSyst(const QString&) { reply(215, QStringLiteral("UNIX Type: L8")); }

void FtpSession::cmdNoop(const QString&) { reply(200, QStringLiteral("NOOP ok.")); }

void FtpSession::cmdQuit(const QString&)
{
    if (m_transfer != TransferKind::None) {
        endTransfer(false);
        dropDataChannel();
        reply(426, QStringLiteral("Connection closed; transfer aborted."));
    }
    reply(221, QStringLiteral("Goodbye."));
    closeAfterAnswer();
}

void FtpSession::cmdOpts(const QString& p)
{
    const QString option = p.trimmed().toUpper();
    if (option == QLatin1String("UTF8 ON") || option == QLatin1String("UTF8") || option == QLatin1String("UTF-8 ON"))
        reply(200, QStringLiteral("Always in UTF8 mode."));
    else
        reply(501, QStringLiteral("Option not understood."));
}

void FtpSession::cmdAbor(const QString&)
{
    if (m_transfer != TransferKind::None) {
        endTransfer(false);
        dropDataChannel();
        reply(426, QStringLiteral("Transfer aborted."));
        reply(226, QStringLiteral("Abort successful."));
        return;
    }
    dropDataChannel();
    reply(225, QStringLiteral("No transfer to abort."));
}

// ---- folders and files ------------------------------------------------------------------------------

bool FtpSession::refusePath(const FtpPathResolver::Resolved& r, const QString& clientPath, const QString& refusal)
{
    switch (r.status) {
    case FtpPathResolver::Status::Ok:
        return false;
    case FtpPathResolver::Status::Invalid:
    case FtpPathResolver::Status::Outside:
        emit logText(m_info.text() + QStringLiteral(" path refused (outside the home folder or invalid): ")
            + clientPath.left(256));
        reply(550, QStringLiteral("Permission denied."));
        return true;
    case FtpPathResolver::Status::NotFound:
        reply(550, QStringLiteral("No such file or directory."));
        return true;
    case FtpPathResolver::Status::WrongKind:
        reply(550, refusal);
        return true;
    }
    return true;
}

void FtpSession::cmdPwd(const QString&) { reply(257, quoted(m_cwd) + QStringLiteral(" is the current directory.")); }

void FtpSession::cmdCwd(const QString& p)
{
    const auto r = m_resolver.resolveExistingFolder(m_cwd, p.isEmpty() ? QStringLiteral("/") : p);
    if (refusePath(r, p, QStringLiteral("Not a directory.")))
        return;
    m_cwd = r.virtualPath;
    reply(250, QStringLiteral("Directory successfully changed."));
}

void FtpSession::cmdCdup(const QString&) { cmdCwd(QStringLiteral("..")); }

void FtpSession::cmdMkd(const QString& p)
{
    const auto r = m_resolver.resolveForWrite(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Create directory operation failed.")))
        return;
    const QFileInfo info(r.localPath);
    if (info.exists() || info.isSymLink() || !QDir().mkdir(r.localPath)) {
        reply(550, QStringLiteral("Create directory operation failed."));
        return;
    }
    reply(257, quoted(r.virtualPath) + QStringLiteral(" created."));
}

void FtpSession::cmdRmd(const QString& p)
{
    const auto r = m_resolver.resolveExistingFolder(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Remove directory operation failed.")))
        return;
    // The home folder itself stays; a link to a folder is not a folder of ours to remove.
    if (r.virtualPath == QLatin1String("/") || QFileInfo(r.localPath).isSymLink() || !QDir().rmdir(r.localPath)) {
        reply(550, QStringLiteral("Remove directory operation failed."));
        return;
    }
    reply(250, QStringLiteral("Remove directory operation successful."));
}

void FtpSession::cmdRnfr(const QString& p)
{
    m_renameFrom.reset();
    const auto r = m_resolver.resolveExisting(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("RNFR command failed.")))
        return;
    if (r.virtualPath == QLatin1String("/")) {
        reply(550, QStringLiteral("RNFR command failed."));
        return;
    }
    m_renameFrom = r;
    reply(350, QStringLiteral("Ready for RNTO."));
}

void FtpSession::cmdRnto(const QString& p)
{
    if (!m_renameFrom) {
        reply(503, QStringLiteral("RNFR required first."));
        return;
    }
    const FtpPathResolver::Resolved from = *m_renameFrom;
    m_renameFrom.reset();
    const auto to = m_resolver.resolveForWrite(m_cwd, p);
    if (refusePath(to, p, QStringLiteral("Rename failed.")))
        return;
    // The source may have been swapped for a link since RNFR: it must still lead inside the home folder.
    const QFileInfo source(from.localPath);
    if (!source.isSymLink() && !m_resolver.existsInside(from.localPath)) {
        reply(550, QStringLiteral("Rename failed."));
        return;
    }
    // A file still being uploaded keeps its name until its transfer ends.
    if (OpenUploads::contains(from.localPath)) {
        reply(450, QStringLiteral("File busy: its upload is still running."));
        return;
    }
    // A file renamed onto a name writes that name as an upload of it would (an uploader that sends under a
    // temporary name delivers its re-send so): an upload of the name still running ends first, and leaves the
    // name to the renamed file.
    endOtherWriters(to.localPath);
    if (m_closing || m_finalized)
        return;
    OpenUploads::add(to.localPath);
    const bool renamed
        = ::rename(QFile::encodeName(from.localPath).constData(), QFile::encodeName(to.localPath).constData()) == 0;
    OpenUploads::remove(to.localPath);
    if (!renamed) {
        reply(550, QStringLiteral("Rename failed."));
        return;
    }
    emit fileRenamed(m_info, from.localPath, to.localPath);
    if (m_closing || m_finalized)
        return;
    reply(250, QStringLiteral("Rename successful."));
}

void FtpSession::cmdRest(const QString& p)
{
    bool ok = false;
    const qint64 offset = p.trimmed().toLongLong(&ok);
    if (!ok || offset < 0) {
        reply(501, QStringLiteral("Bad REST parameter."));
        return;
    }
    m_restartOffset = offset;
    reply(350, QStringLiteral("Restart position accepted (%1).").arg(offset));
}

void FtpSession::cmdDele(const QString& p)
{
    const auto r = m_resolver.resolveForWrite(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Delete operation failed.")))
        return;
    if (!QFileInfo(r.localPath).isFile()) {
        reply(550, QStringLiteral("No such file."));
        return;
    }
    // A counter may remove its file before it sends it again, while its earlier try still runs unnoticed: that
    // try ends first, as a newer upload would end it, so no byte of it reaches a file of the same name later.
    // Its mending may already have removed the file (nothing complete in it).
    endOtherWriters(r.localPath);
    if (m_closing || m_finalized)
        return;
    if (::unlink(QFile::encodeName(r.localPath).constData()) != 0 && errno != ENOENT) {
        reply(550, QStringLiteral("Delete operation failed."));
        return;
    }
    reply(250, QStringLiteral("Delete operation successful."));
}

void FtpSession::cmdSize(const QString& p)
{
    const auto r = m_resolver.resolveExistingFile(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Could not get file size.")))
        return;
    reply(213, QString::number(QFileInfo(r.localPath).size()));
}

void FtpSession::cmdMdtm(const QString& p)
{
    const auto r = m_resolver.resolveExistingFile(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Could not get file modification time.")))
        return;
    reply(213, QFileInfo(r.localPath).lastModified().toUTC().toString(QStringLiteral("yyyyMMddhhmmss")));
}

void FtpSession::cmdType(const QString& p)
{
    // Files travel unchanged in both types: count files keep the line ends their sensor wrote.
    const QString type = p.trimmed().toUpper();
    if (type == QLatin1String("A") || type == QLatin1String("A N"))
        reply(200, QStringLiteral("Switching to ASCII mode."));
    else if (type == QLatin1String("I") || type == QLatin1String("L 8"))
        reply(200, QStringLiteral("Switching to Binary mode."));
    else
        reply(504, QStringLiteral("Unsupported type."));
}

void FtpSession::cmdMode(const QString& p)
{
    if (p.trimmed().toUpper() == QLatin1String("S"))
        reply(200, QStringLiteral("Mode set to S."));
    else
        reply(504, QStringLiteral("Bad MODE command."));
}

void FtpSession::cmdStru(const QString& p)
{
    if (p.trimmed().toUpper() == QLatin1String("F"))
        reply(200, QStringLiteral("Structure set to F."));
    else
        reply(504, QStringLiteral("Bad STRU command."));
}

// ---- data connections -------------------------------------------------------------------------------

void FtpSession::dropDataChannel()
{
    if (m_data) {
        m_data->cancel();
        disconnect(m_data, nullptr, this, nullptr);
        m_data->deleteLater();
    }
    m_data = nullptr;
}

FtpDataChannel* FtpSession::newDataChannel()
{
    dropDataChannel();
    auto* channel = new FtpDataChannel(this);
    channel->setTimeouts(m_settings->connectTimeoutMs, m_settings->dataTimeoutMs);
    connect(channel, &FtpDataChannel::logText, this,
        [this](const QString& text) { emit logText(m_info.text() + QLatin1Char(' ') + text); });
    m_data = channel;
    return channel;
}

void FtpSession::cmdPasv(const QString&)
{
    if (m_epsvAll) {
        reply(503, QStringLiteral("PASV not allowed after EPSV ALL."));
        return;
    }
    // The address the client reached us on, also when the server listens on every address.
    const QHostAddress local = FtpHostPort::plain(m_socket->localAddress());
    if (FtpHostPort::formatPasv(local, 1).isEmpty()) {
        reply(425, QStringLiteral("PASV needs IPv4; use EPSV."));
        return;
    }
    QString error;
    FtpDataChannel* channel = newDataChannel();
    if (!channel->listenPassive(local, m_socket->peerAddress(), error)) {
        dropDataChannel();
        emit logText(m_info.text() + QStringLiteral(" passive listen failed: ") + error);
        reply(425, QStringLiteral("Can't open passive connection."));
        return;
    }
    replyDeferred(227,
        QStringLiteral("Entering Passive Mode (") + FtpHostPort::formatPasv(local, channel->passivePort())
            + QStringLiteral(")."));
}

void FtpSession::cmdEpsv(const QString& p)
{
    const QString argument = p.trimmed().toUpper();
    const QHostAddress local = FtpHostPort::plain(m_socket->localAddress());
    const bool localIsV4 = local.protocol() == QAbstractSocket::IPv4Protocol;
    if (argument == QLatin1String("ALL")) {
        m_epsvAll = true;
        reply(200, QStringLiteral("EPSV ALL ok."));
        return;
    }
    if (!argument.isEmpty() && argument != (localIsV4 ? QLatin1String("1") : QLatin1String("2"))) {
        reply(522,
            localIsV4 ? QStringLiteral("Network protocol not supported, use (1)")
                      : QStringLiteral("Network protocol not supported, use (2)"));
        return;
    }
    QString error;
    FtpDataChannel* channel = newDataChannel();
    if (!channel->listenPassive(local, m_socket->peerAddress(), error)) {
        dropDataChannel();
        emit logText(m_info.text() + QStringLiteral(" passive listen failed: ") + error);
        reply(425, QStringLiteral("Can't open passive connection."));
        return;
    }
    replyDeferred(229, QStringLiteral("Entering Extended Passive Mode (|||%1|)").arg(channel->passivePort()));
}

void FtpSession::cmdPort(const QString& p) { setActiveTarget(QStringLiteral("PORT"), p, false); }

void FtpSession::cmdEprt(const QString& p) { setActiveTarget(QStringLiteral("EPRT"), p, true); }

void FtpSession::setActiveTarget(const QString& command, const QString& p, bool extended)
{
    if (m_epsvAll) {
        reply(503, command + QStringLiteral(" not allowed after EPSV ALL."));
        return;
    }
    QHostAddress address;
    quint16 port = 0;
    if (!(extended ? FtpHostPort::parseEprt(p, address, port) : FtpHostPort::parsePort(p, address, port))) {
        reply(501, QStringLiteral("Syntax error in ") + command + QStringLiteral("."));
        return;
    }
    // A data connection goes to the client itself only: never a third host (FTP bounce).
    if (!FtpHostPort::sameHost(address, m_socket->peerAddress())) {
        emit logText(m_info.text() + QLatin1Char(' ') + command + QStringLiteral(" to another host refused: ")
            + address.toString());
        dropDataChannel();
        reply(500, QStringLiteral("Illegal ") + command + QStringLiteral(" command."));
        return;
    }
    newDataChannel()->setActiveTarget(extended ? FtpHostPort::plain(address) : address, port);
    reply(200,
        command + QStringLiteral(" command successful. Consider using ") + (extended ? "EPSV" : "PASV")
            + QLatin1Char('.'));
}

bool FtpSession::needDataChannel()
{
    if (m_data && !m_data->isStarted())
        return true;
    reply(425, QStringLiteral("Use PORT, PASV, EPRT or EPSV first."));
    return false;
}

void FtpSession::startTransfer(TransferKind kind, const QString& openingText)
{
    m_transfer = kind;
    m_transferConnected = false;
    m_openingText = openingText;
    if (m_protPrivate)
        m_data->setTls(m_settings->tls);
    connect(m_data, &FtpDataChannel::connected, this, &FtpSession::onTransferConnected);
    connect(m_data, &FtpDataChannel::finished, this, &FtpSession::onTransferFinished);
    if (kind == TransferKind::Store)
        m_data->startReceive(m_file.get());
    else if (kind == TransferKind::Retrieve)
        m_data->startSend(m_file.get());
    else
        m_data->startSend(m_buffer.get());
}

void FtpSession::onTransferConnected()
{
    m_transferConnected = true;
    reply(150, m_openingText);
}

void FtpSession::onTransferFinished(bool ok, bool localError, const QString& errorText)
{
    const TransferKind kind = m_transfer;
    if (kind == TransferKind::None)
        return;
    if (!ok)
        emit logText(m_info.text() + QStringLiteral(" transfer failed: ") + errorText);
    // An upload is complete only when every byte reached the disk.
    if (ok && m_file && kind == TransferKind::Store && !m_file->flush()) {
        ok = false;
        localError = true;
    }
    endTransfer(ok);
    dropDataChannel();
    if (ok)
        reply(226,
            kind == TransferKind::Listing ? QStringLiteral("Directory send OK.")
                                          : QStringLiteral("Transfer complete."));
    else if (!m_transferConnected)
        reply(425, QStringLiteral("Can't open data connection."));
    else if (localError)
        reply(451, QStringLiteral("Local error; transfer aborted."));
    else
        reply(426, QStringLiteral("Connection closed; transfer aborted."));
    // Lines that waited behind the transfer.
    QTimer::singleShot(0, this, &FtpSession::pump);
}

void FtpSession::endTransfer(bool complete)
{
    const TransferKind kind = m_transfer;
    m_transfer = TransferKind::None;
    m_buffer.reset();
    qint64 bytes = 0;
    bool soleWriter = false;
    if (m_file) {
        bytes = kind == TransferKind::Store && m_data ? m_data->bytesTransferred() : m_file->size();
        if (!m_uploadPath.isEmpty())
            soleWriter = stillSoleWriter();
        m_file->close();
        m_file.reset();
    }
    if (!m_uploadPath.isEmpty()) {
        const QString path = m_uploadPath;
        m_uploadPath.clear();
        // Told while the file still counts as being written: a listener that mends a broken-off upload does so
        // before any reader of the folder may take the file.
        emit uploadFinished(m_info, path, bytes, complete, m_uploadFrom, soleWriter);
        OpenUploads::remove(path);
    }
}

bool FtpSession::stillSoleWriter() const
{
    // Another upload of the same name is the counter sending its file again, often before this one's end
    // was noticed: whatever that one wrote must not be mended as if it were this one's. A file put in the
    // name's place meanwhile (renamed onto it, made anew) or written to by anyone else is not ours either.
    if (!OpenUploads::isSoleWriter(m_uploadPath, m_uploadTicket))
        return false;
    const int fd = m_file->handle();
    struct stat own { };
    struct stat now { };
    if (fd < 0 || ::fstat(fd, &own) != 0 || ::lstat(QFile::encodeName(m_uploadPath).constData(), &now) != 0)
        return false;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return now.st_dev == own.st_dev && now.st_ino == own.st_ino && end >= 0 && now.st_size == end;
}

void FtpSession::yieldUpload(const QString& localPath)
{
    if (m_transfer != TransferKind::Store || m_uploadPath.isEmpty()
        || OpenUploads::key(m_uploadPath) != OpenUploads::key(localPath))
        return;
    // Typically the counter's earlier try, whose link died unnoticed: it ends as any broken-off upload does,
    // still its file's one writer (the newer write has not registered yet), so its cut last line is removed
    // now. Bytes of it that still trickle in must not land in the middle of what the newer write puts there.
    emit logText(m_info.text() + QStringLiteral(" upload given up, another session writes or removes the same file: ")
        + m_uploadPath);
    endTransfer(false);
    dropDataChannel();
    reply(426, QStringLiteral("Transfer aborted: another session writes or removes the same file."));
    QTimer::singleShot(0, this, &FtpSession::pump);
}

void FtpSession::cmdStor(const QString& p) { store(p, false); }

void FtpSession::cmdAppe(const QString& p) { store(p, true); }

void FtpSession::store(const QString& p, bool append)
{
    // A restart position applies to this transfer only; APPE always writes at the end.
    const qint64 restart = append ? 0 : m_restartOffset;
    m_restartOffset = 0;
    if (!needDataChannel())
        return;
    const auto r = m_resolver.resolveForWrite(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Could not create file.")))
        return;
    bool allowed = true;
    if (m_settings->validateUpload)
        allowed = m_settings->validateUpload(m_info, r.localPath);
    if (m_closing || m_finalized || !m_data)
        return;
    if (!allowed) {
        reply(553, QStringLiteral("Upload refused."));
        return;
    }
    // An upload refused anyway ends nothing: an earlier try of the file that still runs keeps writing, and is
    // cut back as usual when it breaks off.
    if (restart > 0 && !restartFits(r.localPath, restart)) {
        reply(554, QStringLiteral("Restart position beyond the end of the file."));
        return;
    }
    endOtherWriters(r.localPath);
    if (m_closing || m_finalized || !m_data)
        return;
    // Registered before the file is touched, so an import never takes the file from under this upload.
    const quint64 ticket = OpenUploads::add(r.localPath);
    qint64 writtenFrom = restart;
    const int fd = openForUpload(r.localPath, append, restart, writtenFrom);
    if (fd < 0) {
        OpenUploads::remove(r.localPath);
        return;
    }
    auto file = std::make_unique<QFile>();
    // Unbuffered: what arrived is on disk at once, not held back in a buffer of ours.
    if (!file->open(fd,
            QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::NotOpen),
            QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        OpenUploads::remove(r.localPath);
        reply(553, QStringLiteral("Could not create file."));
        return;
    }
    m_file = std::move(file);
    m_uploadPath = r.localPath;
    m_uploadTicket = ticket;
    m_uploadFrom = writtenFrom;
    startTransfer(TransferKind::Store, QStringLiteral("Ok to send data."));
}

void FtpSession::endOtherWriters(const QString& localPath)
{
    // One writer per file at a time. An upload of the file still running is typically the counter's earlier
    // try whose link died unnoticed: it ends here as broken off, and since nothing else has written the file
    // yet, its end is mended (its cut last line removed) before the newer write touches a byte. Only then does
    // the newer one register.
    emit writeStarting(localPath);
}

bool FtpSession::restartFits(const QString& localPath, qint64 restart)
{
    struct stat st { };
    return ::stat(QFile::encodeName(localPath).constData(), &st) == 0 && S_ISREG(st.st_mode) && restart <= st.st_size;
}

int FtpSession::openForUpload(const QString& localPath, bool append, qint64 restart, qint64& writtenFrom)
{
    // O_NOFOLLOW: a link put in the name's place after the check is not followed out of the folder.
    // A resumed upload keeps what is already there up to the restart position, and needs the file to be there:
    // the earlier try it resumes may have been cut back to nothing a moment ago.
    const bool resume = !append && restart > 0;
    const int flags
        = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (resume ? 0 : O_CREAT) | (append ? O_APPEND : (resume ? 0 : O_TRUNC));
    const int fd = ::open(QFile::encodeName(localPath).constData(), flags, 0644);
    if (fd < 0) {
        if (resume && errno == ENOENT)
            reply(554, QStringLiteral("Restart position beyond the end of the file."));
        else
            reply(553, QStringLiteral("Could not create file."));
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reply(553, QStringLiteral("Could not create file."));
        return -1;
    }
    if (append) {
        writtenFrom = st.st_size;
        return fd;
    }
    if (resume) {
        // Resuming past the end would leave a hole of zeros in the file; the rest after the position is
        // what the client sends again. The end may have moved back since the request was checked: an earlier
        // try ended for this one loses its cut last line.
        if (restart > st.st_size) {
            ::close(fd);
            reply(554, QStringLiteral("Restart position beyond the end of the file."));
            return -1;
        }
        if (::ftruncate(fd, restart) != 0 || ::lseek(fd, restart, SEEK_SET) != restart) {
            ::close(fd);
            reply(553, QStringLiteral("Could not create file."));
            return -1;
        }
    }
    return fd;
}

void FtpSession::cmdRetr(const QString& p)
{
    const qint64 restart = std::exchange(m_restartOffset, 0);
    if (!needDataChannel())
        return;
    const auto r = m_resolver.resolveExistingFile(m_cwd, p);
    if (refusePath(r, p, QStringLiteral("Failed to open file.")))
        return;
    auto file = std::make_unique<QFile>(r.localPath);
    if (!file->open(QIODevice::ReadOnly)) {
        reply(550, QStringLiteral("Failed to open file."));
        return;
    }
    const qint64 size = file->size();
    if (restart > size || (restart > 0 && !file->seek(restart))) {
        reply(554, QStringLiteral("Restart position beyond the end of the file."));
        return;
    }
    m_file = std::move(file);
    startTransfer(TransferKind::Retrieve,
        QStringLiteral("Opening BINARY mode data connection for %1 (%2 bytes).")
            .arg(QFileInfo(r.localPath).fileName())
            .arg(size));
}

void FtpSession::cmdList(const QString& p) { listing(p, false); }

void FtpSession::cmdNlst(const QString& p) { listing(p, true); }

void FtpSession::listing(const QString& p, bool namesOnly)
{
    m_restartOffset = 0;
    if (!needDataChannel())
        return;
    // "ls" options ("-l", "-la") that many clients send are accepted and ignored.
    QString path = p.trimmed();
    while (path.startsWith(QLatin1Char('-'))) {
        const qsizetype space = path.indexOf(QLatin1Char(' '));
        path = space < 0 ? QString() : path.mid(space + 1).trimmed();
    }
    const auto r = m_resolver.resolveExisting(m_cwd, path);
    if (refusePath(r, path, QStringLiteral("No such file or directory.")))
        return;
    QString prefix;
    if (namesOnly && !path.isEmpty() && QFileInfo(r.localPath).isDir())
        prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    const QByteArray text = FtpListing::build(m_resolver, r.localPath, namesOnly, prefix, QDateTime::currentDateTime());
    m_buffer = std::make_unique<QBuffer>();
    m_buffer->setData(text);
    m_buffer->open(QIODevice::ReadOnly);
    startTransfer(TransferKind::Listing, QStringLiteral("Here comes the directory listing."));
}

} // namespace pelm::ftp
