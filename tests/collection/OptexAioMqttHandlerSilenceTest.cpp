// The count-event handler with the SQL Server store against a server that takes the connection and then never
// answers: the store's calls wait out their time-outs on the handler's worker while the GUI thread goes on serving
// the program's MQTT broker and FTP server; events that came meanwhile are counted in order once the server
// answers; the number of waiting events is bounded; a stop waits only for the call in progress.
#include "CollectTestSupport.h"
#include "MqttWrapFixture.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/MQTTClientClass.h"
#include "collection/MQTTServerClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/PelmFTPServerClass.h"
#include "net/mqtt/MqttTestPeers.h"
#include "platform/db/ScriptedServer.h"
#include "sqlstore/DatabaseHandler.h"
#include "support/AuthorisedClientColumns.h"
#include "support/tds/TdsTestServer.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace pelm;
using testsupport::ClientColumns;
using testsupport::waitFor;

namespace {

std::vector<DbValue> clientRow(int clientKey, const QString& serial, int deviceKey, const QString& deviceId)
{
    return { clientKey, "CL-" + serial, 13, "Y", DbValue::dateTime(45000.5), "", serial, "2.1", 0, 0, 1,
        DbValue::dateTime(45001.0), DbValue::dateTime(45002.0), "", "N", deviceKey, "SITE1", "Site", "Device", deviceId,
        "Y", "", DbValue::dateTime(0.0) };
}

QString direction(const QString& device, int in, int out)
{
    return QStringLiteral("<Brindlecot:BC11Device>")
        + collecttest::value("FileName", "/srv/C_SITE1_" + device + "_20231124_1.txt")
        + collecttest::value("UniqueID", "SITE1" + device) + collecttest::value("BC11SiteID", "SITE1")
        + collecttest::value("BC11DeviceID", device) + collecttest::value("PelmSiteID", "SITE1")
        + collecttest::value("PelmDeviceID", device) + collecttest::value("BC11InCol", QString::number(in))
        + collecttest::value("BC11OutCol", QString::number(out)) + QStringLiteral("</Brindlecot:BC11Device>");
}

struct Increment {
    int deviceKey;
    int in;
    int out;
    double update;
};

class OptexAioMqttHandlerSilenceTest : public MqttWrapFixture {
protected:
    // Long enough for the round trips below on a loaded machine; the tests never wait it out more than twice.
    static constexpr int LoginTimeoutSeconds = 20;

    void SetUp() override
    {
        MqttWrapFixture::SetUp();
        ASSERT_TRUE(testsupport::writeFile(programPath() + "PelmPull.xml",
            collecttest::pullDocument(QStringLiteral("<Brindlecot:BC11Devices>") + direction("DOOR", 1, 2)
                + direction("GATE", 1, 2) + QStringLiteral("</Brindlecot:BC11Devices>"))
                .toUtf8()));
        ScriptedReply clients;
        clients.columns(ClientColumns);
        clients.row(clientRow(1, "1001", 101, "DOOR"));
        clients.row(clientRow(2, "2002", 201, "GATE"));
        clients.output("@intErrorCode", 0).output("@strErrorMessage", "");
        server.on("PhysicalDeviceClientsGetAll", clients);
        server.onCall("RealTimeIncRegional", [this](const ScriptedCall& call) {
            std::lock_guard lock(mutex);
            increments.push_back(
                { call.parameter("@int_DeviceKey")->value.toInt(), call.parameter("@int_In")->value.toInt(),
                    call.parameter("@int_Out")->value.toInt(), call.parameter("@dt_UpdateTime")->value.toDateTime() });
            return ScriptedReply();
        });
        tds.start();
        writeDatabaseGlobal(tds.connectionString() + QStringLiteral(";Connect Timeout=%1").arg(LoginTimeoutSeconds));
    }

    void TearDown() override
    {
        tds.stop();
        MqttWrapFixture::TearDown();
    }

    // From now on a new connection gets its PRELOGIN answered and nothing more, as a server hung in its login.
    void fallSilent() { tds.setSilence(tdstest::TdsTestServer::Silence::AfterPreLogin); }
    // Waits until a connection attempt beyond the given number of PRELOGINs is inside its login.
    bool waitLoginStarted(size_t preLoginsBefore)
    {
        return waitFor([&] { return tds.preLoginEncryptions().size() > preLoginsBefore; }, 30000);
    }

    std::vector<Increment> recorded()
    {
        std::lock_guard lock(mutex);
        return increments;
    }

    QString silenceText() const
    {
        return QStringLiteral("The database server 127.0.0.1,%1 did not answer within %2 seconds.")
            .arg(tds.port())
            .arg(LoginTimeoutSeconds);
    }

