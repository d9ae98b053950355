// The broker's handling of PUBLISH and its acknowledgements, routing to subscriptions and retained
// messages.
#include "net/mqtt/MqttBroker.h"

#include "net/mqtt/MqttBrokerConnection.h"
#include "net/mqtt/MqttPacketReader.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "net/mqtt/MqttTopic.h"

namespace pelm::mqtt {

void MqttBroker::handlePublish(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    // The fixed-header flags carry retain in bit 0 and QoS in bits 1-2. For example, flags 0x05
    // give QoS 2 with retain set.
    const int qos = (frame.flags() >> 1) & 0x03;
    const bool retain = frame.flags() & 0x01;
    if (qos == 3) {
        protocolError(connection, QStringLiteral("PUBLISH with QoS 3"));
        return;
    }
    MqttPacketReader reader(frame.body);
    QByteArray topic;
    quint16 packetId = 0;
    if (!reader.readLengthPrefixed(topic)) {
        protocolError(connection, QStringLiteral("PUBLISH too short for its topic"));
        return;
    }
    if (!MqttTopic::isValidName(topic, m_maxTopicLength)) {
        protocolError(connection, QStringLiteral("PUBLISH to an invalid topic name"));
        return;
    }
    // Only QoS 1 and 2 carry a packet id. A missing id or an id of 0 closes the connection.
    if (qos > 0 && (!reader.readUInt16(packetId) || packetId == 0)) {
        protocolError(connection, QStringLiteral("PUBLISH without a valid packet id"));
        return;
    }
    // Whatever follows the topic and the optional id is the payload, which may be empty.
    const QByteArray payload = reader.readRest();

    if (qos == 2) {
        // Routed once on first sight; a resend before PUBREL only gets its PUBREC again.
        const bool duplicate = connection.pendingInboundQos2.contains(packetId);
        if (!duplicate)
            connection.pendingInboundQos2.insert(packetId);
        connection.send(MqttPacketWriter::ack(PacketType::Pubrec, packetId));
        if (duplicate)
            return;
    } else if (qos == 1) {
        connection.send(MqttPacketWriter::ack(PacketType::Puback, packetId));
    }
    // The retained store is updated before routing. An empty retained payload clears the topic's
    // stored message and is still routed to current subscribers.
    if (retain)
        keepRetained(topic, payload, qos);
    route(topic, payload, qos);
}

// Each of the four acknowledgement types must carry exactly a 2-byte packet id. Any other body
// length closes the connection.
void MqttBroker::handlePubAckFamily(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    const auto type = PacketType(frame.type());
    MqttPacketReader reader(frame.body);
    quint16 packetId = 0;
    if (!reader.readUInt16(packetId) || !reader.atEnd()) {
        protocolError(connection,
            QStringLiteral("%1 with a body of %2 bytes, not 2").arg(packetTypeName(int(type))).arg(frame.body.size()));
        return;
    }
    switch (type) {
    case PacketType::Puback:
        // The entry is removed only when the id waits for exactly a PUBACK. A PUBACK sent for a
        // QoS 2 delivery leaves that delivery waiting.
        if (connection.outbound.value(packetId) == PacketType::Puback)
            connection.outbound.remove(packetId);
        break;
    case PacketType::Pubrec:
        // A PUBREC for an id we no longer know still gets its PUBREL, so the client can finish.
        if (connection.outbound.contains(packetId))
            connection.outbound.insert(packetId, PacketType::Pubcomp);
        connection.send(MqttPacketWriter::ack(PacketType::Pubrel, packetId));
        break;
    case PacketType::Pubcomp:
        if (connection.outbound.value(packetId) == PacketType::Pubcomp)
            connection.outbound.remove(packetId);
        break;
    case PacketType::Pubrel:
        // Freeing the id means a later PUBLISH that reuses it is routed as a new message. PUBCOMP
        // is sent even for an id that was not pending.
        connection.pendingInboundQos2.remove(packetId);
        connection.send(MqttPacketWriter::ack(PacketType::Pubcomp, packetId));
        break;
    default:
        break;
    }
}

// Each client gets at most one copy of the message. Its QoS is the highest QoS among the client's
// matching subscriptions, capped by the publish QoS. For example, a QoS 2 publish to a client
// whose matching filters grant 0 and 1 goes out at QoS 1.
void MqttBroker::route(const QByteArray& topic, const QByteArray& payload, int qos)
{
    QByteArray qos0Packet;
    // A copy, because a delivery can close a connection that does not read.
    const auto clients = m_clients.values();
    for (auto* connection : clients) {
        if (connection->closing)
            continue;
        int granted = -1;
        for (const auto& subscription : std::as_const(connection->subscriptions)) {
            // Testing qos > granted first skips the topic match for filters that could not raise
            // the grant.
            if (subscription.qos > granted && MqttTopic::matches(subscription.filter, topic))
                granted = subscription.qos;
        }
        if (granted < 0)
            continue;
        const int effective = std::min(qos, granted);
        if (effective == 0) {
            // QoS 0 packets carry no packet id, so one encoded packet is built on first need and
            // shared by all QoS 0 recipients.
            if (qos0Packet.isEmpty())
                qos0Packet = MqttPacketWriter::publish(topic, payload, 0, false, false, 0);
            connection->send(qos0Packet);
            // A client whose unsent bytes exceed m_maxOutputBacklog goes to protocolError instead
            // of buffering more.
            if (connection->pendingOutput() > m_maxOutputBacklog)
                protocolError(*connection, QStringLiteral("client does not read its messages"));
        } else {
            deliver(*connection, topic, payload, effective, false);
        }
    }
}

// For QoS 1 and 2, the id is recorded in outbound with the acknowledgement expected next (PUBACK
// or PUBREC) before the packet is written, so handlePubAckFamily can match the answer. The dup
// flag is always sent as false.
void MqttBroker::deliver(
    MqttBrokerConnection& connection, const QByteArray& topic, const QByteArray& payload, int qos, bool retain)
{
    quint16 packetId = 0;
    if (qos > 0) {
        packetId = connection.takePacketId();
        // With no free id, the message is dropped for this client only.
        if (packetId == 0) {
            emitMonitor(QStringLiteral("%1 has no free packet id; message on %2 dropped")
                            .arg(connection.displayName(), QString::fromUtf8(topic)));
            return;
        }
        connection.outbound.insert(packetId, qos == 1 ? PacketType::Puback : PacketType::Pubrec);
    }
    connection.send(MqttPacketWriter::publish(topic, payload, qos, retain, false, packetId));
    if (connection.pendingOutput() > m_maxOutputBacklog)
        protocolError(connection, QStringLiteral("client does not read its messages"));
}

// An empty payload deletes the topic's retained message. The m_maxRetainedMessages cap refuses
// only topics not yet stored, so an existing topic can still be replaced when the store is full.
void MqttBroker::keepRetained(const QByteArray& topic, const QByteArray& payload, int qos)
{
    if (payload.isEmpty()) {
        m_retained.remove(topic);
        return;
    }
    if (!m_retained.contains(topic) && m_retained.size() >= m_maxRetainedMessages) {
        emitMonitor(QStringLiteral("Retained message on %1 not kept: %2 topics already hold one")
                        .arg(QString::fromUtf8(topic))
                        .arg(m_retained.size()));
        return;
    }
    m_retained.insert(topic, RetainedMessage { payload, quint8(qos) });
}

} // namespace pelm::mqtt
