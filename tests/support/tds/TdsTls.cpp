/*
 * Wraps OpenSSL as the server side of a TLS 1.2 session that runs entirely over memory buffers, so
 * the caller moves every byte between the client and the engine. One TdsTlsContext loads the
 * certificate chain and key, and each client gets a TdsTlsSession built from it. Bytes received
 * from the client go in through feed(). handshake() is called until it returns Done, and
 * takeOutput() collects whatever the engine wants sent back. After that, read() and write() carry
 * application data, and buffered() shows whether more can be read without new input.
 */
#include "support/tds/TdsTls.h"

#include <QFile>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace tdstest {

namespace {

    // Formats the oldest error waiting in OpenSSL's queue into a 256-byte buffer, cut to fit, and
    // removes it from the queue.
    std::string lastError()
    {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        return text;
    }

} // namespace

TdsTlsContext::TdsTlsContext(const QString& certificateFile, const QString& keyFile)
    : m_context(SSL_CTX_new(TLS_server_method()))
{
    // SSL_CTX_new failed, so there is nothing to configure or free.
    if (!m_context)
        throw std::runtime_error("no TLS context: " + lastError());
    // SQL Server under TDS 7.x speaks TLS 1.2 at most.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // Setting the minimum and the maximum to the same version makes 1.2 the only version a client
    // can negotiate.
    SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
    // No session ticket is issued, so each connection does a full handshake.
    SSL_CTX_set_options(m_context, SSL_OP_NO_TICKET);
    // The chain file is loaded first, then the key, then the key is checked against the
    // certificate; the first failure stops the chain.
    if (SSL_CTX_use_certificate_chain_file(m_context, QFile::encodeName(certificateFile).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(m_context) != 1) {
        // The reason is taken before the free, so the message describes the load failure.
        const std::string reason = lastError();
        // A constructor that throws never runs its destructor, so the context is freed here by
        // hand.
        SSL_CTX_free(m_context);
        throw std::runtime_error("the TDS test server's certificate cannot be used: " + reason);
    }
}

TdsTlsContext::~TdsTlsContext() { SSL_CTX_free(m_context); }

TdsTlsSession::TdsTlsSession(const TdsTlsContext& context)
    : m_ssl(SSL_new(context.handle()))
{
    // SSL_new failed.
    if (!m_ssl)
        throw std::runtime_error("no TLS session: " + lastError());
    // The session owns both buffers from here on.
    SSL_set_bio(m_ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    // This puts the session on the server side, so the first handshake() waits for the client's
    // hello in the read buffer.
    SSL_set_accept_state(m_ssl);
}

TdsTlsSession::~TdsTlsSession() { SSL_free(m_ssl); }

// Adds encrypted client bytes to the read buffer; nothing is decrypted until handshake() or read()
// runs.
void TdsTlsSession::feed(const char* data, int size)
{
    if (size > 0)
        BIO_write(SSL_get_rbio(m_ssl), data, size);
}

// Drains the write buffer: the array is sized to the bytes pending and filled by one read, and it
// comes back empty when nothing is waiting.
QByteArray TdsTlsSession::takeOutput()
{
    BIO* out = SSL_get_wbio(m_ssl);
    QByteArray bytes(int(BIO_pending(out)), Qt::Uninitialized);
    if (!bytes.isEmpty())
        bytes.resize(BIO_read(out, bytes.data(), int(bytes.size())));
    return bytes;
}

// Done once the handshake completes. WantMore when the engine needs more client bytes, and Failed
// otherwise. Output may be pending after any result, so takeOutput() should follow each call.
TdsTlsSession::Step TdsTlsSession::handshake()
{
    const int rc = SSL_do_handshake(m_ssl);
    if (rc == 1)
        return Step::Done;
    ERR_clear_error();
    return SSL_get_error(m_ssl, rc) == SSL_ERROR_WANT_READ ? Step::WantMore : Step::Failed;
}

// Decrypts at most 16 KiB per call, so a caller loops while it gets Done or while buffered()
// reports more.
TdsTlsSession::Step TdsTlsSession::read(QByteArray& into)
{
    char buffer[16 * 1024];
    const int n = SSL_read(m_ssl, buffer, int(sizeof buffer));
    if (n > 0) {
        into.append(buffer, n);
        return Step::Done;
    }
    ERR_clear_error();
    return SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ ? Step::WantMore : Step::Failed;
}

void TdsTlsSession::write(const char* data, int size)
{
    // Memory buffers take everything at once.
    if (size > 0)
        SSL_write(m_ssl, data, size);
}

// True when decrypted bytes sit in the session or undecrypted bytes sit in the read buffer; read()
// should be tried again before waiting on the link.
bool TdsTlsSession::buffered() const { return SSL_pending(m_ssl) > 0 || BIO_pending(SSL_get_rbio(m_ssl)) > 0; }

} // namespace tdstest
