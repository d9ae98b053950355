// A count event published by a real MQTT client travels through the program's broker and client to the
// Dizuruz handler and on to the real-time totals.
#include "MqttWrapFixture.h"
#include "collection/MQTTClientClass.h"
#include "collection/MQTTServerClass.h"
#include "net/mqtt/MqttTestPeers.h"
#include "storage/RealTimeTotalsFile.h"

#include <gtest/gtest.h>
#include <memory>

using testsupport::waitFor;

namespace {

// Each test gets its own broker on a free port, and client and broker log lines are kept apart so
// a test can wait on either.
class MqttCountEventPathTest : public MqttWrapFixture {
protected:
    void SetUp() override
    {
        // Base SetUp must run first: it makes the folders and sets the program folder and clock
        // that the writes below rely on.
        MqttWrapFixture::SetUp();
        writeGlobal(1);
        registerCounter("AIO-1001", "1001", { device("SITE1", "DOOR", 1, 2), device("SITE1", "SIDE", 3, 4) });
        registerCounter("AIO-2002", "2002", { device("SITE2", "GATE", 1, 2) });
        server.OnLog = [this](MQTTServerClass*, const QString& text) { serverLines.append(text); };
        startOnFreePort(server, port);
    }

    // With record set, a recorder stands in for the file store's real-time totals.
    void startClient(bool record = true)
    {
        // recordRealTime must swap the handler's writer before Start; with record false the file
        // store writes the real totals files, which the midnight test reads.
        client = std::make_unique<MQTTClientClass>();
        client->AddSubscription("/GikenTrastem/PassernetAIO/+/+");
        client->OnLog = [this](MQTTClientClass*, const QString& text) { lines.append(text); };
        if (record)
            recordRealTime(*client->DizuruzHandler);
        QString errorText;
        // Fourth argument false means events are counted; handler kind 1 comes from the global
        // settings written in SetUp.
        ASSERT_TRUE(client->Start("127.0.0.1", port, errorText, false, "N"));
        ASSERT_EQ(client->HandlerKind, 1);
        // Publishing before the broker has approved the subscription could lose the message.
        ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 1; }));
    }

    // Publishes and waits until the client has logged the end of the message.
    void publish(const QString& version, const QString& payload, int qos = 1, const QStringList& extra = {})
    {
        // Counted and refused messages alike end with this line, so its count before publishing is
        // the baseline to wait past.
        const qsizetype ends = lines.count("MESSAGE END");
        ASSERT_EQ(mqtttest::publish(port, version, "/GikenTrastem/PassernetAIO/1001/1", payload, qos, extra), 0);
        ASSERT_TRUE(waitFor([&] { return lines.count("MESSAGE END") > ends; }, 10000));
    }

    // The line the log shows right after the last message.
    QString lineAfterLastMessage() const
    {
        // Empty when no message has ended yet or the marker is the last line, so a test expecting
        // a reason fails instead of indexing past the list.
        const qsizetype end = lines.lastIndexOf("MESSAGE END");
        return end >= 0 && end + 1 < lines.size() ? lines[end + 1] : QString();
    }

    MQTTServerClass server;
    quint16 port = 0;
    std::unique_ptr<MQTTClientClass> client;
    QStringList lines;
    QStringList serverLines;
};

// The second event, B to R under area E, names SIDE's lines, so OUT goes to SIDE; three records
// for three QoS levels show each event was counted once.
TEST_F(MqttCountEventPathTest, EventsOfBothProtocolVersionsAreCountedOnTheirDirection)
{
    startClient();
    publish("mqttv31", event("1001", "IN", "A", "B", "N"), 0);
    publish("mqttv311", event("1001", "OUT", "B", "R", "E"), 1);
    publish("mqttv311", event("2002", "OUT", "A", "B", "N"), 2);
    ASSERT_EQ(m_realTime.size(), 3u);
    EXPECT_EQ(m_realTime[0].deviceId, "DOOR");
    EXPECT_EQ(m_realTime[0].in, 1);
    EXPECT_EQ(m_realTime[1].deviceId, "SIDE");
    EXPECT_EQ(m_realTime[1].out, 1);
    EXPECT_EQ(m_realTime[2].siteId, "SITE2");
    EXPECT_EQ(m_realTime[2].out, 1);
}

