// The authorised counters window against a database server that takes the connection and never answers, while a
// sensor uploads to the program's FTP server in the same process: the upload is served and stored while the window
// waits, the window's box names the server, and the FTP server goes on taking uploads afterwards.
#include "AuthorisedCountersFixture.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/PelmFTPServerClass.h"
#include "support/TestSupport.h"
#include "support/tds/TdsTestServer.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

using namespace authorisedtest;

namespace {

const QString kFtpPassword = QStringLiteral("Secret-Pass1");

// A sensor's upload with curl, started now; the caller's event loop serves the FTP server meanwhile.
void startUpload(QProcess& curl, quint16 port, const QString& file)
{
    curl.setProcessChannelMode(QProcess::MergedChannels);
    curl.start(QStringLiteral("curl"),
        { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("--user"),
            QStringLiteral("root:") + kFtpPassword, QStringLiteral("-T"), file,
            QStringLiteral("ftp://127.0.0.1:%1/").arg(port) });
}

} // namespace

TEST_F(AuthorisedCounters, ASensorsUploadIsStoredWhileTheWindowWaitsOnASilentServer)
{
    const quint16 ftpPort = testsupport::freePort();
    const QString ftpRoot = folder.path() + QStringLiteral("ftp root");
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ftpPort);
        settings.Username = QStringLiteral("root");
        settings.Password = kFtpPassword;
        settings.RootDirectory = ftpRoot;
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
    }
    PelmFTPServerClass ftp(QStringLiteral("PelmView"));
    QStringList received;
    ftp.OnEvent = [&](PelmFTPServerClass&, const PelmFTPServerEvent& event) {
        if (event.Message.startsWith(QStringLiteral("FileRX,")))
            received.append(event.Message);
    };
    ftp.Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return ftp.Running.load(); }, 10000));
    const QString first = folder.file(QStringLiteral("C_SITE1_DOOR_20231124_1.txt"));
    const QString second = folder.file(QStringLiteral("C_SITE1_DOOR_20231124_2.txt"));
    ASSERT_TRUE(testsupport::writeFile(first, QByteArray("1,2,3\r\n").repeated(300)));
    ASSERT_TRUE(testsupport::writeFile(second, QByteArray("4,5,6\r\n").repeated(300)));

    // The PRELOGIN is answered, then nothing: the window's connection hangs inside its login.
    tdstest::TdsTestServer tds(server);
    tds.start();
    tds.setSilence(tdstest::TdsTestServer::Silence::AfterPreLogin);
    writeGlobal("1",
        QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;Database=Pelm;UID=pelm;PWD=%2")
            .arg(tds.port())
            .arg(pelm::ScriptedServer::password()));
    makeForm();
    // Long enough for an upload on a loaded machine.
    form->SiteModel->Connection.setLoginTimeout(20);

    // Runs only while the window waits: once the login hangs, a sensor uploads.
    QProcess curl;
    bool uploadStarted = false;
    bool uploadEndedWhileWaiting = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!uploadStarted && !tds.preLoginEncryptions().empty()) {
            startUpload(curl, ftpPort, first);
            uploadStarted = true;
        } else if (uploadStarted && curl.state() == QProcess::NotRunning) {
            uploadEndedWhileWaiting = true;
        }
    });
    ticker.start(20);
    form->ShowCounters();
    ticker.stop();

    ASSERT_TRUE(uploadStarted) << "the window never reached the server";
    ASSERT_TRUE(testsupport::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 60000));
    EXPECT_TRUE(uploadEndedWhileWaiting) << "the upload outlasted the window's login time-out";
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAll().toStdString();
    EXPECT_EQ(testsupport::readFile(QDir(ftpRoot).filePath(QStringLiteral("C_SITE1_DOOR_20231124_1.txt"))),
        testsupport::readFile(first));

    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(errors[0],
        QStringLiteral("Failed to connect to the database.\nThe database server 127.0.0.1,%1 did not answer within 20 "
                       "seconds.")
            .arg(tds.port()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The program goes on: the next upload is taken as usual.
    QProcess next;
    startUpload(next, ftpPort, second);
    ASSERT_TRUE(testsupport::waitFor([&] { return next.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAll().toStdString();
    EXPECT_EQ(testsupport::readFile(QDir(ftpRoot).filePath(QStringLiteral("C_SITE1_DOOR_20231124_2.txt"))),
        testsupport::readFile(second));
    EXPECT_EQ(received.size(), 2) << received.join(u'|').toStdString();

    ftp.Terminate();
    EXPECT_TRUE(ftp.WaitUntilFinished(10000));
    tds.stop();
}
