// The count-event handler with the SQL Server store: its counters come from the database's authorised
// clients and the registered counter directions, and each count reaches the store's real-time totals at
// the device's own time.
#include "CollectTestSupport.h"
#include "MqttWrapFixture.h"
#include "collection/MQTTClientClass.h"
#include "collection/MQTTServerClass.h"
#include "net/mqtt/MqttTestPeers.h"
#include "platform/db/ScriptedServer.h"
#include "sitemodel/DBConfigurationClass.h"
#include "sqlstore/DatabaseHandler.h"
#include "support/AuthorisedClientColumns.h"
#include "support/tds/TdsRoutes.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

using namespace pelm;
using testsupport::ClientColumns;
using testsupport::waitFor;

namespace {

struct ClientRow {
    int clientKey;
    int clientType;
    QString authorised;
    QString serial;
    int deviceKey;
    QString siteId;
    QString deviceId;
    QString timezone = QString();
    double resetTime = 0.0;
};

std::vector<DbValue> clientRow(const ClientRow& r)
{
    return { r.clientKey, "CL-" + r.serial, r.clientType, r.authorised, DbValue::dateTime(45000.5), "", r.serial, "2.1",
        0, 0, 1, DbValue::dateTime(45001.0), DbValue::dateTime(45002.0), "", "N", r.deviceKey, r.siteId, "Site",
        "Device", r.deviceId, "Y", r.timezone, DbValue::dateTime(r.resetTime) };
}

QString direction(const QString& site, const QString& device, int in, int out)
{
    return QStringLiteral("<Brindlecot:BC11Device>")
        + collecttest::value("FileName", "/srv/C_" + site + "_" + device + "_20231124_1.txt")
        + collecttest::value("UniqueID", site + device) + collecttest::value("BC11SiteID", site)
        + collecttest::value("BC11DeviceID", device) + collecttest::value("PelmSiteID", site)
        + collecttest::value("PelmDeviceID", device) + collecttest::value("BC11InCol", QString::number(in))
        + collecttest::value("BC11OutCol", QString::number(out)) + QStringLiteral("</Brindlecot:BC11Device>");
}

// One call of the store's increment as the scripted server received it.
struct Increment {
    int deviceKey;
    int in;
    int out;
    double update;
    double reset;
};

class OptexAioMqttHandlerDatabaseTest : public MqttWrapFixture {
protected:
    void SetUp() override
    {
        MqttWrapFixture::SetUp();
        writeDatabaseGlobal(routes.connectionStringOf(server));
        // Directions in the collection settings: the site and device ids in another letter case than the
        // database's, one direction with its columns the other way round.
        ASSERT_TRUE(testsupport::writeFile(programPath() + "PelmPull.xml",
            collecttest::pullDocument(QStringLiteral("<Brindlecot:BC11Devices>") + direction("site1", "door", 1, 2)
                + direction("SITE1", "SIDE", 3, 4) + direction("SITE2", "REV", 2, 1) + direction("SITE3", "GATE", 1, 2)
                + QStringLiteral("</Brindlecot:BC11Devices>"))
                .toUtf8()));
        ScriptedReply clients;
        clients.columns(ClientColumns);
        for (const ClientRow& row : std::vector<ClientRow> {
                 { 1, 13, "Y", "1001", 101, "SITE1", "DOOR" },
                 { 1, 13, "Y", "1001", 102, "SITE1", "SIDE", "abc" },
                 { 1, 13, "Y", "1001", 103, "SITE1", "UNREGISTERED" },
                 { 2, 13, "y", "2002", 201, "SITE2", "REV" },
                 { 3, 13, "Y", "3003", 301, "SITE3", "GATE", "190", 0.25 },
                 { 4, 13, "N", "4004", 401, "SITE4", "DOOR" },
                 { 5, 23, "Y", "5005", 501, "SITE1", "DOOR" },
             })
            clients.row(clientRow(row));
        clients.output("@intErrorCode", 0).output("@strErrorMessage", "");
        server.on("PhysicalDeviceClientsGetAll", clients);
        server.onCall("RealTimeIncRegional", [this](const ScriptedCall& call) {
            increments.push_back(
                { call.parameter("@int_DeviceKey")->value.toInt(), call.parameter("@int_In")->value.toInt(),
                    call.parameter("@int_Out")->value.toInt(), call.parameter("@dt_UpdateTime")->value.toDateTime(),
                    call.parameter("@dt_dayTotalResetTime")->value.toDateTime() });
            return ScriptedReply();
        });
    }

