/*
 * Keeps a monthly zip archive of day files in memory and replaces it on disk in one step. open
 * reads the whole file into a libzip buffer source and keeps the original bytes. find and read
 * look entries up without regard to letter case, and read checks each entry's CRC. put queues new
 * or replacing data, keeping each buffer alive in m_pending and recording it in m_puts. commit
 * first tries build, which copies unchanged entries straight from the original bytes, and falls
 * back to letting libzip rewrite the buffer; writeOut then replaces the file, and once a write is
 * attempted the object is closed again by discard.
 */
#include "core/MonthlyArchive.h"
#include "core/ZipBuilder.h"
#include "platform/SaveFileCommit.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The test hook and its lock are function-local statics, so they exist at first use whatever the
// order of static initialisation.
std::mutex& failureMutex()
{
    static std::mutex m;
    return m;
}

std::function<bool(const QString&)>& writeFailure()
{
    static std::function<bool(const QString&)> fails;
    return fails;
}

// Answers false when no hook is set. The lock keeps the hook from being replaced while it is being
// called.
bool writeFails(const QString& path)
{
    std::lock_guard guard(failureMutex());
    return writeFailure() && writeFailure()(path);
}

QString zipErrorText(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

}

// Destroying an archive that was never committed throws its queued changes away; the file on disk
// is not touched.
MonthlyArchive::~MonthlyArchive() { discard(); }

void MonthlyArchive::setWriteFailureForTests(std::function<bool(const QString& path)> fails)
{
    std::lock_guard guard(failureMutex());
    writeFailure() = std::move(fails);
}

// Leaves the object closed: no libzip handles, no queued puts, no original bytes. A second call
// finds nothing to free.
void MonthlyArchive::discard()
{
    if (m_zip) {
        zip_discard(m_zip);
        m_zip = nullptr;
    }
    if (m_source) {
        zip_source_free(m_source);
        m_source = nullptr;
    }
    m_pending.clear();
    m_puts.clear();
    m_original.clear();
}

QString MonthlyArchive::archivePathFor(const QString& dayFilePath)
{
    const QString path = pelm::toLocalPath(dayFilePath);
    const QString folder = pelm::folderOf(path);
    const QString name = pelm::fileNameOf(path);
    // The archive sits beside the day file. Characters 6 and 7 of the file name are dropped and
    // the extension becomes ".zip", so "AB1234CD.dat" gives "AB1234.zip".
    const QString joined = folder + name.left(6) + name.mid(8, 100);
    // The last '.', '/' or ':' decides the outcome: only a dot after the last folder or drive
    // delimiter marks an extension to replace; otherwise ".zip" is appended.
    const qsizetype delimiter = std::max({ joined.lastIndexOf(QLatin1Char('.')), joined.lastIndexOf(QLatin1Char('/')),
        joined.lastIndexOf(QLatin1Char(':')) });
    if (delimiter >= 0 && joined.at(delimiter) == QLatin1Char('.'))
        return joined.left(delimiter) + QStringLiteral(".zip");
    return joined + QStringLiteral(".zip");
}

std::time_t MonthlyArchive::entryTimeOf(std::time_t fileTime)
{
    std::tm parts {};
    if (!localtime_r(&fileTime, &parts))
        return fileTime;
    // Zip entry times have two-second resolution, so an odd second is rounded down: 10:15:07
    // becomes 10:15:06. When the local time cannot be split, the time is returned unchanged.
    return fileTime - (parts.tm_sec & 1);
}

bool MonthlyArchive::open(const QString& archivePath, bool create, QString& errorText)
{
    // Any earlier archive is dropped without being written.
    discard();
    m_path = archivePath;
    QByteArray bytes;
    QFile file(archivePath);
    // An existing file is read whole into memory. A missing file is accepted only when create is
    // set, and the archive then starts from no bytes.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            errorText = QStringLiteral("Cannot open the archive %1: %2").arg(archivePath, file.errorString());
            return false;
        }
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            errorText = QStringLiteral("Cannot read the archive %1: %2").arg(archivePath, file.errorString());
            return false;
        }
        // libzip takes an empty file for an empty archive; here it is a damaged one.
        if (bytes.isEmpty()) {
            errorText = QStringLiteral("The archive %1 is empty or damaged.").arg(archivePath);
            return false;
        }
    } else if (!create) {
        errorText = QStringLiteral("The archive %1 does not exist.").arg(archivePath);
        return false;
    }

    zip_error_t error;
    zip_error_init(&error);
    // libzip takes over a malloc'd copy: when it writes the new archive it shares the unchanged start
    // of the old bytes with the new buffer and frees them itself, so they cannot be memory of ours.
    void* copy = nullptr;
    // With no bytes the copy stays null, and the buffer source is created empty.
    if (!bytes.isEmpty()) {
        copy = std::malloc(size_t(bytes.size()));
        if (!copy) {
            errorText = QStringLiteral("Cannot open the archive %1: out of memory").arg(archivePath);
            return false;
        }
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    // The argument 1 lets libzip free the copy together with the source.
    m_source = zip_source_buffer_create(copy, zip_uint64_t(bytes.size()), 1, &error);
    if (!m_source) {
        // Whether libzip already released the copy is not told; a leak on this out-of-memory path is
        // the safe side.
        errorText = QStringLiteral("Cannot open the archive %1: %2").arg(archivePath, zipErrorText(&error));
        zip_error_fini(&error);
        return false;
    }
    m_zip = zip_open_from_source(m_source, create ? ZIP_CREATE : 0, &error);
    if (!m_zip) {
        errorText = QStringLiteral("Cannot open the archive %1: %2").arg(archivePath, zipErrorText(&error));
        zip_error_fini(&error);
        // The source was never handed to an archive, so it is freed here.
        zip_source_free(m_source);
        m_source = nullptr;
        return false;
    }
    zip_error_fini(&error);
    // The archive releases its reference on close; ours keeps the rewritten bytes readable after it.
    zip_source_keep(m_source);
    // Kept for build, which copies unchanged entries straight from these bytes.
    m_original = bytes;
    return true;
}

