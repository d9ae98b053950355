#include "shell/CounterWebAddress.h"

#include <QHostAddress>

QUrl CounterWebAddress::PageFor(const QString& ipAddress)
{
    if (ipAddress.isEmpty())
        return QUrl(QStringLiteral("http://"), QUrl::StrictMode);

    QHostAddress address;
    if (!address.setAddress(ipAddress))
        return {};
    // A dual-stack listener reports an IPv4 peer in its IPv6 form; the counter's page is on the IPv4 one.
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        address = QHostAddress(ipv4);
    if (address.isNull())
        return {};

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}
