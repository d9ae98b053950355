#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

// The whole program, started from a program folder of its own, as a user would start it.
TEST(StartStop, ProgramStartsAndEndsCleanlyOnTerminate)
{
    testsupport::TempFolder folder;
    const QString exe = testsupport::programDir() + "/pelmview";
    ASSERT_TRUE(QFile::exists(exe)) << exe.toStdString();
    ASSERT_TRUE(QFile::copy(exe, folder.file("pelmview")));
    QFile::setPermissions(folder.file("pelmview"), QFile::permissions(exe));

    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    proc.setProcessEnvironment(env);
    proc.setWorkingDirectory(folder.path());
    proc.start(folder.file("pelmview"), {});
    ASSERT_TRUE(proc.waitForStarted(10000));
    EXPECT_FALSE(proc.waitForFinished(1000)); // still running
    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}
