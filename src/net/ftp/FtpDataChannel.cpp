#include "net/ftp/FtpDataChannel.h"

#include "net/ftp/FtpHostPort.h"
#include "net/ftp/FtpTlsStream.h"

#include <QIODevice>
#include <QTcpServer>
#include <QTcpSocket>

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

FtpDataChannel::~FtpDataChannel() { cancel(); }

void FtpDataChannel::setTimeouts(int connectMs, int stallMs)
{
    m_connectMs = connectMs;
    m_stallMs = stallMs;
}

bool FtpDataChannel::listenPassive(
    const QHostAddress& localAddress, const QHostAddress& allowedPeer, QString& errorText)
{
    m_allowedPeer = allowedPeer;
    m_listener = new QTcpServer(this);
    m_listener->setMaxPendingConnections(4);
    connect(m_listener, &QTcpServer::newConnection, this, &FtpDataChannel::onNewConnection);
    if (!m_listener->listen(FtpHostPort::plain(localAddress), 0)) {
        errorText = m_listener->errorString();
        return false;
    }
    return true;
}

quint16 FtpDataChannel::passivePort() const { return m_listener ? m_listener->serverPort() : 0; }

void FtpDataChannel::setActiveTarget(const QHostAddress& address, quint16 port)
{
    m_active = true;
    m_activeAddress = address;
    m_activePort = port;
}

