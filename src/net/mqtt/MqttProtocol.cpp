/*
 * Turns protocol numbers into the texts used in log lines. Each function looks its number up in a
 * fixed table or switch and has its own answer for numbers it does not know.
 */
#include "net/mqtt/MqttProtocol.h"

#include <array>

namespace pelm::mqtt {

QString packetTypeName(int type)
{
    static const std::array<const char*, 16> names
        = { "BROKERCONNECT", "CONNECT", "CONNACK", "PUBLISH", "PUBACK", "PUBREC", "PUBREL", "PUBCOMP", "SUBSCRIBE",
              "SUBACK", "UNSUBSCRIBE", "UNSUBACK", "PINGREQ", "PINGRESP", "DISCONNECT", "Reserved15" };
    // Types outside 0 to 15 have no name and give an empty string.
    if (type < 0 || type >= int(names.size()))
        return QString();
    return QString::fromLatin1(names[size_t(type)]);
}

QString qosName(int qos)
{
    static const std::array<const char*, 4> names = { "AT_MOST_ONCE", "AT_LEAST_ONCE", "EXACTLY_ONCE", "RESERVED" };
    // QoS outside 0 to 3 gives an empty string.
    if (qos < 0 || qos >= int(names.size()))
        return QString();
    return QString::fromLatin1(names[size_t(qos)]);
}

QString failureName(int reason)
{
    switch (reason) {
    case KeepAliveTimeout:
        return QStringLiteral("KEEP ALIVE TIMEOUT");
    case MaxRetriesExceeded:
        return QStringLiteral("MAX RETRIES EXCEEDED");
    // Any other reason still yields a readable line that carries its number.
    default:
        return QStringLiteral("RESERVED ") + QString::number(reason);
    }
}

QString connackText(int code)
{
    switch (code) {
    case ConnectionAccepted:
        return QStringLiteral("connection accepted");
    case UnacceptableProtocolVersion:
        return QStringLiteral("unacceptable protocol version");
    case IdentifierRejected:
        return QStringLiteral("identifier rejected");
    case ServerUnavailable:
        return QStringLiteral("server unavailable");
    case BadUserNameOrPassword:
        return QStringLiteral("bad user name or password");
    case NotAuthorized:
        return QStringLiteral("not authorized");
    // Codes outside 0 to 5 are reported with their number.
    default:
        return QStringLiteral("unknown return code ") + QString::number(code);
    }
}

} // namespace pelm::mqtt
