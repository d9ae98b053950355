// Starts that cannot do what the user asked say so where a user looks: the message log and, for a
// program started without a display, standard error. A second start on a program folder in use ends
// without touching it.
#include "ProgramUnderTest.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The FTP server on 127.0.0.1 at ftpPort and the MQTT broker at mqttPort.
void writeSettings(const ProgramUnderTest& program, quint16 ftpPort, quint16 mqttPort)
{
    const QString folder = program.Folder().path();
    pelm::setProgramFolder(folder);
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ftpPort);
        settings.RootDirectory = folder + QStringLiteral("FTP Server Root");
        EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
    }
    {
        Configuration push(0, folder);
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqttPort);
    }
    pelm::setProgramFolder(QString());
}

// Name, size and last-write time of every entry of the folder and below, hidden ones included.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDir dir(folder);
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        entries << entry.fileName() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ')
                + QString::number(entry.lastModified().toMSecsSinceEpoch());
        if (entry.isDir())
            for (const QString& inner : snapshot(entry.filePath()))
                entries << entry.fileName() + QLatin1Char('/') + inner;
    }
    return entries;
}

}

// Ports that another program holds: the FTP server's failure and what to do reach standard error (the
// message log gets the same lines, tested with the main window), and so does the MQTT broker's.
TEST(StartRefusal, PortsInUseAreToldOnStandardError)
{
    QTcpServer ftpHolder;
    QTcpServer mqttHolder;
    ASSERT_TRUE(ftpHolder.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(mqttHolder.listen(QHostAddress::Any));
    ProgramUnderTest program;
    writeSettings(program, ftpHolder.serverPort(), mqttHolder.serverPort());
    ASSERT_TRUE(program.Start());
    QByteArray output;
    const bool told = testsupport::waitFor(
        [&] {
            output += program.Output();
            return output.contains("The FTP Server could not start") && output.contains("MQTT Error.");
        },
        20000);
    EXPECT_TRUE(told) << output.toStdString();
    EXPECT_TRUE(output.contains(
        QStringLiteral("Cannot listen on 127.0.0.1:%1: Address already in use").arg(ftpHolder.serverPort()).toUtf8()))
        << output.toStdString();
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}

// While a PelmView runs in a program folder, a second start there says so and ends without writing a
// thing; once the first has ended, or died, the folder can be used again.
TEST(StartRefusal, SecondStartOnTheSameFolderIsRefused)
{
    ProgramUnderTest program;
    writeSettings(program, testsupport::freePort(), testsupport::freePort());
    ASSERT_TRUE(program.Start());
    // The first tick has written the backup of the collection settings: the first run is settled.
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(program.File("PelmPullBackup.xml")); }, 20000));
    const QStringList before = snapshot(program.Folder().path());

    auto startSecond = [&program](QByteArray& said) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setWorkingDirectory(program.Folder().path());
        second.start(program.File("pelmview"), {});
        if (!second.waitForFinished(20000))
            return -2;
        said = second.readAll();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    };
    QByteArray said;
    EXPECT_EQ(startSecond(said), 1);
    EXPECT_TRUE(said.contains("PelmView is already running in the program folder")) << said.toStdString();
    EXPECT_EQ(snapshot(program.Folder().path()), before);

    // The refusal speaks the language the program in the folder was switched to.
    {
        Configuration control(3, program.Folder().path());
        control.WriteString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QStringLiteral("fr"));
    }
    const QStringList french = snapshot(program.Folder().path());
    EXPECT_EQ(startSecond(said), 1);
    EXPECT_TRUE(said.contains(QStringLiteral("PelmView fonctionne déjà dans le dossier du programme %1.")
                                  .arg(QDir::toNativeSeparators(program.Folder().path()))
                                  .toUtf8()))
        << said.toStdString();
    EXPECT_EQ(snapshot(program.Folder().path()), french);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.StopWith(SIGTERM), 0);

    // Ended: the next start runs.
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(program.Running());
    // Died without cleaning up: its lock is stale and the next start takes it over.
    EXPECT_EQ(program.StopWith(SIGKILL), -1);
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}
