#include "storage/DeferredFileSync.h"

#include "platform/SaveFileCommit.h"

#include <QFile>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelm {

namespace {

    // The file as it is now at the path: the one the last replace put there. A missing file is no failure.
    bool syncFile(const QString& path, bool folder)
    {
        if (folder)
            return syncFolder(path) || errno == ENOENT;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT;
        const bool ok = ::fdatasync(fd) == 0;
        ::close(fd);
        return ok;
    }

    // Syncs each of the paths (files, or folders with folder set) on this thread and a few helpers: a disk
    // flush waits mostly on the device, and a few of them at once share its work.
    // The paths that could not be synced.
    QStringList syncSideBySide(const QStringList& paths, bool folder)
    {
        std::vector<char> failed(std::size_t(paths.size()), 0);
        std::atomic<qsizetype> next { 0 };
        const auto work = [&] {
            for (qsizetype i = next++; i < paths.size(); i = next++)
                failed[std::size_t(i)] = !syncFile(paths[i], folder);
        };
        const qsizetype helpers = std::min<qsizetype>(3, (paths.size() - 1) / 8);
        std::vector<std::thread> threads;
        for (qsizetype h = 0; h < helpers; ++h)
            threads.emplace_back(work);
        work();
        for (std::thread& thread : threads)
            thread.join();
        QStringList result;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (failed[std::size_t(i)])
                result << paths[i];
        }
        return result;
    }

    QString folderOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/')) + 1); }

    // The files, then each of their folders once: a file's new name lasts only with its folder. Answers
    // the files that are not known to be on the disk: those whose sync failed, or whose folder's did.
    QSet<QString> syncAll(const QSet<QString>& paths)
    {
        if (paths.isEmpty())
            return {};
        QSet<QString> folders;
        for (const QString& path : paths)
            folders.insert(folderOf(path));
        folders.remove(QString());
        const QStringList files = syncSideBySide(QStringList(paths.begin(), paths.end()), false);
        QSet<QString> notSynced(files.begin(), files.end());
        const QStringList failedFolders = syncSideBySide(QStringList(folders.begin(), folders.end()), true);
        if (!failedFolders.isEmpty()) {
            const QSet<QString> badFolders(failedFolders.begin(), failedFolders.end());
            for (const QString& path : paths) {
                if (badFolders.contains(folderOf(path)))
                    notSynced.insert(path);
            }
        }
        return notSynced;
    }

    class Syncer {
    public:
        ~Syncer()
        {
            {
                std::lock_guard guard(m_mutex);
                m_stopping = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
            (void)syncAll(m_marked);
        }

        void mark(const QString& path)
        {
            std::lock_guard guard(m_mutex);
            // The thread waits for a first mark, then for the period: only the first mark wakes it.
            const bool first = m_marked.isEmpty();
            m_marked.insert(path);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            if (first)
                m_wake.notify_all();
        }

        bool syncMarked()
        {
            QSet<QString> batch;
            {
                std::lock_guard guard(m_mutex);
                batch.swap(m_marked);
            }
            const QSet<QString> notSynced = syncAll(batch);
            requeue(notSynced);
            return notSynced.isEmpty();
        }

    private:
        // A file that could not be synced stays marked: it is tried again, and until it is on the disk
        // nobody is told that every marked file is.
        void requeue(const QSet<QString>& paths)
        {
            if (paths.isEmpty())
                return;
            std::lock_guard guard(m_mutex);
            const bool first = m_marked.isEmpty();
            m_marked.unite(paths);
            if (first)
                m_wake.notify_all();
        }

        void run()
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_wake.wait(lock, [this] { return m_stopping || !m_marked.isEmpty(); });
                if (m_stopping)
                    return;
                // Writes within the period share one sync per file.
                m_wake.wait_for(
                    lock, std::chrono::milliseconds(DeferredFileSync::PeriodMs), [this] { return m_stopping; });
                QSet<QString> batch;
                batch.swap(m_marked);
                lock.unlock();
                const QSet<QString> notSynced = syncAll(batch);
                lock.lock();
                // Tried again next round; a caller waiting for the disk learns of it from syncMarked.
                m_marked.unite(notSynced);
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_wake;
        QSet<QString> m_marked;
        bool m_stopping = false;
        std::thread m_thread;
    };

    // Made at the first mark; at the end of the process its thread is stopped and what is still marked is
    // synced.
    Syncer& syncer()
    {
        static Syncer instance;
        return instance;
    }

}

void DeferredFileSync::mark(const QString& path) { syncer().mark(path); }

bool DeferredFileSync::syncMarked() { return syncer().syncMarked(); }

bool DeferredFileSync::syncNow(const QStringList& paths)
{
    return syncAll(QSet<QString>(paths.begin(), paths.end())).isEmpty();
}

bool DeferredFileSync::syncFolders(const QStringList& folders)
{
    const QSet<QString> distinct(folders.begin(), folders.end());
    return syncSideBySide(QStringList(distinct.begin(), distinct.end()), true).isEmpty();
}

} // namespace pelm
