#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// True once the process has its own SIGTERM handler in place, read from /proc so the test needs no
// cooperation from the program and never races its start-up.
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (15 - 1)));
        }
    }
    return false;
}
}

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
    ASSERT_TRUE(testsupport::waitFor([&] { return catchesSigterm(proc.processId()); }, 20000));
    EXPECT_FALSE(proc.waitForFinished(500)); // still running
    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}
