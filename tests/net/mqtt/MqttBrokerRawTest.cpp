// Our broker against raw sockets: keep-alive, takeover, QoS 2 duplicates and hostile bytes.
#include "MqttBrokerFixture.h"

#include "net/mqtt/MqttPacketReader.h"

#include <QThread>

using namespace mqtttest;
using namespace pelm::mqtt;
using testsupport::waitFor;

namespace {

QByteArray subscribePacket(quint16 id, const QByteArray& filter, quint8 qos)
{
    // One filter per SUBSCRIBE, which keeps the SUBACK at exactly three body bytes.
    return MqttPacketWriter::subscribe(id, { { filter, qos } });
}

// Subscribes a raw peer and waits for its SUBACK.
bool subscribeRaw(RawPeer& peer, const QByteArray& filter, quint8 qos)
{
    peer.send(subscribePacket(1, filter, qos));
    MqttFrame frame;
    // The SUBACK body is the two-byte packet id followed by one return code per filter. Requiring
    // byte 2 to equal the requested QoS fails both on a lower grant and on a 0x80 refusal.
    return peer.waitForPacket(frame, int(PacketType::Suback)) && frame.body.size() == 3 && frame.body[2] == char(qos);
}

// Reads the PUBLISH variable header: the length-prefixed topic, then a packet id only when the QoS
// is above zero. The rest of the body is the payload.
QByteArray publishedPayload(const MqttFrame& frame)
{
    MqttPacketReader reader(frame.body);
    QByteArray topic;
    quint16 id = 0;
    reader.readLengthPrefixed(topic);
    // Bits 1 and 2 of the fixed-header flags hold the QoS; for example, flags 0x02 mean QoS 1, so
    // a packet id follows the topic.
    if ((frame.flags() >> 1) & 0x03)
        reader.readUInt16(id);
    return reader.readRest();
}

class MqttBrokerRaw : public MqttBrokerFixture { };

TEST_F(MqttBrokerRaw, ClosesSilentClientAfterOneAndAHalfKeepAlives)
{
    QList<int> failures;
    QObject::connect(&broker, &MqttBroker::failure, [&](const QString&, int reason) { failures.append(reason); });
    RawPeer watcher;
    ASSERT_TRUE(connectRaw(watcher, port, "watcher"));
    ASSERT_TRUE(subscribeRaw(watcher, "will/#", 0));

    RawPeer silent;
    // A keep-alive of 1 second and a will on will/silent; after CONNECT this peer never sends
    // another byte.
    ASSERT_TRUE(connectRaw(silent, port, "silent", 1, "will/silent", "gone"));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(silent.waitClosed(6000));
    // One and a half keep-alives is 1500 ms. The 1300 ms lower bound leaves some margin, but it
    // would catch a close after a single keep-alive.
    EXPECT_GE(timer.elapsed(), 1300);
    // Exactly one failure is reported, and its reason is the keep-alive timeout.
    EXPECT_EQ(failures, QList<int> { KeepAliveTimeout });
    MqttFrame will;
    // A keep-alive timeout counts as an abnormal end, so the silent client's will reaches the
    // watcher.
    ASSERT_TRUE(watcher.waitForPacket(will, int(PacketType::Publish)));
    EXPECT_EQ(publishedPayload(will), "gone");
    EXPECT_TRUE(monitorContains("keep-alive 1 s"));
}

TEST_F(MqttBrokerRaw, KeepsClientThatPings)
{
    RawPeer pinger;
    ASSERT_TRUE(connectRaw(pinger, port, "pinger", 1));
    // Six rounds about 500 ms apart last around 3 seconds, twice the 1.5 second limit. The
    // connection survives only because each PINGREQ restarts the keep-alive timer.
    for (int i = 0; i < 6; ++i) {
        pinger.send(MqttPacketWriter::empty(PacketType::Pingreq));
        MqttFrame frame;
        ASSERT_TRUE(pinger.waitForPacket(frame, int(PacketType::Pingresp)));
        // The condition is never true, so this simply waits out its 500 ms.
        waitFor([] { return false; }, 500);
    }
    EXPECT_TRUE(pinger.isConnected());
    EXPECT_EQ(broker.clientCount(), 1);
}

TEST_F(MqttBrokerRaw, SecondConnectionWithSameIdTakesOver)
{
    int obituaries = 0;
    // Counts wills passed to the obituary hook; a takeover must not count as a loss.
    broker.setObituaryHook([&](const QString&, QString&, QByteArray&, int&) { ++obituaries; });
    RawPeer first;
    ASSERT_TRUE(connectRaw(first, port, "same-id", 60, "will/same", "first"));
    ASSERT_TRUE(subscribeRaw(first, "t/#", 0));
    RawPeer second;
    ASSERT_TRUE(connectRaw(second, port, "same-id"));
    // The broker closes the older connection with the same client id instead of refusing the
    // newcomer.
    ASSERT_TRUE(first.waitClosed());
    EXPECT_EQ(broker.clientCount(), 1);
    EXPECT_EQ(obituaries, 0);
    // The newcomer starts clean and is served normally.
    ASSERT_TRUE(subscribeRaw(second, "t/#", 1));
    RawPeer publisher;
    ASSERT_TRUE(connectRaw(publisher, port, "publisher"));
    publisher.send(MqttPacketWriter::publish("t/x", "after", 1, false, false, 3));
    MqttFrame frame;
    ASSERT_TRUE(second.waitForPacket(frame, int(PacketType::Publish)));
    EXPECT_EQ(publishedPayload(frame), "after");
}

TEST_F(MqttBrokerRaw, RoutesQos2OnceAndFinishesTheFlows)
{
    RawPeer subscriber;
    ASSERT_TRUE(connectRaw(subscriber, port, "sub"));
    ASSERT_TRUE(subscribeRaw(subscriber, "q2/#", 2));
    RawPeer publisher;
    ASSERT_TRUE(connectRaw(publisher, port, "pub"));

    publisher.send(MqttPacketWriter::publish("q2/a", "once", 2, false, false, 7));
    // The duplicate flag is set and the id is the same, so this is a resend of the packet before
    // it. Each copy gets a PUBREC, but the subscriber must see "once" only one time.
    publisher.send(MqttPacketWriter::publish("q2/a", "once", 2, false, true, 7)); // resent before PUBREL
    MqttFrame frame;
    ASSERT_TRUE(publisher.waitForPacket(frame, int(PacketType::Pubrec)));
    ASSERT_TRUE(publisher.waitForPacket(frame, int(PacketType::Pubrec)));
    publisher.send(MqttPacketWriter::ack(PacketType::Pubrel, 7));
    ASSERT_TRUE(publisher.waitForPacket(frame, int(PacketType::Pubcomp)));
    // PUBCOMP carries only the packet id, 7, as two big-endian bytes.
    EXPECT_EQ(frame.body, QByteArray::fromHex("0007"));
    // The id is free again: the same id now carries a new message.
    publisher.send(MqttPacketWriter::publish("q2/a", "twice", 2, false, false, 7));
    ASSERT_TRUE(publisher.waitForPacket(frame, int(PacketType::Pubrec)));

    QList<QByteArray> payloads;
    for (int i = 0; i < 2; ++i) {
        MqttFrame delivery;
        ASSERT_TRUE(subscriber.waitForPacket(delivery, int(PacketType::Publish)));
        // QoS 2 both ways, so the delivery keeps QoS 2 and carries a packet id.
        EXPECT_EQ((delivery.flags() >> 1) & 3, 2);
        payloads.append(publishedPayload(delivery));
        // The subscriber side of the flow: PUBREC -> PUBREL -> PUBCOMP.
        const QByteArray id = delivery.body.mid(2 + 4, 2);
        MqttPacketReader reader(id);
        quint16 packetId = 0;
        ASSERT_TRUE(reader.readUInt16(packetId));
        subscriber.send(MqttPacketWriter::ack(PacketType::Pubrec, packetId));
        MqttFrame pubrel;
        ASSERT_TRUE(subscriber.waitForPacket(pubrel, int(PacketType::Pubrel)));
        // PUBREL must carry the fixed-header flags 0x02, and its body is the same packet id.
        EXPECT_EQ(pubrel.flags(), 0x02);
        EXPECT_EQ(pubrel.body, id);
        subscriber.send(MqttPacketWriter::ack(PacketType::Pubcomp, packetId));
    }
    EXPECT_EQ(payloads, (QList<QByteArray> { "once", "twice" }));
    waitFor([] { return false; }, 200);
    subscriber.received(); // nothing more may have come
    EXPECT_TRUE(subscriber.received().isEmpty());
}

TEST_F(MqttBrokerRaw, UnsubscribeStopsDelivery)
{
    RawPeer subscriber;
    ASSERT_TRUE(connectRaw(subscriber, port, "sub"));
    ASSERT_TRUE(subscribeRaw(subscriber, "u/+", 0));
    // UNSUBSCRIBE also needs the 0x02 fixed-header flags; its body is the packet id 9 and the
    // filter.
    MqttPacketWriter unsubscribe(PacketType::Unsubscribe, 0x02);
    unsubscribe.addUInt16(9);
    unsubscribe.addLengthPrefixed("u/+");
    subscriber.send(unsubscribe.finish());
    MqttFrame frame;
    ASSERT_TRUE(subscriber.waitForPacket(frame, int(PacketType::Unsuback)));
    // UNSUBACK echoes packet id 9.
    EXPECT_EQ(frame.body, QByteArray::fromHex("0009"));
    // Both publishes come from one connection, so "v" acts as a marker. If the first PUBLISH the
    // subscriber sees is "yes", then "u/1" was not delivered before it.
    ASSERT_TRUE(subscribeRaw(subscriber, "v", 0));
    RawPeer publisher;
    ASSERT_TRUE(connectRaw(publisher, port, "pub"));
    publisher.send(MqttPacketWriter::publish("u/1", "no", 0, false, false, 0));
    publisher.send(MqttPacketWriter::publish("v", "yes", 0, false, false, 0));
    ASSERT_TRUE(subscriber.waitForPacket(frame, int(PacketType::Publish)));
    EXPECT_EQ(publishedPayload(frame), "yes");
}

TEST_F(MqttBrokerRaw, RefusesProtocolLevelsItDoesNotSpeak)
{
    struct Case {
        QByteArray name;
        quint8 level;
    };
    // The name and level must belong together. Level 5 and level 3 with "MQTT", and level 4 with
    // "MQIsdp", are all pairings the broker does not accept.
    const Case cases[] = { { "MQTT", 5 }, { "MQTT", 3 }, { "MQIsdp", 4 } };
    for (const auto& c : cases) {
        MqttPacketWriter w(PacketType::Connect);
        w.addLengthPrefixed(c.name);
        w.addByte(c.level);
        // The connect flags 0x02 ask for a clean session; a keep-alive of 60 and the client id
        // "id" follow.
        w.addByte(0x02);
        w.addUInt16(60);
        w.addLengthPrefixed("id");
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port));
        peer.send(w.finish());
        MqttFrame frame;
        ASSERT_TRUE(peer.waitForPacket(frame, int(PacketType::Connack)));
        // Return code 1 is the MQTT CONNACK code for an unacceptable protocol version, and the
        // broker then closes the connection.
        EXPECT_EQ(frame.body, QByteArray::fromHex("0001"));
        EXPECT_TRUE(peer.waitClosed());
    }
}

