#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/db/ScriptedServer.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/TAIOViewForm.h"
#include "shell/TMessagesForm.h"
#include "shell/WholeProgramFixture.h"
#include "support/TestSupport.h"
#include "support/tds/TdsCertificates.h"
#include "support/tds/TdsTestServer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using tdstest::TdsLinkEncryption;
using wholeprogram::runPeer;

const QString StorePassword = QStringLiteral("Sql-Store-Secret-5160");
const QString Serial = QStringLiteral("SN5160");

// The whole program in this process on the SQL Server store (General/Handler 2). Its server is the TDS server of
// the tests, which offers a certificate for localhost signed by its own key; the connection string asks for
// encryption, so the program must refuse that certificate before its login and password leave.
class RefusedStoreCertificate : public wholeprogram::ProgramFolderTest {
protected:
    RefusedStoreCertificate()
        : ProgramFolderTest(QStringLiteral("e2e-certificate-secret"))
    {
    }

    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        // Were the certificate taken, the login would be accepted: a refusal can only come from the check.
        tds.setPassword(StorePassword);
        tds.start();
        tdstest::TdsCertificates certificates(folder.file("certificates"));
        const tdstest::TdsCertificates::Pair pair = certificates.selfSigned(QStringLiteral("localhost"));
        tds.setCertificate(pair.certificate, pair.key);
        Configuration global(ApplicationType::Global, folder.path());
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 2);
        global.WriteString(QStringLiteral("Database"), QStringLiteral("ConnectionString"),
            QStringLiteral("Provider=SQLOLEDB.1;Data Source=localhost,%1;Initial Catalog=Pelm;User ID=pelm;"
                           "Password=%2;Encrypt=yes")
                .arg(tds.port())
                .arg(StorePassword));
        ASSERT_FALSE(global.Save()) << global.LastError().message.toStdString();
    }

    void TearDown() override
    {
        EXPECT_TRUE(tds.waitIdle());
        tds.stop();
        ProgramFolderTest::TearDown();
    }

    // Lists the FTP root through FTPS, as a counter's upload begins.
    bool ftpAnswers()
    {
        QByteArray output;
        const bool ok = runPeer(QStringLiteral("curl"),
            { "--silent", "--show-error", "--ssl-reqd", "--cacert", folder.file("PelmCert.pem"), "--max-time", "30",
                "--user", "counter:" + password, "--list-only", QStringLiteral("ftp://127.0.0.1:%1/").arg(ftpPort) },
            output);
        EXPECT_TRUE(ok) << output.toStdString();
        return ok;
    }

    pelm::ScriptedServer server;
    tdstest::TdsTestServer tds { server };
};

QString messageLog() { return MessagesForm ? MessagesForm->MessagesMemo->toPlainText() : QString(); }

} // namespace

// Started on the store, the program meets the refused certificate when its MQTT client loads the counters; the
// message log opens and says why, for which host and what the operator can do, without the password. The Reports
// tile meets the refusal again, count events wait for the counters (none is refused), and the program goes on serving
// its broker and FTP server; the server never saw a login.
TEST_F(RefusedStoreCertificate, TheProgramRunsOnAndSaysWhyInItsMessageLog)
{
    bool driven = false;
    bool logShown = false;
    bool reportsShown = true;
    bool ticking = false;
    bool windowThere = false;
    bool ftpAfter = false;
    QString logAtStart, logAfterReports, logAtEnd;
    // What the program's MQTT client says of each event, as its debug window hears it: for a count event refused,
    // the handler's reason.
    QStringList clientSaid;
    const QString refusal
        = QStringLiteral("Could not find a device with serial number %1 from 0 counters.").arg(Serial);
    int firstReceived = 0;

    auto drive = [&] {
        testsupport::waitFor([&] { return messageLog().contains(QLatin1String("could not be verified")); }, 10000);
        logAtStart = messageLog();
        logShown = MessagesForm && MessagesForm->isVisible();

        QTest::mouseClick(AIOViewForm->ReportsLabel, Qt::LeftButton);
        reportsShown = ReportingLiveForm && ReportingLiveForm->isVisible();
        logAfterReports = messageLog();

        AIOViewForm->MQTTClient->SetOnLog([&](const QString& text) { clientSaid << text; });
        if (!publish(Serial, "IN"))
            return;
        testsupport::waitFor([&] { return clientSaid.count(QStringLiteral("MESSAGE END")) == 1; }, 15000);
        firstReceived = int(clientSaid.count(QStringLiteral("MESSAGE END")));

        ftpAfter = ftpAnswers();
        // A later event, after every failure, is handled as the first was.
        if (!publish(Serial, "OUT"))
            return;
        testsupport::waitFor([&] { return clientSaid.count(QStringLiteral("MESSAGE END")) == 2; }, 15000);
        ticking = AIOViewForm->IntervalTimer->isActive();
        windowThere = AIOViewForm->isVisible();
        logAtEnd = messageLog();
        driven = true;
    };

    ASSERT_TRUE(runProgram(
        { "pelmview" },
        [&] {
            drive();
            AIOViewForm->MQTTClient->SetOnLog({});
        },
        // The two events still wait for the counters when the program ends: it says they were not stored.
        180000, 1));
    EXPECT_TRUE(driven);

    // Said at the start, in the store's own words, and shown.
    EXPECT_TRUE(logShown);
    EXPECT_TRUE(logAtStart.contains(QLatin1String("The server's certificate could not be verified for localhost")))
        << logAtStart.toStdString();
    EXPECT_TRUE(logAtStart.contains(QLatin1String("trusted store"))) << logAtStart.toStdString();
    EXPECT_TRUE(logAtStart.contains(QLatin1String("name the certificate carries"))) << logAtStart.toStdString();
    EXPECT_TRUE(logAtStart.contains(QLatin1String("TrustServerCertificate=true"))) << logAtStart.toStdString();

    // The Reports tile cannot open the reports on a store out of reach: the window stays hidden and the log
    // says something more.
    EXPECT_FALSE(reportsShown);
    EXPECT_GT(logAfterReports.size(), logAtStart.size());

    // With no counters loaded, no count event is refused against the list that failed: each one waits for the
    // counters to be read again, and the client goes on.
    EXPECT_EQ(firstReceived, 1) << clientSaid.join('|').toStdString();
    EXPECT_EQ(clientSaid.count(QStringLiteral("MESSAGE END")), 2) << clientSaid.join('|').toStdString();
    EXPECT_EQ(clientSaid.count(refusal), 0) << clientSaid.join('|').toStdString();
    EXPECT_TRUE(ftpAfter);
    EXPECT_TRUE(ticking);
    EXPECT_TRUE(windowThere);

    EXPECT_FALSE(logAtEnd.contains(StorePassword)) << logAtEnd.toStdString();
    EXPECT_FALSE(logAtEnd.contains(QLatin1String("Password="), Qt::CaseInsensitive)) << logAtEnd.toStdString();

    // Every link the program opened broke off in the handshake; not one login reached the server.
    ASSERT_TRUE(tds.waitIdle());
    const std::vector<TdsLinkEncryption> links = tds.linkEncryptions();
    ASSERT_FALSE(links.empty());
    for (TdsLinkEncryption link : links)
        EXPECT_EQ(link, TdsLinkEncryption::Refused);
    EXPECT_TRUE(tds.logins().empty());
    EXPECT_TRUE(server.calls().empty());
}
