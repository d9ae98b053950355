#include "reporting/OccupancyAlgorithms.h"

#include "core/DeviceCountItemClass.h"
#include "core/PelmXMLMessage.h"
#include "storage/StoreFixture.h"
#include "support/FileStoreCounter.h"

using pelm::DateTime;

namespace {

DateTime at(int day, int hour, int minute = 0) { return DateTime::encodeDateTime(2024, 3, day, hour, minute); }

FileDeviceClass counter(const QString& id, const QString& primary, const QString& secondary)
{
    FileDeviceClass d;
    d.SiteID = "SITE";
    d.SiteName = "Main Site";
    d.DeviceID = id;
    d.DeviceName = "Door " + id;
    d.PrimaryZone = primary;
    d.SecondaryZone = secondary;
    d.LinkID = "E1";
    return d;
}

DeviceCountItemClass count(DateTime start, int in, int out)
{
    DeviceCountItemClass c;
    c.StartTime = start.value();
    c.EndTime = start.addMinutes(15).value();
    c.In = in;
    c.Out = out;
    return c;
}

// A file store in a temporary program folder. A has the outside on its secondary side, so its ins enter the
// site; B has it on its primary side, so its ins leave. L lies on a zone written "x" in lower case.
class LoadZoneCounts : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore(3);
        ASSERT_TRUE(testsupport::registerCounter(
            *store, { counter("A", "Z1", "X"), counter("B", "X", "Z1"), counter("L", "x", "Z2") }));
        write("A", { count(at(11, 8), 5, 1), count(at(11, 8, 15), 2, 0), count(at(11, 9), 1, 3) });
        write("B", { count(at(11, 8), 3, 2) });
        write("L", { count(at(11, 8), 6, 1) });
    }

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

    int load(OccupancyAlgorithms& algorithms, const QString& direction)
    {
        QString error;
        return algorithms.LoadZoneCounts(
            store.get(), nullptr, 0, "SITE", 0, direction, at(11, 0).value(), at(11, 0).value(), false, error);
    }

    std::unique_ptr<FileHandler> store;
};

}

TEST_F(LoadZoneCounts, HourlyRowsOfTheDayCountingIntoTheSite)
{
    OccupancyAlgorithms algorithms;
    EXPECT_EQ(load(algorithms, "X"), 24);
    ASSERT_EQ(algorithms.Zones.size(), 1u);
    const ZoneDataClass& zone = *algorithms.Zones[0];
    EXPECT_EQ(zone.ZoneName, "SITE");
    EXPECT_EQ(zone.Direction, "X");
    for (int hour = 0; hour < 24; ++hour) {
        SCOPED_TRACE(hour);
        const auto& row = zone.Rows[size_t(hour)];
        EXPECT_DOUBLE_EQ(row.StartDateTime, at(11, hour).value());
        // Hour 8: A's ins (5 + 2) and B's outs (2) enter; A's outs (1) and B's ins (3) leave.
        EXPECT_EQ(row.ins(), hour == 8 ? 9 : hour == 9 ? 1 : 0);
        EXPECT_EQ(row.outs(), hour == 8 ? 4 : hour == 9 ? 3 : 0);
    }

    OccupancyDatumList occupancy;
    algorithms.BuildOccupancySeries(
        0, "SITE", "X", at(11, 0), at(12, 0), occupancy, nullptr, nullptr, nullptr, 5, false, 0, 0);
    ASSERT_EQ(occupancy.size(), 24u);
    EXPECT_EQ(occupancy[8].In, 5);
    EXPECT_EQ(occupancy[9].In, 3);
    EXPECT_EQ(occupancy[23].In, 3);
}

TEST_F(LoadZoneCounts, LoadingTwiceDoublesTheRowsInOneSense)
{
    OccupancyAlgorithms algorithms;
    load(algorithms, "X");
    EXPECT_EQ(load(algorithms, "X"), 48);
    ASSERT_EQ(algorithms.Zones.size(), 1u);
    const CountRowList& rows = algorithms.Zones[0]->Rows;
    // Sorted by start: each hour twice, both copies counting into the site.
    EXPECT_DOUBLE_EQ(rows[16].StartDateTime, at(11, 8).value());
    EXPECT_DOUBLE_EQ(rows[17].StartDateTime, at(11, 8).value());
    EXPECT_EQ(rows[16].ins(), 9);
    EXPECT_EQ(rows[17].ins(), 9);
    EXPECT_EQ(rows[16].outs(), 4);
    EXPECT_EQ(rows[17].outs(), 4);
}

// The cached location is found whatever the letter case, but only the exact "X" turns the rows round.
TEST_F(LoadZoneCounts, LowerCaseDirectionIsNotTurnedRound)
{
    OccupancyAlgorithms lower;
    EXPECT_EQ(load(lower, "x"), 24);
    EXPECT_EQ(lower.Zones[0]->Direction, "X");
    // Zone "x" lies on L's primary side: its ins count as ins and stay so.
    EXPECT_EQ(lower.Zones[0]->Rows[8].ins(), 6);
    EXPECT_EQ(lower.Zones[0]->Rows[8].outs(), 1);

    OccupancyAlgorithms mixed;
    load(mixed, "X");
    EXPECT_EQ(load(mixed, "x"), 48);
    ASSERT_EQ(mixed.Zones.size(), 1u);
    OccupancyDatumList points;
    mixed.BuildCumulativeSeries(0, "site", "x", at(11, 8).value(), at(11, 9).value(), points, 0, false);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].In, 9 + 6);
    EXPECT_EQ(points[1].Out, 4 + 1);
}

TEST_F(LoadZoneCounts, WithoutStorageNothingIsLoaded)
{
    OccupancyAlgorithms algorithms;
    QString error;
    EXPECT_EQ(algorithms.LoadZoneCounts(nullptr, nullptr, 0, "site", 7, "x", at(11, 0), at(11, 0), false, error), 0);
    ASSERT_EQ(algorithms.Zones.size(), 1u);
    EXPECT_EQ(algorithms.Zones[0]->ZoneName, "SITE");
    EXPECT_EQ(algorithms.Zones[0]->ZoneKey, 7);
    EXPECT_TRUE(error.isEmpty());
}
