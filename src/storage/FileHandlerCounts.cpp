// Count store: received data messages into the per-device monthly archives, and stored counts back.
//
// A message's counts are answered as stored once they are synced into the count journal (CountJournal);
// the journal brings them into the monthly archives, all days of an archive in one rewrite, and every read
// adds the journaled counts that are not in the archives yet.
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
#include "storage/CountJournal.h"
#include "storage/DeferredFileSync.h"
#include "storage/FileSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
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

// An attribute that the message lacks reads as the empty text: the day still gets its Device element.
QString optionalAttribute(QString (*accessor)(const PelmXMLMessage&, int), const PelmXMLMessage& message, int index)
{
    try {
        return accessor(message, index);
    } catch (const std::exception&) {
        return QString();
    }
}

// The attributes of a Device element of the incoming message, for the day documents stored first.
JournalDevice readDeviceHeader(const PelmXMLMessage& message, int index, pugi::xml_node element)
{
    JournalDevice header;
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

void addDevice(PelmXMLMessage& day, const JournalDevice& header)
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

// A time as a stored count gives it back: whole seconds, read from the text the day document holds.
double wholeSecond(double value)
{
    const auto p = pelm::DateTime(value).decode();
    pelm::DateTime out;
    if (!pelm::DateTime::tryEncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, 0, out))
        return value;
    return out.value();
}

int64_t secondOf(double value) { return pelm::toMilliseconds(pelm::DateTime(wholeSecond(value))) / 1000; }

// A journaled count added to the counts of its day as the day document will take it (AddCount): a new
// start is added, the same interval keeps the larger in and the larger out, a start stored with another
// end keeps its count.
void applyJournalCount(DeviceCountList& day, const JournalCount& count)
{
    const int64_t start = secondOf(count.start);
    for (DeviceCountItemClass& stored : day) {
        if (secondOf(stored.StartTime) != start)
            continue;
        if (secondOf(stored.EndTime) == secondOf(count.end)) {
            stored.Out = std::max(stored.Out, count.out);
            stored.In = std::max(stored.In, count.in);
        }
        return;
    }
    DeviceCountItemClass added;
    added.StartTime = wholeSecond(count.start);
    added.EndTime = wholeSecond(count.end);
    added.In = count.in;
    added.Out = count.out;
    added.Status = count.status;
    added.Output = 0;
    added.Inserted = wholeSecond(count.inserted);
    day.push_back(std::move(added));
}

QByteArray attributeOf(const DayDocumentParts::Attributes& attributes, const char* name)
{
    for (const auto& [attribute, value] : attributes) {
        if (attribute == name)
            return value;
    }
    return QByteArray();
}

void setAttribute(DayDocumentParts::Attributes& attributes, const char* name, const QByteArray& value)
{
    for (auto& [attribute, stored] : attributes) {
        if (attribute == name) {
            stored = value;
            return;
        }
    }
}

// The Device element that AddDevice gives a day stored for the first time.
DayDocumentParts::Attributes newDeviceAttributes(const JournalDevice& header)
{
    QString site = header.siteId;
    QString siteName = header.siteName;
    QString device = header.deviceId;
    QString deviceName = header.deviceName;
    TrimAtControlChar(site);
    TrimAtControlChar(siteName);
    TrimAtControlChar(device);
    TrimAtControlChar(deviceName);
    return { { "DeviceName", deviceName.toUtf8() }, { "DeviceID", pelm::upperFull(device).toUtf8() },
        { "LinkID", pelm::upperFull(header.linkId).toUtf8() },
        { "PrimaryZoneID", pelm::upperFull(header.primaryZoneId).toUtf8() },
        { "SecondaryZoneID", pelm::upperFull(header.secondaryZoneId).toUtf8() },
        { "DeviceType", QByteArray::number(header.deviceType) }, { "SiteID", pelm::upperFull(site).toUtf8() },
        { "SiteName", siteName.toUtf8() }, { "Serial", header.serial.toUtf8() } };
}

// AddCount on the parts of a day: a new start is appended, the same interval keeps the larger out and the
// larger in, a start stored with another end keeps its count. False when the day's Device is not the one
// of these ids (the whole document decides then).
// The text of a small number without making it again for every count: most ins and outs are small.
QByteArray numberBytes(int value)
{
    static const std::array<QByteArray, 256> small = [] {
        std::array<QByteArray, 256> texts;
        for (int i = 0; i < 256; ++i)
            texts[size_t(i)] = QByteArray::number(i);
        return texts;
    }();
    return value >= 0 && value < 256 ? small[size_t(value)] : QByteArray::number(value);
}

