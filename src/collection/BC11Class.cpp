#include "collection/BC11Class.h"

#include "collection/CountFileLines.h"
#include "collection/CounterIdCheck.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/UploaderListFile.h"
#include "core/FileUtils.h"
#include "core/NameTables.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "storagefactory/StorageFactory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <exception>

namespace {

constexpr int ProgramApplicationType = ApplicationType::PelmView;

// The uploader list as sorted lines without case-insensitive duplicates, read under the lock its
// writer (the FTP server) holds. A missing or unreadable file is an empty list: the addresses are a
// convenience for the windows, never a reason to stop.
QStringList readUploaderLines()
{
    QStringList lines;
    QString ignored;
    if (!UploaderListFile::ReadLines(UploaderListFile::FilePath(), lines, ignored))
        return {};
    return lines;
}

pelm::DateTime plusSeconds(pelm::DateTime start, int seconds)
{
    return pelm::fromMilliseconds(pelm::toMilliseconds(start) + int64_t(seconds) * 1000);
}

// Fills a new pending record from a count line; a column beyond the line or not a number counts 0.
void fillRecord(Brindlecot::TemporaryCountClass& record, pelm::DateTime start, const QStringList& fields, int inColumn,
    int outColumn)
{
    const auto column = [&fields](int number) {
        const int index = 6 + number - 1;
        if (number < 1 || index >= fields.size())
            return 0;
        return pelm::parseIntOr(fields.at(index), 0);
    };
    record.StartDateTime = start;
    record.StartUnixTime = start.toUnixTime();
    record.ChannelCount = uint16_t(fields.size() - 6);
    record.HasCounts = true;
    record.Counts[0][0] = column(inColumn);
    record.Counts[0][1] = column(outColumn);
    record.TypeLetter = fields.at(5);
}

QString upperId(const QString& id) { return pelm::upperFull(id); }

} // namespace

BC11Class::BC11Class()
{
    LoadDevices();
    QString ignored;
    Storage = StorageFactory::CreateFromSettings(
        pelm::programFolder(), ProgramApplicationType, StorageFactory::NoStorage, HandlerKind, ignored);
    SessionID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

BC11Class::BC11Class(std::unique_ptr<IDataHandler> storage, int handlerKind)
    : Storage(std::move(storage))
    , HandlerKind(handlerKind)
{
    LoadDevices();
    SessionID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

BC11Class::~BC11Class()
{
    // Files whose counts are stored but that still wait in the queue leave now rather than be read again.
    SaveRegistrations();
    if (!m_archiveQueue.empty() || !m_openLineStored.empty()) {
        try {
            QString ignored;
            ArchiveQueuedFiles(ignored);
        } catch (const std::exception&) {
            // They stay and are read again by the next pass.
        }
    }
    ClearDevices();
    UnzippedItems.clear();
}

void BC11Class::ClearDevices()
{
    // Counters registered by count files are not forgotten unsaved.
    SaveRegistrations();
    Directions.clear();
    m_storedDirections.clear();
    m_pendingIndex.clear();
}

void BC11Class::LoadDevices()
{
    ClearDevices();
    try {
        {
            PelmCollectConfigManagerClass manager;
            manager.ReadBC11Devices(Directions);
        }
        const QStringList lines = readUploaderLines();
        for (auto& direction : Directions)
            direction->IPAddress = AddressFromUploaderList(lines, direction->BC11SiteID, direction->BC11DeviceID);
    } catch (const std::exception&) {
        // The directions read so far stay; the others keep no address.
    }
}

QString BC11Class::AddressFromUploaderList(
    const QStringList& sortedLines, const QString& siteId, const QString& deviceId)
{
    // Fields matched exactly: a substring test would give SITE1/DEV02 the address of XSITE1/DEV02.
    for (const QString& line : sortedLines) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() >= 3 && fields.at(1) == siteId && fields.at(2) == deviceId)
            return fields.at(0);
    }
    // A counter registered under the ANSI reading of its UTF-8 name: the list holds the name as sent.
    for (const QString& line : sortedLines) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() >= 3 && pelm::ansiReadingOfUtf8(fields.at(1)) == siteId
            && pelm::ansiReadingOfUtf8(fields.at(2)) == deviceId
            && (fields.at(1) != siteId || fields.at(2) != deviceId))
            return fields.at(0);
    }
    return {};
}

