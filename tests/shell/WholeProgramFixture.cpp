/*
 * Provides helpers and a fixture for tests that run the whole program in this process against real
 * peer programs. SetUp makes a self-signed certificate with openssl and writes FTP server
 * settings, a white list and MQTT settings into a temporary program folder. upload and publish
 * then reach the program through curl over FTPS and mosquitto_pub. runProgram enters the program's
 * run through ShellRun, using one timer to start the test's script once the program is up and
 * another to close it after a bound.
 */
#include "shell/WholeProgramFixture.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"
#include "shell/ShellCollaborators.h"
#include "shell/ShellRun.h"
#include "shell/TAIOViewForm.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace wholeprogram {

// The output is read even after a kill, so the callers' assertions can print what the peer said.
// Only a normal exit with code 0 returns true.
bool runPeer(const QString& program, const QStringList& arguments, QByteArray& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Bounded at 60 s; a peer still running then is killed and counts as a failure.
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

// Only the serial, the current local time in ISO form without a zone, and the direction vary;
// every other field is fixed.
QString countEvent(const QString& serial, const char* direction)
{
    return QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"%3\",\"inside\":\"A\","
                          "\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"P1\",\"manufacturer\":\"Maker\"}")
        .arg(serial, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
            QLatin1String(direction));
}

void ProgramFolderTest::SetUp()
{
    QByteArray output;
    // Makes a one-day self-signed certificate for 127.0.0.1. The IP subject alternative name lets
    // curl's --cacert check match the host in the URL, and -nodes leaves the key unencrypted so it
    // loads without a passphrase.
    ASSERT_TRUE(runPeer(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", folder.file("PelmKey.pem"), "-out", folder.file("PelmCert.pem") },
        output))
        << output.toStdString();
    // The program folder is set before the manager and Configuration write, so their files land in
    // the temporary folder.
    pelm::setProgramFolder(folder.path());
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    settings.Active = true;
    settings.Address = QStringLiteral("127.0.0.1");
    settings.Port = QString::number(ftpPort);
    settings.Username = QStringLiteral("counter");
    settings.Password = password;
    // The certificate and key are named relative to the program folder, where openssl just wrote
    // them.
    settings.SslCertFile = QStringLiteral("PelmCert.pem");
    settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
    settings.RootDirectory = folder.file("FTP Server Root");
    // As in the other shell tests, false is read as a successful write.
    ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
    // Only the loopback address is listed, the address every peer connects from.
    ASSERT_FALSE(manager.WriteFTPServerWhiteList({ "127.0.0.1" }));
    // MQTT is switched on in the Server section, with the fixture's broker port.
    Configuration push(0, folder.path());
    push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
    push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
    ASSERT_TRUE(QDir().mkpath(folder.file("FTP Server Root")));
}

void ProgramFolderTest::TearDown() { pelm::setProgramFolder(QString()); }

bool ProgramFolderTest::upload(const QString& countFile, const QByteArray& lines)
{
    // The local source gets a prefix, so it stays apart from the count file's name in the server
    // root.
    const QString source = folder.file(QStringLiteral("upload-") + countFile);
    QByteArray output;
    // --ssl-reqd refuses a plain-text session, and --cacert trusts only the certificate made in
    // SetUp.
    const bool ok = testsupport::writeFile(source, lines)
        && runPeer(QStringLiteral("curl"),
            { "--silent", "--show-error", "--ssl-reqd", "--cacert", folder.file("PelmCert.pem"), "--max-time", "30",
                "--user", "counter:" + password, "-T", source,
                QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftpPort).arg(countFile) },
            output);
    EXPECT_TRUE(ok) << output.toStdString();
    return ok;
}

bool ProgramFolderTest::publish(const QString& serial, const char* direction)
{
    QByteArray output;
    // Publishes without credentials at QoS 1, on a topic built from the serial and ending in
    // count.
    const bool ok = runPeer(QStringLiteral("mosquitto_pub"),
        { "-h", "127.0.0.1", "-p", QString::number(mqttPort), "-q", "1", "-t",
            QStringLiteral("/GikenTrastem/PassernetAIO/%1/count").arg(serial), "-m", countEvent(serial, direction) },
        output);
    EXPECT_TRUE(ok) << output.toStdString();
    return ok;
}

bool ProgramFolderTest::runProgram(
    const QStringList& arguments, const std::function<void()>& script, int boundMs, int exitStatus)
{
    QTimer start;
    bool started = false;
    // Polls every 50 ms. A loop level of 0 means no event loop runs yet, so the program has not
    // reached its main loop. The main form must also exist with its interval timer active.
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (started || QThread::currentThread()->loopLevel() == 0 || !AIOViewForm
            || !AIOViewForm->IntervalTimer->isActive())
            return;
        // started is set and the timer stopped before the waits, so a later tick cannot run the
        // script a second time.
        started = true;
        start.stop();
        EXPECT_TRUE(testsupport::waitFor([&] { return listening(ftpPort) && listening(mqttPort); }, 30000));
        script();
        AIOViewForm->close();
    });
    start.start(50);
    // This single-shot timer closes the form after boundMs even if the script never ran or hangs,
    // so the run always ends.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        // The form may not exist yet, or any longer, when the bound expires.
        if (AIOViewForm)
            AIOViewForm->close();
    });
    bound.start(boundMs);
    // Run blocks until the program ends, and its result must equal the exit status the test
    // expects.
    EXPECT_EQ(ShellRun::Run(ShellCollaborators::Standard(), arguments), exitStatus);
    return started;
}

} // namespace wholeprogram
