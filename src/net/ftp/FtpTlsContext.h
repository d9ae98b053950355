#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct ssl_ctx_st;

namespace pelm::ftp {

// The server side TLS settings: certificate (with its chain), private key and its pass phrase, as one
// OpenSSL context that control and data connections share (see FtpTlsStream), so a data connection
// resumes the session of its control connection when the client offers it. TLS 1.2 and 1.3 only, on
// TLS 1.2 forward-secret AEAD suites only; no client certificate is asked for.
class FtpTlsContext {
public:
    // Loads PEM (or DER) files; the certificate file may hold the chain after the server's own
    // certificate. False with errorText() when either is missing or unreadable, or the pass phrase is
    // wrong, or the key does not belong to the certificate; the context then stays unusable.
    bool load(const QString& certificateFile, const QString& privateKeyFile, const QByteArray& passPhrase);
    void clear();

    bool isReady() const { return m_ready; }
    QString errorText() const { return m_errorText; }
    // Shared with the connections made while it is loaded.
    std::shared_ptr<ssl_ctx_st> context() const { return m_context; }

private:
    bool m_ready = false;
    QString m_errorText;
    std::shared_ptr<ssl_ctx_st> m_context;
};

} // namespace pelm::ftp
