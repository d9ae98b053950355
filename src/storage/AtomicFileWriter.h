#pragma once

#include "platform/FileReplace.h"

#include <QByteArray>
#include <QString>

namespace pelm {

// Replaces a file whole through replaceFile: the bytes go to a temporary file in the same folder, which is then
// renamed over the old one, so a crash or a full disk never leaves half a file. On failure the old file stays as it
// was, no temporary file is left, and errorText takes the system's reason for whatever failed (such as "No space
// left on device"). The new file keeps the permissions of the file it replaces; a new file gets the process's
// default (its umask applies). ownerOnly: the new file is readable and writable by its owner only.
class AtomicFileWriter {
public:
    // The new file is synced to the disk before it replaces the old one. A symbolic link at the path stays:
    // the file it points to is replaced, with the temporary file beside that one. failedStep: as replaceFile's.
    static bool write(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText,
        FileReplaceStep* failedStep = nullptr);

    // The same replace without the sync, for a file whose last changes may be lost on a power cut (the
    // rename still gives readers the old file or the new one, never a mixture). Only for files whose
    // content is rebuilt or sent again anyway; a file whose loss loses stored data goes through write.
    // A symbolic link at the path is itself replaced by the new file, so that a later sync of the path's
    // folder covers the new name.
    static bool writeUnsynced(const QString& path, const QByteArray& bytes, QString& errorText, bool ownerOnly = false);
};

} // namespace pelm
