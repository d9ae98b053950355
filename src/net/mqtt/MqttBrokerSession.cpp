// The broker's handling of PINGREQ and DISCONNECT, keep-alive and the will of a lost client.
#include "net/mqtt/MqttBroker.h"

#include "net/mqtt/MqttBrokerConnection.h"
#include "net/mqtt/MqttPacketWriter.h"
#include "net/mqtt/MqttTopic.h"

namespace pelm::mqtt {

// PINGREQ must have an empty body, and the answer is a bare PINGRESP.
void MqttBroker::handlePingreq(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    if (!frame.body.isEmpty()) {
        protocolError(connection, QStringLiteral("PINGREQ with a body"));
        return;
    }
    connection.send(MqttPacketWriter::empty(PacketType::Pingresp));
}

void MqttBroker::handleDisconnect(MqttBrokerConnection& connection, const MqttFrame& frame)
{
    if (!frame.body.isEmpty()) {
        protocolError(connection, QStringLiteral("DISCONNECT with a body"));
        return;
    }
    // A clean goodbye: the will is dropped.
    connection.hasWill = false;
    closeConnection(connection, CloseKind::Disconnected);
}

// A keepAliveSeconds of 0 or less turns the check off. A 60 s keep-alive starts a 90000 ms timer.
void MqttBroker::startKeepAlive(MqttBrokerConnection& connection)
{
    if (connection.keepAliveSeconds <= 0)
        return;
    // The client gets one and a half times its own interval.
    connection.keepAliveTimer.start(connection.keepAliveSeconds * 1500);
}

// Silence is measured from lastReceived rather than from the timer start, so when time is left the
// single-shot timer is rearmed for the rest. For example, keep-alive 10 s gives a 15000 ms limit;
// after 4000 ms of silence the timer is rearmed for 11000 ms.
void MqttBroker::checkKeepAlive(MqttBrokerConnection* connection)
{
    if (connection->closing || connection->keepAliveSeconds <= 0)
        return;
    const qint64 limit = qint64(connection->keepAliveSeconds) * 1500;
    const qint64 silent = connection->lastReceived.elapsed();
    if (silent < limit) {
        connection->keepAliveTimer.start(int(limit - silent));
        return;
    }
    emit failure(connection->clientIdText, KeepAliveTimeout);
    protocolError(*connection,
        QStringLiteral("nothing received for %1 ms (keep-alive %2 s)").arg(silent).arg(connection->keepAliveSeconds));
}

// hasWill is cleared first, so a will is published at most once per connection. Topic validation
// and QoS clamping come after m_obituaryHook has been called with the topic, message and QoS.
void MqttBroker::publishWill(MqttBrokerConnection& connection)
{
    if (!connection.hasWill)
        return;
    connection.hasWill = false;
    QString topicText = QString::fromUtf8(connection.willTopic);
    QByteArray message = connection.willMessage;
    int qos = connection.willQos;
    if (m_obituaryHook)
        m_obituaryHook(connection.clientIdText, topicText, message, qos);
    const QByteArray topic = topicText.toUtf8();
    if (!MqttTopic::isValidName(topic, m_maxTopicLength)) {
        emitMonitor(QStringLiteral("Will of client %1 not published: invalid topic").arg(connection.clientIdText));
        return;
    }
    qos = std::clamp(qos, 0, 2);
    emitMonitor(QStringLiteral("Publishing the will of client %1 on %2").arg(connection.clientIdText, topicText));
    if (connection.willRetain)
        keepRetained(topic, message, qos);
    route(topic, message, qos);
}

} // namespace pelm::mqtt
