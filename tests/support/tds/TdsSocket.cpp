#include "support/tds/TdsSocket.h"

#include "support/tds/TdsReader.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tdstest {

namespace {

    constexpr int HeaderSize = 8;
    // Far above anything the tests send; a larger message is a fault of the peer or of the reader.
    constexpr int MaxMessageSize = 16 * 1024 * 1024;

} // namespace

TdsSocket::TdsSocket(int fd)
    : m_fd(fd)
{
}

TdsSocket::~TdsSocket() { ::close(m_fd); }

bool TdsSocket::readable(int timeoutMs)
{
    pollfd p { m_fd, POLLIN, 0 };
    int rc;
    do
        rc = ::poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

bool TdsSocket::peerClosed() const
{
    pollfd p { m_fd, POLLRDHUP, 0 };
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

bool TdsSocket::readExact(char* into, int count, int timeoutMs)
{
    int got = 0;
    while (got < count) {
        if (timeoutMs >= 0 && !readable(timeoutMs))
            return false;
        const ssize_t n = ::recv(m_fd, into + got, size_t(count - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}

bool TdsSocket::read(Message& message, int timeoutMs)
{
    message.payload.clear();
    for (;;) {
        unsigned char header[HeaderSize];
        if (!readExact(reinterpret_cast<char*>(header), HeaderSize, timeoutMs))
            return false;
        const int length = (header[2] << 8) | header[3];
        if (length < HeaderSize)
            throw TdsProtocolError("packet shorter than its header");
        if (message.payload.size() + length > MaxMessageSize)
            throw TdsProtocolError("message too large");
        if (!message.payload.isEmpty() && header[0] != message.type)
            throw TdsProtocolError("packet type changed inside a message");
        message.type = header[0];
        const qsizetype start = message.payload.size();
        message.payload.resize(start + length - HeaderSize);
        if (!readExact(message.payload.data() + start, length - HeaderSize, timeoutMs))
            return false;
        if (header[1] & 0x01)
            return true;
    }
}

bool TdsSocket::writeAll(const char* data, int count)
{
    int sent = 0;
    while (sent < count) {
        const ssize_t n = ::send(m_fd, data + sent, size_t(count - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += int(n);
    }
    return true;
}

bool TdsSocket::send(uint8_t type, const QByteArray& payload)
{
    const int room = m_packetSize - HeaderSize;
    int offset = 0;
    do {
        const int chunk = std::min(room, int(payload.size()) - offset);
        const bool last = offset + chunk >= payload.size();
        const int length = chunk + HeaderSize;
        const char header[HeaderSize] = { char(type), char(last ? 0x01 : 0x00), char(length >> 8), char(length & 0xFF),
            0, 0, char(m_packetNumber++), 0 };
        if (!writeAll(header, HeaderSize) || !writeAll(payload.constData() + offset, chunk))
            return false;
        offset += chunk;
    } while (offset < payload.size());
    return true;
}

void TdsSocket::sendCut(uint8_t type, const QByteArray& payload, int bytes)
{
    const int chunk = std::min(int(payload.size()), m_packetSize - HeaderSize);
    const int length = chunk + HeaderSize;
    const char header[HeaderSize]
        = { char(type), 0x01, char(length >> 8), char(length & 0xFF), 0, 0, char(m_packetNumber++), 0 };
    writeAll(header, HeaderSize);
    writeAll(payload.constData(), std::min(bytes, chunk));
    shutdown();
}

void TdsSocket::shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

} // namespace tdstest
