#pragma once

class QSaveFile;
class QString;

namespace pelm {

// Commits a QSaveFile only when every buffered byte reached the temporary file. QSaveFile::commit() in
// Qt 6.4 renames even when its final flush failed (a full disk, a size limit), which would put a cut-off
// file in place of the good one. On failure the temporary file is dropped and the old file stays.
bool commitSaveFile(QSaveFile& file);

// A name made, replaced or removed in the folder lasts a power cut only once the folder itself is synced.
// False (errno set) when the folder cannot be opened or synced.
bool syncFolder(const QString& folder);

} // namespace pelm
