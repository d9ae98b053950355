/*
 * Turns a zone's stored count rows into cumulative, occupancy, interval and dwell-time series for
 * reports. LoadZoneCounts finds or creates a zone and appends its rows sorted by start time. The
 * Build methods then select the rows inside a period, can merge quarter-hours into hours, and can
 * rescale ins or outs by a balancing mode so the period ends near empty. CalculateDwellTime
 * combines the cumulative and occupancy series into dwell times per slot and two averages. Zones
 * are state shared by all methods, so a zone must be loaded before the series methods find any
 * rows.
 */
#include "reporting/OccupancyAlgorithms.h"

#include "core/DateHelpers.h"
#include "platform/DateTime.h"
#include "platform/TextUtils.h"
#include "storage/IDataHandler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

using Brindlecot::TemporaryCountClass;
using pelm::DateTime;

namespace {

// A row counts only when it lies wholly inside [start, end]; a row straddling either edge is left
// out.
bool inPeriod(const TemporaryCountClass& row, double start, double end)
{
    return CompareDateTimes(row.StartDateTime, start) >= 0 && CompareDateTimes(row.EndDateTime, end) <= 0;
}

// An hourly series only emits a point when a row closes its hour; quarter-hour rows before that add up.
bool endsItsHour(const TemporaryCountClass& row)
{
    // True only when the row ends exactly on the full hour after its start. A row from 09:45 to
    // 10:00 ends its hour; one from 09:30 to 09:45 does not.
    const DateTime start(row.StartDateTime);
    const DateTime nextHour = start.datePart().addHours(start.decode().hour + 1);
    return CompareDateTimes(row.EndDateTime, nextHour.value()) == 0;
}

// Factors are held in 32-bit floats on purpose: the stored reports were made that way, and a count that
// lands on a half rounds differently in double precision.
float ratioOf(int32_t ins, int32_t outs) { return outs == 0 ? 1.0f : float(ins) / float(outs); }

// For example, 7 outs times a factor of 1.5 gives 10.5, which roundCount takes to 10.
int32_t times(int32_t count, float factor)
{
    const float product = float(count) * factor;
    return occupancy::roundCount(product);
}

int32_t dividedBy(int32_t count, float factor)
{
    const float quotient = float(count) / factor;
    return occupancy::roundCount(quotient);
}

QString hourMinute(double time) { return DateTime(time).format(QStringLiteral("hh:nn")); }

}

namespace occupancy {

// An exact half rounds toward zero: 2.5 gives 2 and 2.6 gives 3. Negative values only truncate, so
// -2.7 gives -2.
int32_t roundCount(float value)
{
    const float whole = std::trunc(value);
    const float fraction = value - whole;
    auto result = static_cast<int32_t>(whole);
    if (fraction > 0.5f)
        ++result;
    return result;
}

void balancePoints(OccupancyDatumList& points, int32_t mode)
{
    // Nothing is done for modes 0 and 5, for an empty list, or when the last point already has at
    // least as many outs as ins.
    if (mode == 0 || mode == 5 || points.empty() || points.back().Out >= points.back().In)
        return;
    int64_t difference = int64_t(points.back().In) - points.back().Out;
    const auto count = static_cast<int64_t>(points.size());
    // Modes 1 and 3 close the gap by adding outs. Walking back from the end, each point whose own
    // In-Out gap exceeds the remaining difference raises Out by one there and at every later
    // point. For example, (5,1),(8,4),(10,7) with difference 3 becomes (5,2),(8,6),(10,9).
    if (mode == 1 || mode == 3) {
        for (int64_t i = count - 1; i >= 0 && difference > 0; --i) {
            if (int64_t(points[size_t(i)].In) - points[size_t(i)].Out > difference) {
                for (int64_t k = i; k < count; ++k)
                    ++points[size_t(k)].Out;
                --difference;
            }
        }
    } else {
        // Other modes take ins away instead. From the first point on, each point with more ins
        // than outs lowers In by one there and at every later point, until the difference is used
        // up. Each point gives at most one.
        for (int64_t i = 0; i < count && difference > 0; ++i) {
            if (points[size_t(i)].In > points[size_t(i)].Out) {
                for (int64_t k = i; k < count; ++k)
                    --points[size_t(k)].In;
                --difference;
            }
        }
    }
}

} // namespace occupancy

