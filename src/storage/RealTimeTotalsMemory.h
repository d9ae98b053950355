#pragma once

#include "storage/RealTimeTotalsFile.h"

#include <QString>

namespace pelm {

// The process's one copy of the counters' running totals, by totals file. Count events change the copy
// in memory; a background thread writes each changed file within FlushDelayMs and a write (well under
// 20 ms), and everything still unwritten when the process ends normally. Every reader and writer in the
// process goes through it (RealTimeTotalsFile), so nobody reads a file that lags behind. A file changed
// from outside while the copy has nothing unwritten is read again.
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
    // The totals change in memory only; the file follows within the delay.
    static void changeLater(const QString& path, const RealTimeTotalsFile::Totals& totals);
    // The file was just written with these totals by the caller.
    static void written(const QString& path, const RealTimeTotalsFile::Totals& totals);
    // Writes every change still in memory now and waits for it.
    static void flush();
};

} // namespace pelm
