/*
 * Tests DBConfigurationClass against the scripted database server of SiteModelFixture. The first
 * tests build the model from global settings alone: the handler setting picks a file store, a
 * database store or none, and the connection string is taken but not opened. The later tests use
 * loadedModel() and the server's recorded calls to check several things: CheckConnection's probe
 * and reopening, the parameters of procedure calls, when Load keeps, replaces or fails a
 * connection, which lists Load empties, and the order and stopping rules of a full read.
 */
#include "SiteModelFixture.h"
#include "support/tds/TdsRunChecks.h"

#include "platform/ComInit.h"
#include "platform/Paths.h"
#include "sqlstore/DatabaseHandler.h"
#include "storage/FileHandler.h"

using namespace pelm;

namespace {
// Adds nothing to the shared fixture; it exists only to name this group of tests.
class DBConfigurationClassTest : public SiteModelFixture { };
}

TEST_F(DBConfigurationClassTest, BackEndAndConnectionStringComeFromTheGlobalSettings)
{
    // Each case gives the handler setting written, the HandlerType expected and which store must
    // be made. Only 1 and 2 make a store. 7 keeps its number but gets no handler, and a null
    // handler leaves the setting out, which is read as 0.
    const struct {
        const char* handler;
        int handlerType;
        bool fileStore;
        bool databaseStore;
    } cases[] = { { "1", 1, true, false }, { "2", 2, false, true }, { "0", 0, false, false }, { "7", 7, false, false },
        { nullptr, 0, false, false } };
    for (const auto& c : cases) {
        writeGlobal(c.handler, QStringLiteral("Provider=Scripted;Data Source=x"));
        // The depth is recorded so the check after the block shows that building and destroying
        // the model leave the COM depth as it was.
        const int comDepth = ComInit::depth();
        {
            DBConfigurationClass model(folder.path());
            const std::string label = c.handler ? c.handler : "missing";
            EXPECT_EQ(model.HandlerType, c.handlerType) << label;
            EXPECT_EQ(dynamic_cast<FileHandler*>(model.DataHandler.get()) != nullptr, c.fileStore) << label;
            EXPECT_EQ(dynamic_cast<DatabaseHandler*>(model.DataHandler.get()) != nullptr, c.databaseStore) << label;
            EXPECT_EQ(model.DataHandler == nullptr, !c.fileStore && !c.databaseStore) << label;
            if (model.DataHandler) {
                // Both kinds of handler are given the same application type.
                EXPECT_EQ(model.DataHandler->ApplicationType, 14);
            }
            EXPECT_EQ(model.ConnectionString, QStringLiteral("Provider=Scripted;Data Source=x"));
            // The connection gets its string only from a load.
            EXPECT_FALSE(model.Connection.isOpen());
            EXPECT_TRUE(model.Connection.connectionString().isEmpty());
        }
        EXPECT_EQ(ComInit::depth(), comDepth);
    }
}

TEST_F(DBConfigurationClassTest, AnEmptyFolderMeansTheProgramFolder)
{
    writeGlobal("1", QStringLiteral("Provider=Scripted;Data Source=program"));
    // Set after writeGlobal, so that an empty folder passed to the model resolves to this folder.
    setProgramFolder(folder.path());
    {
        DBConfigurationClass model { QString() };
        EXPECT_EQ(model.Folder, folder.path());
        EXPECT_EQ(model.ConnectionString, QStringLiteral("Provider=Scripted;Data Source=program"));
        EXPECT_EQ(model.HandlerType, 1);
    }
    // Cleared so later tests do not inherit the program folder.
    setProgramFolder(QString());
}

TEST_F(DBConfigurationClassTest, WithoutSettingsTheModelStillBuilds)
{
    // The path does not exist, so no settings are found at all, and the model still builds with
    // zero values and empty lists.
    DBConfigurationClass model(folder.path() + QStringLiteral("missing/"));
    EXPECT_EQ(model.HandlerType, 0);
    EXPECT_EQ(model.DataHandler, nullptr);
    EXPECT_TRUE(model.ConnectionString.isEmpty());
    EXPECT_TRUE(model.DeviceList.empty());
}

TEST_F(DBConfigurationClassTest, ProbeReopensADroppedConnectionInTheSameCall)
{
    auto model = loadedModel();
    ASSERT_EQ(server.openConnections(), 1);
    // The server drops the link without the model knowing, so the next probe fails.
    server.dropConnections();
    QString error = QStringLiteral("before");
    EXPECT_TRUE(model->CheckConnection(error));
    EXPECT_EQ(error, QStringLiteral("before")); // the failed probe itself is not reported
    EXPECT_TRUE(model->Connection.isOpen());
    // One Close and one Open show that the dead connection was closed and opened again. A single
    // Execute means the probe is not repeated after the reopening.
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Open).size(), 1u);
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Close).size(), 1u);
    const auto probes = server.calls(ScriptedCall::Kind::Execute);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].text, QStringLiteral("SELECT 1 FROM Information"));
    EXPECT_TIMEOUT(probes[0], 60);

    // The probe passes on a healthy connection without reopening it.
    server.clearCalls();
    EXPECT_TRUE(model->CheckConnection(error));
    // A passing probe opens nothing.
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Open).empty());
}