    ScriptedServer server;
    tdstest::TdsTestServer tds { server };
    std::mutex mutex;
    std::vector<Increment> increments;
};

// Runs curl to upload a file to the FTP server on this thread, the event loop serving it meanwhile.
int curlUpload(quint16 port, const QString& password, const QString& file)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("--user"),
            QStringLiteral("root:") + password, QStringLiteral("-T"), file,
            QStringLiteral("ftp://127.0.0.1:%1/").arg(port) });
    if (!curl.waitForStarted(10000))
        return -1;
    if (!waitFor([&] { return curl.state() == QProcess::NotRunning; }, 90000)) {
        curl.kill();
        curl.waitForFinished(5000);
        return -1;
    }
    return curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
}

TEST_F(OptexAioMqttHandlerSilenceTest, TheBrokerAndTheFtpServerServeWhileTheStoreWaitsAndLaterEventsAreCountedInOrder)
{
    // The program's FTP server, on a port of its own.
    const quint16 ftpPort = testsupport::freePort();
    const QString ftpRoot = m_temp.path() + "ftp root";
    const QString password = QStringLiteral("Secret-Pass1");
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ftpPort);
        settings.Username = QStringLiteral("root");
        settings.Password = password;
        settings.RootDirectory = ftpRoot;
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
    }
    PelmFTPServerClass ftp(QStringLiteral("PelmView"));
    ftp.Start();
    ASSERT_TRUE(waitFor([&] { return ftp.Running.load(); }, 10000));
    const QString upload = m_temp.path() + "C_SITE1_DOOR_20231124_1.txt";
    ASSERT_TRUE(testsupport::writeFile(upload, QByteArray("1,2,3\r\n").repeated(300)));

    MQTTServerClass broker;
    quint16 port = 0;
    QStringList serverLines;
    broker.OnLog = [&](MQTTServerClass*, const QString& text) { serverLines.append(text); };
    startOnFreePort(broker, port);
    MQTTClientClass client;
    client.AddSubscription("/GikenTrastem/PassernetAIO/+/+");
    QStringList lines;
    client.OnLog = [&](MQTTClientClass*, const QString& text) { lines.append(text); };
    QString error;
    ASSERT_TRUE(client.Start("127.0.0.1", port, error, false, "N")) << error.toStdString();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(client.DizuruzHandler->WaitDatabaseIdle(60000));
    ASSERT_EQ(client.DizuruzHandler->AuthorisedDevices.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 1; }));

    // The store opens its connection with the first count: the server is silent by then.
    fallSilent();
    const double firstReceivedAt = m_clock.now().value();
    const size_t preLogins = tds.preLoginEncryptions().size();
    ASSERT_EQ(mqtttest::publish(port, "mqttv311", "/GikenTrastem/PassernetAIO/1001/1", event("1001", "IN"), 1), 0);
    ASSERT_TRUE(waitLoginStarted(preLogins));

    // Another client's round trip through the broker while the store waits.
    mqtttest::PeerProcess subscriber(QStringLiteral("mosquitto_sub"),
        { "-h", "127.0.0.1", "-p", QString::number(port), "-t", "probe/echo", "-C", "1", "-W", "60" });
    ASSERT_TRUE(subscriber.started());
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval probe/echo").size() >= 1; }, 30000))
        << serverLines.join('\n').toStdString();
    ASSERT_EQ(mqtttest::publish(port, "mqttv311", "probe/echo", "ping", 1), 0);
    ASSERT_TRUE(subscriber.waitFinished(30000));
    EXPECT_EQ(subscriber.output().trimmed(), QStringLiteral("ping"));
    // And a sensor's upload to the FTP server is stored.
    ASSERT_EQ(curlUpload(ftpPort, password, upload), 0);
    EXPECT_EQ(
        testsupport::readFile(QDir(ftpRoot).filePath("C_SITE1_DOOR_20231124_1.txt")), testsupport::readFile(upload));
    // Both came while the first count was still waiting for the server.
    EXPECT_FALSE(client.DizuruzHandler->WaitDatabaseIdle(0))
        << "the round trips outlasted the store's login time-out; nothing was shown";

    // Two more events wait behind it; then the server answers again.
    ASSERT_EQ(mqtttest::publish(port, "mqttv311", "/GikenTrastem/PassernetAIO/2002/1", event("2002", "OUT"), 1), 0);
    ASSERT_EQ(mqtttest::publish(port, "mqttv311", "/GikenTrastem/PassernetAIO/1001/1", event("1001", "OUT"), 1), 0);
    const double receivedAt = m_clock.now().value();
    // Counted later, they keep the time they came.
    m_clock.set(DateTime::encodeDateTime(2024, 3, 15, 11, 0, 0));
    tds.setSilence(tdstest::TdsTestServer::Silence::None);

    ASSERT_TRUE(client.DizuruzHandler->WaitDatabaseIdle(120000));
    // The attempt that met the silent server opened no connection: the log says so with the store's reason, the
    // event waits and is counted first once the server answers, then the two behind it.
    ASSERT_TRUE(waitFor(
        [&] {
            return lines.contains(
                "The database cannot be reached: count events wait and are tried again. " + silenceText());
        },
        10000))
        << lines.join('\n').toStdString();
    ASSERT_TRUE(
        waitFor([&] { return lines.contains("The database answers again: 3 count event(s) waited for it."); }, 10000))
        << lines.join('\n').toStdString();
    const std::vector<Increment> counted = recorded();
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[0].deviceKey, 101);
    EXPECT_EQ(counted[0].in, 1);
    EXPECT_EQ(counted[1].deviceKey, 201);
    EXPECT_EQ(counted[1].out, 1);
    EXPECT_EQ(counted[2].deviceKey, 101);
    EXPECT_EQ(counted[2].out, 1);
    EXPECT_DOUBLE_EQ(counted[0].update, firstReceivedAt);
    EXPECT_DOUBLE_EQ(counted[1].update, receivedAt);
    EXPECT_DOUBLE_EQ(counted[2].update, receivedAt);

    ftp.Terminate();
    ASSERT_TRUE(ftp.WaitUntilFinished(10000));
}

