#pragma once

#include <QString>
#include <functional>

// What the main window needs of the MQTT broker wrapper. Error texts are in/out: the wrapper puts its
// reason into the caller's working text.
class MqttBrokerSeam {
public:
    using TextHandler = std::function<void(const QString& text)>;

    virtual ~MqttBrokerSeam() = default;
    // Answers whether the broker is enabled afterwards.
    virtual bool Start(int port, QString& errorText) = 0;
    virtual bool Stop(QString& errorText) = 0;
    // One log text for each event of the broker; an empty handler unhooks. GUI thread only.
    virtual void SetOnLog(TextHandler handler) = 0;
    // While held, sensors' publishes are neither acknowledged nor routed; they wait until the hold ends.
    virtual void HoldPublishes(bool /*hold*/) { }
    // The id of each client whose connection the broker closed or lost, at that moment. GUI thread only.
    virtual void SetOnClientGone(TextHandler) { }
};