TEST_F(DBConfigurationClassTest, AnOpenFailureIsAppendedWithoutSeparator)
{
    auto model = loadedModel();
    server.dropConnections();
    server.failOpen(QStringLiteral("Login failed for user 'pelm'."));
    QString error = QStringLiteral("ReadDBDevices: link gone");
    EXPECT_FALSE(model->CheckConnection(error));
    // The model's text and the driver's message are joined with no space between them.
    EXPECT_EQ(error, QStringLiteral("ReadDBDevices: link goneLogin failed for user 'pelm'."));
    EXPECT_FALSE(model->Connection.isOpen());
    // The failure text must not carry the scripted server's password.
    EXPECT_FALSE(error.contains(ScriptedServer::password()));
}

TEST_F(DBConfigurationClassTest, ProcedureCallsCarryTheErrorParametersAndTheModelsTimeOut)
{
    auto model = loadedModel();
    // verdict(0, ...) answers the error outputs with code 0 and the message, which the reader
    // joins as code, space, message.
    server.on(QStringLiteral("EntranceDevicesGet"), verdict(0, QStringLiteral("All fine")));
    QString error = QStringLiteral("old");
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 All fine"));

    const auto calls = callsOf(QStringLiteral("EntranceDevicesGet"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, ScriptedCall::Kind::Procedure);
    EXPECT_TIMEOUT(calls[0], 60);
    EXPECT_PREPARED(calls[0]);
    // Exactly two parameters. @intErrorCode is input-output and sent as a 4-byte 0;
    // @strErrorMessage is output only, with size 256.
    ASSERT_EQ(calls[0].parameters.size(), 2u);
    EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@intErrorCode"));
    EXPECT_EQ(calls[0].parameters[0].direction, DbDirection::InputOutput);
    EXPECT_SENT_SIZE(calls[0].parameters[0], 4);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue(0));
    EXPECT_EQ(calls[0].parameters[1].name, QStringLiteral("@strErrorMessage"));
    EXPECT_EQ(calls[0].parameters[1].direction, DbDirection::Output);
    EXPECT_EQ(calls[0].parameters[1].size, 256);
    // Each command the reader made has been released by the time it returns.
    EXPECT_EQ(server.unreleasedCommands(), 0);

    // An empty message still leaves the code and its blank.
    server.on(QStringLiteral("EntranceDevicesGet"), answer());
    // answer() gives no message, so the text is the code followed by a space.
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 "));
    // A procedure that leaves them NULL has said nothing readable: the reader fails with its name before
    // any row (this reader returns no code, so its result stays 0).
    server.on(QStringLiteral("EntranceDevicesGet"),
        ScriptedReply().columns({ "EntranceKey", "DeviceKey", "ReverseDirection" }).row({ 1, 2, "N" }));
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBEntranceDevices: "))) << error.toStdString();
    EXPECT_TRUE(model->EntranceDeviceList.empty());
}

TEST_F(DBConfigurationClassTest, LoadWithTheSameStringInOtherCaseKeepsTheOpenConnection)
{
    auto model = loadedModel();
    // The string the fixture loaded with, as the connection holds it.
    const QString original = connectionStringOf(server);
    QString error;
    // The lower-case string matches the open one when case is ignored. ConnectionString takes the
    // new spelling, but the open connection keeps its own, and only a probe is sent.
    EXPECT_TRUE(model->Load(original.toLower(), false, 0, error));
    EXPECT_EQ(model->ConnectionString, original.toLower());
    EXPECT_EQ(model->Connection.connectionString(), original);
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Open).empty());
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Close).empty());
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Execute).size(), 1u); // probed, not reopened

    // Another server: the old connection is closed and the new string taken as passed.
    ScriptedServer other;
    EXPECT_TRUE(model->Load(connectionStringOf(other), false, 0, error));
    EXPECT_EQ(model->Connection.connectionString(), connectionStringOf(other));
    // The first server's connection is closed before the second opens, leaving one connection in
    // all.
    EXPECT_EQ(server.openConnections(), 0);
    EXPECT_EQ(other.openConnections(), 1);
}

