#include "ui/LauncherWatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A launcher of the test: a shell script with the given body.
QString writeLauncher(const testsupport::TempFolder& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder.file(name);
    EXPECT_TRUE(testsupport::writeFile(path, "#!/bin/sh\n" + body));
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// Waits until the watch has heard its launcher end and gone away.
bool waitForEnd(QPointer<QObject>& watch)
{
    return testsupport::waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watch.isNull();
        },
        30000);
}

} // namespace

// What a launcher's end says: a failure code while it is watched means nothing opened the address; a good
// end, an end by a signal and a failure after the watch say nothing. The launcher gets the address as its
// one argument.
TEST(LauncherWatch, OnlyAFailureWhileWatchedIsARefusal)
{
    testsupport::TempFolder folder;
    const QUrl url = QUrl::fromLocalFile(folder.file("Œuvre 12 €/report #1.pdf"));
    struct Case {
        const char* launcher;
        QByteArray body;
        int watchMs;
        bool refused;
    };
    const Case cases[] = {
        { "no method for the kind (3)", "exit 3\n", 30000, true },
        { "the action failed (4)", "exit 4\n", 30000, true },
        { "opened it", "exit 0\n", 30000, false },
        { "stopped by a signal", "kill -9 $$\n", 30000, false },
        { "a viewer closed after the watch", "sleep 1\nexit 1\n", 100, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launcher);
        const QString argumentFile = folder.file("argument");
        QFile::remove(argumentFile);
        const QString launcher
            = writeLauncher(folder, "launcher", "printf '%s' \"$1\" > '" + argumentFile.toUtf8() + "'\n" + c.body);
        int refusals = 0;
        QPointer<QObject> watch = pelm::startWatchedLauncher(launcher, url, c.watchMs, [&] { ++refusals; });
        // The call returns while the launcher runs; what it says comes through the event loop.
        EXPECT_EQ(refusals, 0);
        ASSERT_TRUE(waitForEnd(watch));
        EXPECT_EQ(refusals, c.refused ? 1 : 0);
        EXPECT_EQ(testsupport::readFile(argumentFile), url.toEncoded());
    }
}

// A launcher that cannot be started did not open anything.
TEST(LauncherWatch, ALauncherThatCannotStartIsARefusal)
{
    testsupport::TempFolder folder;
    const QString notRunnable = folder.file("not-runnable");
    ASSERT_TRUE(testsupport::writeFile(notRunnable, "#!/bin/sh\nexit 0\n"));
    for (const QString& launcher : { folder.file("missing"), notRunnable }) {
        SCOPED_TRACE(launcher.toStdString());
        int refusals = 0;
        QPointer<QObject> watch = pelm::startWatchedLauncher(
            launcher, QUrl::fromLocalFile(folder.file("a.pdf")), 30000, [&] { ++refusals; });
        ASSERT_TRUE(waitForEnd(watch));
        EXPECT_EQ(refusals, 1);
    }
}
