/*
 * Buffers control-connection bytes and hands out complete lines one at a time. append feeds bytes,
 * and next is called until it returns nothing. m_discarding carries across calls the state of
 * skipping the rest of an overlong line.
 */
#include "net/ftp/FtpLineReader.h"

namespace pelm::ftp {

FtpLineReader::FtpLineReader(int maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

void FtpLineReader::append(const char* data, qsizetype size) { m_buffer.append(data, size); }

void FtpLineReader::clear()
{
    m_buffer.clear();
    m_discarding = false;
}

std::optional<FtpLineReader::Line> FtpLineReader::next()
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (m_discarding) {
            if (end < 0) {
                m_buffer.clear();
                return std::nullopt;
            }
            // Drops the tail of the overlong line, its newline included, then looks for the next
            // line in what remains.
            m_buffer.remove(0, end + 1);
            m_discarding = false;
            continue;
        }
        if (end < 0) {
            // Without a line end, only an overflowing buffer is reported, and its bytes are
            // dropped at once so the buffer stays near the bound.
            if (m_buffer.size() > m_maxLineLength) {
                m_buffer.clear();
                m_discarding = true;
                return Line { {}, true };
            }
            return std::nullopt;
        }
        QByteArray text = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (text.endsWith('\r'))
            text.chop(1);
        // Telnet "interrupt process" and "synch" (IAC IP, IAC DM) that some clients send ahead of ABOR.
        while (text.size() >= 2 && static_cast<unsigned char>(text.at(0)) == 0xff)
            text.remove(0, 2);
        // A line whose end arrived in the same data can exceed the bound without entering
        // discarding mode. It is already removed and is reported as too long.
        if (text.size() > m_maxLineLength)
            return Line { {}, true };
        return Line { text, false };
    }
}

} // namespace pelm::ftp
