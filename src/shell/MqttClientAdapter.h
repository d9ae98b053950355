#pragma once

#include "collection/MQTTClientClass.h"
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

    MQTTClientClass& Client() { return m_client; }

private:
    MQTTClientClass m_client;
};
