#pragma once

#include <QByteArray>
#include <QString>

struct zip;

// One zip archive opened through libzip, for the zip worker thread. Changes reach the disk only when
// close() succeeds: libzip writes a temporary file and renames it over the archive, so a failed update
// leaves the old archive as it was. An archive still open when the object ends is discarded.
class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive for adding, or starts a new one when the file does not exist.
    bool openForUpdate(const QString& path);
    bool openForReading(const QString& path);
    bool isOpen() const { return m_archive != nullptr; }

    // Adds a file under the entry name, deflated at the fastest level, replacing an entry of that name.
    bool addFile(const QString& filePath, const QString& entryName);
    // The same for contents already read, with the given modification time (seconds since 1970). The bytes
    // are read when the archive is written: they must stay unchanged until close() or discard().
    bool addBytes(const QByteArray& bytes, const QString& entryName, qint64 modifiedSecs);

    qint64 entryCount() const;
    // The stored name of an entry, as UTF-8 when the archive does not say otherwise; empty on failure.
    QString entryName(qint64 index) const;
    // Writes an entry's contents to targetPath (a temporary file renamed into place) with the entry's date.
    bool extractEntry(qint64 index, const QString& targetPath);

    // Writes the changes and closes the archive; on failure the archive is discarded.
    bool close();
    // Puts a file or a folder on the disk. An archive is written to a new file that is renamed over the
    // old one: once the archive and then its folder are synced, what was added may be removed elsewhere.
    static bool syncToDisk(const QString& path, QString& errorText);
    void discard();

    QString errorText() const { return m_error; }

private:
    bool fail(const QString& what);

    zip* m_archive = nullptr;
    QString m_path;
    QString m_error;
};
