#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/ShellCollaborators.h"
#include "shell/ShellRun.h"
#include "shell/TAIOViewForm.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QTabBar>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs a peer program while the GUI thread keeps serving the program's servers.
bool runPeer(const QString& program, const QStringList& arguments, QByteArray& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    output = process.readAll();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(500);
}

const QString Serial = QStringLiteral("SN5150");
// The device id "D1E1AX" names entrance E1 between zone A and the outside X, so the counter counts for
// the whole site.
const QString CountFile = QStringLiteral("C_LIVESITE_D1E1AX_20231124_163000.txt");
const QByteArray CountLines = "LIVESITE,D1E1AX,SN5150,2023-11-24,16:30,g,5,3\r\n";

QString countEvent(const char* direction)
{
    return QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"%3\",\"inside\":\"A\","
                          "\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"P1\",\"manufacturer\":\"Maker\"}")
        .arg(Serial, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
            QLatin1String(direction));
}

// The whole program in this process, from a program folder of its own with its FTP server (explicit TLS)
// and MQTT broker on free ports.
class ReportsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QByteArray output;
        ASSERT_TRUE(runPeer(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-keyout", folder.file("PelmKey.pem"), "-out",
                folder.file("PelmCert.pem") },
            output))
            << output.toStdString();
        pelm::setProgramFolder(folder.path());
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ftpPort);
        settings.Username = QStringLiteral("counter");
        settings.Password = password;
        settings.SslCertFile = QStringLiteral("PelmCert.pem");
        settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
        settings.RootDirectory = folder.file("FTP Server Root");
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
        ASSERT_FALSE(manager.WriteFTPServerWhiteList({ "127.0.0.1" }));
        Configuration push(0, folder.path());
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
        ASSERT_TRUE(QDir().mkpath(folder.file("FTP Server Root")));
    }

    void TearDown() override { pelm::setProgramFolder(QString()); }

    bool upload()
    {
        const QString source = folder.file(QStringLiteral("upload-") + CountFile);
        QByteArray output;
        const bool ok = testsupport::writeFile(source, CountLines)
            && runPeer(QStringLiteral("curl"),
                { "--silent", "--show-error", "--ssl-reqd", "--cacert", folder.file("PelmCert.pem"), "--max-time", "30",
                    "--user", "counter:" + password, "-T", source,
                    QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftpPort).arg(CountFile) },
                output);
        EXPECT_TRUE(ok) << output.toStdString();
        return ok;
    }

    bool publish(const char* direction)
    {
        QByteArray output;
        const bool ok = runPeer(QStringLiteral("mosquitto_pub"),
            { "-h", "127.0.0.1", "-p", QString::number(mqttPort), "-q", "1", "-t",
                QStringLiteral("/GikenTrastem/PassernetAIO/%1/count").arg(Serial), "-m", countEvent(direction) },
            output);
        EXPECT_TRUE(ok) << output.toStdString();
        return ok;
    }

    testsupport::TempFolder folder;
    quint16 ftpPort = testsupport::freePort();
    quint16 mqttPort = testsupport::freePort();
    QString password = QStringLiteral("e2e-live-secret");
};

} // namespace

// A counter's count file registers it; its count events reach the real-time totals; the Reports tile opens
// the live reports window, whose Live page shows the visitors and the occupancy and follows further events.
TEST_F(ReportsEndToEnd, LivePageFollowsCountEvents)
{
    bool driven = false;
    QString visitorsSeen, occupancySeen, visitorsLater, occupancyLater;
    bool windowShown = false;
    QStringList tabsShown;
    QString pageShown;

    auto drive = [&] {
        EXPECT_TRUE(testsupport::waitFor([&] { return listening(ftpPort) && listening(mqttPort); }, 30000));
        if (!upload())
            return;
        // The main loop registers the counter and imports the file into the store.
        const QString archive = folder.file("FTP Server Root/BC11Archive/C_LIVESITE_D1E1AX_202311.zip");
        if (!testsupport::waitFor([&] { return QFileInfo::exists(archive); }, 120000)) {
            ADD_FAILURE() << "the count file was not imported";
            return;
        }
        for (const char* direction : { "IN", "IN", "OUT", "IN" }) {
            if (!publish(direction))
                return;
        }
        const QString totals = folder.file("DataStore/RealTime/LIVESITE-D1E1AX.pelmrt");
        if (!testsupport::waitFor([&] { return testsupport::readFile(totals).trimmed().endsWith(",3,1"); }, 30000)) {
            ADD_FAILURE() << "the count events did not reach the totals: "
                          << testsupport::readFile(totals).toStdString();
            return;
        }

        QTest::mouseClick(AIOViewForm->ReportsLabel, Qt::LeftButton);
        TReportingLiveForm* window = ReportingLiveForm;
        windowShown = window && window->isVisible();
        if (!windowShown)
            return;
        for (int i = 0; i < window->ReportingTabBar->count(); ++i) {
            if (window->ReportingTabBar->isTabVisible(i))
                tabsShown.append(window->ReportingTabBar->tabText(i));
        }
        pageShown = window->ReportingPageControl->currentWidget()->objectName();
        window->ReportingTabBar->setCurrentIndex(TReportingLiveForm::LivePage);
        testsupport::waitFor([&] { return window->LiveVisitorsCountLabel->text() == QLatin1String("3"); }, 10000);
        visitorsSeen = window->LiveVisitorsCountLabel->text();
        occupancySeen = window->LiveOccValueLabel->text();

        // The page's timer follows the next event.
        publish("IN");
        testsupport::waitFor([&] { return window->LiveVisitorsCountLabel->text() == QLatin1String("4"); }, 15000);
        visitorsLater = window->LiveVisitorsCountLabel->text();
        occupancyLater = window->LiveOccValueLabel->text();
        driven = true;
    };

    // The script starts once the main loop runs, and the main window closes when it ends; a bound closes
    // it in any case.
    QTimer start;
    bool started = false;
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (started || QThread::currentThread()->loopLevel() == 0 || !AIOViewForm
            || !AIOViewForm->IntervalTimer->isActive())
            return;
        started = true;
        start.stop();
        drive();
        AIOViewForm->close();
    });
    start.start(50);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (AIOViewForm)
            AIOViewForm->close();
    });
    bound.start(240000);

    EXPECT_EQ(ShellRun::Run(ShellCollaborators::Standard(), { "pelmview" }), 0);
    EXPECT_TRUE(started);
    EXPECT_TRUE(driven);
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(tabsShown, QStringList({ "Chart", "Table", "Live", "Access Control" }));
    EXPECT_EQ(pageShown, "ChartTabSheet");
    EXPECT_EQ(visitorsSeen, "3");
    EXPECT_EQ(occupancySeen, "2");
    EXPECT_EQ(visitorsLater, "4");
    EXPECT_EQ(occupancyLater, "3");
}