TEST_F(MqttBrokerRaw, RefusesEmptyClientIdUnlessTheBrokerMayMakeOneUp)
{
    RawPeer v31;
    ASSERT_TRUE(v31.connectTo(port));
    v31.send(connectPacket("", kLevel31));
    MqttFrame frame;
    ASSERT_TRUE(v31.waitForPacket(frame, int(PacketType::Connack)));
    // Return code 2 is the CONNACK code for a rejected identifier: an MQTT 3.1 client must bring a
    // client id.
    EXPECT_EQ(frame.body, QByteArray::fromHex("0002"));
    EXPECT_TRUE(v31.waitClosed());

    RawPeer v311;
    // The same empty id through connectRaw is accepted, and the broker names the client with an
    // auto- prefix.
    ASSERT_TRUE(connectRaw(v311, port, ""));
    EXPECT_EQ(broker.clientCount(), 1);
    EXPECT_TRUE(broker.clientIds().value(0).startsWith("auto-"));
}

TEST_F(MqttBrokerRaw, RefusedLoginGetsConnackFourAndClose)
{
    broker.setCheckUserHook([](const QString&, const QString&, const QString&) { return false; });
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    peer.send(connectPacket("who"));
    MqttFrame frame;
    ASSERT_TRUE(peer.waitForPacket(frame, int(PacketType::Connack)));
    // Return code 4 means bad user name or password. The refused client is never counted.
    EXPECT_EQ(frame.body, QByteArray::fromHex("0004"));
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(broker.clientCount(), 0);
}

