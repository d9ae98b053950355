#pragma once

#include <QHostAddress>
#include <QString>

namespace pelm::ftp {

// The address texts of the data connection commands: PORT and PASV ("h1,h2,h3,h4,p1,p2") and EPRT
// ("|1|address|port|", any delimiter). Parsing is strict: anything else is refused.
class FtpHostPort {
public:
    static bool parsePort(const QString& text, QHostAddress& address, quint16& port);
    static bool parseEprt(const QString& text, QHostAddress& address, quint16& port);
    // Empty when the address is not IPv4 (PASV cannot express it).
    static QString formatPasv(const QHostAddress& address, quint16 port);
    // IPv4 addresses that arrive mapped into IPv6 ("::ffff:1.2.3.4") are compared as IPv4.
    static QHostAddress plain(const QHostAddress& address);
    static bool sameHost(const QHostAddress& a, const QHostAddress& b);
};

} // namespace pelm::ftp
