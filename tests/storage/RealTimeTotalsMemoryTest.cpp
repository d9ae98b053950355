#include "storage/RealTimeTotalsFile.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>

using pelm::DateTime;
using pelm::RealTimeTotalsFile;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const DateTime kMorning = DateTime::encodeDateTime(2024, 3, 15, 9, 0, 0, 0);

RealTimeTotalsFile::Totals currentOf(const QString& path)
{
    QMutexLocker lock(&RealTimeTotalsFile::lockFor(path));
    RealTimeTotalsFile::Totals totals;
    EXPECT_EQ(RealTimeTotalsFile::current(path, totals), RealTimeTotalsFile::ReadResult::Read);
    return totals;
}

class RealTimeMemory : public ::testing::Test {
protected:
    QString pathOf(const QString& name) const
    {
        QDir().mkpath(m_temp.path() + "RealTime");
        return m_temp.path() + "RealTime/" + name + ".pelmrt";
    }
    testsupport::TempFolder m_temp;
};

}

// A burst of count events: readers in the process see every event at once, and the file follows by itself
// (no flush asked for) with every one of them.
TEST_F(RealTimeMemory, ReadersSeeEveryEventAtOnceAndTheFileFollowsByItself)
{
    const QString path = pathOf("SITE-D1");
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 0, kMorning));
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, i % 2, kMorning, RealTimeTotalsFile::Sync::Periodic));
    const RealTimeTotalsFile::Totals now = currentOf(path);
    EXPECT_EQ(now.in, 2001);
    EXPECT_EQ(now.out, 1000);
    const QByteArray expected = RealTimeTotalsFile::line(kMorning, 2001, 1000);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(path) == expected; }, 10000))
        << readFile(path).toStdString();
}

// Another program (or a person) that replaces or edits the file while the process has nothing unwritten
// of it is seen: the next event adds to what the file says.
TEST_F(RealTimeMemory, AFileChangedFromOutsideIsReadAgain)
{
    const QString path = pathOf("SITE-D2");
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 1, kMorning, RealTimeTotalsFile::Sync::Periodic));
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic));
    RealTimeTotalsFile::flush();
    ASSERT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, 2, 1));

    for (const QByteArray& outside :
        { QByteArray("20240315080000000,40,7\r\n"), QByteArray("20240315080000000,5,70\r\n") }) {
        SCOPED_TRACE(outside.toStdString());
        ASSERT_TRUE(writeFile(path, outside));
        const RealTimeTotalsFile::Totals before = currentOf(path);
        ASSERT_TRUE(RealTimeTotalsFile::add(path, 0, 1, kMorning, RealTimeTotalsFile::Sync::Periodic));
        RealTimeTotalsFile::flush();
        EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, before.in, before.out + 1));
    }

    // A file that was deleted starts again from the next event.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic));
    RealTimeTotalsFile::flush();
    EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, 1, 0));
}

// The process ends right after a burst: the events still only in memory reach the file on the way out.
TEST_F(RealTimeMemory, EventsStillInMemoryAreWrittenWhenTheProcessEnds)
{
    const QString path = pathOf("SITE-EXIT");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELM_REALTIME_EXIT_FILE", path);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=RealTimeMemoryChild.AddsAndExits" });
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, 5001, 2500));
}

// Run by the test above in a process of its own; skipped in a normal run.
TEST(RealTimeMemoryChild, AddsAndExits)
{
    const QString path = qEnvironmentVariable("PELM_REALTIME_EXIT_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of EventsStillInMemoryAreWrittenWhenTheProcessEnds";
    if (!RealTimeTotalsFile::add(path, 1, 0, kMorning))
        std::exit(2);
    for (int i = 0; i < 5000; ++i) {
        if (!RealTimeTotalsFile::add(path, 1, i % 2, kMorning, RealTimeTotalsFile::Sync::Periodic))
            std::exit(3);
    }
    // At once, without a flush: whatever the background writer has not reached yet is written at the end.
    std::exit(0);
}
