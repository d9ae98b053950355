#pragma once

#include <QString>
#include <functional>

// What the main window needs of the program's own MQTT client wrapper.
class MqttClientSeam {
public:
    using TextHandler = std::function<void(const QString& text)>;

    virtual ~MqttClientSeam() = default;
    virtual void AddSubscription(const QString& topicFilter) = 0;
    // Connects and waits (pumping messages) for the connection; answers whether it is online.
    virtual bool Start(
        const QString& host, int port, QString& errorText, bool skipDizuruzEvents, const QString& messageLogMode)
        = 0;
    virtual bool Stop(QString& errorText) = 0;
    // One log text for each event of the connection, and the payload of each message received; an empty
    // handler unhooks. GUI thread only.
    virtual void SetOnLog(TextHandler handler) = 0;
    virtual void SetOnMessage(TextHandler handler) = 0;
    // Why the counters of the count events could not be loaded, when that is known only after Start returned (the
    // SQL Server store loads them behind the start). GUI thread only.
    virtual void SetOnCountersProblem(TextHandler) { }
    // With the broker holding publishes: serves events (bounded) until the client has received everything the broker
    // acknowledged and routed to it before.
    virtual bool ReceiveRouted(int /*timeoutMs*/) { return true; }
    // Told when the broker has answered the client's subscription (true) and when its connection ends (false). GUI
    // thread only.
    virtual void SetOnSubscription(std::function<void(bool subscribed)>) { }
    // The id the client connects with.
    virtual QString ClientId() const { return QString(); }
};
