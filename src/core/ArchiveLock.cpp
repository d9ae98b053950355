/*
 * Gives each archive path and each folder one shared lock entry from static registries, then takes
 * them in a fixed order: the archive's recursive mutex, the folder's mutex, and for the first
 * holder in the folder an exclusive flock on the lock file. All waits share one deadline, so the
 * constructor waits at most about the time-out in total. The folder mutex is held only while the
 * holder count and descriptor change; the archive mutex is held until destruction. The destructor
 * releases in reverse, and the last holder of a folder unlocks and closes the lock file.
 */
#include "core/ArchiveLock.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Entries are never removed from the registry, so every path once locked keeps its entry for the
// life of the process.
struct ArchiveLock::ArchiveEntry {
    // Recursive, so an owner that holds an archive across load, merge and save can still call the
    // operations that take the lock themselves.
    std::recursive_timed_mutex mutex;
};

struct ArchiveLock::FolderEntry {
    std::timed_mutex mutex;
    int holders = 0; // threads of this process holding an archive of the folder
    int fd = -1; // the lock file, open and locked while holders > 0
};

namespace {

// Atomic so a test can change it while other threads construct locks.
std::atomic<int> g_timeoutMs { 5000 };

using Clock = std::chrono::steady_clock;

QString inUseText(const QString& key)
{
    return QStringLiteral("The archive %1 is in use and could not be opened.").arg(key);
}

}

int ArchiveLock::defaultTimeoutMs() { return g_timeoutMs.load(); }

void ArchiveLock::setDefaultTimeoutMs(int ms) { g_timeoutMs.store(ms); }

QString ArchiveLock::keyFor(const QString& archivePath)
{
    // Only the folder is resolved, so a key exists before the archive file does; two spellings of
    // one folder, such as "/d/x/../m/Jan.zip" and "/d/m/Jan.zip", give one key, and a folder that
    // does not exist falls back to its cleaned path.
    const QFileInfo info(pelm::toLocalPath(archivePath));
    const QString folder = info.absolutePath();
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return pelm::joinPath(resolved.isEmpty() ? QDir::cleanPath(folder) : resolved, info.fileName());
}

ArchiveLock::ArchiveLock(const QString& archivePath, int timeoutMs)
{
    // Function-local statics are built once, thread-safely; the registry mutex guards only the
    // lookups, never a wait.
    static std::mutex registryMutex;
    static QHash<QString, std::shared_ptr<ArchiveEntry>> archives;
    static QHash<QString, std::shared_ptr<FolderEntry>> folders;

    // A negative time-out is treated as 0: each lock is tried once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const QString key = keyFor(archivePath);
    const QString folder = pelm::folderOf(key);
    {
        std::lock_guard guard(registryMutex);
        auto& archive = archives[key];
        if (!archive)
            archive = std::make_shared<ArchiveEntry>();
        m_archive = archive;
        auto& folderEntry = folders[folder];
        if (!folderEntry)
            folderEntry = std::make_shared<FolderEntry>();
        m_folder = folderEntry;
    }

    // Recursive: a thread that already holds this archive gets it again at once.
    if (!m_archive->mutex.try_lock_until(deadline)) {
        m_errorText = inUseText(key);
        return;
    }
    if (!m_folder->mutex.try_lock_until(deadline)) {
        m_archive->mutex.unlock();
        m_errorText = inUseText(key);
        return;
    }
    // Only the first holder in the process takes the flock; later holders in the same process rely
    // on it. A thread that re-enters the same archive adds a second holder, balanced by its second
    // destructor.
    if (m_folder->holders == 0) {
        const QByteArray lockPath = QFile::encodeName(pelm::joinPath(folder, QString::fromLatin1(LockFileName)));
        // O_CLOEXEC keeps a started child process from inheriting the descriptor and with it the
        // lock.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // A folder we cannot write to (an archive copy on read-only media) is read without the
        // cross-process lock; the threads of this process are still serialised.
        if (fd >= 0) {
            for (;;) {
                // flock cannot time out, so the non-blocking call is retried every 20 ms until the
                // deadline.
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    break;
                if (errno != EWOULDBLOCK && errno != EINTR)
                    break;
                if (Clock::now() >= deadline) {
                    ::close(fd);
                    m_folder->mutex.unlock();
                    m_archive->mutex.unlock();
                    m_errorText = QStringLiteral("The archive %1 is in use by another program.").arg(key);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            m_folder->fd = fd;
        }
    }
    // The folder mutex is released here, but the archive mutex stays held until the destructor.
    ++m_folder->holders;
    m_folder->mutex.unlock();
    m_owned = true;
}

ArchiveLock::~ArchiveLock()
{
    if (!m_owned)
        return;
    // No time-out here: the holder count must be lowered whatever happens.
    m_folder->mutex.lock();
    // fd is -1 when the lock file could not be opened, and then there is nothing to unlock.
    if (--m_folder->holders == 0 && m_folder->fd >= 0) {
        ::flock(m_folder->fd, LOCK_UN);
        ::close(m_folder->fd);
        m_folder->fd = -1;
    }
    m_folder->mutex.unlock();
    // The archive is released last, the reverse of the order in which the locks were taken.
    m_archive->mutex.unlock();
}
