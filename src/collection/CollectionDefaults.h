#pragma once

#include <QString>

// Built-in defaults that must not live in the code: the FTP server's default password and the default
// pass phrase of the TLS private key. The install lays "PelmDefaults.xml" beside the executable; it is an
// ordinary settings file (section FTPServer, keys Password and SslPassPhrase, stored scrambled) and is
// read before "PelmPull.xml" gets its first-start defaults. A missing file or key gives the empty text.
class CollectionDefaults {
public:
    static QString FileName();
    // The file in the program folder.
    static QString FilePath();
    static QString FtpPassword();
    static QString TlsPassPhrase();
};
