/*
 * Drives PelmDatabaseReaderClass against a ScriptedServer so each stored-procedure call can be
 * checked without a real database. Before each test the fixture writes the server's connection
 * string into a temporary global settings folder. connected() then builds a reader on that folder,
 * connects it and clears the server's call log, so assertions see only the calls under test.
 * Replies are scripted per procedure name with on, with once (queued replies used in order) or
 * with onCall (built from the call's parameters), and callsNamed and expectParameters inspect what
 * the reader sent. A manual clock fixed at 5 March 2024 12:00 is the reference time that decides
 * which rows are complete.
 */
#include "reporting/PelmDatabaseReaderClass.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/db/ScriptedServer.h"
#include "reporting/OccupancyAlgorithms.h"
#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/DBEntranceDevicesClass.h"
#include "sitemodel/DBEntrancesClass.h"
#include "sitemodel/DBZoneEntrancesClass.h"
#include "sitemodel/DBZonesClass.h"
#include "storage/DBDevicesClass.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pelm;
using Brindlecot::TemporaryCountClass;

namespace {

// Every date here lies in March 2024: at(5, 12) is 5 March 12:00, and at(4) with its defaults is
// midnight at the start of 4 March.
DateTime at(int day, int hour = 0, int minute = 0) { return DateTime::encodeDateTime(2024, 3, day, hour, minute); }

// Wraps the raw DateTime value as a date-time database value, the form in which scripted rows
// carry times and sent parameters are compared.
DbValue when(DateTime value) { return DbValue::dateTime(value.value()); }

// One parameter the reader must send, compared in order by expectParameters; size is the declared
// size, 4 for integers and 8 for date-times in these tests.
struct Expected {
    const char* name;
    DbType type;
    DbDirection direction;
    int size;
    DbValue value;
};

// A settings folder whose global settings point at a scripted server; the clock stands at 5 March 12:00.
class DatabaseReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any reader exists; TearDown clears it again because the clock is a
        // fixture member that dies with the fixture.
        setClock(&clock);
        writeConnectionString(server.connectionString());
    }
    void TearDown() override { setClock(nullptr); }

    void writeConnectionString(const QString& text)
    {
        // Writes the string under Database/ConnectionString of the global settings in the test
        // folder, the same folder every reader here is constructed on.
        Configuration settings(ApplicationType::Global, folder.path());
        settings.WriteString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), text);
    }

    std::unique_ptr<PelmDatabaseReaderClass> connected()
    {
        // A failed Connect is recorded together with its error text. clearCalls afterwards drops
        // the connect traffic, so each test counts only its own calls.
        auto reader = std::make_unique<PelmDatabaseReaderClass>(folder.path());
        QString error;
        EXPECT_TRUE(reader->Connect(false, QString(), 0, error)) << error.toStdString();
        server.clearCalls();
        return reader;
    }

    std::vector<ScriptedCall> callsNamed(const QString& name) const
    {
        // Keeps the recorded command calls whose text equals the procedure name, in the order the
        // server saw them.
        std::vector<ScriptedCall> found;
        for (const ScriptedCall& call : server.commandCalls())
            if (call.text == name)
                found.push_back(call);
        return found;
    }

    static void expectParameters(const ScriptedCall& call, const std::vector<Expected>& expected)
    {
        // In a void helper, ASSERT_EQ returns from the helper only and not from the calling test;
        // SCOPED_TRACE names the parameter in each mismatch.
        ASSERT_EQ(call.parameters.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const DbParameter& sent = call.parameters[i];
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(sent.name, expected[i].name);
            EXPECT_EQ(sent.type, expected[i].type);
            EXPECT_EQ(sent.direction, expected[i].direction);
            EXPECT_EQ(sent.size, expected[i].size);
            EXPECT_EQ(sent.value, expected[i].value);
        }
    }

    testsupport::TempFolder folder;
    ScriptedServer server;
    // Reference time for completeness checks: a row ending after 5 March 12:00 is not complete.
    ManualClock clock { at(5, 12) };
};

// Column order of a FlowGetByDeviceDate result; scripted rows give their values in this order,
// with InReported and OutReported as the two counts.
const QStringList flowColumns = { "StartDateTime", "EndDateTime", "InsertedDateTime", "InReported", "OutReported" };

} // namespace

