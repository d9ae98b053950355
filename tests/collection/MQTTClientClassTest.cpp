/*
 * Tests MQTTClientClass against an MQTTServerClass broker on a free local port and, in one case,
 * against a mosquitto broker, with mosquitto_sub processes watching for wills. The fixture gathers
 * the client's log lines, the messages it offers and the server's log lines into lists, and the
 * tests assert on exact log texts. makeClient must run before startClient, and startServer sets
 * the port that startClient is given. The client's ID is recovered from its "Client ID is: " log
 * line, which the will and takeover tests need.
 */
#include "collection/MQTTClientClass.h"
#include "MqttWrapFixture.h"
#include "collection/MQTTServerClass.h"
#include "net/mqtt/MqttBroker.h"
#include "net/mqtt/MqttClient.h"
#include "net/mqtt/MqttTestPeers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using testsupport::waitFor;

namespace {

// Two single-level wildcards, so the published topic /GikenTrastem/PassernetAIO/1/2 matches while
// a/targets/irisys/b does not.
const QString kCountTopics = QStringLiteral("/GikenTrastem/PassernetAIO/+/+");

class MQTTClientClassTest : public MqttWrapFixture {
protected:
    void SetUp() override
    {
        MqttWrapFixture::SetUp();
        writeGlobal(1);
    }

    void startServer()
    {
        // Set before the server starts, so its start-up lines and every later approval are
        // captured.
        server.OnLog = [this](MQTTServerClass*, const QString& text) { serverLines.append(text); };
        startOnFreePort(server, port);
    }

    void makeClient()
    {
        client = std::make_unique<MQTTClientClass>();
        client->AddSubscription(kCountTopics);
        client->OnLog = [this](MQTTClientClass* sender, const QString& text) {
            EXPECT_EQ(sender, client.get());
            lines.append(text);
        };
        client->OnMessage = [this](MQTTClientClass*, const QString& text) { messages.append(text); };
        recordRealTime(*client->DizuruzHandler);
    }

    // The log mode decides whether received messages are kept as files under MQTT_Messages: "Y"
    // writes them and "N" writes nothing, as the tests below check.
    bool startClient(quint16 brokerPort, const QString& logMode = "N", bool skip = false)
    {
        QString errorText;
        return client->Start("127.0.0.1", brokerPort, errorText, skip, logMode);
    }

    // Returns the text after the prefix on the first matching line, or an empty string if no such
    // line has been logged yet.
    QString clientId() const
    {
        for (const QString& line : lines) {
            if (line.startsWith("Client ID is: "))
                return line.mid(QString("Client ID is: ").size());
        }
        return {};
    }

    // The client's connection dropped without a DISCONNECT, as when the machine loses its network.
    void cutConnection() { client->Client->findChild<QTcpSocket*>()->abort(); }

    qsizetype indexOf(const QString& line, qsizetype from = 0) const { return lines.indexOf(line, from); }

