#pragma once

#include "collection/MqttLoginSettings.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace pelm::mqtt {
class MqttBroker;
}

// The program's MQTT broker, which Dizuruz sensors publish their count events to: start on a port, stop,
// and one log line for each event of the broker, offered through OnLog (the message viewer hooks it while
// it is open). Lives on the GUI thread with the broker's sockets.
class MQTTServerClass {
public:
    using LogCallback = std::function<void(MQTTServerClass* sender, const QString& text)>;
    // A client whose connection the broker closed (or lost): nothing reaches it any more.
    using ClientCallback = std::function<void(MQTTServerClass* sender, const QString& clientId)>;

    MQTTServerClass();
    ~MQTTServerClass();

    MQTTServerClass(const MQTTServerClass&) = delete;
    MQTTServerClass& operator=(const MQTTServerClass&) = delete;

    // Listens on every local address at the port; answers Enabled. While listening, a second start keeps
    // the old port. The login required of clients is read from "PelmPush.xml" at each start.
    bool Start(int port, QString& errorText);
    bool Stop(QString& errorText);
    // While held (from now on, and for a broker made later), sensors' publishes are neither acknowledged nor
    // routed until the hold ends: the program's own client is still connecting and subscribing, and the broker
    // must not tell a sensor that an event arrived that no subscriber receives.
    void HoldPublishes(bool hold);

    std::unique_ptr<pelm::mqtt::MqttBroker> Broker;
    LogCallback OnLog;
    ClientCallback OnClientGone;
    bool Enabled = false;
    QString LastLogText;

private:
    bool CreateServer(int port, QString& errorText);
    void Log(const QString& text);
    void DoLog();

    bool CheckUserEvent(const QString& userName, const QString& password);
    void ObituaryEvent(const QString& clientId, const QString& willTopic, const QByteArray& willMessage);

    MqttLoginSettings m_login;
    bool m_holdPublishes = false;
};
