#include "storage/DeferredFileSync.h"

#include <QFile>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pelm {

namespace {

    // The file as it is now at the path: the one the last replace put there.
    void syncFile(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fdatasync(fd);
        ::close(fd);
    }

    void syncAll(const QSet<QString>& paths)
    {
        for (const QString& path : paths)
            syncFile(path);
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
            syncAll(m_marked);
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

        void syncMarked()
        {
            QSet<QString> batch;
            {
                std::lock_guard guard(m_mutex);
                batch.swap(m_marked);
            }
            syncAll(batch);
        }

    private:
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
                syncAll(batch);
                lock.lock();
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

void DeferredFileSync::syncMarked() { syncer().syncMarked(); }

} // namespace pelm
