// The broker's handling of SUBSCRIBE and UNSUBSCRIBE.
#include "net/mqtt/MqttBroker.h"

#include "net/mqtt/MqttBrokerConnection.h"
#include "net/mqtt/MqttPacketReader.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "net/mqtt/MqttTopic.h"

namespace pelm::mqtt {

namespace {
    // The SUBACK return code for a refused filter, sent in place of a granted QoS.
    constexpr quint8 kSubscriptionFailure = 0x80;
}

// The whole packet is parsed and checked before any subscription changes, so a malformed entry
// anywhere rejects all of them. Each filter is then checked, offered to the hook and stored. Its
// code is appended to granted, so the SUBACK lists one code per requested filter, in request
// order.
void MqttBroker::handleSubscribe(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    MqttPacketReader reader(frame.body);
    quint16 packetId = 0;
    if (!reader.readUInt16(packetId) || packetId == 0) {
        protocolError(connection, QStringLiteral("SUBSCRIBE without a valid packet id"));
        return;
    }
    if (reader.atEnd()) {
        protocolError(connection, QStringLiteral("SUBSCRIBE without a topic filter"));
        return;
    }
    QList<std::pair<QByteArray, quint8>> requests;
    while (!reader.atEnd()) {
        QByteArray filter;
        quint8 qos = 0;
        // Each entry is a length-prefixed filter followed by one requested-QoS byte.
        if (!reader.readLengthPrefixed(filter) || !reader.readByte(qos)) {
            protocolError(connection, QStringLiteral("SUBSCRIBE cut short inside a topic filter"));
            return;
        }
        if (qos > 2) {
            protocolError(connection, QStringLiteral("SUBSCRIBE asking for QoS %1").arg(qos));
            return;
        }
        if (!MqttTopic::isValidUtf8(filter)) {
            protocolError(connection, QStringLiteral("SUBSCRIBE with a topic filter that is not valid UTF-8"));
            return;
        }
        requests.append({ filter, qos });
    }

    QList<quint8> granted;
    QList<std::pair<QByteArray, quint8>> accepted;
    for (const auto& [filter, requestedQos] : requests) {
        // This finds the index of a subscription with a byte-equal filter, or -1. Subscribing
        // again to the same filter replaces its QoS instead of adding a second entry.
        const int existing = [&] {
            for (int i = 0; i < connection.subscriptions.size(); ++i) {
                if (connection.subscriptions[i].filter == filter)
                    return i;
            }
            return -1;
        }();
        const bool valid = MqttTopic::isValidFilter(filter, m_maxTopicLength);
        // Replacing an existing filter never needs room. Only a new filter counts against
        // m_maxSubscriptionsPerClient.
        const bool room = existing >= 0 || connection.subscriptions.size() < m_maxSubscriptionsPerClient;
        if (!valid || !room) {
            const QString why
                = valid ? QStringLiteral("too many subscriptions") : QStringLiteral("invalid topic filter");
            if (connection.level == kLevel31) {
                // MQTT 3.1 has no way to refuse one filter.
                protocolError(connection, QStringLiteral("SUBSCRIBE refused: %1").arg(why));
                return;
            }
            emitMonitor(QStringLiteral("%1: subscription to %2 refused: %3")
                            .arg(connection.displayName(), QString::fromUtf8(filter), why));
            granted.append(kSubscriptionFailure);
            continue;
        }
        int qos = requestedQos;
        if (m_subscriptionHook) {
            m_subscriptionHook(connection.clientIdText, QString::fromUtf8(filter), qos);
            // The clamp runs after the hook, so whatever QoS the hook leaves ends up in the 0 to 2
            // range.
            qos = std::clamp(qos, 0, 2);
        }
        // Once the connection is closing, nothing more is stored and no SUBACK is sent.
        if (connection.closing)
            return;
        if (existing >= 0)
            connection.subscriptions[existing].qos = quint8(qos);
        else
            connection.subscriptions.append({ filter, quint8(qos) });
        granted.append(quint8(qos));
        accepted.append({ filter, quint8(qos) });
    }
    connection.send(MqttPacketWriter::suback(packetId, granted));

    // Retained messages follow the SUBACK, flagged as retained so the client knows they are not new.
    for (const auto& [filter, qos] : accepted) {
        // A retained message goes out at the lower of the granted and stored QoS, so granted 1
        // with stored 2 gives QoS 1. The loop stops as soon as a delivery leaves the connection
        // closing.
        for (auto it = m_retained.cbegin(); it != m_retained.cend() && !connection.closing; ++it) {
            if (MqttTopic::matches(filter, it.key()))
                deliver(connection, it.key(), it.value().payload, std::min<int>(qos, it.value().qos), true);
        }
    }
}

// All filters are read before any change is made. Subscriptions are removed by exact byte
// equality, not by wildcard matching. Filters the client never subscribed to are ignored, and the
// UNSUBACK is sent regardless.
void MqttBroker::handleUnsubscribe(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    MqttPacketReader reader(frame.body);
    quint16 packetId = 0;
    if (!reader.readUInt16(packetId) || packetId == 0) {
        protocolError(connection, QStringLiteral("UNSUBSCRIBE without a valid packet id"));
        return;
    }
    if (reader.atEnd()) {
        protocolError(connection, QStringLiteral("UNSUBSCRIBE without a topic filter"));
        return;
    }
    QList<QByteArray> filters;
    while (!reader.atEnd()) {
        QByteArray filter;
        if (!reader.readLengthPrefixed(filter)) {
            protocolError(connection, QStringLiteral("UNSUBSCRIBE cut short inside a topic filter"));
            return;
        }
        filters.append(filter);
    }
    for (const auto& filter : std::as_const(filters)) {
        connection.subscriptions.removeIf(
            [&filter](const MqttBrokerSubscription& subscription) { return subscription.filter == filter; });
    }
    connection.send(MqttPacketWriter::ack(PacketType::Unsuback, packetId));
}

} // namespace pelm::mqtt
