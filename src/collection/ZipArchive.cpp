/*
 * Wraps libzip for one archive per object. Each open first discards any archive still held, and
 * every failing step reports through fail(), which appends libzip's own message while an archive
 * is open. Added entries are deflated at level 1 and replace an entry of the same name. Extraction
 * streams an entry in 256 KiB blocks into a QSaveFile that is renamed into place only after the
 * whole entry was read and flushed. close() writes the changes or, when that fails, drops them;
 * syncToDisk works by path and needs no open archive.
 */
#include "collection/ZipArchive.h"
#include "platform/SaveFileCommit.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// zip_open reports its failure only as an integer code, with no archive to ask, so the code is
// turned into libzip's message through a temporary zip_error_t that must be finalised afterwards.
QString openErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Closes an entry opened for reading when the scope ends.
class EntryReader {
public:
    // A null file is accepted and closes nothing, so zip_fopen_index's result can be handed over
    // before it is checked.
    explicit EntryReader(zip_file_t* file)
        : m_file(file)
    {
    }
    ~EntryReader()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    zip_file_t* get() const { return m_file; }

private:
    zip_file_t* m_file;
};

} // namespace

ZipArchive::~ZipArchive() { discard(); }

bool ZipArchive::openForUpdate(const QString& path)
{
    // An archive still open from an earlier call is dropped with its unwritten changes, never
    // written.
    discard();
    m_path = path;
    m_error.clear();
    int code = 0;
    // With ZIP_CREATE an existing archive is opened, and a missing file gives an empty archive.
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &code);
    if (!m_archive) {
        m_error = QStringLiteral("Cannot open archive %1: %2").arg(path, openErrorText(code));
        return false;
    }
    return true;
}

bool ZipArchive::openForReading(const QString& path)
{
    discard();
    m_path = path;
    m_error.clear();
    int code = 0;
    // Read-only: a missing file fails here instead of starting a new archive.
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        m_error = QStringLiteral("Cannot open archive %1: %2").arg(path, openErrorText(code));
        return false;
    }
    return true;
}

// Always returns false so callers can write "return fail(...)".
bool ZipArchive::fail(const QString& what)
{
    m_error = what;
    if (m_archive)
        m_error += QStringLiteral(": ") + QString::fromLocal8Bit(zip_error_strerror(zip_get_error(m_archive)));
    return false;
}

bool ZipArchive::addFile(const QString& filePath, const QString& entryName)
{
    if (!m_archive)
        return fail(QStringLiteral("No archive is open"));
    // Offset 0 and length -1 take the whole file.
    zip_source_t* source = zip_source_file(m_archive, QFile::encodeName(filePath).constData(), 0, -1);
    if (!source)
        return fail(QStringLiteral("Cannot read %1").arg(filePath));
    const zip_int64_t index
        = zip_file_add(m_archive, entryName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add does not take the source when it fails, so it is freed here; on success the
        // archive owns it.
        zip_source_free(source);
        return fail(QStringLiteral("Cannot add %1").arg(filePath));
    }
    // Level 1 is deflate's fastest setting; a failure here leaves the entry added but reports the
    // call as failed.
    if (zip_set_file_compression(m_archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0)
        return fail(QStringLiteral("Cannot add %1").arg(filePath));
    return true;
}

bool ZipArchive::addBytes(const QByteArray& bytes, const QString& entryName, qint64 modifiedSecs)
{
    if (!m_archive)
        return fail(QStringLiteral("No archive is open"));
    // freep 0 means libzip never frees the buffer, which stays owned by the QByteArray.
    zip_source_t* source = zip_source_buffer(m_archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source)
        return fail(QStringLiteral("Cannot add %1").arg(entryName));
    const zip_int64_t index
        = zip_file_add(m_archive, entryName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return fail(QStringLiteral("Cannot add %1").arg(entryName));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(m_archive, entry, ZIP_CM_DEFLATE, 1) != 0
        || zip_file_set_mtime(m_archive, entry, static_cast<time_t>(modifiedSecs), 0) != 0)
        return fail(QStringLiteral("Cannot add %1").arg(entryName));
    return true;
}

// Without an open archive the count is 0.
qint64 ZipArchive::entryCount() const { return m_archive ? zip_get_num_entries(m_archive, 0) : 0; }

QString ZipArchive::entryName(qint64 index) const
{
    if (!m_archive || index < 0)
        return {};
    // ZIP_FL_ENC_GUESS makes libzip return the name as UTF-8 whatever encoding it detects; an
    // index past the end gives null, hence the empty text.
    const char* name = zip_get_name(m_archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

bool ZipArchive::extractEntry(qint64 index, const QString& targetPath)
{
    // A negative index is reported with the same text as a missing archive.
    if (!m_archive || index < 0)
        return fail(QStringLiteral("No archive is open"));
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t info;
    zip_stat_init(&info);
    // The entry's details are read first so its modification time can be given to the extracted
    // file.
    if (zip_stat_index(m_archive, entry, 0, &info) != 0)
        return fail(QStringLiteral("Cannot read entry %1").arg(index));
    const EntryReader reader(zip_fopen_index(m_archive, entry, 0));
    if (!reader.get())
        return fail(QStringLiteral("Cannot read %1").arg(entryName(index)));

    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString()));
    // Left uninitialised because zip_fread fills each block before any of it is written.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        // A damaged entry (bad data or checksum) fails here, before anything is renamed into place.
        const zip_int64_t got = zip_fread(reader.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        // The failure belongs to the entry handle, not the archive, so the message is built here
        // rather than through fail().
        if (got < 0) {
            m_error = QStringLiteral("Cannot read %1: %2")
                          .arg(entryName(index),
                              QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(reader.get()))));
            out.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        // A short write means a full disk or a similar failure; the partial temporary file is
        // thrown away.
        if (out.write(buffer.constData(), got) != got) {
            m_error = QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString());
            out.cancelWriting();
            return false;
        }
    }
    // QSaveFile buffers writes, so a failing final write shows up only at flush; checking it first
    // keeps a cut-off file from being committed.
    if (!out.flush()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString());
        out.cancelWriting();
        return false;
    }
    // Only set when the archive records a time for the entry; otherwise the file keeps the time of
    // extraction.
    if (info.valid & ZIP_STAT_MTIME)
        out.setFileTime(QDateTime::fromSecsSinceEpoch(info.mtime), QFileDevice::FileModificationTime);
    // Only here does the extracted file appear at targetPath.
    if (!pelm::commitSaveFile(out)) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(targetPath, out.errorString());
        return false;
    }
    return true;
}

bool ZipArchive::close()
{
    if (!m_archive)
        return true;
    if (zip_close(m_archive) != 0) {
        // The libzip message is read while the archive still exists; discard() afterwards frees
        // it, so the two calls cannot swap.
        fail(QStringLiteral("Cannot write archive %1").arg(m_path));
        discard();
        return false;
    }
    // A successful zip_close has freed the archive itself, so the pointer is only cleared.
    m_archive = nullptr;
    return true;
}

bool ZipArchive::syncToDisk(const QString& path, QString& errorText)
{
    const bool folder = QFileInfo(path).isDir();
    // Folders need O_DIRECTORY; a read-only descriptor is enough for fsync.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    bool ok = fd >= 0;
    if (ok) {
        ok = ::fsync(fd) == 0;
        // close() may overwrite errno, and the error text must report what fsync said.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    if (!ok)
        errorText = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return ok;
}

void ZipArchive::discard()
{
    // Safe to repeat: the pointer is cleared, so the destructor after close() or a failed open
    // does nothing.
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
}