// Destroying the algorithms drops every loaded zone.
OccupancyAlgorithms::~OccupancyAlgorithms() { ClearZones(); }

// Zones are held by unique pointers, so clearing frees them, and any pointer FindZone returned
// becomes invalid.
void OccupancyAlgorithms::ClearZones() { Zones.clear(); }

ZoneDataClass* OccupancyAlgorithms::FindZone(int32_t zoneKey, const QString& zoneName, const QString& direction) const
{
    const QString name = pelm::upperFull(zoneName);
    const QString side = pelm::upperFull(direction);
    // The first match in load order wins. A match on name and direction (ignoring case) and a
    // match on a non-zero key are accepted alike, so a key can pick a zone with another name.
    for (const auto& zone : Zones) {
        if ((pelm::upperFull(zone->ZoneName) == name && pelm::upperFull(zone->Direction) == side)
            || (zoneKey != 0 && zoneKey == zone->ZoneKey))
            return zone.get();
    }
    return nullptr;
}

int32_t OccupancyAlgorithms::LoadZoneCounts(IDataHandler* storage, PelmDatabaseReaderClass* reader, int32_t,
    const QString& zoneName, int32_t zoneKey, const QString& direction, double start, double end, bool,
    QString& errorText)
{
    ZoneDataClass* zone = FindZone(zoneKey, zoneName, direction);
    if (!zone) {
        // An unknown zone is created even when nothing gets loaded, so later lookups find an empty
        // zone rather than none.
        auto created = std::make_unique<ZoneDataClass>();
        created->ZoneKey = zoneKey;
        created->ZoneName = pelm::upperFull(zoneName);
        created->Direction = pelm::upperFull(direction);
        zone = created.get();
        Zones.push_back(std::move(created));
    }

    if (reader) {
        // The report database reader answers with the database store only, which this build does not
        // have yet: say so rather than hand back an empty location as if it had no counts.
        errorText += QStringLiteral("The report database reader is not available in this build.");
    } else if (storage) {
        CountRowList loaded;
        // The location is passed as the zone name and the direction joined by "~".
        storage->GetReportCounts(QString(), QString(), zoneName + QStringLiteral("~") + direction, QString(), start,
            end, QStringLiteral("Z"), QStringLiteral("Z"), QStringLiteral("H"), QStringLiteral("H"),
            QStringLiteral("1234567"), 0, 24, 0, 0, 0, 0, loaded, errorText);
        // The store reports a site from the outside's point of view, where an in leaves the site. Only the
        // rows of this load are turned round, so a location loaded twice keeps one sense throughout.
        if (direction == QStringLiteral("X")) {
            // Only channels 0 and 1 are swapped, and only for direction "X" compared as given,
            // before any upper-casing.
            for (TemporaryCountClass& row : loaded)
                std::swap(row.Counts[0][0], row.Counts[0][1]);
        }
        zone->Rows.insert(zone->Rows.end(), loaded.begin(), loaded.end());
        // A stable sort by start time keeps rows with the same start in load order.
        std::stable_sort(
            zone->Rows.begin(), zone->Rows.end(), [](const TemporaryCountClass& a, const TemporaryCountClass& b) {
                return CompareDateTimes(a.StartDateTime, b.StartDateTime) < 0;
            });
    }
    // The count covers all of the zone's rows, including those from earlier loads.
    return static_cast<int32_t>(zone->Rows.size());
}

