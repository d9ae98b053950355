#include "storage/RealTimeTotalsMemory.h"

#include "platform/Paths.h"
#include "storage/DeferredFileSync.h"

#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace pelm {

namespace {

    // What a totals file was like right after this process last wrote or read it. Every write renames a new
    // file into place, so a file replaced or edited by anyone else differs in one of these.
    struct FileIdentity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;

        static FileIdentity of(const QString& path)
        {
            FileIdentity id;
            struct stat st { };
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return id;
            id.exists = true;
            id.device = st.st_dev;
            id.inode = st.st_ino;
            id.size = st.st_size;
            id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            return id;
        }
        bool operator==(const FileIdentity&) const = default;
    };

    struct Entry {
        RealTimeTotalsFile::Totals totals;
        bool unwritten = false; // memory is ahead of the file, and the path waits for a write round
        bool writing = false; // a write round is writing these totals (or earlier ones) right now
        FileIdentity file; // meaningful while nothing is unwritten or being written
        qint64 events = 0; // count events in the totals that are not on disk yet
    };

    class Memory {
    public:
        Memory()
        {
            // What the last write round at the end of the process uses must outlive this object, so it is
            // made first: the path locks and the background syncer of the unsynced writes.
            RealTimeTotalsFile::lockFor(QString());
            RealTimeTotalsFile::writeLockFor(QString());
            DeferredFileSync::syncMarked();
        }

        ~Memory()
        {
            stopWriter();
            // The process ends: what is still only in memory goes to the disk now, synced.
            writeRound(true);
        }

        RealTimeTotalsFile::ReadResult current(const QString& path, RealTimeTotalsFile::Totals& totals)
        {
            {
                std::lock_guard guard(m_mutex);
                const auto found = m_entries.constFind(path);
                if (found != m_entries.constEnd() && (found->unwritten || found->writing)) {
                    totals = found->totals;
                    return RealTimeTotalsFile::ReadResult::Read;
                }
            }
            // Nothing unwritten: the file is what it was after our last look, unless someone changed it.
            const FileIdentity now = FileIdentity::of(path);
            {
                std::lock_guard guard(m_mutex);
                const auto found = m_entries.constFind(path);
                if (found != m_entries.constEnd() && now.exists && found->file == now) {
                    totals = found->totals;
                    return RealTimeTotalsFile::ReadResult::Read;
                }
            }
            const RealTimeTotalsFile::ReadResult result = RealTimeTotalsFile::read(path, totals);
            std::lock_guard guard(m_mutex);
            if (result == RealTimeTotalsFile::ReadResult::Read) {
                Entry& entry = slot(path);
                entry.totals = totals;
                entry.unwritten = false;
                entry.file = now;
            } else {
                m_entries.remove(path);
            }
            return result;
        }

        void changeLater(const QString& path, const RealTimeTotalsFile::Totals& totals)
        {
            std::lock_guard guard(m_mutex);
            Entry& entry = slot(path);
            entry.totals = totals;
            ++entry.events;
            ++m_unwrittenEvents;
            if (!entry.unwritten) {
                entry.unwritten = true;
                m_waiting.append(path);
            }
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_wake.notify_all();
        }

        void written(const QString& path, const RealTimeTotalsFile::Totals& totals)
        {
            const FileIdentity identity = FileIdentity::of(path);
            std::lock_guard guard(m_mutex);
            // A change still waiting for the background write is in these totals too: its write is moot.
            Entry& entry = slot(path);
            entry.totals = totals;
            entry.unwritten = false;
            entry.file = identity;
            m_unwrittenEvents -= entry.events;
            m_writtenSinceFailing += entry.events;
            entry.events = 0;
        }

        RealTimeTotalsFile::Unwritten flush() { return writeRound(false); }

        RealTimeTotalsFile::Unwritten flushAtExit()
        {
            stopWriter();
            return writeRound(true);
        }

        void setOnWriteNotice(std::function<void(const QString&)> notice)
        {
            std::lock_guard guard(m_noticeMutex);
            m_notice = std::move(notice);
        }

    private:
        void stopWriter()
        {
            {
                std::lock_guard guard(m_mutex);
                m_stopping = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
        }

        // Only so many files are remembered: a counter forgotten while nothing of it is unwritten is simply
        // read from its file again at its next event.
        Entry& slot(const QString& path)
        {
            auto found = m_entries.find(path);
            if (found != m_entries.end())
                return *found;
            if (m_entries.size() >= 65536) {
                for (auto it = m_entries.begin(); it != m_entries.end();)
                    it = it->unwritten || it->writing ? std::next(it) : m_entries.erase(it);
            }
            return *m_entries.insert(path, Entry {});
        }

        void run()
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stopping || !m_waiting.isEmpty(); });
                if (m_stopping)
                    return;
                // Events that come meanwhile share the write.
                m_wake.wait_for(lock,
                    std::chrono::milliseconds(
                        m_retryPending ? RealTimeTotalsMemory::RetryDelayMs : RealTimeTotalsMemory::FlushDelayMs),
                    [this] { return m_stopping; });
                if (m_stopping)
                    return;
                lock.unlock();
                writeRound(false);
                lock.lock();
            }
        }

        // Writes every file whose totals are ahead of it. A file that cannot be written stays waiting.
        RealTimeTotalsFile::Unwritten writeRound(bool atExit)
        {
            std::unique_lock roundLock(m_roundMutex);
            QStringList paths;
            {
                std::lock_guard guard(m_mutex);
                paths.swap(m_waiting);
                m_retryPending = false;
            }
            QStringList failed;
            bool anyFailed = false;
            QString failedFolder;
            QString failedReason;
            for (const QString& path : paths) {
                // The totals are taken under the path's lock, the file written under its write lock only, so
                // that the thread counting events never waits for a disk. The write lock is taken before the
                // path's lock is let go: a write that starts new totals meanwhile comes after this one.
                QMutexLocker pathLock(&RealTimeTotalsFile::lockFor(path));
                RealTimeTotalsFile::Totals totals;
                qint64 events = 0;
                {
                    std::lock_guard guard(m_mutex);
                    const auto found = m_entries.find(path);
                    if (found == m_entries.end() || !found->unwritten)
                        continue;
                    totals = found->totals;
                    events = found->events;
                    found->unwritten = false;
                    found->writing = true;
                }
                QMutexLocker writeLock(&RealTimeTotalsFile::writeLockFor(path));
                pathLock.unlock();
                QString reason;
                const bool ok = RealTimeTotalsFile::writeDeferred(path, totals, atExit, reason);
                const FileIdentity identity = ok ? FileIdentity::of(path) : FileIdentity {};
                std::lock_guard guard(m_mutex);
                const auto found = m_entries.find(path);
                if (found == m_entries.end())
                    continue;
                found->writing = false;
                if (ok) {
                    found->file = identity;
                    // The events that came while the file was written are still to be written.
                    const qint64 done = std::min(events, found->events);
                    found->events -= done;
                    m_unwrittenEvents -= done;
                    m_writtenSinceFailing += done;
                    continue;
                }
                anyFailed = true;
                failedFolder = pelm::folderOf(path);
                failedReason = reason;
                if (!found->unwritten) {
                    // Tried again later, unless a newer change already waits for the next round.
                    found->unwritten = true;
                    failed.append(path);
                }
            }
            RealTimeTotalsFile::Unwritten left;
            QString notice;
            {
                std::lock_guard guard(m_mutex);
                if (!failed.isEmpty()) {
                    m_waiting.append(failed);
                    m_retryPending = true;
                }
                // Told once when the writes start failing and once when they work again, never once a retry.
                if (anyFailed) {
                    m_failedFolder = failedFolder;
                    m_failedReason = failedReason;
                    if (!m_failing) {
                        m_failing = true;
                        m_writtenSinceFailing = 0;
                        notice = QStringLiteral("The real-time totals cannot be written in %1: %2. The count events "
                                                "wait in memory and are written once the folder takes them again; "
                                                "those still waiting when the program ends are lost.")
                                     .arg(failedFolder, failedReason);
                    }
                } else if (m_failing && !paths.isEmpty()) {
                    m_failing = false;
                    notice = QStringLiteral("The real-time totals are written again in %1: %2 count event(s) that "
                                            "waited are stored.")
                                 .arg(m_failedFolder)
                                 .arg(m_writtenSinceFailing);
                }
                left.events = m_unwrittenEvents;
                if (left.events > 0) {
                    left.folder = m_failedFolder;
                    left.reason = m_failedReason;
                }
            }
            if (!notice.isEmpty()) {
                std::lock_guard guard(m_noticeMutex);
                if (m_notice)
                    m_notice(notice);
            }
            return left;
        }

        std::mutex m_mutex; // guards the members below
        std::condition_variable m_wake;
        QHash<QString, Entry> m_entries;
        QStringList m_waiting; // paths with unwritten totals, in the order they changed
        bool m_stopping = false;
        bool m_retryPending = false;
        qint64 m_unwrittenEvents = 0; // the entries' events together
        bool m_failing = false; // the last write round had a write that failed
        qint64 m_writtenSinceFailing = 0; // events written since the writes started failing
        QString m_failedFolder; // of the last write that failed, and the system's reason
        QString m_failedReason;
        std::thread m_thread;
        std::mutex m_roundMutex; // one write round at a time (background, flush(), the end)
        std::mutex m_noticeMutex; // guards m_notice, held while it is told
        std::function<void(const QString&)> m_notice;
    };

    Memory& memory()
    {
        static Memory instance;
        return instance;
    }

}

RealTimeTotalsFile::ReadResult RealTimeTotalsMemory::current(const QString& path, RealTimeTotalsFile::Totals& totals)
{
    return memory().current(path, totals);
}

void RealTimeTotalsMemory::changeLater(const QString& path, const RealTimeTotalsFile::Totals& totals)
{
    memory().changeLater(path, totals);
}

void RealTimeTotalsMemory::written(const QString& path, const RealTimeTotalsFile::Totals& totals)
{
    memory().written(path, totals);
}

RealTimeTotalsFile::Unwritten RealTimeTotalsMemory::flush() { return memory().flush(); }

RealTimeTotalsFile::Unwritten RealTimeTotalsMemory::flushAtExit() { return memory().flushAtExit(); }

void RealTimeTotalsMemory::setOnWriteNotice(std::function<void(const QString& text)> notice)
{
    memory().setOnWriteNotice(std::move(notice));
}

} // namespace pelm
