#include "collection/MQTTClientClass.h"

#include "collection/MqttLoginSettings.h"
#include "core/NameTables.h"
#include "net/mqtt/MqttClient.h"
#include "net/mqtt/MqttProtocol.h"
#include "platform/AnsiText.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"
#include "storage/IDataHandler.h"
#include "storagefactory/StorageFactory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <exception>

namespace {

std::atomic<int> notStoredAtEnd { 0 };

} // namespace

int MQTTClientClass::EventsNotStoredAtEnd() { return notStoredAtEnd.load(); }

MQTTClientClass::MQTTClientClass()
{
    const QString folder = pelm::programFolder();
    HandlerKind = StorageFactory::ReadHandler(folder, StorageFactory::NoStorage);
    QString errorText;
    Storage = StorageFactory::Create(HandlerKind, folder, ApplicationType::Push, errorText);
    DizuruzHandler = std::make_unique<OptexAioMqttHandlerClass>(HandlerKind, Storage.get());
    // With the SQL Server store the handler counts on a worker; a refused count comes back here, to the same log
    // line it always had.
    DizuruzHandler->OnStored = [this](OptexAioMqttHandlerClass*, bool stored, const QString& text) {
        if (!stored)
            Log(text);
    };
    // A database away for a while, back again, or the counters loaded after a failure: the log hears it once.
    DizuruzHandler->OnNotice = [this](OptexAioMqttHandlerClass*, const QString& text) { Log(text); };
    // The reload at a start ends after the start has returned; what it had to say goes to whoever asked.
    DizuruzHandler->OnRefreshed = [this](OptexAioMqttHandlerClass*, bool, const QString& text) {
        if (!text.isEmpty() && OnCountersProblem)
            OnCountersProblem(this, text);
    };
}

MQTTClientClass::~MQTTClientClass()
{
    if (Client) {
        Client->disconnect();
        Client->activate(false);
        Client.reset();
    }
    // The broker acknowledged every event that waits: they are still stored while the database answers. What a
    // failing or silent database leaves behind is lost, and the log and standard error say how many.
    const OptexAioMqttHandlerClass::DatabaseWorkEnd end = DizuruzHandler->FinishDatabaseWork();
    if (end.notStored > 0) {
        notStoredAtEnd += end.notStored;
        const QString text
            = QStringLiteral("%1 count event(s) not stored: the program ended while they waited for the database")
                  .arg(end.notStored);
        Log(text);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    if (end.leftBehind) {
        // A call still waits on a server that answers nothing, not even its cancel; the program ends without it.
        // Its thread uses the handler and the store until then, so they are left to the end of the process.
        (void)DizuruzHandler.release();
        (void)Storage.release();
        return;
    }
    DizuruzHandler.reset();
    Storage.reset();
}

void MQTTClientClass::AddSubscription(const QString& topicFilter) { Subscriptions.append(topicFilter); }

bool MQTTClientClass::Start(
    const QString& host, int port, QString& errorText, bool skipDizuruzEvents, const QString& messageLogMode)
{
    Online = false;
    Port = port;
    Host = host;
    SkipDizuruzEvents = skipDizuruzEvents;
    if (OnCounting)
        DizuruzHandler->OnCounting = OnCounting;
    MessageLogMode = messageLogMode;
    // With the SQL Server store the reload only goes to the handler's worker, ahead of every event that comes
    // from now on: the client connects and subscribes at once, and the events the broker acknowledges meanwhile
    // wait there, in order, to be counted against the new list. Nothing waits here for the database.
    if (DizuruzHandler->Mode == OptexAioMqttHandlerClass::DatabaseMode)
        DizuruzHandler->BeginRefresh();
    else
        DizuruzHandler->Refresh(errorText);

    if (Client) {
        Client->setHost(host);
        Client->setPort(quint16(port));
    } else if (!CreateClient(host, port, errorText)) {
        return false;
    }
    const MqttLoginSettings login = MqttLoginSettings::Read();
    Client->setUserName(login.UserName);
    Client->setPassword(login.Password);

    try {
        // A client already online keeps its subscription; a new connection subscribes anew.
        if (!Client->isOnline())
            SetSubscribed(false);
        Client->activate(true);
        // The broker's and this client's sockets are served by this thread, so the connection can only come
        // up while the wait lets window messages run. Real time, not the program clock: sockets do not
        // follow a clock that tests hold still.
        // It also waits for the broker's answer to the subscription, so that a broker holding sensors' publishes
        // meanwhile can let them through once they have somewhere to go.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ConnectWaitMs && !(Client->isOnline() && (m_subscribed || Subscriptions.isEmpty()))) {
            QThread::msleep(100);
            pelm::processMessages();
        }
        Online = Client->isOnline();
    } catch (const std::exception& error) {
        errorText = QStringLiteral("Failed to start MQTT Client. ") + QString::fromLocal8Bit(error.what());
        Online = Client->isOnline();
    }
    return Online;
}

