/*
 * Drives the broker's connection life cycle: activate() opens a QTcpServer, and
 * acceptConnections() wraps each socket in a MqttBrokerConnection and wires its socket and timer
 * signals. readFrom() decodes frames and either holds them or passes them to dispatch(), which
 * checks header flags and hands each packet type to its handler. Protocol errors, losses,
 * refusals, takeovers and shutdowns all go through closeConnection(). It removes the connection
 * from m_connections and m_clients at once, but lets the socket flush before finishClose() aborts
 * it and deletes the object later.
 */
#include "net/mqtt/MqttBroker.h"

#include "net/mqtt/MqttBrokerConnection.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace pelm::mqtt {

namespace {
    // A closed connection gets this long to flush its last packet (a refusing CONNACK) before it is cut.
    constexpr int kCloseFlushMs = 5000;
}

MqttBroker::MqttBroker(QObject* parent)
    : QObject(parent)
{
}

MqttBroker::~MqttBroker()
{
    // The owner is going away; its handlers must not run from here.
    blockSignals(true);
    // Closes every connection as a shutdown; when the broker is not listening, this returns at
    // once.
    activate(false);
}

quint16 MqttBroker::serverPort() const { return m_server ? m_server->serverPort() : 0; }

// Sorted so the result does not depend on the hash order of m_clients.
QStringList MqttBroker::clientIds() const
{
    QStringList ids;
    for (auto* connection : m_clients)
        ids.append(connection->clientIdText);
    ids.sort();
    return ids;
}

bool MqttBroker::activate(bool on)
{
    if (on == m_enabled)
        return m_enabled;
    if (on) {
        m_error.clear();
        auto server = std::make_unique<QTcpServer>();
        // On failure nothing is kept: m_server stays empty, m_enabled stays false and m_error
        // holds the reason.
        if (!server->listen(m_listenAddress, m_port)) {
            m_error = server->errorString();
            emitMonitor(QStringLiteral("Cannot listen on port %1: %2").arg(m_port).arg(m_error));
            return false;
        }
        connect(server.get(), &QTcpServer::newConnection, this, &MqttBroker::acceptConnections);
        m_server = std::move(server);
        m_enabled = true;
        // Reports the port actually bound, which differs from m_port when m_port is 0.
        emitMonitor(QStringLiteral("Listening on port %1").arg(m_server->serverPort()));
        emit enabledChanged(true);
        return m_enabled;
    }

    m_server->close();
    m_server.reset();
    const bool hadClients = !m_clients.isEmpty();
    // A copy, because closeConnection() removes each connection from m_connections while the loop
    // runs.
    const auto connections = m_connections;
    for (auto* connection : connections)
        closeConnection(*connection, CloseKind::Shutdown);
    m_enabled = false;
    emitMonitor(QStringLiteral("Stopped listening"));
    // Shutdown closes do not announce the count, so it is announced once here, and only when
    // someone was connected.
    if (hadClients)
        emit clientsChanged(0);
    emit enabledChanged(false);
    return m_enabled;
}

void MqttBroker::acceptConnections()
{
    // Takes every pending socket on each signal, since one newConnection can stand for several.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* connection = new MqttBrokerConnection(socket, m_maxPacketSize, this);
        m_connections.append(connection);
        // Each lambda uses the connection as its context object, so it stops firing once the
        // connection is deleted.
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, connection, [this, connection] {
            // Bytes that arrived with the close (a DISCONNECT, say) still count.
            readFrom(connection);
            if (!connection->closing)
                closeConnection(*connection, CloseKind::Lost);
        });
        connect(socket, &QTcpSocket::errorOccurred, connection, [this, connection](QAbstractSocket::SocketError e) {
            // A remote close is left to the disconnected handler, and a connection already closing
            // needs no second close.
            if (e == QAbstractSocket::RemoteHostClosedError || connection->closing)
                return;
            emitMonitor(
                connection->displayName() + QStringLiteral(": socket error: ") + connection->socket()->errorString());
            closeConnection(*connection, CloseKind::Lost);
        });
        connect(&connection->connectTimer, &QTimer::timeout, connection,
            [this, connection] { connectTimedOut(connection); });
        connect(&connection->keepAliveTimer, &QTimer::timeout, connection,
            [this, connection] { checkKeepAlive(connection); });
        connection->connectTimer.start(m_connectTimeoutMs);
        emitMonitor(QStringLiteral("Connection from ") + connection->peerText());
        // Data may already be waiting.
        if (socket->bytesAvailable() > 0)
            readFrom(connection);
    }
}

