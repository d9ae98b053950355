// Count store: received data messages into the per-device monthly archives, and stored counts back.
//
// Every day is worked on under its archive's lock, held from loading the stored day to saving the merged
// one, so the import thread and a window storing or marking the same day never lose each other's counts.
// A day whose stored copy exists but cannot be read is never saved: saving it would replace the stored
// counts with only the new ones.
#include "storage/FileHandler.h"

#include "core/ArchiveLock.h"
#include "core/DeviceAccessors.h"
#include "core/MonthlyArchive.h"
#include "core/PelmXMLMessage.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

namespace {

const int EventStoreFailed = 701;
const int EventLevelError = 3;
const int SubCodeStoreFailed = 1061;
const int ProcessResultProcessed = 2;

QString exceptionText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// Separates the texts of several failures in one error text.
void appendError(QString& errorText, const QString& text)
{
    if (!errorText.isEmpty())
        errorText += QStringLiteral("; ");
    errorText += text;
}

// Times are kept to the millisecond; comparing at that grain keeps a count that ends exactly at the end of
// the period whichever way the two doubles were computed.
int64_t msOf(double value) { return pelm::toMilliseconds(pelm::DateTime(value)); }

double dateOf(double value) { return pelm::DateTime(value).datePart().value(); }

// The attributes of a Device element of the incoming message, for the day documents stored first.
struct DeviceHeader {
    QString siteId;
    QString siteName;
    QString deviceId;
    QString deviceName;
    QString linkId;
    QString primaryZoneId;
    QString secondaryZoneId;
    int deviceType = 0;
    QString serial;
};

// An attribute that the message lacks reads as the empty text: the day still gets its Device element.
QString optionalAttribute(QString (*accessor)(const PelmXMLMessage&, int), const PelmXMLMessage& message, int index)
{
    try {
        return accessor(message, index);
    } catch (const std::exception&) {
        return QString();
    }
}

DeviceHeader readDeviceHeader(const PelmXMLMessage& message, int index, pugi::xml_node element)
{
    DeviceHeader header;
    header.siteId = GetMessageSiteID(message, index);
    header.deviceId = GetMessageDeviceID(message, index);
    header.siteName = optionalAttribute(GetMessageSiteName, message, index);
    header.deviceName = optionalAttribute(GetMessageDeviceName, message, index);
    header.linkId = optionalAttribute(GetMessageLinkID, message, index);
    header.primaryZoneId = optionalAttribute(GetMessagePrimaryZoneID, message, index);
    header.secondaryZoneId = optionalAttribute(GetMessageSecondaryZoneID, message, index);
    header.serial = optionalAttribute(GetMessageSerial, message, index);
    bool ok = false;
    const int type = QString::fromUtf8(element.attribute("DeviceType").value()).trimmed().toInt(&ok, 10);
    header.deviceType = ok ? type : 0;
    return header;
}

void addDevice(PelmXMLMessage& day, const DeviceHeader& header)
{
    // A no-op when the day already holds the device: a stored day keeps its stored Device element.
    day.AddDevice(header.siteId, header.siteName, header.deviceId, header.deviceName, header.linkId,
        header.primaryZoneId, header.secondaryZoneId, header.deviceType, header.serial);
}

bool holdsDevice(const PelmXMLMessage& message)
{
    const pugi::xml_node counts = message.counts();
    return counts && counts.child("Device");
}

// The counts of one day, in the order the message gave them.
struct DayCounts {
    double date = 0;
    std::vector<const DeviceCountItemClass*> counts;
};

// Loads the stored day into the document, with the leftover plain day file folded in. The archive's lock
// is held by the caller; the archive is opened here when it exists and left open (unless folding a leftover
// closed it) for the save that follows, so that storing a day reads the month once. Answers false, with the
// reason, when a stored copy exists but cannot be read.
bool loadStoredDay(PelmXMLMessage& day, MonthlyArchive& archive, const QString& dayPath, QString& errorText)
{
    const bool plainExists = QFileInfo(dayPath).isFile();
    if (!day.ArchiveExists(dayPath)) {
        // A day file left by a save whose move into the archive failed, in a month without an archive
        // yet: it is the day, and saving without it would overwrite its counts.
        if (!plainExists)
            return true;
        if (!day.LoadFromFile(dayPath)) {
            appendError(errorText, QStringLiteral("The day file %1 cannot be read").arg(dayPath));
            return false;
        }
        return true;
    }

    PelmXMLMessage leftover;
    bool haveLeftover = false;
    if (plainExists) {
        try {
            haveLeftover = leftover.LoadFromFile(dayPath) && holdsDevice(leftover);
        } catch (const std::exception&) {
            haveLeftover = false;
        }
    }
    QString loadError;
    // What LoadFromArchive does, on the archive kept open for the save.
    const bool loaded = archive.open(MonthlyArchive::archivePathFor(dayPath), false, loadError)
        && day.LoadFromOpenArchive(archive, dayPath, loadError);
    if (!loaded && (!loadError.isEmpty() || !day.isValid())) {
        // Busy past the waiting time, damaged, or a stored day that is no data message.
        appendError(errorText,
            QStringLiteral("The stored day %1 cannot be read: %2")
                .arg(dayPath, loadError.isEmpty() ? QStringLiteral("not a readable data message") : loadError));
        return false;
    }
    if (haveLeftover && holdsDevice(day)) {
        try {
            day.Merge(leftover);
        } catch (const std::exception&) {
            // The day goes on with what was loaded.
        }
    }
    return true;
}

// Loads, merges and saves one day of one device under the archive's lock.
bool storeDay(
    const QString& dayPath, const DeviceHeader& header, const DayCounts& day, double inserted, QString& errorText)
{
    const QString folder = pelm::folderOf(dayPath);
    if (!QDir().mkpath(folder)) {
        appendError(errorText, QStringLiteral("Cannot create the folder %1").arg(folder));
        return false;
    }
    ArchiveLock lock(MonthlyArchive::archivePathFor(dayPath));
    if (!lock.owned()) {
        appendError(errorText, lock.errorText());
        return false;
    }
    PelmXMLMessage document;
    MonthlyArchive archive;
    if (!loadStoredDay(document, archive, dayPath, errorText))
        return false;
    addDevice(document, header);
    document.setDay(day.date);
    const QString site = pelm::upperFull(header.siteId);
    const QString device = pelm::upperFull(header.deviceId);
    for (const DeviceCountItemClass* count : day.counts)
        document.AddCount(
            site, device, count->StartTime, count->EndTime, count->In, count->Out, count->Status, 0, inserted);
    if (!document.SaveToOpenArchive(archive, dayPath)) {
        appendError(errorText, QStringLiteral("Cannot store the counts of %1 in its monthly archive").arg(dayPath));
        return false;
    }
    return true;
}

// An id as it may appear in an error text: control characters shown as "?", long ids shortened.
QString printableId(const QString& id)
{
    const int shown = 64;
    QString text = id.left(shown);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (id.size() > shown)
        text += QStringLiteral("...");
    return text;
}

}