TEST_F(MqttCountEventPathTest, RefusedEventsShowTheirReasonAfterTheMessage)
{
    startClient();
    struct RefusedCase {
        QString payload;
        QString line;
    };
    // A pre-2001 device time, a serial no counter has, a payload missing a comma, and a serial
    // given as an array.
    const RefusedCase cases[] = {
        { event("1001", "IN", "A", "B", "N", "2000-06-01T12:00:00"), "Date has not been set on the Dizuruz" },
        { event("7777", "IN"), "Could not find a device with serial number 7777 from 2 counters." },
        { "{\"serialid\":\"1001\" \"time\"}", "Count event refused: not a JSON object" },
        { "{\"serialid\":[1],\"time\":\"2024-03-15T10:30:00\",\"direction\":\"IN\"}",
            "Count event refused: member \"serialid\" is neither a text nor a number" },
    };
    for (const auto& c : cases) {
        publish("mqttv311", c.payload);
        EXPECT_EQ(lineAfterLastMessage(), c.line) << c.payload.toStdString();
    }
    EXPECT_TRUE(m_realTime.empty());
    // The broker and the client keep working.
    publish("mqttv31", event("1001", "IN"));
    EXPECT_EQ(m_realTime.size(), 1u);
}

TEST_F(MqttCountEventPathTest, OnlyWholeJsonObjectsOnCountTopicsReachTheHandler)
{
    startClient();
    publish("mqttv311", event("1001", "IN") + "\n");
    publish("mqttv311", " " + event("1001", "IN"));
    EXPECT_TRUE(m_realTime.empty());
    const qsizetype ends = lines.count("MESSAGE END");
    // Restarting sends the new other/# subscription; the message on other/1001 still ends with a
    // logged message end but is not counted.
    client->AddSubscription("other/#");
    QString errorText;
    client->Stop(errorText);
    ASSERT_TRUE(client->Start("127.0.0.1", port, errorText, false, "N"));
    ASSERT_TRUE(waitFor([&] { return serverLines.contains("Subscription Approval other/# @ AT_MOST_ONCE"); }));
    ASSERT_EQ(mqtttest::publish(port, "mqttv311", "other/1001", event("1001", "IN"), 0), 0);
    ASSERT_TRUE(waitFor([&] { return lines.count("MESSAGE END") > ends; }, 10000));
    EXPECT_TRUE(m_realTime.empty());
}

TEST_F(MqttCountEventPathTest, SkippedEventsAreLoggedButNotCounted)
{
    startClient();
    QString errorText;
    client->Stop(errorText);
    // With true the payload is only logged; two approvals are awaited, one for each start.
    ASSERT_TRUE(client->Start("127.0.0.1", port, errorText, true, "N"));
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 2; }));
    publish("mqttv311", event("1001", "IN"));
    EXPECT_TRUE(m_realTime.empty());
    EXPECT_TRUE(lines.contains(event("1001", "IN")));
}

TEST_F(MqttCountEventPathTest, RetainedEventIsNotCountedAgainAtTheNextStart)
{
    startClient();
    publish("mqttv311", event("1001", "IN"), 1, { "-r" });
    ASSERT_EQ(m_realTime.size(), 1u);

    // The next MQTT start subscribes again and the broker hands over the retained event.
    QString errorText;
    client->Stop(errorText);
    // Taken after Stop, so only the broker's retained copy at the new start can raise it.
    const qsizetype ends = lines.count("MESSAGE END");
    ASSERT_TRUE(client->Start("127.0.0.1", port, errorText, false, "N"));
    ASSERT_TRUE(waitFor([&] { return lines.count("MESSAGE END") > ends; }, 10000));
    EXPECT_EQ(lineAfterLastMessage(), "Retained count event not counted again");
    EXPECT_EQ(m_realTime.size(), 1u);
}

TEST_F(MqttCountEventPathTest, RealTimeTotalsFileStartsAgainAfterMidnight)
{
    // No recorder, so the real store writes SITE1-DOOR.pelmrt, two seconds before midnight.
    m_clock.set(pelm::DateTime::encodeDateTime(2024, 3, 15, 23, 59, 58));
    startClient(false);
    const QString totals = dataPath() + "RealTime/SITE1-DOOR.pelmrt";
    publish("mqttv31", event("1001", "IN"));
    publish("mqttv311", event("1001", "IN"));
    publish("mqttv311", event("1001", "OUT"));
    // The totals file follows the events within milliseconds; written now, it holds them all.
    pelm::RealTimeTotalsFile::flush();
    // Two IN and one OUT give 2,1, stamped with the clock's time to the millisecond.
    EXPECT_EQ(testsupport::readFile(totals), QByteArray("20240315235958000,2,1\r\n"));

    m_clock.set(pelm::DateTime::encodeDateTime(2024, 3, 16, 0, 0, 1));
    publish("mqttv311", event("1001", "OUT"));
    // After midnight the line holds only the new day's totals: the one OUT gives 0,1.
    EXPECT_EQ(testsupport::readFile(totals), QByteArray("20240316000001000,0,1\r\n"));
    // The side door's line went to its own file.
    publish("mqttv311", event("1001", "IN", "B", "R", "E"));
    EXPECT_EQ(
        testsupport::readFile(dataPath() + "RealTime/SITE1-SIDE.pelmrt"), QByteArray("20240316000001000,1,0\r\n"));
}

} // namespace