TEST_F(MqttBrokerRaw, ClosesConnectionThatNeverSendsConnect)
{
    // The connection opens but never sends CONNECT; after 300 ms the broker closes it and logs
    // that value.
    broker.setConnectTimeoutMs(300);
    RawPeer idle;
    ASSERT_TRUE(idle.connectTo(port));
    EXPECT_TRUE(idle.waitClosed(5000));
    EXPECT_TRUE(monitorContains("no CONNECT within 300 ms"));
}

// Each hostile opening closes only its own connection; the broker then still serves a normal client.
TEST_F(MqttBrokerRaw, HostileBytesCloseOnlyTheirConnection)
{
    int obituaries = 0;
    broker.setObituaryHook([&](const QString&, QString&, QByteArray&, int&) { ++obituaries; });
    // Set so that the "connect over the size bound" case is over it while the valid CONNECT
    // packets stay well under it.
    broker.setMaxPacketSize(64 * 1024);
    RawPeer bystander;
    ASSERT_TRUE(connectRaw(bystander, port, "bystander"));
    // "#" makes the bystander receive every PUBLISH, including the wills that hostile clients
    // leave behind.
    ASSERT_TRUE(subscribeRaw(bystander, "#", 0));

    const QByteArray connect = connectPacket("hostile");
    const QByteArray connectWithWill = connectPacket("hostile", kLevel311, 60, "will/hostile", "w");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool afterConnect;
    };
    // Cases with afterConnect false are written on a bare TCP connection. The others first
    // complete a CONNECT with a will, so each of those also counts on one will. The trailing-bytes
    // case adds 2 to the valid CONNECT's single remaining-length byte and appends two bytes. That
    // holds only while that length stays below 128 and fits in one byte.
    const Case cases[] = {
        { "http request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false },
        { "random bytes", QByteArray::fromHex("deadbeef00ff13370a0d"), false },
        { "publish before connect", MqttPacketWriter::publish("a", "b", 0, false, false, 0), false },
        { "huge remaining length", QByteArray::fromHex("30ffffff7f") + QByteArray(100, 'x'), false },
        { "five length bytes", QByteArray::fromHex("10ffffffff01"), false },
        { "connect over the size bound", QByteArray::fromHex("1081808001"), false },
        { "connect with string longer than packet", QByteArray::fromHex("100c00ff4d5154540402003c0001"), false },
        { "connect with unknown protocol", QByteArray::fromHex("10090004584d5454040200"), false },
        { "connect cut inside client id", QByteArray::fromHex("100f00044d5154540402003c0005616263"), false },
        { "connect with reserved flag", QByteArray::fromHex("100d00044d5154540403003c000161"), false },
        { "connect with password only", QByteArray::fromHex("100f00044d5154540442003c0001610001"), false },
        { "connect with trailing bytes", connect.left(1) + char(connect[1] + 2) + connect.mid(2) + "zz", false },
        { "second connect", connect, true },
        { "publish qos 3", QByteArray::fromHex("36050001610001"), true },
        { "publish to wildcard", MqttPacketWriter::publish("a/#", "x", 0, false, false, 0), true },
        { "publish to invalid utf-8", MqttPacketWriter::publish("a\xff", "x", 0, false, false, 0), true },
        { "publish qos 1 id 0", MqttPacketWriter::publish("a", "x", 1, false, false, 0), true },
        { "publish with no topic", QByteArray::fromHex("300100"), true },
        { "subscribe without filters", QByteArray::fromHex("82020001"), true },
        { "subscribe cut short", QByteArray::fromHex("8206000100056162"), true },
        { "subscribe qos 3", subscribePacket(1, "a", 3), true },
        { "subscribe wrong flags", QByteArray::fromHex("8006000100016100"), true },
        { "puback of three bytes", QByteArray::fromHex("4003000100"), true },
        { "pingreq with body", QByteArray::fromHex("c00100"), true },
        { "reserved type 0", QByteArray::fromHex("0000"), true },
        { "reserved type 15", QByteArray::fromHex("f000"), true },
        { "connack from a client", MqttPacketWriter::connack(false, 0), true },
    };
    int expectedWills = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        if (c.afterConnect) {
            // The will makes the protocol error that follows an abnormal end, so one more obituary
            // is expected.
            ASSERT_TRUE(connectRaw(peer, port, "hostile", 60, "will/hostile", "w"));
            ++expectedWills;
        } else {
            ASSERT_TRUE(peer.connectTo(port));
        }
        peer.send(c.bytes);
        EXPECT_TRUE(peer.waitClosed(5000));
        // Each case must log its own close. The lines are cleared afterwards, so the next case
        // cannot pass on an earlier case's message.
        EXPECT_TRUE(monitorContains("Closing connection of")) << monitorLines.join('\n').toStdString();
        monitorLines.clear();
    }
    // A protocol error is an abnormal end: the will of an accepted client is published.
    EXPECT_TRUE(waitFor([&] { return obituaries == expectedWills; }));

    // Truncated packets followed by a hang-up.
    for (const QByteArray& cut : { connect.left(5), connectWithWill.left(connectWithWill.size() - 1) }) {
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port));
        peer.send(cut);
        peer.abort();
    }
    EXPECT_TRUE(waitFor([&] { return broker.clientCount() == 1; }));

    EXPECT_TRUE(bystander.isConnected());
    RawPeer publisher;
    ASSERT_TRUE(connectRaw(publisher, port, "fine"));
    publisher.send(MqttPacketWriter::publish("still/working", "yes", 0, false, false, 0));
    MqttFrame frame;
    bool sawIt = false;
    // The bystander also received the hostile wills, so non-matching publishes are skipped until
    // "yes" turns up.
    while (!sawIt && bystander.waitForPacket(frame, int(PacketType::Publish)))
        sawIt = publishedPayload(frame) == "yes";
    EXPECT_TRUE(sawIt);
}

