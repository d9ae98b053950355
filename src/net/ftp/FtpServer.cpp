/*
 * Runs the listening socket and the set of client sessions. activate copies the locked settings,
 * loads TLS and builds one FtpSessionSettings object, which is handed to every session accepted
 * afterwards. onNewConnection wraps each socket in an FtpSession keyed by an increasing id, and
 * onSessionClosed removes and deletes it. Setters write under m_settingsMutex, while the hooks in
 * the settings object look up the current authenticator and validator at each call. Sessions
 * affect one another only through the server, which forwards each writeStarting to every other
 * session as yieldUpload.
 */
#include "net/ftp/FtpServer.h"

#include "net/ftp/FtpSession.h"
#include "net/ftp/FtpSessionSettings.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netdb.h>

namespace pelm::ftp {

namespace {
    // Each client holds a few descriptors (control, data, passive listener, file); this keeps a crowd
    // of clients from exhausting the process's descriptors.
    constexpr int kMaxClients = 200;

    QString bannerLine(const QString& banner)
    {
        QString line = banner;
        // One line only: a line end inside would let the text pose as further answers.
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A banner that begins with three digits and a space is sent as is. "Welcome" becomes "220
        // Welcome", and "220-Hi" is also prefixed, giving "220 220-Hi".
        const bool hasCode = line.size() >= 4 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit()
            && line.at(3) == QLatin1Char(' ');
        return hasCode ? line : QStringLiteral("220 ") + line;
    }
}

FtpServer::FtpServer(QObject* parent)
    : QObject(parent)
{
    // Registered so that FtpClientInfo can travel through queued signal connections.
    qRegisterMetaType<pelm::ftp::FtpClientInfo>();
}

FtpServer::~FtpServer()
{
    // Nobody is told about the end of a server that is being destroyed, but uploads still running
    // must leave the open-upload registry.
    blockSignals(true);
    if (m_listener)
        m_listener->close();
    disconnectAll();
}

void FtpServer::setAddress(const QString& address) { setLocked(m_address, address); }

void FtpServer::setPort(const QString& port) { setLocked(m_port, port); }

void FtpServer::setBanner(const QString& banner) { setLocked(m_banner, banner); }

void FtpServer::setRootFolder(const QString& folder) { setLocked(m_rootFolder, folder); }

void FtpServer::setTlsCertificateFile(const QString& path) { setLocked(m_certificateFile, path); }

void FtpServer::setTlsPrivateKeyFile(const QString& path) { setLocked(m_privateKeyFile, path); }

void FtpServer::setTlsPassPhrase(const QString& passPhrase) { setLocked(m_passPhrase, passPhrase); }

void FtpServer::setIdleTimeout(int milliseconds) { setLocked(m_idleTimeoutMs, milliseconds); }

void FtpServer::setDataTimeout(int milliseconds) { setLocked(m_dataTimeoutMs, milliseconds); }

void FtpServer::setConnectTimeout(int milliseconds) { setLocked(m_connectTimeoutMs, milliseconds); }

void FtpServer::setAuthenticator(Authenticator authenticator)
{
    QMutexLocker lock(&m_settingsMutex);
    m_authenticator = std::move(authenticator);
}

void FtpServer::setUploadValidator(UploadValidator validator)
{
    QMutexLocker lock(&m_settingsMutex);
    m_uploadValidator = std::move(validator);
}

bool FtpServer::isActive() const { return m_listener && m_listener->isListening(); }

quint16 FtpServer::listeningPort() const { return isActive() ? m_listener->serverPort() : 0; }

QList<FtpClientInfo> FtpServer::clients() const
{
    QList<FtpClientInfo> result;
    // Entries whose session object is already gone are skipped.
    for (const auto& session : m_sessions) {
        if (session)
            result.append(session->info());
    }
    return result;
}

bool FtpServer::resolvePort(const QString& text, quint16& port)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool numeric = true;
    // Only plain ASCII digits count as numeric, so "+21" or "2 1" goes to the service-name lookup.
    for (const QChar c : t)
        numeric = numeric && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (numeric) {
        bool ok = false;
        const uint value = t.toUInt(&ok);
        // toUInt fails on a digit string too long for uint, and values above 65535 are refused.
        // "0" passes.
        if (!ok || value > 65535)
            return false;
        port = quint16(value);
        return true;
    }
    // Service names are capped at 64 characters. The reentrant lookup writes into the local
    // buffer, and s_port is in network byte order, hence ntohs.
    if (t.size() > 64)
        return false;
    const QByteArray name = t.toLatin1();
    servent entry {};
    servent* found = nullptr;
    char buffer[4096];
    if (getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    port = ntohs(quint16(found->s_port));
    return true;
}

FtpServer::Authenticator FtpServer::currentAuthenticator() const
{
    // A copy is returned so the hook runs after the lock is released. A hook that calls a setter
    // would otherwise block on the lock its own thread holds.
    QMutexLocker lock(&m_settingsMutex);
    return m_authenticator;
}

FtpServer::UploadValidator FtpServer::currentUploadValidator() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_uploadValidator;
}