bool FileHandler::CheckCountPathId(const QString& id, const QString& idKind, QString& errorText)
{
    if (IsSafePathId(id) && IsSafePathId(pelm::upperFull(id)))
        return true;
    appendError(errorText,
        QStringLiteral("Refused %1 id \"%2\": an id may not be empty or hold \"/\", \"\\\", \"..\" or a control "
                       "character")
            .arg(idKind, printableId(id)));
    return false;
}

QString FileHandler::DayFilePath(const QString& siteId, const QString& deviceId, double date) const
{
    const QString site = pelm::upperFull(siteId);
    const QString device = pelm::upperFull(deviceId);
    return m_dataPath + QStringLiteral("Data/") + site + QLatin1Char('/') + device + QLatin1Char('/')
        + pelm::DateTime(date).format(QStringLiteral("yyyymmdd")) + QLatin1Char('-') + site + QLatin1Char('-') + device
        + QStringLiteral(".xml");
}

bool FileHandler::ProcessXMLMessage(
    const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText)
{
    bool stored = false;
    try {
        RefreshDataPath();
        stored = StoreCounts(message, processResult, errorText);
        if (!stored)
            AddEventLogEntry(EventStoreFailed, EventLevelError, SubCodeStoreFailed, errorText, QString());
        if (m_storeDataMessages)
            // The copy is a courtesy: its failure changes nothing of the answer.
            KeepReceivedMessage(clientId, message);
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        stored = false;
    } catch (...) {
        appendError(errorText, QStringLiteral("ProcessXMLMessage failed"));
        stored = false;
    }
    processResult = ProcessResultProcessed;
    return stored;
}

