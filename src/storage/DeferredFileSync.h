#pragma once

#include <QString>

namespace pelm {

// Brings files that were replaced without a sync (AtomicFileWriter::writeUnsynced) to the disk within about a
// period, whether or not anything else is written later: a background thread syncs every file marked since
// its last round, and their folders. It runs only while files are marked, and syncs what is still marked when
// the process ends normally.
class DeferredFileSync {
public:
    static constexpr int PeriodMs = 1000;

    // The file at the path is synced within about a period.
    static void mark(const QString& path);
    // Syncs every marked file now and waits for it; false when one could not be synced.
    static bool syncMarked();
    // Syncs the files now, and their folders so that new names last as well; many files are synced side by
    // side, so that their disk flushes overlap. False when a file or folder could not be synced (a missing
    // file is no failure).
    static bool syncNow(const QStringList& paths);
    // Syncs the folders now (each once), so that names made or replaced in them last; side by side as well.
    static bool syncFolders(const QStringList& folders);
};

} // namespace pelm
