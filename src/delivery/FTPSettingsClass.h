#pragma once

#include <QString>

// One FTP site that data can be delivered to: an FTP, FTPS or SFTP server with its address, login and
// TLS or SSH settings. The defaults are those a new site starts with before its window fills it.
class FTPSettingsClass {
public:
    FTPSettingsClass() = default;

    QString Name;
    QString Address;
    int Port = 21;
    QString Username;
    QString Password;
    bool Passive = true;
    QString Directory = QStringLiteral("/");
    bool SSLTLS = false;
    bool EncryptDataChannel = true;
    // 0 Autodetect, 1 AUTH TLS, 2 AUTH SSL, 3 AUTH TLS-P, 4 AUTH TLS-C.
    int AuthenticationType = 0;
    bool SSL2 = true;
    bool SSL3 = true;
    bool TLS1 = true;
    bool TLS11 = true;
    QString CertificateFilename;
    QString CertificatePassword;
    bool ImplicitSSL = false;
    bool UseSFTP = false;
    // The window keeps the private key of its TLS client certificate here as well.
    QString SSHPrivateKeyFile;
    QString Passphrase;
};