bool MQTTClientClass::ReceiveRouted(int timeoutMs)
{
    if (!Client || !Client->isOnline())
        return true;
    // The broker answers the ping after every message it routed here before; it does so on this thread.
    const quint64 asked = Client->ping();
    QElapsedTimer waited;
    waited.start();
    while (Client->isOnline() && Client->pingsAnswered() < asked && waited.elapsed() < timeoutMs) {
        pelm::processMessages();
        if (Client->pingsAnswered() < asked)
            QThread::msleep(2);
    }
    return Client->pingsAnswered() >= asked;
}

bool MQTTClientClass::CreateClient(const QString& host, int port, QString& errorText)
{
    try {
        Client = std::make_unique<pelm::mqtt::MqttClient>();
        Client->setHost(host);
        Client->setPort(quint16(port));
        pelm::mqtt::MqttClient* client = Client.get();
        QObject::connect(client, &pelm::mqtt::MqttClient::aboutToConnect, client,
            [this](const QString& clientId) { ClientIDEvent(clientId); });
        QObject::connect(client, &pelm::mqtt::MqttClient::enabledChanged, client, [this](bool enabled) {
            Log(enabled ? QStringLiteral("Client is enabled") : QStringLiteral("Client is disabled"));
        });
        QObject::connect(client, &pelm::mqtt::MqttClient::failure, client,
            [this](int reason) { Log(QStringLiteral("Client failure: ") + pelm::mqtt::failureName(reason)); });
        QObject::connect(client, &pelm::mqtt::MqttClient::monitor, client,
            [this](const QString& text) { Log(QStringLiteral("Client monitor: ") + text); });
        QObject::connect(client, &pelm::mqtt::MqttClient::messageReceived, client,
            [this](const QString& topic, const QByteArray& payload, int qos, bool retained) {
                MessageEvent(topic, payload, qos, retained);
            });
        QObject::connect(client, &pelm::mqtt::MqttClient::offline, client, [this] {
            SetSubscribed(false);
            Log(QStringLiteral("Client is offline,"));
        });
        QObject::connect(client, &pelm::mqtt::MqttClient::online, client, [this] { OnlineEvent(); });
        QObject::connect(client, &pelm::mqtt::MqttClient::subscribed, client,
            [this](quint16, const QList<int>&) { SetSubscribed(true); });
        QObject::connect(client, &pelm::mqtt::MqttClient::packetHeaderReceived, client,
            [this](int packetType, bool, int qos, bool) { HeaderEvent(packetType, qos); });
        return true;
    } catch (const std::exception& error) {
        Client.reset();
        errorText = QString::fromLocal8Bit(error.what());
        return false;
    }
}

bool MQTTClientClass::Stop(QString& errorText)
{
    if (!Client)
        return Online;
    try {
        Client->activate(false);
    } catch (const std::exception& error) {
        errorText = QStringLiteral("Failed to stop MQTT Client. ") + QString::fromLocal8Bit(error.what());
    }
    Online = Client->isEnabled();
    return Online;
}

