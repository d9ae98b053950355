#include "net/ftp/FtpTlsContext.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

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
    m_configuration = QSslConfiguration();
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

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_configuration = config;
    m_ready = true;
    return true;
}

} // namespace pelm::ftp