void OccupancyAlgorithms::BuildCumulativeSeries(int32_t zoneKey, const QString& zoneName, const QString& direction,
    double start, double end, OccupancyDatumList& points, int32_t mode, bool hourly)
{
    // An unknown zone adds no points, but points already in the list still get the mode scaling
    // below.
    if (const ZoneDataClass* zone = FindZone(zoneKey, zoneName, direction)) {
        int32_t runningIn = 0;
        int32_t runningOut = 0;
        for (const TemporaryCountClass& row : zone->Rows) {
            if (!inPeriod(row, start, end))
                continue;
            // Points already in the list give the base for each new point. In hourly mode, rows
            // before the one that closes the hour add up in runningIn and runningOut; for example,
            // quarters with 2, 3, 1 and 4 ins give one point 10 higher.
            const int32_t previousIn = points.empty() ? 0 : points.back().In;
            const int32_t previousOut = points.empty() ? 0 : points.back().Out;
            runningIn += row.ins();
            runningOut += row.outs();
            if (hourly && !endsItsHour(row))
                continue;
            OccupancyDatumClass point;
            // In hourly mode the times are those of the row that closed the hour, for example
            // 09:45 to 10:00.
            point.StartTime = row.StartDateTime;
            point.EndTime = row.EndDateTime;
            point.In = previousIn + runningIn;
            point.Out = previousOut + runningOut;
            point.Started = row.HasCounts;
            point.Complete = row.Complete;
            if (row.LastCountDateTime > 0)
                point.LatestTime = row.LastCountDateTime;
            points.push_back(point);
            runningIn = 0;
            runningOut = 0;
        }
    }

    if (mode == 0 || points.empty())
        return;
    // b and c are the final cumulative ins and outs, and target is their midpoint rounded down.
    // For example, b=100 and c=80 give target 90, ratio 1.25, inFactor 0.9 and outFactor 1.125.
    const int32_t b = points.back().In;
    const int32_t c = points.back().Out;
    const float ratio = ratioOf(b, c);
    int32_t target = b;
    if (c < b)
        target = c + (b - c) / 2;
    else if (b < c)
        target = b + (c - b) / 2;
    const float inFactor = b == 0 ? 1.0f : float(target) / float(b);
    const float outFactor = c == 0 ? 1.0f : float(target) / float(c);
    // Mode 1 multiplies outs by ins/outs and mode 2 divides ins by it. Mode 3 moves both sides
    // toward the midpoint, mode 4 raises whichever side ended lower, and other modes leave the
    // points as they are.
    for (OccupancyDatumClass& point : points) {
        switch (mode) {
        case 1:
            point.Out = times(point.Out, ratio);
            break;
        case 2:
            point.In = dividedBy(point.In, ratio);
            break;
        case 3:
            point.In = times(point.In, inFactor);
            point.Out = times(point.Out, outFactor);
            break;
        case 4:
            if (c < b)
                point.Out = times(point.Out, ratio);
            else if (b < c)
                point.In = dividedBy(point.In, ratio);
            break;
        default:
            break;
        }
    }
}

