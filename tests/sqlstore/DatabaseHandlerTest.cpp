/*
 * Exercises DatabaseHandler against the scripted main and mirror servers that SqlStoreFixture
 * provides. Each test checks both the handler's public fields and the calls each server records.
 * Most tests follow the connection lifecycle: construction reads both connection strings and opens
 * nothing, and EnsureConnected opens on first use and probes on every later use. A failed probe
 * makes the handler close and reopen, while the mirror is opened but never probed. Other tests
 * cover procedure lookup through the catalogue, how GetReporting maps rows and fails, operations
 * that answer without a database, and shutdown through Closing, Busy and OnFetchProgress.
 * callKinds turns a call log into one letter per call, so a string such as "OECO" fixes the exact
 * order.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "core/DeviceCountItemClass.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <thread>

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// The probe text EnsureConnected sends on every use after the first; tests match recorded text
// against it and key one-off failures on it.
const QString Probe = QStringLiteral("SELECT 1 FROM Information");

class DatabaseHandlerTest : public SqlStoreFixture { };

// Two rows in the column order GetReporting reads. The second row has a nine-character start date
// and an empty end date, so the date-length rule can be seen while its key, name, permission and
// calendar are still read.
ScriptedReply reportingRows()
{
    return ScriptedReply()
        .columns({ QStringLiteral("ReportingKey"), QStringLiteral("Name"), QStringLiteral("Permission"),
            QStringLiteral("StartDate"), QStringLiteral("EndDate"), QStringLiteral("CalendarKey") })
        .row({ 3, "Retail", "RW", "2024-01-31", "2024-12-31", 7 })
        .row({ 4, "Office", "R", "2024-1-31", "", 2 });
}

} // namespace

TEST_F(DatabaseHandlerTest, ConstructionReadsBothStringsAndOpensNothing)
{
    // makeStore writes the settings for both scripted servers and builds the handler, so each test
    // starts from an unopened store.
    store = makeStore();
    EXPECT_EQ(store->Folder, configPath());
    EXPECT_EQ(store->ConnectionString, connectionStringOf(main));
    EXPECT_EQ(store->MirrorConnectionString, connectionStringOf(mirror));
    EXPECT_EQ(store->MainConnection.connectionString(), connectionStringOf(main));
    EXPECT_EQ(store->MirrorConnection.connectionString(), connectionStringOf(mirror));
    EXPECT_FALSE(store->MainConnection.isOpen());
    EXPECT_FALSE(store->MirrorConnection.isOpen());
    EXPECT_FALSE(store->Closing);
    EXPECT_FALSE(store->Busy);
    EXPECT_TRUE(store->ServerMessages.isEmpty());
    EXPECT_EQ(store->OwnerValue, 0);
    EXPECT_EQ(store->ApplicationType, 14);
    // Construction sends nothing to either server; the first open waits for the first operation
    // that needs a link.
    EXPECT_TRUE(main.calls().empty());
    EXPECT_TRUE(mirror.calls().empty());
}

TEST_F(DatabaseHandlerTest, EmptyFolderReadsTheProgramFolderAndMissingKeysLeaveStringsEmpty)
{
    // Settings go into the program folder with an empty mirror string, so the mirror key reads
    // back as empty.
    writeGlobal(programPath(), connectionStringOf(main), QString());
    // An empty folder argument makes the handler fall back to programPath(), as the next check
    // shows.
    store = std::make_unique<DatabaseHandler>(QString(), 0, 0);
    EXPECT_EQ(store->Folder, programPath());
    EXPECT_EQ(store->ConnectionString, connectionStringOf(main));
    EXPECT_TRUE(store->MirrorConnectionString.isEmpty());

    // No settings file at all: both strings empty, and the first operation reports the connection error.
    DatabaseHandler bare(m_temp.path() + QStringLiteral("nowhere/"), 0, 0);
    EXPECT_TRUE(bare.ConnectionString.isEmpty());
    // Seeding "old" shows that a failed EnsureConnected replaces the error text with its own
    // message instead of leaving the caller's.
    QString error = QStringLiteral("old");
    EXPECT_FALSE(bare.EnsureConnected(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("old"));
}

TEST_F(DatabaseHandlerTest, FirstUseOpensThenEveryCallProbes)
{
    store = makeStore();
    // A leftover text shows that a successful EnsureConnected clears the error argument.
    QString error = QStringLiteral("left over");
    EXPECT_TRUE(store->EnsureConnected(error));
    EXPECT_TRUE(error.isEmpty());
    // The first call only opens; there is no probe right after an open.
    EXPECT_EQ(callKinds(main.calls()), "O");
    error = QStringLiteral("left over");
    EXPECT_TRUE(store->EnsureConnected(error));
    EXPECT_TRUE(error.isEmpty());
    const auto calls = main.calls();
    // The second call adds exactly one probe, run with the default command timeout, and its
    // command is released afterwards.
    EXPECT_EQ(callKinds(calls), "OE");
    EXPECT_EQ(calls[1].text, Probe);
    EXPECT_TIMEOUT(calls[1], DbConnection::DefaultCommandTimeout);
    EXPECT_TRUE(calls[1].released);
}

TEST_F(DatabaseHandlerTest, FailedProbeClosesAndReopensWithAnEmptyErrorText)
{
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    // dropConnections cuts the link on the server side, so the handler still believes it is open
    // until its probe fails.
    main.dropConnections();
    error = QStringLiteral("left over");
    EXPECT_TRUE(store->EnsureConnected(error));
    EXPECT_TRUE(error.isEmpty());
    // The failing probe E is followed by a close and a fresh open. Because the reopen worked, the
    // caller sees true and an empty text.
    EXPECT_EQ(callKinds(main.calls()), "OECO");
    // The reopened link works.
    EXPECT_TRUE(store->EnsureConnected(error));
    EXPECT_EQ(callKinds(main.calls()), "OECOE");
    // A probe the server refuses (the table gone, a permission withdrawn) is treated the same way.
    main.once(Probe, ScriptedReply().fail(QStringLiteral("Invalid object name 'Information'.")));
    error = QStringLiteral("left over");
    EXPECT_TRUE(store->EnsureConnected(error));
    EXPECT_TRUE(error.isEmpty());
    // Appending the refused probe's E, C and O to the earlier "OECOE" gives "OECOEECO".
    EXPECT_EQ(callKinds(main.calls()), "OECOEECO");
    // When the reopening fails too, the open failure is what the caller hears.
    main.once(Probe, ScriptedReply().fail(QStringLiteral("probe failed")));
    // The count of 1 fails only the next open, as the mirror test below shows when its second
    // attempt succeeds.
    main.failOpen(QStringLiteral("server restarting"), 1);
    EXPECT_FALSE(store->EnsureConnected(error));
    EXPECT_EQ(error, QStringLiteral("server restarting"));
    // After the failed reopen the main connection stays closed, so the next operation starts with
    // an open rather than a probe.
    EXPECT_FALSE(store->MainConnection.isOpen());
}

TEST_F(DatabaseHandlerTest, UnreachableServerGivesItsMessageWithoutPasswordAndBuildsNoCommand)
{
    // The scripted open failure embeds the server password in its message, so the check below can
    // show the handler strips it.
    main.failOpen(QStringLiteral("Login failed for user 'pelm' with password ") + ScriptedServer::password());
    main.setProcedureNames({ QStringLiteral("ReportingGet;1") });
    main.on(QStringLiteral("ReportingGet"), reportingRows());
    store = makeStore();
    QString error;
    EXPECT_FALSE(store->EnsureConnected(error));
    // The user part of the server's message is kept and the password is cut away.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Login failed for user 'pelm'")));
    EXPECT_FALSE(error.contains(ScriptedServer::password()));

    ReportingPermissionList records;
    error.clear();
    EXPECT_FALSE(store->GetReporting(records, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Login failed")));
    EXPECT_TRUE(records.empty());
    // Each operation tries its own open. After the failed open of GetReporting there is neither a
    // procedure listing nor a procedure call, so the log holds just two opens.
    EXPECT_EQ(callKinds(main.calls()), "OO");
}

TEST_F(DatabaseHandlerTest, DropConnectionClosesAndAppendsACloseFailure)
{
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    error = QStringLiteral("call failed");
    // A successful close leaves the caller's error text exactly as it was.
    store->DropConnection(error);
    EXPECT_EQ(error, QStringLiteral("call failed"));
    EXPECT_FALSE(store->MainConnection.isOpen());

    if (throughTds())
        return; // a client's disconnect never hears from the server, so a failing close cannot be shown
    ASSERT_TRUE(store->EnsureConnected(error));
    // From here the server refuses the close, so DropConnection has a failure to report.
    main.failClose(QStringLiteral("link already gone"));
    error = QStringLiteral("call failed");
    store->DropConnection(error);
    // A close failure is appended after ". ": "call failed" becomes "call failed. link already
    // gone". The connection counts as closed all the same.
    EXPECT_EQ(error, QStringLiteral("call failed. link already gone"));
    EXPECT_FALSE(store->MainConnection.isOpen());
    // An empty text turns the close failure off again, so the later drop would not fail even if it
    // reached the server.
    main.failClose(QString());
    // Dropping a closed connection changes nothing.
    store->DropConnection(error);
    EXPECT_EQ(error, QStringLiteral("call failed. link already gone"));
}

TEST_F(DatabaseHandlerTest, MirrorIsNeverProbedAndItsOpenErrorsAreSwallowed)
{
    // Only the first mirror open fails. EnsureMirrorConnected reports that as false and gives no
    // error text at all.
    mirror.failOpen(QStringLiteral("mirror down"), 1);
    store = makeStore();
    EXPECT_FALSE(store->EnsureMirrorConnected());
    EXPECT_TRUE(store->EnsureMirrorConnected());
    EXPECT_TRUE(store->EnsureMirrorConnected());
    // The third call neither opens nor probes, so the log holds only the failed open and the
    // successful one.
    EXPECT_EQ(callKinds(mirror.calls()), "OO");
    EXPECT_TRUE(main.calls().empty());

    // A dropped mirror link is not found by EnsureMirrorConnected; a failed mirror call closes it, so the
    // next call opens it again.
    mirror.dropConnections();
    // With no probe on the mirror, the cut link still reads as connected and nothing is sent.
    EXPECT_TRUE(store->EnsureMirrorConnected());
    store->DropMirrorConnection();
    EXPECT_FALSE(store->MirrorConnection.isOpen());
    EXPECT_TRUE(store->EnsureMirrorConnected());
    // DropMirrorConnection closes the mirror, and the next EnsureMirrorConnected opens it again,
    // giving "OOCO".
    EXPECT_EQ(callKinds(mirror.calls()), "OOCO");

    // Dropping the main connection leaves the mirror alone.
    QString error;
    // DropConnection works on the main connection alone; its error argument is only appended to on
    // a close failure.
    store->DropConnection(error);
    EXPECT_TRUE(store->MirrorConnection.isOpen());
}

TEST_F(DatabaseHandlerTest, WithoutAMirrorStringNoOperationOpensTheMirror)
{
    main.setProcedureNames({ QStringLiteral("ReportingGet;1") });
    main.on(QStringLiteral("ReportingGet"), reportingRows());
    // Built with makeStore(false), a successful GetReporting leaves the mirror server without a
    // single recorded call.
    store = makeStore(false);
    ReportingPermissionList records;
    QString error;
    EXPECT_TRUE(store->GetReporting(records, error));
    EXPECT_TRUE(mirror.calls().empty());
    EXPECT_FALSE(store->MirrorConnection.isOpen());
}

TEST_F(DatabaseHandlerTest, ProcedureExistsMatchesUpperCasedSubstrings)
{
    struct Case {
        QStringList listed;
        const char* asked;
        bool found;
    };
    // Matching is a case-insensitive substring test over every listed name.
    // "dbo.ReportingGetAll;1" contains "ReportingGet", and "OUTPUTTYPE1;1" is found for
    // "OutputType1;1". An empty listing finds nothing.
    const Case cases[] = {
        { { QStringLiteral("EventLogGet;1"), QStringLiteral("ReportingGet;1") }, "ReportingGet", true },
        { { QStringLiteral("dbo.ReportingGetAll;1") }, "ReportingGet", true },
        { { QStringLiteral("REPORTINGGET;1") }, "reportingget", true },
        { { QStringLiteral("ReportingSet;1") }, "ReportingGet", false },
        { {}, "ReportingGet", false },
        { { QStringLiteral("OUTPUTTYPE1;1") }, "OutputType1;1", true },
    };
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Each case replaces the listed names on the same open connection, so the cases do not
        // depend on each other.
        main.setProcedureNames(c.listed);
        EXPECT_EQ(store->ProcedureExists(QString::fromUtf8(c.asked)), c.found);
    }
    // A listing error reaches the caller.
    main.failProcedureList(QStringLiteral("permission denied"));
    // A listing failure surfaces as a thrown DbError rather than as false.
    EXPECT_THROW(store->ProcedureExists(QStringLiteral("ReportingGet")), DbError);
}

TEST_F(DatabaseHandlerTest, ProcedureParametersAreLookedUpByTheBoundNameWithoutItsNumber)
{
    // The catalogue query takes the procedure name as its one bound value instead of splicing it
    // into the text.
    const QString catalogue = QStringLiteral(
        "select * from sys.parameters where object_id in (select object_id from sys.procedures where name = ?)");
    main.on(catalogue,
        ScriptedReply()
            .columns({ QStringLiteral("object_id"), QStringLiteral("name"), QStringLiteral("parameter_id") })
            .row({ 11, "@dtStart", 1 })
            .row({ 11, "@strSiteIDs", 2 }));
    store = makeStore();
    // The list is seeded so the test can show that parameter names are appended after what the
    // caller already holds.
    QStringList names = { QStringLiteral("kept") };
    // The ";1" suffix is cut before binding: "OUTPUTTYPE1;1" travels as "OUTPUTTYPE1", whose 11
    // characters give the bound size checked below.
    EXPECT_TRUE(store->GetProcedureParameters(QStringLiteral("OUTPUTTYPE1;1"), names));
    EXPECT_EQ(
        names, QStringList({ QStringLiteral("kept"), QStringLiteral("@dtStart"), QStringLiteral("@strSiteIDs") }));
    const auto queries = main.calls(Kind::Query);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].text, catalogue);
    // The catalogue query runs prepared with a 60 second timeout.
    EXPECT_TIMEOUT(queries[0], 60);
    EXPECT_PREPARED(queries[0]);
    ASSERT_EQ(queries[0].parameters.size(), 1u);
    EXPECT_EQ(queries[0].parameters[0].value, DbValue("OUTPUTTYPE1"));
    EXPECT_EQ(queries[0].parameters[0].size, 11);

    // A name with a quote travels as a value, never as statement text.
    names.clear();
    EXPECT_TRUE(store->GetProcedureParameters(QStringLiteral("x' OR '1'='1"), names));
    EXPECT_EQ(main.calls(Kind::Query).back().text, catalogue);
    EXPECT_EQ(main.calls(Kind::Query).back().parameters[0].value, DbValue("x' OR '1'='1"));

    // A failing row: false, the names before it stay.
    main.once(catalogue,
        ScriptedReply()
            .columns({ QStringLiteral("name") })
            .row({ "@a" })
            .row({ "@b" })
            .failAtRow(1, QStringLiteral("fetch failed")));
    names.clear();
    EXPECT_FALSE(store->GetProcedureParameters(QStringLiteral("OUTPUTTYPE1"), names));
    EXPECT_EQ(names, QStringList({ QStringLiteral("@a") }));

    // A failing query: false, nothing added, the connection stays.
    main.once(catalogue, ScriptedReply().fail(QStringLiteral("no catalogue")));
    names.clear();
    EXPECT_FALSE(store->GetProcedureParameters(QStringLiteral("OUTPUTTYPE1"), names));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(store->MainConnection.isOpen());

    // No connection: false, no query.
    store->DropConnection(*std::make_unique<QString>());
    main.failOpen(QStringLiteral("down"));
    const size_t before = main.calls(Kind::Query).size();
    EXPECT_FALSE(store->GetProcedureParameters(QStringLiteral("OUTPUTTYPE1"), names));
    // With the open failing, GetProcedureParameters returns false before any catalogue query is
    // recorded.
    EXPECT_EQ(main.calls(Kind::Query).size(), before);
}

TEST_F(DatabaseHandlerTest, GetReportingAppendsOneRecordPerRow)
{
    main.setProcedureNames({ QStringLiteral("ReportingGet;1") });
    main.on(QStringLiteral("ReportingGet"), reportingRows());
    store = makeStore();
    // One default record is already in the list, so the two scripted rows are appended at indexes
    // 1 and 2.
    ReportingPermissionList records(1);
    QString error = QStringLiteral("old");
    ASSERT_TRUE(store->GetReporting(records, error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].ReportingKey, 3);
    EXPECT_EQ(records[1].Name, QStringLiteral("Retail"));
    EXPECT_EQ(records[1].Permission, QStringLiteral("RW"));
    // A ten-character date such as "2024-01-31" is decoded into the same double that
    // DateTime::encodeDate yields.
    EXPECT_DOUBLE_EQ(records[1].StartDate, DateTime::encodeDate(2024, 1, 31).value());
    EXPECT_DOUBLE_EQ(records[1].EndDate, DateTime::encodeDate(2024, 12, 31).value());
    EXPECT_EQ(records[1].CalendarKey, 7);
    // Dates of another length keep the start values.
    EXPECT_DOUBLE_EQ(records[2].StartDate, 1.0);
    EXPECT_DOUBLE_EQ(records[2].EndDate, 2.0);
    // The calendar key is read even though both dates of this row were skipped.
    EXPECT_EQ(records[2].CalendarKey, 2);

    const auto procedures = main.calls(Kind::Procedure);
    ASSERT_EQ(procedures.size(), 1u);
    EXPECT_EQ(procedures[0].text, QStringLiteral("ReportingGet"));
    EXPECT_TIMEOUT(procedures[0], 30);
    EXPECT_TRUE(procedures[0].parameters.empty());
    // GetReporting first checks the procedure through the listing, then calls it with a 30 second
    // timeout and no parameters.
    EXPECT_EQ(callKinds(main.calls()), "OLP");
}

TEST_F(DatabaseHandlerTest, GetReportingWithoutTheProcedureAnswersFalseWithAnEmptyText)
{
    main.setProcedureNames({ QStringLiteral("ReportingSet;1") });
    store = makeStore();
    ReportingPermissionList records;
    QString error = QStringLiteral("old");
    // A missing procedure is not an error: the result is false, the text is cleared, no call is
    // made and the connection stays open.
    EXPECT_FALSE(store->GetReporting(records, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(DatabaseHandlerTest, GetReportingFailuresDropTheConnectionAndKeepEarlierRecords)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool listFails;
        size_t records;
        const char* error;
    };
    // Cases marked nullptr only require some non-empty error text. In "row fails" the first row's
    // record survives, and in "call fails" and "list fails" no record is made.
    const Case cases[] = {
        { "row fails", reportingRows().failAtRow(1, QStringLiteral("row 1 lost")), false, 1, "row 1 lost" },
        { "NULL name",
            ScriptedReply().columns({ QStringLiteral("ReportingKey"), QStringLiteral("Name") }).row({ 9, DbValue() }),
            false, 1, nullptr },
        { "missing column", ScriptedReply().columns({ QStringLiteral("ReportingKey") }).row({ 9 }), false, 1, nullptr },
        { "call fails", ScriptedReply().fail(QStringLiteral("deadlock victim")), false, 0, "deadlock victim" },
        { "list fails", ScriptedReply(), true, 0, "no list" },
        { "date not a date",
            ScriptedReply()
                .columns({ QStringLiteral("ReportingKey"), QStringLiteral("Name"), QStringLiteral("Permission"),
                    QStringLiteral("StartDate") })
                .row({ 1, "n", "p", "abcd-ef-gh" }),
            false, 1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.setProcedureNames({ QStringLiteral("ReportingGet;1") });
        if (c.listFails)
            server.failProcedureList(QStringLiteral("no list"));
        server.on(QStringLiteral("ReportingGet"), c.reply);
        // The settings are rewritten to this case's server before the handler is built, so each
        // case starts from a fresh connection.
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            // The inner block destroys the handler before the unreleased-command check that
            // follows it.
            DatabaseHandler handler(configPath(), 0, 14);
            ReportingPermissionList records;
            QString error;
            EXPECT_FALSE(handler.GetReporting(records, error));
            EXPECT_EQ(records.size(), c.records);
            EXPECT_FALSE(error.isEmpty());
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            }
            EXPECT_FALSE(handler.MainConnection.isOpen());
            // settle waits until the server has recorded the close, so the last call kind can be
            // read reliably.
            settle(server);
            EXPECT_EQ(callKinds(server.calls()).back(), 'C');
        }
        // Even on these failure paths, every command the handler built has been released once it
        // is gone.
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(DatabaseHandlerTest, FixedOperationsAnswerWithoutADatabase)
{
    // The open is made to fail so that any operation reaching for the database would show up in
    // the call log.
    main.failOpen(QStringLiteral("down"));
    store = makeStore();
    FileDeviceList devices(1);
    FileDevicePointerList counters;
    PhysicalDeviceClientFileList clients(2);
    DeviceCountList counts;
    DBSitesList sites;
    CountRowList rows;
    QString error = QStringLiteral("untouched");
    int deleted = 42;
    EXPECT_FALSE(store->GetDevices(QStringLiteral("c"), devices));
    EXPECT_FALSE(store->GetAllDevices(devices));
    EXPECT_FALSE(store->SetDevices(QStringLiteral("c"), devices));
    EXPECT_EQ(store->ReloadClients(), 0);
    EXPECT_EQ(store->LoadClients(clients), 0);
    // LoadClients returns 0 and leaves the caller's two entries in place.
    EXPECT_EQ(clients.size(), 2u);
    EXPECT_TRUE(store->GetClientList().empty());
    store->GetClientList().resize(3);
    // Resizing the returned list does not change what the next GetClientList returns.
    EXPECT_TRUE(store->GetClientList().empty());
    EXPECT_FALSE(store->SetConfigurationString(QStringLiteral("c"), QStringLiteral("x")));
    EXPECT_FALSE(store->GetDeviceCounts(QStringLiteral("S"), QStringLiteral("D"), 0, 1, counts));
    EXPECT_TRUE(store->PurgeEventLogFiles(30, deleted));
    // PurgeEventLogFiles reports success without touching the deleted count.
    EXPECT_EQ(deleted, 42);
    EXPECT_FALSE(store->GetSites(sites));
    // GetReportCounts takes the error argument yet leaves it untouched, as the check below
    // confirms.
    EXPECT_FALSE(store->GetReportCounts({}, {}, {}, {}, 0, 1, {}, {}, {}, {}, {}, 0, 23, 0, 0, 0, 0, rows, error));
    EXPECT_FALSE(store->GetGroupCounters(QStringLiteral("G"), devices, counters));
    EXPECT_FALSE(store->GetSiteCounters(QStringLiteral("S"), false, devices, counters));
    EXPECT_FALSE(store->GetZoneCounters(QStringLiteral("Z"), devices, counters));
    EXPECT_FALSE(store->GetEntranceCounters(QStringLiteral("E"), devices, counters));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_EQ(devices.size(), 1u);
    // No operation in this test sent anything, not even an open attempt.
    EXPECT_TRUE(main.calls().empty());
}

TEST_F(DatabaseHandlerTest, TheEventCallbackRunsWhileTheStoreCannotWrite)
{
    main.failOpen(QStringLiteral("down"));
    store = makeStore();
    std::vector<int> seen;
    store->EventCallback
        = [&](IDataHandler* sender, int owner, int level, int code, int, const QString&, const QString&) {
              EXPECT_EQ(sender, store.get());
              EXPECT_EQ(owner, 0);
              // Each event is packed as code times ten plus level, so the entry with code 12 and
              // level 0 gives 120, and the one with code 13 and level 3 gives 133.
              seen.push_back(code * 10 + level);
          };
    EXPECT_FALSE(store->AddEventLogEntry(12, 0, 1, QStringLiteral("below minimum"), QStringLiteral("src")));
    EXPECT_FALSE(store->AddEventLogEntry(13, 3, 1, QStringLiteral("error"), QStringLiteral("src")));
    // Both entries reach the callback, including the one below the minimum level, even though
    // neither could be written.
    EXPECT_EQ(seen, std::vector<int>({ 120, 133 }));

    EXPECT_TRUE(main.calls(ScriptedCall::Kind::Procedure).empty());
}

TEST_F(DatabaseHandlerTest, SetConnectionStringClosesMainAndUsesTheNewStringNext)
{
    ScriptedServer other;
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    ASSERT_TRUE(store->EnsureMirrorConnected());
    // SetConnectionString closes the main link at once but leaves the mirror open and the
    // ConnectionString field unchanged.
    store->SetConnectionString(connectionStringOf(other));
    EXPECT_FALSE(store->MainConnection.isOpen());
    EXPECT_TRUE(store->MirrorConnection.isOpen());
    EXPECT_EQ(store->ConnectionString, connectionStringOf(main));
    ASSERT_TRUE(store->EnsureConnected(error));
    settle(main);
    // The reconnect goes to the other server, so the old server's log ends with the close.
    EXPECT_EQ(callKinds(main.calls()), "OC");
    EXPECT_EQ(callKinds(other.calls()), "O");
    store.reset();
    settle(other);
    // Destroying the handler also closes the link opened under the new string.
    EXPECT_EQ(other.openConnections(), 0);
}

TEST_F(DatabaseHandlerTest, DestructionClosesBothConnections)
{
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    ASSERT_TRUE(store->EnsureMirrorConnected());
    store.reset();
    settle(main);
    settle(mirror);
    EXPECT_EQ(callKinds(main.calls()), "OC");
    EXPECT_EQ(callKinds(mirror.calls()), "OC");
}

TEST_F(DatabaseHandlerTest, DestructionWhileBusyGivesUpAfterAboutThreeSeconds)
{
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    ASSERT_TRUE(store->EnsureMirrorConnected());
    // Busy makes the destructor wait. After roughly three seconds it gives up, and both links are
    // closed anyway.
    store->Busy = true;
    QElapsedTimer timer;
    timer.start();
    store.reset();
    // The lower bound of 2900 ms proves the wait happened; the 60 second bound only catches a
    // hang.
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_LT(timer.elapsed(), 60000);
    settle(main);
    settle(mirror);
    EXPECT_EQ(callKinds(main.calls()).back(), 'C');
    EXPECT_EQ(callKinds(mirror.calls()).back(), 'C');
}

TEST_F(DatabaseHandlerTest, ClosingCancelsARunningFetchThroughTheLayer)
{
    // The reply is delayed by 120000 ms, so the fetch only ends early if it is cancelled.
    main.on(QStringLiteral("OutputSlow"), ScriptedReply().columns({ QStringLiteral("Line") }).delay(120000));
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    QString failure;
    // The blocking open runs on its own thread so the main thread can call OnFetchProgress while
    // it waits.
    std::thread fetch([&] {
        try {
            auto command = DatabaseHandler::NewCommand(
                store->MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("OutputSlow"), 0);
            command->open();
        } catch (const DbError& e) {
            failure = e.message();
        }
    });
    // Without Closing the handler leaves the fetch alone.
    store->OnFetchProgress();
    // The test waits until the server holds the call, so the cancel below meets a fetch that is
    // already running.
    ASSERT_TRUE(testsupport::waitFor([&] { return !main.calls(Kind::Procedure).empty(); }, 30000));
    store->OnFetchProgress();
    // While Closing is false, OnFetchProgress never asks the server to cancel.
    EXPECT_TRUE(main.calls(Kind::Cancel).empty());
    store->Closing = true;
    // With Closing set, OnFetchProgress cancels the fetch. The open then throws a DbError, which
    // ends the thread.
    store->OnFetchProgress();
    fetch.join();
    // The driver words the cancel its own way.
    EXPECT_EQ(failure,
        throughTds() ? QStringLiteral("Operation was cancelled") : QStringLiteral("Operation cancelled by user."));
}

TEST_F(DatabaseHandlerTest, InformationMessagesAreCollectedWhileTheHandlerIsAttached)
{
    main.on(QStringLiteral("Maintain"),
        ScriptedReply().message(1, QStringLiteral("first")).message(2, QStringLiteral("second")));
    store = makeStore();
    QString error;
    ASSERT_TRUE(store->EnsureConnected(error));
    // OnInfoMessage is attached only for this one execute, so only its messages are collected into
    // ServerMessages.
    store->MainConnection.setInfoMessageHandler([this](const DbMessage& m) { store->OnInfoMessage(m); });
    DatabaseHandler::NewCommand(store->MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("Maintain"), 30)
        ->execute();
    store->MainConnection.setInfoMessageHandler({});
    // The texts arrive in the server's order; their numbers are not kept.
    EXPECT_EQ(store->ServerMessages, QStringList({ QStringLiteral("first"), QStringLiteral("second") }));
}
