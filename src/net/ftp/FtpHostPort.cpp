/*
 * Converts between the address texts of the FTP data-connection commands and address and port
 * pairs, refusing any field that is out of form or out of range. parseEprt writes its outputs only
 * on success. parsePort writes them once all six numbers parse, even when it then refuses port 0.
 * formatPasv and sameHost pass addresses through plain first, so an IPv4 address mapped into IPv6
 * counts as its IPv4 form.
 */
#include "net/ftp/FtpHostPort.h"

#include <QStringList>

namespace pelm::ftp {

namespace {
    // Accepts one to five ASCII digits only, so signs, spaces and toInt overflow are ruled out
    // before the range check. value is written even when it then exceeds maximum.
    bool parseNumber(const QString& text, int maximum, int& value)
    {
        if (text.isEmpty() || text.size() > 5)
            return false;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        value = text.toInt();
        return value <= maximum;
    }
}

bool FtpHostPort::parsePort(const QString& text, QHostAddress& address, quint16& port)
{
    // Each of the six fields is trimmed on its own, so "192, 168,1,2, 4,1" is accepted.
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 6)
        return false;
    int n[6];
    for (int i = 0; i < 6; ++i) {
        if (!parseNumber(parts[i].trimmed(), 255, n[i]))
            return false;
    }
    address = QHostAddress(quint32(n[0]) << 24 | quint32(n[1]) << 16 | quint32(n[2]) << 8 | quint32(n[3]));
    // The last two numbers are the port's high and low byte: 4,1 gives 4*256+1 = 1025.
    port = quint16(n[4] * 256 + n[5]);
    return port != 0;
}

bool FtpHostPort::parseEprt(const QString& text, QHostAddress& address, quint16& port)
{
    const QString t = text.trimmed();
    // Seven characters is the shortest text with four delimiters and three one-character fields,
    // such as "|1|a|1|".
    if (t.size() < 7)
        return false;
    const QChar delimiter = t.at(0);
    // The delimiter may be any printable non-space ASCII character, and the text must also end
    // with it.
    if (delimiter.unicode() < 33 || delimiter.unicode() > 126 || !t.endsWith(delimiter))
        return false;
    const QStringList parts = t.mid(1, t.size() - 2).split(delimiter);
    if (parts.size() != 3)
        return false;
    int family = 0;
    int number = 0;
    // The family must be 1 or 2, and the port must be 1 to 65535.
    if (!parseNumber(parts[0], 2, family) || family < 1 || !parseNumber(parts[2], 65535, number) || number == 0)
        return false;
    QHostAddress parsed;
    if (!parsed.setAddress(parts[1]))
        return false;
    const auto protocol = parsed.protocol();
    if ((family == 1 && protocol != QAbstractSocket::IPv4Protocol)
        || (family == 2 && protocol != QAbstractSocket::IPv6Protocol))
        return false;
    address = parsed;
    port = quint16(number);
    return true;
}

QString FtpHostPort::formatPasv(const QHostAddress& address, quint16 port)
{
    bool ok = false;
    const quint32 ip = plain(address).toIPv4Address(&ok);
    if (!ok)
        return {};
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xff)
        .arg((ip >> 8) & 0xff)
        .arg(ip & 0xff)
        .arg(port >> 8)
        .arg(port & 0xff);
}

QHostAddress FtpHostPort::plain(const QHostAddress& address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok ? QHostAddress(ip) : address;
}

bool FtpHostPort::sameHost(const QHostAddress& a, const QHostAddress& b)
{
    return plain(a).isEqual(plain(b), QHostAddress::StrictConversion);
}

} // namespace pelm::ftp
