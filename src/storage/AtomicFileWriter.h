#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// Replaces a file whole: the bytes go to a temporary file in the same folder, which is then renamed over
// the old one, so a crash or a full disk never leaves half a file.
class AtomicFileWriter {
public:
    // ownerOnly: the new file is readable and writable by its owner only. On failure answers false and
    // puts the reason into errorText. The new file is synced to the disk before it replaces the old one.
    static bool write(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText);

    // The same replace without the sync, for a file whose last changes may be lost on a power cut (the
    // rename still gives readers the old file or the new one, never a mixture). Only for files whose
    // content is rebuilt or sent again anyway; a file whose loss loses stored data goes through write.
    // The new file keeps the permissions of the file it replaces; a new file gets the process's default.
    // ownerOnly: the new file is readable and writable by its owner only, as write makes it.
    static bool writeUnsynced(const QString& path, const QByteArray& bytes, QString& errorText, bool ownerOnly = false);
};

} // namespace pelm