std::optional<MonthlyArchive::Entry> MonthlyArchive::find(const QString& name) const
{
    if (!m_zip || name.isEmpty())
        return std::nullopt;
    const QByteArray wanted = name.toUtf8();
    // Names are matched without regard to letter case, so "A.XML" finds "a.xml".
    const zip_int64_t index = zip_name_locate(m_zip, wanted.constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    Entry entry;
    entry.index = index;
    zip_stat_t st;
    zip_stat_init(&st);
    // When libzip cannot give the entry's time, hasTime stays false and modified is left
    // untouched.
    if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
        entry.modified = st.mtime;
        entry.hasTime = true;
    }
    return entry;
}

bool MonthlyArchive::read(const Entry& entry, QByteArray& data, QString& errorText)
{
    data.clear();
    if (!m_zip || entry.index < 0) {
        errorText = QStringLiteral("The archive %1 is not open.").arg(m_path);
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // The size from the directory is needed up front to size the buffer.
    if (zip_stat_index(m_zip, zip_uint64_t(entry.index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
        return false;
    }
    // A day document is a few hundred kilobytes at most; anything claiming far more is damaged.
    constexpr zip_uint64_t MaxEntrySize = 64 * 1024 * 1024;
    // The cap is 64 MiB; a larger claimed size fails before any memory is reserved.
    if (st.size > MaxEntrySize) {
        errorText = QStringLiteral("%1: the entry is too large (%2 bytes).").arg(m_path).arg(st.size);
        return false;
    }
    zip_file_t* file = zip_fopen_index(m_zip, zip_uint64_t(entry.index), 0);
    if (!file) {
        errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
        return false;
    }
    data.resize(qsizetype(st.size));
    zip_uint64_t done = 0;
    bool ok = true;
    // zip_fread may return less than was asked, so the loop goes on until the whole size is read.
    // Zero or a negative count before the end is a failure.
    while (done < st.size) {
        const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += zip_uint64_t(n);
    }
    // Reading one byte past the end makes libzip compare the CRC.
    char extra;
    if (ok && zip_fread(file, &extra, 1) != 0)
        ok = false;
    if (!ok)
        errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_file_strerror(file)));
    zip_fclose(file);
    // On failure no partial data is handed back.
    if (!ok)
        data.clear();
    return ok;
}

bool MonthlyArchive::put(const QString& name, const QByteArray& data, std::time_t modified, QString& errorText)
{
    if (!m_zip) {
        errorText = QStringLiteral("The archive %1 is not open.").arg(m_path);
        return false;
    }
    // With its last argument 0, libzip's buffer source reads the caller's memory without copying
    // it. m_pending therefore holds the data until the archive is written or discarded.
    m_pending.push_back(data);
    const QByteArray& kept = m_pending.back();
    zip_source_t* source = zip_source_buffer(m_zip, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source) {
        errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
        return false;
    }
    const QByteArray entryName = name.toUtf8();
    // An entry already present under any letter case is replaced and keeps its index; otherwise a
    // new entry is added under its UTF-8 name.
    zip_int64_t index = zip_name_locate(m_zip, entryName.constData(), ZIP_FL_NOCASE);
    if (index >= 0) {
        if (zip_file_replace(m_zip, zip_uint64_t(index), source, 0) != 0) {
            // libzip does not take the source when the call fails, so it is freed here.
            zip_source_free(source);
            errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
            return false;
        }
    } else {
        index = zip_file_add(m_zip, entryName.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
            return false;
        }
    }
    // If setting the time fails, the data is already added but is not recorded in m_puts, and the
    // call answers false.
    if (zip_file_set_mtime(m_zip, zip_uint64_t(index), modified, 0) != 0) {
        errorText = QStringLiteral("%1: %2").arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
        return false;
    }
    // Keyed by libzip's index, so a second put of the same name overwrites the first record.
    m_puts[index] = PutEntry { entryName, kept, modified };
    return true;
}

// Builds the new archive without libzip's writer: unchanged entries are copied as stored bytes,
// and only put entries are written afresh. Whenever its view cannot be matched to libzip's, it
// answers false and commit uses libzip instead.
bool MonthlyArchive::build(QByteArray& out) const
{
    std::vector<pelm::ZipStoredEntry> stored;
    QByteArray comment;
    // With no original bytes the directory stays empty, which matches only an archive libzip
    // opened empty.
    if (!m_original.isEmpty() && !pelm::readZipDirectory(m_original, stored, comment))
        return false;
    // The directory read here must be the one libzip read, entry for entry.
    if (zip_get_num_entries(m_zip, ZIP_FL_UNCHANGED) != zip_int64_t(stored.size()))
        return false;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    pelm::ZipBuilder builder;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto put = m_puts.find(index);
        // Indexes past the old directory are entries added since open, and they must have come
        // from put.
        const bool old = size_t(index) < stored.size();
        if (put == m_puts.end()) {
            if (!old)
                return false;
            // An untouched entry is copied byte for byte, keeping its compression, name and
            // attributes.
            builder.addStored(m_original, stored[size_t(index)]);
            continue;
        }
        // A replaced entry keeps its stored name and attributes; only its data and time are new.
        const bool added = old ? builder.addData(stored[size_t(index)].name, put->second.data, put->second.modified,
                               stored[size_t(index)].madeBy, stored[size_t(index)].externalAttributes)
                               : builder.addData(put->second.name, put->second.data, put->second.modified);
        if (!added)
            return false;
    }
    // The original archive comment is written back unchanged.
    return builder.finish(out, comment);
}

