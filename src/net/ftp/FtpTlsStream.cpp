/*
 * Runs a server-side TLS session over memory BIOs: feed() puts the client's encrypted bytes into
 * the read BIO and drives the handshake until Open, read() and write() then decrypt and encrypt
 * application data, and takeOutgoing() drains what OpenSSL queued for the caller to send. Any
 * failure moves the stream to Failed, with errorText() built from OpenSSL's error queue.
 */
#include "net/ftp/FtpTlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace pelm::ftp {

namespace {
    // Drains OpenSSL's thread-local error queue, joining the messages with "; ", and answers an
    // empty string when the queue holds nothing.
    QString openSslErrors()
    {
        QString text;
        while (const unsigned long code = ERR_get_error()) {
            char buffer[256];
            ERR_error_string_n(code, buffer, sizeof buffer);
            if (!text.isEmpty())
                text += QStringLiteral("; ");
            text += QString::fromLatin1(buffer);
        }
        return text;
    }
}

FtpTlsStream::FtpTlsStream(ssl_ctx_st* context, bool issueTickets)
{
    // Cleared first so fail() reports only the errors raised by this setup.
    ERR_clear_error();
    m_ssl = context ? SSL_new(context) : nullptr;
    if (!m_ssl) {
        fail(QStringLiteral("TLS setup"));
        return;
    }
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        fail(QStringLiteral("TLS setup"));
        return;
    }
    // At end of input a memory BIO reports "try again", not end of file: more may come from the socket.
    BIO_set_mem_eof_return(in, -1);
    // The SSL object takes ownership of both BIOs, and SSL_free in the destructor releases them;
    // the failure path above frees them by hand because no SSL owns them yet.
    SSL_set_bio(m_ssl, in, out);
    if (!issueTickets)
        SSL_set_num_tickets(m_ssl, 0);
    // Server role: the handshake waits for the client's hello.
    SSL_set_accept_state(m_ssl);
}

FtpTlsStream::~FtpTlsStream()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

void FtpTlsStream::fail(const QString& where)
{
    m_state = State::Failed;
    const QString details = openSslErrors();
    m_errorText = where + QStringLiteral(" failed") + (details.isEmpty() ? QString() : QStringLiteral(": ") + details);
}

void FtpTlsStream::feed(const QByteArray& encrypted)
{
    if (!m_ssl || m_state == State::Failed || encrypted.isEmpty())
        return;
    BIO_write(SSL_get_rbio(m_ssl), encrypted.constData(), int(encrypted.size()));
    // Once Open, fed bytes stay in the read BIO until read() takes them.
    if (m_state == State::Handshaking)
        advanceHandshake();
}

void FtpTlsStream::advanceHandshake()
{
    ERR_clear_error();
    const int ret = SSL_do_handshake(m_ssl);
    if (ret == 1) {
        m_state = State::Open;
        return;
    }
    const int error = SSL_get_error(m_ssl, ret);
    // Want-read or want-write only means the handshake needs more bytes from the client; it
    // resumes on the next feed().
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        fail(QStringLiteral("TLS handshake"));
}

qint64 FtpTlsStream::read(char* data, qint64 size)
{
    if (!m_ssl || m_state != State::Open)
        return 0;
    ERR_clear_error();
    size_t got = 0;
    const int ret = SSL_read_ex(m_ssl, data, size_t(size), &got);
    if (ret == 1)
        return qint64(got);
    const int error = SSL_get_error(m_ssl, ret);
    if (error == SSL_ERROR_ZERO_RETURN) {
        // Answer the client's close notification: it waits for ours before it calls the upload done.
        m_state = State::PeerClosed;
        SSL_shutdown(m_ssl);
        return 0;
    }
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        fail(QStringLiteral("TLS read"));
    return 0;
}

bool FtpTlsStream::write(const char* data, qint64 size)
{
    if (!m_ssl || m_state != State::Open)
        return false;
    ERR_clear_error();
    size_t written = 0;
    // The output is a memory buffer, so a write takes everything at once.
    if (SSL_write_ex(m_ssl, data, size_t(size), &written) != 1 || qint64(written) != size) {
        fail(QStringLiteral("TLS write"));
        return false;
    }
    return true;
}

void FtpTlsStream::close()
{
    // Nothing is done in PeerClosed, where read() already queued our close notification, nor in
    // Handshaking or Failed.
    if (!m_ssl || m_state != State::Open)
        return;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
}

QByteArray FtpTlsStream::takeOutgoing()
{
    QByteArray out;
    if (!m_ssl)
        return out;
    BIO* bio = SSL_get_wbio(m_ssl);
    // Takes everything queued in any state, handshake records and alerts included; with 517 bytes
    // pending, the array is sized to 517 and then trimmed to what BIO_read returned.
    const size_t pending = BIO_ctrl_pending(bio);
    if (pending == 0)
        return out;
    out.resize(qsizetype(pending));
    const int n = BIO_read(bio, out.data(), int(pending));
    out.resize(n > 0 ? n : 0);
    return out;
}

} // namespace pelm::ftp
