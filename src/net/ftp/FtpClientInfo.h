#pragma once

#include <QMetaType>
#include <QString>

namespace pelm::ftp {

// Who a server event is about: one control connection of the FTP server.
struct FtpClientInfo {
    quint64 id = 0; // unique per server run, never reused while the server object lives
    QString peerAddress; // the client's IP address as text ("127.0.0.1")
    quint16 peerPort = 0;
    QString userName; // the name given with USER; empty before it

    // The connection's identification text, for event lines: "#3 127.0.0.1:40112" and, once a user
    // name is known, " user=root" after it.
    QString text() const;
};

} // namespace pelm::ftp

Q_DECLARE_METATYPE(pelm::ftp::FtpClientInfo)
