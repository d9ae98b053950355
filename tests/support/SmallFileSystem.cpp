#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

SmallFileSystem::SmallFileSystem(const QString& folder, int kib)
    : m_folder(folder)
{
    if (!QDir().mkpath(folder)) {
        m_problem = QStringLiteral("the folder %1 could not be made").arg(folder);
        return;
    }
    m_options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, m_options.constData())
        != 0) {
        m_problem = QStringLiteral("a tmpfs could not be mounted on %1: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so a file still open somewhere does not keep the mount in the test's folder.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool SmallFileSystem::fill(const QString& fileName) { return m_mounted && fillFolder(m_folder, fileName); }

bool SmallFileSystem::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", flags, m_options.constData()) == 0;
}

bool SmallFileSystem::fillFolder(const QString& folder, const QString& fileName)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(fileName));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    // Bounded: the file system holds a known, small number of blocks. tmpfs gives room by whole pages, so
    // once a page-sized write finds none, not one byte more fits.
    int error = 0;
    for (int i = 0; i < 1 << 20 && error == 0; ++i) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            error = errno;
    }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace testsupport
