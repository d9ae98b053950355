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
#include <cstdio>
#include <exception>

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
}

MQTTClientClass::~MQTTClientClass()
{
    if (Client) {
        Client->disconnect();
        Client->activate(false);
        Client.reset();
    }
    // Events that still wait for the database when the program ends are lost: the log and standard error say how
    // many. The call in progress ends within its time-out.
    const int dropped = DizuruzHandler->StopDatabaseWork();
    if (dropped > 0) {
        const QString text
            = QStringLiteral("%1 count event(s) not stored: the program ended while they waited for the database")
                  .arg(dropped);
        Log(text);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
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
        Client->activate(true);
        // The broker's and this client's sockets are served by this thread, so the connection can only come
        // up while the wait lets window messages run. Real time, not the program clock: sockets do not
        // follow a clock that tests hold still.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ConnectWaitMs && !Client->isOnline()) {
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
        QObject::connect(
            client, &pelm::mqtt::MqttClient::offline, client, [this] { Log(QStringLiteral("Client is offline,")); });
        QObject::connect(client, &pelm::mqtt::MqttClient::online, client, [this] { OnlineEvent(); });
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
    if (Subscriptions.isEmpty())
        return;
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
