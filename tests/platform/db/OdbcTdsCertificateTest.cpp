#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/FreeTdsConfig.h"
#include "platform/db/ScriptedServer.h"
#include "support/TestSupport.h"
#include "support/tds/TdsCertificates.h"
#include "support/tds/TdsServerTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pelm;
using tdstest::TdsLinkEncryption;

// An encrypted connection through the program's translation, unixODBC and the real FreeTDS driver to the TDS server
// of the tests, which offers TLS with a certificate the test chooses. The tests' own authority stands for the
// system's trusted store (SSL_CERT_FILE names it, as it does for the machine's other tools).
class OdbcTdsCertificateTest : public tdstest::TdsServerTest {
protected:
    void SetUp() override
    {
        TdsServerTest::SetUp();
        certificates = std::make_unique<tdstest::TdsCertificates>(folder.file(QStringLiteral("certificates")));
        ::setenv("SSL_CERT_FILE", QFile::encodeName(certificates->authority()).constData(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SSL_CERT_FILE");
        TdsServerTest::TearDown();
    }

    void serveWith(const tdstest::TdsCertificates::Pair& pair) { tds.setCertificate(pair.certificate, pair.key); }

    QString adoString(const QString& host, const QString& extra) const
    {
        return QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1,%2;Initial Catalog=Pelm;User ID=pelm;Password=%3%4")
            .arg(host)
            .arg(tds.port())
            .arg(ScriptedServer::password(), extra);
    }

    // Opens, runs a statement and closes: the server answered through the link the login set up.
    void expectServed(const QString& connectionString, TdsLinkEncryption expected)
    {
        SCOPED_TRACE(connectionString.toStdString());
        DbConnection connection(connectionString);
        connection.setLoginTimeout(10);
        ASSERT_EQ(openError(connection), QString());
        EXPECT_NO_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")));
        connection.close();
        ASSERT_TRUE(tds.waitIdle());
        ASSERT_FALSE(tds.linkEncryptions().empty());
        EXPECT_EQ(tds.linkEncryptions().back(), expected);
        ASSERT_FALSE(tds.logins().empty());
        EXPECT_EQ(tds.logins().back().password, ScriptedServer::password());
    }

    // Refused during the handshake: the server saw the client break it off and never a login.
    void expectRefused(const QString& connectionString, const QString& host)
    {
        SCOPED_TRACE(connectionString.toStdString());
        const size_t logins = tds.logins().size();
        const size_t links = tds.linkEncryptions().size();
        DbConnection connection(connectionString);
        connection.setLoginTimeout(10);
        const QString error = openError(connection);
        EXPECT_FALSE(connection.isOpen());
        EXPECT_TRUE(error.contains(QStringLiteral("certificate could not be verified for %1").arg(host)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("could not be reached"))) << error.toStdString();
        // What the operator can do about it.
        EXPECT_TRUE(error.contains(QStringLiteral("trusted store"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("name the certificate carries"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("TrustServerCertificate=true"))) << error.toStdString();
        EXPECT_FALSE(error.contains(ScriptedServer::password())) << error.toStdString();
        ASSERT_TRUE(tds.waitIdle());
        ASSERT_EQ(tds.linkEncryptions().size(), links + 1);
        EXPECT_EQ(tds.linkEncryptions().back(), TdsLinkEncryption::Refused);
        EXPECT_EQ(tds.logins().size(), logins);
    }

    testsupport::TempFolder folder;
    std::unique_ptr<tdstest::TdsCertificates> certificates;
};

// A certificate nobody vouches for is refused during the handshake, before the login and its password leave;
// accepting it unchecked takes the site's explicit word, and then the whole connection is encrypted.
TEST_F(OdbcTdsCertificateTest, ASelfSignedCertificateIsRefusedUnlessTrustedExplicitly)
{
    serveWith(certificates->selfSigned(QStringLiteral("localhost")));
    for (const char* asked : { ";Encrypt=yes", ";Encrypt=true;TrustServerCertificate=no",
             ";Use Encryption for Data=True;Trust Server Certificate=False" })
        expectRefused(adoString(QStringLiteral("localhost"), QString::fromUtf8(asked)), QStringLiteral("localhost"));
    EXPECT_TRUE(server.calls().empty());

    for (const char* asked :
        { ";Encrypt=yes;TrustServerCertificate=true", ";Use Encryption for Data=True;Trust Server Certificate=Yes",
            ";Encrypt=mandatory;TrustServerCertificate=YES" })
        expectServed(adoString(QStringLiteral("localhost"), QString::fromUtf8(asked)), TdsLinkEncryption::Whole);
}

// A site that puts its server's own certificate into the trusted store has it accepted, checked.
TEST_F(OdbcTdsCertificateTest, ASelfSignedCertificateInTheTrustedStoreIsAccepted)
{
    const auto pair = certificates->selfSigned(QStringLiteral("localhost"));
    serveWith(pair);
    ::setenv("SSL_CERT_FILE", QFile::encodeName(pair.certificate).constData(), 1);
    expectServed(adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes")), TdsLinkEncryption::Whole);
}

// Issued by an authority the system trusts and naming the host of Data Source: connected, encrypted whole.
TEST_F(OdbcTdsCertificateTest, ACertificateFromATrustedAuthorityNamingTheHostConnects)
{
    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    expectServed(adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes")), TdsLinkEncryption::Whole);
    expectServed(adoString(QStringLiteral("LOCALHOST"), QStringLiteral(";Encrypt=True;TrustServerCertificate=False")),
        TdsLinkEncryption::Whole);
}

// Each way a certificate can fail the check: another host's, the host reached by an address the certificate does not
// carry, an authority the system does not trust.
TEST_F(OdbcTdsCertificateTest, ACertificateThatFailsTheCheckIsRefused)
{
    serveWith(certificates->issuedFor(QStringLiteral("db.elsewhere.test")));
    expectRefused(adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes")), QStringLiteral("localhost"));

    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    expectRefused(adoString(QStringLiteral("127.0.0.1"), QStringLiteral(";Encrypt=yes")), QStringLiteral("127.0.0.1"));

    // The system's own store, which does not hold the tests' authority.
    ::unsetenv("SSL_CERT_FILE");
    expectRefused(adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes")), QStringLiteral("localhost"));
    EXPECT_TRUE(server.calls().empty());
}

// Without encryption asked for, the driver's default stands as before: it offers encryption, the server encrypts the
// login alone, and no certificate is checked; the trust key then changes nothing.
TEST_F(OdbcTdsCertificateTest, WithoutEncryptionAskedForTheDriversDefaultStands)
{
    serveWith(certificates->selfSigned(QStringLiteral("localhost")));
    for (const char* asked : { "", ";Encrypt=no", ";Encrypt=no;TrustServerCertificate=false",
             ";Use Encryption for Data=False;TrustServerCertificate=true" })
        expectServed(adoString(QStringLiteral("127.0.0.1"), QString::fromUtf8(asked)), TdsLinkEncryption::LoginOnly);
}

// A value the trust key does not take is refused when the connection opens, before anything is sent.
TEST_F(OdbcTdsCertificateTest, AnUnknownTrustValueIsRefusedBeforeConnecting)
{
    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    for (const char* asked : { ";Encrypt=yes;TrustServerCertificate=maybe", ";Trust Server Certificate=1" }) {
        DbConnection connection(adoString(QStringLiteral("localhost"), QString::fromUtf8(asked)));
        const QString error = openError(connection);
        EXPECT_TRUE(error.contains(QStringLiteral("is not understood"))) << error.toStdString();
        EXPECT_FALSE(error.contains(ScriptedServer::password())) << error.toStdString();
    }
    EXPECT_TRUE(tds.preLoginEncryptions().empty());
}

// The store and its mirror with different settings each get a section of their own; the program's configuration
// can be neither read nor changed by another user and holds no password.
TEST_F(OdbcTdsCertificateTest, EachCheckedServerHasItsOwnPrivateSection)
{
    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    const QString store = adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes"));
    ScriptedServer mirrorServer;
    tdstest::TdsTestServer mirror { mirrorServer };
    mirror.start();
    const auto mirrorPair = certificates->issuedFor(QStringLiteral("localhost"));
    mirror.setCertificate(mirrorPair.certificate, mirrorPair.key);
    const QString mirrored = QStringLiteral("Provider=SQLOLEDB.1;Data Source=localhost,%1;Initial Catalog=Mirror;"
                                            "User ID=pelm;Password=%2;Encrypt=yes")
                                 .arg(mirror.port())
                                 .arg(ScriptedServer::password());

    DbConnection first(store);
    DbConnection second(mirrored);
    ASSERT_EQ(openError(first), QString());
    ASSERT_EQ(openError(second), QString());
    EXPECT_NO_THROW(first.execute(QStringLiteral("SELECT 1 FROM Information")));
    EXPECT_NO_THROW(second.execute(QStringLiteral("SELECT 1 FROM Information")));
    first.close();
    second.close();
    ASSERT_TRUE(mirror.waitIdle());
    EXPECT_EQ(tds.linkEncryptions(), std::vector<TdsLinkEncryption> { TdsLinkEncryption::Whole });
    EXPECT_EQ(mirror.linkEncryptions(), std::vector<TdsLinkEncryption> { TdsLinkEncryption::Whole });
    EXPECT_EQ(tds.logins().back().database, QStringLiteral("Pelm"));
    EXPECT_EQ(mirror.logins().back().database, QStringLiteral("Mirror"));
    mirror.stop();

    const QString file = FreeTdsConfig::path();
    ASSERT_FALSE(file.isEmpty());
    QFile config(file);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray text = config.readAll();
    EXPECT_TRUE(text.contains("port = " + QByteArray::number(tds.port()))) << text.toStdString();
    EXPECT_TRUE(text.contains("port = " + QByteArray::number(mirror.port()))) << text.toStdString();
    EXPECT_FALSE(text.contains(ScriptedServer::password().toUtf8())) << text.toStdString();
    struct stat fileInfo { };
    struct stat folderInfo { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &fileInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &folderInfo), 0);
    EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    EXPECT_EQ(fileInfo.st_uid, ::getuid());
}

// A cleaner of old temporary files that took the program's configuration does not stop the next connection.
TEST_F(OdbcTdsCertificateTest, AConfigurationTakenAwayIsWrittenAnew)
{
    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    const QString connectionString = adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes"));
    expectServed(connectionString, TdsLinkEncryption::Whole);
    const QString file = FreeTdsConfig::path();
    ASSERT_TRUE(QDir(QFileInfo(file).path()).removeRecursively());
    expectServed(connectionString, TdsLinkEncryption::Whole);
    EXPECT_TRUE(QFileInfo::exists(FreeTdsConfig::path()));
}

// The site's own configuration keeps working as written: a driver-form string naming the site's section, found
// where the site's FREETDSCONF points, after the program has pointed the driver at its own file.
TEST_F(OdbcTdsCertificateTest, TheSitesOwnConfigurationKeepsWorking)
{
    if (!FreeTdsConfig::path().isEmpty())
        GTEST_SKIP() << "needs a process whose connections have not yet checked a certificate";
    const QString siteFile = folder.file(QStringLiteral("site-freetds.conf"));
    {
        QFile site(siteFile);
        ASSERT_TRUE(site.open(QIODevice::WriteOnly));
        site.write(QStringLiteral("[sitedb]\n\thost = 127.0.0.1\n\tport = %1\n\ttds version = 7.4\n")
                       .arg(tds.port())
                       .toUtf8());
    }
    qputenv("FREETDSCONF", QFile::encodeName(siteFile));
    const QString siteString
        = QStringLiteral("Driver=FreeTDS;Servername=sitedb;Database=Pelm;UID=pelm;PWD=%1;ClientCharset=UTF-8")
              .arg(ScriptedServer::password());

    serveWith(certificates->issuedFor(QStringLiteral("localhost")));
    expectServed(adoString(QStringLiteral("localhost"), QStringLiteral(";Encrypt=yes")), TdsLinkEncryption::Whole);
    EXPECT_NE(qgetenv("FREETDSCONF"), QFile::encodeName(siteFile));
    // Not asked for encryption, the site's section leaves the driver's default: the login alone encrypted.
    expectServed(siteString, TdsLinkEncryption::LoginOnly);
}
