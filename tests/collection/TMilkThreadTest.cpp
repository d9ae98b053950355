#include "collection/TMilkThread.h"
#include "ImportTestSupport.h"
#include "core/DeviceCountItemClass.h"
#include "platform/Clock.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QThread>
#include <gtest/gtest.h>

using namespace importtest;
using pelm::DateTime;

namespace {

DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::encodeDateTime(y, mo, d, h, mi); }

constexpr TMilkWaits NoWaits { 0, 0, 1 };
constexpr int PassTimeoutMs = 60000;

class TMilkThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelm::setClock(&m_clock);
        QDir().mkpath(folder());
        QDir().mkpath(dataFolder());
        writeGlobal(m_program.path(), 1, dataFolder());
    }
    void TearDown() override { pelm::setClock(nullptr); }

    QString folder() const { return m_program.path() + QStringLiteral("ftp/"); }
    QString dataFolder() const { return m_program.path() + QStringLiteral("data/"); }
    QString writeCountFile(const QString& name, const QStringList& lines) const
    {
        const QString path = folder() + name;
        testsupport::writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return path;
    }
    // Runs one pass to its end, collecting its events.
    bool runPass(std::vector<TMilkEvent>& events, QObject* progressBar = nullptr)
    {
        TMilkThread thread(TMilkThread::DizuruzKind, 0, progressBar, true, 0, NoWaits,
            [&events](TMilkThread&, Qt::HANDLE, const TMilkEvent& event) { events.push_back(event); });
        EXPECT_TRUE(thread.WaitPumping(PassTimeoutMs));
        return thread.PassResult;
    }

    pelm::ManualClock m_clock { at(2023, 11, 30, 9, 0) };
    collecttest::ProgramFolder m_program;
};

} // namespace

TEST_F(TMilkThreadTest, NoDirectionEndsThePassAtOnce)
{
    std::vector<TMilkEvent> events;
    EXPECT_FALSE(runPass(events));
    EXPECT_TRUE(events.empty());
}

TEST_F(TMilkThreadTest, EmptyFolderGivesTrueAndASummary)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2,
        folder() + QStringLiteral("C_SITE1_DEV02_20231124_1.txt"));
    std::vector<TMilkEvent> events;
    QProgressBar bar;
    EXPECT_TRUE(runPass(events, &bar));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Message, QStringLiteral("0|/%i0"));
    EXPECT_EQ(events[0].Level, 0);
    EXPECT_EQ(events[2].Message, QStringLiteral("Dizuruz load count: 0| "));
    EXPECT_EQ(events[2].Level, 1);
    EXPECT_EQ(events[2].Code, 1092);
    EXPECT_EQ(events[2].Source, 701);
    EXPECT_EQ(events[2].ClientText, QStringLiteral("0"));
}

