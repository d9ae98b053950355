/*
 * Sets and clears a file's immutable flag through the Linux file-flag ioctls. The constructor sets
 * it, and the destructor clears it only when setting it succeeded.
 */
#include "support/ImmutableFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

ImmutableFile::ImmutableFile(const QString& path)
    : m_path(path)
{
    m_set = setFlag(true);
}

ImmutableFile::~ImmutableFile()
{
    if (m_set)
        setFlag(false);
}

bool ImmutableFile::setFlag(bool on)
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_problem
            = QStringLiteral("%1 could not be opened: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    int flags = 0;
    // The flags are read first and only the immutable bit is changed, so the file's other flags
    // are kept.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // errno is read here, before close, which could change it.
    if (!done)
        m_problem = QStringLiteral("the immutable flag could not be %1 on %2: %3")
                        .arg(on ? QStringLiteral("set") : QStringLiteral("cleared"), m_path,
                            QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return done;
}

} // namespace testsupport
