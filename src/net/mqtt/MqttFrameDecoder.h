#pragma once

#include <QByteArray>
#include <QString>

namespace pelm::mqtt {

// One packet as it came off the wire: the first header byte and the body after the remaining length.
struct MqttFrame {
    quint8 header = 0;
    QByteArray body;

    int type() const { return header >> 4; }
    quint8 flags() const { return header & 0x0F; }
};

// Cuts the byte stream of one connection into packets. The remaining length is checked against the
// packet size bound as soon as its bytes are in, so an announced giant is refused before any of its body
// is buffered.
class MqttFrameDecoder {
public:
    enum class Result { Frame, NeedMore, Error };

    explicit MqttFrameDecoder(int maxPacketSize);

    void setMaxPacketSize(int bytes) { m_maxPacketSize = bytes; }
    void append(const QByteArray& bytes);
    Result next(MqttFrame& frame);
    QString errorString() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    int m_maxPacketSize;
    QString m_error;
};

} // namespace pelm::mqtt
