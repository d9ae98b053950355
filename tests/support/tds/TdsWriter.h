#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tdstest {

// Builds the little-endian fields of a TDS message.
class TdsWriter {
public:
    TdsWriter& u8(uint8_t v);
    TdsWriter& u16(uint16_t v);
    TdsWriter& u16be(uint16_t v);
    TdsWriter& u32(uint32_t v);
    TdsWriter& u64(uint64_t v);
    TdsWriter& bytes(const QByteArray& data);
    // UTF-16LE code units without a length.
    TdsWriter& text(const QString& text);
    TdsWriter& bVarchar(const QString& text);
    TdsWriter& usVarchar(const QString& text);
    // A token whose body is preceded by its 16-bit length.
    TdsWriter& lengthPrefixed(uint8_t token, const QByteArray& body);

    const QByteArray& data() const { return m_data; }
    int size() const { return int(m_data.size()); }

private:
    QByteArray m_data;
};

} // namespace tdstest
