// Output data of a period per device and day, and the marking of handed-on counts. Each device of the
// client registry is one location; its day records are built from its stored counts.
#include "storage/FileHandler.h"

#include "core/DeviceCountItemClass.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/TextUtils.h"

#include <cmath>

namespace {

const QString NoDataText = QStringLiteral("No data present");

// An empty or missing list selects every device; the ids compare without regard to letter case.
bool selected(const QStringList& siteIds, const FileDeviceClass& device)
{
    return siteIds.isEmpty() || siteIds.contains(device.SiteID, Qt::CaseInsensitive);
}

// The quarter hours of the period as zero counts. Each slot is reckoned from the period start, so that no
// rounding error piles up into an extra slot at the end.
void zeroFill(DeviceCountList& counts, double start, double end)
{
    const int64_t endMs = pelm::toMilliseconds(pelm::DateTime(end));
    const double now = pelm::now().value();
    for (int64_t slot = 0;; ++slot) {
        const pelm::DateTime slotStart = pelm::DateTime(start).addMinutes(15.0 * double(slot));
        if (pelm::toMilliseconds(slotStart) >= endMs)
            break;
        DeviceCountItemClass count;
        count.StartTime = slotStart.value();
        count.EndTime = slotStart.addMinutes(15).value();
        count.Inserted = now;
        counts.push_back(count);
    }
}

OutputDeviceDayClass& dayRecordFor(OutputDeviceDayList& days, const FileDeviceClass& device, double day)
{
    for (OutputDeviceDayClass& record : days) {
        if (record.Day == day && pelm::sameText(record.SiteID, device.SiteID)
            && pelm::sameText(record.DeviceID, device.DeviceID))
            return record;
    }
    OutputDeviceDayClass record;
    record.Day = day;
    record.SiteID = pelm::upperFull(device.SiteID);
    record.SiteName = device.SiteName;
    record.SiteDisplayName = device.SiteID;
    record.ExternalID = pelm::upperFull(device.SiteID);
    record.EntranceName = device.DeviceName;
    record.EntranceDisplayName = device.DeviceName;
    record.DeviceID = device.DeviceID;
    record.LinkID = device.LinkID;
    record.PrimaryZone = device.PrimaryZone;
    record.SecondaryZone = device.SecondaryZone;
    record.SerialNumber = device.ClientSerial;
    record.EntranceKey = 0;
    days.push_back(std::move(record));
    return days.back();
}

}

bool FileHandler::GetOutputData(const QString&, const QStringList& siteIds, QStringList&, OutputDeviceDayList& days,
    double start, double end, bool unprocessedOnly, bool zeroFillGaps, double, int, QString& errorText)
{
    bool answer = false;
    try {
        errorText = NoDataText;
        FileDeviceList devices;
        if (!GetAllDevices(devices))
            return false;
        for (const FileDeviceClass& device : devices) {
            if (!selected(siteIds, device))
                continue;
            DeviceCountList counts;
            if (!GetDeviceCounts(device.SiteID, device.DeviceID, start, end, counts) && zeroFillGaps) {
                counts.clear();
                zeroFill(counts, start, end);
            }
            if (counts.empty())
                continue;
            answer = true;
            errorText.clear();
            for (const DeviceCountItemClass& count : counts) {
                OutputDeviceDayClass& record = dayRecordFor(days, device, std::trunc(count.StartTime));
                if (unprocessedOnly && count.Output != 0)
                    continue;
                OutputTrafficClass traffic;
                traffic.StartTime = count.StartTime;
                traffic.EndTime = count.EndTime;
                traffic.In = count.In;
                traffic.Out = count.Out;
                traffic.LastUpdated = 0;
                record.Traffic.push_back(traffic);
            }
        }
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
        return false;
    } catch (...) {
        errorText = QStringLiteral("GetOutputData failed");
        return false;
    }
    return answer;
}

bool FileHandler::MarkOutputProcessed(
    const QString&, const QStringList& siteIds, double start, double end, const QString&, QString& errorText)
{
    bool answer = false;
    try {
        errorText = NoDataText;
        FileDeviceList devices;
        if (!GetAllDevices(devices))
            return false;
        for (const FileDeviceClass& device : devices) {
            if (!selected(siteIds, device))
                continue;
            DeviceCountList counts;
            if (!GetDeviceCounts(device.SiteID, device.DeviceID, start, end, counts))
                continue;
            answer = true;
            for (DeviceCountItemClass& count : counts)
                count.Output = 1;
            // Only the flag is written back: In and Out raised by an import since the read stay.
            QString ignored;
            WriteCounts(device.SiteID, device.DeviceID, counts, true, ignored);
        }
        if (answer)
            errorText.clear();
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
        return false;
    } catch (...) {
        errorText = QStringLiteral("MarkOutputProcessed failed");
        return false;
    }
    return answer;
}
