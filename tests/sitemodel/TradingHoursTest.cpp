/*
 * Tests of how trading-hours rows reach sites and zones. The hours() helper scripts replies for
 * the ZoneTradingHours and TradingHours queries. A DayOfWeek value is placed in one of seven
 * entries counted from Monday, shifted by the start weekday of the calendar in use. Most tests
 * read calendars first, since without a calendar no row is applied. The results fit entry = (day −
 * 1 + StartWeekDay) mod 7, with a NULL day filling every entry and out-of-range days or times
 * skipped.
 */
#include "SiteModelFixture.h"
#include "support/tds/TdsRunChecks.h"

#include "platform/DateTime.h"

using namespace pelm;

namespace {

// The file store as back-end answers its reporting records with none, so the hours follow calendar 0.
class TradingHoursTest : public SiteModelFixture {
protected:
    // Each test starts from Handler "1" and no connection string; a test that needs another
    // handler calls writeGlobal again before loadedModel.
    void SetUp() override { writeGlobal("1", QString()); }

    // Calendar 0 whose weeks start on the weekday of that date.
    void calendarStartingOn(const DateTime& date)
    {
        // Only calendar 0 is offered, and every week-day call answers with the given date.
        server.on("CalendarsGet", answer().columns({ "CalendarKey", "CalendarName" }).row({ 0, "Retail" }));
        server.on(
            "CalendarStartWeekDayGet", answer().output("@dt_CalendarStartWeekDate", DbValue::dateTime(date.value())));
    }

    // keyColumn is ZoneKey for zone hours or SiteKey for site hours; each row must give all eight
    // values in this order.
    static ScriptedReply hours(const QString& keyColumn, const std::vector<std::vector<DbValue>>& rows)
    {
        ScriptedReply reply = answer().columns({ keyColumn, "EffectiveDate", "DayOfWeek", "StartHour", "StartMinute",
            "DurationMinutes", "TimeOffset", "HoursArray" });
        for (const auto& row : rows)
            reply.row(row);
        return reply;
    }

    // On the zero day 1899-12-30 the value is just the fraction of a day, e.g. 10:30 gives 10.5 /
    // 24 = 0.4375.
    static double time(int hour, int minute) { return DateTime::encodeDateTime(1899, 12, 30, hour, minute).value(); }
    static double date(int year, int month, int day) { return DateTime::encodeDate(year, month, day).value(); }

