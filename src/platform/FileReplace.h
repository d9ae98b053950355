#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// Replaces the file at `path` whole: the bytes go to a new temporary file beside it, synced to the disk when
// `synced`, which is then renamed over the old one, so readers see the old file or the new one and never a mixture.
// Everything goes through the system's own calls so that whichever call fails (the open, a write, the sync, the
// close or the rename) says why in the system's words, such as "No space left on device"; QSaveFile took a disk that
// filled during the write as a short write with no error, and its reason was then "Unknown error". On failure the
// old file stays as it was and no temporary file is left. The new file keeps the permissions of the file it
// replaces; a new file gets the process's default (its umask applies); ownerOnly: readable and writable by its owner
// only. A symbolic link at the path is itself replaced.
//
// failedStep, when given, says which step failed, for a message that tells "cannot create" from "cannot write":
// Create when the new file could not be made or could not take the name, Write when it was made and its bytes
// could not be written out.
enum class FileReplaceStep { Create, Write };
bool replaceFile(const QString& path, const QByteArray& bytes, bool ownerOnly, bool synced, QString& errorText,
    FileReplaceStep* failedStep = nullptr);

} // namespace pelm
