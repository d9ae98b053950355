// Our client against a real mosquitto broker, against our own broker and against hostile fake brokers.
#include "net/mqtt/MqttClient.h"
#include "MqttTestPeers.h"
#include "net/mqtt/MqttBroker.h"

#include <QSet>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace mqtttest;
using namespace pelm::mqtt;
using testsupport::waitFor;

namespace {

// One messageReceived emission, kept in arrival order by ClientProbe.
struct Received {
    QString topic;
    QByteArray payload;
    int qos;
    bool retained;
};

// Records what a client reports; sets the will the way the program does, per connection.
struct ClientProbe {
    // The connections capture this, so only the object built here is updated; a copy would keep
    // its counters at zero.
    explicit ClientProbe(MqttClient& client)
    {
        // The will is set again for every attempt and takes that attempt's client id, so its topic
        // is will/<id>, QoS 2, not retained. KeepsTryingWhileNoBrokerListens expects no attempt
        // while nothing accepts the TCP connection, so this signal comes only once a socket is
        // connected.
        QObject::connect(&client, &MqttClient::aboutToConnect, [&client, this](const QString& id) {
            ++connectAttempts;
            client.setWill("will/" + id, "Night night", 2, false);
        });
        QObject::connect(&client, &MqttClient::online, [this] { ++onlines; });
        QObject::connect(&client, &MqttClient::offline, [this] { ++offlines; });
        QObject::connect(&client, &MqttClient::monitor, [this](const QString& text) { monitor.append(text); });
        QObject::connect(
            &client, &MqttClient::subscribed, [this](quint16, const QList<int>& granted) { grants.append(granted); });
        QObject::connect(&client, &MqttClient::packetHeaderReceived,
            [this](int type, bool, int, bool) { headerTypes.append(type); });
        QObject::connect(&client, &MqttClient::messageReceived,
            [this](const QString& topic, const QByteArray& payload, int qos, bool retained) {
                messages.append({ topic, payload, qos, retained });
            });
    }
    bool monitorContains(const QString& text) const
    {
        for (const auto& line : monitor) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    int connectAttempts = 0;
    int onlines = 0;
    int offlines = 0;
    QStringList monitor;
    QList<QList<int>> grants;
    QList<int> headerTypes;
    QList<Received> messages;
};

// Points the client at a local port. MQTT 3.1 is the default level, and a 200 ms reconnect
// interval lets tests see several retries quickly.
void pointAt(MqttClient& client, quint16 port, quint8 level = kLevel31)
{
    client.setHost("127.0.0.1");
    client.setPort(port);
    client.setProtocolLevel(level);
    client.setReconnectIntervalMs(200);
}

// Cuts the client's connection without a DISCONNECT, as a crash or a pulled cable would.
void cutConnection(MqttClient& client)
{
    // Takes the client's QTcpSocket child. ASSERT_NE returns from this helper only, so the caller
    // goes on even when no socket was found.
    auto* socket = client.findChild<QTcpSocket*>();
    ASSERT_NE(socket, nullptr);
    socket->abort();
}

TEST(MqttClient, GeneratesShortDistinctClientIds)
{
    QSet<QString> ids;
    for (int i = 0; i < 100; ++i) {
        const QString id = MqttClient::generateClientId();
        EXPECT_FALSE(id.isEmpty());
        EXPECT_LE(id.size(), kMaxGeneratedClientIdLength);
        ids.insert(id);
    }
    // A hundred generated ids, all different, each within kMaxGeneratedClientIdLength.
    EXPECT_EQ(ids.size(), 100);
    MqttClient client;
    EXPECT_FALSE(client.clientId().isEmpty());
    EXPECT_LE(client.clientId().size(), kMaxGeneratedClientIdLength);
}

class MqttClientWithMosquitto : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mosquitto.start()); }
    MosquittoBroker mosquitto;
};

