#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tdstest {

// What a client sent in its LOGIN7 message.
struct TdsLogin {
    uint32_t tdsVersion = 0;
    int packetSize = 4096;
    QString host;
    QString user;
    QString password;
    QString application;
    QString server;
    QString language;
    QString database;

    static TdsLogin parse(const QByteArray& payload);
    // The answer to the client's PRELOGIN: the server's version, no encryption (so the login itself is not
    // wrapped in TLS), no instance, no MARS.
    static QByteArray preLoginReply(const QByteArray& request);
};

} // namespace tdstest
