/*
 * Checks the rows a file store returns for report counts. The rows are built from four counters
 * registered under one site, each with fixed zone sides, and a few quarter-hour counts in March
 * 2024. The fixture registers counter C1 with devices A to D, then uploads each device's counts as
 * an XML message. Each test fills a Request, whose defaults ask for a whole site in hourly rows of
 * one day on every weekday. It passes the Request through ask to GetReportCounts and compares row
 * counts, labels, times and in/out sums with totals worked out by hand.
 */
#include "StoreFixture.h"

#include "core/DeviceCountItemClass.h"
#include "core/PelmXMLMessage.h"
#include "support/FileStoreCounter.h"

using pelm::DateTime;

namespace {

// Builds a device of site SITE with its two zone sides and its entrance; which side is the outside
// decides whether its ins add to a location's ins or its outs.
FileDeviceClass counter(
    const QString& id, const QString& name, const QString& primary, const QString& secondary, const QString& link)
{
    FileDeviceClass d;
    d.SiteID = "SITE";
    d.SiteName = "Main Site";
    d.DeviceID = id;
    d.DeviceName = name;
    d.PrimaryZone = primary;
    d.SecondaryZone = secondary;
    d.LinkID = link;
    return d;
}

// A moment in March 2024 on the given day; every count and request of these tests is built from
// it.
DateTime at(int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::encodeDateTime(2024, 3, day, hour, minute, second);
}

// One quarter-hour count, always ending 15 minutes after its start: a count starting at 08:15 ends
// at 08:30.
DeviceCountItemClass count(DateTime start, int in, int out)
{
    DeviceCountItemClass c;
    c.StartTime = start.value();
    c.EndTime = start.addMinutes(15).value();
    c.In = in;
    c.Out = out;
    return c;
}

// Monday 11 and Saturday 16 March 2024. A counts the site's ins as ins (outside on its secondary side),
// B counts them as outs, C has the outside on both sides, D lies between zones Z1 and Z2.
class ReportRows : public StoreFixture {
protected:
    // Devices must be registered before their counts are uploaded; A gets three counts on Monday
    // and one on Saturday, the others one each at 08:00 on Monday.
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
        ASSERT_TRUE(testsupport::registerCounter(*store,
            { counter("A", "Door A", "Z1", "X", "E1"), counter("B", "Door B", "X", "Z1", "E2"),
                counter("C", "Door C", "X", "X", "E2"), counter("D", "Inner", "Z1", "Z2", "E1") }));
        write("A",
            { count(at(11, 8), 5, 1), count(at(11, 8, 15), 2, 0), count(at(11, 9), 1, 3), count(at(16, 10), 4, 4) });
        write("B", { count(at(11, 8), 3, 2) });
        write("C", { count(at(11, 8), 50, 50) });
        write("D", { count(at(11, 8), 7, 6) });
    }

    // Uploads all counts of one device in a single message as counter C1; an ASSERT in this helper
    // only ends the helper, so SetUp carries on after a failed upload.
    void write(const QString& device, const DeviceCountList& counts)
    {
        PelmXMLMessage message;
        message.AddDevice("SITE", "Main Site", device, device, "", "", "", 13, "S1");
        for (const DeviceCountItemClass& c : counts)
            message.AddCount("SITE", device, c.StartTime, c.EndTime, c.In, c.Out, "", 0, 0);
        int result = 0;
        QString error;
        ASSERT_TRUE(store->ProcessXMLMessage("C1", message, result, error)) << error.toStdString();
    }

    struct Request {
        QString kind = "S";
        QString key = "SITE";
        DateTime start, end;
        QString period = "D";
        QString interval = "H";
        QString days = "1234567";
        int firstHour = 0, lastHour = 24;
    };
    // Puts the key into the one location argument that matches the kind (G, S, Z or E) and leaves
    // the other three empty; the kind is passed twice.
    bool ask(const Request& r, CountRowList& rows)
    {
        QString error;
        const QString group = r.kind == "G" ? r.key : "";
        const QString site = r.kind == "S" ? r.key : "";
        const QString zone = r.kind == "Z" ? r.key : "";
        const QString entrance = r.kind == "E" ? r.key : "";
        return store->GetReportCounts(group, site, zone, entrance, r.start, r.end, r.kind, r.kind, r.period, r.interval,
            r.days, r.firstHour, r.lastHour, 0, 0, 0, 0, rows, error);
    }

