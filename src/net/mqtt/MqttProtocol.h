#pragma once

#include <QString>
#include <QtGlobal>

namespace pelm::mqtt {

// Packet types as they travel in the high nibble of the fixed header.
enum class PacketType : quint8 {
    Reserved0 = 0,
    Connect = 1,
    Connack = 2,
    Publish = 3,
    Puback = 4,
    Pubrec = 5,
    Pubrel = 6,
    Pubcomp = 7,
    Subscribe = 8,
    Suback = 9,
    Unsubscribe = 10,
    Unsuback = 11,
    Pingreq = 12,
    Pingresp = 13,
    Disconnect = 14,
    Reserved15 = 15,
};

// Protocol levels we speak: 3 is MQTT 3.1 ("MQIsdp"), 4 is MQTT 3.1.1 ("MQTT").
inline constexpr quint8 kLevel31 = 3;
inline constexpr quint8 kLevel311 = 4;

// Why a connection was given up; the numbers are the ones our log texts name.
enum FailureReason : int {
    KeepAliveTimeout = 0,
    MaxRetriesExceeded = 1,
};

// CONNACK return codes.
enum ConnackCode : quint8 {
    ConnectionAccepted = 0,
    UnacceptableProtocolVersion = 1,
    IdentifierRejected = 2,
    ServerUnavailable = 3,
    BadUserNameOrPassword = 4,
    NotAuthorized = 5,
};

// The largest remaining length the four-byte encoding can carry.
inline constexpr int kMaxRemainingLengthEncodable = 268435455;
// A sensor event is a few hundred bytes; anything far larger is refused.
inline constexpr int kDefaultMaxPacketSize = 256 * 1024;
inline constexpr int kDefaultMaxTopicLength = 4096;
// MQTT 3.1 limits client ids to 23 characters; ids we make ourselves stay within it.
inline constexpr int kMaxGeneratedClientIdLength = 23;

// Names shown in log lines: packet types 0-15, QoS 0-3 and failure reasons.
QString packetTypeName(int type);
QString qosName(int qos);
QString failureName(int reason);
QString connackText(int code);

} // namespace pelm::mqtt
