#pragma once

#include <QByteArray>
#include <QString>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <optional>

struct zip;
struct zip_source;

// One month archive of day documents, worked on in memory: the archive's bytes are read once, entries
// are found and read through libzip, and a changed archive is written back to a temporary file that is
// synced and renamed over the old one. A failed write therefore leaves the old archive as it was. The
// new archive is built by ZipBuilder: unchanged entries are copied as they are stored, new and replaced
// ones deflated; an archive in a form it does not copy is rewritten by libzip. The caller holds the
// archive's ArchiveLock for the whole life of this object.
class MonthlyArchive {
public:
    MonthlyArchive() = default;
    ~MonthlyArchive();
    MonthlyArchive(const MonthlyArchive&) = delete;
    MonthlyArchive& operator=(const MonthlyArchive&) = delete;

    // The month archive of a day file: the day file's folder, then characters 1 to 6 and 9 to 108 of
    // its name, with the extension changed to ".zip" (20231124-SITE1-DOOR2.xml gives
    // 202311-SITE1-DOOR2.zip).
    static QString archivePathFor(const QString& dayFilePath);

    // Opens the archive at the path. With create, a missing file starts an empty archive. A file that
    // is not a readable zip archive (an empty file included) is an error, so that it is never
    // silently replaced.
    bool open(const QString& archivePath, bool create, QString& errorText);
    bool isOpen() const { return m_zip != nullptr; }

    struct Entry {
        qint64 index = -1;
        std::time_t modified = 0;
        bool hasTime = false;
    };
    // The entry stored under exactly this bare name (letter case ignored, as the archives written
    // on Windows expect); an entry in a sub-folder is not this day's entry.
    std::optional<Entry> find(const QString& name) const;
    // Reads and checks (CRC) a whole entry.
    bool read(const Entry& entry, QByteArray& data, QString& errorText);
    // Adds the data under the name, replacing an entry of that name; the entry takes the given time.
    bool put(const QString& name, const QByteArray& data, std::time_t modified, QString& errorText);
    // Writes the changed archive over the file atomically. The archive is closed afterwards.
    bool commit(QString& errorText);

    // Tests of a full disk: while the function answers true for an archive's path, writing that archive
    // stops half-way as a full disk would stop it. Empty: no failure.
    static void setWriteFailureForTests(std::function<bool(const QString& path)> fails);

    // Zip entries keep local time in steps of two seconds; this is what a file time reads back as.
    static std::time_t entryTimeOf(std::time_t fileTime);

private:
    void discard();
    // The new archive built by ZipBuilder; false when the old one is in a form it does not copy.
    bool build(QByteArray& out) const;
    // Puts the new archive's bytes in place of the old file and closes the archive.
    bool writeOut(const QByteArray& out, QString& errorText);

    // An entry put since the archive was opened, by its libzip index.
    struct PutEntry {
        QByteArray name;
        QByteArray data;
        std::time_t modified = 0;
    };

    QString m_path;
    QByteArray m_original; // the archive's bytes as they were read
    std::map<qint64, PutEntry> m_puts;
    std::list<QByteArray> m_pending; // data of added entries, alive until the archive is closed
    zip* m_zip = nullptr;
    zip_source* m_source = nullptr;
};
