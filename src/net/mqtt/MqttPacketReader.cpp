/*
 * Walks a packet body front to back with one position; each read moves it only on success, so a
 * failed read leaves the position where it was.
 */
#include "net/mqtt/MqttPacketReader.h"

namespace pelm::mqtt {

MqttPacketReader::MqttPacketReader(const QByteArray& body)
    : m_body(body)
{
}

bool MqttPacketReader::readByte(quint8& value)
{
    if (remaining() < 1)
        return false;
    value = quint8(m_body[m_pos]);
    ++m_pos;
    return true;
}

bool MqttPacketReader::readUInt16(quint16& value)
{
    if (remaining() < 2)
        return false;
    value = quint16((quint8(m_body[m_pos]) << 8) | quint8(m_body[m_pos + 1]));
    m_pos += 2;
    return true;
}

bool MqttPacketReader::readLengthPrefixed(QByteArray& value)
{
    quint16 length = 0;
    if (!readUInt16(length))
        return false;
    // The declared length must fit in what is left, otherwise the field is refused.
    if (remaining() < length)
        return false;
    value = m_body.mid(m_pos, length);
    m_pos += length;
    return true;
}

QByteArray MqttPacketReader::readRest()
{
    if (atEnd())
        return QByteArray();
    // Returns the whole body as it is when nothing has been read yet.
    QByteArray rest = m_pos == 0 ? m_body : m_body.mid(m_pos);
    m_pos = m_body.size();
    return rest;
}

} // namespace pelm::mqtt