QStringList BC11Class::SplitFields(const QString& text, QChar separator)
{
    QStringList fields;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        while (i < length && text.at(i) == QLatin1Char(' '))
            ++i;
        const qsizetype start = i;
        while (i < length && text.at(i) != separator) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                ++i;
                while (i < length && text.at(i) != c)
                    ++i;
                if (i < length)
                    ++i;
            } else {
                ++i;
            }
        }
        if (i > start)
            fields.append(text.mid(start, i - start));
        if (i < length)
            ++i;
    }
    return fields;
}

bool BC11Class::PassesNameRule(const QString& fileName, const QString& site, const QString& device,
    pelm::DateTime startDay, pelm::DateTime endDay, QString& errorText)
{
    const QString mask = QStringLiteral("C_") + site + QLatin1Char('_') + device + QStringLiteral("*.txt");
    if (!pelm::matchesMask(fileName, mask))
        return false;
    const QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    const QStringList parts = SplitFields(stem, QLatin1Char('_'));
    if (parts.size() != 5)
        return false;
    if (parts.at(1).size() < 3 || parts.at(1).contains(QLatin1Char(' ')))
        return false;
    if (parts.at(2).size() < 2 || parts.at(2).contains(QLatin1Char(' ')))
        return false;
    // The ids become part of paths in the store.
    if (!pelm::isPathSafeCounterId(parts.at(1)) || !pelm::isPathSafeCounterId(parts.at(2)))
        return false;
    const QString& datePart = parts.at(3);
    if (datePart.size() != 8)
        return false;
    const int year = pelm::parseIntOr(datePart.mid(0, 4), 1900);
    const int month = pelm::parseIntOr(datePart.mid(4, 2), 1);
    const int day = pelm::parseIntOr(datePart.mid(6, 2), 1);
    pelm::DateTime date;
    if (!pelm::DateTime::tryEncodeDate(year, month, day, date)) {
        errorText = QStringLiteral("Invalid argument to date encode");
        return false;
    }
    return date >= startDay.datePart() && date <= endDay.datePart();
}

bool BC11Class::ParseLineStart(const QString& dateField, const QString& timeField, pelm::DateTime& start)
{
    const auto year = pelm::tryParseInt(dateField.mid(0, 4));
    const auto month = pelm::tryParseInt(dateField.mid(5, 2));
    const auto day = pelm::tryParseInt(dateField.mid(8, 2));
    const auto hour = pelm::tryParseInt(timeField.mid(0, 2));
    const auto minute = pelm::tryParseInt(timeField.mid(3, 2));
    if (!year || !month || !day || !hour || !minute)
        return false;
    if (*year < 2011 || *year > 2099 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23
        || *minute < 0 || *minute > 59)
        return false;
    return pelm::DateTime::tryEncodeDateTime(*year, *month, *day, *hour, *minute, 0, 0, start);
}

QString BC11Class::ArchivePathFor(const QString& countFilePath)
{
    const QString local = pelm::toLocalPath(countFilePath);
    const QString name = pelm::fileNameOf(local);
    const QString stem = name.size() > 13 ? name.left(name.size() - 13) : QString();
    return pelm::folderOf(local) + QStringLiteral("BC11Archive/") + stem + QStringLiteral(".zip");
}

int BC11Class::FindFiles(QStringList& list, const QString& folder, const QString& site, const QString& device,
    pelm::DateTime startDay, pelm::DateTime endDay, QString& errorText)
{
    try {
        const QString base = pelm::includeTrailingDelimiter(pelm::toLocalPath(folder));
        const QStringList names = QDir(base).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names) {
            if (pelm::isHiddenName(name))
                continue;
            if (PassesNameRule(name, site, device, startDay, endDay, errorText))
                list.append(base + name);
        }
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
    }
    return int(list.size());
}