    MQTTServerClass server;
    quint16 port = 0;
    std::unique_ptr<MQTTClientClass> client;
    QStringList lines;
    QStringList serverLines;
    QStringList messages;
};

// Start returns only once the client is online, and sooner than ConnectWaitMs. The ID stays within
// 23 characters, the client-identifier limit of MQTT 3.1.
TEST_F(MQTTClientClassTest, StartIsOnlineAtOnceAndSubscribesTheList)
{
    startServer();
    makeClient();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(startClient(port));
    EXPECT_LT(timer.elapsed(), MQTTClientClass::ConnectWaitMs);
    EXPECT_TRUE(client->Online);
    EXPECT_EQ(client->Host, "127.0.0.1");
    EXPECT_EQ(client->Port, port);

    const QString id = clientId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_LE(id.size(), 23);
    EXPECT_TRUE(lines.contains("Client is enabled"));
    EXPECT_TRUE(lines.contains("Client is online,"));
    EXPECT_TRUE(lines.contains("Subsscribed to: " + kCountTopics + "\n"));
    EXPECT_TRUE(lines.contains("Message Type: CONNACK"));
    EXPECT_TRUE(
        waitFor([&] { return serverLines.contains("Subscription Approval " + kCountTopics + " @ AT_MOST_ONCE"); }));

    QString errorText;
    // Stop answers false after a clean stop here, and the client reports itself offline.
    EXPECT_FALSE(client->Stop(errorText));
    EXPECT_FALSE(client->Online);
    EXPECT_TRUE(lines.contains("Client is disabled"));
    EXPECT_TRUE(lines.contains("Client is offline,"));
    // Left with a DISCONNECT: no will.
    EXPECT_TRUE(waitFor([&] { return server.Broker->clientCount() == 0; }));
    EXPECT_FALSE(serverLines.filter("Obituary").size() > 0);

    // A later start reuses the component and comes back online.
    EXPECT_TRUE(startClient(port));
}

// With nothing listening, Start blocks for about ConnectWaitMs (100 ms of slack is allowed) and
// then returns false. It leaves errorText untouched and keeps the inner client enabled.
TEST_F(MQTTClientClassTest, StartWithoutABrokerAnswersFalseAfterTheWait)
{
    makeClient();
    const quint16 nobody = testsupport::freePort();
    QString errorText = "kept";
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(client->Start("127.0.0.1", nobody, errorText, false, "N"));
    EXPECT_GE(timer.elapsed(), MQTTClientClass::ConnectWaitMs - 100);
    EXPECT_EQ(errorText, "kept");
    EXPECT_TRUE(client->Client->isEnabled());
}

TEST_F(MQTTClientClassTest, WillIsPublishedOnAbnormalLossThroughMosquitto)
{
    mqtttest::MosquittoBroker mosquitto;
    ASSERT_TRUE(mosquitto.start());
    mqtttest::PeerProcess watcher("mosquitto_sub",
        { "-h", "127.0.0.1", "-p", QString::number(mosquitto.port()), "-V", "mqttv31", "-t", "will/#", "-v" });
    ASSERT_TRUE(watcher.started());
    makeClient();
    ASSERT_TRUE(startClient(mosquitto.port()));
    const QString id = clientId();
    // mosquitto_sub has subscribed once a message it should see arrives.
    ASSERT_TRUE(waitFor(
        [&] {
            // The probe is published again on every poll, because a QoS 0 message sent before
            // mosquitto_sub's subscription takes effect is simply lost.
            mqtttest::publish(mosquitto.port(), "mqttv311", "will/probe", "probe", 0);
            return watcher.output().contains("will/probe probe");
        },
        10000));

    // Aborting the socket sends no DISCONNECT, so the broker must publish the will the client
    // registered: topic "will/" plus its ID, message "Night night".
    cutConnection();
    EXPECT_TRUE(waitFor([&] { return watcher.output().contains("will/" + id + " Night night"); }, 10000))
        << watcher.output().toStdString();
}

TEST_F(MQTTClientClassTest, WillIsPublishedOnAbnormalLossThroughOurBroker)
{
    startServer();
    mqtttest::PeerProcess watcher(
        "mosquitto_sub", { "-h", "127.0.0.1", "-p", QString::number(port), "-V", "mqttv311", "-t", "will/#", "-v" });
    ASSERT_TRUE(watcher.started());
    // The watcher's subscription must be approved before the client connects; otherwise the will
    // could be published with no one to receive it.
    ASSERT_TRUE(waitFor([&] { return serverLines.contains("Subscription Approval will/# @ AT_MOST_ONCE"); }, 10000));
    makeClient();
    ASSERT_TRUE(startClient(port));
    const QString id = clientId();
    cutConnection();
    EXPECT_TRUE(waitFor([&] { return watcher.output().contains("will/" + id + " Night night"); }, 10000))
        << watcher.output().toStdString();
    EXPECT_TRUE(serverLines.contains("Obituary approval. Topic: will/" + id + " with message Night night"));
    // Still enabled: it comes back by itself.
    EXPECT_TRUE(waitFor([&] { return client->Client->isOnline(); }, 10000));
}

// The subscription is told when the broker has answered it and again the moment the connection ends, whichever side
// ends it; the broker names the client whose connection it closed.
TEST_F(MQTTClientClassTest, SubscriptionIsToldWhenAnsweredAndWhenTheConnectionEnds)
{
    // OnClientGone is installed before the client connects, so the takeover below is counted.
    startServer();
    QStringList gone;
    server.OnClientGone = [&](MQTTServerClass* sender, const QString& clientId) {
        EXPECT_EQ(sender, &server);
        gone.append(clientId);
    };
    makeClient();
    QList<bool> told;
    client->OnSubscription = [&](MQTTClientClass* sender, bool subscribed) {
        EXPECT_EQ(sender, client.get());
        told.append(subscribed);
    };
    ASSERT_TRUE(startClient(port));
    EXPECT_EQ(told, QList<bool>({ true }));
    const QString id = clientId();
    ASSERT_FALSE(id.isEmpty());

    // Another connection with the client's id: the broker closes the client's and names it at once; the client hears
    // of it a little later, connects again by itself and subscribes anew.
    mqtttest::RawPeer intruder;
    ASSERT_TRUE(mqtttest::connectRaw(intruder, port, id));
    EXPECT_EQ(gone, QStringList({ id }));
    ASSERT_TRUE(waitFor([&] { return told.size() >= 2; }, 10000));
    intruder.abort();
    // Reconnecting after the intruder leaves gets a longer wait, because the client comes back by
    // itself.
    ASSERT_TRUE(waitFor([&] { return told.size() >= 3; }, 15000));

    // The client's own side ends the connection.
    cutConnection();
    ASSERT_TRUE(waitFor([&] { return told.size() >= 4; }, 10000));
    ASSERT_TRUE(waitFor([&] { return told.size() >= 5; }, 15000));

    QString errorText;
    client->Stop(errorText);
    // Trace: true at start, false when the intruder takes the ID, true after reconnecting, false
    // on the cut, true after reconnecting, and false on Stop. The broker names the ID four times:
    // the takeover, the intruder's abort, the cut and the stop.
    EXPECT_EQ(told, QList<bool>({ true, false, true, false, true, false }));
    EXPECT_TRUE(waitFor([&] { return gone.count(id) == 4; }));
}

TEST_F(MQTTClientClassTest, MessagesAreLoggedOfferedAndKeptByTopic)
{
    startServer();
    makeClient();
    client->AddSubscription("#");
    ASSERT_TRUE(startClient(port, "Y"));
    // Two approvals are awaited: one for kCountTopics and one for the added "#".
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 2; }));

    // Published at QoS 1, but delivered and logged at AT_MOST_ONCE, since MQTT delivers at the
    // lower of the publish QoS and the granted subscription QoS.
    EXPECT_EQ(mqtttest::publish(port, "mqttv31", "/GikenTrastem/PassernetAIO/1/2", "hello", 1), 0);
    ASSERT_TRUE(waitFor([&] { return messages.contains("hello"); }));
    const qsizetype start = indexOf("MESSAGE START");
    ASSERT_GE(start, 0);
    EXPECT_EQ(lines.mid(start, 5),
        QStringList({ "MESSAGE START", "5 byte(s) @ AT_MOST_ONCE", "Topic = /GikenTrastem/PassernetAIO/1/2", "hello",
            "MESSAGE END" }));
    EXPECT_GE(indexOf("Message Type: PUBLISH"), 0);
    EXPECT_GE(indexOf("Quality of Service: AT_MOST_ONCE"), 0);
    // The file name is the topic with its leading slash dropped and the other slashes turned into
    // '-'. The payload is stored with the exact trailing bytes shown.
    EXPECT_EQ(testsupport::readFile(programPath() + "MQTT_Messages/GikenTrastem-PassernetAIO-1-2.txt"),
        QByteArray("hello\r\n\r"));

    // A targets topic of the other maker is logged but neither offered nor kept.
    EXPECT_EQ(mqtttest::publish(port, "mqttv311", "a/targets/irisys/b", "tracks", 0), 0);
    ASSERT_TRUE(waitFor([&] { return lines.contains("tracks"); }));
    EXPECT_FALSE(messages.contains("tracks"));
    EXPECT_FALSE(QFile::exists(programPath() + "MQTT_Messages/a-targets-irisys-b.txt"));
}

TEST_F(MQTTClientClassTest, MessageLogModeNWritesNothing)
{
    startServer();
    makeClient();
    ASSERT_TRUE(startClient(port, "N"));
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 1; }));
    EXPECT_EQ(mqtttest::publish(port, "mqttv31", "/GikenTrastem/PassernetAIO/1/2", "hello", 0), 0);
    ASSERT_TRUE(waitFor([&] { return messages.contains("hello"); }));
    // In mode "N" the folder itself is never created, not just left empty.
    EXPECT_FALSE(QDir(programPath() + "MQTT_Messages").exists());
}

TEST_F(MQTTClientClassTest, OwnClientUsesTheLoginFromSettings)
{
    writePush("pelm", "Secret-42");
    startServer();
    makeClient();
    EXPECT_TRUE(startClient(port));
    // The password from the settings must appear in neither the client's log nor the server's log.
    for (const QString& line : lines + serverLines)
        EXPECT_FALSE(line.contains("Secret-42")) << line.toStdString();
}

} // namespace
