#include "platform/FileReplace.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelm {

bool replaceFile(const QString& path, const QByteArray& bytes, bool ownerOnly, bool synced, QString& errorText,
    FileReplaceStep* failedStep)
{
    const auto failedAt = [failedStep](FileReplaceStep step) {
        if (failedStep)
            *failedStep = step;
    };
    const QByteArray target = QFile::encodeName(path);
    struct stat existing { };
    const bool replaces = ::stat(target.constData(), &existing) == 0;
    // A new file is made with the default mode, so the process's umask applies as it does to any new file. One
    // that replaces another starts as the owner's alone and only then takes the old one's permissions, so the
    // new bytes are never open to more people than the old ones were.
    const mode_t mode = ownerOnly || replaces ? 0600 : 0666;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        errorText = QString::fromLocal8Bit(std::strerror(errno));
        failedAt(FileReplaceStep::Create);
        return false;
    }
    const auto fail = [&](int error, FileReplaceStep step = FileReplaceStep::Write) {
        failedAt(step);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        errorText = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    if (!ownerOnly && replaces && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return fail(errno);
    // A disk that fills takes some of a write and refuses only the next one, which gives the reason.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        written += n;
    }
    if (synced && ::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno, FileReplaceStep::Create);
    return true;
}

} // namespace pelm