    std::unique_ptr<FileHandler> store;
};

}

TEST_F(ReportRows, HourlySiteRowsOfOneDay)
{
    CountRowList rows;
    // Start and end on the same midnight still give a whole day of 24 rows.
    ASSERT_TRUE(ask({ .start = at(11, 0), .end = at(11, 0) }, rows));
    ASSERT_EQ(rows.size(), 24u);
    for (int hour = 0; hour < 24; ++hour) {
        SCOPED_TRACE(hour);
        const auto& row = rows[size_t(hour)];
        EXPECT_DOUBLE_EQ(row.StartDateTime, at(11, hour).value());
        EXPECT_EQ(row.StartUnixTime, at(11, hour).toUnixTime());
        EXPECT_EQ(row.EndUnixTime - row.StartUnixTime, 3600);
        EXPECT_EQ(row.DisplayText, QString("%1:00").arg(hour, 2, 10, QChar('0')));
        EXPECT_EQ(row.LocationName, "Main Site");
        // Hour 8: A adds its ins as ins (5 + 2), B its outs as ins (2); hour 9 A alone; C adds nothing.
        const int ins = hour == 8 ? 9 : hour == 9 ? 1 : 0;
        const int outs = hour == 8 ? 4 : hour == 9 ? 3 : 0;
        EXPECT_EQ(row.ins(), ins);
        EXPECT_EQ(row.outs(), outs);
    }
    // A row's last count time is the end of its latest count: 08:15 + 15 minutes for hour 8, and
    // 09:00 + 15 for hour 9.
    EXPECT_DOUBLE_EQ(rows[8].LastCountDateTime, at(11, 8, 30).value());
    EXPECT_DOUBLE_EQ(rows[9].LastCountDateTime, at(11, 9, 15).value());
}

TEST_F(ReportRows, HourWindowAndRoundedEnd)
{
    CountRowList rows;
    // Both firstHour and lastHour are inclusive; the return value is not checked here, only the
    // rows.
    ask({ .start = at(11, 0), .end = at(12, 0), .firstHour = 8, .lastHour = 17 }, rows);
    ASSERT_EQ(rows.size(), 20u); // two days of ten rows: rows run up to the end plus one day
    EXPECT_EQ(rows.front().DisplayText, "08:00");
    EXPECT_EQ(rows[9].DisplayText, "17:00");
    EXPECT_DOUBLE_EQ(rows[10].StartDateTime, at(12, 8).value());

    // An end of 10:20:30 becomes 11:01:00; rows run to the last hour before 11:01 of the next day.
    rows.clear();
    ask({ .start = at(11, 0), .end = at(11, 10, 20, 30) }, rows);
    // 24 rows of the 11th plus the twelve rows from 00:00 to 11:00 of the 12th.
    ASSERT_EQ(rows.size(), 36u);
    EXPECT_DOUBLE_EQ(rows.back().StartDateTime, at(12, 11).value());
}

TEST_F(ReportRows, WeekByDayAndDaysOfTheWeek)
{
    CountRowList rows;
    // The end given is ignored for a week: seven days from the start.
    ASSERT_TRUE(ask({ .start = at(11, 0), .end = at(12, 0), .period = "W", .interval = "D" }, rows));
    ASSERT_EQ(rows.size(), 7u);
    const char* const names[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rows[size_t(i)].DisplayText, names[i]);
    // Monday: A's ins 5 + 2 + 1 and B's outs 2 give 10; A's outs 1 + 0 + 3 and B's ins 3 give 7.
    EXPECT_EQ(rows[0].ins(), 10);
    EXPECT_EQ(rows[0].outs(), 7);
    EXPECT_EQ(rows[5].ins(), 4);
    EXPECT_EQ(rows[5].outs(), 4);

    rows.clear();
    // With only days 6 and 7 the week keeps all seven rows, but Monday's counts drop out while
    // Saturday's stay.
    ASSERT_TRUE(ask({ .start = at(11, 0), .end = at(11, 0), .period = "W", .interval = "D", .days = "67" }, rows));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].ins(), 0);
    EXPECT_EQ(rows[5].ins(), 4);
}

