#include "platform/SaveFileCommit.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pelm {

bool commitSaveFile(QSaveFile& file, QString* errorText)
{
    if (!file.flush()) {
        // Cancelling puts a reason of its own in place of the system's.
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    if (errorText)
        *errorText = file.errorString();
    return false;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace pelm
