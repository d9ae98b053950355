/*
 * Wraps each accepted descriptor in a QSslSocket owned by the listener and queues it for taking; a
 * descriptor the socket cannot adopt is closed instead.
 */
#include "net/ftp/FtpSslListener.h"

#include <QSslSocket>
#include <unistd.h>

namespace pelm::ftp {

FtpSslListener::FtpSslListener(QObject* parent)
    : QTcpServer(parent)
{
}

void FtpSslListener::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    addPendingConnection(socket);
}

} // namespace pelm::ftp