TEST_F(MqttClientWithMosquitto, SubscribesOnceAndReceivesEveryQos)
{
    for (quint8 level : { kLevel31, kLevel311 }) {
        SCOPED_TRACE(int(level));
        MqttClient client;
        ClientProbe probe(client);
        pointAt(client, mosquitto.port(), level);
        EXPECT_TRUE(client.activate(true));
        ASSERT_TRUE(waitFor([&] { return client.isOnline(); }));
        ASSERT_TRUE(client.subscribe({ { "pelm/+/x", 2 }, { "other/#", 1 } }));
        ASSERT_TRUE(waitFor([&] { return !probe.grants.isEmpty(); }));
        // One SUBACK, granting each filter exactly the QoS it asked for.
        EXPECT_EQ(probe.grants, (QList<QList<int>> { { 2, 1 } }));

        // pelm/0/x, pelm/1/x and pelm/2/x match pelm/+/x. other/deep/topic matches other/#,
        // subscribed at 1, so it arrives at QoS 1 though published at 2. pelm/a/y matches neither
        // filter.
        for (int qos = 0; qos <= 2; ++qos)
            ASSERT_EQ(publish(mosquitto.port(), "mqttv311", QStringLiteral("pelm/%1/x").arg(qos), "q", qos), 0);
        ASSERT_EQ(publish(mosquitto.port(), "mqttv31", "other/deep/topic", "{\"a\":1}", 2), 0);
        ASSERT_EQ(publish(mosquitto.port(), "mqttv31", "pelm/a/y", "not for us", 2), 0);
        ASSERT_TRUE(waitFor([&] { return probe.messages.size() >= 4; }));
        // A short pause, so a late, unwanted fifth message would still be counted.
        waitFor([] { return false; }, 300);
        ASSERT_EQ(probe.messages.size(), 4);
        // The index equals the QoS, because each mosquitto_pub has finished before the next one
        // starts.
        for (int qos = 0; qos <= 2; ++qos) {
            EXPECT_EQ(probe.messages[qos].topic, QStringLiteral("pelm/%1/x").arg(qos));
            EXPECT_EQ(probe.messages[qos].qos, qos);
            EXPECT_FALSE(probe.messages[qos].retained);
        }
        EXPECT_EQ(probe.messages[3].payload, "{\"a\":1}");
        EXPECT_EQ(probe.messages[3].qos, 1);
        // Deactivating returns false, drops the connection and emits offline exactly once.
        EXPECT_FALSE(client.activate(false));
        EXPECT_FALSE(client.isOnline());
        EXPECT_EQ(probe.offlines, 1);
    }
}

TEST_F(MqttClientWithMosquitto, WillIsPublishedOnLossButNotAfterDeactivation)
{
    // A retained marker shows when the watcher's subscription is in place.
    ASSERT_EQ(publish(mosquitto.port(), "mqttv311", "will/ready", "ready", 1, { "-r" }), 0);
    PeerProcess watcher("mosquitto_sub",
        { "-h", "127.0.0.1", "-p", QString::number(mosquitto.port()), "-t", "will/#", "-q", "2", "-C", "2", "-W", "20",
            "-F", "%q %t %p" });
    ASSERT_TRUE(waitFor([&] { return watcher.output().contains("ready"); }));

    MqttClient polite;
    ClientProbe politeProbe(polite);
    pointAt(polite, mosquitto.port());
    polite.activate(true);
    ASSERT_TRUE(waitFor([&] { return polite.isOnline(); }));
    // Deactivating right after going online; the expected output leaves no room for a will from
    // this client.
    polite.activate(false);

    MqttClient crashing;
    ClientProbe crashingProbe(crashing);
    pointAt(crashing, mosquitto.port());
    // A long reconnect interval, so the crashing client does not come back while the watcher
    // waits.
    crashing.setReconnectIntervalMs(60000);
    crashing.activate(true);
    ASSERT_TRUE(waitFor([&] { return crashing.isOnline(); }));
    cutConnection(crashing);
    ASSERT_TRUE(watcher.waitFinished(15000));
    const QStringList lines = watcher.outputLines();
    // The watcher's format has no retain field. The will arrives at QoS 2, since both the will and
    // the subscription are QoS 2.
    EXPECT_EQ(lines, (QStringList { "1 will/ready ready", "2 will/" + crashing.clientId() + " Night night" }));
}