BC11Class::PendingIndex& BC11Class::pendingIndexOf(const BC11ItemClass& direction)
{
    PendingIndex& index = m_pendingIndex[&direction];
    const auto& pending = direction.PendingCounts;
    const qint64 lastStart = pending.empty() ? 0 : startKey(pending.back().StartDateTime);
    // The records may have been cleared or changed outside the parser since the index was built.
    if (index.count != pending.size() || index.lastStart != lastStart) {
        index.starts.clear();
        index.starts.reserve(qsizetype(pending.size()));
        for (const auto& record : pending)
            index.starts.insert(startKey(record.StartDateTime));
        index.count = pending.size();
        index.lastStart = lastStart;
        index.finished = false;
        index.openFollowsCount = 0;
    }
    return index;
}

qint64 BC11Class::startKey(double start) { return pelm::toMilliseconds(pelm::DateTime(start)); }

void BC11Class::finishIntervals(const QSet<const BC11ItemClass*>& touched)
{
    for (auto& direction : Directions) {
        auto& pending = direction->PendingCounts;
        // End times follow from the records' starts and the default interval alone: a direction whose
        // records and default are as they were when its ends were last set keeps them.
        PendingIndex& index = pendingIndexOf(*direction);
        if (!touched.contains(direction.get()) && index.finished
            && index.finishedDefaultSecs == direction->DefaultDataIntervalSecs)
            continue;
        int interval = direction->DefaultDataIntervalSecs >= 60 ? direction->DefaultDataIntervalSecs : 900;
        const auto openFollows = [&] {
            if (pending.empty() || index.openFollowsCount != pending.size())
                return false;
            const pelm::DateTime a(pending.back().StartDateTime);
            const pelm::DateTime b(index.openStart);
            return pelm::toMilliseconds(b) > pelm::toMilliseconds(a) && a.datePart() == b.datePart();
        };
        if (openFollows()) {
            interval = int((pelm::toMilliseconds(pelm::DateTime(index.openStart))
                               - pelm::toMilliseconds(pelm::DateTime(pending.back().StartDateTime)))
                / 1000);
        } else if (pending.size() >= 2) {
            const pelm::DateTime a(pending[pending.size() - 2].StartDateTime);
            const pelm::DateTime b(pending.back().StartDateTime);
            if (pelm::toMilliseconds(b) > pelm::toMilliseconds(a) && a.datePart() == b.datePart())
                interval = int((pelm::toMilliseconds(b) - pelm::toMilliseconds(a)) / 1000);
        }
        for (auto& record : pending) {
            const pelm::DateTime end = plusSeconds(pelm::DateTime(record.StartDateTime), interval);
            record.EndDateTime = end;
            record.EndUnixTime = end.toUnixTime();
        }
        index.finished = true;
        index.finishedDefaultSecs = direction->DefaultDataIntervalSecs;
    }
}