    // 2024-03-03 is a Sunday and 2024-03-04 the Monday after it.
    const DateTime sunday = DateTime::encodeDate(2024, 3, 3);
    const DateTime monday = DateTime::encodeDate(2024, 3, 4);
};

const QStringList zoneColumns { "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName",
    "Reportable", "FloorAreaSqM", "Active" };

// Zones with type 0, site 1, Virtual "N" and Reportable and Active "Y".
ScriptedReply zones(const std::vector<int>& keys)
{
    ScriptedReply reply = answer().columns(zoneColumns);
    for (int key : keys)
        reply.row({ key, 0, QStringLiteral("z%1").arg(key), "Z", 1, "N", "Z", "Y", 0, "Y" });
    return reply;
}

// Sites whose UseTradingHours flag is given per key, all with ReportingKey 0 and active.
ScriptedReply sites(const std::vector<std::pair<int, QString>>& keysAndTradingHours)
{
    ScriptedReply reply = answer().columns(
        { "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "ReportingKey", "Active" });
    for (const auto& [key, flag] : keysAndTradingHours)
        reply.row({ key, QStringLiteral("s%1").arg(key), "S", "S", "", flag, 0, "Y" });
    return reply;
}

} // namespace

TEST_F(TradingHoursTest, CalendarsAreReadWithTheirFirstWeekday)
{
    auto model = loadedModel();
    server.on("CalendarsGet",
        answer()
            .columns({ "CalendarKey", "CalendarName" })
            .row({ 1, "Retail" })
            .row({ 2, "Fiscal" })
            .row({ 3, "Broken" })
            .output("@intErrorCode", 5)
            .output("@strErrorMessage", "Calendars incomplete"));
    // Key 1 answers with a Sunday at 18:00, key 2 with Wednesday 2024-03-06 and key 4 with NULL;
    // every other key fails.
    server.onCall("CalendarStartWeekDayGet", [this](const ScriptedCall& call) {
        const int key = call.parameter("@int_CalendarKey")->value.toInt();
        if (key == 1)
            return answer().output("@dt_CalendarStartWeekDate", DbValue::dateTime(sunday.value() + 0.75));
        if (key == 2)
            return answer().output(
                "@dt_CalendarStartWeekDate", DbValue::dateTime(DateTime::encodeDate(2024, 3, 6).value()));
        if (key == 4)
            return answer().output("@dt_CalendarStartWeekDate", DbValue());
        return answer().fail("Arithmetic overflow");
    });
    QString error;
    // The procedure's code 5 comes back even though the calendars were read.
    EXPECT_EQ(model->ReadDBCalendars(error), 5);
    EXPECT_EQ(error, QStringLiteral("5 Calendars incomplete"));
    ASSERT_EQ(model->CalendarList.size(), 3u);
    EXPECT_EQ(model->CalendarList[0]->CalendarName, QStringLiteral("Retail"));
    // StartWeekDay counts from Monday as 0, so Sunday gives 6 despite the 18:00 time, and
    // Wednesday gives 2.
    EXPECT_EQ(model->CalendarList[0]->StartWeekDay, 6);
    EXPECT_EQ(model->CalendarList[1]->StartWeekDay, 2);
    EXPECT_EQ(model->CalendarList[2]->StartWeekDay, 0); // the database could not say: Monday

    const auto weekDayCalls = callsOf("CalendarStartWeekDayGet");
    ASSERT_EQ(weekDayCalls.size(), 3u);
    // The week-day call carries only the calendar key and the output date.
    EXPECT_EQ(weekDayCalls[0].parameters.size(), 2u); // no error parameters
    EXPECT_EQ(weekDayCalls[0].parameter("@dt_CalendarStartWeekDate")->direction, DbDirection::Output);
    EXPECT_TIMEOUT(weekDayCalls[0], 60);

    // A NULL start date is Monday too.
    EXPECT_EQ(model->ReadCalendarStartWeekDay(4), 0);

    // The calendars of the last read stay until a call has produced its outputs.
    server.once("CalendarsGet", answer().fail("Timeout expired"));
    EXPECT_EQ(model->ReadDBCalendars(error), -1);
    EXPECT_EQ(error, QStringLiteral("ReadDBCalendars: Timeout expired"));
    EXPECT_EQ(model->CalendarList.size(), 3u);
    // Rows are fine here but the error code is NULL; that also gives -1 and keeps the three
    // calendars.
    server.once("CalendarsGet",
        answer().columns({ "CalendarKey", "CalendarName" }).row({ 1, "x" }).output("@intErrorCode", DbValue()));
    EXPECT_EQ(model->ReadDBCalendars(error), -1);
    EXPECT_EQ(model->CalendarList.size(), 3u);
    // Every command the server issued has been released, failures included.
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(TradingHoursTest, WeekdaysFollowTheCalendarsFirstDay)
{
    auto model = loadedModel();
    QString error;
    // Weeks starting on Sunday: day 1 is Sunday, day 2 Monday.
    calendarStartingOn(sunday);
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    server.on("ZonesGet", zones({ 1 }));
    // Day 1 with a text and day 2 with a NULL HoursArray.
    server.on("SELECT * FROM ZoneTradingHours",
        hours("ZoneKey",
            { { 1, "2024-01-01", 1, 10, 30, 300, 0, "10:30-15:30" },
                { 1, "2024-01-01", 2, 9, 0, 480, 0, DbValue() } }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    ASSERT_EQ(model->ZoneList.size(), 1u);
    const DBZonesClass& z = *model->ZoneList[0];
    EXPECT_TRUE(z.UsesTradingHours);
    // With weeks from Sunday (start 6), day 1 goes to entry (0 + 6) mod 7 = 6 and day 2 to (1 + 6)
    // mod 7 = 0.
    EXPECT_DOUBLE_EQ(z.StartTime[6], time(10, 30));
    EXPECT_EQ(z.DurationMinutes[6], 300);
    EXPECT_EQ(z.HoursArray[6], QStringLiteral("10:30-15:30"));
    EXPECT_DOUBLE_EQ(z.EffectiveDate[6], date(2024, 1, 1));
    EXPECT_DOUBLE_EQ(z.StartTime[0], time(9, 0));
    EXPECT_EQ(z.DurationMinutes[0], 480);
    EXPECT_TRUE(z.HoursArray[0].isEmpty());
    EXPECT_EQ(z.DurationMinutes[1], 720); // untouched

    // Weeks starting on Monday: days 1 to 7 are entries 0 to 6, and day 8 acts as day 1.
    calendarStartingOn(monday);
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    std::vector<std::vector<DbValue>> rows;
    for (int day = 1; day <= 7; ++day)
        rows.push_back({ 1, "2024-01-01", day, 6, 0, 100 + day, 0, "" });
    // Day 8 comes after day 1 in row order and lands on the same entry 0, so 999 replaces 101.
    rows.push_back({ 1, "2024-01-01", 8, 6, 0, 999, 0, "" });
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", rows));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    const DBZonesClass& w = *model->ZoneList[0];
    EXPECT_EQ(w.DurationMinutes[0], 999);
    for (int entry = 1; entry < 7; ++entry)
        EXPECT_EQ(w.DurationMinutes[entry], 101 + entry) << entry;

    // A NULL day of the week sets every day.
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", { { 1, "2024-01-01", DbValue(), 8, 15, 60, 0, "" } }));
    // One row, with the day NULL, is applied to all seven entries.
    EXPECT_EQ(model->ReadDBZones(error), 0);
    for (int entry = 0; entry < 7; ++entry) {
        EXPECT_EQ(model->ZoneList[0]->DurationMinutes[entry], 60);
        EXPECT_DOUBLE_EQ(model->ZoneList[0]->StartTime[entry], time(8, 15));
    }
}

TEST_F(TradingHoursTest, RowsThatCannotBePlacedInTheWeekAreSkipped)
{
    auto model = loadedModel();
    QString error;
    calendarStartingOn(monday);
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    server.on("ZonesGet", zones({ 1, 2 }));
    // Each of zone 1's rows has an out-of-range day (-1, -3, 0), hour (24, -1) or minute (60).
    // Zone 2's 23:59 is the latest time accepted.
    server.on("SELECT * FROM ZoneTradingHours",
        hours("ZoneKey",
            { { 1, "2024-01-01", -1, 9, 0, 11, 0, "" }, { 1, "2024-01-01", -3, 9, 0, 12, 0, "" },
                { 1, "2024-01-01", 0, 24, 0, 13, 0, "" }, { 1, "2024-01-01", 3, 9, 60, 14, 0, "" },
                { 1, "2024-01-01", 3, -1, 0, 15, 0, "" }, { 2, "2024-01-01", 1, 23, 59, 16, 0, "" } }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    ASSERT_EQ(model->ZoneList.size(), 2u);
    // All six rows are stored; they are only skipped when applied to the zones.
    EXPECT_EQ(model->ZoneTradingHoursList.size(), 6u);
    for (int entry = 0; entry < 7; ++entry)
        EXPECT_EQ(model->ZoneList[0]->DurationMinutes[entry], 720) << entry;
    EXPECT_FALSE(model->ZoneList[0]->UsesTradingHours);
    EXPECT_EQ(model->ZoneList[1]->DurationMinutes[0], 16);
    EXPECT_DOUBLE_EQ(model->ZoneList[1]->StartTime[0], time(23, 59));
}

TEST_F(TradingHoursTest, SitesTakeTheLatestDateAndZonesTheLastRow)
{
    auto model = loadedModel();
    QString error;
    calendarStartingOn(monday);
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    // Site 3 has UseTradingHours "N" and keeps its defaults.
    server.on("SitesGet", sites({ { 1, "Y" }, { 2, "Y" }, { 3, "N" }, { 4, "Y" } }));
    // A site row replaces an entry only with a strictly later date: site 2's third row shares the
    // latest date and loses to the second. Site 4 has an empty date, the impossible 2024-02-30 and
    // a date value.
    server.on("SELECT * FROM TradingHours",
        hours("SiteKey",
            { { 1, "2023-01-01", 1, 8, 0, 100, 0, "old" }, { 1, "2025-06-01", 1, 9, 0, 200, 0, "new" },
                { 2, "2025-06-01", 1, 9, 0, 200, 0, "new" }, { 2, "2023-01-01", 1, 8, 0, 100, 0, "old" },
                { 2, "2025-06-01", 1, 10, 0, 300, 0, "same date" }, { 3, "2024-01-01", 0, 9, 0, 60, 0, "" },
                { 4, "", 2, 9, 0, 61, 0, "" }, { 4, "2024-02-30", 3, 9, 0, 62, 0, "" },
                { 4, DbValue::dateTime(date(2024, 5, 6)), 4, 9, 0, 63, 0, "" } }));
    EXPECT_EQ(model->ReadDBSites(error), 0);
    ASSERT_EQ(model->SiteList.size(), 4u);
    for (int site = 0; site < 2; ++site) {
        EXPECT_EQ(model->SiteList[site]->HoursArray[0], QStringLiteral("new")) << site;
        EXPECT_EQ(model->SiteList[site]->DurationMinutes[0], 200) << site;
        EXPECT_DOUBLE_EQ(model->SiteList[site]->EffectiveDate[0], date(2025, 6, 1));
        EXPECT_DOUBLE_EQ(model->SiteList[site]->StartTime[0], time(9, 0));
        // Site defaults differ from the zone ones: 660 minutes from 8:00.
        EXPECT_EQ(model->SiteList[site]->DurationMinutes[1], 660); // defaults elsewhere
        EXPECT_DOUBLE_EQ(model->SiteList[site]->StartTime[1], 8.0 / 24.0);
    }
    // A site without either flag keeps its defaults.
    EXPECT_EQ(model->SiteList[2]->DurationMinutes[3], 660);
    // Dates that cannot be read count as 1970-01-01, which still beats the default.
    EXPECT_DOUBLE_EQ(model->SiteList[3]->EffectiveDate[1], date(1970, 1, 1));
    // Site 4's day 2 row has the empty date, day 3 the impossible one and day 4 the date value.
    EXPECT_EQ(model->SiteList[3]->DurationMinutes[1], 61);
    EXPECT_DOUBLE_EQ(model->SiteList[3]->EffectiveDate[2], date(1970, 1, 1));
    EXPECT_DOUBLE_EQ(model->SiteList[3]->EffectiveDate[3], date(2024, 5, 6));

    // Zones: the last row for a day wins, even with an earlier date.
    server.on("ZonesGet", zones({ 7 }));
    // For a zone, the row order decides, not the date.
    server.on("SELECT * FROM ZoneTradingHours",
        hours("ZoneKey",
            { { 7, "2025-06-01", 1, 9, 0, 200, 0, "later date" }, { 7, "2023-01-01", 1, 8, 0, 100, 0, "earlier" } }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(model->ZoneList[0]->HoursArray[0], QStringLiteral("earlier"));
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[0], 100);
    EXPECT_TRUE(model->ZoneList[0]->UsesTradingHours);
}

TEST_F(TradingHoursTest, ReadingFailuresOfTheHoursTables)
{
    auto model = loadedModel();
    QString error;
    // Without TimeOffset every row fails: no rows, result 0, the message in the text.
    server.on("SELECT * FROM ZoneTradingHours",
        answer()
            .columns({ "ZoneKey", "EffectiveDate", "DayOfWeek", "StartHour", "StartMinute", "DurationMinutes" })
            .row({ 1, "2024-01-01", 1, 9, 0, 60 })
            .row({ 2, "2024-01-01", 1, 9, 0, 60 }));
    // A leftover entry is pushed first to show that a read whose rows all fail empties the list.
    model->ZoneTradingHoursList.push_back(std::make_unique<TradingHoursTableClass>());
    EXPECT_EQ(model->ReadDBZoneTradingHours(error), 0);
    EXPECT_TRUE(model->ZoneTradingHoursList.empty());
    EXPECT_TRUE(error.contains(QStringLiteral("TimeOffset"))) << error.toStdString();

    // One bad row costs only that row; without HoursArray the texts stay empty.
    server.on("SELECT * FROM ZoneTradingHours",
        answer()
            .columns({ "ZoneKey", "EffectiveDate", "DayOfWeek", "StartHour", "StartMinute", "DurationMinutes",
                "TimeOffset" })
            .row({ 1, "2024-01-01", 1, 9, 0, 60, 0 })
            .row({ 2, "2024-01-01", "Monday", 9, 0, 60, 0 })
            .row({ 3, "2024-01-01", 1, 9, 0, 60, 0 }));
    // Seeded so the test can see that a partly failed read still writes a text.
    error = QStringLiteral("before");
    EXPECT_EQ(model->ReadDBZoneTradingHours(error), 0);
    ASSERT_EQ(model->ZoneTradingHoursList.size(), 2u);
    // The row with "Monday" as its day is dropped, leaving keys 1 and 3.
    EXPECT_EQ(model->ZoneTradingHoursList[1]->Key, 3);
    EXPECT_TRUE(model->ZoneTradingHoursList[1]->HoursArray.isEmpty());
    EXPECT_NE(error, QStringLiteral("before"));

    // A missing table: -1, the text as it was, the old rows kept.
    server.on("SELECT * FROM ZoneTradingHours", answer().fail("Invalid object name 'ZoneTradingHours'."));
    error = QStringLiteral("kept");
    // A failed query returns -1 and leaves both the text and the earlier rows, while failed rows
    // give 0 and a new text.
    EXPECT_EQ(model->ReadDBZoneTradingHours(error), -1);
    EXPECT_EQ(error, QStringLiteral("kept"));
    EXPECT_EQ(model->ZoneTradingHoursList.size(), 2u);
    const auto queries = callsOf("SELECT * FROM ZoneTradingHours");
    EXPECT_TIMEOUT(queries.back(), 60);
    EXPECT_PREPARED(queries.back());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(TradingHoursTest, WithoutACalendarNothingAppliesAndWithoutRowsTheBackEndIsNotAsked)
{
    auto model = loadedModel();
    QString error;
    // No calendar read: rows that name a zone change nothing.
    server.on("ZonesGet", zones({ 1 }));
    // This model never read its calendars, so the row is stored but placed nowhere.
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", { { 1, "2024-01-01", 0, 9, 0, 60, 0, "" } }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[0], 720);
    EXPECT_FALSE(model->ZoneList[0]->UsesTradingHours);

    // A calendar of another key than the back-end's (0) is not taken.
    server.on("CalendarsGet", answer().columns({ "CalendarKey", "CalendarName" }).row({ 5, "Other" }));
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[0], 720);
}

TEST_F(TradingHoursTest, AModelWithoutBackEndGoesByCalendarZero)
{
    // Handler "0" leaves the model without a data handler; calendar 0 is still used.
    writeGlobal("0", QString());
    auto model = loadedModel();
    ASSERT_EQ(model->DataHandler, nullptr);
    QString error;
    calendarStartingOn(monday);
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    server.on("ZonesGet", zones({ 1 }));
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", { { 1, "2024-01-01", 2, 9, 0, 60, 0, "" } }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    // Monday start: day 2 goes to entry 1.
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[1], 60);
}

TEST_F(TradingHoursTest, AFullLoadAppliesTheHoursToSitesAndZones)
{
    // Built directly rather than with loadedModel, since Load is the call under test here. Every
    // procedure it needs gets an empty answer, except zones, sites and the hours tables.
    auto model = std::make_unique<DBConfigurationClass>(folder.path());
    calendarStartingOn(sunday);
    server.on("PhysicalDeviceClientsGetAll", answer());
    server.on("DevicesGet", answer());
    server.on("EntranceDevicesGet", answer());
    server.on("EntrancesGet", answer());
    server.on("ZoneEntrancesGet", answer());
    server.on("GroupSitesGet", answer());
    server.on("GroupsGet", answer());
    server.on("ZonesGet", zones({ 1 }));
    server.on("SitesGet", sites({ { 1, "Y" } }));
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", { { 1, "2024-01-01", 1, 11, 0, 90, 0, "Sun" } }));
    server.on("SELECT * FROM TradingHours", hours("SiteKey", { { 1, "2024-01-01", 2, 12, 0, 91, 0, "Mon" } }));
    QString error;
    // Unlike loadedModel's false, this load is called with true, and the entries below show that
    // calendars, zones, sites and both hours tables were read.
    EXPECT_TRUE(model->Load(connectionStringOf(server), true, 0, error)) << error.toStdString();
    ASSERT_EQ(model->ZoneList.size(), 1u);
    ASSERT_EQ(model->SiteList.size(), 1u);
    // Weeks from Sunday: the zone's day 1 goes to entry 6 and the site's day 2 to entry 0.
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[6], 90);
    EXPECT_EQ(model->SiteList[0]->DurationMinutes[0], 91);
    EXPECT_EQ(model->SiteList[0]->HoursArray[0], QStringLiteral("Mon"));
}

TEST_F(TradingHoursTest, WithTheDatabaseStoreTheFirstReportingRecordNamesTheCalendar)
{
    // Handler "2" with the server's own connection string gives the model a data handler.
    writeGlobal("2", connectionStringOf(server));
    auto model = loadedModel();
    ASSERT_NE(model->DataHandler, nullptr);
    QString error;
    server.on(
        "CalendarsGet", answer().columns({ "CalendarKey", "CalendarName" }).row({ 0, "Zero" }).row({ 7, "Seven" }));
    server.onCall("CalendarStartWeekDayGet", [this](const ScriptedCall& call) {
        // Calendar 0 starts its weeks on Monday, calendar 7 on Sunday.
        const int key = call.parameter("@int_CalendarKey")->value.toInt();
        return answer().output("@dt_CalendarStartWeekDate", DbValue::dateTime((key == 7 ? sunday : monday).value()));
    });
    ASSERT_EQ(model->ReadDBCalendars(error), 0);
    server.on("ZonesGet", zones({ 1 }));
    server.on("SELECT * FROM ZoneTradingHours", hours("ZoneKey", { { 1, "2024-01-01", 1, 9, 0, 60, 0, "" } }));

    // No ReportingGet in the database: calendar 0, day 1 is Monday.
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[0], 60);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[6], 720);

    // The first reporting record names calendar 7: day 1 is Sunday.
    server.setProcedureNames({ "ReportingGet;1" });
    server.on("ReportingGet",
        answer()
            .columns({ "ReportingKey", "Name", "Permission", "StartDate", "EndDate", "CalendarKey" })
            .row({ 1, "Main", "RW", "2024-01-01", "2030-01-01", 7 })
            .row({ 2, "Other", "R", "2024-01-01", "2030-01-01", 0 }));
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[6], 60);
    EXPECT_EQ(model->ZoneList[0]->DurationMinutes[0], 720);
    // Each zone read asks for the reporting records once.
    EXPECT_EQ(callsOf("ReportingGet").size(), 1u);

    // An empty row list: the back-end is not asked.
    server.on("SELECT * FROM ZoneTradingHours", answer());
    server.clearCalls();
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_TRUE(callsOf("ReportingGet").empty());
}