void OccupancyAlgorithms::BuildOccupancySeries(int32_t zoneKey, const QString& zoneName, const QString& direction,
    double start, double end, OccupancyDatumList& occupancyPoints, OccupancyDatumList* occupancyCopies,
    OccupancyDatumList* intervalPoints, OccupancyDatumList* intervalCopies, int32_t mode, bool hourly,
    int32_t startOccupancy, double)
{
    const ZoneDataClass* zone = FindZone(zoneKey, zoneName, direction);
    if (!zone)
        return;

    // The totals of all selected rows fix every scaling factor before any point is built.
    std::vector<const TemporaryCountClass*> selected;
    int32_t totalIn = 0;
    int32_t totalOut = 0;
    for (const TemporaryCountClass& row : zone->Rows) {
        if (!inPeriod(row, start, end))
            continue;
        selected.push_back(&row);
        totalIn += row.ins();
        totalOut += row.outs();
    }
    const float ratio = ratioOf(totalIn, totalOut);
    // middle is the average of total ins and outs, and each share is its total divided by middle.
    // For example, 100 ins and 80 outs give middle 90 with shares of about 1.11 and 0.89, so mode
    // 3 pulls both sides toward 90.
    const float middle = float(totalIn) + float(totalOut - totalIn) / 2.0f;
    const float inShare = middle > 0 ? float(totalIn) / middle : 0.0f;
    const float outShare = middle > 0 ? float(totalOut) / middle : 0.0f;

    int32_t runningIn = 0;
    int32_t runningOut = 0;
    for (const TemporaryCountClass* row : selected) {
        int32_t in = row->ins();
        int32_t out = row->outs();
        // Scaling is applied to each row before rounding and accumulating, so rounding differences
        // add up over the rows; balancePoints may close the remaining gap afterwards.
        switch (mode) {
        case 1:
            out = times(out, ratio);
            break;
        case 2:
            in = dividedBy(in, ratio);
            break;
        case 3:
            if (middle > 0) {
                in = inShare > 0 ? dividedBy(in, inShare) : 0;
                out = outShare > 0 ? dividedBy(out, outShare) : 0;
            }
            break;
        case 4:
            if (totalIn > totalOut)
                out = times(out, ratio);
            else if (totalIn < totalOut)
                in = dividedBy(in, ratio);
            break;
        default:
            break;
        }
        runningIn += in;
        runningOut += out;
        if (hourly && !endsItsHour(*row))
            continue;
        OccupancyDatumClass point;
        // Hourly points are labelled by the hour they close: StartTime is one hour before EndTime,
        // for example 09:00 for a row ending at 10:00.
        point.StartTime = hourly ? DateTime(row->EndDateTime).addHours(-1).value() : row->StartDateTime;
        point.EndTime = row->EndDateTime;
        point.In = (occupancyPoints.empty() ? 0 : occupancyPoints.back().In) + runningIn;
        point.Out = (occupancyPoints.empty() ? 0 : occupancyPoints.back().Out) + runningOut;
        point.Label = hourMinute(point.StartTime);
        point.Started = row->HasCounts;
        point.Complete = row->Complete;
        point.LatestTime = row->EndDateTime;
        occupancyPoints.push_back(point);
        runningIn = 0;
        runningOut = 0;
    }

    // Balancing works on the cumulative values before the loop below turns them into occupancy.
    occupancy::balancePoints(occupancyPoints, mode);

    int32_t previousIn = 0;
    int32_t previousOut = 0;
    for (OccupancyDatumClass& point : occupancyPoints) {
        // An interval may come out negative after balancing took ins away; that is kept, the cumulative
        // figures are what the reports total.
        OccupancyDatumClass interval = point;
        // Intervals are the differences of consecutive cumulative points, taken after balancing.
        interval.In = point.In - previousIn;
        interval.Out = point.Out - previousOut;
        if (intervalPoints)
            intervalPoints->push_back(interval);
        if (intervalCopies)
            intervalCopies->push_back(interval);

        // The cumulative values are saved before the point is overwritten with occupancy.
        previousIn = point.In;
        previousOut = point.Out;
        // Occupancy is startOccupancy plus ins minus outs, kept in In with Out set to 0; for
        // example, In 30, Out 12 and start 5 give 23. With a balancing mode, a point with more
        // outs than ins reads 0 instead.
        if (mode != 0 && point.In < point.Out)
            point.In = 0;
        else
            point.In = point.In + startOccupancy - point.Out;
        point.Out = 0;
        if (occupancyCopies)
            occupancyCopies->push_back(point);
    }
}

// Inserts an hourly point for each hour from start up to end at which no point starts, before the
// first point that starts later. Lookup is linear, once per hour.
void OccupancyAlgorithms::FillMissingHours(OccupancyDatumList& points, bool carryForward, double start, double end)
{
    const DateTime first(start);
    for (int hour = 0;; ++hour) {
        const DateTime t = first.addHours(hour);
        if (CompareDateTimes(t.value(), end) >= 0)
            break;
        size_t position = points.size();
        bool present = false;
        for (size_t i = 0; i < points.size(); ++i) {
            const int order = CompareDateTimes(points[i].StartTime, t.value());
            if (order == 0) {
                present = true;
                break;
            }
            if (order > 0) {
                position = i;
                break;
            }
        }
        if (present)
            continue;
        OccupancyDatumClass point;
        point.StartTime = t.value();
        point.EndTime = t.addHours(1).value();
        point.Started = true;
        // carryForward repeats the previous point's totals, which suits a cumulative series;
        // without it, In and Out keep their default values.
        if (carryForward && position > 0) {
            point.In = points[position - 1].In;
            point.Out = points[position - 1].Out;
        }
        points.insert(points.begin() + std::ptrdiff_t(position), point);
    }
}

