#pragma once

#include <QByteArray>
#include <QString>

struct ssl_st;
struct ssl_ctx_st;

namespace pelm::ftp {

// The server side of one TLS connection over memory buffers: the caller moves the encrypted bytes
// between it and the socket. Data connections use it instead of QSslSocket because an upload ends
// with the client's close notification, which must be answered with ours before the connection
// closes (Python's ftplib waits for it); QSslSocket never answers one.
class FtpTlsStream {
public:
    enum class State {
        Handshaking,
        Open,
        PeerClosed, // the client sent its close notification; ours is queued
        Failed,
    };

    explicit FtpTlsStream(ssl_ctx_st* context);
    ~FtpTlsStream();
    FtpTlsStream(const FtpTlsStream&) = delete;
    FtpTlsStream& operator=(const FtpTlsStream&) = delete;

    // Encrypted bytes from the client. Advances the handshake.
    void feed(const QByteArray& encrypted);
    // Decrypted bytes, up to size; 0 when none are ready (see state() for why).
    qint64 read(char* data, qint64 size);
    bool write(const char* data, qint64 size);
    // Queues our close notification.
    void close();
    // Encrypted bytes to send to the client.
    QByteArray takeOutgoing();

    State state() const { return m_state; }
    QString errorText() const { return m_errorText; }

private:
    void advanceHandshake();
    void fail(const QString& where);

    ssl_st* m_ssl = nullptr;
    State m_state = State::Handshaking;
    QString m_errorText;
};

} // namespace pelm::ftp
