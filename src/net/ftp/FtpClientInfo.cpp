/*
 * Builds a connection's event-line text from its id, address and port, adding the user name once
 * USER supplied one.
 */
#include "net/ftp/FtpClientInfo.h"

namespace pelm::ftp {

QString FtpClientInfo::text() const
{
    QString result = QStringLiteral("#%1 %2:%3").arg(id).arg(peerAddress).arg(peerPort);
    if (!userName.isEmpty())
        result += QStringLiteral(" user=") + userName;
    return result;
}

} // namespace pelm::ftp
