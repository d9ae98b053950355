/*
 * Builds a small certificate authority with OpenSSL for TLS tests. The constructor makes a P-256
 * authority and writes its certificate as authority.pem. Each issuedFor or selfSigned call then
 * writes a fresh key and certificate as a numbered pair of PEM files in the same folder. OpenSSL
 * objects live in unique_ptrs with their matching free functions. Any OpenSSL step that fails
 * throws std::runtime_error carrying OpenSSL's own error text.
 */
#include "support/tds/TdsCertificates.h"

#include <QDir>
#include <QFile>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tdstest {

namespace {

    [[noreturn]] void fail(const char* what)
    {
        char text[256] = {};
        // Takes the earliest error from OpenSSL's queue. The buffer starts zeroed, so the text is
        // empty when the queue held nothing.
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        throw std::runtime_error(std::string("test certificate: ") + what + ": " + text);
    }

    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertificateFree {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Certificate = std::unique_ptr<X509, CertificateFree>;

    Key newKey()
    {
        Key key(EVP_EC_gen("P-256"));
        if (!key)
            fail("no key");
        return key;
    }

    void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
    {
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
        // The context names the issuer so that an authority key identifier can be taken from it.
        // X509_add_ext stores its own copy, so the extension made here is freed right after.
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension || X509_add_ext(certificate, extension, -1) != 1)
            fail("no extension");
        X509_EXTENSION_free(extension);
    }

    // A certificate for `name` holding `key`, signed by `issuerKey` as `issuer` (itself when null).
    Certificate newCertificate(
        const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority)
    {
        Certificate certificate(X509_new());
        if (!certificate)
            fail("no certificate");
        X509* c = certificate.get();
        // Version field value 2 encodes X.509 v3, which the extensions below require.
        X509_set_version(c, 2);
        unsigned char serial[16];
        RAND_bytes(serial, sizeof serial);
        // Sixteen random bytes with the top bit cleared give a serial number that is always
        // positive.
        serial[0] &= 0x7F;
        BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
        BN_free(number);
        // Backdated by one hour, so a small clock difference between processes does not make the
        // certificate not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 2 * 24 * 3600);
        X509_NAME* subject = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(
            subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject);
        // The public key has to be in place before the "hash" subject key identifier below, which
        // is computed from it.
        X509_set_pubkey(c, key);
        X509* signer = issuer ? issuer : c;
        addExtension(c, signer, NID_subject_key_identifier, "hash");
        if (authority) {
            addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(c, signer, NID_key_usage, "critical,digitalSignature");
            addExtension(c, signer, NID_ext_key_usage, "serverAuth");
            addExtension(c, signer, NID_subject_alt_name, "DNS:" + name);
            // "keyid" reads the issuer's subject key identifier, so only a certificate with a
            // separate issuer gets this extension.
            if (issuer)
                addExtension(c, signer, NID_authority_key_identifier, "keyid");
        }
        // With no issuer key the certificate signs itself, as the authority and the self-signed
        // server certificates do.
        if (X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
            fail("not signed");
        return certificate;
    }

    void writeCertificate(const QString& path, X509* certificate)
    {
        BIO* out = BIO_new_file(QFile::encodeName(path).constData(), "w");
        if (!out || PEM_write_bio_X509(out, certificate) != 1)
            fail("certificate not written");
        BIO_free(out);
    }

    void writeKey(const QString& path, EVP_PKEY* key)
    {
        BIO* out = BIO_new_file(QFile::encodeName(path).constData(), "w");
        if (!out || PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
            fail("key not written");
        BIO_free(out);
    }

} // namespace

// Defined here so that the header needs no OpenSSL types. The destructor is defaulted in this
// file, where this type is complete, as std::unique_ptr requires.
struct TdsCertificates::Authority {
    Key key;
    Certificate certificate;
};

TdsCertificates::TdsCertificates(const QString& folder)
    : m_folder(folder)
    , m_authority(std::make_unique<Authority>())
{
    QDir().mkpath(folder);
    m_authority->key = newKey();
    m_authority->certificate
        = newCertificate("PelmView Test Authority", m_authority->key.get(), nullptr, nullptr, true);
    writeCertificate(authority(), m_authority->certificate.get());
}

TdsCertificates::~TdsCertificates() = default;

QString TdsCertificates::authority() const { return m_folder + QStringLiteral("/authority.pem"); }

TdsCertificates::Pair TdsCertificates::issuedFor(const QString& host) { return make(host, true); }

TdsCertificates::Pair TdsCertificates::selfSigned(const QString& host) { return make(host, false); }

TdsCertificates::Pair TdsCertificates::make(const QString& host, bool byAuthority)
{
    const Key key = newKey();
    const Certificate certificate = newCertificate(host.toStdString(), key.get(),
        byAuthority ? m_authority->certificate.get() : nullptr, byAuthority ? m_authority->key.get() : nullptr, false);
    // The counter keeps each pair's files apart: server-1.pem with server-1.key, then server-2.pem
    // with server-2.key, and so on.
    const QString stem = QStringLiteral("%1/server-%2").arg(m_folder).arg(++m_made);
    Pair pair { stem + QStringLiteral(".pem"), stem + QStringLiteral(".key") };
    writeCertificate(pair.certificate, certificate.get());
    // Written with no cipher, so loading the key needs no passphrase.
    writeKey(pair.key, key.get());
    return pair;
}

} // namespace tdstest