    std::unique_ptr<OptexAioMqttHandlerClass> makeHandler()
    {
        store = std::make_unique<DatabaseHandler>(programPath(), 0, 0);
        auto handler = std::make_unique<OptexAioMqttHandlerClass>(OptexAioMqttHandlerClass::DatabaseMode, store.get());
        QString error;
        EXPECT_TRUE(handler->Refresh(error)) << error.toStdString();
        recordAnswers(*handler);
        return handler;
    }

    void recordAnswers(OptexAioMqttHandlerClass& handler)
    {
        handler.OnStored = [this](OptexAioMqttHandlerClass*, bool stored, const QString& text) {
            answers.push_back({ stored, text });
        };
    }

    // Hands an event to the handler and waits for its answer: a refusal at once, else the worker's, which comes
    // back through the event loop.
    bool process(OptexAioMqttHandlerClass& handler, const QString& payload, QString& error)
    {
        const size_t before = answers.size();
        if (!handler.ProcessMessage(payload, error))
            return false;
        if (!waitFor([&] { return answers.size() > before; }, 60000)) {
            error = QStringLiteral("no answer from the worker");
            return false;
        }
        if (!answers.back().first)
            error = answers.back().second;
        return answers.back().first;
    }

    // The update time the store should get for a device in zone India (index 190): the clock's local
    // reading taken to that zone.
    static double indiaNow()
    {
        const QDateTime local = activeClock().now().toQDateTime();
        const QDateTime india = local.toUTC().toTimeZone(QTimeZone("Asia/Kolkata"));
        return DateTime::fromQDateTime(QDateTime(india.date(), india.time())).value();
    }

    ScriptedServer server;
    // In the TDS run the store reaches the scripted servers through the real FreeTDS driver.
    tdstest::TdsRoutes routes;
    std::unique_ptr<DatabaseHandler> store;
    std::vector<Increment> increments;
    std::vector<std::pair<bool, QString>> answers;
};

} // namespace

TEST_F(OptexAioMqttHandlerDatabaseTest, RefreshKeepsTheDizuruzClientsWithTheRegisteredLines)
{
    auto handler = makeHandler();
    ASSERT_EQ(handler->AuthorisedDevices.size(), 4u);
    const auto& first = *handler->AuthorisedDevices[0];
    EXPECT_EQ(first.ClientSerialNumber, "1001");
    ASSERT_EQ(first.Devices.size(), 3u);
    EXPECT_EQ(first.Devices[0]->InColumn, 1);
    EXPECT_EQ(first.Devices[1]->InColumn, 3);
    EXPECT_EQ(first.Devices[1]->OutColumn, 4);
    // No registered direction: the lines the site model set.
    EXPECT_EQ(first.Devices[2]->InColumn, 1);
    EXPECT_EQ(first.Devices[2]->OutColumn, 2);
    EXPECT_EQ(handler->AuthorisedDevices[1]->Devices[0]->InColumn, 2);
    EXPECT_EQ(handler->AuthorisedDevices[1]->Devices[0]->OutColumn, 1);
    EXPECT_FALSE(handler->AuthorisedDevices[3]->ClientAuthorised);
    // The store itself was not needed for the load.
    EXPECT_TRUE(increments.empty());
}

