#pragma once

#include "platform/DateTime.h"

#include <QMutex>
#include <QString>
#include <optional>

namespace pelm {

// The one-line file of a counter's running totals of the day: "yyyymmddhhnnsszzz,in,out" and CR LF,
// single-byte text. The file is replaced whole (temporary file renamed over it), and every change runs
// as read, change, save under the file's lock, so that counts added by several stores or threads at
// once are all kept; the process keeps one copy of the totals in memory that every change and read goes
// through (RealTimeTotalsMemory).
class RealTimeTotalsFile {
public:
    enum class ReadResult {
        Missing, // no file
        Unreadable, // the file exists but could not be read
        Malformed, // empty, or the first line does not split into exactly three pieces
        Read
    };

    struct Totals {
        int in = 0;
        int out = 0;
        std::optional<DateTime> stamp; // set when the first piece is a valid 17-character stamp
    };

    // What the process holds in memory that its files could not take: the count events whose totals are not
    // on disk, and the last failed write's folder and the system's reason (such as "No space left on device").
    struct Unwritten {
        qint64 events = 0;
        QString folder;
        QString reason;

        // "N count event(s) not stored: …" with the folder and the reason, as the program's exit says it.
        QString exitText() const;
    };

    // "SITE-DEVICE.pelmrt" with both ids upper-cased; the ids must have passed the store's id check.
    static QString fileName(const QString& siteId, const QString& deviceId);
    static QString folder(const QString& dataPath);

    // The file as it is on disk.
    static ReadResult read(const QString& path, Totals& totals);
    // The totals as the process has them, which may be a few milliseconds ahead of the file: what every
    // reader in the process uses. Call with the file's lock held.
    static ReadResult current(const QString& path, Totals& totals);
    // Writes every change that is still only in memory now; answers what could not be written.
    static Unwritten flush();
    // Writes totals that were changed in memory earlier, by the sync rules of Sync::Periodic (atExit: synced,
    // as no background sync follows). Called by the in-memory totals with the file's write lock held. On
    // failure errorText takes the system's reason.
    static bool writeDeferred(const QString& path, const Totals& totals, bool atExit, QString& errorText);
    // The stamp of the first piece: year (1900 when not a number), month and day (1), hour, minute,
    // second and milliseconds (0); nothing when the text is not 17 characters or not a valid time.
    static std::optional<DateTime> parseStamp(const QString& text);
    static QByteArray line(DateTime time, int in, int out);

    // How a write reaches the disk. Every write replaces the file whole (a temporary file renamed over it).
    enum class Sync {
        // Synced before the rename: a power cut keeps this write.
        Always,
        // For the stream of count events: the totals change in memory at once (every reader in the process
        // sees them) and the file follows within a few milliseconds, one write for all the events of that
        // time (RealTimeTotalsMemory), and at the end of the process (synced then). A write that starts new
        // totals is made and synced at once. The deferred writes are synced in the background within a
        // second (DeferredFileSync), one sync for all of them. A crash may lose the events of the last few
        // milliseconds, a power cut those of the last second or so of a counter. The totals are the running
        // figures of the current day only; no stored count is made from them.
        // A write that fails (the data folder full or not writable), the first of a file or a day included,
        // leaves the event in memory: the file is tried again every second and takes it once there is room.
        Periodic
    };

    // Adds the increments to the totals when the stored stamp is of the update time's day, else starts
    // the totals from them, and writes the file with the update time as stamp. Takes the file's lock.
    static bool add(
        const QString& path, int inIncrement, int outIncrement, DateTime updateTime, Sync sync = Sync::Always);
    // The same with the file's lock already held by the caller.
    static bool addLocked(
        const QString& path, int inIncrement, int outIncrement, DateTime updateTime, Sync sync = Sync::Always);

    // Taken around every change and read of the file's totals.
    static QMutex& lockFor(const QString& path);
    // Taken around every write of the file, after lockFor (the in-memory totals let lockFor go once they
    // hold this one, so the disk never holds up a change).
    static QMutex& writeLockFor(const QString& path);

    // The time rounded to whole milliseconds, as its stamp will read: day comparisons then agree with the
    // written text even a fraction of a millisecond before midnight.
    static DateTime roundedToMs(DateTime time);
    static DateTime dayOf(DateTime time);
};

} // namespace pelm