bool BC11Class::ParseFile(const QString& path, QString& errorText)
{
    const QString localPath = pelm::toLocalPath(path);
    if (IsFileInUse(localPath))
        return false;
    bool result = false;
    try {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            errorText = file.errorString();
            return false;
        }
        ReadSignature signature;
        const bool signed_ = signatureOf(file.handle(), signature);
        const QByteArray bytes = file.readAll();
        const QDateTime modified = QFileInfo(file).lastModified();
        file.close();
        // A last line without line break may be one that an upload cut off: it is taken only when nothing
        // has changed the file for a while. Till then its complete lines are read as those of any file, and
        // the file stays in its folder with its open line (it is not archived).
        const bool settled = modified.isValid()
            && pelm::toMilliseconds(pelm::now()) - pelm::toMilliseconds(pelm::DateTime::fromQDateTime(modified))
                >= qint64(CountFileLines::UnterminatedSettleMinutes) * 60 * 1000;
        const CountFileLines::Result read = CountFileLines::Split(bytes, settled);
        if (read.lastLineOpen) {
            m_openLineFiles.insert(localPath);
            errorText = QStringLiteral("Last line not ended yet in ") + pelm::fileNameOf(localPath);
            // An import pass stored its complete lines as the file is now: nothing new to store until it
            // changes. (The dialogs that only look at the lines still read them.)
            if (BatchPass && signed_ && openLineFileStored(localPath, signature)) {
                m_readFiles.remove(localPath);
                return false;
            }
        } else {
            m_openLineFiles.remove(localPath);
            forgetOpenLineFile(localPath);
        }
        const QStringList& lines = read.lines;
        if (signed_)
            m_readFiles.insert(localPath, signature);
        else
            m_readFiles.remove(localPath);
        if (lines.isEmpty()) {
            if (!read.lastLineOpen)
                errorText = QStringLiteral("Insufficient lines in BC11 file");
            return false;
        }
        const QString fileName = pelm::fileNameOf(localPath);

        // The directions of each counter, in list order; a counter registered by this file joins it.
        QHash<std::pair<QString, QString>, std::vector<BC11ItemClass*>> byCounter;
        for (auto& direction : Directions)
            byCounter[{ upperId(direction->BC11SiteID), upperId(direction->BC11DeviceID) }].push_back(direction.get());
        // A counter that earlier versions registered under the ANSI reading of its UTF-8 name keeps its
        // counts under that name rather than gaining a second registration.
        const auto directionsOf = [&byCounter](const QStringList& fields) -> const std::vector<BC11ItemClass*>* {
            const QString siteId = upperId(fields.at(0));
            const QString deviceId = upperId(fields.at(1));
            auto found = byCounter.constFind({ siteId, deviceId });
            if (found == byCounter.constEnd()) {
                const QString ansiSite = upperId(pelm::ansiReadingOfUtf8(fields.at(0)));
                const QString ansiDevice = upperId(pelm::ansiReadingOfUtf8(fields.at(1)));
                if (ansiSite != siteId || ansiDevice != deviceId)
                    found = byCounter.constFind({ ansiSite, ansiDevice });
            }
            return found == byCounter.constEnd() ? nullptr : &found.value();
        };
        QSet<const BC11ItemClass*> touched;
        // Directions that have this file in their list of source files.
        QSet<const BC11ItemClass*> listed;
        // The lines of a file mostly belong to one counter: the last line's ids and their directions.
        QString lastSite;
        QString lastDevice;
        const std::vector<BC11ItemClass*>* lastDirections = nullptr;

        for (const QString& line : lines) {
            const QStringList fields = SplitFields(line, QLatin1Char(','));
            if (fields.size() < 7) {
                errorText = QStringLiteral("Insufficient columns in ") + fileName;
                continue;
            }
            const QString siteId = upperId(fields.at(0));
            const QString deviceId = upperId(fields.at(1));
            const QString serial = upperId(fields.at(2));
            pelm::DateTime start;
            if (!ParseLineStart(fields.at(3), fields.at(4), start))
                continue;
            const bool sameCounter = lastDirections && siteId == lastSite && deviceId == lastDevice;
            if (!sameCounter && (!pelm::isPathSafeCounterId(siteId) || !pelm::isPathSafeCounterId(deviceId))) {
                errorText = QStringLiteral("Count line with an unusable counter id passed over in ") + fileName;
                writeEvent(2, 1061, errorText);
                continue;
            }
            const qint64 key = startKey(start);
            if (!sameCounter) {
                lastDirections = directionsOf(fields);
                lastSite = siteId;
                lastDevice = deviceId;
            }
            if (lastDirections) {
                for (BC11ItemClass* direction : *lastDirections) {
                    if (direction->BC11SerialNumber != serial && !serial.trimmed().isEmpty()
                        && upperId(direction->BC11SerialNumber) != serial) {
                        // A counter registered from an upload holds a blank placeholder until its count
                        // lines tell its serial. The serial is kept in the settings file at once: the store
                        // may answer with a status after which the direction is not saved, and the dialogs
                        // and the client registration need it.
                        const bool placeholder = direction->BC11SerialNumber.trimmed().isEmpty();
                        direction->BC11SerialNumber = serial;
                        if (placeholder && direction->Stored)
                            SaveDevice(*direction);
                    }
                    if (!listed.contains(direction)) {
                        direction->SourceFiles.Add(localPath);
                        listed.insert(direction);
                    }
                    touched.insert(direction);
                    direction->RegisteredTime = start.datePart();
                    direction->FileName = localPath;
                    PendingIndex& index = pendingIndexOf(*direction);
                    if (index.starts.contains(key))
                        continue;
                    fillRecord(direction->PendingCounts.emplace_back(), start, fields, direction->BC11InCol,
                        direction->BC11OutCol);
                    index.starts.insert(key);
                    index.count = direction->PendingCounts.size();
                    index.lastStart = key;
                }
            } else {
                auto direction = std::make_unique<BC11ItemClass>();
                direction->FileName = localPath;
                direction->RegisteredTime = start.datePart();
                direction->BC11SiteID = siteId;
                direction->BC11DeviceID = deviceId;
                direction->BC11SerialNumber = serial;
                direction->CountColumns = int(fields.size() - 6);
                direction->PelmSiteID = siteId;
                direction->PelmSiteName = siteId;
                direction->PelmDeviceID = deviceId;
                direction->PelmEntranceName = QStringLiteral("Entrance");
                direction->PelmZoneID = QStringLiteral("AX");
                fillRecord(direction->PendingCounts.emplace_back(), start, fields, 1, 2);
                BC11ItemClass& added = *direction;
                Directions.push_back(std::move(direction));
                byCounter[{ siteId, deviceId }].push_back(&added);
                lastDirections = nullptr; // the table may have moved its entries
                touched.insert(&added);
                if (BatchPass)
                    m_unsavedRegistrations.push_back(&added);
                else
                    SaveDevice(added);
            }
            result = true;
        }
        // The open line's start ends the interval of the line before it, as it will once the line is taken:
        // the store knows an interval by its start and end, and keeps the first end it was given. Only a
        // line whose date and time were followed by more fields has a whole start.
        if (read.lastLineOpen) {
            const QStringList fields = SplitFields(read.openLine, QLatin1Char(','));
            pelm::DateTime start;
            if (fields.size() >= 7 && ParseLineStart(fields.at(3), fields.at(4), start)) {
                if (const auto* directions = directionsOf(fields)) {
                    for (BC11ItemClass* direction : *directions) {
                        if (!touched.contains(direction))
                            continue;
                        PendingIndex& index = pendingIndexOf(*direction);
                        index.openStart = start;
                        index.openFollowsCount = direction->PendingCounts.size();
                    }
                }
            }
        }
        finishIntervals(touched);
    } catch (const std::exception& e) {
        errorText = QString::fromUtf8(e.what());
        return false;
    }
    return result;
}

