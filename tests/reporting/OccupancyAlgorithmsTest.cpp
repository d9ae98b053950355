#include "reporting/OccupancyAlgorithms.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>
#include <initializer_list>

using pelm::DateTime;

namespace {

DateTime day() { return DateTime::encodeDate(2024, 3, 11); }
DateTime at(int hour, int minute = 0) { return day().addHours(hour).addMinutes(minute); }

struct Row {
    DateTime start;
    DateTime end;
    int in;
    int out;
};

// Hourly rows from 08:00, one per pair of counts.
std::vector<Row> hourly(std::initializer_list<std::pair<int, int>> counts, int firstHour = 8)
{
    std::vector<Row> rows;
    int hour = firstHour;
    for (const auto& [in, out] : counts) {
        rows.push_back({ at(hour), at(hour + 1), in, out });
        ++hour;
    }
    return rows;
}

// The series work on the cache only, so a location's rows are put there directly.
void cache(OccupancyAlgorithms& algorithms, const std::vector<Row>& rows, const QString& name = "SITE",
    const QString& direction = "X", int zoneKey = 0)
{
    auto zone = std::make_unique<ZoneDataClass>();
    zone->ZoneKey = zoneKey;
    zone->ZoneName = name;
    zone->Direction = direction;
    for (const Row& r : rows) {
        Brindlecot::TemporaryCountClass row;
        row.StartDateTime = r.start.value();
        row.EndDateTime = r.end.value();
        row.Counts[0][0] = r.in;
        row.Counts[0][1] = r.out;
        row.HasCounts = true;
        zone->Rows.push_back(row);
    }
    algorithms.Zones.push_back(std::move(zone));
}

std::vector<int> insOf(const OccupancyDatumList& points)
{
    std::vector<int> values;
    for (const auto& p : points)
        values.push_back(p.In);
    return values;
}

std::vector<int> outsOf(const OccupancyDatumList& points)
{
    std::vector<int> values;
    for (const auto& p : points)
        values.push_back(p.Out);
    return values;
}

using Ints = std::vector<int>;

}

TEST(OccupancyRounding, TruncatesAndRoundsOnlyAboveTheHalf)
{
    EXPECT_EQ(occupancy::roundCount(2.5f), 2);
    EXPECT_EQ(occupancy::roundCount(2.51f), 3);
    EXPECT_EQ(occupancy::roundCount(3.75f), 4);
    EXPECT_EQ(occupancy::roundCount(0.0f), 0);
    EXPECT_EQ(occupancy::roundCount(-2.7f), -2);
}