// Whether a day's Device element is the one of these ids.
bool deviceIs(const DayDocumentParts::Attributes& device, const JournalDevice& header)
{
    return attributeOf(device, "SiteID") == pelm::upperFull(header.siteId).toUtf8()
        && attributeOf(device, "DeviceID") == pelm::upperFull(header.deviceId).toUtf8();
}

bool addCountsToParts(
    DayDocumentParts& parts, const JournalDevice& header, const std::vector<const JournalDay*>& records)
{
    if (!deviceIs(parts.device, header))
        return false;
    size_t incoming = 0;
    for (const JournalDay* record : records)
        incoming += record->counts.size();
    QHash<QByteArray, qsizetype> byStart;
    byStart.reserve(qsizetype(parts.counts.size() + incoming));
    parts.counts.reserve(parts.counts.size() + incoming);
    for (qsizetype i = 0; i < qsizetype(parts.counts.size()); ++i) {
        const QByteArray start = attributeOf(parts.counts[size_t(i)], "StartTime");
        if (!byStart.contains(start))
            byStart.insert(start, i);
    }
    // The names are shared by every count; the insertion time and status are mostly the same for all the
    // counts of a message and are made once.
    static const QByteArray startName = QByteArrayLiteral("StartTime");
    static const QByteArray endName = QByteArrayLiteral("EndTime");
    static const QByteArray inName = QByteArrayLiteral("In");
    static const QByteArray outName = QByteArrayLiteral("Out");
    static const QByteArray statusName = QByteArrayLiteral("Status");
    static const QByteArray outputName = QByteArrayLiteral("Output");
    static const QByteArray insertedName = QByteArrayLiteral("Inserted");
    static const QByteArray zero = QByteArrayLiteral("0");
    std::optional<double> lastInserted;
    QByteArray insertedText;
    const QString* lastStatus = nullptr;
    QByteArray statusText;
    for (const JournalDay* record : records) {
        for (const JournalCount& c : record->counts) {
            const QByteArray start = PelmXMLMessage::formatDateTimeBytes(c.start);
            const QByteArray end = PelmXMLMessage::formatDateTimeBytes(c.end);
            const auto found = byStart.constFind(start);
            if (found == byStart.constEnd()) {
                byStart.insert(start, qsizetype(parts.counts.size()));
                if (!lastInserted || *lastInserted != c.inserted) {
                    lastInserted = c.inserted;
                    insertedText = PelmXMLMessage::formatDateTimeBytes(c.inserted);
                }
                if (!lastStatus || *lastStatus != c.status) {
                    lastStatus = &c.status;
                    statusText = c.status.toUtf8();
                }
                parts.counts.push_back({ { startName, start }, { endName, end }, { inName, numberBytes(c.in) },
                    { outName, numberBytes(c.out) }, { statusName, statusText }, { outputName, zero },
                    { insertedName, insertedText } });
                continue;
            }
            DayDocumentParts::Attributes& stored = parts.counts[size_t(*found)];
            if (attributeOf(stored, "EndTime") != end)
                continue;
            const auto storedOut = pelm::tryParseInt(QString::fromUtf8(attributeOf(stored, "Out")));
            if (!storedOut)
                continue;
            if (*storedOut < c.out)
                setAttribute(stored, "Out", numberBytes(c.out));
            const auto storedIn = pelm::tryParseInt(QString::fromUtf8(attributeOf(stored, "In")));
            if (!storedIn)
                continue;
            if (*storedIn < c.in)
                setAttribute(stored, "In", numberBytes(c.in));
        }
    }
    return true;
}