TEST_F(MqttBrokerRaw, RefusesSingleFiltersInMqtt311)
{
    // Traced: "a/#/b" is invalid because # is not last, so it gets 0x80. ok/1 and ok/2 are granted
    // 1 and 2 and reach the limit of two, and one/too/many, over the limit, gets 0x80. The
    // connection stays open.
    broker.setMaxSubscriptionsPerClient(2);
    RawPeer peer;
    ASSERT_TRUE(connectRaw(peer, port, "filters"));
    peer.send(MqttPacketWriter::subscribe(5, { { "a/#/b", 1 }, { "ok/1", 1 }, { "ok/2", 2 }, { "one/too/many", 0 } }));
    MqttFrame frame;
    ASSERT_TRUE(peer.waitForPacket(frame, int(PacketType::Suback)));
    EXPECT_EQ(frame.body,
        QByteArray::fromHex("0005"
                            "80"
                            "01"
                            "02"
                            "80"));
    // Subscribing again to a filter it holds replaces it, even at the limit.
    peer.send(MqttPacketWriter::subscribe(6, { { "ok/1", 0 } }));
    ASSERT_TRUE(peer.waitForPacket(frame, int(PacketType::Suback)));
    EXPECT_EQ(frame.body,
        QByteArray::fromHex("0006"
                            "00"));
    EXPECT_TRUE(peer.isConnected());

    // MQTT 3.1 cannot refuse one filter: the connection is closed.
    RawPeer old;
    ASSERT_TRUE(old.connectTo(port));
    old.send(connectPacket("old", kLevel31));
    ASSERT_TRUE(old.waitForPacket(frame, int(PacketType::Connack)));
    old.send(MqttPacketWriter::subscribe(1, { { "a/#/b", 0 } }));
    EXPECT_TRUE(old.waitClosed());
}

