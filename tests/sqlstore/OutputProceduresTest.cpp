/*
 * Exercises the store's output-procedure calls against a scripted main server: which parameters
 * each procedure kind receives, how result rows become text lines or per-device day records, and
 * how failures are reported. The run helper registers two replies and calls GetOutputData: a
 * catalogue reply listing the procedure's declared parameters, and a reply for the procedure
 * itself. It creates the store on first use. procedureCall then reads back the last procedure call
 * the server recorded. Lines and records are passed in by the caller and appended to, so tests
 * seed them or reuse them across calls, while marking and number-plate output are called directly
 * on the store.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "platform/DateTime.h"
#include "sqlstore/SqlStoreFields.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// Helpers shared by every test here; main, store and makeStore come from SqlStoreFixture.
class OutputProceduresTest : public SqlStoreFixture {
protected:
    // Runs an output procedure of that name against the main server; the catalogue lists its parameters.
    bool run(const QString& name, const ScriptedReply& reply, QStringList& lines, OutputDeviceDayList& days,
        QString& error, double dayStart = 0, const QStringList& declared = {}, const QStringList& siteIds = {},
        double start = Day24, double end = Day24 + 1)
    {
        // One "name" column and one row per declared parameter; with nothing declared there are no
        // rows, which is how a case says the procedure declares none of the optional parameters.
        ScriptedReply catalogue = ScriptedReply().columns({ QStringLiteral("name") });
        for (const QString& parameter : declared)
            catalogue.row({ parameter });
        // Replies are keyed by text, so CatalogueQuery has to match the store's query exactly; a
        // later registration for the same key takes over, as the marking test relies on.
        main.on(CatalogueQuery, catalogue);
        main.on(name, reply);
        // The store is made once and kept, so later calls in the same test share its connection
        // and Busy state.
        if (!store)
            store = makeStore(false);
        // Only name, site ids, lines, records, range, day start and error vary; the other
        // arguments stay fixed for every test that goes through run.
        return store->GetOutputData(name, siteIds, lines, days, start, end, true, false, dayStart, 1, error);
    }

    ScriptedCall procedureCall() const
    {
        const auto calls = main.calls(Kind::Procedure);
        // With no recorded call a default ScriptedCall comes back, so a test expecting a call
        // fails on its parameter count instead of reading past the end.
        return calls.empty() ? ScriptedCall() : calls.back();
    }

    static inline const QString CatalogueQuery = QStringLiteral(
        "select * from sys.parameters where object_id in (select object_id from sys.procedures where name = ?)");
    // Day value of 24 November 2024, the default start; the default end is one day later.
    static inline const double Day24 = DateTime::encodeDate(2024, 11, 24).value();
};

// Date-time value on a day of November 2024, for example at(24, 9) for 09:00 on the 24th.
double at(int day, int hour, int minute = 0) { return DateTime::encodeDateTime(2024, 11, day, hour, minute).value(); }

// Reply of an entrance-based kind: each tuple gives the entrance key, the start time and the In
// count, with Out fixed at 1.
ScriptedReply entranceRows(const std::vector<std::tuple<int, double, int>>& rows, bool withEntranceId = true)
{
    QStringList columns { "SiteID", "SiteName", "SiteDisplayName", "ExternalID", "EntranceName", "EntranceDisplayName",
        "EntranceKey", "StartTime", "EndTime", "In", "Out" };
    if (withEntranceId)
        columns << "EntranceID";
    ScriptedReply reply = ScriptedReply().columns(columns);
    for (const auto& [key, start, in] : rows) {
        // Site and entrance ids are lowercase here so the checks can show which fields come back
        // uppercased; each row ends 1/96 day, that is 15 minutes, after it starts.
        std::vector<DbValue> values { "s1", "Site", "Site D", "X1", QStringLiteral("E%1").arg(key), "Door", key,
            DbValue::dateTime(start), DbValue::dateTime(start + 1.0 / 96), in, 1 };
        if (withEntranceId)
            values.push_back(QStringLiteral("e%1").arg(key));
        reply.row(values);
    }
    return reply;
}

} // namespace

TEST_F(OutputProceduresTest, ParametersFollowTheKindAndTheCatalogue)
{
    struct Case {
        const char* label;
        const char* name;
        QStringList declared;
        QStringList siteIds;
        double start;
        double end;
        std::vector<std::pair<QString, DbValue>> expected;
    };
    // A default DbValue is the NULL expected for absent site ids and for dates at or below the
    // cut-off.
    const DbValue null;
    // Parameters are compared in order and by count, so anything not listed must not be sent. The
    // first case declares @INT_ALLDEVICES yet expects @int_AllDevices, so declarations match
    // without regard to case and the store sends its own spelling. PRODCO ids are quoted with
    // inner quotes doubled, e"f becoming "e""f", while OUTPUTTYPE1 joins them with a bare comma.
    const Case cases[] = {
        { "OUTPUTTYPE1 with both all-values declared", "OutputType1_Hourly", { "@INT_ALLDEVICES", "@int_AllEntrances" },
            { "S1", "S2" }, 11, 12,
            { { "@vc_SiteIDs", "S1,S2" }, { "@dt_StartDateTime", DbValue::dateTime(11) },
                { "@dt_EndDateTime", DbValue::dateTime(12) }, { "@vc_Action", "R" }, { "@int_AllDevices", 1 },
                { "@int_AllEntrances", 1 } } },
        { "dates up to 10 January 1900 are NULL, no site ids", "OutputType1", {}, {}, 0, 10.9,
            { { "@vc_SiteIDs", null }, { "@dt_StartDateTime", null }, { "@dt_EndDateTime", null },
                { "@vc_Action", "R" } } },
        { "PRODCO takes the action only when declared", "ProdcoTraffic", {}, { "a b", "c,d", "e\"f" }, 45000, 45001,
            { { "@vc_SiteIDs", "\"a b\",\"c,d\",\"e\"\"f\"" }, { "@dt_StartDateTime", DbValue::dateTime(45000) },
                { "@dt_EndDateTime", DbValue::dateTime(45001) } } },
        { "PRODCO declaring the action", "ProdcoEvent", { "@vc_Action" }, {}, 45000, 45001,
            { { "@vc_SiteIDs", null }, { "@dt_StartDateTime", DbValue::dateTime(45000) },
                { "@dt_EndDateTime", DbValue::dateTime(45001) }, { "@vc_Action", "R" } } },
        { "FUTURA", "FuturaDaily", {}, {}, 45000, 45001,
            { { "@vc_SiteIDs", null }, { "@dt_StartDateTime", DbValue::dateTime(45000) },
                { "@dt_EndDateTime", DbValue::dateTime(45001) }, { "@vc_Action", "R" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        main.clearCalls();
        QStringList lines;
        OutputDeviceDayList days;
        QString error;
        // Each case gets an empty reply, so only the call itself is checked; the error text is
        // printed if the call fails.
        ASSERT_TRUE(run(
            QString::fromUtf8(c.name), ScriptedReply(), lines, days, error, 0, c.declared, c.siteIds, c.start, c.end))
            << error.toStdString();
        const ScriptedCall call = procedureCall();
        // Every kind is called with a timeout of 1800.
        EXPECT_TIMEOUT(call, 1800);
        ASSERT_EQ(call.parameters.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(call.parameters[i].name, c.expected[i].first);
            EXPECT_EQ(call.parameters[i].value, c.expected[i].second) << c.expected[i].first.toStdString();
        }
        // The site-id parameter's size is the length of its joined text, or 16 with no ids; the
        // start date goes with size 16 whatever its value.
        EXPECT_EQ(call.parameters[0].size, c.siteIds.isEmpty() ? 16 : int(sqlstore::siteIdText(c.siteIds).size()));
        EXPECT_SENT_SIZE(call.parameters[1], 16);
    }
    // After the last call the store must not be left marked busy.
    EXPECT_FALSE(store->Busy);
}

TEST_F(OutputProceduresTest, TextKinds)
{
    // The list starts non-empty to show that results are appended after what is already there.
    QStringList lines { QStringLiteral("earlier") };
    OutputDeviceDayList days;
    QString error;
    // Only the Line column is read, and of its two rows only "CP;1;2" shows up in the expected
    // lines.
    ASSERT_TRUE(run(QStringLiteral("dbo_checkpoint_export"),
        ScriptedReply().columns({ "Line", "Other" }).row({ "CP;1;2", "x" }).row({ "second", "y" }), lines, days,
        error));
    // A Line column with no rows adds nothing.
    ASSERT_TRUE(run(QStringLiteral("Checkpoint2"), ScriptedReply().columns({ "Line" }), lines, days, error));
    // Each BasroHourly row becomes date, hour, uppercased site id, 0, In, Out, 0, 0 joined by
    // semicolons with a trailing one; the 10:00 row, whose In is not a number, is left out without
    // failing the call.
    ASSERT_TRUE(run(QStringLiteral("BasroHourly"),
        ScriptedReply()
            .columns({ "DateTimeStamp", "SiteID", "In", "Out" })
            .row({ "2024-11-24 09:00:00", "s1", 12, 10 })
            .row({ "2024-11-24 10:00:00", "s1", "twelve", 10 })
            .row({ "2024-11-24 11:00:00", "s2", 3, 4 }),
        lines, days, error));
    // This procedure adds no lines, as the expected list ends with the BasroHourly rows.
    ASSERT_TRUE(run(QStringLiteral("PlainExport"), ScriptedReply().columns({ "A" }).row({ 1 }), lines, days, error));
    EXPECT_EQ(
        lines, QStringList({ "earlier", "CP;1;2", "2024-11-24;09;S1;0;12;10;0;0;", "2024-11-24;11;S2;0;3;4;0;0;" }));
    // None of the text kinds touch the record list or the error.
    EXPECT_TRUE(days.empty());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(OutputProceduresTest, EntranceRecordsMergeByDayAndKey)
{
    // A record for 25 November with key 8 is already present before the call.
    OutputDeviceDayList days(1);
    days[0].Day = DateTime::encodeDate(2024, 11, 25).value();
    days[0].EntranceKey = 8;
    QStringList lines;
    QString error;
    // Key 8 on the 25th goes into the seeded record, and the two key-7 rows on the 24th share one
    // new record. Key 8 on the 24th, key 7 on the 25th and each key-0 row make one each: 1 + 5 =
    // 6.
    ASSERT_TRUE(run(QStringLiteral("OutputType1"),
        entranceRows({ { 7, at(24, 9), 1 }, { 8, at(24, 9), 2 }, { 7, at(25, 9), 3 }, { 8, at(25, 9), 4 },
            { 7, at(24, 10), 5 }, { 0, at(24, 9), 6 }, { 0, at(24, 10), 7 } }),
        lines, days, error));
    // The record already in the list takes its day's rows; the others are new, and key 0 never merges.
    ASSERT_EQ(days.size(), 6u);
    EXPECT_EQ(days[0].Traffic.size(), 1u);
    EXPECT_EQ(days[0].Traffic[0].In, 4);
    // New records follow row order, so the first one is the 24th with key 7.
    const OutputDeviceDayClass& first = days[1];
    EXPECT_DOUBLE_EQ(first.Day, Day24);
    EXPECT_EQ(first.EntranceKey, 7);
    // SiteID and EntranceID come back uppercased; EntranceName and DeviceName both take the row's
    // EntranceName, DeviceID takes EntranceID, and DeviceDisplayName takes EntranceDisplayName.
    EXPECT_EQ(first.SiteID, QStringLiteral("S1"));
    EXPECT_EQ(first.ExternalID, QStringLiteral("X1"));
    EXPECT_EQ(first.EntranceName, QStringLiteral("E7"));
    EXPECT_EQ(first.DeviceName, QStringLiteral("E7"));
    EXPECT_EQ(first.DeviceDisplayName, QStringLiteral("Door"));
    EXPECT_EQ(first.EntranceID, QStringLiteral("E7"));
    EXPECT_EQ(first.DeviceID, QStringLiteral("E7"));
    // Traffic keeps row order: the 09:00 row, then the 10:00 row with In 5.
    ASSERT_EQ(first.Traffic.size(), 2u);
    EXPECT_EQ(first.Traffic[1].In, 5);
    // Without a LastUpdated column the value stays 0.
    EXPECT_DOUBLE_EQ(first.Traffic[0].LastUpdated, 0.0);
    EXPECT_EQ(days[4].EntranceKey, 0);
    EXPECT_EQ(days[5].EntranceKey, 0);

    // The hourly-by-last-update kind fills the second list, and EntranceID is optional.
    OutputDeviceDayList hourly;
    // One row that carries LastUpdated but has no EntranceID column.
    ScriptedReply reply
        = ScriptedReply()
              .columns({ "SiteID", "SiteName", "SiteDisplayName", "ExternalID", "EntranceName", "EntranceDisplayName",
                  "EntranceKey", "StartTime", "EndTime", "In", "Out", "LastUpdated" })
              .row({ "s", "n", "d", "x", "e", "ed", 3, DbValue::dateTime(at(24, 9)), DbValue::dateTime(at(24, 10)), 1,
                  2, DbValue::dateTime(at(24, 10, 5)) });
    // Store and lines are reused; only a fresh record list is passed.
    ASSERT_TRUE(run(QStringLiteral("OutputFlowHourlyByLastUpdate"), reply, lines, hourly, error));
    ASSERT_EQ(hourly.size(), 1u);
    EXPECT_TRUE(hourly[0].Traffic.empty());
    ASSERT_EQ(hourly[0].HourlyTraffic.size(), 1u);
    // LastUpdated is taken from the row, 10:05 on the 24th.
    EXPECT_DOUBLE_EQ(hourly[0].HourlyTraffic[0].LastUpdated, at(24, 10, 5));
    EXPECT_TRUE(hourly[0].EntranceID.isEmpty());
}

TEST_F(OutputProceduresTest, DayStartShiftsMoveRowsToTheirDay)
{
    struct Case {
        const char* label;
        double dayStart;
        double start;
        double expected;
    };
    // Day starts as fractions of a day: 06:00 is 0.25, 18:00 is 0.75.
    const double six = 6.0 / 24;
    const double eighteen = 18.0 / 24;
    // With a 06:00 start, times before it move back one day; with 18:00, times from it on move
    // forward one day; a start of 0 leaves times alone. A time one second short of 06:00 still
    // moves.
    const Case cases[] = {
        { "05:30 before 06:00 goes to the day before", six, at(24, 5, 30), at(23, 5, 30) },
        { "06:00 stays", six, at(24, 6), at(24, 6) },
        { "05:59:59 counts as 05:59", six, at(24, 5, 59) + 59.0 / 86400, at(23, 5, 59) + 59.0 / 86400 },
        { "18:00 goes to the next day", eighteen, at(24, 18), at(25, 18) },
        { "17:59 stays", eighteen, at(24, 17, 59), at(24, 17, 59) },
        { "no day start", 0, at(24, 1), at(24, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        double start = c.start;
        double end = c.start + 1.0 / 24;
        // start and end are shifted in place by the same amount, so the one-hour slot keeps its
        // length.
        sqlstore::shiftToDayStart(c.dayStart, start, end);
        EXPECT_NEAR(start, c.expected, 1e-9);
        EXPECT_NEAR(end, c.expected + 1.0 / 24, 1e-9);
    }

    // Through the store: the 05:30 row joins the 23rd's record.
    OutputDeviceDayList days;
    QStringList lines;
    QString error;
    // The 06:00 row stays on the 24th and makes that day's record on its own.
    ASSERT_TRUE(run(QStringLiteral("OutputType1"),
        entranceRows({ { 7, at(23, 9), 1 }, { 7, at(24, 5, 30), 2 }, { 7, at(24, 6), 3 } }), lines, days, error, six));
    ASSERT_EQ(days.size(), 2u);
    EXPECT_DOUBLE_EQ(days[0].Day, DateTime::encodeDate(2024, 11, 23).value());
    ASSERT_EQ(days[0].Traffic.size(), 2u);
    // The stored start is the shifted time, not the time in the row.
    EXPECT_NEAR(days[0].Traffic[1].StartTime, at(23, 5, 30), 1e-9);
    EXPECT_DOUBLE_EQ(days[1].Day, Day24);
}

TEST_F(OutputProceduresTest, FuturaAndProdcoRecords)
{
    OutputDeviceDayList days;
    QStringList lines;
    QString error;
    // Three rows for one device, on the 22nd, 23rd and 24th.
    ScriptedReply futura = ScriptedReply().columns({ "SiteID", "ExternalSiteID", "DeviceDisplayName", "DeviceID",
        "StartDateTimeStamp", "EndDateTimeStamp", "In", "Out" });
    for (int day = 22; day <= 24; ++day)
        futura.row(
            { "s", "ext9", "main door", "d1", DbValue::dateTime(at(day, 9)), DbValue::dateTime(at(day, 10)), day, 0 });
    ASSERT_TRUE(run(QStringLiteral("FuturaExport"), futura, lines, days, error));
    // They land in one record whose Day stays 0, so these records are not split by day; ExternalID
    // comes from ExternalSiteID and DeviceName from DeviceDisplayName, both uppercased.
    ASSERT_EQ(days.size(), 1u);
    EXPECT_DOUBLE_EQ(days[0].Day, 0.0);
    EXPECT_EQ(days[0].ExternalID, QStringLiteral("EXT9"));
    EXPECT_EQ(days[0].DeviceName, QStringLiteral("MAIN DOOR"));
    EXPECT_EQ(days[0].Traffic.size(), 3u);

    // Two rows for serial sn1 and one for sn2, each with counts and an event.
    const ScriptedReply prodcoRows
        = ScriptedReply()
              .columns({ "SiteID", "SerialNumber", "Device", "DateTimeStamp", "In", "Out", "Type", "Message" })
              .row({ "s", "sn1", "d1", DbValue::dateTime(at(24, 9)), 1, 2, 5, "door" })
              .row({ "s", "sn1", "d2", DbValue::dateTime(at(24, 10)), 3, 4, 6, "power" })
              .row({ "s", "sn2", "d3", DbValue::dateTime(at(25, 9)), 5, 6, 7, "x" });
    struct Case {
        const char* name;
        size_t traffic;
        size_t events;
    };
    // The kind decides what a record keeps: plain Prodco neither traffic nor events, ProdcoTraffic
    // only traffic and ProdcoEvent only events.
    for (const Case& c : { Case { "Prodco", 0, 0 }, Case { "ProdcoTraffic", 2, 0 }, Case { "ProdcoEvent", 0, 2 } }) {
        SCOPED_TRACE(c.name);
        OutputDeviceDayList records;
        ASSERT_TRUE(run(QString::fromUtf8(c.name), prodcoRows, lines, records, error));
        // Records are grouped by serial number, so sn1's two rows make one record and sn2's row
        // another; the device id comes from the first row, uppercased.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].SerialNumber, QStringLiteral("SN1"));
        EXPECT_EQ(records[0].DeviceID, QStringLiteral("D1")); // the row that made it
        EXPECT_EQ(records[0].Traffic.size(), c.traffic);
        EXPECT_EQ(records[0].Events.size(), c.events);
        if (c.events) {
            // Events keep row order: the second is the d2 row with type 6.
            EXPECT_EQ(records[0].Events[1].Type, 6);
            EXPECT_EQ(records[0].Events[1].Message, QStringLiteral("power"));
        }
        if (c.traffic) {
            // A traffic entry has no start time; its end is the row's DateTimeStamp.
            EXPECT_DOUBLE_EQ(records[0].Traffic[0].StartTime, 0.0);
            EXPECT_DOUBLE_EQ(records[0].Traffic[0].EndTime, at(24, 9));
        }
    }
}

TEST_F(OutputProceduresTest, Failures)
{
    OutputDeviceDayList days;
    QStringList lines;
    QString error;
    // A missing column ends the read: what was merged before stays, the connection goes.
    ScriptedReply missing = ScriptedReply()
                                .columns({ "SiteID", "SiteName", "SiteDisplayName", "ExternalID", "EntranceName",
                                    "EntranceDisplayName", "EntranceKey", "StartTime", "EndTime", "In" })
                                .row({ "s", "n", "d", "x", "e", "ed", 3, DbValue::dateTime(at(24, 9)),
                                    DbValue::dateTime(at(24, 10)), 1 });
    // The reply lacks the Out column.
    EXPECT_FALSE(run(QStringLiteral("OutputType1"), missing, lines, days, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Output SP Exception: "))) << error.toStdString();
    // The message names the missing column.
    EXPECT_TRUE(error.contains(QStringLiteral("Out")));
    // The failure closes the main connection and clears Busy.
    EXPECT_FALSE(store->MainConnection.isOpen());
    EXPECT_FALSE(store->Busy);

    EXPECT_FALSE(
        run(QStringLiteral("OutputType1"), ScriptedReply().fail(QStringLiteral("timeout")), lines, days, error));
    EXPECT_EQ(error, QStringLiteral("Output SP Exception: timeout"));

    // A name that is more than a procedure name never becomes call text.
    main.clearCalls();
    EXPECT_FALSE(
        store->GetOutputData(QStringLiteral("Out; DROP TABLE Flow"), {}, lines, days, 0, 1, false, false, 0, 0, error));
    // The rejection has its own message, not the Output SP Exception prefix.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid output procedure name")));
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());

    // With opening set to fail and the connection closed, the next call has to reconnect and
    // reports a fixed message, not the server's text.
    main.failOpen(QStringLiteral("down"));
    store->MainConnection.close();
    EXPECT_FALSE(store->GetOutputData(QStringLiteral("OutputType1"), {}, lines, days, 0, 1, false, false, 0, 0, error));
    EXPECT_EQ(error, QStringLiteral("Failed to connect to the database"));
}

TEST_F(OutputProceduresTest, MarkingPassesTheMarkValue)
{
    struct Case {
        const char* name;
        QStringList declared;
        std::vector<std::pair<QString, DbValue>> extra;
    };
    // OutputType1 gets @vc_MarkAsProcessed without declaring it, Futura always gets @vc_Action,
    // and Prodco gets @vc_Action only when the catalogue lists it in any case.
    const Case cases[] = {
        { "OutputType1", {}, { { "@vc_MarkAsProcessed", "M" } } },
        { "Prodco", { "@vc_action" }, { { "@vc_Action", "M" } } },
        { "Prodco", {}, {} },
        { "Futura", {}, { { "@vc_Action", "M" } } },
    };
    // One store serves every case; each case registers its own catalogue and an empty reply before
    // calling.
    store = makeStore(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply catalogue = ScriptedReply().columns({ QStringLiteral("name") });
        for (const QString& parameter : c.declared)
            catalogue.row({ parameter });
        main.on(CatalogueQuery, catalogue);
        main.on(QString::fromUtf8(c.name), ScriptedReply());
        main.clearCalls();
        QString error;
        ASSERT_TRUE(store->MarkOutputProcessed(
            QString::fromUtf8(c.name), { QStringLiteral("S1") }, 45000, 45001, QStringLiteral("M"), error));
        const ScriptedCall call = procedureCall();
        // Marking uses a timeout of 300, against 1800 for reading.
        EXPECT_TIMEOUT(call, 300);
        // The three leading parameters are always present; only the extras after them vary.
        ASSERT_EQ(call.parameters.size(), 3 + c.extra.size());
        EXPECT_TRUE(call.parameters[0].value.isNull()); // the site ids are never passed
        for (size_t i = 0; i < c.extra.size(); ++i) {
            EXPECT_EQ(call.parameters[3 + i].name, c.extra[i].first);
            EXPECT_EQ(call.parameters[3 + i].value, c.extra[i].second);
        }
    }
    // With the reply replaced by a failure, the error is the server's message with no prefix, and
    // the connection is closed.
    main.on(QStringLiteral("OutputType1"), ScriptedReply().fail(QStringLiteral("locked")));
    QString error;
    EXPECT_FALSE(
        store->MarkOutputProcessed(QStringLiteral("OutputType1"), {}, 45000, 45001, QStringLiteral("M"), error));
    EXPECT_EQ(error, QStringLiteral("locked"));
    EXPECT_FALSE(store->MainConnection.isOpen());
}

TEST_F(OutputProceduresTest, NumberPlateOutput)
{
    // Three rows: two for device key 4 at 09:00 and 10:00, one for key 0.
    const ScriptedReply rows
        = ScriptedReply()
              .columns({ "SiteID", "SiteName", "SiteDisplayName", "SiteExternalID", "DeviceID", "AnprDeviceName",
                  "AnprDisplayName", "DeviceKey", "StartTime", "EndTime", "Value" })
              .row({ "s", "n", "d", "x", "cam1", "Cam", "Camera", 4, DbValue::dateTime(at(24, 9)),
                  DbValue::dateTime(at(24, 10)), 7 })
              .row({ "s", "n", "d", "x", "cam1", "Cam", "Camera", 4, DbValue::dateTime(at(24, 10)),
                  DbValue::dateTime(at(24, 11)), 8 })
              .row({ "s", "n", "d", "x", "cam0", "Cam", "Camera", 0, DbValue::dateTime(at(24, 10)),
                  DbValue::dateTime(at(24, 11)), 9 });
    struct Case {
        int interval;
        int sent;
    };
    // Only AnprHourly is in the server's procedure list, with a ";1" suffix.
    main.setProcedureNames({ QStringLiteral("AnprHourly;1") });
    main.on(QStringLiteral("AnprHourly"), rows);
    store = makeStore(false);
    // An interval of 0 or below is sent as 60; a positive one is sent as it is.
    for (const Case& c : { Case { 0, 60 }, Case { -5, 60 }, Case { 15, 15 } }) {
        SCOPED_TRACE(c.interval);
        main.clearCalls();
        OutputDeviceDayList days;
        QString error;
        ASSERT_TRUE(store->GetAnprOutput(
            QStringLiteral("AnprHourly"), { QStringLiteral("S") }, days, 45000, 45001, c.interval, error));
        const ScriptedCall call = procedureCall();
        EXPECT_TIMEOUT(call, 1200);
        ASSERT_EQ(call.parameters.size(), 4u);
        // A single site id is sent as bare text, with no quotes.
        EXPECT_EQ(call.parameters[0].value, DbValue("S"));
        EXPECT_EQ(call.parameters[3].name, QStringLiteral("@Interval"));
        EXPECT_EQ(call.parameters[3].value, DbValue(c.sent));
        // The two key-4 rows share one record and the key-0 row makes another.
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days[0].DeviceKey, 4);
        // Unlike the other kinds, the device id here keeps its case.
        EXPECT_EQ(days[0].DeviceID, QStringLiteral("cam1"));
        EXPECT_EQ(days[0].DeviceDisplayName, QStringLiteral("Camera"));
        ASSERT_EQ(days[0].Traffic.size(), 2u);
        // Value fills In; Out stays 0.
        EXPECT_EQ(days[0].Traffic[1].In, 8);
        EXPECT_EQ(days[0].Traffic[1].Out, 0);
    }
    OutputDeviceDayList days;
    QString error;
    // A procedure not in the list gives false with an empty error, and the connection stays open.
    EXPECT_FALSE(store->GetAnprOutput(QStringLiteral("AnprDaily"), {}, days, 45000, 45001, 60, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(store->MainConnection.isOpen());
}
