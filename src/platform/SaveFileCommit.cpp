/*
 * Helpers that make a file replacement last: commit a QSaveFile only after a good flush, and sync
 * a folder so that a renamed name survives.
 */
#include "platform/SaveFileCommit.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pelm {

bool commitSaveFile(QSaveFile& file)
{
    // A failed flush drops the temporary file, so commit() is never reached.
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    // close() may change errno, so the fsync error is saved and restored for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace pelm
