// The broker's handling of CONNECT: protocol check, login hook, takeover of an older connection with the
// same client id, and the will.
#include "net/mqtt/MqttBroker.h"

#include "net/mqtt/MqttBrokerConnection.h"
#include "net/mqtt/MqttPacketReader.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "net/mqtt/MqttTopic.h"

#include <QRandomGenerator>

namespace pelm::mqtt {

void MqttBroker::handleConnect(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    // Only one CONNECT is allowed per connection; a second one closes it.
    if (connection.connectAccepted) {
        protocolError(connection, QStringLiteral("second CONNECT on one connection"));
        return;
    }
    MqttPacketReader reader(frame.body);
    QByteArray protocolName;
    quint8 level = 0;
    quint8 flags = 0;
    quint16 keepAlive = 0;
    if (!reader.readLengthPrefixed(protocolName) || !reader.readByte(level)) {
        protocolError(connection, QStringLiteral("CONNECT too short for its protocol name and level"));
        return;
    }
    // The protocol name decides the expected level: MQIsdp goes with kLevel31 and MQTT with
    // kLevel311. Any other name closes the connection without a CONNACK.
    const bool known31 = protocolName == "MQIsdp";
    const bool known311 = protocolName == "MQTT";
    if (!known31 && !known311) {
        protocolError(connection, QStringLiteral("CONNECT with unknown protocol name"));
        return;
    }
    if ((known31 && level != kLevel31) || (known311 && level != kLevel311)) {
        // An unsupported level is refused with a CONNACK, and the connection takes the level its
        // name implies rather than the one it sent.
        connection.level = known31 ? kLevel31 : kLevel311;
        refuseConnect(
            connection, UnacceptableProtocolVersion, QStringLiteral("protocol level %1 is not supported").arg(level));
        return;
    }
    connection.level = level;
    if (!reader.readByte(flags) || !reader.readUInt16(keepAlive)) {
        protocolError(connection, QStringLiteral("CONNECT too short for its flags and keep-alive"));
        return;
    }
    // From low bit to high, the flag byte holds the reserved bit, clean session, will, two bits of
    // will QoS, will retain, password and user name.
    const bool cleanSession = flags & 0x02;
    const bool hasWill = flags & 0x04;
    const quint8 willQos = (flags >> 3) & 0x03;
    const bool willRetain = flags & 0x20;
    const bool hasPassword = flags & 0x40;
    const bool hasUserName = flags & 0x80;
    if (flags & 0x01) {
        protocolError(connection, QStringLiteral("CONNECT with the reserved flag set"));
        return;
    }
    // Will QoS 3 is invalid, and without a will both will QoS and will retain must be zero.
    if (willQos == 3 || (!hasWill && (willQos != 0 || willRetain))) {
        protocolError(connection, QStringLiteral("CONNECT with invalid will flags"));
        return;
    }
    if (hasPassword && !hasUserName) {
        protocolError(connection, QStringLiteral("CONNECT with a password but no user name"));
        return;
    }

    QByteArray clientId;
    QByteArray willTopic;
    QByteArray willMessage;
    QByteArray userName;
    QByteArray password;
    // Payload fields come in a fixed order, each present only when its flag says so; bytes left
    // over after the last one are an error.
    if (!reader.readLengthPrefixed(clientId)) {
        protocolError(connection, QStringLiteral("CONNECT too short for its client id"));
        return;
    }
    if (hasWill && (!reader.readLengthPrefixed(willTopic) || !reader.readLengthPrefixed(willMessage))) {
        protocolError(connection, QStringLiteral("CONNECT too short for its will"));
        return;
    }
    if (hasUserName && !reader.readLengthPrefixed(userName)) {
        protocolError(connection, QStringLiteral("CONNECT too short for its user name"));
        return;
    }
    if (hasPassword && !reader.readLengthPrefixed(password)) {
        protocolError(connection, QStringLiteral("CONNECT too short for its password"));
        return;
    }
    if (!reader.atEnd()) {
        protocolError(connection, QStringLiteral("CONNECT with %1 bytes after its fields").arg(reader.remaining()));
        return;
    }
    // Only the client id and user name are checked as UTF-8; the password is taken as raw bytes.
    if (!MqttTopic::isValidUtf8(clientId) || !MqttTopic::isValidUtf8(userName)) {
        protocolError(connection, QStringLiteral("CONNECT with a client id or user name that is not valid UTF-8"));
        return;
    }
    if (hasWill && !MqttTopic::isValidName(willTopic, m_maxTopicLength)) {
        protocolError(connection, QStringLiteral("CONNECT with an invalid will topic"));
        return;
    }
    if (clientId.isEmpty()) {
        // MQTT 3.1.1 lets a client without an id have one made up, for a clean session only.
        if (level == kLevel31 || !cleanSession) {
            refuseConnect(connection, IdentifierRejected, QStringLiteral("empty client id"));
            return;
        }
        // If generate64 yields 0xabc, the id is "auto-0000000000000abc"; the loop draws again
        // while a connected client already has that id.
        do {
            clientId = QByteArrayLiteral("auto-")
                + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
        } while (m_clients.contains(clientId));
    }

    const QString clientIdText = QString::fromUtf8(clientId);
    // When the client sent no id, the hook sees the generated one. A refusal closes this
    // connection with a CONNACK and leaves any older connection with the same id open.
    if (m_checkUser && !m_checkUser(QString::fromUtf8(userName), QString::fromUtf8(password), clientIdText)) {
        connection.clientIdText = clientIdText;
        refuseConnect(connection, BadUserNameOrPassword,
            QStringLiteral("login refused for client %1, user \"%2\"").arg(clientIdText, QString::fromUtf8(userName)));
        return;
    }

    // The older connection is closed as taken over before the new one enters m_clients, so its
    // will is not published and the map entry it removes is its own.
    if (auto* older = m_clients.value(clientId)) {
        emitMonitor(QStringLiteral("Client %1 connected again from %2; its connection from %3 is closed")
                        .arg(clientIdText, connection.peerText(), older->peerText()));
        closeConnection(*older, CloseKind::TakenOver);
    }

    // From here the connection counts as a client: the connect timer stops and m_clients points at
    // it.
    connection.connectTimer.stop();
    connection.connectAccepted = true;
    connection.clientId = clientId;
    connection.clientIdText = clientIdText;
    connection.cleanSession = cleanSession;
    connection.keepAliveSeconds = keepAlive;
    connection.hasWill = hasWill;
    connection.willTopic = willTopic;
    connection.willMessage = willMessage;
    connection.willQos = willQos;
    connection.willRetain = willRetain;
    m_clients.insert(clientId, &connection);

    // Session present is always false because every session starts clean; when asked for,
    // restoreSession is raised before deleteSession.
    connection.send(MqttPacketWriter::connack(false, ConnectionAccepted));
    startKeepAlive(connection);
    emitMonitor(QStringLiteral("Client %1 connected from %2 (%3, keep-alive %4 s)")
                    .arg(clientIdText, connection.peerText(),
                        level == kLevel31 ? QStringLiteral("MQTT 3.1") : QStringLiteral("MQTT 3.1.1"))
                    .arg(keepAlive));
    if (!cleanSession)
        emit restoreSession(clientIdText);
    emit deleteSession(clientIdText);
    emit clientsChanged(clientCount());
}

void MqttBroker::refuseConnect(MqttBrokerConnection& connection, quint8 code, const QString& why)
{
    emitMonitor(
        QStringLiteral("Refused connection from %1: %2 (%3)").arg(connection.peerText(), why, connackText(code)));
    connection.send(MqttPacketWriter::connack(false, code));
    // The CONNACK is queued before the close, whose graceful disconnect gives it up to
    // kCloseFlushMs to leave. The connection was never a client, so no client signals follow.
    closeConnection(connection, CloseKind::Disconnected);
}

void MqttBroker::connectTimedOut(MqttBrokerConnection* connection)
{
    // The timer can fire for a connection accepted or closed in the meantime; both cases are
    // ignored.
    if (connection->closing || connection->connectAccepted)
        return;
    protocolError(*connection, QStringLiteral("no CONNECT within %1 ms").arg(m_connectTimeoutMs));
}

} // namespace pelm::mqtt