TEST_F(TMilkThreadTest, WholePassStoresArchivesAndRegisters)
{
    // The first registered direction points at a folder that is gone: the pass searches the folder of
    // the first direction whose folder exists.
    addDirection(QStringLiteral("OLD1"), QStringLiteral("OLD2"), 1, 2,
        m_program.path() + QStringLiteral("gone/C_OLD1_OLD2_20231124_1.txt"));
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2,
        folder() + QStringLiteral("C_SITE1_DEV02_20231101_1.txt"));
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 2, 1,
        folder() + QStringLiteral("C_SITE1_DEV02_20231101_1.txt"), QStringLiteral("DEV02B"));
    const QString first = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-11-24,16:30,g,5,3"),
            QStringLiteral("SITE1,DEV02,SER1,2023-11-24,16:45,g,7,2") });
    const QString second = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231125_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-11-25,10:00,g,1,4") });
    const QString newCounter = writeCountFile(QStringLiteral("C_SITE7_DEV07_20231125_163000.txt"),
        { QStringLiteral("SITE7,DEV07,SER7,2023-11-25,10:00,g,9,8") });
    const QString tomorrow = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231201_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-12-01,10:00,g,1,1") });
    const QString uploading = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231126_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-11-26,10:00,g,1,1") });
    pelm::OpenUploads::add(uploading);

    std::vector<TMilkEvent> events;
    QProgressBar bar;
    EXPECT_TRUE(runPass(events, &bar));
    pelm::OpenUploads::remove(uploading);
    EXPECT_EQ(bar.maximum(), 4);
    EXPECT_EQ(bar.value(), 4);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].Message, QStringLiteral("0|/%i4"));
    EXPECT_EQ(events[1].Message, QStringLiteral("4|/%i4"));
    EXPECT_EQ(events.back().Message, QStringLiteral("Dizuruz load count: 4| "));

    // Stored counts read back through the store.
    FileHandler store(m_program.path(), 0, 14);
    DeviceCountList counts;
    ASSERT_TRUE(store.GetDeviceCounts(
        QStringLiteral("SITE1"), QStringLiteral("DEV02"), at(2023, 11, 24), at(2023, 11, 26), counts));
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].In, 5);
    EXPECT_EQ(counts[0].Out, 3);
    EXPECT_EQ(counts[1].In, 7);
    EXPECT_EQ(counts[2].In, 1);
    EXPECT_EQ(counts[2].Out, 4);
    DeviceCountList swapped;
    ASSERT_TRUE(store.GetDeviceCounts(
        QStringLiteral("SITE1"), QStringLiteral("DEV02B"), at(2023, 11, 24), at(2023, 11, 26), swapped));
    ASSERT_EQ(swapped.size(), 3u);
    EXPECT_EQ(swapped[0].In, 3);
    EXPECT_EQ(swapped[0].Out, 5);
    DeviceCountList added;
    ASSERT_TRUE(store.GetDeviceCounts(
        QStringLiteral("SITE7"), QStringLiteral("DEV07"), at(2023, 11, 25), at(2023, 11, 26), added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].In, 9);

    // Files archived and deleted; the one still uploading and the one dated after today stay.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(newCounter));
    EXPECT_TRUE(QFile::exists(uploading));
    EXPECT_TRUE(QFile::exists(tomorrow));
    EXPECT_EQ(zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")),
        QStringList({ QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            QStringLiteral("C_SITE1_DEV02_20231125_163000.txt") }));
    EXPECT_EQ(zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE7_DEV07_202311.zip")),
        QStringList({ QStringLiteral("C_SITE7_DEV07_20231125_163000.txt") }));

    // The new counter is registered in "PelmPull.xml".
    const BC11ItemList directions = readDirections();
    ASSERT_EQ(directions.size(), 4u);
    EXPECT_EQ(directions[3]->BC11SiteID, QStringLiteral("SITE7"));
    EXPECT_EQ(directions[3]->PelmEntranceName, QStringLiteral("Entrance"));

    // The next pass takes the file whose upload has ended.
    events.clear();
    EXPECT_TRUE(runPass(events));
    EXPECT_FALSE(QFile::exists(uploading));
    EXPECT_TRUE(QFile::exists(tomorrow));
}

// Asked to stop while it still waits for uploads (as at shut-down), the pass ends without reading a file:
// the count file stays for the next pass and nothing reaches the store.
TEST_F(TMilkThreadTest, StopBeforeParsingLeavesTheFilesForTheNextPass)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2,
        folder() + QStringLiteral("C_SITE1_DEV02_20231101_1.txt"));
    const QString file = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-11-24,16:30,g,5,3") });
    std::vector<TMilkEvent> events;
    // A settle wait far longer than the test's own bound: only the stop request can end it in time.
    const TMilkWaits longSettle { 5000, 30 * 60 * 1000, 20 };
    TMilkThread thread(TMilkThread::DizuruzKind, 0, nullptr, true, 0, longSettle,
        [&events](TMilkThread&, Qt::HANDLE, const TMilkEvent& event) { events.push_back(event); });
    thread.RequestStop();
    EXPECT_TRUE(thread.StopRequested());
    ASSERT_TRUE(thread.WaitPumping(PassTimeoutMs));
    EXPECT_FALSE(thread.PassResult);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("BC11Archive")));
    FileHandler store(m_program.path(), 0, 14);
    DeviceCountList counts;
    store.GetDeviceCounts(QStringLiteral("SITE1"), QStringLiteral("DEV02"), at(2023, 11, 24), at(2023, 11, 25), counts);
    EXPECT_TRUE(counts.empty());

    // The next pass takes the file.
    EXPECT_TRUE(runPass(events));
    EXPECT_FALSE(QFile::exists(file));
}

