/*
 * Tests the store's real-time calls, the client's device lookup and the flow reads against
 * scripted connections instead of a server. Each test scripts replies on the fixture's main
 * connection, either standing (on) or for one call (once), and keyed by procedure name or exact
 * statement text. It then calls the store and inspects the recorded calls for kind, time-out,
 * preparation and bound parameters, and checks the records filled from the reply rows. Procedure
 * failures are expected to close the main connection; query failures and unreadable rows leave it
 * open. A last suite checks the date-time text the statements bind.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"
#include "sqlstore/SqlStoreFields.h"
#include "storage/DBDevicesClass.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// The client-to-device-to-site join the store sends with the client id bound to the one
// placeholder; replies and recorded calls are looked up by this exact text, tab separators
// included.
const QString DeviceByClient = QStringLiteral(
    "SELECT DISTINCT TOP 1 d.*, p.ClientKey, p.ClientBlacklisted, s.SiteID, s.SiteName\t"
    "FROM [Devices] d, [PhysicalDeviceClients] p, [EntranceDevices] ed, [Entrances] e, [ZoneEntrances] ze, "
    "[Zones] z, [Sites] s\t"
    "WHERE d.PhysicalDeviceClientKey = p.ClientKey\tAND p.ClientID = ?\tAND ed.DeviceKey = d.DeviceKey\t"
    "AND e.EntranceKey = ed.EntranceKey\tAND ze.EntranceKey = e.EntranceKey\tAND ze.ZoneKey = z.ZoneKey\t"
    "AND z.SiteKey = s.SiteKey");

// Reply column names, in the order deviceRow gives its values; the tests below drop index 15
// (Timezone) and 6 (Orphan) from both together so names and values stay aligned.
const QStringList DeviceColumns { "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType", "Active",
    "Orphan", "TotalIn", "TotalOut", "TotalDateTimeStamp", "DayTotalIn", "DayTotalOut", "DayTotalLastReset",
    "DayTotalLastUpdate", "DayTotalResetTime", "Timezone", "ClientKey", "ClientBlacklisted", "SiteID", "SiteName" };

// Encodes a calendar date and time as the store's double; for instance at(1899, 12, 30, 6)
// compares equal to 0.25 in the lookup test, so the integer part counts days and the fraction is
// the time of day.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateTime::encodeDateTime(y, mo, d, h, mi, s).value();
}

std::vector<DbValue> deviceRow()
{
    // ClientBlacklisted "Y" is expected to set the device's Blacklisted flag, and
    // DayTotalResetTime is given on day zero, so only its time of day (0.25) is carried.
    return { 12, "DOOR", "Front door", "Front", 3, "Y", "N", 140, 96, DbValue::dateTime(at(2024, 3, 5, 14, 20)), 40, 36,
        DbValue::dateTime(at(2024, 3, 5, 6)), DbValue::dateTime(at(2024, 3, 5, 14, 19)),
        DbValue::dateTime(at(1899, 12, 30, 6)), "190", 7, "Y", "SITE1", "High Street" };
}

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class DatabaseHandlerRealTimeTest : public SqlStoreFixture { };

} // namespace

TEST_F(DatabaseHandlerRealTimeTest, IncrementAndResetSendTheirParametersAndNeedADeviceKey)
{
    // Empty standing replies are enough for both procedures, which return no rows.
    main.on(QStringLiteral("RealTimeIncRegional"), ScriptedReply());
    main.on(QStringLiteral("RealTimeResetRegional"), ScriptedReply());
    store = makeStore();
    const double update = at(2024, 3, 5, 14, 20, 30);
    const double reset = at(2024, 3, 5, 6);
    // Preset so the test can see that a successful call empties the error text.
    QString error = QStringLiteral("old");
    EXPECT_TRUE(store->IncrementRealTimeCounts(12, 1, 0, update, reset, error));
    EXPECT_TRUE(error.isEmpty());
    // The reset call takes no reset time, so it binds four parameters where the increment binds
    // five.
    EXPECT_TRUE(store->ResetRealTimeCounts(12, 250, 0, update, error));
    const auto inc = callsOf(main, QStringLiteral("RealTimeIncRegional"));
    ASSERT_EQ(inc.size(), 1u);
    EXPECT_EQ(inc[0].kind, Kind::Procedure);
    // Procedure calls run with a 30-second time-out, the queries further down with 60.
    EXPECT_TIMEOUT(inc[0], 30);
    // Integers are bound with size 4 and date-times with size 8, all as inputs, in this order and
    // with these names.
    expectParameters(inc[0],
        { { "@int_DeviceKey", DbType::Integer, DbDirection::Input, 4, DbValue(12) },
            { "@int_In", DbType::Integer, DbDirection::Input, 4, DbValue(1) },
            { "@int_Out", DbType::Integer, DbDirection::Input, 4, DbValue(0) },
            { "@dt_UpdateTime", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(update) },
            { "@dt_dayTotalResetTime", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(reset) } });
    const auto rst = callsOf(main, QStringLiteral("RealTimeResetRegional"));
    ASSERT_EQ(rst.size(), 1u);
    EXPECT_TIMEOUT(rst[0], 30);
    expectParameters(rst[0],
        { { "@int_DeviceKey", DbType::Integer, DbDirection::Input, 4, DbValue(12) },
            { "@int_In", DbType::Integer, DbDirection::Input, 4, DbValue(250) },
            { "@int_Out", DbType::Integer, DbDirection::Input, 4, DbValue(0) },
            { "@dt_UpdateTime", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(update) } });

    // Device key 0: the connection is checked (and the text emptied), nothing is sent.
    main.clearCalls();
    error = QStringLiteral("old");
    EXPECT_FALSE(store->IncrementRealTimeCounts(0, 1, 0, update, reset, error));
    EXPECT_TRUE(error.isEmpty());
    error = QStringLiteral("old");
    EXPECT_FALSE(store->ResetRealTimeCounts(0, 1, 0, update, error));
    EXPECT_TRUE(error.isEmpty());
    // One recorded entry per key-0 call, and neither is a procedure call.
    EXPECT_EQ(callKinds(main.calls()), "EE");
    // The mirror connection sees nothing from either call.
    EXPECT_TRUE(mirror.calls().empty());
}

TEST_F(DatabaseHandlerRealTimeTest, FailuresGiveTheServerTextAndDropTheLink)
{
    store = makeStore();
    QString error;
    // The server's text is passed back unchanged as the error.
    main.once(QStringLiteral("RealTimeIncRegional"), ScriptedReply().fail(QStringLiteral("no such device")));
    EXPECT_FALSE(store->IncrementRealTimeCounts(5, 0, 1, 45000.5, 45000.25, error));
    EXPECT_EQ(error, QStringLiteral("no such device"));
    EXPECT_FALSE(store->MainConnection.isOpen());
    main.once(QStringLiteral("RealTimeResetRegional"), ScriptedReply().fail(QStringLiteral("locked")));
    EXPECT_FALSE(store->ResetRealTimeCounts(5, 0, 0, 45000.5, error));
    EXPECT_EQ(error, QStringLiteral("locked"));
    EXPECT_FALSE(store->MainConnection.isOpen());
    // Makes the next open fail, so the increment cannot reopen the link that the failed reset
    // closed.
    main.failOpen(QStringLiteral("server gone"));
    EXPECT_FALSE(store->IncrementRealTimeCounts(5, 0, 1, 45000.5, 45000.25, error));
    EXPECT_EQ(error, QStringLiteral("server gone"));
    // Only the two earlier procedure calls were recorded, so the third never got past the failed
    // open.
    EXPECT_TRUE(main.calls(Kind::Procedure).size() == 2u);
}

TEST_F(DatabaseHandlerRealTimeTest, DeviceByClientReadsTheRowBoundToTheClientId)
{
    main.on(DeviceByClient, ScriptedReply().columns(DeviceColumns).row(deviceRow()));
    store = makeStore();
    DBDevicesClass device;
    QString siteId;
    QString siteName;
    QString error = QStringLiteral("old");
    // The apostrophes go through as the bound value, not into the statement text.
    ASSERT_TRUE(store->GetDeviceByClient(QStringLiteral("O'Neil's counter"), device, siteId, siteName, error));
    EXPECT_TRUE(error.isEmpty());
    const auto calls = callsOf(main, DeviceByClient);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::Query);
    EXPECT_TIMEOUT(calls[0], 60);
    EXPECT_PREPARED(calls[0]);
    ASSERT_EQ(calls[0].parameters.size(), 1u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("O'Neil's counter"));
    EXPECT_EQ(siteId, QStringLiteral("SITE1"));
    EXPECT_EQ(siteName, QStringLiteral("High Street"));
    EXPECT_EQ(device.DeviceKey, 12);
    EXPECT_EQ(device.DeviceID, QStringLiteral("DOOR"));
    EXPECT_EQ(device.DeviceName, QStringLiteral("Front door"));
    EXPECT_EQ(device.DisplayName, QStringLiteral("Front"));
    EXPECT_EQ(device.DeviceType, 3);
    // PhysicalDeviceClientKey comes from the joined ClientKey column (7), and Blacklisted from
    // ClientBlacklisted.
    EXPECT_EQ(device.PhysicalDeviceClientKey, 7);
    EXPECT_TRUE(device.Active);
    EXPECT_TRUE(device.Blacklisted);
    EXPECT_FALSE(device.Orphan);
    EXPECT_EQ(device.TotalIn, 140);
    EXPECT_EQ(device.TotalOut, 96);
    EXPECT_DOUBLE_EQ(device.TotalDateTimeStamp, at(2024, 3, 5, 14, 20));
    EXPECT_EQ(device.DayTotalIn, 40);
    EXPECT_EQ(device.DayTotalOut, 36);
    EXPECT_DOUBLE_EQ(device.DayTotalLastReset, at(2024, 3, 5, 6));
    EXPECT_DOUBLE_EQ(device.DayTotalLastUpdate, at(2024, 3, 5, 14, 19));
    // A reset time of 06:00 on day zero is kept as 0.25, the bare time of day.
    EXPECT_DOUBLE_EQ(device.DayTotalResetTime, 0.25);
    EXPECT_EQ(device.Timezone, QStringLiteral("190"));
    // A successful lookup leaves the main connection open.
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(DatabaseHandlerRealTimeTest, DeviceByClientDefaultsAndWhatAMissingRowOrColumnLeaves)
{
    store = makeStore();
    // NULL everywhere, lower-case "y": zeros, empty texts, false flags, "default" zone.
    std::vector<DbValue> nulls(DeviceColumns.size());
    // Lower-case "y" is read as false, where "Y" in deviceRow reads as true.
    nulls[5] = DbValue("y");
    main.once(DeviceByClient, ScriptedReply().columns(DeviceColumns).row(nulls));
    DBDevicesClass device;
    // Preset non-zero values show that NULL columns overwrite the record with zero and false.
    device.TotalIn = 5;
    device.Active = true;
    QString siteId = QStringLiteral("x");
    QString siteName = QStringLiteral("x");
    QString error;
    ASSERT_TRUE(store->GetDeviceByClient(QStringLiteral("c"), device, siteId, siteName, error));
    EXPECT_TRUE(siteId.isEmpty());
    EXPECT_EQ(device.DeviceKey, 0);
    EXPECT_FALSE(device.Active);
    EXPECT_EQ(device.TotalIn, 0);
    EXPECT_DOUBLE_EQ(device.TotalDateTimeStamp, 0.0);
    EXPECT_DOUBLE_EQ(device.DayTotalLastReset, 0.0);
    EXPECT_DOUBLE_EQ(device.DayTotalResetTime, 0.0);
    // A NULL zone becomes "default", whereas a missing zone column leaves the field as it was.
    EXPECT_EQ(device.Timezone, QStringLiteral("default"));

    // A database without the zone column leaves the caller's zone.
    QStringList withoutZone = DeviceColumns;
    withoutZone.removeAll(QStringLiteral("Timezone"));
    std::vector<DbValue> row = deviceRow();
    // Index 15 is Timezone, matching the name removed above.
    row.erase(row.begin() + 15);
    main.once(DeviceByClient, ScriptedReply().columns(withoutZone).row(row));
    device.Timezone = QStringLiteral("caller's");
    ASSERT_TRUE(store->GetDeviceByClient(QStringLiteral("c"), device, siteId, siteName, error));
    EXPECT_EQ(device.Timezone, QStringLiteral("caller's"));
    // The other columns are still read when the zone column is absent.
    EXPECT_EQ(device.TotalIn, 140);

    // No row: false, the error text empty, the record untouched.
    main.once(DeviceByClient, ScriptedReply().columns(DeviceColumns));
    DBDevicesClass untouched;
    // A marker value that shows the record is not written when no row comes back.
    untouched.TotalIn = 77;
    error = QStringLiteral("old");
    EXPECT_FALSE(store->GetDeviceByClient(QStringLiteral("nobody"), untouched, siteId, siteName, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(untouched.TotalIn, 77);

    // A failing statement gives its text; a row that cannot be read gives none; the link stays open.
    main.once(DeviceByClient, ScriptedReply().fail(QStringLiteral("bad")));
    EXPECT_FALSE(store->GetDeviceByClient(QStringLiteral("c"), untouched, siteId, siteName, error));
    EXPECT_EQ(error, QStringLiteral("bad"));
    // Unlike a failed procedure, a failed query does not close the link.
    EXPECT_TRUE(store->MainConnection.isOpen());
    QStringList missingColumn = DeviceColumns;
    missingColumn.removeAll(QStringLiteral("Orphan"));
    row = deviceRow();
    // Index 6 is Orphan; reading it fails, and with it the whole lookup.
    row.erase(row.begin() + 6);
    main.once(DeviceByClient, ScriptedReply().columns(missingColumn).row(row));
    error = QStringLiteral("old");
    EXPECT_FALSE(store->GetDeviceByClient(QStringLiteral("c"), untouched, siteId, siteName, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(untouched.Active); // read before the failing column
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(DatabaseHandlerRealTimeTest, LatestCumulativeTotalsThroughTheClientsDevice)
{
    main.on(DeviceByClient, ScriptedReply().columns(DeviceColumns).row(deviceRow()));
    store = makeStore();
    // Sentinel outputs that show which values the call writes.
    double time = 1.0;
    int in = -1;
    int out = -1;
    // The site and device ids play no part.
    ASSERT_TRUE(store->GetLatestCumulativeRealTimeCounts(
        QStringLiteral("CL-1"), QStringLiteral("ANY"), QStringLiteral("THING"), time, in, out));
    // The cumulative time and counts come from the device row's TotalDateTimeStamp, TotalIn and
    // TotalOut.
    EXPECT_DOUBLE_EQ(time, at(2024, 3, 5, 14, 20));
    EXPECT_EQ(in, 140);
    EXPECT_EQ(out, 96);
    // Replaces the standing reply with one that has no rows; the outputs keep their earlier
    // values.
    main.on(DeviceByClient, ScriptedReply().columns(DeviceColumns));
    time = 1.0;
    EXPECT_FALSE(store->GetLatestCumulativeRealTimeCounts(QStringLiteral("CL-1"), {}, {}, time, in, out));
    EXPECT_DOUBLE_EQ(time, 1.0);
    EXPECT_EQ(in, 140);

    // Writes the totals of the client's device, found by the same join in a subquery; the binding
    // order is time, in, out, client id.
    const QString update = QStringLiteral(
        "UPDATE Devices SET TotalDateTimeStamp = ?, TotalIn = ?, TotalOut = ?\t"
        "WHERE DeviceKey = (SELECT DISTINCT TOP 1 d.DeviceKey\t"
        "FROM [Devices] d, [PhysicalDeviceClients] p, [EntranceDevices] ed, [Entrances] e, [ZoneEntrances] ze, "
        "[Zones] z, [Sites] s\t"
        "WHERE d.PhysicalDeviceClientKey = p.ClientKey\tAND p.ClientID = ?\tAND ed.DeviceKey = d.DeviceKey\t"
        "AND e.EntranceKey = ed.EntranceKey\tAND ze.EntranceKey = e.EntranceKey\tAND ze.ZoneKey = z.ZoneKey\t"
        "AND z.SiteKey = s.SiteKey)");
    // Whole seconds: 14:20:30.600 is written as 14:20:30.
    EXPECT_TRUE(store->SetLatestCumulativeRealTimeCounts(
        QStringLiteral("O'Neil"), {}, {}, at(2024, 3, 5, 14, 20, 30) + 0.6 / 86400.0, 1500, 1420));
    const auto calls = callsOf(main, update);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 60);
    EXPECT_PREPARED(calls[0]);
    ASSERT_EQ(calls[0].parameters.size(), 4u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("2024-03-05T14:20:30"));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue(1500));
    EXPECT_EQ(calls[0].parameters[2].value, DbValue(1420));
    EXPECT_EQ(calls[0].parameters[3].value, DbValue("O'Neil"));
    main.once(update, ScriptedReply().fail(QStringLiteral("x")));
    EXPECT_FALSE(store->SetLatestCumulativeRealTimeCounts(QStringLiteral("c"), {}, {}, 45000.0, 1, 1));
    // A failed update reports false and leaves the link open.
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(DatabaseHandlerRealTimeTest, LatestFlowStatementsAndTheRowTheyFill)
{
    store = makeStore();
    // The statement text has two spaces before the second AND, and byStart likewise before its
    // AND; both must stay as written to match.
    const QString latestOfDay
        = QStringLiteral("SELECT TOP 1 * FROM Flow WHERE StartDateTime < ? AND StartDateTime >= ? "
                         " AND DeviceKey = ? ORDER BY StartDateTime DESC");
    const QString byStart = QStringLiteral("SELECT TOP 1 * FROM Flow WHERE StartDateTime = ?  AND DeviceKey = ?");
    const QString byEndOfClient = QStringLiteral(
        "SELECT TOP 1 * FROM Flow WHERE EndDateTime = ?  AND DeviceKey = (SELECT DISTINCT TOP 1 d.DeviceKey FROM "
        "Devices d, PhysicalDeviceClients p\tWHERE d.PhysicalDeviceClientKey = p.ClientKey\tAND p.ClientID = ?)");
    const ScriptedReply flowRow
        = ScriptedReply()
              .columns({ "StartDateTime", "EndDateTime", "InReported", "OutReported", "DeviceKey" })
              .row({ DbValue::dateTime(at(2024, 3, 5, 14, 15)), DbValue::dateTime(at(2024, 3, 5, 14, 30)), 9, 4, 12 });
    // All three statement shapes are answered with the same row.
    main.on(latestOfDay, flowRow);
    main.on(byStart, flowRow);
    main.on(byEndOfClient, flowRow);

    Brindlecot::TemporaryCountClass row;
    // Set beforehand to show that GetLatestFlow leaves LocationName alone.
    row.LocationName = QStringLiteral("kept");
    QString error = QStringLiteral("old");
    ASSERT_TRUE(store->GetLatestFlow(QStringLiteral("c"), 12, at(2024, 3, 5, 14, 20), false, true, row, error));
    auto calls = callsOf(main, latestOfDay);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 60);
    ASSERT_EQ(calls[0].parameters.size(), 3u);
    // For 14:20 on 5 March, the day window is bound as the next midnight (exclusive upper bound)
    // and then that day's midnight.
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("2024-03-06T00:00:00"));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue("2024-03-05T00:00:00"));
    EXPECT_EQ(calls[0].parameters[2].value, DbValue(12));
    EXPECT_DOUBLE_EQ(row.StartDateTime, at(2024, 3, 5, 14, 15));
    // The Unix times treat the stored time as UTC: 2024-03-05 00:00 is 1709596800, and 14:15 adds
    // 51300 seconds.
    EXPECT_EQ(row.StartUnixTime, 1709648100);
    EXPECT_DOUBLE_EQ(row.EndDateTime, at(2024, 3, 5, 14, 30));
    EXPECT_EQ(row.EndUnixTime, 1709649000);
    // InReported and OutReported fill two channels, read back through ins() and outs().
    EXPECT_EQ(row.ChannelCount, 2);
    EXPECT_EQ(row.ins(), 9);
    EXPECT_EQ(row.outs(), 4);
    EXPECT_TRUE(row.HasCounts);
    // LocationKey is taken from the row's DeviceKey column.
    EXPECT_EQ(row.LocationKey, 12);
    EXPECT_EQ(row.LocationName, QStringLiteral("kept"));

    ASSERT_TRUE(store->GetLatestFlow(QStringLiteral("c"), 12, at(2024, 3, 5, 14, 15), true, false, row, error));
    calls = callsOf(main, byStart);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("2024-03-05T14:15:00"));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue(12));

    // Device key 0: the client's first device, looked up in the same statement with the id bound.
    ASSERT_TRUE(store->GetLatestFlow(QStringLiteral("O'Neil"), 0, at(2024, 3, 5, 14, 30), false, false, row, error));
    calls = callsOf(main, byEndOfClient);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue("2024-03-05T14:30:00"));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue("O'Neil"));

    // No row: false with an empty text; a row that cannot be read: its text; the link stays open.
    main.once(byStart, ScriptedReply().columns({ "StartDateTime" }));
    error = QStringLiteral("old");
    // With no row, the call returns false and empties the error text.
    EXPECT_FALSE(store->GetLatestFlow(QStringLiteral("c"), 12, 45000.0, true, false, row, error));
    EXPECT_TRUE(error.isEmpty());
    main.once(byStart,
        ScriptedReply().columns({ "StartDateTime", "EndDateTime" }).row({ DbValue::dateTime(45000.0), DbValue() }));
    // A NULL EndDateTime stops the read with an error text, whereas the device lookup gives none
    // for an unreadable row.
    EXPECT_FALSE(store->GetLatestFlow(QStringLiteral("c"), 12, 45000.0, true, false, row, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(store->MainConnection.isOpen());
}

// The one text form of a date-time that SQL Server reads alike under every login language and DATEFORMAT:
// a day above 12 and the first days its types take must come out as written.
TEST(SqlStoreDateTimeTextTest, IsoFormWithTheTAndWholeSeconds)
{
    // The first case also shows the fraction is dropped rather than rounded: 23:59:59.6 on 13
    // December stays on that day instead of moving to midnight.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { at(2024, 12, 13, 23, 59, 59) + 0.6 / 86400.0, "2024-12-13T23:59:59" },
        { at(2024, 3, 5, 14, 20), "2024-03-05T14:20:00" },
        { at(1900, 1, 1), "1900-01-01T00:00:00" },
        { at(1753, 1, 1), "1753-01-01T00:00:00" },
    };
    // Each value must produce exactly its text: date and time joined by a T, with no fractional
    // seconds.
    for (const auto& c : cases)
        EXPECT_EQ(sqlstore::dateTimeText(c.value), QString::fromLatin1(c.text));
}
