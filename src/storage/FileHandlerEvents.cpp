// Event log files: one single-byte text file per day under "Events" of the data path, one line per entry,
// seven fields separated by the byte 0xAC.
#include "storage/FileHandler.h"

#include "core/FileUtils.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

const QChar Separator(0x00AC);
// A line is read in pieces of at most this many characters; a longer line yields several records.
const qsizetype LinePiece = 510;

// A field may not hold the separator or a line break: either would let the text of a message or source
// forge fields or whole lines when the file is read back.
QString fieldText(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == Separator || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return out;
}

// Blanks and control characters off both ends.
QString trimmedField(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

bool appendWhole(const QString& path, const QByteArray& bytes)
{
    // One write to a file opened for appending: the kernel puts each writer's line at the end of the
    // file, so two writers at the same moment (threads or processes) both get their line in, unbroken.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    ::close(fd);
    return ok;
}

std::optional<double> parseLineTime(const QString& text)
{
    const auto part = [&text](int from, int length) { return pelm::tryParseInt(text.mid(from, length)); };
    const auto year = part(0, 4), month = part(4, 2), day = part(6, 2);
    const auto hour = part(8, 2), minute = part(10, 2), second = part(12, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    pelm::DateTime value;
    if (!pelm::DateTime::tryEncodeDateTime(*year, *month, *day, *hour, *minute, *second, 0, value))
        return std::nullopt;
    return value.value();
}

// Splits one line into a record; answers false when a number or the time does not parse.
bool parseLine(const QString& line, EventLogItemClass& record)
{
    QString rest = line;
    for (int field = 1; field <= 7; ++field) {
        const qsizetype at = rest.indexOf(Separator);
        if (field == 7) {
            if (at < 0)
                record.EventSessionID = trimmedField(rest);
            break;
        }
        if (at < 0)
            continue;
        const QString value = rest.left(at);
        switch (field) {
        case 1:
            if (value.size() == 14) {
                const auto time = parseLineTime(value);
                if (!time)
                    return false;
                record.EventDateTime = *time;
            }
            break;
        case 6:
            record.EventMessage = trimmedField(value);
            break;
        default: {
            const auto number = pelm::tryParseInt(value);
            if (!number)
                return false;
            int* const targets[] = { &record.EventProcessID, &record.EventCode, &record.EventLevel, &record.EventItem };
            *targets[field - 2] = *number;
            break;
        }
        }
        rest = rest.mid(at + 1);
    }
    return true;
}

// The lines of a day file, a line ended by CR LF, LF or CR; long lines cut into pieces.
QStringList readPieces(const QByteArray& bytes)
{
    QStringList pieces;
    const QString text = pelm::fromAnsi(bytes);
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        const QString line = text.mid(start, end - start);
        if (line.isEmpty())
            pieces << line;
        for (qsizetype from = 0; from < line.size(); from += LinePiece)
            pieces << line.mid(from, LinePiece);
        if (end < size && text.at(end) == QLatin1Char('\r') && end + 1 < size && text.at(end + 1) == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return pieces;
}

// The day of a day file's name ("YYYYMMDD.pelmlog"), or none for any other name.
std::optional<double> dayOfFileName(const QString& name)
{
    if (name.size() != 16 || !name.endsWith(QStringLiteral(".pelmlog")))
        return std::nullopt;
    const auto year = pelm::tryParseInt(name.mid(0, 4));
    const auto month = pelm::tryParseInt(name.mid(4, 2));
    const auto day = pelm::tryParseInt(name.mid(6, 2));
    pelm::DateTime date;
    if (!year || !month || !day || !pelm::DateTime::tryEncodeDate(*year, *month, *day, date))
        return std::nullopt;
    // Only the name this store writes for that day: no blanks, signs or hexadecimal forms.
    if (date.format(QStringLiteral("yyyymmdd")) + QStringLiteral(".pelmlog") != name)
        return std::nullopt;
    return date.value();
}

}

bool FileHandler::AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source)
{
    if (!RaiseEvent(code, level, subCode, message, source))
        return false;
    try {
        RefreshDataPath();
        const QString folder = m_dataPath + QStringLiteral("Events");
        if (!QDir().mkpath(folder))
            return false;
        const pelm::DateTime now = pelm::now();
        const QString path
            = folder + QLatin1Char('/') + now.format(QStringLiteral("yyyymmdd")) + QStringLiteral(".pelmlog");
        const QStringList fields
            = { now.format(QStringLiteral("yyyymmddhhnnss")), QString::number(ApplicationType), QString::number(code),
                  QString::number(level), QString::number(subCode), fieldText(message), fieldText(source) };
        return appendWhole(path, pelm::toAnsi(fields.join(Separator) + QStringLiteral("\r\n")));
    } catch (...) {
        return false;
    }
}

int FileHandler::GetEventLogEntries(
    int level, EventLogItemList& entries, double start, double end, const QString&, int, int& errorCode, QString&)
{
    errorCode = 0;
    try {
        RefreshDataPath();
        const QString folder = m_dataPath + QStringLiteral("Events/");
        // The day files of the period in date order, found by listing the folder once: a caller's period can
        // span thousands of years, while the folder holds a file per day of actual use.
        const double firstDay = pelm::DateTime(start).datePart().value();
        const double lastDay = pelm::DateTime(end).datePart().value();
        std::map<double, QString> days;
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            const auto day = dayOfFileName(name);
            if (day && *day >= firstDay && *day <= lastDay)
                days.emplace(*day, name);
        }
        for (const auto& [day, name] : days) {
            QFile file(folder + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QStringList lines = readPieces(file.readAll());
            file.close();
            for (const QString& line : lines) {
                EventLogItemClass record;
                if (!parseLine(line, record))
                    continue;
                const bool ownType = ApplicationType == -1 || record.EventProcessID == ApplicationType;
                const bool levelPasses = level == 5 || record.EventLevel >= level;
                const bool inPeriod = record.EventDateTime >= start && record.EventDateTime <= end;
                if (ownType && levelPasses && inPeriod)
                    entries.push_back(record);
            }
        }
    } catch (...) {
    }
    return int(entries.size());
}

bool FileHandler::PurgeEventLogFiles(int daysToKeep, int& deletedCount)
{
    bool allDates = true;
    try {
        RefreshDataPath();
        const double oldestKept = pelm::today().value() - daysToKeep;
        QStringList files;
        ListFilesRecursive(m_dataPath + QStringLiteral("Events"), QStringLiteral("*.pelmlog"), false, files);
        for (const QString& file : files) {
            const QString name = pelm::fileNameOf(file);
            if (name.size() != 16)
                continue;
            const auto year = pelm::tryParseInt(name.mid(0, 4));
            const auto month = pelm::tryParseInt(name.mid(4, 2));
            const auto day = pelm::tryParseInt(name.mid(6, 2));
            pelm::DateTime date;
            if (!year || !month || !day || !pelm::DateTime::tryEncodeDate(*year, *month, *day, date)) {
                allDates = false;
                continue;
            }
            if (date.value() < oldestKept && QFile::remove(file))
                ++deletedCount;
        }
    } catch (...) {
    }
    return allDates;
}
