/*
 * Frames TDS messages over one accepted socket. read() assembles packets through readExact(),
 * which takes bytes from the decrypted buffer m_plain when the link is encrypted and from recv()
 * otherwise. send() splits a payload into packets of m_packetSize. startTls() carries TLS records
 * inside PRELOGIN packets; while m_handshaking is set, encrypted() is false, so those records pass
 * over the bare link. Once the handshake is done, writeAll() encrypts everything and readExact()
 * decrypts everything.
 */
#include "support/tds/TdsSocket.h"

#include "support/tds/TdsReader.h"
#include "support/tds/TdsTls.h"

#include <cerrno>
#include <cstring>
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
    // Bytes already taken off the link but not yet read count too.
    if (encrypted() && (!m_plain.isEmpty() || m_tls->buffered()))
        return true;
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
    // A zero timeout never blocks. POLLHUP is tested too because poll() reports it even when it is
    // not requested.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

int TdsSocket::receive(char* into, int size, int timeoutMs)
{
    for (;;) {
        // A negative timeout skips the poll, so recv() blocks until data arrives or the link ends.
        if (timeoutMs >= 0 && !readable(timeoutMs))
            return 0;
        const ssize_t n = ::recv(m_fd, into, size_t(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // An error and a closed peer both come back as 0, just like a timeout.
        return n < 0 ? 0 : int(n);
    }
}

bool TdsSocket::decryptMore(int timeoutMs)
{
    for (;;) {
        // Plaintext is asked for first. Only on WantMore are up to 16 KiB of raw bytes read and
        // fed to the session, and then the loop tries again.
        switch (m_tls->read(m_plain)) {
        case TdsTlsSession::Step::Done:
            return true;
        case TdsTlsSession::Step::Failed:
            return false;
        case TdsTlsSession::Step::WantMore:
            break;
        }
        char raw[16 * 1024];
        const int n = receive(raw, int(sizeof raw), timeoutMs);
        if (n <= 0)
            return false;
        m_tls->feed(raw, n);
    }
}

bool TdsSocket::readExact(char* into, int count, int timeoutMs)
{
    int got = 0;
    while (got < count) {
        if (encrypted()) {
            if (m_plain.isEmpty() && !decryptMore(timeoutMs))
                return false;
            // Takes only what the caller still needs; the rest of m_plain stays there for the next
            // read.
            const int n = std::min(count - got, int(m_plain.size()));
            std::memcpy(into + got, m_plain.constData(), size_t(n));
            m_plain.remove(0, n);
            got += n;
            continue;
        }
        const int n = receive(into + got, count - got, timeoutMs);
        if (n <= 0)
            return false;
        got += n;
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
        // The length is big-endian in bytes 2–3 and counts the header too. For example, 0x10 0x00
        // is 4096, which leaves 4088 data bytes.
        const int length = (header[2] << 8) | header[3];
        if (length < HeaderSize)
            throw TdsProtocolError("packet shorter than its header");
        if (message.payload.size() + length > MaxMessageSize)
            throw TdsProtocolError("message too large");
        // Every packet of one message must carry the type of its first packet.
        if (!message.payload.isEmpty() && header[0] != message.type)
            throw TdsProtocolError("packet type changed inside a message");
        message.type = header[0];
        const qsizetype start = message.payload.size();
        message.payload.resize(start + length - HeaderSize);
        if (!readExact(message.payload.data() + start, length - HeaderSize, timeoutMs))
            return false;
        // Status bit 0x01 marks the last packet; otherwise the loop appends the next packet's
        // data.
        if (header[1] & 0x01)
            return true;
    }
}

bool TdsSocket::writeRaw(const char* data, int count)
{
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE in the test process.
        const ssize_t n = ::send(m_fd, data + sent, size_t(count - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += int(n);
    }
    return true;
}

bool TdsSocket::writeAll(const char* data, int count)
{
    if (!encrypted())
        return writeRaw(data, count);
    m_tls->write(data, count);
    const QByteArray records = m_tls->takeOutput();
    return writeRaw(records.constData(), int(records.size()));
}

bool TdsSocket::send(uint8_t type, const QByteArray& payload)
{
    // With the default 4096, a 10000-byte payload goes out as 4088, 4088 and 1824 data bytes, and
    // only the last packet is flagged. The do-while sends an empty payload as one header-only
    // packet that ends the message.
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
    // The header announces the whole first chunk and marks it as last, but only `bytes` of it
    // follow. The shutdown then leaves the client with a reply broken in the middle. Write
    // failures are ignored here.
    const int chunk = std::min(int(payload.size()), m_packetSize - HeaderSize);
    const int length = chunk + HeaderSize;
    const char header[HeaderSize]
        = { char(type), 0x01, char(length >> 8), char(length & 0xFF), 0, 0, char(m_packetNumber++), 0 };
    writeAll(header, HeaderSize);
    writeAll(payload.constData(), std::min(bytes, chunk));
    shutdown();
}

void TdsSocket::shutdown() { ::shutdown(m_fd, SHUT_RDWR); }

bool TdsSocket::startTls(const TdsTlsContext& context, int timeoutMs)
{
    // Setting m_handshaking keeps encrypted() false, so the read() and send() calls below move TLS
    // records as plain PRELOGIN payloads.
    m_tls = std::make_unique<TdsTlsSession>(context);
    m_handshaking = true;
    for (;;) {
        Message message;
        if (!read(message, timeoutMs) || message.type != PreLogin)
            return false;
        m_tls->feed(message.payload.constData(), int(message.payload.size()));
        const TdsTlsSession::Step step = m_tls->handshake();
        // Also an alert that ends a failed handshake goes out.
        const QByteArray reply = m_tls->takeOutput();
        if (!reply.isEmpty() && !send(PreLogin, reply))
            return false;
        if (step != TdsTlsSession::Step::WantMore) {
            // Only Done clears m_handshaking and so switches the link to TLS. After Failed, the
            // session stays in place but encrypted() stays false.
            m_handshaking = step != TdsTlsSession::Step::Done;
            return step == TdsTlsSession::Step::Done;
        }
    }
}

void TdsSocket::stopTls()
{
    // Any decrypted bytes not yet read are discarded along with the session.
    m_tls.reset();
    m_handshaking = false;
    m_plain.clear();
}

} // namespace tdstest