TEST_F(MqttClientWithMosquitto, PingsWithinKeepAlive)
{
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, mosquitto.port());
    client.setKeepAliveSeconds(1);
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return client.isOnline(); }));
    // mosquitto drops a client that stays silent for 1.5 keep-alives.
    waitFor([] { return false; }, 4000);
    EXPECT_TRUE(client.isOnline());
    EXPECT_EQ(probe.offlines, 0);
    EXPECT_GE(probe.headerTypes.count(int(PacketType::Pingresp)), 2);
}

TEST_F(MqttClientWithMosquitto, ReconnectsWhileEnabled)
{
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, mosquitto.port());
    // Subscribing in the online handler repeats the subscription after every reconnect, so grants
    // reaches 2 after the restart.
    QObject::connect(&client, &MqttClient::online, [&] { client.subscribe({ { "back/#", 0 } }); });
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return probe.onlines == 1 && probe.grants.size() == 1; }));
    // Restarted at once on the same port, so that no other test's free port can be this one meanwhile.
    mosquitto.stop();
    ASSERT_TRUE(mosquitto.start());
    ASSERT_TRUE(waitFor([&] { return probe.offlines == 1; }));
    EXPECT_TRUE(client.isEnabled());
    // Reconnecting takes longer than the default wait, hence 10 seconds.
    ASSERT_TRUE(waitFor([&] { return probe.onlines == 2 && probe.grants.size() == 2; }, 10000))
        << probe.monitor.join('\n').toStdString();
    ASSERT_EQ(publish(mosquitto.port(), "mqttv311", "back/again", "hi", 0), 0);
    // The delivery shows the renewed subscription works on the new connection.
    EXPECT_TRUE(waitFor([&] { return probe.messages.size() == 1; }));
}

class MqttClientWithOurBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        broker.setListenAddress(QHostAddress::LocalHost);
        // A port reported free can be taken before the broker binds it, so up to five ports are
        // tried.
        for (int attempt = 0; attempt < 5 && !broker.isEnabled(); ++attempt) {
            port = testsupport::freePort();
            broker.setPort(port);
            broker.activate(true);
        }
        ASSERT_TRUE(broker.isEnabled());
    }
    MqttBroker broker;
    quint16 port = 0;
};

TEST_F(MqttClientWithOurBroker, ReceivesEveryQosAndRetainedFlag)
{
    // The retained message exists before the client connects, so the subscription made when it
    // comes online receives it with the retain flag.
    ASSERT_EQ(publish(port, "mqttv31", "/GikenTrastem/PassernetAIO/1/2", "old", 1, { "-r" }), 0);
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, port);
    QObject::connect(&client, &MqttClient::online, [&] {
        client.subscribe({ { "/GikenTrastem/PassernetAIO/+/+", 0 }, { "x/#", 2 } });
    });
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return probe.grants.size() == 1 && probe.messages.size() == 1; }));
    EXPECT_EQ(probe.grants.first(), (QList<int> { 0, 2 }));
    EXPECT_TRUE(probe.messages[0].retained);
    EXPECT_EQ(probe.messages[0].payload, "old");
    for (int qos = 0; qos <= 2; ++qos)
        ASSERT_EQ(publish(port, "mqttv31", "x/y", QString::number(qos), qos), 0);
    // Published with retain while the client is subscribed: it is delivered live, so the flag is
    // clear, at QoS min(0, 2) = 0.
    ASSERT_EQ(publish(port, "mqttv311", "/GikenTrastem/PassernetAIO/1/2", "new", 2, { "-r" }), 0);
    ASSERT_TRUE(waitFor([&] { return probe.messages.size() == 5; }));
    for (int qos = 0; qos <= 2; ++qos) {
        // Messages 1 to 3 are the x/y publishes; the subscription is at 2, so each keeps its
        // published QoS.
        EXPECT_EQ(probe.messages[1 + qos].qos, qos);
        EXPECT_EQ(probe.messages[1 + qos].payload, QByteArray::number(qos));
    }
    EXPECT_EQ(probe.messages[4].payload, "new");
    EXPECT_FALSE(probe.messages[4].retained);
    EXPECT_EQ(probe.messages[4].qos, 0);
}

