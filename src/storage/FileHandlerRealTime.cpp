// Real-time totals of the counters, and the counters of a location picked from the all-devices list by
// their site, zone sides and link.
#include "storage/FileHandler.h"

#include "platform/Clock.h"
#include "platform/TextUtils.h"
#include "storage/RealTimeTotalsFile.h"

#include <QMutexLocker>
#include <algorithm>
#include <limits>

namespace {

using pelm::DateTime;
using pelm::RealTimeTotalsFile;

bool isX(const QString& zone) { return pelm::sameTextAscii(zone, QStringLiteral("X")); }

// A zone or entrance key: site id, "~", the zone or entrance id (everything after the first "~").
bool splitLocationKey(const QString& key, QString& siteId, QString& partId)
{
    const qsizetype tilde = key.indexOf(QLatin1Char('~'));
    if (tilde < 1 || tilde + 1 >= key.size())
        return false;
    siteId = key.left(tilde);
    partId = key.mid(tilde + 1);
    return true;
}

}

QString FileHandler::RealTimeFilePath(const QString& siteId, const QString& deviceId)
{
    if (!IsSafePathId(siteId) || !IsSafePathId(deviceId))
        return QString();
    const QString& dataPath = m_dataPath.isEmpty() ? RefreshDataPath() : m_dataPath;
    return RealTimeTotalsFile::folder(dataPath) + RealTimeTotalsFile::fileName(siteId, deviceId);
}

bool FileHandler::AddRealTimeCounts(
    const QString& siteId, const QString& deviceId, int inIncrement, int outIncrement, double updateTime, double)
{
    try {
        // Count events name their counter by the ids of its client file; a refused id is reported once per
        // event, where it comes in.
        QString refused;
        if (!CheckPathId(siteId, QStringLiteral("site"), refused)
            || !CheckPathId(deviceId, QStringLiteral("device"), refused))
            return false;
        // Count events come many a second: they change the totals in memory, and the file follows within a
        // few milliseconds (RealTimeTotalsFile::Sync::Periodic), not once an event.
        return RealTimeTotalsFile::add(RealTimeFilePath(siteId, deviceId), inIncrement, outIncrement,
            DateTime(updateTime), RealTimeTotalsFile::Sync::Periodic);
    } catch (...) {
        return false;
    }
}

