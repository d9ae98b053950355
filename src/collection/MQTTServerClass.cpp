/*
 * Wraps the MQTT broker, creating it on the first Start and reusing it afterwards, and turns its
 * signals and hooks into log lines passed through OnLog. Each Start re-reads the login that
 * CheckUserEvent checks clients against. The publish hold is kept here so that a broker made later
 * starts with it. Closed client connections go to OnClientGone instead of the log.
 */
#include "collection/MQTTServerClass.h"

#include "net/mqtt/MqttBroker.h"
#include "net/mqtt/MqttProtocol.h"
#include "platform/Clock.h"
#include "platform/TextUtils.h"

#include <exception>

MQTTServerClass::MQTTServerClass() = default;

// The broker closes every connection when it goes; its signals must not reach this half-destroyed object.
MQTTServerClass::~MQTTServerClass()
{
    // Disconnecting every signal of the broker removes the lambdas from CreateServer, which
    // capture this, before the Broker member is destroyed after this body.
    if (Broker)
        Broker->disconnect();
}

bool MQTTServerClass::Start(int port, QString& errorText)
{
    // Cleared first, so a failed creation or activation answers false.
    Enabled = false;
    // Read again at every start; CheckUserEvent uses this copy until the next one.
    m_login = MqttLoginSettings::Read();
    if (Broker) {
        Broker->setPort(quint16(port));
    } else if (!CreateServer(port, errorText)) {
        return false;
    }
    // Activation answers whether the broker is listening; on failure the broker's own error text
    // is added.
    Enabled = Broker->activate(true);
    if (!Enabled)
        errorText = QStringLiteral("Failed to start MQTT Server. ") + Broker->errorString();
    return Enabled;
}

void MQTTServerClass::HoldPublishes(bool hold)
{
    // Kept here so that CreateServer can hand the hold to a broker not yet made.
    m_holdPublishes = hold;
    if (Broker)
        Broker->setHoldPublishes(hold);
}

bool MQTTServerClass::CreateServer(int port, QString& errorText)
{
    try {
        Broker = std::make_unique<pelm::mqtt::MqttBroker>();
        Broker->setPort(quint16(port));
        Broker->setHoldPublishes(m_holdPublishes);
        pelm::mqtt::MqttBroker* broker = Broker.get();
        // Each connection uses the broker as its context, so it ends when the broker goes.
        QObject::connect(broker, &pelm::mqtt::MqttBroker::enabledChanged, broker,
            [this](bool enabled) { Log(QStringLiteral("Server Enabled: ") + pelm::flagText(enabled)); });
        QObject::connect(broker, &pelm::mqtt::MqttBroker::clientsChanged, broker,
            [this](int count) { Log(QStringLiteral("Client connected  = ") + QString::number(count)); });
        QObject::connect(broker, &pelm::mqtt::MqttBroker::deleteSession, broker,
            [this](const QString& clientId) { Log(QStringLiteral("Delete session for ") + clientId); });
        QObject::connect(broker, &pelm::mqtt::MqttBroker::restoreSession, broker,
            [this](const QString& clientId) { Log(QStringLiteral("Restore session for ") + clientId); });
        QObject::connect(broker, &pelm::mqtt::MqttBroker::storeSession, broker,
            [this](const QString& clientId) { Log(QStringLiteral("Store session for ") + clientId); });
        // A closed client is only passed on, never logged here.
        QObject::connect(broker, &pelm::mqtt::MqttBroker::clientClosed, broker, [this](const QString& clientId) {
            if (OnClientGone)
                OnClientGone(this, clientId);
        });
        // The broker closes the failed connection itself.
        QObject::connect(broker, &pelm::mqtt::MqttBroker::failure, broker, [this](const QString&, int reason) {
            Log(QStringLiteral("Server failure: ") + pelm::mqtt::failureName(reason));
        });
        QObject::connect(broker, &pelm::mqtt::MqttBroker::monitor, broker,
            [this](const QString& text) { Log(QStringLiteral("Server monitor: ") + text); });
        broker->setCheckUserHook([this](const QString& userName, const QString& password, const QString&) {
            return CheckUserEvent(userName, password);
        });
        // Every subscription is granted at the QoS asked for.
        broker->setSubscriptionHook([this](const QString&, const QString& topicFilter, int& qos) {
            Log(QStringLiteral("Subscription Approval ") + topicFilter + QStringLiteral(" @ ")
                + pelm::mqtt::qosName(qos));
        });
        // The will is published as the client left it.
        broker->setObituaryHook([this](const QString& clientId, QString& willTopic, QByteArray& willMessage, int&) {
            ObituaryEvent(clientId, willTopic, willMessage);
        });
        return true;
    } catch (const std::exception& error) {
        // Dropped on failure, so the next Start tries to create a broker again.
        Broker.reset();
        errorText = QString::fromLocal8Bit(error.what());
        return false;
    }
}

bool MQTTServerClass::Stop(QString& errorText)
{
    // No broker was ever made, so Enabled is still false, either from its default or from Start.
    if (!Broker)
        return Enabled;
    try {
        Broker->activate(false);
    } catch (const std::exception& error) {
        errorText = QStringLiteral("Failed to stop MQTT Server. ") + QString::fromLocal8Bit(error.what());
    }
    // Read back from the broker even after an exception, so a failed stop can answer true.
    Enabled = Broker->isEnabled();
    return Enabled;
}

bool MQTTServerClass::CheckUserEvent(const QString& userName, const QString& password)
{
    // The password never reaches the log.
    Log(QStringLiteral("Check user: ") + userName + QStringLiteral("/****"));
    const bool allowed = m_login.Accepts(userName, password);
    if (!allowed)
        Log(QStringLiteral("Login refused for user ") + userName);
    return allowed;
}

void MQTTServerClass::ObituaryEvent(const QString& clientId, const QString& willTopic, const QByteArray& willMessage)
{
    // The will's payload is read as UTF-8 for both log lines.
    const QString message = QString::fromUtf8(willMessage);
    Log(QStringLiteral("Obituary approval. Topic: ") + willTopic + QStringLiteral(" with message ") + message);
    Log(clientId + QStringLiteral(" failed at ") + pelm::now().format(QStringLiteral("hh:nn:ss ")) + message);
}

void MQTTServerClass::Log(const QString& text)
{
    // LastLogText is set before DoLog, so the callback and any later reader see the same text.
    LastLogText = text;
    DoLog();
}

void MQTTServerClass::DoLog()
{
    if (OnLog)
        OnLog(this, LastLogText);
}
