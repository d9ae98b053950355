// Our broker against the real mosquitto_pub and mosquitto_sub, in MQTT 3.1 and 3.1.1.
#include "MqttBrokerFixture.h"

#include <QSet>

using namespace mqtttest;
using testsupport::waitFor;

namespace {

const QStringList kVersions { QStringLiteral("mqttv31"), QStringLiteral("mqttv311") };

// Builds the mosquitto_sub command line: -C makes it exit after count messages and -W caps its
// wait at 20 seconds, so a missing message ends in a non-zero exit instead of a hang. The -F
// format prints QoS, retain flag, topic and payload on one line, which is the shape every
// outputLines comparison here expects; "1 0 a/b/c m" reads QoS 1, not retained, topic a/b/c,
// payload m. Each topic gets its own -t, so one process can hold several filters.
QStringList subscriberArgs(quint16 port, const QString& version, const QStringList& topics, int qos, int count)
{
    QStringList args { "-h", "127.0.0.1", "-p", QString::number(port), "-V", version, "-q", QString::number(qos), "-C",
        QString::number(count), "-W", "20", "-F", "%q %r %t %p" };
    for (const auto& topic : topics)
        args << "-t" << topic;
    return args;
}

class MqttBrokerInterop : public MqttBrokerFixture { };

TEST_F(MqttBrokerInterop, QosRoundTripsAtTheLowerOfBothQos)
{
    struct Case {
        int subscribeQos;
        int publishQos;
    };
    // Each case expects delivery at the lower of the two QoS levels; for example, subscribe 2 and
    // publish 1 expects the line "1 0 qos/test hello world".
    const Case cases[] = { { 0, 0 }, { 0, 2 }, { 1, 1 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 } };
    for (const auto& version : kVersions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(
                QStringLiteral("%1 sub %2 pub %3").arg(version).arg(c.subscribeQos).arg(c.publishQos).toStdString());
            // The subscription counter is read before the subscriber starts. Waiting for one more
            // is what makes the publish come after the SUBSCRIBE is in place; without it the
            // message could be routed to nobody and mosquitto_sub would time out.
            const int before = subscriptions;
            PeerProcess sub(QStringLiteral("mosquitto_sub"),
                subscriberArgs(port, version, { QStringLiteral("qos/test") }, c.subscribeQos, 1));
            ASSERT_TRUE(waitSubscriptions(before + 1));
            // mosquitto_pub exits 0 only after the whole acknowledgement flow of its QoS.
            EXPECT_EQ(
                publish(port, version, QStringLiteral("qos/test"), QStringLiteral("hello world"), c.publishQos), 0);
            // -C 1 lets the subscriber exit after its single message, so waitFinished also
            // confirms the message arrived.
            ASSERT_TRUE(sub.waitFinished(15000));
            EXPECT_EQ(sub.exitCode(), 0);
            const int expectedQos = std::min(c.subscribeQos, c.publishQos);
            EXPECT_EQ(sub.outputLines(), QStringList { QStringLiteral("%1 0 qos/test hello world").arg(expectedQos) });
        }
    }
    // Every subscriber and publisher process has exited by now, so the broker must drop to zero
    // clients once it notices the closes.
    EXPECT_TRUE(waitFor([&] { return broker.clientCount() == 0; }));
}

TEST_F(MqttBrokerInterop, RoutesByWildcards)
{
    for (const auto& version : kVersions) {
        SCOPED_TRACE(version.toStdString());
        const int before = subscriptions;
        PeerProcess sub(QStringLiteral("mosquitto_sub"),
            subscriberArgs(port, version, { QStringLiteral("a/+/c"), QStringLiteral("x/#") }, 1, 4));
        // The subscriber passes two -t filters, so the wait is for two more subscriptions.
        ASSERT_TRUE(waitSubscriptions(before + 2));
        // Traced against the filters: a/+/c matches a/b/c and a/zz/c, but not a/b/d (last level
        // differs) or a/b/c/d (one level too many). x/# matches x itself and x/y/z, and y/x
        // matches neither filter. That gives exactly four, the -C count.
        const QStringList topics { "a/b/c", "a/b/d", "a/b/c/d", "x", "x/y/z", "y/x", "a/zz/c" };
        for (const auto& topic : topics)
            ASSERT_EQ(publish(port, version, topic, QStringLiteral("m"), 1), 0);
        ASSERT_TRUE(sub.waitFinished(15000));
        const QStringList lines = sub.outputLines();
        // The lines are compared as sets, so only which messages arrived is checked, not their
        // order.
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()),
            (QSet<QString> { "1 0 a/b/c m", "1 0 x m", "1 0 x/y/z m", "1 0 a/zz/c m" }));
    }
}

