#include "storage/RealTimeTotalsMemory.h"
#include "storage/RealTimeTotalsFile.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>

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

namespace {

// A totals folder on a small file system of its own (mounting needs the right to mount, as on the test machines)
// that stops taking writes, full or read-only, and takes them again.
class RefusingFolder {
public:
    enum class How { Full, ReadOnly };

    RefusingFolder(const QString& folder, How how)
        : m_disk(folder, 64)
        , m_folder(folder)
        , m_how(how)
    {
    }

    // Empty when the folder can be used.
    QString problem() const { return m_disk.Problem(); }
    QString reason() const { return m_how == How::Full ? "No space left on device" : "Read-only file system"; }

    bool refuse() { return m_how == How::Full ? m_disk.fill("filler") : m_disk.setReadOnly(true); }
    bool makeRoom() { return m_how == How::Full ? QFile::remove(m_folder + "/filler") : m_disk.setReadOnly(false); }

private:
    testsupport::SmallFileSystem m_disk;
    QString m_folder;
    How m_how;
};

// What the operator was told about the totals files, from whichever thread wrote them.
class Notices {
public:
    Notices()
    {
        pelm::RealTimeTotalsMemory::setOnWriteNotice([this](const QString& text) {
            std::lock_guard guard(m_mutex);
            m_texts << text;
        });
    }
    ~Notices() { pelm::RealTimeTotalsMemory::setOnWriteNotice({}); }
    QStringList texts() const
    {
        std::lock_guard guard(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

struct RefusalCase {
    const char* name;
    RefusingFolder::How how;
    bool fileExists; // the counter's totals file was there before the folder stopped taking writes

    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RealTimeMemoryRefused : public ::testing::TestWithParam<RefusalCase> { };

}

// Count events that come while the totals folder takes no writes (full, or read-only) are kept in memory and
// counted: every flush says how many are not on disk and the system's reason, the operator is told once however
// often the write is tried again, and once more when the file takes them, each one once. The first event of a
// counter whose file could not even be started is kept the same way (it was lost before).
TEST_P(RealTimeMemoryRefused, EventsWaitCountedAndReachTheFileOnceThereIsRoom)
{
    const RefusalCase& c = GetParam();
    testsupport::TempFolder temp;
    const QString folder = temp.path() + "RealTime";
    RefusingFolder refusing(folder, c.how);
    if (!refusing.problem().isEmpty())
        GTEST_SKIP() << refusing.problem().toStdString();
    const QString path = folder + "/SITE-FULL.pelmrt";
    int in = 0;
    if (c.fileExists) {
        ASSERT_TRUE(RealTimeTotalsFile::add(path, 5, 2, kMorning));
        in = 5;
    }
    Notices notices;

    ASSERT_TRUE(refusing.refuse());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic));
    EXPECT_EQ(currentOf(path).in, in + 10);
    // Each flush is one more try, as the background writer's every second.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const RealTimeTotalsFile::Unwritten left = RealTimeTotalsFile::flush();
        EXPECT_EQ(left.events, 10);
        EXPECT_EQ(left.reason, refusing.reason());
        EXPECT_EQ(left.folder, folder + "/");
        EXPECT_EQ(left.exitText(),
            QString("10 count event(s) not stored: the real-time totals could not be written in %1/: %2")
                .arg(folder, refusing.reason()));
    }
    ASSERT_EQ(notices.texts().size(), 1) << notices.texts().join('\n').toStdString();
    EXPECT_TRUE(notices.texts().first().startsWith(
        "The real-time totals cannot be written in " + folder + "/: " + refusing.reason()))
        << notices.texts().first().toStdString();

