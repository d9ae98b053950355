#pragma once

#include <QByteArray>

namespace pelm::mqtt {

// Reads the fields of one packet body. Every read checks that the bytes are there first and answers false
// when they are not, so a short or lying packet can never read past its end.
class MqttPacketReader {
public:
    explicit MqttPacketReader(const QByteArray& body);

    bool readByte(quint8& value);
    bool readUInt16(quint16& value);
    // A field with a two-byte big-endian length in front (strings and binary data alike).
    bool readLengthPrefixed(QByteArray& value);
    // Everything left (the payload of a PUBLISH).
    QByteArray readRest();

    qsizetype remaining() const { return m_body.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_body.size(); }

private:
    // A shared copy (cheap), so a reader never outlives the bytes it reads.
    const QByteArray m_body;
    qsizetype m_pos = 0;
};

} // namespace pelm::mqtt