// A subscriber that stops reading must not make the broker buffer without end.
TEST_F(MqttBrokerRaw, ClosesSubscriberThatDoesNotRead)
{
    // The backlog bound is 256 KiB and each message is 60 KiB, so several unread messages must
    // pile up before the bound is crossed.
    broker.setMaxOutputBacklog(256 * 1024);
    RawPeer stalled;
    ASSERT_TRUE(connectRaw(stalled, port, "stalled"));
    ASSERT_TRUE(subscribeRaw(stalled, "flood/#", 0));
    // The stalled peer stays connected and subscribed to flood/#, but its incoming data is no
    // longer read.
    stalled.stopReading();
    RawPeer reader;
    ASSERT_TRUE(connectRaw(reader, port, "reader"));
    ASSERT_TRUE(subscribeRaw(reader, "flood/end", 0));
    RawPeer publisher;
    ASSERT_TRUE(connectRaw(publisher, port, "flooder"));
    const QByteArray message = MqttPacketWriter::publish("flood/x", QByteArray(60 * 1024, 'f'), 0, false, false, 0);
    EXPECT_TRUE(waitFor(
        [&] {
            // Each poll sends one more message, so the flood grows until the broker gives up on
            // the stalled subscriber.
            publisher.send(message);
            return monitorContains("client does not read its messages");
        },
        30000));
    // Only the stalled subscriber was closed; the publisher and the other subscriber remain.
    EXPECT_EQ(broker.clientIds(), (QStringList { "flooder", "reader" }));
    publisher.send(MqttPacketWriter::publish("flood/end", "done", 0, false, false, 0));
    MqttFrame frame;
    // The reader, which only subscribed to flood/end, is still served after the stalled one is
    // closed.
    EXPECT_TRUE(reader.waitForPacket(frame, int(PacketType::Publish)));
}

