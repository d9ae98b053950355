/*
 * Writes ZIP archives in memory and reads the central directory of simple existing ones.
 * ZipBuilder keeps local headers and entry data in m_data, central records in m_central and the
 * entry count in m_count. addData deflates a new entry, addStored copies one that readZipDirectory
 * found in another archive, and finish joins data, directory and end record. Deflating uses one
 * raw zlib stream and one output buffer per thread, reused from entry to entry.
 */
#include "core/ZipBuilder.h"

#include <zlib.h>

#include <limits>

namespace pelm {

namespace {

    // Record signatures and the fixed sizes of the local header, central record and end record,
    // before their name, extra and comment parts.
    constexpr quint32 LocalSignature = 0x04034b50;
    constexpr quint32 CentralSignature = 0x02014b50;
    constexpr quint32 EndSignature = 0x06054b50;
    constexpr qint64 LocalHeaderSize = 30;
    constexpr qint64 CentralHeaderSize = 46;
    constexpr qint64 EndRecordSize = 22;
    constexpr quint16 VersionNeeded = 20;
    constexpr quint16 MethodStored = 0;
    constexpr quint16 MethodDeflated = 8;
    constexpr quint16 FlagEncrypted = 0x0001;
    constexpr quint16 FlagDataDescriptor = 0x0008;
    constexpr quint16 FlagStrongEncryption = 0x0040;
    constexpr quint16 FlagUtf8 = 0x0800;
    constexpr quint16 FlagMaskedHeader = 0x2000;

    // Little-endian reads; callers check that at plus the width lies inside bytes.
    quint16 get16(const QByteArray& bytes, qint64 at)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
        return quint16(p[0] | (p[1] << 8));
    }

    quint32 get32(const QByteArray& bytes, qint64 at)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }

    void put16(QByteArray& out, quint16 value)
    {
        const char bytes[2] = { char(value & 0xFF), char(value >> 8) };
        out.append(bytes, 2);
    }

    void put32(QByteArray& out, quint32 value)
    {
        const char bytes[4]
            = { char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24) };
        out.append(bytes, 4);
    }

    void set32(QByteArray& out, qint64 at, quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((value >> (8 * i)) & 0xFF);
    }

    bool isAscii(const QByteArray& text)
    {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    }

    // One raw deflate stream per thread, set up at its first entry and reset for every further one.
    class Compressor {
    public:
        ~Compressor()
        {
            if (m_ready)
                deflateEnd(&m_stream);
        }

        bool deflateAll(const QByteArray& data, QByteArray& out)
        {
            if (!m_ready) {
                m_stream = {};
                // Negative window bits give raw deflate with no zlib header or checksum, the form
                // that ZIP method 8 holds.
                if (deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
                    != Z_OK)
                    return false;
                m_ready = true;
            } else if (deflateReset(&m_stream) != Z_OK) {
                return false;
            }
            // Half the uInt range leaves room for deflateBound's slack, so both input and output
            // lengths fit avail_in and avail_out.
            if (data.size() > qint64(std::numeric_limits<uInt>::max() / 2))
                return false;
            out.resize(qsizetype(deflateBound(&m_stream, uLong(data.size()))));
            m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
            m_stream.avail_in = uInt(data.size());
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
            m_stream.avail_out = uInt(out.size());
            // The bound holds the whole stream, so one call finishes it.
            if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
                return false;
            // total_out counts from the last reset, so it is this entry's deflated length.
            out.resize(qsizetype(m_stream.total_out));
            return true;
        }

    private:
        z_stream m_stream {};
        bool m_ready = false;
    };

    Compressor& compressor()
    {
        thread_local Compressor instance;
        return instance;
    }

    // Buffers of the deflated data, kept per thread so that their pages are not paid for every entry.
    QByteArray& deflateBuffer()
    {
        thread_local QByteArray buffer;
        return buffer;
    }

}

