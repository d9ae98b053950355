/*
 * Fills a new FTP server settings record with the shared start values, reading the default
 * password from the install's defaults file and building the root folder from the program folder.
 */
#include "collection/FTPServerSettingsClass.h"

#include "collection/CollectionDefaults.h"
#include "platform/Paths.h"

FTPServerSettingsClass::FTPServerSettingsClass()
    : Active(false)
    , Address(QStringLiteral("0.0.0.0"))
    , Port(QStringLiteral("ftp"))
    , Username(QStringLiteral("root"))
    , Password(CollectionDefaults::FtpPassword())
    , SslCertFile(DefaultSslCertFile())
    , SslPrivKeyFile(DefaultSslPrivKeyFile())
    , RootDirectory(DefaultRootDirectory())
    , Saved(false)
    , DateConfigAdded(1.0)
{
}

QString FTPServerSettingsClass::DefaultRootDirectory()
{
    return pelm::programFolder() + QStringLiteral("FTP Server Root");
}

QString FTPServerSettingsClass::DefaultSslCertFile() { return QStringLiteral("PelmCert.pem"); }

QString FTPServerSettingsClass::DefaultSslPrivKeyFile() { return QStringLiteral("PelmKey.pem"); }