std::shared_ptr<FtpSessionSettings> FtpServer::makeSessionSettings()
{
    QMutexLocker lock(&m_settingsMutex);
    auto settings = std::make_shared<FtpSessionSettings>();
    settings->bannerLine = bannerLine(m_banner);
    settings->rootFolder = m_rootFolder;
    if (m_tls.isReady())
        settings->tls = m_tls.context();
    settings->idleTimeoutMs = m_idleTimeoutMs;
    settings->dataTimeoutMs = m_dataTimeoutMs;
    settings->connectTimeoutMs = m_connectTimeoutMs;
    // The hooks are the caller's code: whatever it throws stays here and refuses the request.
    settings->authenticate = [this](const FtpClientInfo& client, const QString& user, const QString& password) {
        const Authenticator authenticator = currentAuthenticator();
        if (!authenticator)
            return FtpAuthResult {};
        try {
            return authenticator(client, user, password);
        } catch (const std::exception& e) {
            emit backgroundError(QStringLiteral("authentication handler failed: ") + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            emit backgroundError(QStringLiteral("authentication handler failed"));
        }
        return FtpAuthResult {};
    };
    // With no validator every upload is accepted; a validator that throws refuses the upload.
    settings->validateUpload = [this](const FtpClientInfo& client, const QString& localPath) {
        const UploadValidator validator = currentUploadValidator();
        if (!validator)
            return true;
        try {
            return validator(client, localPath);
        } catch (const std::exception& e) {
            emit backgroundError(QStringLiteral("upload handler failed: ") + QString::fromLocal8Bit(e.what()));
        } catch (...) {
            emit backgroundError(QStringLiteral("upload handler failed"));
        }
        return false;
    };
    return settings;
}

bool FtpServer::activate()
{
    // Restarting emits stopped before the new attempt.
    if (m_listener)
        deactivate();
    m_lastError.clear();

    QString portText;
    QString addressText;
    QString certificateFile;
    QString privateKeyFile;
    QByteArray passPhrase;
    {
        // The settings are copied under the lock and used unlocked, so a setter on another thread
        // waits only for this copy.
        QMutexLocker lock(&m_settingsMutex);
        portText = m_port;
        addressText = m_address.trimmed();
        certificateFile = m_certificateFile;
        privateKeyFile = m_privateKeyFile;
        passPhrase = m_passPhrase.toUtf8();
    }
    quint16 port = 0;
    if (!resolvePort(portText, port)) {
        m_lastError = QStringLiteral("Invalid port or unknown service name: ") + portText;
        return false;
    }
    QHostAddress address;
    if (addressText.isEmpty() || addressText == QLatin1String("0.0.0.0"))
        address = QHostAddress::AnyIPv4;
    else if (!address.setAddress(addressText)) {
        m_lastError = QStringLiteral("Invalid address: ") + addressText;
        return false;
    }

    // TLS is reloaded at every activate and cleared when either file is unset. A TLS failure is
    // only logged, and the server still starts.
    if (certificateFile.isEmpty() || privateKeyFile.isEmpty())
        m_tls.clear();
    else
        m_tls.load(certificateFile, privateKeyFile, passPhrase);
    if (!m_tls.isReady()) {
        emit logText(QStringLiteral("TLS unavailable, serving plain FTP only: ")
            + (m_tls.errorText().isEmpty() ? QStringLiteral("no certificate or key configured") : m_tls.errorText()));
    }
    // Only sessions accepted from now on get this object. Sessions accepted earlier keep whatever
    // they were given.
    m_sessionSettings = makeSessionSettings();

    auto* listener = new QTcpServer(this);
    listener->setMaxPendingConnections(128);
    const QString where
        = (addressText.isEmpty() ? QStringLiteral("0.0.0.0") : addressText) + QLatin1Char(':') + QString::number(port);
    if (!listener->listen(address, port)) {
        const auto error = listener->serverError();
        if (error == QAbstractSocket::AddressInUseError)
            m_lastError = QStringLiteral("Cannot listen on ") + where + QStringLiteral(": Address already in use");
        else if (error == QAbstractSocket::SocketAccessError)
            m_lastError = QStringLiteral("Cannot listen on ") + where + QStringLiteral(": Permission denied");
        else
            m_lastError = QStringLiteral("Cannot listen on ") + where + QStringLiteral(": ") + listener->errorString();
        // On failure m_listener stays null, because any earlier listener was already removed by
        // deactivate.
        delete listener;
        return false;
    }
    m_listener = listener;
    connect(listener, &QTcpServer::newConnection, this, &FtpServer::onNewConnection);
    connect(listener, &QTcpServer::acceptError, this, &FtpServer::onAcceptError);
    emit started();
    return true;
}

void FtpServer::deactivate()
{
    if (!m_listener)
        return;
    QTcpServer* listener = m_listener;
    // Cleared before closing, so isActive and onNewConnection see the server as stopped at once.
    // The signals are cut before deleteLater so they no longer reach this server.
    m_listener = nullptr;
    listener->close();
    disconnect(listener, nullptr, this, nullptr);
    listener->deleteLater();
    emit stopped();
}

void FtpServer::disconnectAll()
{
    // Works on a copy, so the loop is unaffected if closing a session removes entries from
    // m_sessions.
    const auto sessions = m_sessions.values();
    for (const auto& session : sessions) {
        if (session)
            session->closeNow();
    }
}

void FtpServer::onNewConnection()
{
    // Drains every pending socket per signal. m_listener is checked on each pass because a handler
    // of a signal emitted below may deactivate the server.
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            continue;
        // Ids start at 1 and only increase, so an id is never reused within one server object.
        const quint64 id = m_nextId++;
        // The session is created and wired even when the limit is reached, so a refused client is
        // answered and cleaned up through the same closed path.
        auto* session = new FtpSession(socket, id, m_sessionSettings, this);
        connect(session, &FtpSession::commandReceived, this, &FtpServer::commandReceived);
        connect(session, &FtpSession::answerSent, this, &FtpServer::answerSent);
        connect(session, &FtpSession::uploadFinished, this, &FtpServer::uploadFinished);
        connect(session, &FtpSession::writeStarting, this, [this, id](const QString& localPath) {
            // Walks a copy of the hash because yieldUpload can end other transfers and lead to
            // sessions closing while the loop runs.
            const auto sessions = m_sessions;
            for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
                if (it.key() != id && it.value())
                    it.value()->yieldUpload(localPath);
            }
        });
        connect(session, &FtpSession::fileRenamed, this, &FtpServer::fileRenamed);
        connect(session, &FtpSession::logText, this, &FtpServer::logText);
        connect(session, &FtpSession::closed, this, &FtpServer::onSessionClosed);
        // The limit counts only sessions in m_sessions. A session turned away is never inserted,
        // so onSessionClosed later deletes it without emitting clientDisconnected, matching the
        // absent clientConnected.
        if (m_sessions.size() >= kMaxClients) {
            emit logText(QStringLiteral("Too many clients; turned away ") + session->info().text());
            session->refuse(QStringLiteral("421 Too many connections, try again later."));
            continue;
        }
        m_sessions.insert(id, session);
        const FtpClientInfo info = session->info();
        // A listener of clientConnected may close or delete this session, so begin runs only while
        // both the object and its hash entry remain.
        QPointer<FtpSession> guard(session);
        emit clientConnected(info);
        if (guard && m_sessions.contains(id))
            guard->begin();
    }
}

void FtpServer::onAcceptError()
{
    if (m_listener)
        emit backgroundError(QStringLiteral("accepting a connection failed: ") + m_listener->errorString());
}

void FtpServer::onSessionClosed(quint64 id)
{
    // The session object comes from sender(); the id only selects the hash entry.
    auto* session = qobject_cast<FtpSession*>(sender());
    if (!session)
        return;
    const FtpClientInfo info = session->info();
    const bool known = m_sessions.remove(id) > 0;
    // Deleted later, not at once, because the session is still emitting closed when this slot
    // runs.
    session->deleteLater();
    if (known)
        emit clientDisconnected(info);
}

} // namespace pelm::ftp
