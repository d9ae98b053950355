#pragma once

#include <QByteArray>

#include <cstdint>
#include <ctime>
#include <vector>

namespace pelm {

// Where one entry of a zip archive lies in the archive's bytes, as its central directory tells.
struct ZipStoredEntry {
    QByteArray name; // as stored, undecoded
    qint64 centralOffset = 0; // the entry's central directory record
    qint64 centralLength = 0;
    qint64 localOffset = 0; // its local header, followed by its stored (compressed) data
    qint64 localLength = 0; // local header, name, extra field and stored data
    quint16 madeBy = 0;
    quint32 externalAttributes = 0;
    quint32 crc = 0;
};

// The entries of a zip archive in central directory order, for copying them as they are stored. Only the
// plain form this program and common writers produce is taken: an archive with encrypted entries, entries
// whose sizes follow their data, 64-bit sizes or several disks answers false, and so does anything damaged.
bool readZipDirectory(const QByteArray& archive, std::vector<ZipStoredEntry>& entries, QByteArray& comment);

// Builds a whole zip archive in memory, entry after entry. New data is deflated with zlib's default level
// through one compressor per thread that is reset, not set up again, for every entry: setting one up
// costs more than deflating a day document. Each local header carries its CRC and sizes (no data
// descriptors), entries have no extra fields, and names are flagged as UTF-8 only when they are not plain
// ASCII, as archives written before this writer have them.
class ZipBuilder {
public:
    // What a new entry gets: a Unix writer's "made by" and a regular file readable and writable by all.
    static constexpr quint16 DefaultMadeBy = 0x033F;
    static constexpr quint32 DefaultExternalAttributes = 0100666u << 16;

    // Deflates the data (stores it when deflating does not make it smaller) under the name; the entry
    // takes the modification time in local time, as zip entries keep it. False when zlib fails.
    bool addData(const QByteArray& name, const QByteArray& data, std::time_t modified, quint16 madeBy = DefaultMadeBy,
        quint32 externalAttributes = DefaultExternalAttributes);
    // Copies an entry of another archive's bytes with its stored data, headers and CRC unchanged.
    void addStored(const QByteArray& archive, const ZipStoredEntry& entry);
    // The archive: the entries, their central directory and its end record with the comment. False when it
    // would need the 64-bit form (more than 65,535 entries or 4 GB), which this writer does not write.
    bool finish(QByteArray& archive, const QByteArray& comment = QByteArray());

    // The time and date fields of a zip entry for a time, in local time.
    static void dosTimeOf(std::time_t time, quint16& dosTime, quint16& dosDate);

private:
    QByteArray m_data;
    QByteArray m_central;
    qint64 m_count = 0;
};

} // namespace pelm
