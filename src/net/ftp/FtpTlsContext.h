#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <memory>

struct ssl_ctx_st;

namespace pelm::ftp {

// The server side TLS settings: certificate (with its chain), private key and its pass phrase, as a
// Qt configuration for control connections and an OpenSSL context for data connections (see
// FtpTlsStream). TLS 1.2 is the lowest version offered and the cipher list is the TLS library's
// default; no client certificate is asked for.
class FtpTlsContext {
public:
    // Loads PEM (or DER) files; the certificate file may hold the chain after the server's own
    // certificate. False with errorText() when either is missing or unreadable, or the pass phrase is
    // wrong, or the key does not belong to the certificate; the context then stays unusable.
    bool load(const QString& certificateFile, const QString& privateKeyFile, const QByteArray& passPhrase);
    void clear();

    bool isReady() const { return m_ready; }
    QString errorText() const { return m_errorText; }
    const QSslConfiguration& configuration() const { return m_configuration; }
    // Shared with the data connections made while it is loaded.
    std::shared_ptr<ssl_ctx_st> dataContext() const { return m_dataContext; }

private:
    bool m_ready = false;
    QString m_errorText;
    QSslConfiguration m_configuration;
    std::shared_ptr<ssl_ctx_st> m_dataContext;
};

} // namespace pelm::ftp