TEST_F(DatabaseReader, ConnectNeedsAConnectionString)
{
    writeConnectionString(QString());
    PelmDatabaseReaderClass reader(folder.path());
    QString error;
    // With an empty connection string, Connect fails without an error message and leaves the link
    // closed.
    EXPECT_FALSE(reader.Connect(false, QString(), 0, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(reader.Connection.isOpen());
}

TEST_F(DatabaseReader, OpenConnectionKeepsAnOpenLinkForTheSameStringInAnyLetterCase)
{
    auto reader = connected();
    ASSERT_TRUE(reader->Connection.isOpen());
    QString error;
    // The same string in lower case keeps the open link, so no Close is recorded.
    EXPECT_TRUE(reader->OpenConnection(server.connectionString().toLower(), error));
    EXPECT_TRUE(server.calls(ScriptedCall::Kind::Close).empty());

    // A server that refuses: the reason reaches the caller.
    server.failOpen(QStringLiteral("Login failed"), 1);
    // A different string closes the current link first (one Close), and the refused open then
    // returns false.
    EXPECT_FALSE(reader->OpenConnection(server.connectionString() + QStringLiteral(";App=Other"), error));
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Close).size(), 1u);
    EXPECT_TRUE(error.contains(QStringLiteral("Login failed"))) << error.toStdString();
}

TEST_F(DatabaseReader, FlowByDeviceDateSendsItsParametersAndReadsTheRows)
{
    server.on(QStringLiteral("FlowGetByDeviceDate"),
        ScriptedReply()
            .columns(flowColumns)
            .row({ when(at(4, 10)), when(at(4, 10, 15)), when(at(4, 10, 20)), 3, 1 })
            .row({ when(at(4, 10, 15)), when(at(4, 10, 30)), when(at(4, 10, 35)), 0, 2 })
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("OK")));
    auto reader = connected();
    PelmDatabaseReaderClass::Rows rows(1); // rows already in the list stay
    QString error;
    // Device 42 from midnight 4 March to midnight 5 March; 0 is the procedure's error code, and
    // error holds the code and then the message, "0 OK".
    EXPECT_EQ(reader->ReadFlowByDeviceDate(rows, 42, at(4).value(), at(5).value(), error), 0);
    EXPECT_EQ(error, "0 OK");

    const auto calls = callsNamed(QStringLiteral("FlowGetByDeviceDate"));
    ASSERT_EQ(calls.size(), 1u);
    // Flow queries use a 120-second timeout, and the command must be released after its rows are
    // read.
    EXPECT_EQ(calls[0].timeoutSeconds, 120);
    EXPECT_TRUE(calls[0].released);
    // The error code goes out as InputOutput with 0, and the message as Output with room for 256
    // characters.
    expectParameters(calls[0],
        { { "@int_DeviceKey", DbType::Integer, DbDirection::Input, 4, DbValue(42) },
            { "@dt_StartDateTime", DbType::DateTime, DbDirection::Input, 8, when(at(4)) },
            { "@dt_EndDateTime", DbType::DateTime, DbDirection::Input, 8, when(at(5)) },
            { "@intErrorCode", DbType::Integer, DbDirection::InputOutput, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });

    // One row already present plus the two scripted rows gives 3; rows[1] is the first new row.
    ASSERT_EQ(rows.size(), 3u);
    const TemporaryCountClass& row = rows[1];
    EXPECT_DOUBLE_EQ(row.StartDateTime, at(4, 10).value());
    EXPECT_DOUBLE_EQ(row.EndDateTime, at(4, 10, 15).value());
    EXPECT_DOUBLE_EQ(row.InsertedDateTime, at(4, 10, 20).value());
    EXPECT_EQ(row.StartUnixTime, at(4, 10).toUnixTime());
    EXPECT_EQ(row.EndUnixTime, at(4, 10, 15).toUnixTime());
    // StartDay is the midnight of the start: 10:00 on 4 March gives at(4).
    EXPECT_DOUBLE_EQ(row.StartDay, at(4).value());
    // The counts come from InReported 3 and OutReported 1; Level is "D" and LocationKey is the
    // device key 42.
    EXPECT_EQ(row.ChannelCount, 2);
    EXPECT_EQ(row.ins(), 3);
    EXPECT_EQ(row.outs(), 1);
    EXPECT_TRUE(row.HasCounts);
    EXPECT_EQ(row.Level, "D");
    EXPECT_EQ(row.LocationKey, 42);
    EXPECT_EQ(rows[2].outs(), 2);
    // The connection stays open for the next device.
    EXPECT_TRUE(reader->Connection.isOpen());
}

