/*
 * Buffers one connection's incoming bytes and hands out whole packets one at a time. append() adds
 * bytes read from the socket; next() decodes the remaining length at the read position and, once
 * the whole packet is buffered, copies out its header byte and body and moves past it. Consumed
 * bytes stay behind m_pos until a later append drops them. An error is sticky: once set, every
 * next() answers Error.
 */
#include "net/mqtt/MqttFrameDecoder.h"

namespace pelm::mqtt {

MqttFrameDecoder::MqttFrameDecoder(int maxPacketSize)
    : m_maxPacketSize(maxPacketSize)
{
}

void MqttFrameDecoder::append(const QByteArray& bytes)
{
    // When everything buffered has been consumed, start over empty; otherwise drop the consumed
    // prefix only once it passes 64 KiB and half the buffer, so the copy that remove() costs is
    // paid rarely.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 64 * 1024 && m_pos > m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    if (m_buffer.isEmpty())
        m_buffer = bytes;
    else
        m_buffer.append(bytes);
}

MqttFrameDecoder::Result MqttFrameDecoder::next(MqttFrame& frame)
{
    if (!m_error.isEmpty())
        return Result::Error;
    // The smallest packet is two bytes: the header byte and one length byte.
    const qsizetype available = m_buffer.size() - m_pos;
    if (available < 2)
        return Result::NeedMore;
    const auto* data = reinterpret_cast<const quint8*>(m_buffer.constData()) + m_pos;

    qsizetype remaining = 0;
    int multiplier = 1;
    qsizetype lengthBytes = 0;
    while (true) {
        if (lengthBytes == 4) {
            m_error = QStringLiteral("remaining length uses more than four bytes");
            return Result::Error;
        }
        // The length byte to read sits at offset 1 + lengthBytes; e.g. 0x30 0xC1 0x02 gives 0x41 +
        // 2 * 128 = 321 remaining bytes.
        if (1 + lengthBytes >= available)
            return Result::NeedMore;
        const quint8 digit = data[1 + lengthBytes];
        ++lengthBytes;
        remaining += qsizetype(digit & 0x7F) * multiplier;
        multiplier *= 128;
        if ((digit & 0x80) == 0)
            break;
    }
    // Checked before waiting for the body, so an oversized packet is refused while only its header
    // is buffered.
    if (remaining > m_maxPacketSize) {
        m_error = QStringLiteral("packet of %1 bytes is larger than the limit of %2 bytes")
                      .arg(remaining)
                      .arg(m_maxPacketSize);
        return Result::Error;
    }
    const qsizetype total = 1 + lengthBytes + remaining;
    if (available < total)
        return Result::NeedMore;
    frame.header = data[0];
    frame.body = m_buffer.mid(m_pos + 1 + lengthBytes, remaining);
    // The read position moves only after a whole frame, so NeedMore leaves it unchanged and the
    // next call parses the length again.
    m_pos += total;
    return Result::Frame;
}

} // namespace pelm::mqtt