// Uploads get time to end only while there may be one: files all written longer ago than the settle time
// are read at once, a file written just now or still being received through the FTP server holds the pass.
TEST_F(TMilkThreadTest, TheSettleWaitHoldsOnlyForFilesThatMayStillBeUploaded)
{
    struct Case {
        const char* what;
        int ageSeconds;
        bool uploading;
        bool waits;
    };
    const Case cases[] = {
        { "written an hour ago", 3600, false, false },
        { "written just now", 0, false, true },
        { "written an hour ago, received again now", 3600, true, true },
        { "dated an hour ahead of the clock", -3600, false, true },
    };
    // A settle wait far longer than the test's own bound.
    const TMilkWaits longSettle { 5000, 30 * 60 * 1000, 20 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_program.pullFile());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2,
            folder() + QStringLiteral("C_SITE1_DEV02_20231101_1.txt"));
        const QString file = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            { QStringLiteral("SITE1,DEV02,SER1,2023-11-24,16:30,g,5,3") });
        {
            QFile touch(file);
            touch.open(QIODevice::ReadWrite);
            touch.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds), QFileDevice::FileModificationTime);
        }
        if (c.uploading)
            pelm::OpenUploads::add(file);
        TMilkThread thread(TMilkThread::DizuruzKind, 0, nullptr, true, 0, longSettle);
        if (c.waits) {
            // Held in the wait: a stop request ends it before the file was read.
            QThread::msleep(300);
            thread.RequestStop();
            ASSERT_TRUE(thread.WaitPumping(PassTimeoutMs));
            EXPECT_FALSE(thread.PassResult);
            EXPECT_TRUE(QFile::exists(file));
        } else {
            ASSERT_TRUE(thread.WaitPumping(PassTimeoutMs));
            EXPECT_TRUE(thread.PassResult);
            EXPECT_FALSE(QFile::exists(file));
        }
        pelm::OpenUploads::remove(file);
        QFile::remove(file);
    }
}

// Count files are taken wherever they wait: in the folders where the FTP server stored uploads (its root
// now and an earlier one) and in the folder of every registered counter, not only the first counter's.
TEST_F(TMilkThreadTest, CountFilesAreTakenFromEveryUploadFolderAndEveryCounterFolder)
{
    const QString scanned = m_program.path() + QStringLiteral("scanned/");
    const QString oldRoot = m_program.path() + QStringLiteral("old root/");
    const QString newRoot = m_program.path() + QStringLiteral("new root/");
    for (const QString& f : { scanned, oldRoot, newRoot })
        QDir().mkpath(f);
    // The first counter lies in a scanned folder, the second in the FTP folder of the fixture.
    addDirection(
        QStringLiteral("ALPHA"), QStringLiteral("A1"), 1, 2, scanned + QStringLiteral("C_ALPHA_A1_20231101_1.txt"));
    addDirection(
        QStringLiteral("BETA"), QStringLiteral("B1"), 1, 2, folder() + QStringLiteral("C_BETA_B1_20231101_1.txt"));
    struct Waiting {
        QString path;
        const char* line;
    };
    const Waiting files[] = {
        { folder() + QStringLiteral("C_BETA_B1_20231124_1.txt"), "BETA,B1,S2,2023-11-24,10:00,g,2,1\r\n" },
        { oldRoot + QStringLiteral("C_ALPHA_A1_20231124_1.txt"), "ALPHA,A1,S1,2023-11-24,10:00,g,1,1\r\n" },
        { newRoot + QStringLiteral("C_ALPHA_A1_20231125_1.txt"), "ALPHA,A1,S1,2023-11-25,10:00,g,3,1\r\n" },
        { newRoot + QStringLiteral("C_GAMMA_G1_20231125_1.txt"), "GAMMA,G1,S3,2023-11-25,10:00,g,4,2\r\n" },
    };
    for (const Waiting& w : files)
        ASSERT_TRUE(testsupport::writeFile(w.path, w.line));

    // The same root written another way is searched once.
    TMilkThread thread(TMilkThread::DizuruzKind, 0, nullptr, true, 0, NoWaits, {},
        { newRoot, m_program.path() + QStringLiteral("new root"), oldRoot,
            m_program.path() + QStringLiteral("gone/") });
    ASSERT_TRUE(thread.WaitPumping(PassTimeoutMs));
    EXPECT_TRUE(thread.PassResult);
    for (const Waiting& w : files)
        EXPECT_FALSE(QFile::exists(w.path)) << w.path.toStdString();

    FileHandler store(m_program.path(), 0, 14);
    const auto countsOf = [&](const char* site, const char* device) {
        DeviceCountList counts;
        store.GetDeviceCounts(QLatin1String(site), QLatin1String(device), at(2023, 11, 24), at(2023, 11, 26), counts);
        return counts;
    };
    ASSERT_EQ(countsOf("ALPHA", "A1").size(), 2u);
    ASSERT_EQ(countsOf("BETA", "B1").size(), 1u);
    const DeviceCountList gamma = countsOf("GAMMA", "G1");
    ASSERT_EQ(gamma.size(), 1u);
    EXPECT_EQ(gamma[0].In, 4);
    EXPECT_EQ(readDirections().size(), 3u);
}

