#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tdstest {

// What a client sent in its LOGIN7 message.
struct TdsLogin {
    // Values of the ENCRYPTION option of PRELOGIN.
    enum Encryption { EncryptOff = 0, EncryptOn = 1, EncryptNotSupported = 2, EncryptRequired = 3 };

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
    // The ENCRYPTION option of a client's PRELOGIN (EncryptOff, EncryptOn, ...), -1 when it has none.
    static int clientEncryption(const QByteArray& request);
    // The ENCRYPTION a server answers to a client's: with a certificate, on to a client that asks for it and off
    // (the login alone encrypted) to one that merely offers it; without one, not supported.
    static int serverEncryption(int client, bool hasCertificate);
    // The answer to the client's PRELOGIN: the server's version, that ENCRYPTION, no instance, no MARS.
    static QByteArray preLoginReply(const QByteArray& request, int encryption);
};

} // namespace tdstest