TEST_F(MqttBrokerRaw, ReportsSessionEventsAndClientCounts)
{
    QStringList events;
    QObject::connect(&broker, &MqttBroker::deleteSession, [&](const QString& id) { events.append("delete " + id); });
    QObject::connect(&broker, &MqttBroker::restoreSession, [&](const QString& id) { events.append("restore " + id); });
    QObject::connect(&broker, &MqttBroker::storeSession, [&](const QString& id) { events.append("store " + id); });
    QObject::connect(
        &broker, &MqttBroker::clientsChanged, [&](int n) { events.append("clients " + QString::number(n)); });

    RawPeer clean;
    ASSERT_TRUE(connectRaw(clean, port, "clean"));
    MqttConnectFields fields;
    fields.clientId = "kept";
    fields.level = kLevel311;
    fields.cleanSession = false;
    RawPeer unclean;
    ASSERT_TRUE(unclean.connectTo(port));
    unclean.send(MqttPacketWriter::connect(fields));
    MqttFrame frame;
    ASSERT_TRUE(unclean.waitForPacket(frame, int(PacketType::Connack)));
    // Even with cleanSession false, the CONNACK reports no session present and return code 0.
    EXPECT_EQ(frame.body, QByteArray::fromHex("0000")); // never a session present
    ASSERT_TRUE(subscribeRaw(unclean, "s/#", 1));
    clean.send(MqttPacketWriter::publish("s/1", "unacked", 1, false, false, 1));
    ASSERT_TRUE(unclean.waitForPacket(frame, int(PacketType::Publish)));
    // The QoS 1 delivery stays unacknowledged because the peer aborts right after receiving it.
    unclean.abort(); // lost with a delivery it never acknowledged
    ASSERT_TRUE(waitFor([&] { return broker.clientCount() == 1; }));
    clean.send(MqttPacketWriter::empty(PacketType::Disconnect));
    ASSERT_TRUE(clean.waitClosed());
    ASSERT_TRUE(waitFor([&] { return broker.clientCount() == 0; }));
    // The order traced: the clean client's connect deletes its session, then the count goes to 1.
    // The unclean connect restores and then deletes "kept" before the count goes to 2. Its abort
    // stores "kept" before the count drops to 1, and the clean DISCONNECT only lowers the count to
    // 0. For each connection the session signal comes before clientsChanged.
    EXPECT_EQ(events,
        (QStringList { "delete clean", "clients 1", "restore kept", "delete kept", "clients 2", "store kept",
            "clients 1", "clients 0" }));
}

