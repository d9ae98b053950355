#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace tdstest {

// A request the test server cannot make sense of; the connection is dropped.
class TdsProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the little-endian fields of a TDS message; every read checks that the bytes are there.
class TdsReader {
public:
    explicit TdsReader(const QByteArray& data, int offset = 0);

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    QByteArray bytes(int count);
    // UTF-16LE text of `characters` code units.
    QString text(int characters);
    QString bVarchar() { return text(u8()); }
    QString usVarchar() { return text(u16()); }
    void skip(int count) { bytes(count); }

    int offset() const { return m_offset; }
    int remaining() const { return int(m_data.size()) - m_offset; }
    bool atEnd() const { return remaining() <= 0; }

private:
    void need(int count) const;

    QByteArray m_data;
    int m_offset;
};

} // namespace tdstest