bool readZipDirectory(const QByteArray& archive, std::vector<ZipStoredEntry>& entries, QByteArray& comment)
{
    entries.clear();
    comment.clear();
    const qint64 size = archive.size();
    if (size < EndRecordSize)
        return false;
    // The end record: the last signature whose comment reaches exactly to the end of the file.
    qint64 end = -1;
    // The comment length field is 16 bits, so the record starts no earlier than 22 + 65535 bytes
    // from the end, and the backward scan takes the last match. With size 1000 and a 10-byte
    // comment, the record sits at 968, since 968 + 22 + 10 = 1000.
    const qint64 lowest = std::max<qint64>(0, size - EndRecordSize - 0xFFFF);
    for (qint64 at = size - EndRecordSize; at >= lowest; --at) {
        if (get32(archive, at) == EndSignature && at + EndRecordSize + get16(archive, at + 20) == size) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    const quint16 disk = get16(archive, end + 4);
    const quint16 directoryDisk = get16(archive, end + 6);
    const quint16 onDisk = get16(archive, end + 8);
    const quint16 total = get16(archive, end + 10);
    const quint32 directorySize = get32(archive, end + 12);
    const quint32 directoryOffset = get32(archive, end + 16);
    // Several disks and the 64-bit form are left to the general reader.
    if (disk != 0 || directoryDisk != 0 || onDisk != total || total == 0xFFFF || directorySize == 0xFFFFFFFFu
        || directoryOffset == 0xFFFFFFFFu)
        return false;
    // The directory must end exactly where the end record starts, with no gap.
    if (qint64(directoryOffset) + qint64(directorySize) != end)
        return false;
    comment = archive.mid(end + EndRecordSize);

    qint64 at = directoryOffset;
    entries.reserve(total);
    for (quint16 i = 0; i < total; ++i) {
        if (at + CentralHeaderSize > end || get32(archive, at) != CentralSignature)
            return false;
        ZipStoredEntry entry;
        const quint16 flags = get16(archive, at + 8);
        // Encrypted entries, entries whose sizes follow the data, and masked headers are refused,
        // since copying needs real sizes and a readable header.
        if (flags & (FlagEncrypted | FlagDataDescriptor | FlagStrongEncryption | FlagMaskedHeader))
            return false;
        entry.madeBy = get16(archive, at + 4);
        entry.crc = get32(archive, at + 16);
        const quint32 compressedSize = get32(archive, at + 20);
        const quint32 size32 = get32(archive, at + 24);
        const quint16 nameLength = get16(archive, at + 28);
        const quint16 extraLength = get16(archive, at + 30);
        const quint16 commentLength = get16(archive, at + 32);
        entry.externalAttributes = get32(archive, at + 38);
        const quint32 localOffset = get32(archive, at + 42);
        // 0xFFFFFFFF in a size or offset points to the 64-bit extra field; the start-disk field at
        // offset 34 must be 0.
        if (compressedSize == 0xFFFFFFFFu || size32 == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu
            || get16(archive, at + 34) != 0)
            return false;
        entry.centralOffset = at;
        entry.centralLength = CentralHeaderSize + nameLength + extraLength + commentLength;
        if (at + entry.centralLength > end)
            return false;
        entry.name = archive.mid(at + CentralHeaderSize, nameLength);

        const qint64 local = localOffset;
        if (local + LocalHeaderSize > directoryOffset || get32(archive, local) != LocalSignature)
            return false;
        // The local header must tell the same entry, sizes included, so that its bytes can be copied.
        if ((get16(archive, local + 6) & FlagDataDescriptor) || get32(archive, local + 14) != entry.crc
            || get32(archive, local + 18) != compressedSize || get32(archive, local + 22) != size32)
            return false;
        entry.localOffset = local;
        // The local header's own name and extra lengths are used, as they may differ from the
        // central record's.
        entry.localLength
            = LocalHeaderSize + get16(archive, local + 26) + get16(archive, local + 28) + qint64(compressedSize);
        if (local + entry.localLength > directoryOffset)
            return false;
        entries.push_back(std::move(entry));
        at += entries.back().centralLength;
    }
    // The walk must land on the end record, which also checks the stated directory size against
    // the records found. On failure, entries keeps the records read before it.
    return at == end;
}

// Packs local time into the two 16-bit MS-DOS fields; 14:30:45 gives (14 << 11) | (30 << 5) | 22 =
// 29654, with the seconds halved so that odd ones round down.
void ZipBuilder::dosTimeOf(std::time_t time, quint16& dosTime, quint16& dosDate)
{
    std::tm parts {};
    if (!localtime_r(&time, &parts)) {
        dosTime = 0;
        dosDate = (1 << 5) | 1; // 1 January 1980
        return;
    }
    // The field starts in 1980.
    if (parts.tm_year < 80) {
        parts.tm_year = 80;
        parts.tm_mon = 0;
        parts.tm_mday = 1;
        parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    }
    dosDate = quint16(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    dosTime = quint16((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec >> 1));
}

// Every failure returns before m_data or m_central changes, so a refused entry leaves the archive
// as it was.
bool ZipBuilder::addData(
    const QByteArray& name, const QByteArray& data, std::time_t modified, quint16 madeBy, quint32 externalAttributes)
{
    if (name.size() > 0xFFFF)
        return false;
    // The deflated bytes live in the thread's buffer and stay valid until the next addData on this
    // thread.
    QByteArray& deflated = deflateBuffer();
    if (!compressor().deflateAll(data, deflated))
        return false;
    // Data that deflate does not shrink is stored as is: 100 bytes that deflate to 104 go in as
    // 100 stored bytes, and a tie is stored too.
    const bool stored = deflated.size() >= data.size();
    const QByteArray& body = stored ? data : deflated;
    // The CRC covers the uncompressed data for both methods; deflateAll has already limited
    // data.size() to half the uInt range, so the cast keeps it whole.
    const quint32 crc
        = quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    quint16 dosTime = 0;
    quint16 dosDate = 0;
    dosTimeOf(modified, dosTime, dosDate);
    const quint16 flags = isAscii(name) ? 0 : FlagUtf8;
    const quint16 method = stored ? MethodStored : MethodDeflated;
    const qint64 offset = m_data.size();
    // 0xFFFFFFFF marks the 64-bit form, so offsets and sizes stay below it.
    if (offset > qint64(0xFFFFFFFEu) || data.size() > qint64(0xFFFFFFFEu))
        return false;

    // The fields both headers share, from the version needed to the extra field's length.
    QByteArray common;
    // 26 bytes: five 16-bit fields, three 32-bit ones, then the name and extra lengths. With the
    // 4-byte signature this makes the 30-byte local header, and the central record's made-by,
    // comment length, disk, attributes and offset bring it to 46.
    common.reserve(26);
    put16(common, VersionNeeded);
    put16(common, flags);
    put16(common, method);
    put16(common, dosTime);
    put16(common, dosDate);
    put32(common, crc);
    put32(common, quint32(body.size()));
    put32(common, quint32(data.size()));
    put16(common, quint16(name.size()));
    put16(common, 0);

    m_data.reserve(m_data.size() + LocalHeaderSize + name.size() + body.size());
    put32(m_data, LocalSignature);
    m_data += common;
    m_data += name;
    m_data += body;

    put32(m_central, CentralSignature);
    put16(m_central, madeBy);
    m_central += common;
    put16(m_central, 0); // comment length
    put16(m_central, 0); // disk
    put16(m_central, 0); // internal attributes
    put32(m_central, externalAttributes);
    put32(m_central, quint32(offset));
    m_central += name;
    ++m_count;
    return true;
}

// Copies the entry's local header, data and central record byte for byte, then sets the
// local-header offset at byte 42 of the copied record to where the data now starts. entry must
// come from readZipDirectory over this same archive; nothing here checks its ranges.
void ZipBuilder::addStored(const QByteArray& archive, const ZipStoredEntry& entry)
{
    const qint64 offset = m_data.size();
    m_data.append(archive.constData() + entry.localOffset, entry.localLength);
    const qint64 central = m_central.size();
    m_central.append(archive.constData() + entry.centralOffset, entry.centralLength);
    set32(m_central, central + 42, quint32(offset));
    ++m_count;
}

// 0xFFFF entries or 0xFFFFFFFF sizes would read as the 64-bit form, so the limits stay one below.
bool ZipBuilder::finish(QByteArray& archive, const QByteArray& comment)
{
    if (m_count > 0xFFFE || m_data.size() > qint64(0xFFFFFFFEu) || m_central.size() > qint64(0xFFFFFFFEu)
        || comment.size() > 0xFFFF)
        return false;
    // Data comes first and the directory follows right after, so the directory offset written
    // below is m_data.size(). The builder keeps its contents, so finish can be called again.
    archive = m_data;
    archive.reserve(archive.size() + m_central.size() + EndRecordSize + comment.size());
    archive += m_central;
    put32(archive, EndSignature);
    // This disk and the directory's disk are both 0; the entry count goes in twice, once for this
    // disk and once for the total.
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(m_count));
    put16(archive, quint16(m_count));
    put32(archive, quint32(m_central.size()));
    put32(archive, quint32(m_data.size()));
    put16(archive, quint16(comment.size()));
    archive += comment;
    return true;
}

} // namespace pelm
