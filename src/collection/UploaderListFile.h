#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <mutex>

// The uploader list "OptexAIOIP.txt" in the program folder: which address last uploaded a count file for
// which counter. One line per counter, "address,site id,device id,yyyymmdd hhnnss" (local time), sorted
// without regard to letter case (locale-aware), lines that differ only in letter case kept once, single-
// byte text in the ANSI code page without byte-order mark, every line ended with CR LF.
//
// The FTP server's upload handler rewrites it on the GUI thread while the import reads it on its own
// thread: every read and every update holds one process-wide lock, an update reloads the file, changes it
// and replaces it whole in one step, so a reader never sees half a file and no update is lost.
class UploaderListFile {
public:
    static QString FileName(); // "OptexAIOIP.txt"
    static QString FilePath(); // the file in the program folder

    // The lines of the file, sorted and without case-insensitive duplicates; empty lines are skipped.
    // False with the reason when the file cannot be read; a missing file is an empty list and true.
    static bool ReadLines(const QString& path, QStringList& lines, QString& errorText);

    // Reload, drop the line of exactly this site and device (second and third field, letter case
    // counts), add "address,site,device,time" in its sorted place, and replace the file. A file that
    // exists but may not be written is left as it is. False with the reason on any failure.
    static bool Update(const QString& path, const QString& address, const QString& siteId, const QString& deviceId,
        const pelm::DateTime& uploadTime, QString& errorText);

    // Sorts case-insensitively (locale-aware, stable) and keeps the first of lines equal but for case.
    static QStringList SortedUnique(const QStringList& lines);

    // The lock every reader and writer of the file holds.
    static std::mutex& FileMutex();
};
