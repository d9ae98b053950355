#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"
#include "reporting/AlarmPlayer.h"
#include "reporting/FakeRelayBox.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/ShellCollaborators.h"
#include "shell/ShellRun.h"
#include "shell/TAIOViewForm.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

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

int g_alarmPlays = 0;
class CountingAlarm final : public AlarmPlayer {
public:
    void Play(const QString&) override { ++g_alarmPlays; }
};
std::unique_ptr<AlarmPlayer> makeCountingAlarm() { return std::make_unique<CountingAlarm>(); }

const QString Serial = QStringLiteral("SN7151");
const QString CountFile = QStringLiteral("C_DOORSITE_D1E1AX_20231124_163000.txt");
const QByteArray CountLines = "DOORSITE,D1E1AX,SN7151,2023-11-24,16:30,g,5,3\r\n";

QString countEvent(const char* direction)
{
    return QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"%3\",\"inside\":\"A\","
                          "\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"P1\",\"manufacturer\":\"Maker\"}")
        .arg(Serial, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
            QLatin1String(direction));
}

// The whole program in this process from a program folder of its own: a first run registers the counter
// from its count file, a second run is started with "/ACCESS".
class AccessEndToEnd : public ::testing::Test {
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
        ASSERT_TRUE(QFile::copy(
            testsupport::programDir() + QStringLiteral("/occupancyalarm.mp3"), folder.file("occupancyalarm.mp3")));
        g_alarmPlays = 0;
        AlarmPlayer::SetFactory(&makeCountingAlarm);
    }

    void TearDown() override
    {
        AlarmPlayer::SetFactory(nullptr);
        pelm::setProgramFolder(QString());
    }

    // Runs the program with the arguments; the script runs once the main loop runs, then the program closes.
    bool runProgram(const QStringList& arguments, const std::function<void()>& script)
    {
        QTimer start;
        bool started = false;
        QObject::connect(&start, &QTimer::timeout, [&] {
            if (started || QThread::currentThread()->loopLevel() == 0 || !AIOViewForm
                || !AIOViewForm->IntervalTimer->isActive())
                return;
            started = true;
            start.stop();
            EXPECT_TRUE(testsupport::waitFor([&] { return listening(ftpPort) && listening(mqttPort); }, 30000));
            script();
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
        EXPECT_EQ(ShellRun::Run(ShellCollaborators::Standard(), arguments), 0);
        return started;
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
    QString password = QStringLiteral("e2e-access-secret");
};

} // namespace

// "/ACCESS" opens the door display; count events push the occupancy to the limit, the light turns red, the
// relay box is switched over HTTP and the alarm sounds once.
TEST_F(AccessEndToEnd, AccessPageSwitchesTheRelayAndSoundsTheAlarm)
{
    bool registered = false;
    EXPECT_TRUE(runProgram({ "pelmview" }, [&] {
        const QString source = folder.file(QStringLiteral("upload-") + CountFile);
        QByteArray output;
        const bool uploaded = testsupport::writeFile(source, CountLines)
            && runPeer(QStringLiteral("curl"),
                { "--silent", "--show-error", "--ssl-reqd", "--cacert", folder.file("PelmCert.pem"), "--max-time", "30",
                    "--user", "counter:" + password, "-T", source,
                    QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftpPort).arg(CountFile) },
                output);
        ASSERT_TRUE(uploaded) << output.toStdString();
        registered = testsupport::waitFor(
            [&] { return QFileInfo::exists(folder.file("FTP Server Root/BC11Archive/C_DOORSITE_D1E1AX_202311.zip")); },
            120000);
    }));
    ASSERT_TRUE(registered) << "the count file was not imported";

    {
        Configuration control(3, folder.path());
        control.WriteString(
            QStringLiteral("Reporting"), QStringLiteral("OccupancyLimitDOORSITEX"), QStringLiteral("2"));
    }
    FakeRelayBox box;
    box.answer("200 OK", "<datavalues><relay1state>1</relay1state></datavalues>");
    bool shown = false;
    QString page, before, after;
    QList<QByteArray> lines;
    EXPECT_TRUE(runProgram({ "pelmview", "/access" }, [&] {
        TReportingLiveForm* window = ReportingLiveForm;
        shown = window && window->isVisible();
        if (!shown)
            return;
        page = window->ReportingPageControl->currentWidget()->objectName();
        before = window->LightState;
        // The relay comes into play now: its keys are read at every switching.
        window->RelayPort = box.port();
        {
            Configuration control(3, folder.path());
            control.WriteString(
                QStringLiteral("Reporting"), QStringLiteral("WebRelay1IP"), QStringLiteral("127.0.0.1"));
            control.WriteString(
                QStringLiteral("Reporting"), QStringLiteral("WebRelay1RelayNumber"), QStringLiteral("1"));
        }
        for (const char* direction : { "IN", "IN" })
            publish(direction);
        testsupport::waitFor(
            [&] { return window->LightState == QLatin1String("RED") && !box.requests().isEmpty(); }, 20000);
        after = window->LightState;
        // A few more ticks in the red: nothing more is sent or sounded.
        QTest::qWait(2500);
        for (const auto& request : box.requests())
            lines.append(request.line);
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(page, "AccessControlTabSheet");
    EXPECT_EQ(before, "GREEN");
    EXPECT_EQ(after, "RED");
    EXPECT_EQ(lines, QList<QByteArray>({ "GET /state.xml?relay1State=1 HTTP/1.1" }));
    EXPECT_EQ(g_alarmPlays, 1);
}
