#include "net/ftp/FtpDataChannel.h"

#include "net/ftp/FtpHostPort.h"
#include "net/ftp/FtpSslListener.h"

#include <QIODevice>
#include <QSslSocket>

namespace pelm::ftp {

namespace {
    constexpr qint64 kChunk = 64 * 1024;
    // Bytes queued for a slow client before reading more of the file: keeps memory flat per transfer.
    constexpr qint64 kMaxQueued = 256 * 1024;
}

FtpDataChannel::FtpDataChannel(QObject* parent)
    : QObject(parent)
{
    m_connectTimer.setSingleShot(true);
    m_stallTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this,
        [this] { fail(false, QStringLiteral("timed out waiting for the data connection")); });
    connect(&m_stallTimer, &QTimer::timeout, this,
        [this] { fail(false, QStringLiteral("data connection idle for too long")); });
}

FtpDataChannel::~FtpDataChannel()
{
    cancel();
}

void FtpDataChannel::setTimeouts(int connectMs, int stallMs)
{
    m_connectMs = connectMs;
    m_stallMs = stallMs;
}

bool FtpDataChannel::listenPassive(const QHostAddress& localAddress, const QHostAddress& allowedPeer, QString& errorText)
{
    m_allowedPeer = allowedPeer;
    m_listener = new FtpSslListener(this);
    m_listener->setMaxPendingConnections(4);
    connect(m_listener, &QTcpServer::newConnection, this, &FtpDataChannel::onNewConnection);
    if (!m_listener->listen(FtpHostPort::plain(localAddress), 0)) {
        errorText = m_listener->errorString();
        return false;
    }
    return true;
}

quint16 FtpDataChannel::passivePort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void FtpDataChannel::setActiveTarget(const QHostAddress& address, quint16 port)
{
    m_active = true;
    m_activeAddress = address;
    m_activePort = port;
}

void FtpDataChannel::onNewConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_listener->nextPendingConnection());
        if (!socket)
            continue;
        if (m_socket || m_done || !FtpHostPort::sameHost(socket->peerAddress(), m_allowedPeer)) {
            // Only the client itself may use its data port (no third party steals or feeds a transfer).
            emit logText(QStringLiteral("Data connection from ") + FtpHostPort::plain(socket->peerAddress()).toString()
                + QStringLiteral(" refused"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        attachSocket(socket);
        m_listener->close();
        if (m_direction != Direction::None)
            beginTransfer();
    }
}

void FtpDataChannel::attachSocket(QSslSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(kMaxQueued);
    connect(socket, &QAbstractSocket::readyRead, this, &FtpDataChannel::drainReceive);
    connect(socket, &QAbstractSocket::bytesWritten, this, &FtpDataChannel::pumpSend);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &FtpDataChannel::pumpSend);
    connect(socket, &QSslSocket::encrypted, this, &FtpDataChannel::onReady);
    connect(socket, &QAbstractSocket::disconnected, this, &FtpDataChannel::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &FtpDataChannel::onSocketError);
}

void FtpDataChannel::startSend(QIODevice* source)
{
    m_source = source;
    start(Direction::Send);
}

void FtpDataChannel::startReceive(QIODevice* sink)
{
    m_sink = sink;
    start(Direction::Receive);
}

void FtpDataChannel::start(Direction direction)
{
    m_direction = direction;
    m_connectTimer.start(m_connectMs);
    if (m_active) {
        auto* socket = new QSslSocket(this);
        attachSocket(socket);
        connect(socket, &QAbstractSocket::connected, this, &FtpDataChannel::beginTransfer);
        socket->connectToHost(m_activeAddress, m_activePort);
        return;
    }
    if (m_socket)
        beginTransfer();
}

void FtpDataChannel::beginTransfer()
{
    if (m_done)
        return;
    QPointer<FtpDataChannel> self(this);
    emit connected();
    if (!self || m_done || !m_socket)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // The client came and went before the command: a plain upload may still have left its bytes.
        const auto error = m_socket->error();
        if (m_tls || (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::UnknownSocketError))
            fail(false, QStringLiteral("data connection closed before the transfer began"));
        else
            onReady();
        return;
    }
    if (m_tls) {
        m_socket->setSslConfiguration(*m_tls);
        m_socket->startServerEncryption();
        return;
    }
    onReady();
}

void FtpDataChannel::onReady()
{
    if (m_done || m_ready)
        return;
    m_ready = true;
    m_connectTimer.stop();
    touch();
    if (m_direction == Direction::Send) {
        pumpSend();
        return;
    }
    drainReceive();
    if (!m_done && m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        onDisconnected();
}

void FtpDataChannel::touch()
{
    if (m_ready && !m_done)
        m_stallTimer.start(m_stallMs);
}

void FtpDataChannel::pumpSend()
{
    if (m_done || !m_ready || m_direction != Direction::Send || m_sourceDone || !m_socket)
        return;
    if (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() > 0)
        touch();
    char buffer[kChunk];
    while (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kMaxQueued) {
        const qint64 n = m_source->read(buffer, kChunk);
        if (n < 0) {
            fail(true, QStringLiteral("cannot read the file: ") + m_source->errorString());
            return;
        }
        if (n == 0) {
            m_sourceDone = true;
            // Closing flushes what is queued and, under TLS, sends the close notification first, so
            // the client can tell a complete transfer from a cut one.
            m_socket->disconnectFromHost();
            return;
        }
        if (m_socket->write(buffer, n) != n) {
            fail(false, m_socket->errorString());
            return;
        }
        m_bytes += n;
        touch();
    }
}

void FtpDataChannel::drainReceive()
{
    if (m_done || !m_ready || m_direction != Direction::Receive || !m_socket)
        return;
    char buffer[kChunk];
    while (m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(buffer, kChunk);
        if (n <= 0)
            break;
        if (m_sink->write(buffer, n) != n) {
            fail(true, QStringLiteral("cannot write the file: ") + m_sink->errorString());
            return;
        }
        m_bytes += n;
        touch();
    }
}

void FtpDataChannel::onDisconnected()
{
    if (m_done || m_direction == Direction::None)
        return;
    if (!m_ready) {
        fail(false, QStringLiteral("data connection closed before the transfer began"));
        return;
    }
    if (m_direction == Direction::Receive) {
        drainReceive();
        if (!m_done)
            finish(true, false, {});
        return;
    }
    if (m_sourceDone)
        finish(true, false, {});
    else
        fail(false, QStringLiteral("data connection closed by the client"));
}

void FtpDataChannel::onSocketError()
{
    if (m_done || !m_socket || m_direction == Direction::None)
        return;
    const auto error = m_socket->error();
    // The peer's close ends an upload normally; disconnected() follows and decides.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(false, m_socket->errorString());
}

void FtpDataChannel::fail(bool localError, const QString& errorText)
{
    finish(false, localError, errorText);
}

void FtpDataChannel::finish(bool ok, bool localError, const QString& errorText)
{
    if (m_done)
        return;
    m_done = true;
    m_connectTimer.stop();
    m_stallTimer.stop();
    if (m_listener)
        m_listener->close();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        if (!ok)
            m_socket->abort();
    }
    emit finished(ok, localError, errorText);
}

void FtpDataChannel::cancel()
{
    m_done = true;
    m_connectTimer.stop();
    m_stallTimer.stop();
    if (m_listener)
        m_listener->close();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

} // namespace pelm::ftp