TEST_F(MqttBrokerInterop, PublishesWillOfKilledClientButNotAfterDisconnect)
{
    for (const auto& version : kVersions) {
        SCOPED_TRACE(version.toStdString());
        // Not const, because it is read again before the victim subscribes.
        int before = subscriptions;
        PeerProcess watcher(
            QStringLiteral("mosquitto_sub"), subscriberArgs(port, version, { QStringLiteral("will/#") }, 2, 2));
        ASSERT_TRUE(waitSubscriptions(before + 1));

        // A clean goodbye leaves no will: the first thing the watcher sees is the marker.
        ASSERT_EQ(publish(port, version, QStringLiteral("some/topic"), QStringLiteral("x"), 0,
                      { "--will-topic", "will/polite", "--will-payload", "bye", "--will-qos", "1" }),
            0);
        ASSERT_EQ(publish(port, version, QStringLiteral("will/marker"), QStringLiteral("marker"), 1), 0);

        // A killed client's will is published.
        before = subscriptions;
        // The victim is a subscriber only so that it stays connected. Its subscription to
        // nothing/here moves the counter, which shows that its CONNECT, carrying the QoS 2 will,
        // has been accepted. The client id carries the version, so the two loop passes use
        // different ids.
        PeerProcess victim(QStringLiteral("mosquitto_sub"),
            { "-h", "127.0.0.1", "-p", QString::number(port), "-V", version, "-t", "nothing/here", "-i",
                "victim-" + version, "--will-topic", "will/victim", "--will-payload", "Night night", "--will-qos",
                "2" });
        ASSERT_TRUE(waitSubscriptions(before + 1));
        // Killing the process closes the socket without a DISCONNECT, which is the abnormal end
        // that makes the broker publish the will. Will QoS 2 against the watcher's QoS 2 gives the
        // "2 0" line.
        victim.kill();
        ASSERT_TRUE(watcher.waitFinished(15000));
        EXPECT_EQ(watcher.outputLines(), (QStringList { "1 0 will/marker marker", "2 0 will/victim Night night" }));
    }
}

TEST_F(MqttBrokerInterop, DeliversRetainedMessagesFlaggedToNewSubscribers)
{
    // The retained message is stored through an MQTT 3.1 connection and read back through 3.1.1,
    // so the store is shared across protocol levels.
    ASSERT_EQ(
        publish(port, QStringLiteral("mqttv31"), QStringLiteral("keep/me"), QStringLiteral("kept"), 1, { "-r" }), 0);
    ASSERT_EQ(broker.retainedCount(), 1);
    PeerProcess sub(QStringLiteral("mosquitto_sub"),
        subscriberArgs(port, QStringLiteral("mqttv311"), { QStringLiteral("keep/#") }, 2, 2));
    // The count is absolute because this test has made no earlier subscription.
    ASSERT_TRUE(waitSubscriptions(1));
    ASSERT_EQ(publish(port, QStringLiteral("mqttv311"), QStringLiteral("keep/me"), QStringLiteral("live"), 1), 0);
    ASSERT_TRUE(sub.waitFinished(15000));
    // The stored one arrives with the retain flag; a live one never does.
    EXPECT_EQ(sub.outputLines(), (QStringList { "1 1 keep/me kept", "1 0 keep/me live" }));

    // An empty retained message clears it.
    ASSERT_EQ(publish(port, QStringLiteral("mqttv311"), QStringLiteral("keep/me"), QString(), 0, { "-r" }), 0);
    EXPECT_EQ(broker.retainedCount(), 0);
}

TEST_F(MqttBrokerInterop, CheckUserHookRefusesLogin)
{
    QStringList seen;
    // Each login attempt is recorded as user/password/clientId, and only good/secret is accepted.
    // seen is cleared per version, so each pass must show exactly the one refused attempt.
    broker.setCheckUserHook([&](const QString& user, const QString& password, const QString& clientId) {
        seen.append(user + "/" + password + "/" + clientId);
        return user == "good" && password == "secret";
    });
    for (const auto& version : kVersions) {
        SCOPED_TRACE(version.toStdString());
        seen.clear();
        // A refused CONNACK makes mosquitto_pub exit non-zero.
        EXPECT_NE(publish(port, version, QStringLiteral("t"), QStringLiteral("m"), 1,
                      { "-u", "bad", "-P", "guess", "-i", "refused-one" }),
            0);
        EXPECT_EQ(seen, QStringList { "bad/guess/refused-one" });
        EXPECT_EQ(publish(port, version, QStringLiteral("t"), QStringLiteral("m"), 1,
                      { "-u", "good", "-P", "secret", "-i", "allowed-one" }),
            0);
    }
    // The refusal must be logged with its reason, yet no monitor line may contain the password
    // that was tried.
    EXPECT_TRUE(monitorContains(QStringLiteral("bad user name or password")));
    for (const auto& line : std::as_const(monitorLines))
        EXPECT_FALSE(line.contains(QStringLiteral("guess"))) << line.toStdString();
}

