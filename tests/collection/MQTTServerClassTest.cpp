/*
 * Tests MQTTServerClass, which starts and stops a broker on a given port and reports through
 * OnLog, using mosquitto client processes and raw sockets as peers. SetUp installs the log handler
 * before any test starts, so every line lands in lines. logged then matches a whole line and
 * loggedStart matches a prefix. Login checks, masked passwords, restart rules and will delivery
 * are each checked through those lines or through the exit codes of the publish processes.
 */
#include "collection/MQTTServerClass.h"
#include "MqttWrapFixture.h"
#include "net/mqtt/MqttBroker.h"
#include "net/mqtt/MqttTestPeers.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {

class MQTTServerClassTest : public MqttWrapFixture {
protected:
    void SetUp() override
    {
        MqttWrapFixture::SetUp();
        server.OnLog = [this](MQTTServerClass* sender, const QString& text) {
            EXPECT_EQ(sender, &server);
            lines.append(text);
        };
    }

    // Starts on a free port, trying again when another test took it meanwhile.
    void start() { startOnFreePort(server, port); }

    bool logged(const QString& text) const { return lines.contains(text); }
    bool loggedStart(const QString& text) const
    {
        for (const QString& line : lines) {
            if (line.startsWith(text))
                return true;
        }
        return false;
    }

    MQTTServerClass server;
    quint16 port = 0;
    QStringList lines;
};

// A second Start while running returns true but keeps the first port. Only after Stop does Start
// bind the new one, which the publish to that port then proves.
TEST_F(MQTTServerClassTest, SecondStartKeepsThePortUntilStopped)
{
    start();
    EXPECT_TRUE(logged("Server Enabled: Y"));
    QString errorText;
    const quint16 other = testsupport::freePort();
    EXPECT_TRUE(server.Start(other, errorText));
    EXPECT_EQ(server.Broker->serverPort(), port);

    EXPECT_FALSE(server.Stop(errorText));
    EXPECT_FALSE(server.Enabled);
    EXPECT_TRUE(logged("Server Enabled: N"));
    EXPECT_TRUE(server.Start(other, errorText)) << errorText.toStdString();
    EXPECT_EQ(server.Broker->serverPort(), other);
    EXPECT_EQ(mqtttest::publish(other, "mqttv311", "a/b", "hello", 0), 0);
}

// errorText starts as "before", so the startsWith check shows the failure text replaces it rather
// than being appended. Broker survives the failure, and the retry after the occupant closes
// succeeds on the same port.
TEST_F(MQTTServerClassTest, PortInUseFailsWithTheReasonAndStaysForTheNextTry)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    QString errorText = "before";
    EXPECT_FALSE(server.Start(occupant.serverPort(), errorText));
    EXPECT_TRUE(errorText.startsWith("Failed to start MQTT Server. ")) << errorText.toStdString();
    EXPECT_GT(errorText.size(), QString("Failed to start MQTT Server. ").size());
    ASSERT_TRUE(server.Broker);
    occupant.close();
    EXPECT_TRUE(server.Start(occupant.serverPort(), errorText)) << errorText.toStdString();
}

// Stop on a server that never started returns false and leaves both errorText and the log empty.
TEST_F(MQTTServerClassTest, StopWithoutStartChangesNothing)
{
    QString errorText;
    EXPECT_FALSE(server.Stop(errorText));
    EXPECT_TRUE(errorText.isEmpty());
    EXPECT_TRUE(lines.isEmpty());
}

TEST_F(MQTTServerClassTest, EveryLoginIsAcceptedByDefaultAndThePasswordIsNeverLogged)
{
    start();
    for (const char* version : { "mqttv31", "mqttv311" }) {
        EXPECT_EQ(mqtttest::publish(port, version, "a/b", "x", 1, { "-u", "sensor", "-P", "Secret-42" }), 0) << version;
        EXPECT_EQ(mqtttest::publish(port, version, "a/b", "x", 1), 0) << version;
    }
    EXPECT_TRUE(logged("Check user: sensor/****"));
    EXPECT_TRUE(logged("Check user: /****"));
    EXPECT_TRUE(loggedStart("Client connected  = "));
    EXPECT_TRUE(loggedStart("Delete session for "));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("Secret-42")) << line.toStdString();
}

// Once a login is set, only the exact user and password pair is accepted. A publish process that
// exits with 0 counts as accepted, and each case runs under both protocol versions.
TEST_F(MQTTServerClassTest, LoginFromSettingsIsRequiredOnceSet)
{
    writePush("pelm", "Secret-42");
    start();
    struct LoginCase {
        QStringList credentials;
        bool accepted;
    };
    const LoginCase cases[] = {
        { {}, false },
        { { "-u", "pelm", "-P", "wrong" }, false },
        { { "-u", "other", "-P", "Secret-42" }, false },
        { { "-u", "pelm", "-P", "Secret-42" }, true },
    };
    for (const char* version : { "mqttv31", "mqttv311" }) {
        for (const auto& c : cases) {
            const int exitCode = mqtttest::publish(port, version, "a/b", "x", 1, c.credentials);
            EXPECT_EQ(exitCode == 0, c.accepted) << version << " " << c.credentials.join(' ').toStdString();
        }
    }
    EXPECT_TRUE(logged("Login refused for user pelm"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("Secret-42")) << line.toStdString();
}

TEST_F(MQTTServerClassTest, SubscriptionsAreGrantedAsAskedAndWillsReachSubscribers)
{
    start();
    for (const char* version : { "mqttv31", "mqttv311" }) {
        // Cleared on each round, so the approval and will checks see only this version's lines.
        lines.clear();
        mqtttest::PeerProcess watcher("mosquitto_sub",
            { "-h", "127.0.0.1", "-p", QString::number(port), "-V", version, "-t", "will/#", "-q", "2", "-v" });
        ASSERT_TRUE(watcher.started());
        // The watcher asks for QoS 2, and the approval must name EXACTLY_ONCE, showing the grant
        // equals the request.
        ASSERT_TRUE(waitFor([&] { return logged("Subscription Approval will/# @ EXACTLY_ONCE"); }, 10000));

        mqtttest::RawPeer sensor;
        // The raw peer registers the will topic "will/sensor-7" with the message "gone". Aborting
        // it without a DISCONNECT makes the broker publish that will to the watcher.
        ASSERT_TRUE(mqtttest::connectRaw(sensor, port, "sensor-7", 60, "will/sensor-7", "gone"));
        sensor.abort();
        EXPECT_TRUE(waitFor([&] { return watcher.output().contains("will/sensor-7 gone"); }, 10000))
            << watcher.output().toStdString();
        EXPECT_TRUE(logged("Obituary approval. Topic: will/sensor-7 with message gone"));
        EXPECT_TRUE(logged("sensor-7 failed at 10:30:45 gone"));
    }
}

} // namespace