TEST_F(OptexAioMqttHandlerDatabaseTest, EventsReachTheStoreWithTheDevicesKeyDirectionAndTimes)
{
    auto handler = makeHandler();
    const double localNow = activeClock().now().value();
    const double localMidnight = activeClock().now().datePart().value();
    QString error;
    ASSERT_TRUE(process(*handler, event("1001", "IN"), error)) << error.toStdString();
    ASSERT_TRUE(process(*handler, event("1001", "OUT"), error)) << error.toStdString();
    // Line 3 belongs to SIDE, whose zone is not a number: local time.
    ASSERT_TRUE(process(*handler, event("1001", "IN", "B", "R", "E"), error)) << error.toStdString();
    // REV has line 1 as its out line; the event says IN, so it is counted in.
    ASSERT_TRUE(process(*handler, event("2002", "IN"), error)) << error.toStdString();
    // GATE is in zone 190 and starts its day at 06:00 there.
    ASSERT_TRUE(process(*handler, event("3003", "OUT"), error)) << error.toStdString();

    ASSERT_EQ(increments.size(), 5u);
    EXPECT_EQ(increments[0].deviceKey, 101);
    EXPECT_EQ(increments[0].in, 1);
    EXPECT_EQ(increments[0].out, 0);
    EXPECT_DOUBLE_EQ(increments[0].update, localNow);
    EXPECT_DOUBLE_EQ(increments[0].reset, localMidnight);
    EXPECT_EQ(increments[1].deviceKey, 101);
    EXPECT_EQ(increments[1].out, 1);
    EXPECT_EQ(increments[2].deviceKey, 102);
    EXPECT_DOUBLE_EQ(increments[2].update, localNow);
    EXPECT_EQ(increments[3].deviceKey, 201);
    EXPECT_EQ(increments[3].in, 1);
    EXPECT_EQ(increments[3].out, 0);
    EXPECT_EQ(increments[4].deviceKey, 301);
    EXPECT_EQ(increments[4].out, 1);
    const double india = indiaNow();
    EXPECT_NEAR(increments[4].update, india, 0.5 / 86400.0);
    EXPECT_NEAR(increments[4].reset, std::floor(india) + 0.25, 0.5 / 86400.0);

    // Late in the machine's day it is already the next day in India on any machine west of it: the reset
    // time follows the zone's date, not the machine's.
    m_clock.set(DateTime::encodeDateTime(2024, 3, 15, 23, 50, 0));
    ASSERT_TRUE(process(*handler, event("3003", "IN"), error));
    EXPECT_NEAR(increments.back().reset, std::floor(indiaNow()) + 0.25, 0.5 / 86400.0);
}