// A sensor flood while the server hangs: past the bound events are refused with a reason; a stop drops what waits,
// waits only for the call in progress, and counts it too when it opened no connection.
TEST_F(OptexAioMqttHandlerSilenceTest, WaitingEventsAreBoundedAndAStopWaitsOnlyForTheCallInProgress)
{
    DatabaseHandler store(programPath(), 0, 0);
    OptexAioMqttHandlerClass handler(OptexAioMqttHandlerClass::DatabaseMode, &store);
    QString error;
    ASSERT_TRUE(handler.Refresh(error)) << error.toStdString();
    std::vector<std::pair<bool, QString>> answers;
    handler.OnStored = [&](OptexAioMqttHandlerClass*, bool stored, const QString& text) {
        answers.push_back({ stored, text });
    };
    QStringList notices;
    handler.OnNotice = [&](OptexAioMqttHandlerClass*, const QString& text) { notices.append(text); };
    handler.SetMaxWaitingEvents(3);

    fallSilent();
    const size_t preLogins = tds.preLoginEncryptions().size();
    ASSERT_TRUE(handler.ProcessMessage(event("1001", "IN"), error)) << error.toStdString();
    ASSERT_TRUE(waitLoginStarted(preLogins));
    ASSERT_TRUE(handler.ProcessMessage(event("2002", "IN"), error)) << error.toStdString();
    ASSERT_TRUE(handler.ProcessMessage(event("1001", "OUT"), error)) << error.toStdString();
    error.clear();
    EXPECT_FALSE(handler.ProcessMessage(event("2002", "OUT"), error));
    EXPECT_EQ(error, QStringLiteral("Count event refused: 3 count events already wait for the database"));

    // The two behind the first are dropped; the first, inside its login, opens no connection and is not tried
    // again after the stop: none of the three was stored.
    EXPECT_EQ(handler.StopDatabaseWork(), 3);
    ASSERT_TRUE(waitFor([&] { return !notices.isEmpty(); }, 10000));
    EXPECT_EQ(notices,
        QStringList { "The database cannot be reached: count events wait and are tried again. " + silenceText() });
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(recorded().empty());

    EXPECT_FALSE(handler.ProcessMessage(event("1001", "IN"), error));
    EXPECT_EQ(error, QStringLiteral("Count event refused: the program is ending"));
    EXPECT_EQ(handler.StopDatabaseWork(), 0);
}

// Ending the program with events still waiting on a server hung in its login, which no cancel reaches: the client
// ends without the call, and its log says that neither event was stored.
TEST_F(OptexAioMqttHandlerSilenceTest, EndingTheClientSaysHowManyEventsWereNotStored)
{
    QStringList lines;
    {
        MQTTClientClass client;
        client.OnLog = [&](MQTTClientClass*, const QString& text) { lines.append(text); };
        QString error;
        ASSERT_TRUE(client.DizuruzHandler->Refresh(error)) << error.toStdString();
        fallSilent();
        const size_t preLogins = tds.preLoginEncryptions().size();
        ASSERT_TRUE(client.DizuruzHandler->ProcessMessage(event("1001", "IN"), error));
        ASSERT_TRUE(waitLoginStarted(preLogins));
        ASSERT_TRUE(client.DizuruzHandler->ProcessMessage(event("2002", "IN"), error));
    }
    EXPECT_TRUE(lines.contains("2 count event(s) not stored: the program ended while they waited for the database"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(recorded().empty());
}

} // namespace
