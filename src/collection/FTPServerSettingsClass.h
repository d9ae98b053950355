#pragma once

#include "platform/DateTime.h"

#include <QString>

// The FTPServer section of "PelmPull.xml" as a plain record. A new record holds the one set of defaults
// that every user starts from; a reader overwrites it key by key.
class FTPServerSettingsClass {
public:
    // Fills the defaults. The password comes from the install's defaults file, the root folder from the
    // program folder, so both are read at construction.
    FTPServerSettingsClass();

    bool Active;
    QString Address;
    // A number or a service name such as "ftp".
    QString Port;
    QString Username;
    QString Password;
    // Empty means the default file (DefaultSslCertFile, DefaultSslPrivKeyFile).
    QString SslCertFile;
    QString SslPrivKeyFile;
    // Empty means the server's built-in default pass phrase.
    QString SslPassPhrase;
    // Where uploads are stored.
    QString RootDirectory;
    // Set by a write that saved the file.
    bool Saved;
    pelm::DateTime DateConfigAdded;

    // The program folder followed by "FTP Server Root".
    static QString DefaultRootDirectory();
    // "PelmCert.pem" and "PelmKey.pem", in the program folder.
    static QString DefaultSslCertFile();
    static QString DefaultSslPrivKeyFile();
};