    // One more event while it is still refused, then room: the file takes all of them.
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 0, 1, kMorning, RealTimeTotalsFile::Sync::Periodic));
    ASSERT_TRUE(refusing.makeRoom());
    EXPECT_EQ(RealTimeTotalsFile::flush().events, 0);
    EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, in + 10, c.fileExists ? 3 : 1));
    EXPECT_EQ(RealTimeTotalsFile::flush().events, 0);
    ASSERT_EQ(notices.texts().size(), 2) << notices.texts().join('\n').toStdString();
    EXPECT_EQ(notices.texts().last(),
        "The real-time totals are written again in " + folder + "/: 11 count event(s) that waited are stored.");

    // Written once: later events add to what the file holds, and nothing more is said.
    ASSERT_TRUE(RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic));
    EXPECT_EQ(RealTimeTotalsFile::flush().events, 0);
    EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, in + 11, c.fileExists ? 3 : 1));
    EXPECT_EQ(notices.texts().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Folders, RealTimeMemoryRefused,
    ::testing::Values(RefusalCase { "FullDisk", RefusingFolder::How::Full, true },
        RefusalCase { "FullDiskNewCounter", RefusingFolder::How::Full, false },
        RefusalCase { "ReadOnly", RefusingFolder::How::ReadOnly, true },
        RefusalCase { "ReadOnlyNewCounter", RefusingFolder::How::ReadOnly, false }),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The end of the process: the last, synced write round answers what the full folder never took (the events
// written earlier not among them), and the end of the in-memory totals tries once more without harm.
TEST(RealTimeMemoryExit, TheLastWriteAnswersWhatNeverReachedTheDisk)
{
    const QString folder = qEnvironmentVariable("PELM_REALTIME_EXIT_FULL");
    if (folder.isEmpty()) {
        testsupport::TempFolder temp;
        testsupport::SmallFileSystem disk(temp.path() + "RealTime", 64);
        if (!disk.mounted())
            GTEST_SKIP() << disk.Problem().toStdString();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELM_REALTIME_EXIT_FULL", temp.path() + "RealTime");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=RealTimeMemoryExit.TheLastWriteAnswersWhatNeverReachedTheDisk" });
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("7 count event(s) not stored: the real-time totals could not be written in "
            + (temp.path() + "RealTime/: No space left on device").toLocal8Bit()))
            << output.toStdString();
        // The events before the disk filled are in the file, the 7 after it never reached it.
        EXPECT_EQ(readFile(temp.path() + "RealTime/SITE-END.pelmrt"), RealTimeTotalsFile::line(kMorning, 4, 0))
            << output.toStdString();
        return;
    }
    // In the child: a process of its own, so that this is the end of its in-memory totals.
    const QString path = folder + "/SITE-END.pelmrt";
    if (!RealTimeTotalsFile::add(path, 1, 0, kMorning))
        std::exit(2);
    for (int i = 0; i < 3; ++i)
        RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic);
    if (RealTimeTotalsFile::flush().events != 0 || !testsupport::SmallFileSystem::fillFolder(folder, "filler"))
        std::exit(3);
    for (int i = 0; i < 7; ++i)
        RealTimeTotalsFile::add(path, 1, 0, kMorning, RealTimeTotalsFile::Sync::Periodic);
    const RealTimeTotalsFile::Unwritten left = pelm::RealTimeTotalsMemory::flushAtExit();
    std::printf("%s\n", left.exitText().toLocal8Bit().constData());
    std::exit(left.events == 7 ? 0 : 4);
}

// Totals waiting to be written when their folder has gone: the totals folder is made again inside a data folder
// that is there, never the data folder itself, which may be a share that is down (its totals would then lie hidden
// on the local disk once it is back) or a folder removed on purpose.
TEST_F(RealTimeMemory, AFolderThatHasGoneIsMadeAgainOnlyInsideADataFolderThatIsThere)
{
    const QString data = m_temp.path() + "data";
    const QString path = data + "/RealTime/SITE-G1.pelmrt";
    RealTimeTotalsFile::Totals totals;
    totals.in = 3;
    totals.stamp = kMorning;
    {
        QMutexLocker lock(&RealTimeTotalsFile::lockFor(path));
        pelm::RealTimeTotalsMemory::changeLater(path, totals);
    }
    EXPECT_EQ(RealTimeTotalsFile::flush().events, 1);
    EXPECT_FALSE(QFileInfo::exists(data));

    // The data folder is there without its totals folder: that one is made, and the totals are written.
    ASSERT_TRUE(QDir().mkdir(data));
    EXPECT_EQ(RealTimeTotalsFile::flush().events, 0);
    EXPECT_EQ(readFile(path), RealTimeTotalsFile::line(kMorning, 3, 0));
}