TEST_F(MqttClientWithOurBroker, WillReachesObituaryHookOnLossOnly)
{
    QStringList obituaries;
    // The hook records each will without changing it.
    broker.setObituaryHook([&](const QString& id, QString& topic, QByteArray& message, int& qos) {
        obituaries.append(QStringLiteral("%1 %2 %3 %4").arg(id, topic, QString::fromUtf8(message)).arg(qos));
    });
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, port);
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return client.isOnline(); }));
    // Deactivating is a clean end, so no will reaches the hook. Waiting for zero clients keeps the
    // two connections apart.
    client.activate(false);
    ASSERT_TRUE(waitFor([&] { return broker.clientCount() == 0; }));
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return client.isOnline() && broker.clientCount() == 1; }));
    cutConnection(client);
    ASSERT_TRUE(waitFor([&] { return !obituaries.isEmpty(); }));
    const QString id = client.clientId();
    // A single entry: only the cut connection left a will, with its topic, message and QoS as
    // ClientProbe set them.
    EXPECT_EQ(obituaries, QStringList { id + " will/" + id + " Night night 2" });
    client.activate(false);
}

TEST_F(MqttClientWithOurBroker, SameClientIdTakesOver)
{
    MqttClient first;
    ClientProbe firstProbe(first);
    pointAt(first, port);
    // The first client must not reconnect and take the shared id back during the test.
    first.setReconnectIntervalMs(60000);
    first.setClientId("shared-id");
    first.activate(true);
    ASSERT_TRUE(waitFor([&] { return first.isOnline(); }));
    MqttClient second;
    pointAt(second, port);
    second.setClientId("shared-id");
    second.activate(true);
    // The first client goes offline once and stays enabled, so it would retry later.
    ASSERT_TRUE(waitFor([&] { return second.isOnline() && firstProbe.offlines == 1; }));
    EXPECT_EQ(broker.clientIds(), QStringList { "shared-id" });
    EXPECT_TRUE(first.isEnabled());
    first.activate(false);
}

TEST_F(MqttClientWithOurBroker, RefusedLoginKeepsRetrying)
{
    QStringList logins;
    broker.setCheckUserHook([&](const QString& user, const QString& password, const QString&) {
        logins.append(user + "/" + password);
        return false;
    });
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, port);
    client.setUserName("sensor");
    client.setPassword("pw");
    client.activate(true);
    // Each refusal is followed by a retry after the 200 ms interval, so three attempts come
    // quickly.
    ASSERT_TRUE(waitFor([&] { return probe.connectAttempts >= 3; }));
    EXPECT_FALSE(client.isOnline());
    EXPECT_EQ(probe.onlines, 0);
    EXPECT_EQ(logins.value(0), "sensor/pw");
    // The CONNACK refusal reason reaches the client's monitor.
    EXPECT_TRUE(probe.monitorContains("bad user name or password"));
}

