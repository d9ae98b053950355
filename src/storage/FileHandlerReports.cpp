// Report rows of a location and period: the empty rows of the period first, then every stored count of the
// location's counters added to the row that holds its start, by the direction rule of the location.
#include "storage/FileHandler.h"

#include "core/DeviceCountItemClass.h"
#include "platform/DateTime.h"

#include <algorithm>

namespace {

using Brindlecot::TemporaryCountClass;
using pelm::DateTime;

// Times compared to the millisecond, as their decoded parts compare.
int64_t ms(double value) { return pelm::toMilliseconds(DateTime(value)); }

// Both time forms of each end are filled, and the shown label is the row start in the given
// format.
TemporaryCountClass makeRow(DateTime start, DateTime end, const QString& locationName, const QString& label)
{
    TemporaryCountClass row;
    row.StartDateTime = start.value();
    row.StartUnixTime = start.toUnixTime();
    row.EndDateTime = end.value();
    row.EndUnixTime = end.toUnixTime();
    row.LocationName = locationName;
    row.DisplayText = start.format(label);
    return row;
}

bool inHourWindow(DateTime start, int firstHour, int lastHour)
{
    // Both hours are inclusive: with 8 and 17, rows starting from 08:00 through 17:45 are kept.
    const int hour = start.decode().hour;
    return hour >= firstHour && hour <= lastHour;
}

// The period end moved up to the next whole step: minutes first, then seconds.
DateTime roundedEnd(DateTime end, int stepMinutes)
{
    const DateTime::Parts parts = end.decode();
    // With a 60-minute step, 10:07 gains 53 minutes and becomes 11:00; with a 15-minute step, it
    // becomes 10:15.
    if (parts.minute != 0)
        end = end.addMinutes(stepMinutes - parts.minute % stepMinutes);
    const int seconds = end.decode().second;
    if (seconds != 0)
        end = end.addSeconds(stepMinutes == 60 ? 60 - seconds : 15 - seconds % 15);
    return end;
}

// An unknown interval letter gives no rows. periodEnd is an in-out argument: a weekly period of
// day rows sets it to seven days after the first day, and the caller then works with the moved
// end.
std::vector<TemporaryCountClass> buildRows(const QString& intervalLetter, const QString& periodLetter,
    DateTime periodStart, DateTime& periodEnd, int firstHour, int lastHour, const QString& locationName)
{
    std::vector<TemporaryCountClass> rows;
    if (intervalLetter == QStringLiteral("H")) {
        const DateTime::Parts parts = periodStart.decode();
        // Hour rows start at the whole hour of the period start, so 14:35:10 goes back to
        // 14:00:00.
        DateTime start = periodStart.addMinutes(-parts.minute).addSeconds(-parts.second);
        // The limit is one day past the rounded end, so an end given as a day's midnight takes in
        // that whole day.
        const int64_t limit = ms(roundedEnd(periodEnd, 60).addDays(1));
        for (int hour = 0; ms(start.addHours(hour)) < limit; ++hour) {
            const DateTime rowStart = start.addHours(hour);
            if (inHourWindow(rowStart, firstHour, lastHour))
                rows.push_back(makeRow(rowStart, start.addHours(hour + 1), locationName, QStringLiteral("HH:00")));
        }
    } else if (intervalLetter == QStringLiteral("D")) {
        const DateTime firstDay = periodStart.datePart();
        DateTime lastDay = periodEnd.datePart();
        if (periodLetter == QStringLiteral("W")) {
            // A week always gets seven day rows from the start day, whatever end was passed.
            lastDay = firstDay.addDays(7);
            periodEnd = lastDay;
        }
        const QString label = periodLetter == QStringLiteral("W") ? QStringLiteral("DDD") : QStringLiteral("DD");
        // The last day is excluded, so an end on the start's own day gives no day rows.
        for (DateTime day = firstDay; ms(day) < ms(lastDay); day = day.addDays(1))
            rows.push_back(makeRow(day, day.addDays(1), locationName, label));
    } else if (intervalLetter == QStringLiteral("F")) {
        const DateTime::Parts parts = periodStart.decode();
        // Quarter rows start at the quarter hour at or before the period start: 10:37:20 goes back
        // 7 minutes and 20 seconds to 10:30:00.
        DateTime start = periodStart.addMinutes(-(parts.minute % 15)).addSeconds(-parts.second);
        // Unlike hour rows, quarter rows stop at the rounded end itself, with no extra day.
        const int64_t limit = ms(roundedEnd(periodEnd, 15));
        for (int quarter = 0; ms(start.addMinutes(15.0 * quarter)) < limit; ++quarter) {
            const DateTime rowStart = start.addMinutes(15.0 * quarter);
            if (inHourWindow(rowStart, firstHour, lastHour))
                rows.push_back(
                    makeRow(rowStart, start.addMinutes(15.0 * (quarter + 1)), locationName, QStringLiteral("HH:NN")));
        }
    }
    return rows;
}

QString partAfterTilde(const QString& key)
{
    const qsizetype tilde = key.indexOf(QLatin1Char('~'));
    return tilde < 0 ? key : key.mid(tilde + 1);
}

// Which way a counter's counts go for the location: +1 ins as ins, -1 ins as outs, 0 nothing.
int directionOf(
    const FileDeviceClass& counter, const QString& directionKind, const QString& zoneId, const QString& entranceId)
{
    // Zones and links are compared with exact letter case here, unlike the counter search, so a
    // case mismatch gives direction 0.
    const QString x = QStringLiteral("X");
    // For a site, a counter with only its secondary zone X counts ins as ins, and one with only
    // its primary zone X swaps them; a counter with both sides X or neither gives 0.
    if (directionKind == QStringLiteral("S")) {
        if (counter.SecondaryZone == x && counter.PrimaryZone != x)
            return 1;
        if (counter.PrimaryZone == x && counter.SecondaryZone != x)
            return -1;
    } else if (directionKind == QStringLiteral("Z")) {
        if (counter.PrimaryZone == zoneId && counter.SecondaryZone != zoneId)
            return 1;
        if (counter.SecondaryZone == zoneId && counter.PrimaryZone != zoneId)
            return -1;
    } else if (directionKind == QStringLiteral("E")) {
        // An entrance counter never swaps: its link either matches or it counts nothing.
        if (counter.LinkID == entranceId)
            return 1;
    }
    return 0;
}

}