bool FileHandler::ReadRealTimeCounts(FileDeviceClass& device)
{
    try {
        const QString path = RealTimeFilePath(device.SiteID, device.DeviceID);
        if (path.isEmpty())
            return false;
        QMutexLocker lock(&RealTimeTotalsFile::lockFor(path));
        RealTimeTotalsFile::Totals totals;
        if (RealTimeTotalsFile::current(path, totals) != RealTimeTotalsFile::ReadResult::Read)
            return false;
        device.LastIn = totals.in;
        device.LastOut = totals.out;
        if (totals.stamp)
            device.LastCountDt = totals.stamp->value();
        const DateTime now = RealTimeTotalsFile::roundedToMs(pelm::now());
        if (RealTimeTotalsFile::dayOf(DateTime(device.LastCountDt)) < RealTimeTotalsFile::dayOf(now)) {
            // The first read of a new day starts the day's totals; the lock is still held, so no count of
            // the new day can slip in between and be wiped.
            RealTimeTotalsFile::addLocked(path, 0, 0, now);
            device.LastIn = 0;
            device.LastOut = 0;
            device.LastCountDt = now.value();
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The location's counters among all registered devices, by the location type.
void findLocationCounters(FileHandler& store, const QString& locationType, const QString& groupKey,
    const QString& siteId, const QString& zoneKey, const QString& entranceKey, FileDeviceList& allDevices,
    FileDevicePointerList& counters)
{
    if (!store.GetAllDevices(allDevices))
        return;
    if (locationType == QStringLiteral("G"))
        store.GetGroupCounters(groupKey, allDevices, counters);
    else if (locationType == QStringLiteral("S"))
        store.GetSiteCounters(siteId, true, allDevices, counters);
    else if (locationType == QStringLiteral("Z"))
        store.GetZoneCounters(zoneKey, allDevices, counters);
    else if (locationType == QStringLiteral("E"))
        store.GetEntranceCounters(entranceKey, allDevices, counters);
}

// Starts a counter's file anew with zeros; a counter whose ids fail the id check has no file.
void restartCounter(FileHandler& store, const FileDeviceClass& device, DateTime now)
{
    const QString path = store.RealTimeFilePath(device.SiteID, device.DeviceID);
    if (!path.isEmpty())
        RealTimeTotalsFile::add(path, 0, 0, now);
}

bool isOfDay(double time, DateTime day) { return RealTimeTotalsFile::dayOf(DateTime(time)) == day; }

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

bool FileHandler::GetRealTimeCounts(const QString& locationType, const QString& groupKey, const QString& siteId,
    const QString& zoneKey, const QString& entranceKey, int& inTotal, int& outTotal, int& occupancy, double& latestTime,
    int& counters, int& countersToday, QString&)
{
    bool today = false;
    try {
        FileDeviceList allDevices;
        FileDevicePointerList found;
        findLocationCounters(*this, locationType, groupKey, siteId, zoneKey, entranceKey, allDevices, found);
        counters = int(found.size());
        qint64 in = inTotal;
        qint64 out = outTotal;
        for (FileDeviceClass* counter : found) {
            const DateTime now = RealTimeTotalsFile::roundedToMs(pelm::now());
            if (!ReadRealTimeCounts(*counter)) {
                restartCounter(*this, *counter, now);
                continue;
            }
            if (isOfDay(counter->LastCountDt, RealTimeTotalsFile::dayOf(now))) {
                ++countersToday;
                in += counter->LastIn;
                out += counter->LastOut;
                inTotal = clampToInt(in);
                outTotal = clampToInt(out);
                today = true;
            } else {
                restartCounter(*this, *counter, now);
            }
            if (counter->LastCountDt > latestTime)
                latestTime = counter->LastCountDt;
        }
    } catch (...) {
    }
    occupancy = std::max(0, clampToInt(qint64(inTotal) - qint64(outTotal)));
    return today;
}

bool FileHandler::ResetRealTimeOccupancy(const QString& locationType, const QString& groupKey, const QString& siteId,
    const QString& zoneKey, const QString& entranceKey, int targetOccupancy, QString&)
{
    bool today = false;
    try {
        FileDeviceList allDevices;
        FileDevicePointerList found;
        findLocationCounters(*this, locationType, groupKey, siteId, zoneKey, entranceKey, allDevices, found);
        qint64 inSum = 0;
        qint64 outSum = 0;
        for (FileDeviceClass* counter : found) {
            if (!ReadRealTimeCounts(*counter))
                continue;
            const DateTime now = RealTimeTotalsFile::roundedToMs(pelm::now());
            if (isOfDay(counter->LastCountDt, RealTimeTotalsFile::dayOf(now))) {
                inSum += counter->LastIn;
                outSum += counter->LastOut;
                today = true;
            } else {
                restartCounter(*this, *counter, now);
            }
        }
        // A location without counters has nothing to share out.
        const qint64 n = qint64(found.size());
        if (n == 0)
            return today;
        const qint64 difference = inSum - outSum - targetOccupancy;
        const qint64 share = difference / n;
        const qint64 remainder = difference % n;
        for (qsizetype i = 0; i < qsizetype(found.size()); ++i) {
            const FileDeviceClass& counter = *found[size_t(i)];
            const qint64 own = i == 0 ? share + remainder : share;
            const QString path = RealTimeFilePath(counter.SiteID, counter.DeviceID);
            if (!path.isEmpty())
                RealTimeTotalsFile::add(path, 0, clampToInt(own), pelm::now());
        }
    } catch (...) {
    }
    return today;
}

bool FileHandler::GetGroupCounters(const QString&, FileDeviceList&, FileDevicePointerList&)
{
    // The file store keeps no groups.
    return false;
}

bool FileHandler::GetSiteCounters(
    const QString& siteId, bool perimeterOnly, FileDeviceList& allDevices, FileDevicePointerList& counters)
{
    if (allDevices.empty())
        return false;
    bool someoneElse = false;
    for (FileDeviceClass& device : allDevices) {
        if (!pelm::sameTextAscii(device.SiteID, siteId)) {
            someoneElse = true;
            continue;
        }
        if (perimeterOnly && isX(device.PrimaryZone) == isX(device.SecondaryZone)) {
            continue;
        }
        someoneElse = true;
        counters.push_back(&device);
    }
    // False only when every device is of the site and the perimeter test left each one out.
    return someoneElse;
}

bool FileHandler::GetZoneCounters(const QString& zoneKey, FileDeviceList& allDevices, FileDevicePointerList& counters)
{
    QString siteId, zoneId;
    if (!splitLocationKey(zoneKey, siteId, zoneId))
        return false;
    for (FileDeviceClass& device : allDevices) {
        if (pelm::sameTextAscii(device.SiteID, siteId)
            && (pelm::sameTextAscii(device.PrimaryZone, zoneId) || pelm::sameTextAscii(device.SecondaryZone, zoneId)))
            counters.push_back(&device);
    }
    return true;
}

bool FileHandler::GetEntranceCounters(
    const QString& entranceKey, FileDeviceList& allDevices, FileDevicePointerList& counters)
{
    QString siteId, entranceId;
    if (!splitLocationKey(entranceKey, siteId, entranceId))
        return false;
    for (FileDeviceClass& device : allDevices) {
        if (pelm::sameTextAscii(device.SiteID, siteId) && pelm::sameTextAscii(device.LinkID, entranceId))
            counters.push_back(&device);
    }
    return true;
}