void OccupancyAlgorithms::CalculateDwellTime(int32_t zoneKey, const QString& zoneName, const QString& direction,
    double start, double end, OccupancyDatumList& dwellPoints, int32_t mode, float& areaAverage,
    float& firstInFirstOutAverage, bool hourly, double referenceDate)
{
    // Both averages stay 0 when their data is missing.
    areaAverage = 0;
    firstInFirstOutAverage = 0;

    OccupancyDatumList cumulative;
    BuildCumulativeSeries(zoneKey, zoneName, direction, start, end, cumulative, mode, hourly);
    // There are 24 hourly or 96 quarter-hour slots. Dwell is computed only when the cumulative
    // series has exactly that many points.
    const int slotCount = hourly ? 24 : 96;
    const int step = hourly ? 60 : 15;
    if (hourly && cumulative.size() < size_t(slotCount))
        FillMissingHours(cumulative, true, start, end);

    std::array<float, 96> dwell {};
    // For slot i, j is the first slot whose cumulative outs reach slot i's cumulative ins. The
    // dwell is the whole slots i to j-1 plus the needed part of slot j, times the slot length. For
    // example, hourly with In 10 at slot 0 and Outs 4, 8, 14 gives j=2 and (2/6 + 1) × 60 = 80
    // minutes.
    if (cumulative.size() == size_t(slotCount)) {
        const int count = slotCount;
        for (int i = 0; i < count; ++i) {
            const int32_t cumulativeIn = cumulative[size_t(i)].In;
            int j = i;
            while (j < count && cumulative[size_t(j)].Out < cumulativeIn)
                ++j;
            if (j < count) {
                const int32_t outBefore = j > 0 ? cumulative[size_t(j - 1)].Out : 0;
                const int32_t outsInSlot = j > 0 ? cumulative[size_t(j)].Out - outBefore : 0;
                if (j > 0 && outsInSlot > 0)
                    dwell[size_t(i)]
                        = (float(cumulativeIn - outBefore) / float(outsInSlot) + float(j - 1 - i)) * float(step);
                else
                    dwell[size_t(i)] = float(j - i) * float(step);
            } else {
                // When the outs never catch up, the dwell runs to k+1 for the latest k, up to the
                // second-to-last slot, whose previous slot had fewer outs than the final total. It
                // is 0 when there is none.
                const int32_t lastOut = cumulative.back().Out;
                dwell[size_t(i)] = 0;
                for (int k = count - 2; k >= i && k > 0; --k) {
                    if (cumulative[size_t(k - 1)].Out < lastOut) {
                        dwell[size_t(i)] = float(k + 1 - i) * float(step);
                        break;
                    }
                }
            }
        }
    }

    const DateTime first(start);
    // Points are emitted only for slots that start before end, with negative dwell clamped to 0.
    for (int i = 0; i < slotCount; ++i) {
        const DateTime t = first.addMinutes(double(i) * step);
        if (CompareDateTimes(t.value(), end) >= 0)
            continue;
        if (dwell[size_t(i)] < 0)
            dwell[size_t(i)] = 0;
        OccupancyDatumClass point;
        point.StartTime = t.value();
        point.EndTime = t.addMinutes(step).value();
        point.Label = hourMinute(point.StartTime);
        point.Value = dwell[size_t(i)];
        point.Started = true;
        point.LatestTime = point.EndTime;
        dwellPoints.push_back(point);
    }

    OccupancyDatumList occupancySeries;
    BuildOccupancySeries(zoneKey, zoneName, direction, start, end, occupancySeries, nullptr, nullptr, nullptr, mode,
        hourly, 0, referenceDate);
    // Missing hours get points whose In keeps its default value, since no totals are carried.
    if (occupancySeries.size() < size_t(slotCount))
        FillMissingHours(occupancySeries, false, start, end);

    const int32_t lastIn = cumulative.empty() ? 0 : cumulative.back().In;
    // areaAverage is occupancy summed over the slots, times the slot length, divided by total ins.
    // For example, hourly occupancies summing to 50 with 25 ins give 60 × 50 / 25 = 120.
    if (lastIn != 0) {
        int64_t occupied = 0;
        for (const OccupancyDatumClass& point : occupancySeries)
            occupied += point.In;
        areaAverage = std::max(0.0f, float(step) * float(occupied) / float(lastIn));
    }

    // Each slot with positive dwell is weighted by its occupancy, with negative occupancy counted
    // as 0. This needs exactly one occupancy point per slot.
    if (occupancySeries.size() == size_t(slotCount)) {
        float weighted = 0;
        float weights = 0;
        for (int i = 0; i < slotCount; ++i) {
            if (dwell[size_t(i)] <= 0)
                continue;
            const float occupied = float(std::max(0, occupancySeries[size_t(i)].In));
            weighted += occupied * dwell[size_t(i)];
            weights += occupied;
        }
        if (weights != 0)
            firstInFirstOutAverage = std::max(0.0f, weighted / weights);
    }
}
