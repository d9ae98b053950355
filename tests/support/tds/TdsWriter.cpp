/*
 * Appends TDS fields to one growing buffer, least significant byte first except in u16be, so
 * u16(0x1234) appends 0x34 then 0x12. Every method returns the writer, so fields chain.
 */
#include "support/tds/TdsWriter.h"

#include "support/tds/TdsReader.h"

namespace tdstest {

TdsWriter& TdsWriter::u8(uint8_t v)
{
    m_data.append(char(v));
    return *this;
}

TdsWriter& TdsWriter::u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }

TdsWriter& TdsWriter::u16be(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }

TdsWriter& TdsWriter::u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }

TdsWriter& TdsWriter::u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }

TdsWriter& TdsWriter::bytes(const QByteArray& data)
{
    m_data.append(data);
    return *this;
}

TdsWriter& TdsWriter::text(const QString& text)
{
    // Writes each UTF-16 code unit, so a character beyond the basic plane goes out as its two
    // surrogates.
    for (QChar c : text)
        u16(c.unicode());
    return *this;
}

TdsWriter& TdsWriter::bVarchar(const QString& value)
{
    // Lengths count UTF-16 code units, not characters, and fail before any byte is appended.
    if (value.size() > 255)
        throw TdsProtocolError("name longer than 255 characters");
    return u8(uint8_t(value.size())).text(value);
}

TdsWriter& TdsWriter::usVarchar(const QString& value)
{
    if (value.size() > 65535)
        throw TdsProtocolError("text longer than 65535 characters");
    return u16(uint16_t(value.size())).text(value);
}

TdsWriter& TdsWriter::lengthPrefixed(uint8_t token, const QByteArray& body)
{
    if (body.size() > 65535)
        throw TdsProtocolError("token longer than 65535 bytes");
    return u8(token).u16(uint16_t(body.size())).bytes(body);
}

} // namespace tdstest
