#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsServerTest.h"

#include <gtest/gtest.h>

using namespace pelm;
using tdstest::TdsLogin;

// The login a site's connection string asks for, through the program's translation, unixODBC and the real FreeTDS
// driver, against the TDS server of the tests, which records what each client sent before and in its login.
class OdbcTdsLoginTest : public tdstest::TdsServerTest {
protected:
    // The ADO form with a password of the test's choosing, quoted as the settings would hold it.
    QString adoString(const QString& dataSource, const QString& password, const QString& extra = QString()) const
    {
        QString quoted = password;
        quoted.replace(u'"', QStringLiteral("\"\""));
        return QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1;Initial Catalog=Pelm;User ID=pelm;Password=\"%2\"%3")
            .arg(dataSource, quoted, extra);
    }
    QString adoString(const QString& extra) const
    {
        return adoString(QStringLiteral("127.0.0.1,%1").arg(tds.port()), ScriptedServer::password(), extra);
    }
};

// A site that asks for encryption is never served in clear: a server that offers none is refused after its PRELOGIN
// answer, before the login (with the password) is sent, whether its certificate would be checked or not.
TEST_F(OdbcTdsLoginTest, EncryptionAskedForRefusesAServerWithoutItAndSendsNoLogin)
{
    struct Case {
        const char* asked;
        const char* says;
    };
    const Case cases[] = {
        { ";Encrypt=yes", "or offers no encryption" },
        { ";Encrypt=Mandatory", "or offers no encryption" },
        { ";Use Encryption for Data=True", "or offers no encryption" },
        { ";Encrypt=yes;TrustServerCertificate=yes", "No login was sent" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const size_t preLogins = tds.preLoginEncryptions().size();
        DbConnection connection(adoString(QString::fromUtf8(c.asked)));
        const QString error = openError(connection);
        EXPECT_FALSE(connection.isOpen());
        EXPECT_TRUE(error.contains(QStringLiteral("asks for encryption"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_FALSE(error.contains(ScriptedServer::password())) << error.toStdString();
        ASSERT_TRUE(tds.waitIdle());
        const auto encryptions = tds.preLoginEncryptions();
        ASSERT_EQ(encryptions.size(), preLogins + 1);
        EXPECT_EQ(encryptions.back(), int(TdsLogin::EncryptOn));
    }
    EXPECT_TRUE(tds.logins().empty());
    EXPECT_TRUE(server.calls().empty());

    // Turned off, or not asked for, the same server is used as before.
    for (const char* asked : { ";Encrypt=no", ";Encrypt=optional", "" }) {
        SCOPED_TRACE(asked);
        DbConnection connection(adoString(QString::fromUtf8(asked)));
        EXPECT_EQ(openError(connection), QString());
        EXPECT_NO_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")));
        EXPECT_NE(tds.preLoginEncryptions().back(), int(TdsLogin::EncryptOn));
    }
    EXPECT_EQ(tds.logins().size(), 3u);
}

TEST_F(OdbcTdsLoginTest, StrictEncryptionIsRefusedBeforeConnecting)
{
    DbConnection connection(adoString(QStringLiteral(";Encrypt=strict")));
    const QString error = openError(connection);
    EXPECT_TRUE(error.contains(QStringLiteral("strict encryption"))) << error.toStdString();
    EXPECT_FALSE(error.contains(ScriptedServer::password()));
    EXPECT_TRUE(tds.preLoginEncryptions().empty());
    EXPECT_TRUE(server.calls().empty());
}

// With a port the instance's name needs no lookup by the server's browser service: the port is connected to.
TEST_F(OdbcTdsLoginTest, AnInstanceWithAPortConnectsToThatPort)
{
    const QString port = QString::number(tds.port());
    for (const QString& dataSource :
        { QStringLiteral("127.0.0.1\\INST,") + port, QStringLiteral("127.0.0.1,") + port + QStringLiteral("\\INST") }) {
        SCOPED_TRACE(dataSource.toStdString());
        DbConnection connection(adoString(dataSource, ScriptedServer::password()));
        connection.setLoginTimeout(5);
        EXPECT_EQ(openError(connection), QString());
        EXPECT_NO_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")));
    }
    EXPECT_EQ(tds.logins().size(), 2u);
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Open).size(), 2u);
}

// The server checks the password: each one reaches it exactly as the settings hold it.
TEST_F(OdbcTdsLoginTest, APasswordWithBracesAndSemicolonsReachesTheServerExactly)
{
    const QString passwords[] = { QStringLiteral("ab}c;d"), QStringLiteral("}"), QStringLiteral("{x}"),
        QStringLiteral("a}}b"), QStringLiteral("ab}"), QStringLiteral("x=y;z"), QStringLiteral(" blanks at ends "),
        QStringLiteral("\"q\";{"), QStringLiteral("Łódź;}") };
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        tds.setPassword(password);
        DbConnection connection(adoString(QStringLiteral("127.0.0.1,%1").arg(tds.port()), password));
        EXPECT_EQ(openError(connection), QString());
        EXPECT_NO_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")));
        ASSERT_FALSE(tds.logins().empty());
        EXPECT_EQ(tds.logins().back().password, password);
    }

    // The driver keeps a doubled "}" as two, so a doubled password is a different one.
    tds.setPassword(QStringLiteral("ab}c;d"));
    DbConnection doubled(
        QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=pelm;PWD={ab}}c;d};TDS_Version=7.4")
            .arg(tds.port()));
    const QString refused = openError(doubled);
    EXPECT_TRUE(refused.contains(QStringLiteral("Login failed"))) << refused.toStdString();
    EXPECT_EQ(tds.logins().back().password, QStringLiteral("ab}}c;d"));

    // What the driver's syntax cannot carry is refused before anything is sent, without showing it.
    const size_t preLogins = tds.preLoginEncryptions().size();
    DbConnection impossible(adoString(QStringLiteral("127.0.0.1,%1").arg(tds.port()), QStringLiteral("Pw};rest")));
    const QString error = openError(impossible);
    EXPECT_TRUE(error.contains(QStringLiteral("The Password of the connection string"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Pw};"))) << error.toStdString();
    EXPECT_EQ(tds.preLoginEncryptions().size(), preLogins);
}
