#pragma once

#include <QString>

// What the main window needs of the MQTT broker wrapper. Error texts are in/out: the wrapper puts its
// reason into the caller's working text.
class MqttBrokerSeam {
public:
    virtual ~MqttBrokerSeam() = default;
    // Answers whether the broker is enabled afterwards.
    virtual bool Start(int port, QString& errorText) = 0;
    virtual bool Stop(QString& errorText) = 0;
};
