#pragma once

#include "net/mqtt/MqttProtocol.h"

#include <QByteArray>
#include <QList>
#include <utility>

namespace pelm::mqtt {

// What a client puts into its CONNECT.
struct MqttConnectFields {
    quint8 level = kLevel31;
    QByteArray clientId;
    bool cleanSession = true;
    quint16 keepAliveSeconds = 0;
    bool hasWill = false;
    QByteArray willTopic;
    QByteArray willMessage;
    quint8 willQos = 0;
    bool willRetain = false;
    bool hasUserName = false;
    QByteArray userName;
    bool hasPassword = false;
    QByteArray password;
};

// Builds whole packets: fixed header, remaining length and body. Fields longer than their two-byte length
// allows are the caller's fault; the callers check them before they get here.
class MqttPacketWriter {
public:
    explicit MqttPacketWriter(PacketType type, quint8 flags = 0);

    void addByte(quint8 value);
    void addUInt16(quint16 value);
    void addLengthPrefixed(const QByteArray& value);
    void addRaw(const QByteArray& value);
    QByteArray finish() const;

    static void appendRemainingLength(QByteArray& out, qsizetype length);

    static QByteArray connect(const MqttConnectFields& fields);
    static QByteArray connack(bool sessionPresent, quint8 code);
    static QByteArray publish(
        const QByteArray& topic, const QByteArray& payload, int qos, bool retain, bool dup, quint16 packetId);
    // PUBACK, PUBREC, PUBREL, PUBCOMP and UNSUBACK: a packet id and nothing else.
    static QByteArray ack(PacketType type, quint16 packetId);
    static QByteArray subscribe(quint16 packetId, const QList<std::pair<QByteArray, quint8>>& filters);
    static QByteArray suback(quint16 packetId, const QList<quint8>& grantedQos);
    // PINGREQ, PINGRESP and DISCONNECT.
    static QByteArray empty(PacketType type);

private:
    quint8 m_header;
    QByteArray m_body;
};

} // namespace pelm::mqtt
