#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"
#include "support/tds/TdsCertificates.h"
#include "support/tds/TdsServerTest.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace pelm;
using Silence = tdstest::TdsTestServer::Silence;

// A server that takes the connection and then never answers, at each point of the login and after it, reached
// through the program's layer and the real FreeTDS driver: every wait ends with the time-out and a text that names
// the server. The bounds are generous (a loaded machine); what they catch is a wait that never ends.
class OdbcTdsSilenceTest : public tdstest::TdsServerTest {
protected:
    static constexpr int TimeoutSeconds = 2;
    // Three times the time-out, plus the driver's start on a busy machine.
    static constexpr qint64 BoundMs = 3 * TimeoutSeconds * 1000 + 10000;

    QString adoString(const QString& extra = QString()) const
    {
        return QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;Initial Catalog=Pelm;User ID=pelm;"
                              "Password=%2;Connect Timeout=%3%4")
            .arg(tds.port())
            .arg(ScriptedServer::password())
            .arg(TimeoutSeconds)
            .arg(extra);
    }

    // The site's own form, as README allows it, with no protocol version.
    QString driverString() const
    {
        return QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;Database=Pelm;UID=pelm;PWD=%2")
            .arg(tds.port())
            .arg(ScriptedServer::password());
    }

    QString serverName() const { return QStringLiteral("127.0.0.1,%1").arg(tds.port()); }

    QString silentText(const QString& server) const
    {
        return QStringLiteral("The database server %1 did not answer within %2 seconds.")
            .arg(server)
            .arg(TimeoutSeconds);
    }
    QString silentText() const { return silentText(serverName()); }

    void expectLoginTimesOut(const QString& connectionString, const QString& server = QString())
    {
        SCOPED_TRACE(connectionString.toStdString());
        DbConnection connection(connectionString);
        connection.setLoginTimeout(TimeoutSeconds);
        QElapsedTimer clock;
        clock.start();
        const QString error = openError(connection);
        EXPECT_LT(clock.elapsed(), BoundMs);
        EXPECT_EQ(error, server.isEmpty() ? silentText() : silentText(server));
        EXPECT_FALSE(error.contains(ScriptedServer::password()));
        EXPECT_FALSE(connection.isOpen());
    }

    testsupport::TempFolder folder;
};

TEST_F(OdbcTdsSilenceTest, ALoginTheServerNeverAnswersEndsWithTheTimeOutInEitherForm)
{
    const struct {
        Silence silence;
        const char* what;
    } cases[] = {
        { Silence::FromStart, "no PRELOGIN answer" },
        { Silence::AfterPreLogin, "PRELOGIN answered, the login not" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tds.setSilence(c.silence);
        expectLoginTimesOut(adoString());
        // Before, the driver's version probe tried TDS 5.0 after this time-out and never came back.
        expectLoginTimesOut(driverString());
        EXPECT_TRUE(tds.waitIdle(20000));
    }
}

// The site describes the server in its own driver configuration, as Debian's does with no version ("auto") of its
// own, and a data source leads there or names the server itself: the string gets the version that keeps the time-out.
TEST_F(OdbcTdsSilenceTest, AServernameOrDataSourceWithoutAVersionEndsWithTheTimeOut)
{
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("freetds.conf")),
        QStringLiteral("[global]\n\ttds version = auto\n[silentdb]\n\thost = 127.0.0.1\n\tport = %1\n")
            .arg(tds.port())
            .toUtf8()));
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("odbc.ini")),
        QStringLiteral("[viasection]\nDriver = FreeTDS\nServername = silentdb\n"
                       "[ownserver]\nDriver = FreeTDS\nServer = 127.0.0.1\nPort = %1\n")
            .arg(tds.port())
            .toUtf8()));
    testsupport::ScopedEnvironment site;
    site.set("FREETDSCONF", folder.file(QStringLiteral("freetds.conf")));
    // The user's data sources; the system's driver list stays where it is.
    site.set("ODBCINI", folder.file(QStringLiteral("odbc.ini")));
    tds.setSilence(Silence::FromStart);
    const QString login = QStringLiteral(";Database=Pelm;UID=pelm;PWD=%1").arg(ScriptedServer::password());
    // Before, each of these tried TDS 5.0 after the time-out and never came back.
    expectLoginTimesOut(QStringLiteral("Driver=FreeTDS;Servername=silentdb") + login, QStringLiteral("silentdb"));
    expectLoginTimesOut(QStringLiteral("DSN=viasection") + login, QStringLiteral("viasection"));
    expectLoginTimesOut(QStringLiteral("DSN=ownserver") + login, QStringLiteral("ownserver"));
    EXPECT_TRUE(tds.waitIdle(20000));
}

TEST_F(OdbcTdsSilenceTest, AServerThatFallsSilentInTheTlsHandshakeEndsWithTheTimeOut)
{
    tdstest::TdsCertificates certificates(folder.file(QStringLiteral("certificates")));
    const auto pair = certificates.selfSigned(QStringLiteral("localhost"));
    tds.setCertificate(pair.certificate, pair.key);
    tds.setSilence(Silence::AfterPreLogin);
    // The driver's default (the login alone through TLS), and the whole connection encrypted.
    expectLoginTimesOut(adoString());
    expectLoginTimesOut(adoString(QStringLiteral(";Encrypt=yes;TrustServerCertificate=true")));
    expectLoginTimesOut(driverString() + QStringLiteral(";Encryption=require"));
}

TEST_F(OdbcTdsSilenceTest, ACommandToAServerThatFellSilentAfterTheLoginEndsWithItsTimeOut)
{
    tds.setSilence(Silence::AfterLogin);
    for (const QString& connectionString : { adoString(), driverString() }) {
        SCOPED_TRACE(connectionString.toStdString());
        DbConnection connection(connectionString);
        connection.setLoginTimeout(TimeoutSeconds);
        connection.setCommandTimeout(TimeoutSeconds);
        ASSERT_EQ(openError(connection), QString());

        DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("DevicesGet"));
        command.setTimeout(TimeoutSeconds);
        QElapsedTimer clock;
        clock.start();
        try {
            command.execute();
            ADD_FAILURE() << "the command did not time out";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), silentText());
        }
        EXPECT_LT(clock.elapsed(), BoundMs);

        // The connection's own probe and the procedure list, which the store and the site model run, end too.
        clock.restart();
        EXPECT_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")), DbError);
        EXPECT_THROW(connection.procedureNames(), DbError);
        EXPECT_LT(clock.elapsed(), 2 * BoundMs);
        connection.close();
    }
}

TEST_F(OdbcTdsSilenceTest, AProtocolVersionThatCannotKeepTheTimeOutIsRefusedBeforeConnecting)
{
    for (const char* version : { "5.0", "auto", "4.2" }) {
        SCOPED_TRACE(version);
        DbConnection connection(driverString() + QStringLiteral(";TDS_Version=") + QLatin1String(version));
        const QString error = openError(connection);
        EXPECT_TRUE(error.contains(QStringLiteral("TDS_Version=%1 cannot be used").arg(QLatin1String(version))))
            << error.toStdString();
    }
    EXPECT_TRUE(tds.logins().empty());
    EXPECT_TRUE(tds.preLoginEncryptions().empty());
}
