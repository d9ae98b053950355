#include "storage/RealTimeTotalsFile.h"

#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "storage/AtomicFileWriter.h"
#include "storage/DeferredFileSync.h"
#include "storage/QueueFolders.h"
#include "storage/RealTimeTotalsMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace pelm {

namespace {

    const int StampLength = 17;

    int clampedSum(int total, int increment)
    {
        const qint64 sum = qint64(total) + qint64(increment);
        if (sum > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (sum < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return int(sum);
    }

}

QString RealTimeTotalsFile::fileName(const QString& siteId, const QString& deviceId)
{
    return upperFull(siteId) + QLatin1Char('-') + upperFull(deviceId) + QStringLiteral(".pelmrt");
}

QString RealTimeTotalsFile::folder(const QString& dataPath) { return dataPath + QStringLiteral("RealTime/"); }

std::optional<DateTime> RealTimeTotalsFile::parseStamp(const QString& text)
{
    if (text.size() != StampLength)
        return std::nullopt;
    const auto part
        = [&text](int from, int length, int fallback) { return parseIntOr(text.mid(from, length), fallback); };
    DateTime value;
    if (!DateTime::tryEncodeDateTime(part(0, 4, 1900), part(4, 2, 1), part(6, 2, 1), part(8, 2, 0), part(10, 2, 0),
            part(12, 2, 0), part(14, 3, 0), value))
        return std::nullopt;
    return value;
}

RealTimeTotalsFile::ReadResult RealTimeTotalsFile::read(const QString& path, Totals& totals)
{
    // Read with the plain calls: every count event reads the file, and a missing file is told by the open
    // itself rather than by a look beforehand.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    const QStringList lines = QueueFolders::splitLines(decodeTextWithBom(bytes));
    if (lines.isEmpty())
        return ReadResult::Malformed;
    const QStringList pieces = lines.first().split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return ReadResult::Malformed;
    totals.in = parseIntOr(pieces.at(1), 0);
    totals.out = parseIntOr(pieces.at(2), 0);
    totals.stamp = parseStamp(pieces.at(0));
    return ReadResult::Read;
}

QByteArray RealTimeTotalsFile::line(DateTime time, int in, int out)
{
    return toAnsi(time.format(QStringLiteral("yyyymmddhhnnsszzz"))) + ',' + QByteArray::number(in) + ','
        + QByteArray::number(out) + "\r\n";
}

DateTime RealTimeTotalsFile::roundedToMs(DateTime time) { return fromMilliseconds(toMilliseconds(time)); }

DateTime RealTimeTotalsFile::dayOf(DateTime time)
{
    const DateTime::Parts parts = time.decode();
    return DateTime::encodeDate(parts.year, parts.month, parts.day);
}

QString RealTimeTotalsFile::Unwritten::exitText() const
{
    return QStringLiteral("%1 count event(s) not stored: the real-time totals could not be written in %2: %3")
        .arg(events)
        .arg(folder, reason);
}

RealTimeTotalsFile::ReadResult RealTimeTotalsFile::current(const QString& path, Totals& totals)
{
    return RealTimeTotalsMemory::current(path, totals);
}

RealTimeTotalsFile::Unwritten RealTimeTotalsFile::flush() { return RealTimeTotalsMemory::flush(); }

bool RealTimeTotalsFile::writeDeferred(const QString& path, const Totals& totals, bool atExit, QString& errorText)
{
    const QByteArray bytes = line(totals.stamp.value_or(DateTime()), totals.in, totals.out);
    const auto replace = [&] {
        // At the end of the process there is no later background sync: the last totals are synced now.
        return atExit ? AtomicFileWriter::write(path, bytes, false, errorText)
                      : AtomicFileWriter::writeUnsynced(path, bytes, errorText);
    };
    bool written = replace();
    // The first totals of a counter whose folder could not be made when its event came (the disk was full): the
    // folder is made once there is room. Only inside a data folder that is still there: one that has gone (a share
    // that is down, a folder removed) is not made anew on the local disk, where the totals would lie hidden once
    // it is back.
    const QString folder = QDir::cleanPath(folderOf(path));
    if (!written && !QFileInfo::exists(folder) && QFileInfo(QFileInfo(folder).path()).isDir() && QDir().mkdir(folder))
        written = replace();
    if (!written || atExit)
        return written;
    // Synced in the background within a period, even when no event follows; the sync waits for the disk
    // there, never in a write round, which would hold back the other counters' files.
    DeferredFileSync::mark(path);
    return true;
}

bool RealTimeTotalsFile::addLocked(
    const QString& path, int inIncrement, int outIncrement, DateTime updateTime, Sync sync)
{
    const DateTime time = roundedToMs(updateTime);
    Totals stored;
    const ReadResult result = current(path, stored);
    // A file that exists but cannot be read is not overwritten: its totals would be lost.
    if (result == ReadResult::Unreadable)
        return false;
    Totals totals;
    totals.in = inIncrement;
    totals.out = outIncrement;
    totals.stamp = time;
    bool carried = false;
    if (result == ReadResult::Read && stored.stamp && dayOf(*stored.stamp) == dayOf(time)) {
        totals.in = clampedSum(stored.in, inIncrement);
        totals.out = clampedSum(stored.out, outIncrement);
        carried = true;
    }
    // The stream of count events changes the totals in memory; the file follows within a few
    // milliseconds, one write for all the events of that time.
    if (sync == Sync::Periodic && carried) {
        RealTimeTotalsMemory::changeLater(path, totals);
        return true;
    }
    // A write that starts the totals (a new file, a new day) is written and synced at once: losing it would
    // take the file back to another day's figures. An existing file has its folder.
    if (result == ReadResult::Missing)
        QDir().mkpath(folderOf(path));
    QString error;
    {
        QMutexLocker writeLock(&writeLockFor(path));
        if (AtomicFileWriter::write(path, line(time, totals.in, totals.out), false, error)) {
            RealTimeTotalsMemory::written(path, totals);
            return true;
        }
    }
    // A count event was acknowledged to its sensor before it came here: with the data folder full (or not
    // writable) it is kept in memory like every other event, and written once there is room. Not when something
    // else stands where the folder was: the counter's file is then out of sight, and its totals would be written
    // over once the folder is back.
    const QFileInfo folder(QDir::cleanPath(folderOf(path)));
    if (sync == Sync::Periodic && (folder.isDir() || !folder.exists())) {
        RealTimeTotalsMemory::changeLater(path, totals);
        return true;
    }
    return false;
}

bool RealTimeTotalsFile::add(const QString& path, int inIncrement, int outIncrement, DateTime updateTime, Sync sync)
{
    QMutexLocker lock(&lockFor(path));
    return addLocked(path, inIncrement, outIncrement, updateTime, sync);
}

QMutex& RealTimeTotalsFile::writeLockFor(const QString& path)
{
    static std::array<QMutex, 64> locks;
    return locks[qHash(path) % locks.size()];
}

QMutex& RealTimeTotalsFile::lockFor(const QString& path)
{
    // A fixed set of locks keeps memory bounded however many counters there are; two files that share a
    // lock only wait for each other. No caller holds two of them at once.
    static std::array<QMutex, 64> locks;
    return locks[qHash(path) % locks.size()];
}

} // namespace pelm
