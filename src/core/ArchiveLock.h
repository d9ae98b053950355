#pragma once

#include <QString>
#include <memory>

// Serialises every access to one month archive. Inside the process the import thread and the windows
// meet on one recursive lock per archive (keyed by its resolved absolute path), so an owner may also
// hold it across a whole load, merge and save. Other processes are kept out by an advisory lock on a
// hidden lock file in the archive's folder, taken while any thread of this process holds an archive
// of that folder. Waiting is bounded: a lock not obtained within the time-out is reported, never
// assumed.
class ArchiveLock {
public:
    explicit ArchiveLock(const QString& archivePath, int timeoutMs = defaultTimeoutMs());
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    bool owned() const { return m_owned; }
    // Why the lock was not obtained; empty when owned.
    const QString& errorText() const { return m_errorText; }

    // The key under which an archive is locked: its absolute path with the folder resolved.
    static QString keyFor(const QString& archivePath);

    // How long an archive operation waits for a busy archive (5 seconds); tests shorten it.
    static int defaultTimeoutMs();
    static void setDefaultTimeoutMs(int ms);

    // The lock file that other processes meet on, in the archive's folder.
    static constexpr const char* LockFileName = ".pelmarchive.lock";

private:
    struct ArchiveEntry;
    struct FolderEntry;
    std::shared_ptr<ArchiveEntry> m_archive;
    std::shared_ptr<FolderEntry> m_folder;
    bool m_owned = false;
    QString m_errorText;
};