// The day document of a day stored for the first time, straight from its journaled counts: byte for byte
// what addCountsToParts and DayDocumentBytes make of the new day's parts (the same merge of repeated starts),
// without building the parts, which cost more than deflating the document. False, with nothing made, when a
// value needs escaping or a time has no plain text: the parts take those days.
bool newDayDocumentBytes(
    const DayDocumentParts::Attributes& device, const std::vector<const JournalDay*>& records, QByteArray& out)
{
    struct Row {
        char start[19];
        char end[19];
        int in = 0;
        int out = 0;
        const JournalCount* count = nullptr;
    };
    size_t total = 0;
    for (const JournalDay* record : records)
        total += record->counts.size();
    if (total == 0)
        return false;
    // Reserved whole: the keys point into the rows.
    std::vector<Row> rows;
    rows.reserve(total);
    std::unordered_map<std::string_view, size_t> byStart;
    byStart.reserve(total);
    for (const JournalDay* record : records) {
        for (const JournalCount& c : record->counts) {
            Row row;
            if (!PelmXMLMessage::formatDateTimeInto(c.start, row.start)
                || !PelmXMLMessage::formatDateTimeInto(c.end, row.end))
                return false;
            const auto found = byStart.find(std::string_view(row.start, sizeof row.start));
            if (found == byStart.end()) {
                row.in = c.in;
                row.out = c.out;
                row.count = &c;
                rows.push_back(row);
                byStart.emplace(std::string_view(rows.back().start, sizeof row.start), rows.size() - 1);
                continue;
            }
            // The same interval keeps the larger out and the larger in; a start stored with another end keeps
            // its count.
            Row& stored = rows[found->second];
            if (std::memcmp(stored.end, row.end, sizeof row.end) != 0)
                continue;
            stored.out = std::max(stored.out, c.out);
            stored.in = std::max(stored.in, c.in);
        }
    }

    constexpr auto& Head = PelmXMLMessage::DayDocumentHead;
    constexpr auto& DeviceEnd = PelmXMLMessage::DayDocumentDeviceEnd;
    constexpr auto& Tail = PelmXMLMessage::DayDocumentTail;
    qsizetype size = qsizetype(sizeof Head - 1) + qsizetype(sizeof DeviceEnd - 1) + qsizetype(sizeof Tail - 1) + 10;
    for (const auto& [attribute, value] : device) {
        if (!PelmXMLMessage::IsPlainDayDocumentValue(value.constData(), value.size()))
            return false;
        size += 4 + attribute.size() + value.size();
    }
    // A count's element with its texts: the fixed part, two times, two numbers, the status and a time.
    constexpr qsizetype CountFixed = 92;
    const QString* lastStatus = nullptr;
    QByteArray statusText;
    for (const Row& row : rows) {
        if (!lastStatus || *lastStatus != row.count->status) {
            lastStatus = &row.count->status;
            statusText = lastStatus->toUtf8();
            if (!PelmXMLMessage::IsPlainDayDocumentValue(statusText.constData(), statusText.size()))
                return false;
        }
        size += CountFixed + 19 + 19 + 11 + 11 + statusText.size() + 19;
    }

    out.resize(size);
    char* at = out.data();
    const auto put = [&at](const char* text, qsizetype length) {
        std::memcpy(at, text, size_t(length));
        at += length;
    };
    // A text given as a literal, without its terminating zero.
    const auto putText = [&put](const auto& text) { put(text, qsizetype(sizeof text) - 1); };
    const auto putNumber = [&at](int value) { at = std::to_chars(at, at + 11, value).ptr; };
    putText(Head);
    putText("<Device");
    for (const auto& [attribute, value] : device) {
        *at++ = ' ';
        put(attribute.constData(), attribute.size());
        putText("=\"");
        put(value.constData(), value.size());
        *at++ = '"';
    }
    putText(">\r\n");
    std::optional<double> lastInserted;
    char inserted[19];
    lastStatus = nullptr;
    for (const Row& row : rows) {
        if (!lastInserted || *lastInserted != row.count->inserted) {
            lastInserted = row.count->inserted;
            if (!PelmXMLMessage::formatDateTimeInto(row.count->inserted, inserted))
                return false;
        }
        if (!lastStatus || *lastStatus != row.count->status) {
            lastStatus = &row.count->status;
            statusText = lastStatus->toUtf8();
        }
        putText("<Count StartTime=\"");
        put(row.start, sizeof row.start);
        putText("\" EndTime=\"");
        put(row.end, sizeof row.end);
        putText("\" In=\"");
        putNumber(row.in);
        putText("\" Out=\"");
        putNumber(row.out);
        putText("\" Status=\"");
        put(statusText.constData(), statusText.size());
        putText("\" Output=\"0\" Inserted=\"");
        put(inserted, sizeof inserted);
        putText("\"/>\r\n");
    }
    putText(DeviceEnd);
    putText(Tail);
    out.resize(at - out.constData());
    return true;
}

