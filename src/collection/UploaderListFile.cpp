#include "collection/UploaderListFile.h"

#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "storage/AtomicFileWriter.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

QCollator lineCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Inserts into a sorted, duplicate-free list; a line equal but for case to one already there is dropped.
void insertSorted(QStringList& lines, const QString& line, const QCollator& collator)
{
    const auto at = std::lower_bound(lines.begin(), lines.end(), line,
        [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (at != lines.end() && collator.compare(*at, line) == 0)
        return;
    lines.insert(at, line);
}

bool readUnlocked(const QString& path, QStringList& lines, QString& errorText)
{
    lines.clear();
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorText = QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Without a byte-order mark the list is in the ANSI code page, as it always was; one that names a
    // counter outside that code page is written in UTF-8 behind a mark.
    const QString text = pelm::decodeTextWithBom(file.readAll());
    QStringList raw;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            raw.append(line);
    }
    lines = UploaderListFile::SortedUnique(raw);
    return true;
}

// The site and device fields of a line, exactly as written.
bool isLineOf(const QString& line, const QString& siteId, const QString& deviceId)
{
    const QStringList fields = line.split(QLatin1Char(','));
    return fields.size() >= 3 && fields.at(1) == siteId && fields.at(2) == deviceId;
}

}

QString UploaderListFile::FileName() { return QStringLiteral("OptexAIOIP.txt"); }

QString UploaderListFile::FilePath() { return pelm::joinPath(pelm::programFolder(), FileName()); }

std::mutex& UploaderListFile::FileMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList UploaderListFile::SortedUnique(const QStringList& lines)
{
    const QCollator collator = lineCollator();
    QStringList result;
    for (const QString& line : lines)
        insertSorted(result, line, collator);
    return result;
}

bool UploaderListFile::ReadLines(const QString& path, QStringList& lines, QString& errorText)
{
    std::lock_guard<std::mutex> lock(FileMutex());
    return readUnlocked(path, lines, errorText);
}

bool UploaderListFile::Update(const QString& path, const QString& address, const QString& siteId,
    const QString& deviceId, const pelm::DateTime& uploadTime, QString& errorText)
{
    std::lock_guard<std::mutex> lock(FileMutex());
    const QFileInfo info(path);
    // The rename below would replace even a file its owner made read-only; such a file stays as it is,
    // whoever runs the program.
    if (info.exists() && !info.permissions().testFlag(QFileDevice::WriteOwner)) {
        errorText = QStringLiteral("Cannot write ") + path + QStringLiteral(": the file is read-only");
        return false;
    }
    QStringList lines;
    if (!readUnlocked(path, lines, errorText))
        return false;
    lines.erase(std::remove_if(
                    lines.begin(), lines.end(), [&](const QString& line) { return isLineOf(line, siteId, deviceId); }),
        lines.end());
    const QString line = address + QLatin1Char(',') + siteId + QLatin1Char(',') + deviceId + QLatin1Char(',')
        + uploadTime.format(QStringLiteral("yyyymmdd hhnnss"));
    insertSorted(lines, line, lineCollator());

    QString text;
    for (const QString& each : lines)
        text += each + QStringLiteral("\r\n");
    // The list stays in the ANSI code page whenever that holds every name; a name it cannot hold would
    // turn into "?" there, lose its address and could take another counter's.
    return pelm::AtomicFileWriter::write(path, pelm::toAnsiOrMarkedUtf8(text), false, errorText);
}
