/*
 * Implements TdsReader's bounds-checked reads. Every read goes through need, so a field past the
 * end throws TdsProtocolError. Wider integers are built from two narrower reads, low half first.
 */
#include "support/tds/TdsReader.h"

namespace tdstest {

TdsReader::TdsReader(const QByteArray& data, int offset)
    : m_data(data)
    , m_offset(offset)
{
    // An offset equal to the size is allowed and gives a reader already at its end.
    if (offset < 0 || offset > data.size())
        throw TdsProtocolError("offset outside the message");
}

void TdsReader::need(int count) const
{
    // A negative count, such as one from a corrupt length, is refused as well.
    if (count < 0 || count > remaining())
        throw TdsProtocolError("field runs past the end of the message");
}

uint8_t TdsReader::u8()
{
    need(1);
    return uint8_t(m_data[m_offset++]);
}

uint16_t TdsReader::u16()
{
    // The low byte is read in its own statement because the order of two reads within one
    // expression is unspecified; bytes 34 12 give 0x1234.
    const uint16_t low = u8();
    return uint16_t(low | (uint16_t(u8()) << 8));
}

uint32_t TdsReader::u32()
{
    const uint32_t low = u16();
    return low | (uint32_t(u16()) << 16);
}

uint64_t TdsReader::u64()
{
    const uint64_t low = u32();
    return low | (uint64_t(u32()) << 32);
}

QByteArray TdsReader::bytes(int count)
{
    need(count);
    const QByteArray result = m_data.mid(m_offset, count);
    m_offset += count;
    return result;
}

QString TdsReader::text(int characters)
{
    const QByteArray raw = bytes(characters * 2);
    // Surrogate pairs stay as two code units; no validation is done.
    QString result(characters, Qt::Uninitialized);
    for (int i = 0; i < characters; ++i)
        result[i] = QChar(char16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8)));
    return result;
}

} // namespace tdstest