TEST_F(MqttBrokerRaw, PublishesWillAsTheObituaryHookLeavesIt)
{
    // The hook takes topic, message and QoS by reference; the broker publishes whatever the hook
    // leaves in them.
    broker.setObituaryHook([](const QString& id, QString& topic, QByteArray& message, int& qos) {
        topic = "obituaries/" + id;
        message += " (edited)";
        qos = 1;
    });
    RawPeer watcher;
    ASSERT_TRUE(connectRaw(watcher, port, "watcher"));
    ASSERT_TRUE(subscribeRaw(watcher, "obituaries/#", 2));
    RawPeer victim;
    ASSERT_TRUE(connectRaw(victim, port, "victim", 60, "will/victim", "gone"));
    victim.abort();
    MqttFrame frame;
    ASSERT_TRUE(watcher.waitForPacket(frame, int(PacketType::Publish)));
    // The hook set QoS 1 and the watcher subscribed at 2, so the will arrives at QoS 1.
    EXPECT_EQ((frame.flags() >> 1) & 3, 1);
    EXPECT_EQ(publishedPayload(frame), "gone (edited)");
    // 0x0011 is 17, the length of "obituaries/victim" (11 + 6 characters), so the topic written by
    // the hook is what was sent.
    EXPECT_TRUE(frame.body.startsWith(QByteArray::fromHex("0011") + "obituaries/victim"));
}

TEST_F(MqttBrokerRaw, StopClosesClientsAndStartUsesTheNewPort)
{
    RawPeer peer;
    ASSERT_TRUE(connectRaw(peer, port, "one"));
    // activate returns the resulting state: true when the broker is already on, and false after
    // switching it off.
    EXPECT_TRUE(broker.activate(true)); // already on: nothing changes
    EXPECT_FALSE(broker.activate(false));
    // Switching off also closes every client connection.
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(broker.clientCount(), 0);
    const quint16 other = testsupport::freePort();
    broker.setPort(other);
    ASSERT_TRUE(broker.activate(true));
    EXPECT_EQ(broker.serverPort(), other);
    RawPeer again;
    EXPECT_TRUE(connectRaw(again, other, "two"));
}

TEST_F(MqttBrokerRaw, ReportsPortInUse)
{
    MqttBroker second;
    second.setListenAddress(QHostAddress::LocalHost);
    second.setPort(port);
    // The fixture's broker already listens on this port, so the second broker cannot bind. It
    // stays disabled and keeps the reason in errorString.
    EXPECT_FALSE(second.activate(true));
    EXPECT_FALSE(second.isEnabled());
    EXPECT_FALSE(second.errorString().isEmpty());
}

} // namespace