// Cumulative series: running totals, then each point factored by the whole series' last point.
TEST(OccupancySeries, CumulativeExamples)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int mode;
        Ints ins;
        Ints outs;
    };
    const std::vector<Case> cases = {
        // Ratio 10/8 = 1.25: 2 -> R(2.5) = 2, 3 -> R(3.75) = 4.
        { "mode 1 scales the outs", hourly({ { 4, 2 }, { 3, 1 }, { 3, 5 } }), 1, { 4, 7, 10 }, { 2, 4, 10 } },
        // Ratio 7/26 held as a float: 13 x 0.26923078 = 3.5000002 rounds up, where doubles give 3.5 and 3.
        { "mode 1 in 32-bit floats", hourly({ { 7, 13 }, { 0, 13 } }), 1, { 7, 7 }, { 4, 7 } },
        { "mode 2 scales the ins", hourly({ { 4, 2 }, { 3, 1 }, { 3, 5 } }), 2, { 3, 6, 8 }, { 2, 3, 8 } },
        // Totals 9 in, 4 out: target 4 + 5/2 = 6; ins x 6/9, outs x 6/4.
        { "mode 3 meets in the middle", hourly({ { 3, 2 }, { 6, 2 } }), 3, { 2, 6 }, { 3, 6 } },
        { "mode 4 with equal totals", hourly({ { 3, 1 }, { 2, 4 } }), 4, { 3, 5 }, { 1, 5 } },
        { "mode 4 with more ins scales the outs", hourly({ { 4, 2 }, { 3, 1 }, { 3, 5 } }), 4, { 4, 7, 10 },
            { 2, 4, 10 } },
        { "mode 4 with more outs scales the ins", hourly({ { 2, 4 }, { 3, 1 }, { 3, 5 } }), 4, { 2, 6, 10 },
            { 4, 5, 10 } },
        { "mode 0 leaves the counts", hourly({ { 4, 2 }, { 3, 1 } }), 0, { 4, 7 }, { 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OccupancyAlgorithms algorithms;
        cache(algorithms, c.rows);
        OccupancyDatumList points;
        algorithms.BuildCumulativeSeries(0, "SITE", "X", at(0), at(24), points, c.mode, false);
        EXPECT_EQ(insOf(points), c.ins);
        EXPECT_EQ(outsOf(points), c.outs);
    }
}

// Occupancy series: per-row factoring, the end-of-day balancing and the interval counts that go with it.
TEST(OccupancySeries, OccupancyExamples)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int mode;
        Ints occupancy;
        Ints intervalIns;
        Ints intervalOuts;
    };
    const std::vector<Case> cases = {
        // Cumulative ins 5, 10, 12 against outs 1, 4, 9: ins taken away from the start, ins 4, 8, 9.
        { "balancing forwards", hourly({ { 5, 1 }, { 5, 3 }, { 2, 5 } }), 7, { 3, 4, 0 }, { 4, 4, 1 }, { 1, 3, 5 } },
        // Cumulative ins 5, 5 with outs 0, 3 become 4, 3: the second interval's in is negative.
        { "negative interval in", hourly({ { 5, 0 }, { 0, 3 } }), 7, { 4, 0 }, { 4, -1 }, { 0, 3 } },
        { "mode 0 lets occupancy go below 0", hourly({ { 1, 0 }, { 0, 3 } }), 0, { 1, -2 }, { 1, 0 }, { 0, 3 } },
        { "other modes stop occupancy at 0", hourly({ { 1, 0 }, { 0, 3 } }), 7, { 1, 0 }, { 1, 0 }, { 0, 3 } },
        // Ratio 10/8: outs 2 -> 2, 1 -> R(1.25) = 1, 5 -> R(6.25) = 6; cumulative 10 in, 9 out; then one out is
        // added from the last point backwards where more than 1 is left in: the second point and after.
        { "mode 1 factors each row, then balances backwards", hourly({ { 4, 2 }, { 3, 1 }, { 3, 5 } }), 1, { 2, 3, 0 },
            { 4, 3, 3 }, { 2, 2, 6 } },
        // Totals 6 in, 2 out: middle 4; ins / 1.5, outs / 0.5.
        { "mode 3 factors toward the middle", hourly({ { 3, 1 }, { 3, 1 } }), 3, { 0, 0 }, { 2, 2 }, { 2, 2 } },
        { "mode 5 is not factored", hourly({ { 4, 2 }, { 3, 1 } }), 5, { 2, 4 }, { 4, 3 }, { 2, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OccupancyAlgorithms algorithms;
        cache(algorithms, c.rows);
        OccupancyDatumList points, copies, intervals, intervalCopies;
        algorithms.BuildOccupancySeries(
            0, "SITE", "X", at(0), at(24), points, &copies, &intervals, &intervalCopies, c.mode, false, 0, 0);
        EXPECT_EQ(insOf(points), c.occupancy);
        EXPECT_EQ(outsOf(points), Ints(c.occupancy.size(), 0));
        EXPECT_EQ(insOf(intervals), c.intervalIns);
        EXPECT_EQ(outsOf(intervals), c.intervalOuts);
        EXPECT_EQ(insOf(copies), c.occupancy);
        EXPECT_EQ(insOf(intervalCopies), c.intervalIns);
        EXPECT_EQ(outsOf(intervalCopies), c.intervalOuts);
    }
}

TEST(OccupancySeries, BalancingByMode)
{
    const auto points = [] {
        OccupancyDatumList list(3);
        const int ins[] = { 5, 10, 12 }, outs[] = { 1, 4, 9 };
        for (size_t i = 0; i < 3; ++i) {
            list[i].In = ins[i];
            list[i].Out = outs[i];
        }
        return list;
    };
    struct Case {
        int mode;
        Ints ins;
        Ints outs;
    };
    const std::vector<Case> cases = {
        { 1, { 5, 10, 12 }, { 2, 6, 11 } },
        { 3, { 5, 10, 12 }, { 2, 6, 11 } },
        { 2, { 4, 8, 9 }, { 1, 4, 9 } },
        { 4, { 4, 8, 9 }, { 1, 4, 9 } },
        { 9, { 4, 8, 9 }, { 1, 4, 9 } },
        { 0, { 5, 10, 12 }, { 1, 4, 9 } },
        { 5, { 5, 10, 12 }, { 1, 4, 9 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        OccupancyDatumList list = points();
        occupancy::balancePoints(list, c.mode);
        EXPECT_EQ(insOf(list), c.ins);
        EXPECT_EQ(outsOf(list), c.outs);
    }
}

// Quarter-hour rows make one hourly point once the hour is closed; the two series date it differently.
TEST(OccupancySeries, HourlyPointsSumTheQuarters)
{
    OccupancyAlgorithms algorithms;
    cache(algorithms,
        { { at(10, 0), at(10, 15), 1, 0 }, { at(10, 15), at(10, 30), 2, 1 }, { at(10, 30), at(10, 45), 3, 0 },
            { at(10, 45), at(11, 0), 4, 2 }, { at(11, 0), at(11, 15), 5, 5 } });

    OccupancyDatumList cumulative;
    algorithms.BuildCumulativeSeries(0, "SITE", "X", at(0), at(24), cumulative, 0, true);
    ASSERT_EQ(cumulative.size(), 1u); // 11:00-11:15 never closes its hour and is dropped
    EXPECT_EQ(cumulative[0].In, 10);
    EXPECT_EQ(cumulative[0].Out, 3);
    EXPECT_DOUBLE_EQ(cumulative[0].StartTime, at(10, 45).value());
    EXPECT_EQ(cumulative[0].Label, "");

    OccupancyDatumList occupancy;
    algorithms.BuildOccupancySeries(0, "SITE", "X", at(0), at(24), occupancy, nullptr, nullptr, nullptr, 0, true, 0, 0);
    ASSERT_EQ(occupancy.size(), 1u);
    EXPECT_EQ(occupancy[0].In, 7);
    EXPECT_DOUBLE_EQ(occupancy[0].StartTime, at(10).value());
    EXPECT_DOUBLE_EQ(occupancy[0].EndTime, at(11).value());
    EXPECT_DOUBLE_EQ(occupancy[0].LatestTime, at(11).value());
    EXPECT_EQ(occupancy[0].Label, "10:00");
    EXPECT_TRUE(occupancy[0].Started);
}

TEST(OccupancySeries, RowsOutsideThePeriodAreLeftOut)
{
    OccupancyAlgorithms algorithms;
    cache(algorithms, hourly({ { 1, 0 }, { 2, 0 }, { 4, 0 } }));
    OccupancyDatumList points;
    // 09:00-10:00 only: the row starting at 08:00 starts too early, the one ending at 11:00 ends too late.
    algorithms.BuildCumulativeSeries(0, "SITE", "X", at(9), at(10), points, 0, false);
    EXPECT_EQ(insOf(points), Ints({ 2 }));
    // A start occupancy carries into every point.
    OccupancyDatumList occupancy;
    algorithms.BuildOccupancySeries(
        0, "SITE", "X", at(0), at(24), occupancy, nullptr, nullptr, nullptr, 0, false, 5, 0);
    EXPECT_EQ(insOf(occupancy), Ints({ 6, 8, 12 }));
}

TEST(OccupancySeries, ZoneLookupIgnoresLetterCaseAndMatchesByKey)
{
    OccupancyAlgorithms algorithms;
    cache(algorithms, hourly({ { 1, 0 } }), "SITE", "X", 0);
    cache(algorithms, hourly({ { 2, 0 } }), "OTHER", "X", 42);

    EXPECT_EQ(algorithms.FindZone(0, "site", "x"), algorithms.Zones[0].get());
    EXPECT_EQ(algorithms.FindZone(0, "SITE", "Z1"), nullptr);
    // A key match needs neither name nor direction, and key 0 never matches by key.
    EXPECT_EQ(algorithms.FindZone(42, "SITE", "Z1"), algorithms.Zones[1].get());
    EXPECT_EQ(algorithms.FindZone(0, "NONE", "X"), nullptr);

    OccupancyDatumList points;
    algorithms.BuildCumulativeSeries(0, "site", "x", at(0), at(24), points, 0, false);
    EXPECT_EQ(insOf(points), Ints({ 1 }));

    // An unknown location adds nothing, but the cumulative factoring still runs over what the list holds.
    OccupancyDatumList held(1);
    held[0].In = 10;
    held[0].Out = 8;
    algorithms.BuildCumulativeSeries(0, "NONE", "X", at(0), at(24), held, 1, false);
    EXPECT_EQ(held[0].Out, 10);
    OccupancyDatumList none;
    algorithms.BuildOccupancySeries(0, "NONE", "X", at(0), at(24), none, nullptr, nullptr, nullptr, 1, false, 0, 0);
    EXPECT_TRUE(none.empty());

    algorithms.ClearZones();
    EXPECT_TRUE(algorithms.Zones.empty());
}

TEST(OccupancySeries, FillMissingHours)
{
    const auto point = [](int hour, int in, int out) {
        OccupancyDatumClass p;
        p.StartTime = at(hour).value();
        p.EndTime = at(hour + 1).value();
        p.In = in;
        p.Out = out;
        p.Label = "kept";
        return p;
    };
    for (const bool carry : { true, false }) {
        SCOPED_TRACE(carry);
        OccupancyDatumList points = { point(1, 3, 1), point(3, 7, 2) };
        OccupancyAlgorithms algorithms;
        algorithms.FillMissingHours(points, carry, at(0).value(), at(5).value());
        ASSERT_EQ(points.size(), 5u);
        for (int hour = 0; hour < 5; ++hour) {
            EXPECT_DOUBLE_EQ(points[size_t(hour)].StartTime, at(hour).value());
            EXPECT_DOUBLE_EQ(points[size_t(hour)].EndTime, at(hour + 1).value());
        }
        // 00:00 has no point before it; 02:00 and 04:00 follow a point.
        EXPECT_EQ(insOf(points), carry ? Ints({ 0, 3, 3, 7, 7 }) : Ints({ 0, 3, 0, 7, 0 }));
        EXPECT_EQ(outsOf(points), carry ? Ints({ 0, 1, 1, 2, 2 }) : Ints({ 0, 1, 0, 2, 0 }));
        EXPECT_TRUE(points[0].Started);
        EXPECT_FALSE(points[0].Complete);
        EXPECT_EQ(points[0].Label, "");
        EXPECT_EQ(points[1].Label, "kept");
    }
}

// Hourly dwell over one day: 10 in at 08:00, 10 out at 10:00.
TEST(OccupancyDwell, HourlyByNumberOfPoints)
{
    struct Case {
        const char* name;
        int hours; // rows from 00:00
        int missingHour; // -1 for none
        DateTime end;
        std::vector<float> dwell; // by slot, the rest 0
        float area;
        float firstInFirstOut;
        size_t dwellPoints;
    };
    const std::vector<Case> cases = {
        // Slot 8: the outs reach 10 in slot 10, all of it: (10/10 + 1) x 60; slot 9: (1 + 0) x 60.
        // Occupancy 10 in slots 8 and 9: area 60 x 20 / 10; first in first out (10 x 120 + 10 x 60) / 20.
        { "24 points", 24, -1, at(24), { 0, 0, 0, 0, 0, 0, 0, 0, 120, 60 }, 120, 90, 24 },
        // 09:00 is missing. The cumulative hour is filled in with the previous totals, so the dwell values stay;
        // the occupancy hour is filled in with 0, which halves the area and drops slot 9's weight.
        { "23 points", 24, 9, at(24), { 0, 0, 0, 0, 0, 0, 0, 0, 120, 60 }, 60, 120, 24 },
        // A 25-hour period: no slot gets a dwell value and there is no first-in-first-out average.
        { "25 points", 25, -1, at(25), {}, 120, 0, 24 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        for (int hour = 0; hour < c.hours; ++hour) {
            if (hour != c.missingHour)
                rows.push_back({ at(hour), at(hour + 1), hour == 8 ? 10 : 0, hour == 10 ? 10 : 0 });
        }
        OccupancyAlgorithms algorithms;
        cache(algorithms, rows);
        OccupancyDatumList dwell;
        float area = -1, fifo = -1;
        algorithms.CalculateDwellTime(0, "SITE", "X", at(0), c.end, dwell, 3, area, fifo, true, 0);
        ASSERT_EQ(dwell.size(), c.dwellPoints);
        for (size_t i = 0; i < dwell.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(dwell[i].Value, i < c.dwell.size() ? c.dwell[i] : 0.0f);
            EXPECT_DOUBLE_EQ(dwell[i].StartTime, at(int(i)).value());
            EXPECT_DOUBLE_EQ(dwell[i].EndTime, at(int(i) + 1).value());
            EXPECT_DOUBLE_EQ(dwell[i].LatestTime, dwell[i].EndTime);
            EXPECT_EQ(dwell[i].Label, QString("%1:00").arg(i, 2, 10, QChar('0')));
            EXPECT_TRUE(dwell[i].Started);
        }
        EXPECT_FLOAT_EQ(area, c.area);
        EXPECT_FLOAT_EQ(fifo, c.firstInFirstOut);
    }
}

TEST(OccupancyDwell, QuarterHourSlotsAndNegativeEstimates)
{
    // 96 quarter-hour rows: 4 in at 08:00 and 8 out in the same quarter. The matching out lies inside the
    // slot itself, which makes the estimate (4/8 - 1) x 15 negative: shown and averaged as 0.
    std::vector<Row> rows;
    for (int quarter = 0; quarter < 96; ++quarter) {
        const bool eight = quarter == 32;
        rows.push_back({ at(0, quarter * 15), at(0, quarter * 15 + 15), eight ? 4 : 0, eight ? 8 : 0 });
    }
    OccupancyAlgorithms algorithms;
    cache(algorithms, rows);
    OccupancyDatumList dwell;
    float area = -1, fifo = -1;
    algorithms.CalculateDwellTime(0, "SITE", "X", at(0), at(24), dwell, 0, area, fifo, false, 0);
    ASSERT_EQ(dwell.size(), 96u);
    for (const auto& point : dwell)
        EXPECT_GE(point.Value, 0.0f);
    EXPECT_EQ(dwell[33].Label, "08:15");
    EXPECT_FLOAT_EQ(fifo, 0);
    EXPECT_FLOAT_EQ(area, 0); // mode 0 occupancy of -4 from 08:00 on sums below 0

    // Without a cached location: zero averages and zero dwell points for the slots before the end.
    OccupancyAlgorithms empty;
    OccupancyDatumList none;
    empty.CalculateDwellTime(0, "SITE", "X", at(0), at(2), none, 3, area, fifo, false, 0);
    EXPECT_EQ(none.size(), 8u);
    EXPECT_FLOAT_EQ(area, 0);
    EXPECT_FLOAT_EQ(fifo, 0);
}
