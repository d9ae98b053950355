/*
 * Builds MQTT packets: an instance collects the body with the add methods, and finish() puts the
 * header byte and the encoded remaining length in front of it. The static builders each lay out
 * one packet type in field order through an instance, except publish(), which writes its bytes
 * straight into one output buffer.
 */
#include "net/mqtt/MqttPacketWriter.h"

namespace pelm::mqtt {

MqttPacketWriter::MqttPacketWriter(PacketType type, quint8 flags)
    : m_header(quint8((quint8(type) << 4) | (flags & 0x0F)))
{
}

void MqttPacketWriter::addByte(quint8 value) { m_body.append(char(value)); }

void MqttPacketWriter::addUInt16(quint16 value)
{
    m_body.append(char(value >> 8));
    m_body.append(char(value & 0xFF));
}

void MqttPacketWriter::addLengthPrefixed(const QByteArray& value)
{
    addUInt16(quint16(value.size()));
    m_body.append(value);
}

void MqttPacketWriter::addRaw(const QByteArray& value) { m_body.append(value); }

// Seven bits per byte, lowest first, with the high bit set while more bytes follow; e.g. 321 gives
// 0xC1 (65 with the continuation bit), then 0x02.
void MqttPacketWriter::appendRemainingLength(QByteArray& out, qsizetype length)
{
    do {
        quint8 digit = quint8(length % 128);
        length /= 128;
        if (length > 0)
            digit |= 0x80;
        out.append(char(digit));
    } while (length > 0);
}

QByteArray MqttPacketWriter::finish() const
{
    QByteArray out;
    // Five extra bytes hold the header byte plus at most four length bytes.
    out.reserve(m_body.size() + 5);
    out.append(char(m_header));
    appendRemainingLength(out, m_body.size());
    out.append(m_body);
    return out;
}

QByteArray MqttPacketWriter::connect(const MqttConnectFields& f)
{
    MqttPacketWriter w(PacketType::Connect);
    // The protocol name follows the level: "MQIsdp" for level 3, "MQTT" for any other.
    w.addLengthPrefixed(f.level == kLevel31 ? QByteArrayLiteral("MQIsdp") : QByteArrayLiteral("MQTT"));
    w.addByte(f.level);
    // Connect flags: 0x02 clean session, 0x04 will, bits 3 and 4 will QoS, 0x20 will retain, 0x40
    // password, 0x80 user name.
    quint8 flags = 0;
    if (f.cleanSession)
        flags |= 0x02;
    if (f.hasWill) {
        flags |= 0x04;
        flags |= quint8((f.willQos & 0x03) << 3);
        if (f.willRetain)
            flags |= 0x20;
    }
    if (f.hasPassword)
        flags |= 0x40;
    if (f.hasUserName)
        flags |= 0x80;
    w.addByte(flags);
    w.addUInt16(f.keepAliveSeconds);
    // The payload fields must come in this order: client id, will topic and message, user name,
    // password; each is present only when its flag is set.
    w.addLengthPrefixed(f.clientId);
    if (f.hasWill) {
        w.addLengthPrefixed(f.willTopic);
        w.addLengthPrefixed(f.willMessage);
    }
    if (f.hasUserName)
        w.addLengthPrefixed(f.userName);
    if (f.hasPassword)
        w.addLengthPrefixed(f.password);
    return w.finish();
}

QByteArray MqttPacketWriter::connack(bool sessionPresent, quint8 code)
{
    MqttPacketWriter w(PacketType::Connack);
    w.addByte(sessionPresent ? 1 : 0);
    w.addByte(code);
    return w.finish();
}

QByteArray MqttPacketWriter::publish(
    const QByteArray& topic, const QByteArray& payload, int qos, bool retain, bool dup, quint16 packetId)
{
    // Flags: retain in bit 0, QoS in bits 1 and 2, dup in bit 3.
    quint8 flags = quint8((qos & 0x03) << 1);
    if (retain)
        flags |= 0x01;
    if (dup)
        flags |= 0x08;
    // Remaining length is computed up front: a two-byte topic length, the topic, a packet id only
    // above QoS 0, and the payload.
    const qsizetype remaining = 2 + topic.size() + (qos > 0 ? 2 : 0) + payload.size();
    QByteArray out;
    out.reserve(remaining + 5);
    out.append(char((quint8(PacketType::Publish) << 4) | flags));
    appendRemainingLength(out, remaining);
    out.append(char(topic.size() >> 8));
    out.append(char(topic.size() & 0xFF));
    out.append(topic);
    // QoS 0 messages carry no packet id, so packetId is ignored for them.
    if (qos > 0) {
        out.append(char(packetId >> 8));
        out.append(char(packetId & 0xFF));
    }
    out.append(payload);
    return out;
}

QByteArray MqttPacketWriter::ack(PacketType type, quint16 packetId)
{
    // PUBREL carries the QoS 1 bits in its fixed header.
    MqttPacketWriter w(type, type == PacketType::Pubrel ? 0x02 : 0x00);
    w.addUInt16(packetId);
    return w.finish();
}

QByteArray MqttPacketWriter::subscribe(quint16 packetId, const QList<std::pair<QByteArray, quint8>>& filters)
{
    // SUBSCRIBE, like PUBREL, carries 0x02 in its fixed-header flags.
    MqttPacketWriter w(PacketType::Subscribe, 0x02);
    w.addUInt16(packetId);
    for (const auto& [filter, qos] : filters) {
        w.addLengthPrefixed(filter);
        w.addByte(qos);
    }
    return w.finish();
}

QByteArray MqttPacketWriter::suback(quint16 packetId, const QList<quint8>& grantedQos)
{
    MqttPacketWriter w(PacketType::Suback);
    w.addUInt16(packetId);
    for (quint8 q : grantedQos)
        w.addByte(q);
    return w.finish();
}

// These packets have an empty body, so they are just the header byte and a zero length byte.
QByteArray MqttPacketWriter::empty(PacketType type) { return MqttPacketWriter(type).finish(); }

} // namespace pelm::mqtt
