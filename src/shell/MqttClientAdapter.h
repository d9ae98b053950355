/*
 * Adapts MQTTClientClass to MqttClientSeam. Each seam call goes straight to the one wrapped
 * client. Each handler setter wraps the seam's handler in the client's own callback type and drops
 * the client pointer that the client passes first.
 */
#pragma once

#include "collection/MQTTClientClass.h"
#include "net/mqtt/MqttClient.h"
#include "shell/MqttClientSeam.h"

// The program's own MQTT client behind the main window's seam.
class MqttClientAdapter final : public MqttClientSeam {
public:
    void AddSubscription(const QString& topicFilter) override { m_client.AddSubscription(topicFilter); }
    bool Start(const QString& host, int port, QString& errorText, bool skipDizuruzEvents,
        const QString& messageLogMode) override
    {
        return m_client.Start(host, port, errorText, skipDizuruzEvents, messageLogMode);
    }
    bool Stop(QString& errorText) override { return m_client.Stop(errorText); }
    void SetOnLog(TextHandler handler) override
    {
        // An empty handler stores nullptr rather than a wrapper, so the client's callback is unset
        // instead of calling an empty function. The three setters below keep the same rule.
        m_client.OnLog = handler
            ? MQTTClientClass::LogCallback([handler](MQTTClientClass*, const QString& text) { handler(text); })
            : nullptr;
    }
    void SetOnMessage(TextHandler handler) override
    {
        m_client.OnMessage = handler
            ? MQTTClientClass::MessageCallback([handler](MQTTClientClass*, const QString& text) { handler(text); })
            : nullptr;
    }

    void SetOnCountersProblem(TextHandler handler) override
    {
        m_client.OnCountersProblem = handler
            ? MQTTClientClass::ProblemCallback([handler](MQTTClientClass*, const QString& text) { handler(text); })
            : nullptr;
    }
    bool ReceiveRouted(int timeoutMs) override { return m_client.ReceiveRouted(timeoutMs); }
    void SetOnSubscription(std::function<void(bool subscribed)> handler) override
    {
        m_client.OnSubscription = handler ? MQTTClientClass::SubscriptionCallback(
                                      [handler](MQTTClientClass*, bool subscribed) { handler(subscribed); })
                                          : nullptr;
    }
    // Gives an empty id while the wrapped client has no Client object yet.
    QString ClientId() const override { return m_client.Client ? m_client.Client->clientId() : QString(); }

    // Direct access to the wrapped client, for callers that need more than the seam offers.
    MQTTClientClass& Client() { return m_client; }

private:
    MQTTClientClass m_client;
};
