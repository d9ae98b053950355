#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tdstest {

// The server's side of TLS as SQL Server speaks it under TDS 7.x: TLS 1.2 with a certificate and its key. The
// bytes never touch a socket here: the handshake travels inside PRELOGIN packets and the records after it go
// straight onto the link, so the caller moves them.
class TdsTlsContext {
public:
    // Raises std::runtime_error when the certificate (PEM, the server's first, then its issuers) or its key cannot
    // be used.
    TdsTlsContext(const QString& certificateFile, const QString& keyFile);
    ~TdsTlsContext();
    TdsTlsContext(const TdsTlsContext&) = delete;
    TdsTlsContext& operator=(const TdsTlsContext&) = delete;

    SSL_CTX* handle() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

// One client's TLS session over memory buffers.
class TdsTlsSession {
public:
    explicit TdsTlsSession(const TdsTlsContext& context);
    ~TdsTlsSession();
    TdsTlsSession(const TdsTlsSession&) = delete;
    TdsTlsSession& operator=(const TdsTlsSession&) = delete;

    // Bytes that arrived from the client.
    void feed(const char* data, int size);
    // Bytes to send to the client, taken out.
    QByteArray takeOutput();

    enum class Step { Done, WantMore, Failed };
    Step handshake();
    // Decrypted bytes of the client, appended to `into`; WantMore when a whole record has not arrived yet.
    Step read(QByteArray& into);
    void write(const char* data, int size);
    // Whether bytes of the client wait here, decrypted or not, that a look at the link would not show.
    bool buffered() const;

private:
    SSL* m_ssl = nullptr;
};

} // namespace tdstest
