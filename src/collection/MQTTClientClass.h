#pragma once

#include "collection/OptexAioMqttHandlerClass.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IDataHandler;

namespace pelm::mqtt {
class MqttClient;
}

// The program's own MQTT client: it connects to the broker (normally the program's own), subscribes to the
// counters' topics, writes one log line for each event of the connection, optionally keeps the payloads of
// each topic in a file, and hands Dizuruz count events to its OptexAioMqttHandlerClass. Everything runs on
// the GUI thread but the handler's database work with the SQL Server store, which has a worker of its own;
// Start pumps window messages while it waits for the connection, never for the database.
class MQTTClientClass {
public:
    using LogCallback = std::function<void(MQTTClientClass* sender, const QString& text)>;
    using MessageCallback = std::function<void(MQTTClientClass* sender, const QString& text)>;
    // Why the counters of the count events could not be loaded (or what the load said), after a start.
    using ProblemCallback = std::function<void(MQTTClientClass* sender, const QString& text)>;
    // True once the broker has answered the subscriptions (or at once online when there are none), false as soon as
    // the connection ends: only in between can the broker hand this client what a sensor publishes.
    using SubscriptionCallback = std::function<void(MQTTClientClass* sender, bool subscribed)>;

    // How long Start waits for the broker's answer.
    static constexpr int ConnectWaitMs = 5000;

    // Reads General/Handler of "PelmGlobal.xml" in the program folder and builds the storage and the
    // Dizuruz handler on it.
    MQTTClientClass();
    ~MQTTClientClass();

    MQTTClientClass(const MQTTClientClass&) = delete;
    MQTTClientClass& operator=(const MQTTClientClass&) = delete;

    void AddSubscription(const QString& topicFilter);
    // Connects to host:port and waits up to 5 seconds for the connection and the broker's answer to the
    // subscriptions; answers Online. The client keeps
    // trying while it stays enabled. The login (if any) is read from "PelmPush.xml" at each start.
    bool Start(
        const QString& host, int port, QString& errorText, bool skipDizuruzEvents, const QString& messageLogMode);
    // Leaves with a DISCONNECT; answers Online (false after a stop).
    bool Stop(QString& errorText);
    // Before a stop, with the broker holding sensors' publishes: serves events (at most timeoutMs) until the broker
    // has answered a ping, so that every event it acknowledged and routed here before is received and handed on.
    // Answers whether the answer came (also true when offline: there is nothing to wait for).
    bool ReceiveRouted(int timeoutMs);

    // How many count events the clients of this process had acknowledged and could not store when they ended: the
    // exit then says it failed.
    static int EventsNotStoredAtEnd();

    int HandlerKind = 0;
    std::unique_ptr<IDataHandler> Storage;
    std::unique_ptr<OptexAioMqttHandlerClass> DizuruzHandler;
    bool Online = false;
    int Port = 0;
    QString Host;
    bool SkipDizuruzEvents = false;
    QStringList Subscriptions;
    QString MessageLogMode = QStringLiteral("N");
    std::unique_ptr<pelm::mqtt::MqttClient> Client;
    LogCallback OnLog;
    MessageCallback OnMessage;
    OptexAioMqttHandlerClass::CountingCallback OnCounting;
    // With the SQL Server store the counters are loaded after Start returns: a failure is told here, on this
    // thread. With the file store Start's error text says it, as before.
    ProblemCallback OnCountersProblem;
    // Told on this thread, at the moment the subscription begins or ends.
    SubscriptionCallback OnSubscription;
    QString LastLogText;
    QString LastMessage;

private:
    bool CreateClient(const QString& host, int port, QString& errorText);
    void Log(const QString& text);
    void DoLog();
    void DoMessage();

    void ClientIDEvent(const QString& clientId);
    void OnlineEvent();
    void HeaderEvent(int packetType, int qos);
    void MessageEvent(const QString& topic, const QByteArray& payload, int qos, bool retained);
    void WriteMessageLog(const QString& topic, const QByteArray& payload);
    void SetSubscribed(bool subscribed);

    // The broker has answered a subscription since the last start.
    bool m_subscribed = false;
};
