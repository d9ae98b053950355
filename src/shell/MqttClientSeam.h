#pragma once

#include <QString>

// What the main window needs of the program's own MQTT client wrapper.
class MqttClientSeam {
public:
    virtual ~MqttClientSeam() = default;
    virtual void AddSubscription(const QString& topicFilter) = 0;
    // Connects and waits (pumping messages) for the connection; answers whether it is online.
    virtual bool Start(
        const QString& host, int port, QString& errorText, bool skipDizuruzEvents, const QString& messageLogMode)
        = 0;
    virtual bool Stop(QString& errorText) = 0;
};