TEST_F(DBConfigurationClassTest, LoadEmptiesTheHierarchyButNotTheAgeBandsOrSalesLists)
{
    auto model = loadedModel();
    // One record in each list, so the test can see which lists Load clears.
    model->DeviceList.push_back(std::make_unique<DBDevicesClass>());
    model->PhysicalDeviceClientList.push_back(std::make_unique<DBPhysicalDeviceClientsClass>());
    model->ZoneTradingHoursList.push_back(std::make_unique<TradingHoursTableClass>());
    model->SiteList.push_back(std::make_unique<DBSitesClass>());
    model->BioAgeBandList.push_back(std::make_unique<BioAgeBandClass>());
    model->SalesGroupList.push_back(std::make_unique<SalesGroupClass>());
    model->SalesItemTypeList.push_back(std::make_unique<SalesItemTypeClass>());

    // An empty string: false, the error text as it was, the lists emptied all the same.
    QString error = QStringLiteral("kept");
    // An empty string fails without touching the error text or sending anything. The hierarchy
    // lists are still cleared, while the age band and sales lists stay.
    EXPECT_FALSE(model->Load(QString(), false, 0, error));
    EXPECT_EQ(error, QStringLiteral("kept"));
    EXPECT_TRUE(model->DeviceList.empty());
    EXPECT_TRUE(model->PhysicalDeviceClientList.empty());
    EXPECT_TRUE(model->ZoneTradingHoursList.empty());
    EXPECT_TRUE(model->SiteList.empty());
    EXPECT_EQ(model->BioAgeBandList.size(), 1u);
    EXPECT_EQ(model->SalesGroupList.size(), 1u);
    EXPECT_EQ(model->SalesItemTypeList.size(), 1u);
    EXPECT_TRUE(server.commandCalls().empty());
}

TEST_F(DBConfigurationClassTest, LoadReadsNothingUnlessAskedAndReportsAnOpenFailure)
{
    DBConfigurationClass model(folder.path());
    QString error;
    // Level 0 opens the connection but runs no reader.
    EXPECT_TRUE(model.Load(connectionStringOf(server), false, 0, error));
    EXPECT_TRUE(sentTexts().isEmpty());

    DBConfigurationClass refused(folder.path());
    server.failOpen(QStringLiteral("Server does not exist or access denied."));
    error = QStringLiteral("x");
    EXPECT_FALSE(refused.Load(connectionStringOf(server), true, 0, error));
    // The driver's message is appended straight after the existing "x".
    EXPECT_EQ(error, QStringLiteral("xServer does not exist or access denied."));
    EXPECT_TRUE(sentTexts().isEmpty());
}

