#include "net/ftp/FtpTlsContext.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace pelm::ftp {

namespace {
    QByteArray readSmallFile(const QString& path, QString& error)
    {
        QFile f(path);
        if (path.isEmpty() || !f.exists()) {
            error = QStringLiteral("file not found: ") + path;
            return {};
        }
        // Certificates and keys are small; a huge file is not one.
        if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read: ") + path;
            return {};
        }
        return f.readAll();
    }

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

    // Versions and suites every connection gets: TLS 1.2 and 1.3 only; on TLS 1.2 only ephemeral
    // key exchange with an authenticated cipher (no RSA key exchange, CBC, RC4, 3DES or NULL), so that
    // a key that leaks later opens no recorded session. TLS 1.3 suites are all of that kind already.
    constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";
    // A client's session stays resumable this long: a control connection that uploads for hours still
    // resumes on its data connections, and full handshakes come back after that.
    constexpr long kSessionLifetimeSeconds = 2 * 60 * 60;
    const unsigned char kSessionIdContext[] = "pelm-ftp";

    // The one OpenSSL context of both the control and the data connections, so that a data connection can
    // resume the session its control connection made. Null with the reason in error.
    std::shared_ptr<ssl_ctx_st> makeContext(const QList<QSslCertificate>& chain, const QSslKey& key, QString& error)
    {
        ERR_clear_error();
        std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
        if (!context) {
            error = QStringLiteral("TLS context: ") + openSslErrors();
            return nullptr;
        }
        SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
        if (SSL_CTX_set_cipher_list(context.get(), kTls12Ciphers) != 1) {
            error = QStringLiteral("TLS cipher list: ") + openSslErrors();
            return nullptr;
        }
        SSL_CTX_set_options(context.get(), SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
        // Sessions are kept by the server (TLS 1.2 session ids) and issued as tickets (TLS 1.2 and 1.3);
        // a client that offers neither gets a full handshake, so no client is turned away for it.
        SSL_CTX_set_session_id_context(context.get(), kSessionIdContext, sizeof kSessionIdContext - 1);
        SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_SERVER);
        SSL_CTX_set_timeout(context.get(), kSessionLifetimeSeconds);
        // One TLS 1.3 ticket per control connection is enough for all its data connections (a ticket may
        // be used more than once). Data connections issue none (see FtpTlsStream).
        SSL_CTX_set_num_tickets(context.get(), 1);
        for (qsizetype i = 0; i < chain.size(); ++i) {
            const QByteArray der = chain.at(i).toDer();
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
            X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
            if (!x509) {
                error = QStringLiteral("TLS certificate: ") + openSslErrors();
                return nullptr;
            }
            const int ok = i == 0 ? SSL_CTX_use_certificate(context.get(), x509)
                                  : int(SSL_CTX_add1_chain_cert(context.get(), x509));
            X509_free(x509);
            if (ok != 1) {
                error = QStringLiteral("TLS certificate: ") + openSslErrors();
                return nullptr;
            }
        }
        // The key travels unencrypted in memory only: Qt has already applied the pass phrase.
        const QByteArray pem = key.toPem();
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        const bool keyOk = pkey && SSL_CTX_use_PrivateKey(context.get(), pkey) == 1;
        EVP_PKEY_free(pkey);
        if (!keyOk) {
            error = QStringLiteral("TLS private key: ") + openSslErrors();
            return nullptr;
        }
        if (SSL_CTX_check_private_key(context.get()) != 1) {
            error = QStringLiteral("TLS private key does not belong to the certificate");
            return nullptr;
        }
        return context;
    }

    QSslKey parseKey(const QByteArray& bytes, const QByteArray& passPhrase)
    {
        for (const QSsl::EncodingFormat format : { QSsl::Pem, QSsl::Der }) {
            for (const QSsl::KeyAlgorithm algorithm : { QSsl::Rsa, QSsl::Ec, QSsl::Dsa }) {
                QSslKey key(bytes, algorithm, format, QSsl::PrivateKey, passPhrase);
                if (!key.isNull())
                    return key;
            }
        }
        return {};
    }
}

void FtpTlsContext::clear()
{
    m_ready = false;
    m_errorText.clear();
    m_context.reset();
}

bool FtpTlsContext::load(const QString& certificateFile, const QString& privateKeyFile, const QByteArray& passPhrase)
{
    clear();
    if (!QSslSocket::supportsSsl()) {
        m_errorText = QStringLiteral("TLS is not available: the TLS library could not be loaded");
        return false;
    }
    QString error;
    const QByteArray certBytes = readSmallFile(certificateFile, error);
    if (certBytes.isEmpty()) {
        m_errorText = QStringLiteral("TLS certificate ") + error;
        return false;
    }
    QList<QSslCertificate> chain = QSslCertificate::fromData(certBytes, QSsl::Pem);
    if (chain.isEmpty())
        chain = QSslCertificate::fromData(certBytes, QSsl::Der);
    if (chain.isEmpty() || chain.first().isNull()) {
        m_errorText = QStringLiteral("TLS certificate cannot be read: ") + certificateFile;
        return false;
    }
    const QByteArray keyBytes = readSmallFile(privateKeyFile, error);
    if (keyBytes.isEmpty()) {
        m_errorText = QStringLiteral("TLS private key ") + error;
        return false;
    }
    const QSslKey key = parseKey(keyBytes, passPhrase);
    if (key.isNull()) {
        m_errorText = QStringLiteral("TLS private key cannot be read (wrong pass phrase?): ") + privateKeyFile;
        return false;
    }

    auto context = makeContext(chain, key, error);
    if (!context) {
        m_errorText = error + QStringLiteral(" (") + privateKeyFile + QStringLiteral(")");
        return false;
    }
    m_context = std::move(context);
    m_ready = true;
    return true;
}

} // namespace pelm::ftp