int BC11Class::ScanDirectory(const QString& folder, bool stopAtFirst)
{
    int count = 0;
    const QString base = pelm::includeTrailingDelimiter(pelm::toLocalPath(folder));
    const QStringList names = QDir(base).entryList(
        QStringList { QStringLiteral("*.txt") }, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        if (pelm::isHiddenName(name))
            continue;
        QString ownError;
        if (ReadFile(base + name, ownError)) {
            ++count;
            if (stopAtFirst)
                break;
        }
    }
    return count;
}

void BC11Class::SaveRegistrations()
{
    if (m_unsavedRegistrations.empty())
        return;
    const std::vector<BC11ItemClass*> added = std::move(m_unsavedRegistrations);
    m_unsavedRegistrations.clear();
    try {
        PelmCollectConfigManagerClass manager;
        manager.AddBC11Devices(added);
    } catch (const std::exception&) {
        // As SaveDevice: the manager keeps its error.
    }
}

void BC11Class::SaveDevice(BC11ItemClass& direction)
{
    // A counter still waiting to be registered is written with the others first, so it is added once.
    if (std::find(m_unsavedRegistrations.begin(), m_unsavedRegistrations.end(), &direction)
        != m_unsavedRegistrations.end())
        SaveRegistrations();
    try {
        PelmCollectConfigManagerClass manager;
        if (direction.Stored)
            manager.UpdateBC11Device(direction);
        else
            manager.AddBC11Device(direction);
    } catch (const std::exception&) {
        // The manager keeps its error; the caller learns nothing.
    }
}

bool BC11Class::InIPSchedule(const std::vector<IPScheduleClass>& entries, pelm::DateTime time)
{
    const int64_t timeMs = pelm::toMilliseconds(time);
    const pelm::DateTime day = time.datePart();
    for (const IPScheduleClass& entry : entries) {
        if (entry.DayOfTheWeek != 0 && entry.DayOfTheWeek != time.isoDayOfWeek())
            continue;
        const int64_t start = pelm::toMilliseconds(pelm::DateTime(day + entry.StartTime.timePart()));
        int64_t end = pelm::toMilliseconds(pelm::DateTime(day + entry.EndTime.timePart()));
        if (start > end)
            end += pelm::DateTime::MSecsPerDay;
        if (timeMs < start || timeMs > end)
            return false;
    }
    return true;
}