TEST_F(OptexAioMqttHandlerDatabaseTest, RefusedEventsSayWhyAndSendNothing)
{
    auto handler = makeHandler();
    struct Case {
        QString payload;
        QString error;
    };
    const Case cases[] = {
        { event("4004", "IN"), "Device not authorised. 4004" },
        // A client of another type is never found, even when authorised.
        { event("5005", "IN"), "Could not find a device with serial number 5005 from 4 counters." },
        { event("9999", "IN"), "Could not find a device with serial number 9999 from 4 counters." },
        // Line 7 belongs to no device of 1001.
        { event("1001", "IN", "L", "R", "T"), "Could not find a device with serial number 1001 from 4 counters." },
        // Line 1 by the upper-cased table, but "in" counts neither in nor out.
        { event("1001", "in", "a", "b", "n"), "Count event refused: the direction is neither IN nor OUT" },
    };
    for (const Case& c : cases) {
        QString error = QStringLiteral("previous");
        EXPECT_FALSE(process(*handler, c.payload, error)) << c.payload.toStdString();
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(increments.empty());

    // The store's failure is the handler's error text.
    server.once("RealTimeIncRegional", ScriptedReply().fail("Device key not found."));
    QString error;
    EXPECT_FALSE(process(*handler, event("1001", "IN"), error));
    EXPECT_EQ(error, QStringLiteral("Device key not found."));

    // Without a store nothing is counted.
    OptexAioMqttHandlerClass storeless(OptexAioMqttHandlerClass::DatabaseMode, nullptr);
    ASSERT_TRUE(storeless.Refresh(error));
    recordAnswers(storeless);
    EXPECT_FALSE(process(storeless, event("1001", "IN"), error));
    EXPECT_TRUE(increments.empty());
}

TEST_F(OptexAioMqttHandlerDatabaseTest, RefreshFailuresPutTheirStepBeforeTheSiteModelsText)
{
    auto handler = makeHandler();
    ASSERT_FALSE(handler->AuthorisedDevices.empty());

    server.once("PhysicalDeviceClientsGetAll",
        ScriptedReply().columns(ClientColumns).output("@intErrorCode", 5).output("@strErrorMessage", "no access"));
    QString error;
    EXPECT_FALSE(handler->Refresh(error));
    EXPECT_EQ(error, QStringLiteral("Failed to ReadPhysicalDevicesAuthorisation. 5 no access"));

    writeDatabaseGlobal(QString());
    error = QStringLiteral("earlier");
    EXPECT_FALSE(handler->Refresh(error));
    EXPECT_EQ(error, QStringLiteral("Failed to setup DBConfigurationClass. earlier"));
    EXPECT_TRUE(handler->AuthorisedDevices.empty());

    ScriptedServer down;
    down.failOpen("Server not found");
    writeDatabaseGlobal(routes.connectionStringOf(down));
    error.clear();
    EXPECT_FALSE(handler->Refresh(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to setup DBConfigurationClass. "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Server not found"))) << error.toStdString();

    // No event is refused against a list that failed to load: it waits while the list is read again, and is
    // counted once the list loads.
    QStringList notices;
    handler->OnNotice = [&](OptexAioMqttHandlerClass*, const QString& text) { notices.append(text); };
    handler->SetRetryPauses(20, 100);
    ASSERT_TRUE(handler->ProcessMessage(event("1001", "IN"), error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return down.calls(ScriptedCall::Kind::Open).size() >= 3; }, 30000));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(increments.empty());
    writeDatabaseGlobal(routes.connectionStringOf(server));
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }, 60000));
    EXPECT_TRUE(answers[0].first) << answers[0].second.toStdString();
    ASSERT_EQ(increments.size(), 1u);
    EXPECT_EQ(increments[0].deviceKey, 101);
    EXPECT_EQ(notices, QStringList { "The counters of the count events are loaded: 4 counter(s)." });
}

// The database goes away while events come (its links broken, no new one can be opened): each event waits, in
// order, and is stored once the database is back; the log hears once that it is away and once that it is back.
TEST_F(OptexAioMqttHandlerDatabaseTest, EventsThatFindNoDatabaseWaitInOrderUntilItIsBack)
{
    auto handler = makeHandler();
    QStringList notices;
    handler->OnNotice = [&](OptexAioMqttHandlerClass*, const QString& text) { notices.append(text); };
    handler->SetRetryPauses(20, 100);
    QString error;
    ASSERT_TRUE(process(*handler, event("1001", "IN"), error)) << error.toStdString();

    server.dropConnections();
    server.failOpen("Server not found");
    const size_t opensBefore = server.calls(ScriptedCall::Kind::Open).size();
    ASSERT_TRUE(handler->ProcessMessage(event("1001", "OUT"), error)) << error.toStdString();
    ASSERT_TRUE(handler->ProcessMessage(event("2002", "IN"), error)) << error.toStdString();
    ASSERT_TRUE(handler->ProcessMessage(event("3003", "OUT"), error)) << error.toStdString();
    // Tried again and again, and told once.
    ASSERT_TRUE(waitFor([&] { return server.calls(ScriptedCall::Kind::Open).size() >= opensBefore + 4; }, 30000));
    ASSERT_TRUE(waitFor([&] { return notices.size() == 1; }, 10000));
    EXPECT_TRUE(notices[0].startsWith("The database cannot be reached: count events wait and are tried again. "))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("Server not found")) << notices[0].toStdString();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(increments.size(), 1u);

    server.acceptOpen();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 4; }, 60000));
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.first) << answer.second.toStdString();
    ASSERT_EQ(increments.size(), 4u);
    EXPECT_EQ(increments[1].deviceKey, 101);
    EXPECT_EQ(increments[1].out, 1);
    EXPECT_EQ(increments[2].deviceKey, 201);
    EXPECT_EQ(increments[3].deviceKey, 301);
    ASSERT_TRUE(waitFor([&] { return notices.size() == 2; }, 10000));
    EXPECT_EQ(notices[1], QStringLiteral("The database answers again: 3 count event(s) waited for it."));

    // A call that failed once it was sent may have been counted: it is said, and not made again.
    const auto incrementCalls = [&] {
        int count = 0;
        for (const ScriptedCall& call : server.commandCalls())
            count += call.text.contains(QLatin1String("RealTimeIncRegional")) ? 1 : 0;
        return count;
    };
    const int callsBefore = incrementCalls();
    server.once("RealTimeIncRegional", ScriptedReply().dropsConnection());
    EXPECT_FALSE(process(*handler, event("2002", "OUT"), error));
    ASSERT_TRUE(process(*handler, event("1001", "IN"), error)) << error.toStdString();
    EXPECT_EQ(incrementCalls(), callsBefore + 2);
    ASSERT_EQ(increments.size(), 5u);
    EXPECT_EQ(increments[4].deviceKey, 101);
}

