#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

namespace tdstest {

class TdsTlsContext;
class TdsTlsSession;

// Packet types of TDS messages.
enum TdsPacketType : uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    Login7 = 0x10,
    PreLogin = 0x12,
};

// One accepted TCP connection carrying TDS messages: a message is one or more packets of an 8-byte header
// (type, status, big-endian length, SPID, packet number, window) and data, the last one marked end of message.
class TdsSocket {
public:
    struct Message {
        uint8_t type = 0;
        QByteArray payload;
    };

    explicit TdsSocket(int fd);
    ~TdsSocket();
    TdsSocket(const TdsSocket&) = delete;
    TdsSocket& operator=(const TdsSocket&) = delete;

    // False when the peer closed the link or timeoutMs passed (-1 waits as long as the link lives); raises
    // TdsProtocolError on a malformed packet.
    bool read(Message& message, int timeoutMs = -1);
    // Whether data is waiting within timeoutMs.
    bool readable(int timeoutMs);
    // Whether the peer has closed its side of the link (its FIN has arrived), without reading or waiting.
    bool peerClosed() const;
    bool send(uint8_t type, const QByteArray& payload);
    // Sends the packet header of a message and only `bytes` of its data, as a link that breaks mid-reply.
    void sendCut(uint8_t type, const QByteArray& payload, int bytes);
    void setPacketSize(int size) { m_packetSize = size; }
    // Wakes a read blocked in another thread; the link is unusable afterwards.
    void shutdown();

    // Runs the server's side of a TLS handshake whose records travel inside PRELOGIN packets, as TDS 7.x has it;
    // afterwards every byte of the link goes through TLS. False when the client broke the handshake off (it refused
    // the certificate) or left.
    bool startTls(const TdsTlsContext& context, int timeoutMs);
    // Back to the bare link: a client that encrypts only its login drops TLS right after it.
    void stopTls();
    bool encrypted() const { return m_tls && !m_handshaking; }

private:
    bool readExact(char* into, int count, int timeoutMs);
    // Reads what the link holds, at most `size` bytes; 0 when the peer closed it or timeoutMs passed.
    int receive(char* into, int size, int timeoutMs);
    // Decrypts at least one more byte of the client into m_plain.
    bool decryptMore(int timeoutMs);
    bool writeAll(const char* data, int count);
    bool writeRaw(const char* data, int count);

    int m_fd;
    int m_packetSize = 4096;
    uint8_t m_packetNumber = 1;
    std::unique_ptr<TdsTlsSession> m_tls;
    bool m_handshaking = false;
    // Decrypted bytes not yet read.
    QByteArray m_plain;
};

} // namespace tdstest
