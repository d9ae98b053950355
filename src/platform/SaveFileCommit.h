#pragma once

class QSaveFile;

namespace pelm {

// Commits a QSaveFile only when every buffered byte reached the temporary file. QSaveFile::commit() in
// Qt 6.4 renames even when its final flush failed (a full disk, a size limit), which would put a cut-off
// file in place of the good one. On failure the temporary file is dropped and the old file stays.
bool commitSaveFile(QSaveFile& file);

} // namespace pelm