void FtpDataChannel::onNewConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (!socket)
            continue;
        if (m_socket || m_done || !FtpHostPort::sameHost(socket->peerAddress(), m_allowedPeer)) {
            // Only the client itself may use its data port (no third party steals or feeds a transfer).
            emit logText(QStringLiteral("data connection from ") + FtpHostPort::plain(socket->peerAddress()).toString()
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

void FtpDataChannel::attachSocket(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(kMaxQueued);
    // The last bytes of a transfer (and the TLS close notification) go out at once, not after the
    // client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QAbstractSocket::readyRead, this, &FtpDataChannel::onReadable);
    connect(socket, &QAbstractSocket::bytesWritten, this, &FtpDataChannel::pumpSend);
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
        auto* socket = new QTcpSocket(this);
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
    if (m_active && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QPointer<FtpDataChannel> self(this);
    emit connected();
    if (!self || m_done || !m_socket)
        return;
    if (m_tlsContext) {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            fail(false, QStringLiteral("data connection closed before the transfer began"));
            return;
        }
        // The client starts its handshake after our "150"; its first bytes may already be here.
        // No TLS 1.3 session tickets here: they would be the only bytes we send during an upload, and a
        // client that never reads while it uploads (curl) closes its socket with them unread. Its system
        // then resets the connection and drops the part of the file it had not yet sent. The control
        // connection's ticket serves for resuming.
        m_tls = std::make_unique<FtpTlsStream>(m_tlsContext.get(), false);
        onReadable();
        return;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // The client came and went before the command: a plain upload may still have left its bytes.
        const auto error = m_socket->error();
        if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::UnknownSocketError) {
            fail(false, QStringLiteral("data connection closed before the transfer began"));
            return;
        }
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

void FtpDataChannel::flushTls()
{
    if (!m_tls || !m_socket)
        return;
    const QByteArray out = m_tls->takeOutgoing();
    if (!out.isEmpty())
        m_socket->write(out);
}

void FtpDataChannel::onReadable()
{
    if (m_done || !m_socket || m_direction == Direction::None)
        return;
    if (!m_tls) {
        drainReceive();
        return;
    }
    // Bytes of a TLS connection: the handshake first, then (for an upload) the file.
    while (m_socket->bytesAvailable() > 0 && m_tls->state() != FtpTlsStream::State::Failed) {
        m_tls->feed(m_socket->read(kChunk));
        flushTls();
        if (m_tls->state() == FtpTlsStream::State::Handshaking)
            continue;
        if (!m_ready)
            onReady();
        if (m_done)
            return;
        drainReceive();
        if (m_done || m_closingAfterPeer)
            return;
    }
    if (m_tls->state() == FtpTlsStream::State::Failed)
        fail(false, m_tls->errorText());
}

bool FtpDataChannel::sendBytes(const char* data, qint64 size)
{
    if (!m_tls)
        return m_socket->write(data, size) == size;
    if (!m_tls->write(data, size))
        return false;
    flushTls();
    return true;
}

void FtpDataChannel::pumpSend()
{
    if (m_done || !m_socket)
        return;
    if (m_direction != Direction::Send || !m_ready || m_sourceDone) {
        if (m_socket->bytesToWrite() > 0)
            touch();
        return;
    }
    char buffer[kChunk];
    while (m_socket->bytesToWrite() < kMaxQueued) {
        const qint64 n = m_source->read(buffer, kChunk);
        if (n < 0) {
            fail(true, QStringLiteral("cannot read the file: ") + m_source->errorString());
            return;
        }
        if (n == 0) {
            m_sourceDone = true;
            // Closing flushes what is queued and, under TLS, sends the close notification first, so
            // the client can tell a complete transfer from a cut one.
            if (m_tls) {
                m_tls->close();
                flushTls();
            }
            m_socket->disconnectFromHost();
            return;
        }
        if (!sendBytes(buffer, n)) {
            fail(false, m_tls ? m_tls->errorText() : m_socket->errorString());
            return;
        }
        m_bytes += n;
        touch();
    }
}

void FtpDataChannel::drainReceive()
{
    if (m_done || !m_ready || !m_socket)
        return;
    char buffer[kChunk];
    for (;;) {
        qint64 n = 0;
        if (m_tls)
            n = m_tls->read(buffer, kChunk);
        else if (m_socket->bytesAvailable() > 0)
            n = m_socket->read(buffer, kChunk);
        if (n <= 0)
            break;
        if (m_direction != Direction::Receive)
            continue; // nothing is expected from the client while it downloads
        if (m_sink->write(buffer, n) != n) {
            fail(true, QStringLiteral("cannot write the file: ") + m_sink->errorString());
            return;
        }
        m_bytes += n;
        touch();
    }
    if (m_tls && m_tls->state() == FtpTlsStream::State::PeerClosed && !m_closingAfterPeer) {
        // The client's close notification ends the upload; ours goes out before the connection closes.
        m_closingAfterPeer = true;
        flushTls();
        m_socket->disconnectFromHost();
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
        finishReceive();
        return;
    }
    if (m_sourceDone)
        finish(true, false, {});
    else
        fail(false, QStringLiteral("data connection closed by the client"));
}

void FtpDataChannel::finishReceive()
{
    // Whatever is still buffered (by the socket, or encrypted in the TLS layer) belongs to the file.
    if (m_tls && m_socket && m_socket->bytesAvailable() > 0 && m_tls->state() != FtpTlsStream::State::PeerClosed)
        m_tls->feed(m_socket->readAll());
    drainReceive();
    if (m_done)
        return;
    if (!m_tls) {
        // Plain stream mode: the end of the connection is the only end of file there is.
        finish(true, false, {});
        return;
    }
    switch (m_tls->state()) {
    case FtpTlsStream::State::PeerClosed:
        finish(true, false, {});
        return;
    case FtpTlsStream::State::Failed:
        fail(false, m_tls->errorText());
        return;
    default:
        // Under TLS a complete upload ends with the client's close notification. A connection that
        // ends without one was cut: a reset, for one, throws away whatever the client's system
        // still held, so what arrived may be only the start of the file.
        fail(false,
            QStringLiteral("data connection closed before the client ended its upload (no TLS close notification)"));
        return;
    }
}

void FtpDataChannel::onSocketError()
{
    if (m_done || !m_socket || m_direction == Direction::None)
        return;
    // The client's close notification has been read: every byte of the upload is in, and a failure
    // while ours goes out (the client may not wait for it) changes nothing.
    if (m_direction == Direction::Receive && m_tls && m_tls->state() == FtpTlsStream::State::PeerClosed) {
        finish(true, false, {});
        return;
    }
    // The peer's close ends a transfer; disconnected() follows and decides whether it was complete.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(false, m_socket->errorString());
}

void FtpDataChannel::fail(bool localError, const QString& errorText) { finish(false, localError, errorText); }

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
        // A connection that already said goodbye is left to finish closing by itself.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->abort();
    }
}

} // namespace pelm::ftp
