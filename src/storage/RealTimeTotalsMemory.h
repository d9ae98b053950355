#pragma once

#include "storage/RealTimeTotalsFile.h"

#include <QString>

#include <functional>

namespace pelm {

// The process's one copy of the counters' running totals, by totals file. Count events change the copy
// in memory; a background thread writes each changed file within FlushDelayMs and a write (well under
// 20 ms), and everything still unwritten when the process ends normally. Every reader and writer in the
// process goes through it (RealTimeTotalsFile), so nobody reads a file that lags behind. A file changed
// from outside while the copy has nothing unwritten is read again.
//
// A file that cannot be written (the data folder full or not writable) keeps its totals in memory and is tried
// again every RetryDelayMs: the count events wait and reach the file once there is room. The process counts
// them, each call of changeLater being one event, until their totals are on disk: the operator is told once
// when writes start failing and once when they succeed again, and the end of the process says how many never
// reached the disk.
//
// Callers hold RealTimeTotalsFile::lockFor(path) around each call on a path, as around the file itself.
class RealTimeTotalsMemory {
public:
    // Events within this time share one write of their file.
    static constexpr int FlushDelayMs = 2;
    // After a failed write the file is tried again this much later.
    static constexpr int RetryDelayMs = 1000;

    // The totals as they stand: from memory, else from the file (then remembered).
    static RealTimeTotalsFile::ReadResult current(const QString& path, RealTimeTotalsFile::Totals& totals);
    // The totals change in memory only, by one count event; the file follows within the delay.
    static void changeLater(const QString& path, const RealTimeTotalsFile::Totals& totals);
    // The file was just written with these totals by the caller.
    static void written(const QString& path, const RealTimeTotalsFile::Totals& totals);
    // Writes every change still in memory now and waits for it; answers what could not be written.
    static RealTimeTotalsFile::Unwritten flush();
    // The last write of the process, synced, after the last count event: the background writer stops, and the
    // answer is what never reached the disk. The end of the process writes anything that comes later.
    static RealTimeTotalsFile::Unwritten flushAtExit();

    // Told the text for the operator, once when the totals files cannot be written and once when they are written
    // again; called on the thread that writes, with the writes held up meanwhile, so it only passes the text on.
    // Once this returns, the notice it replaces is not running and never runs again. Empty: nobody is told.
    static void setOnWriteNotice(std::function<void(const QString& text)> notice);
};

} // namespace pelm
