#include "ProgramUnderTest.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(500);
}

// The program's settings for one run: its FTP server on a free port of 127.0.0.1 with TLS, a whitelist
// for 127.0.0.1 and the MQTT broker on a free port.
struct UploadSetup {
    quint16 ftpPort = testsupport::freePort();
    quint16 mqttPort = testsupport::freePort();
    QString password = QStringLiteral("e2e-upload-secret");

    bool write(const ProgramUnderTest& program) const
    {
        const QString folder = program.Folder().path();
        if (!run(QStringLiteral("openssl"),
                { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-keyout", folder + "PelmKey.pem", "-out",
                    folder + "PelmCert.pem" }))
            return false;
        pelm::setProgramFolder(folder);
        bool ok = true;
        {
            PelmCollectConfigManagerClass manager;
            FTPServerSettingsClass settings;
            settings.Active = true;
            settings.Address = QStringLiteral("127.0.0.1");
            settings.Port = QString::number(ftpPort);
            settings.Username = QStringLiteral("counter");
            settings.Password = password;
            settings.SslCertFile = QStringLiteral("PelmCert.pem");
            settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
            settings.RootDirectory = folder + QStringLiteral("FTP Server Root");
            ok = !manager.WriteFTPServerSettings(settings) && !manager.WriteFTPServerWhiteList({ "127.0.0.1" });
        }
        {
            Configuration push(0, folder);
            push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
            push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
        }
        pelm::setProgramFolder(QString());
        return ok && QDir().mkpath(folder + QStringLiteral("FTP Server Root"));
    }
};

}

// A counter uploads a count file over FTP with explicit TLS; the program's main loop registers the counter
// in "PelmPull.xml" from the server's upload notice, and the file lies in the FTP root.
TEST(Upload, CountFileOverTlsRegistersTheCounter)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(setup.write(program));
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(testsupport::waitFor([&] { return listening(setup.ftpPort); }, 30000))
        << program.Output().toStdString();

    const QString name = QStringLiteral("C_ABC_01_20200101_123456.txt");
    const QString source = program.File(QStringLiteral("upload-") + name);
    ASSERT_TRUE(testsupport::writeFile(source, "2020-01-01 00:00:00,1,2\r\n"));
    QByteArray curlOutput;
    ASSERT_TRUE(run(QStringLiteral("curl"),
        { "--silent", "--show-error", "--ssl-reqd", "--cacert", program.File("PelmCert.pem"), "--max-time", "30",
            "--user", "counter:" + setup.password, "-T", source,
            QStringLiteral("ftp://127.0.0.1:%1/%2").arg(setup.ftpPort).arg(name) },
        &curlOutput))
        << curlOutput.toStdString();

    const QString pull = program.File("PelmPull.xml");
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const QByteArray text = testsupport::readFile(pull);
            return text.contains("<Brindlecot:UniqueID Encryption=\"0\">ABC01</Brindlecot:UniqueID>");
        },
        30000))
        << testsupport::readFile(pull).toStdString();
    const QByteArray text = testsupport::readFile(pull);
    EXPECT_TRUE(text.contains("<Brindlecot:PelmZoneID Encryption=\"0\">AX</Brindlecot:PelmZoneID>"));
    EXPECT_TRUE(
        text.contains("<Brindlecot:PelmEntranceName Encryption=\"0\">Entrance 01</Brindlecot:PelmEntranceName>"));
    EXPECT_TRUE(QFileInfo::exists(program.File("FTP Server Root/" + name))
        || QFileInfo::exists(program.File("FTP Server Root/BC11Archive")));

    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}