bool MonthlyArchive::commit(QString& errorText)
{
    if (!m_zip || !m_source) {
        errorText = QStringLiteral("The archive %1 is not open.").arg(m_path);
        return false;
    }
    QByteArray out;
    // Both routes end in writeOut, so the file on disk is replaced the same way.
    if (build(out)) {
        // libzip is left without writing anything.
        zip_discard(m_zip);
        m_zip = nullptr;
        return writeOut(out, errorText);
    }
    // libzip writes the new archive into the memory source; unchanged entries are copied as they are.
    if (zip_close(m_zip) != 0) {
        errorText = QStringLiteral("Cannot write the archive %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(zip_strerror(m_zip)));
        discard();
        return false;
    }
    m_zip = nullptr;

    // After zip_close the kept source holds the rewritten archive; it is opened, sized and read in
    // full.
    bool ok = zip_source_open(m_source) == 0;
    if (ok) {
        zip_stat_t st;
        zip_stat_init(&st);
        ok = zip_source_stat(m_source, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
        if (ok) {
            out.resize(qsizetype(st.size));
            zip_uint64_t done = 0;
            while (ok && done < st.size) {
                const zip_int64_t n = zip_source_read(m_source, out.data() + done, st.size - done);
                if (n <= 0)
                    ok = false;
                else
                    done += zip_uint64_t(n);
            }
        }
        zip_source_close(m_source);
    }
    // Any failure closes the object and leaves the file on disk as it was.
    if (!ok) {
        errorText = QStringLiteral("Cannot write the archive %1: %2")
                        .arg(m_path, QString::fromLocal8Bit(zip_error_strerror(zip_source_error(m_source))));
        discard();
        return false;
    }
    return writeOut(out, errorText);
}

bool MonthlyArchive::writeOut(const QByteArray& out, QString& errorText)
{
    // The new archive goes to a temporary file beside the old one, is synced, and replaces it in one
    // rename; on any failure the old archive stays untouched.
    QSaveFile file(m_path);
    // Without the direct-write fallback, a folder where no temporary file can be made makes the
    // write fail instead of overwriting the archive in place.
    file.setDirectWriteFallback(false);
    // The test hook imitates a full disk: half of the data goes to the temporary file, which is
    // then thrown away.
    if (writeFails(m_path)) {
        if (file.open(QIODevice::WriteOnly))
            file.write(out.left(out.size() / 2));
        file.cancelWriting();
        errorText = QStringLiteral("Cannot write the archive %1: No space left on device").arg(m_path);
        discard();
        return false;
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !pelm::commitSaveFile(file)) {
        errorText = QStringLiteral("Cannot write the archive %1: %2").arg(m_path, file.errorString());
        discard();
        return false;
    }
    // Success also closes the object, so open must be called again before further changes.
    discard();
    return true;
}