TEST_F(ReportRows, MonthByDay)
{
    CountRowList rows;
    ASSERT_TRUE(
        ask({ .start = at(1, 0), .end = DateTime::encodeDate(2024, 4, 1), .period = "M", .interval = "D" }, rows));
    // March has 31 rows; rows[10] is the 11th and rows[15] the 16th, with the same ins as the
    // week's Monday and Saturday.
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0].DisplayText, "01");
    EXPECT_EQ(rows[30].DisplayText, "31");
    EXPECT_EQ(rows[10].ins(), 10);
    EXPECT_EQ(rows[15].ins(), 4);
}

TEST_F(ReportRows, QuarterHoursFromTheGivenStart)
{
    CountRowList rows;
    // The start 08:07:10 rounds down to 08:00 and the end 08:30 up one quarter to 08:45; counts before the
    // given start are left out, so the 08:00 row stays empty.
    ASSERT_TRUE(ask({ .start = at(11, 8, 7, 10), .end = at(11, 8, 30), .interval = "F" }, rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].DisplayText, "08:00");
    EXPECT_EQ(rows[1].DisplayText, "08:15");
    EXPECT_EQ(rows[2].DisplayText, "08:30");
    EXPECT_EQ(rows[0].ins(), 0);
    // Only A's 08:15 count falls in this row; all counts of B, C and D start at 08:00, before the
    // given start.
    EXPECT_EQ(rows[1].ins(), 2);
    EXPECT_EQ(rows[1].EndUnixTime - rows[1].StartUnixTime, 900);
}

TEST_F(ReportRows, ZoneAndEntranceDirections)
{
    CountRowList rows;
    ASSERT_TRUE(ask({ .kind = "Z", .key = "SITE~Z1", .start = at(11, 0), .end = at(11, 0) }, rows));
    ASSERT_EQ(rows.size(), 24u);
    // A and D have Z1 as primary side (ins as ins), B as secondary (ins as outs).
    EXPECT_EQ(rows[8].ins(), 7 + 2 + 7);
    EXPECT_EQ(rows[8].outs(), 1 + 3 + 6);
    EXPECT_EQ(rows[8].LocationName, "Z1");

    rows.clear();
    ASSERT_TRUE(ask({ .kind = "E", .key = "SITE~E1", .start = at(11, 0), .end = at(11, 0) }, rows));
    // Only A and D have entrance E1; the row is named after A's device, not after the entrance
    // key.
    EXPECT_EQ(rows[8].ins(), 7 + 7);
    EXPECT_EQ(rows[8].outs(), 1 + 6);
    EXPECT_EQ(rows[8].LocationName, "Door A");
}

TEST_F(ReportRows, GroupsAndUnknownIntervals)
{
    CountRowList rows;
    // An unknown group fails but still fills 24 empty rows named after the key.
    EXPECT_FALSE(ask({ .kind = "G", .key = "GROUP", .start = at(11, 0), .end = at(11, 0) }, rows));
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0].LocationName, "GROUP");
    EXPECT_EQ(rows[8].ins(), 0);

    rows.clear();
    // An unknown interval fails before any row is added.
    EXPECT_FALSE(ask({ .start = at(11, 0), .end = at(11, 0), .interval = "W" }, rows));
    EXPECT_TRUE(rows.empty());
}

TEST_F(ReportRows, NoRegisteredDevicesAppendsNothing)
{
    // Restarts the fixture so that File/Path points at a folder where no counter is registered.
    StoreFixture::TearDown();
    StoreFixture::SetUp();
    writeGlobal({ { { "File", "Path" }, root() + "empty/" } });
    auto empty = makeStore();
    CountRowList rows;
    QString error;
    EXPECT_FALSE(empty->GetReportCounts(
        "", "SITE", "", "", at(11, 0), at(11, 0), "S", "S", "D", "H", "1234567", 0, 24, 0, 0, 0, 0, rows, error));
    EXPECT_TRUE(rows.empty());
}