namespace {

// Every reader of a full read answers, with one row where a row is cheap to give.
void scriptWholeHierarchy(ScriptedServer& server)
{
    // The bio-device procedure is listed, so its reader calls it instead of reporting it missing.
    server.setProcedureNames({ "EntranceBioDevicesGet;1" });
    // Client 8's type 13 matches the device's type. The other answers link one record of each kind
    // by key: device 1, entrance 2, zone 3, site 4, group 5.
    server.on("PhysicalDeviceClientsGetAll",
        answer()
            .columns({ "ClientKey", "ClientID", "ClientType", "ClientSerialNumber", "ClientVersion",
                "ClientConnectionDuration", "ClientConnectionBytes", "ClientConnectionCount", "ClientLastDataStamp",
                "ClientCreatedDateTimeStamp", "ClientEndPoint" })
            .row({ 8, "c", 13, "", "", 0, 0, 0, 0.0, 0.0, "" }));
    server.on("DevicesGet",
        answer()
            .columns({ "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType", "PhysicalDeviceClientKey",
                "Active" })
            .row({ 1, "d", "D", "D", 13, 0, "Y" }));
    server.on(
        "EntranceDevicesGet", answer().columns({ "EntranceKey", "DeviceKey", "ReverseDirection" }).row({ 2, 1, "N" }));
    server.on("EntranceBioDevicesGet", answer().columns({ "EntranceKey", "BioDeviceKey" }).row({ 2, 9 }));
    server.on("EntrancesGet",
        answer()
            .columns(
                { "EntranceKey", "EntranceID", "EntranceName", "EntranceType", "DisplayName", "Reportable", "Active" })
            .row({ 2, "e", "E", "I", "E", "Y", "Y" }));
    server.on(
        "ZoneEntrancesGet", answer().columns({ "ZoneKey", "EntranceKey", "ReverseDirection" }).row({ 3, 2, "N" }));
    server.on("CalendarsGet", answer().columns({ "CalendarKey", "CalendarName" }).row({ 0, "C" }));
    // An answer with no rows and no outputs.
    server.on("CalendarStartWeekDayGet", answer());
    server.on("ZonesGet",
        answer()
            .columns({ "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName", "Reportable",
                "FloorAreaSqM", "Active" })
            .row({ 3, 0, "z", "Z", 4, "N", "Z", "Y", 0, "Y" }));
    server.on("SitesGet",
        answer()
            .columns({ "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "Active" })
            .row({ 4, "s", "S", "S", "", "N", "Y" }));
    server.on("GroupSitesGet", answer().columns({ "GroupKey", "SiteKey" }).row({ 5, 4 }));
    server.on("GroupsGet",
        answer()
            .columns({ "GroupKey", "GroupID", "GroupName", "DisplayName", "Active" })
            .row({ 5, "g", "G", "G", "Y" }));
    server.on("SELECT * FROM [BioAgeBands]",
        answer().columns({ "BandID", "Label", "StartBand", "EndBand" }).row({ 1, "All", 0, 99 }));
}

// The texts expected in order from a full read. The two SELECTs on the trading-hours tables are
// left unscripted by scriptWholeHierarchy.
const QStringList fullReadOrder { "PhysicalDeviceClientsGetAll", "DevicesGet", "EntranceDevicesGet",
    "EntranceBioDevicesGet", "EntrancesGet", "ZoneEntrancesGet", "CalendarsGet", "CalendarStartWeekDayGet", "ZonesGet",
    "SELECT * FROM ZoneTradingHours", "SitesGet", "SELECT * FROM TradingHours", "GroupSitesGet", "GroupsGet",
    "SELECT * FROM [BioAgeBands]" };

} // namespace

TEST_F(DBConfigurationClassTest, LoadWithLevelAboveZeroReadsEverythingInOrder)
{
    scriptWholeHierarchy(server);
    DBConfigurationClass model(folder.path());
    QString error;
    // A level of 1 or more makes Load run the full read after opening.
    EXPECT_TRUE(model.Load(connectionStringOf(server), false, 1, error)) << error.toStdString();
    EXPECT_EQ(sentTexts(), fullReadOrder);
    // Each scripted reader gave one row, so each list holds one record. The trading-hours lists
    // are not counted.
    EXPECT_EQ(model.PhysicalDeviceClientList.size(), 1u);
    EXPECT_EQ(model.DeviceList.size(), 1u);
    EXPECT_EQ(model.EntranceDeviceList.size(), 1u);
    EXPECT_EQ(model.EntranceBioDeviceList.size(), 1u);
    EXPECT_EQ(model.EntranceList.size(), 1u);
    EXPECT_EQ(model.ZoneEntranceList.size(), 1u);
    EXPECT_EQ(model.CalendarList.size(), 1u);
    EXPECT_EQ(model.ZoneList.size(), 1u);
    EXPECT_EQ(model.SiteList.size(), 1u);
    EXPECT_EQ(model.GroupSiteList.size(), 1u);
    EXPECT_EQ(model.GroupList.size(), 1u);
    EXPECT_EQ(model.BioAgeBandList.size(), 1u);
}

TEST_F(DBConfigurationClassTest, ReadAllStopsAtAReaderWithACodeAndGoesOnPastOnesWithout)
{
    scriptWholeHierarchy(server);
    auto model = loadedModel();

    // A failed EntrancesGet shows only in the text: the read goes on to the end.
    server.on("EntrancesGet", answer().fail("Invalid object name 'Entrances'."));
    QString error;
    EXPECT_TRUE(model->ReadAll(error));
    EXPECT_EQ(sentTexts(), fullReadOrder);
    EXPECT_TRUE(model->EntranceList.empty());
    EXPECT_EQ(model->GroupList.size(), 1u);

    // DevicesGet failing, or answering a code, stops before the entrance devices.
    const ScriptedReply devicesFailures[] = { answer().fail("Deadlock victim"), verdict(3, "Devices locked") };
    for (const ScriptedReply& failure : devicesFailures) {
        QString ignored;
        // Reloading at level 0 empties the lists before each case without reading anything.
        model->Load(connectionStringOf(server), false, 0, ignored);
        server.on("DevicesGet", failure);
        server.clearCalls();
        EXPECT_FALSE(model->ReadAll(error));
        EXPECT_EQ(sentTexts(), QStringList({ "PhysicalDeviceClientsGetAll", "DevicesGet" }));
        EXPECT_TRUE(model->EntranceDeviceList.empty());
        EXPECT_TRUE(model->ZoneList.empty());
    }
    // After the loop, error holds the last case's text: code 3 with its message.
    EXPECT_EQ(error, QStringLiteral("3 Devices locked"));

    // A calendar code stops the read too, the calendars read so far kept.
    scriptWholeHierarchy(server);
    server.on("CalendarsGet",
        answer().columns({ "CalendarKey", "CalendarName" }).row({ 1, "A" }).row({ 2, "B" }).output("@intErrorCode", 5));
    EXPECT_FALSE(model->ReadAll(error));
    // Both calendars are kept, but the read stops before ZonesGet.
    EXPECT_EQ(model->CalendarList.size(), 2u);
    EXPECT_TRUE(model->ZoneList.empty());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}
