#include "storage/AtomicFileWriter.h"
#include "platform/SaveFileCommit.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelm {

bool AtomicFileWriter::write(const QString& path, const QByteArray& bytes, bool ownerOnly, QString& errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = file.errorString();
        return false;
    }
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!pelm::commitSaveFile(file, &errorText))
        return false;
    return true;
}

bool AtomicFileWriter::writeUnsynced(const QString& path, const QByteArray& bytes, QString& errorText, bool ownerOnly)
{
    const QByteArray target = QFile::encodeName(path);
    // A new name beside the target; made with the default mode, so the process's umask applies as it does
    // to any new file, or for the owner alone.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const auto fail = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        errorText = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    // A replaced file keeps its permissions.
    struct stat existing { };
    if (!ownerOnly && ::stat(target.constData(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return fail(errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        written += n;
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    return true;
}

} // namespace pelm
