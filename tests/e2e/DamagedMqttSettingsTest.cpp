// PelmPush.xml cut short while the program runs: the broker goes on serving real clients with the port it
// started on, and the program says once, on standard error and in the message log, which file cannot be
// read and why.
#include "ProgramUnderTest.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// One message to the broker with mosquitto_pub; true when it was taken.
bool publishTo(quint16 port)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
        { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
            QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("test/damaged"),
            QStringLiteral("-m"), QStringLiteral("still here") });
    return pub.waitForFinished(20000) && pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
}

} // namespace

TEST(DamagedMqttSettings, TheRunningBrokerGoesOnAndTheFileIsNamed)
{
    ProgramUnderTest program;
    const quint16 mqttPort = testsupport::freePort();
    const QString folder = program.Folder().path();
    pelm::setProgramFolder(folder);
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(testsupport::freePort());
        settings.RootDirectory = folder + QStringLiteral("FTP Server Root");
        EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
        Configuration push(0, folder);
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
    }
    pelm::setProgramFolder(QString());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(testsupport::waitFor([&] { return publishTo(mqttPort); }, 60000)) << program.Output().toStdString();

    const QByteArray whole = testsupport::readFile(program.File("PelmPush.xml"));
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPush.xml"), whole.left(whole.size() / 2)));
    // The main loop reads the file again every ten ticks; the switching that finds it damaged is the one that
    // used to stop the broker.
    QByteArray output;
    const QByteArray said
        = (program.File("PelmPush.xml") + QStringLiteral(" cannot be read: not well-formed XML")).toUtf8();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            output += program.Output();
            return output.contains(said);
        },
        60000))
        << output.toStdString();
    EXPECT_TRUE(publishTo(mqttPort));
    EXPECT_EQ(testsupport::readFile(program.File("PelmPush.xml")), whole.left(whole.size() / 2));

    // Repaired with MQTT off, the next switching follows the file and the broker goes.
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPush.xml"), QByteArray(whole).replace(">Y<", ">N<")));
    EXPECT_TRUE(testsupport::waitFor([&] { return !publishTo(mqttPort); }, 60000));
    output += program.Output();
    EXPECT_EQ(output.count(said), 1) << output.toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}
