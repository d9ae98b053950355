#include "core/FileUtils.h"
#include "platform/SaveFileCommit.h"

#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool statPath(const QString& path, struct stat& st)
{
    if (path.isEmpty())
        return false;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The running executable, compared by device and inode so that a link or another spelling of its
// path still counts as the same file.
bool isOwnExecutable(const QString& path)
{
    struct stat file;
    struct stat self;
    if (!statPath(path, file) || ::stat("/proc/self/exe", &self) != 0)
        return false;
    return file.st_dev == self.st_dev && file.st_ino == self.st_ino;
}

// Closes a descriptor when the scope ends.
class FdCloser {
public:
    explicit FdCloser(int fd)
        : m_fd(fd)
    {
    }
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// Another process holds an exclusive flock() or an fcntl() write lock on the open file.
bool lockedByAnotherProcess(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return true;
    } else {
        ::flock(fd, LOCK_UN);
    }
    struct flock probe { };
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// One level of the listing. `chain` holds the canonical folders being listed above this one, so that a
// link back to one of them cannot make the descent endless.
void listFolder(const QString& folder, const QString& mask, bool descend, QStringList& list, QSet<QString>& chain)
{
    const QString base = pelm::includeTrailingDelimiter(folder);
    const QDir dir(base);
    const QString canonical = dir.canonicalPath();
    if (canonical.isEmpty() || chain.contains(canonical))
        return;
    chain.insert(canonical);

    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (pelm::isHiddenName(name) || !pelm::matchesMask(name, mask))
            continue;
        if (entry.isDir()) {
            if (descend)
                listFolder(base + name, mask, descend, list, chain);
            continue;
        }
        // Sockets, pipes, devices and dangling links are the system entries of this platform.
        if (!entry.isFile())
            continue;
        list.append(base + name);
    }
    chain.remove(canonical);
}

} // namespace

QString GetApplicationVersion(const QString& fileName)
{
    QString path = pelm::joinPath(pelm::programFolder(), fileName);
    path.replace(QStringLiteral("/./"), QStringLiteral("/"));
    return GetFileVersionText(path);
}

QString GetFileVersionText(const QString& path)
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;
    if (!GetFileVersionNumbers(path, major, minor, release, build))
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

bool GetFileVersionNumbers(const QString& path, quint16& major, quint16& minor, quint16& release, quint16& build)
{
    if (!isOwnExecutable(path))
        return false;
    major = static_cast<quint16>(PELM_VERSION_MAJOR);
    minor = static_cast<quint16>(PELM_VERSION_MINOR);
    release = static_cast<quint16>(PELM_VERSION_RELEASE);
    build = static_cast<quint16>(PELM_VERSION_BUILD);
    return true;
}

void ListFilesRecursive(const QString& folder, const QString& mask, bool descend, QStringList& list)
{
    QSet<QString> chain;
    listFolder(folder, mask, descend, list, chain);
    std::stable_sort(
        list.begin(), list.end(), [](const QString& a, const QString& b) { return pelm::compareText(a, b) < 0; });
}

bool CopyFileKeepDate(const QString& source, const QString& destination, bool ownerOnly)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    struct stat sourceInfo;
    if (::fstat(in.handle(), &sourceInfo) != 0)
        return false;

    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file before a byte is in it, so the content is never readable by others, not
    // even for a moment; the old destination's permissions do not carry over.
    const mode_t mode = ownerOnly ? mode_t(S_IRUSR | S_IWUSR) : mode_t(sourceInfo.st_mode & 0777);
    if (::fchmod(out.handle(), mode) != 0) {
        out.cancelWriting();
        return false;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got) {
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    // The date goes onto the temporary file, which keeps it through the rename.
    const struct timespec times[2] = { { 0, UTIME_OMIT }, sourceInfo.st_mtim };
    // Buffered bytes written after the date would change it again, so they go out first.
    if (!out.flush() || ::futimens(out.handle(), times) != 0) {
        out.cancelWriting();
        return false;
    }
    return pelm::commitSaveFile(out);
}

bool IsFileInUse(const QString& path)
{
    if (path.isEmpty() || pelm::OpenUploads::contains(path))
        return true;
    // Non-blocking, so that probing a named pipe cannot hang the caller.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return true;
    // Closing the probe would drop fcntl() locks this process holds on the file; the program takes none.
    const FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return lockedByAnotherProcess(fd);
}

int CountOccurrences(const QString& text, const QString& part)
{
    if (part.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(part, from);
        if (at < 0)
            return count;
        ++count;
        from = at + part.size();
    }
}

bool IsIPAddress(const QString& text)
{
    std::array<int, 4> numbers {};
    return ReadIPAddressNumbers(text, numbers);
}

bool ReadIPAddressNumbers(const QString& text, std::array<int, 4>& numbers)
{
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('"')
            || c == QLatin1Char('\'')) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    if (pieces.size() != 4)
        return false;
    std::array<int, 4> read {};
    for (size_t i = 0; i < read.size(); ++i) {
        const auto value = pelm::tryParseInt(pieces[qsizetype(i)]);
        if (!value || *value < 0)
            return false;
        read[i] = *value;
    }
    numbers = read;
    return true;
}

quint64 GetFileSize64(const QString& path)
{
    struct stat st;
    if (!statPath(path, st) || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<quint64>(st.st_size);
}
