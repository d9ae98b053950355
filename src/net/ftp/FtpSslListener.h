#pragma once

#include <QTcpServer>

namespace pelm::ftp {

// A listening socket whose connections are QSslSockets in plain mode, so that TLS can be switched on
// later (explicit TLS on the control connection, PROT P on data connections). Pending connections
// are children of the listener until taken.
class FtpSslListener : public QTcpServer {
    Q_OBJECT
public:
    explicit FtpSslListener(QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};

} // namespace pelm::ftp
