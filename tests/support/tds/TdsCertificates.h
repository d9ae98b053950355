#pragma once

#include <QString>
#include <memory>

namespace tdstest {

// Certificates for the TDS test server, made by the tests themselves: an authority of their own, certificates it
// issued for a host name, and self-signed ones. All keys are P-256, all certificates valid for two days around now.
class TdsCertificates {
public:
    struct Pair {
        QString certificate; // PEM file
        QString key; // PEM file, not encrypted
    };

    // Makes the authority in `folder`; raises std::runtime_error when it cannot.
    explicit TdsCertificates(const QString& folder);
    ~TdsCertificates();
    TdsCertificates(const TdsCertificates&) = delete;
    TdsCertificates& operator=(const TdsCertificates&) = delete;

    // The authority's certificate (PEM), to be trusted by a client.
    QString authority() const;
    // A server certificate naming `host` (subject and DNS name), issued by the authority.
    Pair issuedFor(const QString& host);
    // A server certificate naming `host`, signed by its own key.
    Pair selfSigned(const QString& host);

private:
    struct Authority;
    Pair make(const QString& host, bool byAuthority);

    QString m_folder;
    std::unique_ptr<Authority> m_authority;
    int m_made = 0;
};

} // namespace tdstest
