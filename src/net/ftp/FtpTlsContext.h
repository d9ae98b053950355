#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

namespace pelm::ftp {

// The server side TLS settings: certificate (with its chain), private key and its pass phrase.
// TLS 1.2 is the lowest version offered and the cipher list is the TLS library's default; no client
// certificate is asked for.
class FtpTlsContext {
public:
    // Loads PEM (or DER) files; the certificate file may hold the chain after the server's own
    // certificate. False with errorText() when either is missing or unreadable, or the pass phrase is
    // wrong; the context then stays unusable.
    bool load(const QString& certificateFile, const QString& privateKeyFile, const QByteArray& passPhrase);
    void clear();

    bool isReady() const { return m_ready; }
    QString errorText() const { return m_errorText; }
    const QSslConfiguration& configuration() const { return m_configuration; }

private:
    bool m_ready = false;
    QString m_errorText;
    QSslConfiguration m_configuration;
};

} // namespace pelm::ftp