TEST_F(DatabaseReader, FlowByDeviceDateReportsTheCodeAndFailures)
{
    server.once(QStringLiteral("FlowGetByDeviceDate"),
        ScriptedReply()
            .output(QStringLiteral("@intErrorCode"), 3)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("No device")));
    server.once(QStringLiteral("FlowGetByDeviceDate"),
        ScriptedReply()
            .columns(flowColumns)
            .row({ when(at(4, 10)), when(at(4, 10, 15)), when(at(4, 10, 20)), 3, 1 })
            .row({ when(at(4, 10, 15)), when(at(4, 10, 30)), when(at(4, 10, 35)), DbValue(), 2 })
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("OK")));
    auto reader = connected();
    PelmDatabaseReaderClass::Rows rows;
    QString error;
    // The first queued reply sets code 3 and has no rows, so 3 comes back and error reads "3 No
    // device".
    EXPECT_EQ(reader->ReadFlowByDeviceDate(rows, 1, at(4).value(), at(5).value(), error), 3);
    EXPECT_EQ(error, "3 No device");
    // In the second reply, the second row has a null InReported, so the read fails with -1 and a
    // message naming the column.
    EXPECT_EQ(reader->ReadFlowByDeviceDate(rows, 1, at(4).value(), at(5).value(), error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("InReported"))) << error.toStdString();
    EXPECT_EQ(rows.size(), 1u); // the row before the failure stays
    // The command is released even when reading fails.
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(DatabaseReader, ReportVisitorsSendsNullsForEmptyKeysAndBuildsTheRows)
{
    const QStringList columns
        = { "DateTimeStamp", "ID", "Name", "Display", "Key", "ReportDateTimeStamp", "In", "Out", "SiteTimeZone" };
    server.on(QStringLiteral("ReportVisitors"),
        ScriptedReply()
            .columns(columns)
            .row({ "2024-03-05", "S1", "Main", "Tue", 7, when(at(5)), 10, 8, DbValue() })
            .row({ "202403", "S1", "Main", "Mar", 7, DbValue(), 1, 2, DbValue() })
            .row({ "2024-03-04", "S1", "Main", "Mon", 7, DbValue(), 5, 5, DbValue() })
            .row({ "2024-3-4", "S1", "Main", "Odd", 7, DbValue(), 0, 0, DbValue() })
            .row({ "2024-03-04", "S1", "Main", "Bad", DbValue(), DbValue(), 0, 0, DbValue() }));
    auto reader = connected();
    PelmDatabaseReaderClass::Rows rows;
    // Seeded with text so the test can show that a successful call clears it.
    QString error = QStringLiteral("stale");
    // Group key 0, site key "7", no zone or entrance key, 1 to 31 March, site level and day
    // granularity, an empty day list, hours 0 to 24, and intervals 1/2024 to 3/2024.
    EXPECT_EQ(reader->ReadReportVisitors(0, QStringLiteral("7"), QString(), QString(), at(1).value(), at(31).value(),
                  QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("D"), QString(), 0, 24,
                  1, 2024, 3, 2024, rows, error),
        0);
    EXPECT_TRUE(error.isEmpty());

    const auto calls = callsNamed(QStringLiteral("ReportVisitors"));
    ASSERT_EQ(calls.size(), 1u);
    // Report queries get 300 seconds, against 120 for flow queries.
    EXPECT_EQ(calls[0].timeoutSeconds, 300);
    const auto in = DbDirection::Input;
    // Group key 0 and the empty zone and entrance keys go out as nulls, the null keys sized 16.
    // Text that is present is sized by its length: "7" is sized 1 and the empty day list 0.
    expectParameters(calls[0],
        { { "@int_GroupKey", DbType::Integer, in, 4, DbValue() }, { "@vc_SiteKey", DbType::Text, in, 1, DbValue("7") },
            { "@vc_ZoneKey", DbType::Text, in, 16, DbValue() }, { "@vc_EntranceKey", DbType::Text, in, 16, DbValue() },
            { "@dt_StartTimeStamp", DbType::DateTime, in, 8, when(at(1)) },
            { "@dt_EndTimeStamp", DbType::DateTime, in, 8, when(at(31)) },
            { "@vc_Level", DbType::Text, in, 1, DbValue("S") },
            { "@vc_LevelGrouping", DbType::Text, in, 1, DbValue("S") },
            { "@vc_Granularity", DbType::Text, in, 1, DbValue("D") },
            { "@vc_GranularityGrouping", DbType::Text, in, 1, DbValue("D") },
            { "@vc_DaysOfWeek", DbType::Text, in, 0, DbValue(QString()) },
            { "@int_StartHour", DbType::Integer, in, 4, DbValue(0) },
            { "@int_EndHour", DbType::Integer, in, 4, DbValue(24) },
            { "@int_StartIntervalNo", DbType::Integer, in, 4, DbValue(1) },
            { "@int_StartYearNo", DbType::Integer, in, 4, DbValue(2024) },
            { "@int_EndIntervalNo", DbType::Integer, in, 4, DbValue(3) },
            { "@int_EndYearNo", DbType::Integer, in, 4, DbValue(2024) } });

    // The row whose key cannot be read is dropped; the others are kept in order.
    ASSERT_EQ(rows.size(), 4u);
    // A day row of 5 March runs to 6 March and is not complete at noon on 5 March.
    EXPECT_DOUBLE_EQ(rows[0].StartDateTime, at(5).value());
    // A ten-character stamp is read as a day, so "2024-03-05" runs from at(5) to at(6); that end
    // is past noon on 5 March, so the row is not complete.
    EXPECT_DOUBLE_EQ(rows[0].EndDateTime, at(6).value());
    EXPECT_EQ(rows[0].EndUnixTime, at(6).toUnixTime());
    EXPECT_FALSE(rows[0].Complete);
    EXPECT_TRUE(rows[0].HasCounts);
    // HasReportData follows the ReportDateTimeStamp column, which is set in this row and null in
    // rows[1].
    EXPECT_TRUE(rows[0].HasReportData);
    EXPECT_EQ(rows[0].LocationID, "S1");
    EXPECT_EQ(rows[0].LocationName, "Main");
    EXPECT_EQ(rows[0].DisplayText, "Tue");
    EXPECT_EQ(rows[0].LocationKey, 7);
    EXPECT_EQ(rows[0].Level, "S");
    EXPECT_EQ(rows[0].ins(), 10);
    EXPECT_EQ(rows[0].outs(), 8);
    EXPECT_EQ(rows[0].ChannelCount, 2);
    // Six characters: the first of the month.
    EXPECT_DOUBLE_EQ(rows[1].StartDateTime, at(1).value());
    // "202403" becomes 1 March 2024 for both the start and the start day.
    EXPECT_DOUBLE_EQ(rows[1].StartDay, at(1).value());
    EXPECT_FALSE(rows[1].HasReportData);
    // The day before is complete.
    EXPECT_TRUE(rows[2].Complete);
    // Any other length leaves the times at the record's default.
    EXPECT_DOUBLE_EQ(rows[3].StartDateTime, 0.0);
    // The report closes the connection when it is done.
    EXPECT_FALSE(reader->Connection.isOpen());
    // Every command is released after the report.
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(DatabaseReader, ReportVisitorsHourRowsAndAFailedCall)
{
    server.once(QStringLiteral("ReportVisitors"),
        ScriptedReply()
            .columns({ "DateTimeStamp", "ID", "Name", "Display", "Key", "ReportDateTimeStamp", "In", "Out" })
            .row({ "2024-03-05 11:00", "Z1", "Hall", "11:00", 3, DbValue(), 4, 1 }));
    server.once(QStringLiteral("ReportVisitors"), ScriptedReply().fail(QStringLiteral("Timeout expired")));
    auto reader = connected();
    PelmDatabaseReaderClass::Rows rows;
    QString error;
    // A group key above 0 is sent; the closed connection opens again for the next query.
    EXPECT_EQ(reader->ReadReportVisitors(2, QString(), QStringLiteral("3"), QString(), at(5).value(), at(5).value(),
                  "Z", "Z", "H", "H", "1234567", 0, 24, 0, 0, 0, 0, rows, error),
        0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].StartDateTime, at(5, 11).value());
    EXPECT_DOUBLE_EQ(rows[0].EndDateTime, at(5, 12).value());
    EXPECT_TRUE(rows[0].Complete); // ends exactly at the reference time
    // Group key 2 goes out as a value where 0 went out as null, and the seven-character day list
    // is sized 7.
    EXPECT_EQ(callsNamed("ReportVisitors")[0].parameter("@int_GroupKey")->value, DbValue(2));
    EXPECT_EQ(callsNamed("ReportVisitors")[0].parameter("@vc_DaysOfWeek")->size, 7);

    EXPECT_EQ(reader->ReadReportVisitors(0, QString(), QString(), QString(), at(5).value(), at(5).value(), "Z", "Z",
                  "H", "H", "1234567", 0, 24, 0, 0, 0, 0, rows, error),
        -1);
    // The second queued reply fails the command: -1 is returned, the server's message reaches
    // error, and rows keep the earlier row.
    EXPECT_TRUE(error.contains(QStringLiteral("Timeout expired"))) << error.toStdString();
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(DatabaseReader, FlowHourlyEntranceFastCountsHoursBeforeTheResetToTheDayBefore)
{
    const QStringList columns = { "DateTimeStamp", "ID", "Key", "Name", "In", "Out", "SiteTimeZone" };
    server.once(QStringLiteral("FlowHourlyEntranceFast"),
        ScriptedReply()
            .columns(columns)
            .row({ when(at(5, 5)), "E1", 9, "North", 2, 1, DbValue() })
            .row({ when(at(5, 6, 30)), "E1", 9, "North", 6, 3, DbValue() })
            .row({ when(at(5, 11, 30)), "E1", 9, "North", 1, 0, DbValue() })
            .row({ when(at(5, 13)), "E1", 9, "North", DbValue(), 0, DbValue() }));
    server.once(QStringLiteral("FlowHourlyEntranceFast"),
        ScriptedReply()
            .columns({ "DateTimeStamp", "ID", "Key", "Name", "In", "Out" })
            .row({ when(at(5, 5)), "E1", 9, "N", 1, 1 }));
    auto reader = connected();
    PelmDatabaseReaderClass::Rows rows;
    QString error;
    // Site "4", zone "0", site level, with 6 and 30 as the last two arguments. A 05:00 row is
    // counted on 4 March, while the 06:30 row stays on 5 March.
    EXPECT_EQ(reader->ReadFlowHourlyEntranceFast(0, QStringLiteral("4"), QStringLiteral("0"), QString(), at(5).value(),
                  at(5).value(), QStringLiteral("S"), rows, 6, 30, error),
        0);
    const auto calls = callsNamed(QStringLiteral("FlowHourlyEntranceFast"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeoutSeconds, 120);
    const auto in = DbDirection::Input;
    // Zone key "0" goes out as text sized 1, while the empty entrance key is null; this procedure
    // gets no granularity or hour parameters.
    expectParameters(calls[0],
        { { "@int_GroupKey", DbType::Integer, in, 4, DbValue() }, { "@vc_SiteKey", DbType::Text, in, 1, DbValue("4") },
            { "@vc_ZoneKey", DbType::Text, in, 1, DbValue("0") },
            { "@vc_EntranceKey", DbType::Text, in, 16, DbValue() },
            { "@dt_StartTimeStamp", DbType::DateTime, in, 8, when(at(5)) },
            { "@dt_EndTimeStamp", DbType::DateTime, in, 8, when(at(5)) },
            { "@vc_Level", DbType::Text, in, 1, DbValue("S") } });

    // The 13:00 row, whose in count is missing, is dropped.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].StartDay, at(4).value());
    EXPECT_DOUBLE_EQ(rows[1].StartDay, at(5).value());
    // An hourly row ends one hour after its stamp, 06:30 to 07:30, and DisplayText shows the stamp
    // as "2024-03-05 06:30".
    EXPECT_DOUBLE_EQ(rows[1].EndDateTime, at(5, 7, 30).value());
    EXPECT_EQ(rows[1].DisplayText, "2024-03-05 06:30");
    EXPECT_EQ(rows[1].LocationID, "E1");
    EXPECT_EQ(rows[1].LocationName, "North");
    EXPECT_EQ(rows[1].LocationKey, 9);
    EXPECT_EQ(rows[1].Level, "S");
    EXPECT_EQ(rows[1].ins(), 6);
    EXPECT_EQ(rows[1].outs(), 3);
    EXPECT_TRUE(rows[1].Complete);
    // 11:30 to 12:30 runs past noon, the reference time.
    EXPECT_FALSE(rows[2].Complete);
    // The fast hourly read closes the connection when it is done, as the report does.
    EXPECT_FALSE(reader->Connection.isOpen());

    // A result without the time-zone column is refused whole.
    EXPECT_EQ(
        reader->ReadFlowHourlyEntranceFast(0, "4", "0", "", at(5).value(), at(5).value(), "S", rows, 0, 0, error), -1);
    // The second reply lacks SiteTimeZone, so -1 comes back naming the column, and none of its
    // rows are added.
    EXPECT_TRUE(error.contains(QStringLiteral("SiteTimeZone"))) << error.toStdString();
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_FALSE(reader->Connection.isOpen());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(DatabaseReader, DeviceFlowsOfAZoneMergeIntoSharedIntervals)
{
    // Zone 5 holds entrance 50, which holds devices 1 and 2.
    auto reader = connected();
    // The reader's own site model is filled by hand: the link list ties zone 5 to entrance 50, and
    // entrance 50 holds devices 1 and 2.
    DBConfigurationClass& model = *reader->SiteModel;
    auto zone = std::make_unique<DBZonesClass>();
    zone->ZoneKey = 5;
    model.ZoneList.push_back(std::move(zone));
    auto link = std::make_unique<DBZoneEntrancesClass>();
    link->ZoneKey = 5;
    link->EntranceKey = 50;
    model.ZoneEntranceList.push_back(std::move(link));
    auto entrance = std::make_unique<DBEntrancesClass>();
    entrance->EntranceKey = 50;
    model.EntranceList.push_back(std::move(entrance));
    for (int key : { 1, 2 }) {
        auto device = std::make_unique<DBDevicesClass>();
        device->DeviceKey = key;
        model.DeviceList.push_back(std::move(device));
        auto entranceDevice = std::make_unique<DBEntranceDevicesClass>();
        entranceDevice->EntranceKey = 50;
        entranceDevice->DeviceKey = key;
        model.EntranceDeviceList.push_back(std::move(entranceDevice));
    }
    // Answers each call by its @int_DeviceKey: both devices report 10:00-10:15, device 1 adds
    // 10:15-10:30 and device 2 adds 10:20-10:25.
    server.onCall(QStringLiteral("FlowGetByDeviceDate"), [&](const ScriptedCall& call) {
        ScriptedReply reply = ScriptedReply().columns(flowColumns);
        if (call.parameter("@int_DeviceKey")->value == DbValue(1)) {
            reply.row({ when(at(4, 10)), when(at(4, 10, 15)), when(at(4, 10, 16)), 3, 1 });
            reply.row({ when(at(4, 10, 15)), when(at(4, 10, 30)), when(at(4, 10, 31)), 1, 1 });
        } else {
            reply.row({ when(at(4, 10)), when(at(4, 10, 15)), when(at(4, 10, 16)), 4, 2 });
            reply.row({ when(at(4, 10, 20)), when(at(4, 10, 25)), when(at(4, 10, 26)), 5, 0 });
        }
        return reply.output("@intErrorCode", 0).output("@strErrorMessage", "OK");
    });
    PelmDatabaseReaderClass::Rows rows;
    QString error;
    EXPECT_EQ(reader->ReadFlowForSiteOrZone(0, 5, at(4).value(), at(5).value(), rows, error), 2);
    ASSERT_EQ(rows.size(), 2u);
    // The shared 10:00 bucket sums both devices: ins 3 + 4 = 7, outs 1 + 2 = 3, with ChannelCount
    // 1 after merging.
    EXPECT_EQ(rows[0].ins(), 7);
    EXPECT_EQ(rows[0].outs(), 3);
    EXPECT_EQ(rows[0].ChannelCount, 1);
    EXPECT_TRUE(rows[0].HasCounts);
    // The shorter 10:20-10:25 row lies inside the 10:15-10:30 bucket.
    EXPECT_EQ(rows[1].ins(), 6);
    // 6 is device 1's 1 plus device 2's 5, kept in the bucket that starts at 10:15.
    EXPECT_DOUBLE_EQ(rows[1].StartDateTime, at(4, 10, 15).value());
    EXPECT_EQ(callsNamed(QStringLiteral("FlowGetByDeviceDate")).size(), 2u);

    // Neither a site nor a zone: no devices, nothing asked.
    server.clearCalls();
    PelmDatabaseReaderClass::Rows none;
    EXPECT_EQ(reader->ReadFlowForSiteOrZone(0, 0, at(4).value(), at(5).value(), none, error), 0);
    EXPECT_TRUE(server.commandCalls().empty());
}

TEST_F(DatabaseReader, RebuildIndexesQuotesAPlainTableNameAndRefusesAnyOther)
{
    auto reader = connected();
    QString error;
    EXPECT_TRUE(reader->RebuildIndexes(QStringLiteral("dbo.FlowCounts"), error));
    ASSERT_EQ(server.commandCalls().size(), 1u);
    // The dotted name is split into its parts, and each part is bracketed.
    EXPECT_EQ(server.commandCalls()[0].text, "ALTER INDEX ALL ON [dbo].[FlowCounts] REBUILD");
    EXPECT_EQ(server.commandCalls()[0].timeoutSeconds, 300);

    server.clearCalls();
    // A name with spaces, a semicolon and a comment marker is refused with an error before any
    // command is sent.
    EXPECT_FALSE(reader->RebuildIndexes(QStringLiteral("FlowCounts REBUILD; DROP TABLE Sites --"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(server.commandCalls().empty());
}

TEST_F(DatabaseReader, LoadZoneCountsAsksTheReaderInsteadOfTheStorage)
{
    server.on(QStringLiteral("FlowHourlyEntranceFast"),
        ScriptedReply()
            .columns({ "DateTimeStamp", "ID", "Key", "Name", "In", "Out", "SiteTimeZone" })
            .row({ when(at(4, 11)), "S1", 4, "Main", 2, 1, DbValue() })
            .row({ when(at(4, 9)), "S1", 4, "Main", 6, 0, DbValue() }));
    auto reader = connected();
    OccupancyAlgorithms algorithms;
    QString error;
    // With no storage and this reader, the site's hours come through FlowHourlyEntranceFast.
    EXPECT_EQ(
        algorithms.LoadZoneCounts(nullptr, reader.get(), 4, "S1", 0, "X", at(4).value(), at(4).value(), false, error),
        2);
    const auto calls = callsNamed(QStringLiteral("FlowHourlyEntranceFast"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter("@vc_SiteKey")->value, DbValue("4"));
    EXPECT_EQ(calls[0].parameter("@vc_ZoneKey")->value, DbValue("0"));
    EXPECT_EQ(calls[0].parameter("@vc_Level")->value, DbValue("S"));
    // The end timestamp goes out as the given end day, at(4), unchanged.
    EXPECT_EQ(calls[0].parameter("@dt_EndTimeStamp")->value, when(at(4)));
    // The reader's order and sense stay as delivered.
    const ZoneDataClass* zone = algorithms.FindZone(0, "S1", "X");
    ASSERT_NE(zone, nullptr);
    // Rows keep the delivery order, 11:00 before 09:00, and are not sorted by time.
    EXPECT_EQ(zone->Rows[0].ins(), 2);
    EXPECT_EQ(zone->Rows[1].ins(), 6);

    // A zone key asks at zone level; device flows go through the merged flows up to the day after the end.
    server.clearCalls();
    // Site key 0 with zone key 8: the level becomes "Z" and the zone key is sent as "8".
    algorithms.LoadZoneCounts(nullptr, reader.get(), 0, "Z1", 8, "X", at(4).value(), at(4).value(), false, error);
    EXPECT_EQ(callsNamed("FlowHourlyEntranceFast")[0].parameter("@vc_Level")->value, DbValue("Z"));
    EXPECT_EQ(callsNamed("FlowHourlyEntranceFast")[0].parameter("@vc_ZoneKey")->value, DbValue("8"));
}