// Appends the built rows to rows and returns whether any stored count passed the time and day
// filters. Every failure is swallowed, and a throw before the final append leaves rows as they
// were passed.
bool FileHandler::GetReportCounts(const QString& groupKey, const QString& siteId, const QString& zoneKey,
    const QString& entranceKey, double periodStart, double periodEnd, const QString& counterKind,
    const QString& directionKind, const QString& periodLetter, const QString& intervalLetter, const QString& daysOfWeek,
    int firstHour, int lastHour, int, int, int, int, CountRowList& rows, QString&)
{
    bool matched = false;
    try {
        FileDeviceList allDevices;
        // Without the device list nothing is built or appended.
        if (!GetAllDevices(allDevices))
            return false;
        FileDevicePointerList counters;
        QString locationName;
        if (counterKind == QStringLiteral("G")) {
            // The file store keeps no groups, so a group report gets rows with nothing added and
            // no match.
            GetGroupCounters(groupKey, allDevices, counters);
            locationName = groupKey;
        } else if (counterKind == QStringLiteral("S")) {
            // Only perimeter counters, those with exactly one side X, count for a site.
            GetSiteCounters(siteId, true, allDevices, counters);
            if (!counters.empty())
                locationName = counters.front()->SiteName;
        } else if (counterKind == QStringLiteral("Z")) {
            GetZoneCounters(zoneKey, allDevices, counters);
            if (!counters.empty())
                locationName = counters.front()->PrimaryZone;
        } else if (counterKind == QStringLiteral("E")) {
            GetEntranceCounters(entranceKey, allDevices, counters);
            if (!counters.empty())
                locationName = counters.front()->DeviceName;
        }

        // A copy of the end, which buildRows may move for a weekly period before it bounds the
        // count search.
        DateTime end(periodEnd);
        std::vector<TemporaryCountClass> built
            = buildRows(intervalLetter, periodLetter, DateTime(periodStart), end, firstHour, lastHour, locationName);
        // The rows are in time order and do not overlap: a count's row is found by its start.
        std::vector<int64_t> rowStarts;
        rowStarts.reserve(built.size());
        for (const TemporaryCountClass& row : built)
            rowStarts.push_back(ms(row.StartDateTime));

        const int64_t fromMs = ms(periodStart);
        // Counts up to one day past the end, which may have been moved, pass the time filter.
        const int64_t untilMs = ms(end.addDays(1));
        const QString zoneId = partAfterTilde(zoneKey);
        const QString entranceId = partAfterTilde(entranceKey);
        for (const FileDeviceClass* counter : counters) {
            DeviceCountList counts;
            // A counter whose counts cannot be read is skipped without failing the report.
            if (!GetDeviceCounts(counter->SiteID, counter->DeviceID, periodStart, end.value(), counts))
                continue;
            const int direction = directionOf(*counter, directionKind, zoneId, entranceId);
            for (const DeviceCountItemClass& count : counts) {
                const int64_t startMs = ms(count.StartTime);
                if (startMs < fromMs || startMs >= untilMs)
                    continue;
                // daysOfWeek holds ISO weekday digits, from 1 for Monday to 7 for Sunday; "12345",
                // for example, keeps weekdays only.
                if (!daysOfWeek.contains(QChar(u'0' + DateTime(count.StartTime).isoDayOfWeek())))
                    continue;
                // A count makes the result true once it passes the filters and any rows exist,
                // even if no row takes it below.
                if (!rows.empty() || !built.empty())
                    matched = true;
                // upper_bound finds the first row starting after the count, so the row before it
                // is the only candidate. With rows at 10:00, 10:15 and 10:30, a count at 10:20
                // picks the 10:15 row.
                const auto after = std::upper_bound(rowStarts.begin(), rowStarts.end(), startMs);
                if (after == rowStarts.begin())
                    continue;
                TemporaryCountClass& row = built[size_t(after - rowStarts.begin() - 1)];
                // A count in a gap left by the hour window lies past the candidate's end and is
                // dropped.
                if (startMs >= ms(row.EndDateTime))
                    continue;
                // Direction 0 adds no counts but still moves the row's last count time.
                if (direction > 0) {
                    row.Counts[0][0] += count.In;
                    row.Counts[0][1] += count.Out;
                } else if (direction < 0) {
                    row.Counts[0][0] += count.Out;
                    row.Counts[0][1] += count.In;
                }
                if (count.EndTime > row.LastCountDateTime)
                    row.LastCountDateTime = count.EndTime;
            }
        }
        // Built rows go after any rows the caller already had.
        rows.insert(rows.end(), built.begin(), built.end());
    } catch (...) {
    }
    return matched;
}