void MQTTClientClass::ClientIDEvent(const QString& clientId)
{
    // Whoever subscribes to "will/#" learns when this client was lost without saying goodbye.
    Client->setWill(QStringLiteral("will/") + clientId, QByteArrayLiteral("Night night"), 2, false);
    Log(QStringLiteral("Client ID is: ") + clientId);
}

void MQTTClientClass::OnlineEvent()
{
    Log(QStringLiteral("Client is online,"));
    if (Subscriptions.isEmpty()) {
        SetSubscribed(true);
        return;
    }
    QList<pelm::mqtt::MqttSubscription> list;
    QString text;
    for (const QString& topic : Subscriptions) {
        list.append({ topic, 0 });
        text += topic + QLatin1Char('\n');
    }
    Client->subscribe(list);
    Log(QStringLiteral("Subsscribed to: ") + text);
}

void MQTTClientClass::HeaderEvent(int packetType, int qos)
{
    if (packetType == int(pelm::mqtt::PacketType::Pingresp))
        return;
    Log(QStringLiteral("Message Type: ") + pelm::mqtt::packetTypeName(packetType));
    Log(QStringLiteral("Quality of Service: ") + pelm::mqtt::qosName(qos));
}

void MQTTClientClass::MessageEvent(const QString& topic, const QByteArray& payload, int qos, bool retained)
{
    const QString text = pelm::fromAnsi(payload);
    Log(QStringLiteral("MESSAGE START"));
    Log(QString::number(payload.size()) + QStringLiteral(" byte(s) @ ") + pelm::mqtt::qosName(qos));
    Log(QStringLiteral("Topic = ") + topic);
    Log(text);
    Log(QStringLiteral("MESSAGE END"));

    if (!(topic.contains(QLatin1String("/targets")) && topic.contains(QLatin1String("irisys/")))) {
        LastMessage = text;
        DoMessage();
        if (MessageLogMode != QLatin1String("N")) {
            const bool write = MessageLogMode == QLatin1String("Y")
                || (topic.toUpper().contains(QLatin1String("XOVIS")) && MessageLogMode.contains(QLatin1Char('X')))
                || (topic.contains(QLatin1String("irisys")) && MessageLogMode.contains(QLatin1Char('I')))
                || (topic.contains(QLatin1String("GikenTrastem")) && MessageLogMode.contains(QLatin1Char('O')));
            if (write)
                WriteMessageLog(topic, payload);
        }
    }

    if (SkipDizuruzEvents)
        return;
    const bool countEvent = text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))
        && topic.contains(QLatin1String("GikenTrastem/PassernetAIO/"));
    if (!countEvent)
        return;
    // A retained message comes again with every new subscription; it is a crossing that was counted when
    // it was first published, not a new one.
    if (retained) {
        Log(QStringLiteral("Retained count event not counted again"));
        return;
    }
    if (!DizuruzHandler->ProcessMessage(text, LastLogText))
        DoLog();
}

void MQTTClientClass::WriteMessageLog(const QString& topic, const QByteArray& payload)
{
    QString name = topic;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name += QStringLiteral(".txt");
    if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    // The topic comes from the network; a name that could leave the folder is skipped like an unopenable file.
    if (!FileHandler::IsSafePathId(name))
        return;
    const QString folder = pelm::programFolder() + QStringLiteral("MQTT_Messages/");
    QDir().mkpath(folder);
    QFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Each entry ends with CR LF CR, as the files have always been written.
    file.write(payload + QByteArrayLiteral("\r\n\r"));
}

void MQTTClientClass::SetSubscribed(bool subscribed)
{
    if (subscribed == m_subscribed)
        return;
    m_subscribed = subscribed;
    if (OnSubscription)
        OnSubscription(this, subscribed);
}

void MQTTClientClass::Log(const QString& text)
{
    LastLogText = text;
    DoLog();
}

void MQTTClientClass::DoLog()
{
    if (OnLog)
        OnLog(this, LastLogText);
}

void MQTTClientClass::DoMessage()
{
    if (OnMessage)
        OnMessage(this, LastMessage);
}