bool FileHandler::StoreCounts(PelmXMLMessage& message, int& processResult, QString& errorText)
{
    bool anySaved = false;
    bool anyFailed = false;
    try {
        RefreshDataPath();
        const double inserted = pelm::now().value();
        const pugi::xml_node countsSection = message.counts();
        int index = 0;
        for (pugi::xml_node element = countsSection.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element)
                continue;
            const int deviceIndex = index++;
            if (std::strcmp(element.name(), "Device") != 0)
                continue;
            try {
                DeviceCountList counts;
                GetMessageCounts(message, deviceIndex, counts);
                if (counts.empty())
                    continue;
                const DeviceHeader header = readDeviceHeader(message, deviceIndex, element);
                if (!CheckCountPathId(header.siteId, QStringLiteral("site"), errorText)
                    || !CheckCountPathId(header.deviceId, QStringLiteral("device"), errorText)) {
                    anyFailed = true;
                    continue;
                }
                // The days in the order their first count came; a count belongs to the day it starts in.
                std::vector<DayCounts> days;
                for (const DeviceCountItemClass& count : counts) {
                    const double date = dateOf(count.StartTime);
                    auto day
                        = std::find_if(days.begin(), days.end(), [date](const DayCounts& d) { return d.date == date; });
                    if (day == days.end()) {
                        days.push_back(DayCounts { date, {} });
                        day = days.end() - 1;
                    }
                    day->counts.push_back(&count);
                }
                for (const DayCounts& day : days) {
                    if (storeDay(
                            DayFilePath(header.siteId, header.deviceId, day.date), header, day, inserted, errorText))
                        anySaved = true;
                    else
                        anyFailed = true;
                }
            } catch (const std::exception& e) {
                appendError(errorText, exceptionText(e));
                anyFailed = true;
            }
        }
        if (!anySaved && !anyFailed)
            appendError(errorText, QStringLiteral("The data message holds no counts"));
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        anyFailed = true;
    } catch (...) {
        appendError(errorText, QStringLiteral("StoreCounts failed"));
        anyFailed = true;
    }
    processResult = ProcessResultProcessed;
    return anySaved && !anyFailed;
}

bool FileHandler::GetDeviceCounts(
    const QString& siteId, const QString& deviceId, double from, double to, DeviceCountList& counts)
{
    bool found = false;
    try {
        RefreshDataPath();
        QString refused;
        if (!CheckPathId(siteId, QStringLiteral("site"), refused)
            || !CheckPathId(deviceId, QStringLiteral("device"), refused))
            return false;
        if (msOf(from) == msOf(to))
            to = dateOf(to) + 1;
        const int64_t fromMs = msOf(from);
        const int64_t toMs = msOf(to);
        // The days of one month share an archive: it is locked and read once for all of them, where each
        // day's own load would read and unpack the whole month again.
        double date = dateOf(from);
        while (msOf(date) < toMs) {
            const QString archivePath = MonthlyArchive::archivePathFor(DayFilePath(siteId, deviceId, date));
            std::vector<QString> dayPaths;
            for (; msOf(date) < toMs; date += 1) {
                QString dayPath = DayFilePath(siteId, deviceId, date);
                if (MonthlyArchive::archivePathFor(dayPath) != archivePath)
                    break;
                dayPaths.push_back(std::move(dayPath));
            }
            // Without an archive, or with one that stays busy or cannot be read, the month has no counts
            // to give, as each of its days would have answered.
            if (!QFileInfo(archivePath).isFile())
                continue;
            ArchiveLock lock(archivePath);
            if (!lock.owned())
                continue;
            MonthlyArchive archive;
            QString ignored;
            for (const QString& dayPath : dayPaths) {
                if (!archive.isOpen() && !archive.open(archivePath, false, ignored))
                    break;
                PelmXMLMessage day;
                if (!day.LoadFromOpenArchive(archive, dayPath, ignored) || !holdsDevice(day))
                    continue;
                GetMessageCounts(day, 0, counts);
                found = true;
            }
        }
        if (!found)
            return false;
        std::stable_sort(counts.begin(), counts.end(),
            [](const DeviceCountItemClass& a, const DeviceCountItemClass& b) { return CompareByTime(a, b) < 0; });
        counts.erase(
            std::remove_if(counts.begin(), counts.end(),
                [&](const DeviceCountItemClass& c) { return msOf(c.StartTime) < fromMs || msOf(c.EndTime) > toMs; }),
            counts.end());
        // Of several records of one interval the first stays.
        std::set<std::pair<int64_t, int64_t>> seen;
        DeviceCountList unique;
        unique.reserve(counts.size());
        for (DeviceCountItemClass& count : counts) {
            if (seen.insert({ msOf(count.StartTime), msOf(count.EndTime) }).second)
                unique.push_back(std::move(count));
        }
        counts = std::move(unique);
    } catch (...) {
        // A device whose counts cannot be read answers like one without counts.
        return found;
    }
    return found;
}