TEST_F(MqttBrokerInterop, RefusesPacketsOverTheSizeBound)
{
    // A 2000-byte payload alone is over the 1024-byte bound. A 500-byte payload plus its topic,
    // packet id and headers stays under it.
    broker.setMaxPacketSize(1024);
    PeerProcess sub(QStringLiteral("mosquitto_sub"),
        subscriberArgs(port, QStringLiteral("mqttv311"), { QStringLiteral("size/#") }, 0, 1));
    ASSERT_TRUE(waitSubscriptions(1));
    // The oversized publish is refused, so mosquitto_pub fails and the monitor names the limit.
    EXPECT_NE(publish(port, QStringLiteral("mqttv311"), QStringLiteral("size/big"), QString(2000, 'x'), 1), 0);
    EXPECT_TRUE(monitorContains(QStringLiteral("larger than the limit of 1024 bytes")));
    EXPECT_EQ(publish(port, QStringLiteral("mqttv311"), QStringLiteral("size/small"), QString(500, 'y'), 1), 0);
    ASSERT_TRUE(sub.waitFinished(15000));
    // Only the small message reaches the QoS 0 subscriber, delivered at min(0, 1) = 0.
    EXPECT_EQ(sub.outputLines(), QStringList { "0 0 size/small " + QString(500, 'y') });
}

} // namespace

// Held, the broker acknowledges no publish: the sensor's events wait, in order, until a subscriber has arrived and
// the hold ends; then each is acknowledged and routed to it. A connection closed meanwhile drops what it held
// unacknowledged, so its sender still has it.
TEST_F(MqttBrokerInterop, HeldPublishesWaitForTheSubscriberAndAreAcknowledgedAfterTheHold)
{
    broker.setHoldPublishes(true);
    PeerProcess pub(QStringLiteral("mosquitto_pub"),
        { "-h", "127.0.0.1", "-p", QString::number(port), "-V", "mqttv311", "-q", "1", "-t", "held/test", "-l" });
    ASSERT_TRUE(pub.started());
    // Three lines, three publishes; the last one closes standard input, so mosquitto_pub ends after its PUBACKs.
    ASSERT_TRUE(pub.write("one\ntwo\nthree\n"));
    pub.closeWriteChannel();
    // All three publishes must be held before a subscriber exists. While held they get no PUBACK,
    // so the publisher cannot finish.
    ASSERT_TRUE(waitFor([&] { return broker.heldPackets() >= 3; }, 15000));
    EXPECT_FALSE(pub.finished());

    const int before = subscriptions;
    PeerProcess sub(QStringLiteral("mosquitto_sub"), subscriberArgs(port, "mqttv311", { "held/test" }, 1, 3));
    ASSERT_TRUE(waitSubscriptions(before + 1));
    // A subscriber being present is not enough: the publisher still waits until the hold is
    // lifted.
    EXPECT_FALSE(pub.finished());
    broker.setHoldPublishes(false);
    // Checked without waitFor, so lifting the hold must release the held packets within the
    // setHoldPublishes(false) call itself.
    EXPECT_EQ(broker.heldPackets(), 0);
    ASSERT_TRUE(sub.waitFinished(15000));
    // The three lines arrive in the order they were written, so releasing keeps the arrival order.
    EXPECT_EQ(sub.outputLines(), QStringList({ "1 0 held/test one", "1 0 held/test two", "1 0 held/test three" }));
    ASSERT_TRUE(pub.waitFinished(15000));
    EXPECT_EQ(pub.exitCode(), 0);

    // Held and then cut off: nothing was acknowledged, nothing is routed.
    broker.setHoldPublishes(true);
    RawPeer sensor;
    ASSERT_TRUE(sensor.connectTo(port));
    pelm::mqtt::MqttConnectFields fields;
    fields.level = pelm::mqtt::kLevel311;
    fields.clientId = "held-sensor";
    sensor.send(pelm::mqtt::MqttPacketWriter::connect(fields));
    pelm::mqtt::MqttFrame frame;
    ASSERT_TRUE(sensor.waitForPacket(frame, int(pelm::mqtt::PacketType::Connack)));
    // QoS 1 with packet id 7, so the broker holds it rather than acknowledging it.
    sensor.send(pelm::mqtt::MqttPacketWriter::publish("held/test", "lost?", 1, false, false, 7));
    ASSERT_TRUE(waitFor([&] { return broker.heldPackets() == 1; }));
    // abort() drops the TCP connection without a DISCONNECT while the publish is still held.
    sensor.abort();
    // Closing the connection discards its held packet, so the held count returns to zero.
    ASSERT_TRUE(waitFor([&] { return broker.heldPackets() == 0; }));
    PeerProcess late(QStringLiteral("mosquitto_sub"), subscriberArgs(port, "mqttv311", { "held/test" }, 1, 1));
    // The counter still includes the earlier subscriber after it exited, hence before + 2.
    ASSERT_TRUE(waitSubscriptions(before + 2));
    broker.setHoldPublishes(false);
    EXPECT_EQ(publish(port, "mqttv311", "held/test", "after", 1), 0);
    ASSERT_TRUE(late.waitFinished(15000));
    // Only "after" arrives, so the held "lost?" was never routed.
    EXPECT_EQ(late.outputLines(), QStringList { "1 0 held/test after" });
}