// The counts of archived days already read, per archive and its signature (device, inode, size, times):
// repeated reports and the viewer do not inflate and parse an unchanged archive again. A day without a
// stored copy is kept as such (no value).
struct ArchivedDays {
    pelm::FileSignature signature;
    int64_t readAtNs = 0;
    QHash<QString, std::optional<DeviceCountList>> days;
};

QMutex& archivedDaysMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, std::shared_ptr<ArchivedDays>>& archivedDaysCache()
{
    static QHash<QString, std::shared_ptr<ArchivedDays>> cache;
    return cache;
}

// The kept days of the archive when its file is still the one they were read from.
std::shared_ptr<ArchivedDays> keptDays(const QString& archivePath, const pelm::FileSignature& signature)
{
    QMutexLocker lock(&archivedDaysMutex());
    const auto found = archivedDaysCache().constFind(archivePath);
    if (found == archivedDaysCache().constEnd() || (*found)->signature != signature
        || !signature.isSettled((*found)->readAtNs))
        return nullptr;
    return *found;
}

void keepDays(const QString& archivePath, std::shared_ptr<ArchivedDays> days)
{
    // A few hundred archives (a report of some dozens of counters over a year) are kept; beyond that the
    // cache starts again rather than grow with every archive ever read.
    constexpr qsizetype MaxArchives = 512;
    QMutexLocker lock(&archivedDaysMutex());
    if (archivedDaysCache().size() >= MaxArchives && !archivedDaysCache().contains(archivePath))
        archivedDaysCache().clear();
    archivedDaysCache().insert(archivePath, std::move(days));
}

// Archives seen readable, by their signature: a store checks an archive before it answers for counts
// bound for it, and reads the whole archive only when it changed since.
QMutex& readableMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, pelm::FileSignature>& readableArchives()
{
    static QHash<QString, pelm::FileSignature> known;
    return known;
}

void rememberReadable(const QString& archivePath)
{
    const pelm::FileSignature signature = pelm::FileSignature::of(archivePath);
    QMutexLocker lock(&readableMutex());
    if (signature.exists)
        readableArchives().insert(archivePath, signature);
    else
        readableArchives().remove(archivePath);
}

bool knownReadable(const QString& archivePath, const pelm::FileSignature& signature)
{
    QMutexLocker lock(&readableMutex());
    const auto found = readableArchives().constFind(archivePath);
    return found != readableArchives().constEnd() && *found == signature;
}