TEST(MqttClient, KeepsTryingWhileNoBrokerListens)
{
    MqttClient client;
    ClientProbe probe(client);
    QList<bool> enabled;
    QObject::connect(&client, &MqttClient::enabledChanged, [&](bool on) { enabled.append(on); });
    pointAt(client, testsupport::freePort());
    EXPECT_TRUE(client.activate(true));
    // Activating again returns true but emits no second enabledChanged, as the recorded list below
    // shows.
    EXPECT_TRUE(client.activate(true));
    ASSERT_TRUE(waitFor([&] { return probe.monitor.filter("Connecting").size() >= 3; }));
    EXPECT_FALSE(client.isOnline());
    // TCP never connects, so aboutToConnect never fires even though "Connecting" is logged at
    // least three times.
    EXPECT_EQ(probe.connectAttempts, 0);
    EXPECT_FALSE(client.activate(false));
    EXPECT_EQ(enabled, (QList<bool> { true, false }));
    const int lines = probe.monitor.size();
    waitFor([] { return false; }, 600);
    // 600 ms covers three 200 ms reconnect intervals, and no new monitor line may appear in that
    // time.
    EXPECT_EQ(probe.monitor.size(), lines); // no more attempts once disabled
}

// A fake broker that answers every CONNECT with the given bytes.
TEST(MqttClient, SurvivesHostileBrokers)
{
    struct Case {
        const char* name;
        QByteArray answer;
        const char* monitorText;
    };
    // Each answer is written after every read, and then the client must reconnect. A second
    // connection proves it dropped the bad one instead of stalling or crashing.
    const Case cases[] = {
        { "huge remaining length", QByteArray::fromHex("20ffffff7f"), "larger than the limit" },
        { "publish before connack", MqttPacketWriter::publish("a", "b", 0, false, false, 0), "PUBLISH before CONNACK" },
        { "long connack", QByteArray::fromHex("2003000000"), "CONNACK with a body of 3 bytes" },
        { "publish with lying topic length", QByteArray::fromHex("20020000") + QByteArray::fromHex("300400ff6162"),
            "invalid topic" },
        { "publish qos 3", QByteArray::fromHex("20020000") + QByteArray::fromHex("3603000161"), "QoS 3" },
        { "subscribe from broker", QByteArray::fromHex("20020000") + QByteArray::fromHex("82020001"), "unexpected" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer fake;
        ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        QObject::connect(&fake, &QTcpServer::newConnection, [&] {
            while (fake.hasPendingConnections()) {
                ++connections;
                sockets.emplace_back(fake.nextPendingConnection());
                QTcpSocket* socket = sockets.back().get();
                // The answer is copied into the lambda, so it does not depend on the loop variable
                // c.
                QObject::connect(socket, &QTcpSocket::readyRead, [socket, answer = c.answer] {
                    socket->readAll();
                    socket->write(answer);
                });
            }
        });
        MqttClient client;
        ClientProbe probe(client);
        pointAt(client, fake.serverPort());
        client.activate(true);
        EXPECT_TRUE(waitFor([&] { return connections >= 2; }));
        EXPECT_TRUE(probe.monitorContains(c.monitorText)) << probe.monitor.join('\n').toStdString();
        client.activate(false);
    }
}

// A scripted broker: records what the client sends and sends what the test says.
class ScriptedBroker {
public:
    // Listens on any free local port. Each new connection replaces socket and decoder, so only the
    // latest connection is scripted, while received and connections keep counting across
    // connections.
    ScriptedBroker()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (server.hasPendingConnections()) {
                socket.reset(server.nextPendingConnection());
                // A fresh decoder per connection, so leftover partial bytes from a closed
                // connection do not mix with the new one; frames are limited to 1 MiB.
                decoder = std::make_unique<MqttFrameDecoder>(1024 * 1024);
                ++connections;
                QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] {
                    decoder->append(socket->readAll());
                    MqttFrame frame;
                    // One read can hold several packets, so all complete frames are taken before
                    // returning.
                    while (decoder->next(frame) == MqttFrameDecoder::Result::Frame) {
                        received.append(frame.type());
                        if (frame.type() == int(PacketType::Connect) && answerConnect)
                            socket->write(MqttPacketWriter::connack(false, 0));
                        if (frame.type() == int(PacketType::Pingreq) && answerPings)
                            socket->write(MqttPacketWriter::empty(PacketType::Pingresp));
                    }
                });
            }
        });
    }
    // Writes on the latest connection, so a connection must already exist.
    void send(const QByteArray& bytes) { socket->write(bytes); }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<MqttFrameDecoder> decoder;
    QList<int> received;
    int connections = 0;
    bool answerConnect = true;
    bool answerPings = true;
};