void MqttBroker::readFrom(MqttBrokerConnection* connection)
{
    if (connection->closing || !connection->socket()->isOpen())
        return;
    const QByteArray bytes = connection->socket()->readAll();
    if (bytes.isEmpty())
        return;
    // Whatever does not open with a CONNECT header is not an MQTT client; no need to wait for more of it.
    if (!connection->connectAccepted && connection->decoder.buffered() == 0
        && quint8(bytes[0]) != (quint8(PacketType::Connect) << 4)) {
        protocolError(*connection, QStringLiteral("first bytes are not a CONNECT"));
        return;
    }
    connection->decoder.append(bytes);
    MqttFrame frame;
    // Stops as soon as a handled frame closes the connection, leaving the rest of its bytes
    // undecoded.
    while (!connection->closing) {
        const auto result = connection->decoder.next(frame);
        if (result == MqttFrameDecoder::Result::NeedMore)
            break;
        if (result == MqttFrameDecoder::Result::Error) {
            protocolError(*connection, connection->decoder.errorString());
            break;
        }
        connection->lastReceived.restart();
        // Once a connection holds anything, every later frame queues behind it so packets keep
        // their order; a client that has published nothing goes on being served.
        if ((m_holdPublishes && frame.type() == int(PacketType::Publish)) || !connection->held.isEmpty()) {
            if (connection->held.size() >= kMaxHeldPackets) {
                protocolError(*connection,
                    QStringLiteral("more than %1 packets sent while publishes are held").arg(kMaxHeldPackets));
                break;
            }
            connection->held.append(frame);
            continue;
        }
        dispatch(*connection, frame);
    }
}

int MqttBroker::heldPackets() const
{
    int count = 0;
    for (const auto* connection : m_connections)
        count += int(connection->held.size());
    return count;
}

void MqttBroker::setHoldPublishes(bool hold)
{
    if (hold == m_holdPublishes)
        return;
    m_holdPublishes = hold;
    if (hold)
        return;
    // A copy, because handling a packet can close a connection.
    const auto connections = m_connections;
    for (auto* connection : connections)
        releaseHeld(*connection);
}

void MqttBroker::releaseHeld(MqttBrokerConnection& connection)
{
    // Stops if a dispatched packet closes the connection or if holding is switched back on.
    while (!connection.closing && !connection.held.isEmpty() && !m_holdPublishes) {
        const MqttFrame frame = connection.held.takeFirst();
        dispatch(connection, frame);
    }
}

void MqttBroker::dispatch(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    const auto type = PacketType(frame.type());
    if (!connection.connectAccepted && type != PacketType::Connect) {
        protocolError(connection, QStringLiteral("first packet is %1, not CONNECT").arg(packetTypeName(int(type))));
        return;
    }
    if (type != PacketType::Publish) {
        // The flag bits of every other packet are fixed; MQTT 3.1 clients were loose about them.
        const quint8 expected
            = (type == PacketType::Pubrel || type == PacketType::Subscribe || type == PacketType::Unsubscribe) ? 2 : 0;
        const bool strict = type == PacketType::Connect || connection.level >= kLevel311;
        if (strict && frame.flags() != expected) {
            protocolError(connection, QStringLiteral("%1 with invalid header flags").arg(packetTypeName(int(type))));
            return;
        }
    }
    switch (type) {
    case PacketType::Connect:
        handleConnect(connection, frame);
        break;
    case PacketType::Publish:
        handlePublish(connection, frame);
        break;
    case PacketType::Puback:
    case PacketType::Pubrec:
    case PacketType::Pubrel:
    case PacketType::Pubcomp:
        handlePubAckFamily(connection, frame);
        break;
    case PacketType::Subscribe:
        handleSubscribe(connection, frame);
        break;
    case PacketType::Unsubscribe:
        handleUnsubscribe(connection, frame);
        break;
    case PacketType::Pingreq:
        handlePingreq(connection, frame);
        break;
    case PacketType::Disconnect:
        handleDisconnect(connection, frame);
        break;
    default:
        protocolError(connection,
            QStringLiteral("unexpected packet type %1 (%2)").arg(frame.type()).arg(packetTypeName(frame.type())));
        break;
    }
}

