#pragma once

#include "collection/MQTTServerClass.h"
#include "shell/MqttBrokerSeam.h"

// The program's MQTT broker behind the main window's seam; the broker stays reachable for the windows
// the main window lends it to.
class MqttBrokerAdapter final : public MqttBrokerSeam {
public:
    bool Start(int port, QString& errorText) override { return m_server.Start(port, errorText); }
    bool Stop(QString& errorText) override { return m_server.Stop(errorText); }
    void SetOnLog(TextHandler handler) override
    {
        m_server.OnLog = handler
            ? MQTTServerClass::LogCallback([handler](MQTTServerClass*, const QString& text) { handler(text); })
            : nullptr;
    }

    void HoldPublishes(bool hold) override { m_server.HoldPublishes(hold); }
    void SetOnClientGone(TextHandler handler) override
    {
        m_server.OnClientGone = handler ? MQTTServerClass::ClientCallback(
                                    [handler](MQTTServerClass*, const QString& clientId) { handler(clientId); })
                                        : nullptr;
    }

    MQTTServerClass& Server() { return m_server; }

private:
    MQTTServerClass m_server;
};