// Counts bound for an archive that cannot be read would wait in the journal for good: such a store fails,
// as it always has, and the counts stay with their sender.
bool archiveAcceptsCounts(const QString& archivePath, QString& errorText)
{
    const pelm::FileSignature signature = pelm::FileSignature::of(archivePath);
    if (!signature.exists || knownReadable(archivePath, signature))
        return true;
    ArchiveLock lock(archivePath);
    if (!lock.owned()) {
        appendError(errorText, lock.errorText());
        return false;
    }
    MonthlyArchive archive;
    QString reason;
    if (!archive.open(archivePath, false, reason)) {
        appendError(errorText, QStringLiteral("The stored month %1 cannot be read: %2").arg(archivePath, reason));
        return false;
    }
    rememberReadable(archivePath);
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
        // StoreCounts refreshes the data path first.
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

bool FileHandler::SetAsideUnreadableDayFile(const QString& dayPath)
{
    PelmXMLMessage probe;
    bool readable = false;
    try {
        readable = probe.LoadFromFile(dayPath) && probe.counts();
    } catch (const std::exception&) {
        readable = false;
    }
    if (readable || !QFileInfo(dayPath).isFile())
        return true;
    // Kept beside the day for inspection under a name no day has; the day goes on from its archive.
    QString aside = dayPath + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = dayPath + QStringLiteral(".unreadable-%1").arg(n);
    if (!QFile::rename(dayPath, aside)) {
        AddEventLogEntry(EventStoreFailed, EventLevelError, SubCodeStoreFailed,
            QStringLiteral("The day file %1 cannot be read and cannot be set aside").arg(dayPath), m_instanceId);
        return false;
    }
    AddEventLogEntry(EventStoreFailed, EventLevelError, SubCodeStoreFailed,
        QStringLiteral("The day file %1 cannot be read; it was set aside as %2").arg(dayPath, aside), m_instanceId);
    return true;
}

bool FileHandler::LoadStoredDay(
    PelmXMLMessage& day, MonthlyArchive& archive, const QString& dayPath, QString& errorText)
{
    // A plain day file that is no data message would stand for its day for good, hiding the archived
    // counts and failing every store of the day.
    if (QFileInfo(dayPath).isFile() && !SetAsideUnreadableDayFile(dayPath)) {
        appendError(errorText, QStringLiteral("The day file %1 cannot be read").arg(dayPath));
        return false;
    }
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
    // What LoadFromArchive does, on the archive kept open for the save (and for the other days of the month
    // saved with it).
    const bool loaded = (archive.isOpen() || archive.open(MonthlyArchive::archivePathFor(dayPath), false, loadError))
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

bool FileHandler::WriteJournaledDays(
    const QString& archivePath, const std::vector<JournalDay>& days, QString& errorText)
{
    try {
        const QString folder = pelm::folderOf(archivePath);
        if (!QDir().mkpath(folder)) {
            appendError(errorText, QStringLiteral("Cannot create the folder %1").arg(folder));
            return false;
        }
        ArchiveLock lock(archivePath);
        if (!lock.owned()) {
            appendError(errorText, lock.errorText());
            return false;
        }
        // The days in the order their first counts came, each with its records in journal order.
        std::vector<QString> order;
        std::map<QString, std::vector<const JournalDay*>> byDay;
        for (const JournalDay& day : days) {
            auto& records = byDay[day.dayPath];
            if (records.empty())
                order.push_back(day.dayPath);
            records.push_back(&day);
        }
        MonthlyArchive archive;
        const std::time_t now = std::time(nullptr);
        for (const QString& dayPath : order) {
            const std::vector<const JournalDay*>& records = byDay[dayPath];
            const JournalDevice& header = records.front()->device;
            QString reason;
            const bool archiveExists = QFileInfo::exists(archivePath);
            // Days in the plain form, without a leftover day file beside them, are read and written as
            // their parts; any other day goes through its whole document.
            if (!QFileInfo::exists(dayPath)
                && (archive.isOpen() || archive.open(archivePath, !archiveExists, reason))) {
                DayDocumentParts parts;
                bool plain = false;
                const QString name = pelm::fileNameOf(dayPath);
                if (const auto entry = archive.find(name)) {
                    QByteArray stored;
                    plain = archive.read(*entry, stored, reason) && PelmXMLMessage::ParseDayDocument(stored, parts);
                } else {
                    parts.device = newDeviceAttributes(header);
                    plain = true;
                    QByteArray bytes;
                    if (deviceIs(parts.device, header) && newDayDocumentBytes(parts.device, records, bytes)) {
                        if (!archive.put(name, bytes, now, reason)) {
                            appendError(errorText,
                                QStringLiteral("Cannot store the counts of %1 in its monthly archive: %2")
                                    .arg(dayPath, reason));
                            return false;
                        }
                        continue;
                    }
                }
                if (plain && addCountsToParts(parts, header, records)) {
                    if (!archive.put(name, PelmXMLMessage::DayDocumentBytes(parts), now, reason)) {
                        appendError(errorText,
                            QStringLiteral("Cannot store the counts of %1 in its monthly archive: %2")
                                .arg(dayPath, reason));
                        return false;
                    }
                    continue;
                }
            }
            PelmXMLMessage document;
            if (!LoadStoredDay(document, archive, dayPath, errorText))
                return false;
            addDevice(document, header);
            const QString site = pelm::upperFull(header.siteId);
            const QString device = pelm::upperFull(header.deviceId);
            for (const JournalDay* record : records) {
                for (const JournalCount& c : record->counts)
                    document.AddCount(site, device, c.start, c.end, c.in, c.out, c.status, 0, c.inserted);
            }
            reason.clear();
            const bool opened = archive.isOpen() || archive.open(archivePath, !QFileInfo::exists(archivePath), reason);
            if (!opened || !document.PutIntoOpenArchive(archive, dayPath, reason)) {
                appendError(errorText,
                    QStringLiteral("Cannot store the counts of %1 in its monthly archive: %2").arg(dayPath, reason));
                return false;
            }
        }
        QString reason;
        // A fold of a leftover day file may have committed the archive already, with every day put before it.
        if (archive.isOpen() && !archive.commit(reason)) {
            appendError(errorText, QStringLiteral("Cannot write the monthly archive: %1").arg(reason));
            return false;
        }
        rememberReadable(archivePath);
        // Leftover day files are in the archive now.
        for (const QString& dayPath : order) {
            if (QFileInfo::exists(dayPath))
                QFile::remove(dayPath);
        }
        return true;
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        return false;
    }
}

std::shared_ptr<CountJournal> FileHandler::Journal()
{
    std::shared_ptr<CountJournal> journal = CountJournal::of(m_dataPath);
    if (std::find(m_journals.begin(), m_journals.end(), journal) == m_journals.end()) {
        const QString configuration = m_configurationFolder;
        const int applicationType = ApplicationType;
        // The background compaction works through a store of its own, on its own thread.
        journal->attach([configuration, applicationType]() -> CountJournal::ArchiveWriter {
            const std::shared_ptr<FileHandler> writer(
                new FileHandler(configuration, applicationType, ArchiveWriterOnly {}));
            return [writer](const QString& archivePath, const std::vector<JournalDay>& days, QString& errorText) {
                return writer->WriteJournaledDays(archivePath, days, errorText);
            };
        });
        m_journals.push_back(journal);
    }
    return journal;
}

void FileHandler::DetachJournals()
{
    for (const auto& journal : m_journals) {
        journal->detach([this](const QString& archivePath, const std::vector<JournalDay>& days, QString& errorText) {
            return WriteJournaledDays(archivePath, days, errorText);
        });
    }
    m_journals.clear();
}

bool FileHandler::CompactStoredCounts(QString& errorText)
{
    // The held client values go into their files first, unsynced: the compaction syncs them with the other
    // client files of its counts, in one pass.
    const bool flushed = FlushHeldClientValues(errorText, false);
    bool written = true;
    try {
        RefreshDataPath();
        written = Journal()->compact([this](const QString& archivePath, const std::vector<JournalDay>& days,
                                         QString& reason) { return WriteJournaledDays(archivePath, days, reason); },
            errorText);
        if (!written)
            AddEventLogEntry(EventStoreFailed, EventLevelError, SubCodeStoreFailed,
                QStringLiteral("Stored counts wait in the journal: ") + errorText, m_instanceId);
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        written = false;
    }
    // Synced already when the compaction had counts to bring in.
    if (!pelm::DeferredFileSync::syncMarked()) {
        appendError(errorText, QStringLiteral("a client file could not be synced to the disk"));
        return false;
    }
    return flushed && written;
}

bool FileHandler::StoreCounts(PelmXMLMessage& message, int& processResult, QString& errorText)
{
    bool anyFailed = false;
    bool stored = false;
    std::vector<JournalDay> journalDays;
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
                const JournalDevice header = readDeviceHeader(message, deviceIndex, element);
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
                    JournalDay journalDay;
                    journalDay.dayPath = DayFilePath(header.siteId, header.deviceId, day.date);
                    if (!archiveAcceptsCounts(MonthlyArchive::archivePathFor(journalDay.dayPath), errorText)) {
                        anyFailed = true;
                        continue;
                    }
                    journalDay.device = header;
                    journalDay.counts.reserve(day.counts.size());
                    for (const DeviceCountItemClass* count : day.counts)
                        journalDay.counts.push_back(
                            { count->StartTime, count->EndTime, count->In, count->Out, count->Status, inserted });
                    journalDays.push_back(std::move(journalDay));
                }
            } catch (const std::exception& e) {
                appendError(errorText, exceptionText(e));
                anyFailed = true;
            }
        }
        if (journalDays.empty() && !anyFailed)
            appendError(errorText, QStringLiteral("The data message holds no counts"));
        if (!journalDays.empty()) {
            QString reason;
            stored = Journal()->append(std::move(journalDays), reason);
            if (!stored) {
                appendError(errorText, reason);
                anyFailed = true;
            }
        }
    } catch (const std::exception& e) {
        appendError(errorText, exceptionText(e));
        anyFailed = true;
    } catch (...) {
        appendError(errorText, QStringLiteral("StoreCounts failed"));
        anyFailed = true;
    }
    processResult = ProcessResultProcessed;
    return stored && !anyFailed;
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
        const std::shared_ptr<CountJournal> journal = Journal();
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
            const std::vector<JournalDay> pending = journal->pendingOf(archivePath);
            const pelm::FileSignature signature = pelm::FileSignature::of(archivePath);
            std::shared_ptr<ArchivedDays> kept = signature.exists ? keptDays(archivePath, signature) : nullptr;
            // A leftover plain day file stands for its day: such a day is read through its document.
            std::vector<bool> plain(dayPaths.size());
            bool complete = kept != nullptr;
            for (size_t i = 0; i < dayPaths.size(); ++i) {
                plain[i] = QFileInfo(dayPaths[i]).isFile();
                if (plain[i] || (kept && !kept->days.contains(pelm::fileNameOf(dayPaths[i]))))
                    complete = false;
            }
            // Without an archive, or with one that stays busy or cannot be read, the month has only its
            // journaled counts to give.
            std::unique_ptr<ArchiveLock> lock;
            if (signature.exists && !complete) {
                lock = std::make_unique<ArchiveLock>(archivePath);
                if (!lock->owned())
                    lock.reset();
            }
            auto fresh = std::make_shared<ArchivedDays>();
            fresh->readAtNs = pelm::FileSignature::nowNs();
            fresh->signature = signature;
            if (kept)
                fresh->days = kept->days;
            bool freshUsable = lock != nullptr;
            MonthlyArchive archive;
            bool archiveReadable = lock != nullptr;
            QString ignored;
            for (size_t i = 0; i < dayPaths.size(); ++i) {
                const QString& dayPath = dayPaths[i];
                const QString name = pelm::fileNameOf(dayPath);
                DeviceCountList dayCounts;
                bool dayFound = false;
                const std::optional<DeviceCountList>* keptDay = nullptr;
                if (kept && !plain[i]) {
                    const auto at = kept->days.constFind(name);
                    if (at != kept->days.constEnd())
                        keptDay = &*at;
                }
                if (keptDay) {
                    if (keptDay->has_value()) {
                        dayCounts = **keptDay;
                        dayFound = true;
                    }
                } else {
                    if (archiveReadable && plain[i]) {
                        SetAsideUnreadableDayFile(dayPath);
                        // Folding a leftover into the archive changes the file: what was read before
                        // it is not kept.
                        freshUsable = false;
                    }
                    if (archiveReadable && !archive.isOpen() && !archive.open(archivePath, false, ignored))
                        archiveReadable = false;
                    if (archiveReadable) {
                        PelmXMLMessage day;
                        if (day.LoadFromOpenArchive(archive, dayPath, ignored) && holdsDevice(day)) {
                            GetMessageCounts(day, 0, dayCounts);
                            dayFound = true;
                            fresh->days.insert(name, dayCounts);
                        } else if (ignored.isEmpty()) {
                            fresh->days.insert(name, std::nullopt);
                        } else {
                            // A day that could not be read is read again next time.
                            ignored.clear();
                        }
                    }
                }
                for (const JournalDay& journaled : pending) {
                    if (journaled.dayPath != dayPath)
                        continue;
                    for (const JournalCount& count : journaled.counts)
                        applyJournalCount(dayCounts, count);
                    dayFound = true;
                }
                if (!dayFound)
                    continue;
                counts.insert(
                    counts.end(), std::make_move_iterator(dayCounts.begin()), std::make_move_iterator(dayCounts.end()));
                found = true;
            }
            // Kept only when the file read is still the one whose signature was taken before.
            if (freshUsable && archiveReadable && pelm::FileSignature::of(archivePath) == signature)
                keepDays(archivePath, std::move(fresh));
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
        // The counts to change must be in their archives first: a journaled count brought in after the change
        // would merge its in and out over it.
        CompactStoredCounts(errorText);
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
                if (!Journal()->pendingOf(MonthlyArchive::archivePathFor(dayPath)).empty()) {
                    appendError(errorText,
                        QStringLiteral("The counts of %1 wait to be stored in its monthly archive").arg(dayPath));
                    allWritten = false;
                    continue;
                }
                PelmXMLMessage day;
                MonthlyArchive archive;
                day.SetFileName(dayPath);
                day.setDay(date);
                if (!LoadStoredDay(day, archive, dayPath, errorText)) {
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
                rememberReadable(MonthlyArchive::archivePathFor(dayPath));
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