// A counter sends its growing day file every 30 seconds, the line of the interval it is counting always
// without a line break. After every pass the store holds each ended interval once, with its final counts,
// and nothing of the open one; the file stays in its folder. Once the counter stops sending, the open line
// is taken after the settle time and the file archived; when the counter comes back and ends that line with
// the counts it went on counting, the interval holds those, still once.
TEST_F(TMilkThreadTest, ADayFileResentEvery30SecondsWithAnOpenLastLineStoresEachIntervalOnce)
{
    // Registered with the default interval of 15 minutes: the open line's start tells the first interval's
    // end before the counter has ended two lines.
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2,
        folder() + QStringLiteral("C_SITE1_DEV02_20231101_1.txt"));
    const QString path = folder() + QStringLiteral("C_SITE1_DEV02_20231124_090000.txt");
    // One-minute intervals from 09:00; an interval's counts grow while it is open.
    const auto line = [](int interval, bool ended) {
        const int in = ended ? 10 + interval : 4 + interval;
        const int out = ended ? 6 : 2;
        return QStringLiteral("SITE1,DEV02,SER1,2023-11-24,09:%1,g,%2,%3")
            .arg(interval, 2, 10, QLatin1Char('0'))
            .arg(in)
            .arg(out)
            .toUtf8();
    };
    // The file the counter sends 30 s * sent after 09:00: every ended interval, then the open one.
    const auto dayFile = [&](int sent) {
        QByteArray body;
        for (int i = 0; i < sent / 2; ++i)
            body += line(i, true) + "\r\n";
        return body + line(sent / 2, false);
    };
    FileHandler store(m_program.path(), 0, 14);
    const auto stored = [&] {
        DeviceCountList counts;
        store.GetDeviceCounts(
            QStringLiteral("SITE1"), QStringLiteral("DEV02"), at(2023, 11, 24), at(2023, 11, 25), counts);
        return counts;
    };
    const auto startOf
        = [](const DeviceCountItemClass& count) { return DateTime(count.StartTime).format(QStringLiteral("hh:nn")); };
    // The clock goes with the file times: no pass before the last one sees the file settled.
    const auto clockAtFile = [&](int minutesLater) {
        m_clock.set(DateTime::fromQDateTime(QFileInfo(path).lastModified()).addMSecs(minutesLater * 60000.0));
    };
    std::vector<TMilkEvent> events;

    constexpr int Resends = 12;
    for (int sent = 1; sent <= Resends; ++sent) {
        SCOPED_TRACE(sent);
        ASSERT_TRUE(testsupport::writeFile(path, dayFile(sent)));
        clockAtFile(0);
        // Its answer says whether counts were handed on; the store says what it holds.
        runPass(events);
        // A second pass over the unchanged file has nothing to hand on.
        EXPECT_FALSE(runPass(events));
        const DeviceCountList counts = stored();
        ASSERT_EQ(int(counts.size()), sent / 2);
        for (int i = 0; i < sent / 2; ++i) {
            EXPECT_EQ(startOf(counts[size_t(i)]), QStringLiteral("09:%1").arg(i, 2, 10, QLatin1Char('0')));
            EXPECT_EQ(counts[size_t(i)].In, 10 + i);
            EXPECT_EQ(counts[size_t(i)].Out, 6);
            EXPECT_NEAR((counts[size_t(i)].EndTime - counts[size_t(i)].StartTime) * 24 * 60, 1.0, 1e-6);
        }
        EXPECT_TRUE(QFileInfo::exists(path));
    }

    // The counter stops sending: nine minutes on the open line still waits, at ten it is taken.
    clockAtFile(9);
    EXPECT_FALSE(runPass(events));
    EXPECT_EQ(int(stored().size()), Resends / 2);
    clockAtFile(10);
    EXPECT_TRUE(runPass(events));
    DeviceCountList counts = stored();
    ASSERT_EQ(int(counts.size()), Resends / 2 + 1);
    EXPECT_EQ(counts.back().In, 4 + Resends / 2);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")),
        QStringList({ QStringLiteral("C_SITE1_DEV02_20231124_090000.txt") }));

    // It comes back and sends the day again, the line taken as it was now ended with its final counts.
    ASSERT_TRUE(testsupport::writeFile(path, dayFile(Resends + 2)));
    clockAtFile(0);
    EXPECT_TRUE(runPass(events));
    counts = stored();
    ASSERT_EQ(int(counts.size()), Resends / 2 + 1);
    EXPECT_EQ(counts.back().In, 10 + Resends / 2);
    EXPECT_EQ(counts.back().Out, 6);
    EXPECT_TRUE(QFileInfo::exists(path));
}
