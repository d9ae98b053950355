#pragma once

#include <QByteArray>
#include <QString>

struct ssl_st;
struct ssl_ctx_st;

namespace pelm::ftp {

// The server side of one TLS connection over memory buffers: the caller moves the encrypted bytes
// between it and the socket. Control and data connections both use it, over one shared context, so a
// data connection can resume the control connection's session. It also answers the client's close
// notification with ours before the connection closes, which an upload under TLS needs (Python's
// ftplib waits for it).
class FtpTlsStream {
public:
    enum class State {
        Handshaking,
        Open,
        PeerClosed, // the client sent its close notification; ours is queued
        Failed,
    };

    // issueTickets: whether a TLS 1.3 client gets session tickets after the handshake. Control
    // connections issue them; data connections must not (see FtpDataChannel).
    FtpTlsStream(ssl_ctx_st* context, bool issueTickets);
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