void MqttBroker::protocolError(MqttBrokerConnection& connection, const QString& reason)
{
    // A connection already closing has been reported once; later errors on it are dropped.
    if (connection.closing)
        return;
    emitMonitor(QStringLiteral("Closing connection of %1: %2").arg(connection.displayName(), reason));
    closeConnection(connection, CloseKind::Lost);
}

void MqttBroker::closeConnection(MqttBrokerConnection& connection, CloseKind kind)
{
    if (connection.closing)
        return;
    // Set first so that re-entrant calls from the signals emitted below, and every handler that
    // checks the flag, do nothing more for this connection.
    connection.closing = true;
    connection.keepAliveTimer.stop();
    connection.connectTimer.stop();
    m_connections.removeOne(&connection);
    // Only the connection the client map points at counts as the client, so closing another
    // connection with the same id cannot remove a newer connection's entry.
    const bool wasClient = connection.connectAccepted && m_clients.value(connection.clientId) == &connection;
    if (wasClient)
        m_clients.remove(connection.clientId);

    QTcpSocket* socket = connection.socket();
    // Detaches the readyRead, disconnected and errorOccurred handlers, so no more input is read
    // and no second close starts.
    disconnect(socket, nullptr, &connection, nullptr);
    MqttBrokerConnection* pointer = &connection;
    // An already unconnected socket is deleted later right away. Otherwise disconnectFromHost lets
    // queued output, such as a refusing CONNACK, go out, and finishClose runs on whichever comes
    // first, the disconnect or the flush timer.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        connection.deleteLater();
    } else {
        connect(socket, &QTcpSocket::disconnected, pointer, [this, pointer] { finishClose(pointer); });
        connect(&connection.closeTimer, &QTimer::timeout, pointer, [this, pointer] { finishClose(pointer); });
        connection.closeTimer.start(kCloseFlushMs);
        socket->disconnectFromHost();
    }

    if (!wasClient)
        return;
    emit clientClosed(connection.clientIdText);
    // Lost and taken-over clients with unfinished outbound deliveries or pending inbound QoS 2 ids
    // raise storeSession, and only a loss publishes the will. The count is announced here for a
    // DISCONNECT or a loss; a takeover leaves it to the new CONNECT, and a shutdown leaves it to
    // activate().
    if (kind == CloseKind::Lost || kind == CloseKind::TakenOver) {
        if (!connection.outbound.isEmpty() || !connection.pendingInboundQos2.isEmpty())
            emit storeSession(connection.clientIdText);
    }
    if (kind == CloseKind::Lost)
        publishWill(connection);
    if (kind == CloseKind::Disconnected || kind == CloseKind::Lost) {
        emitMonitor(QStringLiteral("Client %1 %2")
                        .arg(connection.clientIdText,
                            kind == CloseKind::Disconnected ? QStringLiteral("disconnected") : QStringLiteral("lost")));
        emit clientsChanged(clientCount());
    }
}

void MqttBroker::finishClose(MqttBrokerConnection* connection)
{
    // Stopping the timer and detaching the socket's handlers keeps the other trigger from calling
    // this a second time; abort() drops whatever is still unsent.
    connection->closeTimer.stop();
    disconnect(connection->socket(), nullptr, connection, nullptr);
    connection->socket()->abort();
    connection->deleteLater();
}

void MqttBroker::emitMonitor(const QString& text) { emit monitor(text); }

} // namespace pelm::mqtt