TEST_F(OptexAioMqttHandlerDatabaseTest, EventsPublishedToTheBrokerAreCountedInTheDatabase)
{
    MQTTServerClass broker;
    quint16 port = 0;
    QStringList serverLines;
    broker.OnLog = [&](MQTTServerClass*, const QString& text) { serverLines.append(text); };
    startOnFreePort(broker, port);
    MQTTClientClass client;
    ASSERT_EQ(client.HandlerKind, 2);
    ASSERT_NE(dynamic_cast<DatabaseHandler*>(client.Storage.get()), nullptr);
    client.AddSubscription("/GikenTrastem/PassernetAIO/+/+");
    QStringList lines;
    client.OnLog = [&](MQTTClientClass*, const QString& text) { lines.append(text); };
    QString error;
    ASSERT_TRUE(client.Start("127.0.0.1", port, error, false, "N")) << error.toStdString();
    // The reload runs behind the start, on the handler's worker.
    ASSERT_TRUE(client.DizuruzHandler->WaitDatabaseIdle(60000));
    ASSERT_EQ(client.DizuruzHandler->AuthorisedDevices.size(), 4u);
    ASSERT_TRUE(waitFor([&] { return serverLines.filter("Subscription Approval").size() >= 1; }));

    const auto publish = [&](const QString& payload) {
        const qsizetype ends = lines.count("MESSAGE END");
        ASSERT_EQ(mqtttest::publish(port, "mqttv311", "/GikenTrastem/PassernetAIO/1001/1", payload, 1, {}), 0);
        ASSERT_TRUE(waitFor([&] { return lines.count("MESSAGE END") > ends; }, 10000));
    };
    publish(event("1001", "IN"));
    publish(event("3003", "OUT"));
    publish(event("4004", "IN"));
    // The counts are made on the handler's worker; its answers come back through the event loop.
    ASSERT_TRUE(client.DizuruzHandler->WaitDatabaseIdle(60000));
    ASSERT_TRUE(waitFor([&] { return lines.contains("Device not authorised. 4004"); }, 10000))
        << lines.join('\n').toStdString();
    ASSERT_EQ(increments.size(), 2u);
    EXPECT_EQ(increments[0].deviceKey, 101);
    EXPECT_EQ(increments[0].in, 1);
    EXPECT_EQ(increments[1].deviceKey, 301);
    EXPECT_EQ(increments[1].out, 1);
    EXPECT_TRUE(lines.contains("Device not authorised. 4004")) << lines.join('\n').toStdString();
    // The site model and the store each keep a connection of their own.
    EXPECT_EQ(server.openConnections(), 2);
}
