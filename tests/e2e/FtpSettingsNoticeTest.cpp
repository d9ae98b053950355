#include "ProgramUnderTest.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"

#include <QProcess>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A login and upload of a real client; true when curl succeeded.
bool curlUpload(quint16 port, const QString& password, const QString& source)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    curl.start(QStringLiteral("curl"),
        { "--silent", "--max-time", "20", "--user", "counter:" + password, "-T", source,
            QStringLiteral("ftp://127.0.0.1:%1/C_ABC_01_20200101_123456.txt").arg(port) });
    if (!curl.waitForFinished(60000)) {
        curl.kill();
        curl.waitForFinished(5000);
        return false;
    }
    return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(500);
}

} // namespace

// The whole program over settings it cannot run on as stored: a root folder out of reach and a whitelist
// entry that can match no address are said when the server starts; a counter the whitelist turns away is
// said once, however often it tries. (Started offscreen, the program also writes its message log's
// warnings to the error output, where this test reads them.)
TEST(FtpSettingsNotice, WholeProgramSaysWhatItRunsOnAndWhomItTurnsAway)
{
    ProgramUnderTest program;
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();

    const quint16 port = testsupport::freePort();
    const QString password = QStringLiteral("e2e-notice-secret");
    const QString folder = program.Folder().path();
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("not a folder"), "x"));
    const QString share = folder + QStringLiteral("not a folder/share");
    pelm::setProgramFolder(folder);
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(port);
        settings.Username = QStringLiteral("counter");
        settings.Password = password;
        settings.RootDirectory = share;
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
        ASSERT_FALSE(manager.WriteFTPServerWhiteList({ "10.9.9.9", "127.0.0.*-127.0.0.9" }));
    }
    pelm::setProgramFolder(QString());
    const QString source = program.File(QStringLiteral("upload.txt"));
    ASSERT_TRUE(testsupport::writeFile(source, "2020-01-01 00:00:00,1,2\r\n"));

    // Output() hands out what came since it was last asked.
    QString output;
    const auto said = [&](const QString& text) {
        output += QString::fromLocal8Bit(program.Output());
        return output.contains(text);
    };
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(testsupport::waitFor([&] { return listening(port); }, 30000)) << program.Output().toStdString();
    const QString rootSaid = QStringLiteral("The FTP root folder ") + share
        + QStringLiteral(" stored in PelmPull.xml can be neither found nor created. The FTP Server stores uploads in ")
        + folder + QStringLiteral("FTP Server Root instead");
    const QString entrySaid = QStringLiteral("The FTP whitelist entry 127.0.0.*-127.0.0.9 can match no address");
    EXPECT_TRUE(testsupport::waitFor([&] { return said(rootSaid) && said(entrySaid); }, 30000)) << output.toStdString();

    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_FALSE(curlUpload(port, password, source));
    const QString refusalSaid = QStringLiteral(
        "The FTP Server turned away a login from 127.0.0.1 (user counter): the address is not on the FTP whitelist");
    // The main loop drains the server's messages once a second.
    EXPECT_TRUE(testsupport::waitFor([&] { return said(refusalSaid); }, 30000)) << output.toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
    said(QString());
    EXPECT_EQ(output.count(refusalSaid), 1) << output.toStdString();
    EXPECT_EQ(output.count(rootSaid), 1) << output.toStdString();
    EXPECT_FALSE(output.contains(password));
}