bool FileHandler::WriteDeviceCounts(
    const QString& siteId, const QString& deviceId, const DeviceCountList& counts, QString& errorText)
{
    return WriteCounts(siteId, deviceId, counts, false, errorText);
}

bool FileHandler::WriteCounts(
    const QString& siteId, const QString& deviceId, const DeviceCountList& counts, bool outputOnly, QString& errorText)
{
    bool allWritten = true;
    try {
        RefreshDataPath();
        if (!CheckCountPathId(siteId, QStringLiteral("site"), errorText)
            || !CheckCountPathId(deviceId, QStringLiteral("device"), errorText))
            return false;
        std::vector<double> dates;
        for (const DeviceCountItemClass& count : counts) {
            const double date = dateOf(count.StartTime);
            if (std::find(dates.begin(), dates.end(), date) == dates.end())
                dates.push_back(date);
        }
        for (const double date : dates) {
            const QString dayPath = DayFilePath(siteId, deviceId, date);
            try {
                ArchiveLock lock(MonthlyArchive::archivePathFor(dayPath));
                if (!lock.owned()) {
                    appendError(errorText, lock.errorText());
                    allWritten = false;
                    continue;
                }
                PelmXMLMessage day;
                MonthlyArchive archive;
                day.SetFileName(dayPath);
                day.setDay(date);
                if (!loadStoredDay(day, archive, dayPath, errorText)) {
                    // A day that cannot be read is not saved.
                    allWritten = false;
                    continue;
                }
                // A day never stored has no count to change.
                if (!holdsDevice(day))
                    continue;
                DeviceCountList stored;
                if (outputOnly)
                    GetMessageCounts(day, 0, stored);
                for (const DeviceCountItemClass& count : counts) {
                    if (dateOf(count.StartTime) != date)
                        continue;
                    if (!outputOnly) {
                        SetMessageCounts(day, 0, count);
                        continue;
                    }
                    for (DeviceCountItemClass& current : stored) {
                        if (msOf(current.StartTime) == msOf(count.StartTime)
                            && msOf(current.EndTime) == msOf(count.EndTime)) {
                            current.Output = count.Output;
                            SetMessageCounts(day, 0, current);
                            break;
                        }
                    }
                }
                if (!day.SaveToOpenArchive(archive, dayPath)) {
                    appendError(
                        errorText, QStringLiteral("Cannot save the counts of %1 in its monthly archive").arg(dayPath));
                    allWritten = false;
                }
            } catch (const std::exception& e) {
                // A malformed stored count: this day is left as it was.
                appendError(errorText, exceptionText(e));
                allWritten = false;
            }
        }
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        return false;
    } catch (...) {
        appendError(errorText, QStringLiteral("WriteDeviceCounts failed"));
        return false;
    }
    return allWritten;
}