TEST(MqttClient, AcknowledgesEveryQosAndDeliversQos2Once)
{
    ScriptedBroker fake;
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, fake.server.serverPort());
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return client.isOnline(); }));
    fake.send(MqttPacketWriter::publish("t", "q1", 1, false, false, 4));
    fake.send(MqttPacketWriter::publish("t", "q2", 2, false, false, 5));
    fake.send(MqttPacketWriter::publish("t", "q2", 2, false, true, 5)); // resent before PUBREL
    ASSERT_TRUE(waitFor([&] { return fake.received.count(int(PacketType::Pubrec)) == 2; }));
    fake.send(MqttPacketWriter::ack(PacketType::Pubrel, 5));
    ASSERT_TRUE(waitFor([&] { return fake.received.contains(int(PacketType::Pubcomp)); }));
    // Retained, not a duplicate, and again id 5, now that its earlier flow ended with PUBCOMP.
    fake.send(MqttPacketWriter::publish("t", "again", 2, true, false, 5)); // the id is free again
    ASSERT_TRUE(waitFor([&] { return probe.messages.size() == 3; }));
    waitFor([] { return false; }, 200);
    ASSERT_EQ(probe.messages.size(), 3);
    EXPECT_EQ(probe.messages[0].payload, "q1");
    EXPECT_EQ(probe.messages[1].payload, "q2");
    EXPECT_EQ(probe.messages[2].payload, "again");
    EXPECT_TRUE(probe.messages[2].retained);
    // The exact packets the client sent: a PUBACK for id 4, one PUBREC for each QoS 2 copy, and a
    // PUBCOMP. The last PUBREC answers "again", which was reported although no PUBREL for it was
    // sent, so delivery happens on receipt of the PUBLISH.
    EXPECT_EQ(fake.received,
        (QList<int> { int(PacketType::Connect), int(PacketType::Puback), int(PacketType::Pubrec),
            int(PacketType::Pubrec), int(PacketType::Pubcomp), int(PacketType::Pubrec) }));
}

TEST(MqttClient, GivesUpSilentBrokerAfterUnansweredPing)
{
    ScriptedBroker fake;
    // The fake broker ignores PINGREQ, so with a 1 s keep-alive the client must give up on the
    // connection itself.
    fake.answerPings = false;
    MqttClient client;
    ClientProbe probe(client);
    QList<int> failures;
    QObject::connect(&client, &MqttClient::failure, [&](int reason) { failures.append(reason); });
    pointAt(client, fake.server.serverPort());
    client.setKeepAliveSeconds(1);
    client.activate(true);
    ASSERT_TRUE(waitFor([&] { return probe.offlines == 1; }, 6000));
    EXPECT_EQ(failures, QList<int> { KeepAliveTimeout });
    EXPECT_TRUE(fake.received.contains(int(PacketType::Pingreq)));
    // Still enabled, so it comes back.
    EXPECT_TRUE(waitFor([&] { return fake.connections == 2 && client.isOnline(); }));
}

TEST(MqttClient, GivesUpConnectWithoutConnack)
{
    ScriptedBroker fake;
    // No CONNACK ever comes. The 300 ms connect timeout makes the client close and retry, which a
    // second connection shows.
    fake.answerConnect = false;
    MqttClient client;
    ClientProbe probe(client);
    pointAt(client, fake.server.serverPort());
    client.setConnectTimeoutMs(300);
    client.activate(true);
    EXPECT_TRUE(waitFor([&] { return fake.connections >= 2; }));
    EXPECT_EQ(probe.onlines, 0);
    EXPECT_TRUE(probe.monitorContains("within 300 ms"));
}

} // namespace
