// The count journal: a read before the archives are brought up to date, replay after a kill (twice), a
// full disk while archives are written, and kills at any moment of storing, bringing up to date and
// replaying, by a child process that this test binary runs.
#include "StoreFixture.h"

#include "core/DeviceAccessors.h"
#include "core/MonthlyArchive.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"
#include "storage/CountJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>

using pelm::DateTime;

namespace {

const double Quarter = 15.0 / 1440.0;
const int CountsPerMessage = 4;

// Message k holds intervals 4k to 4k+3 from 30 March 2024 on, so the counts run into April's archive too;
// interval i has in i + 1 and out 1.
double firstStart() { return DateTime::encodeDate(2024, 3, 30).value(); }
double startOf(int interval) { return firstStart() + interval * Quarter; }

std::unique_ptr<PelmXMLMessage> messageNumber(int k)
{
    auto m = std::make_unique<PelmXMLMessage>();
    m->AddDevice("SITE", "Main street", "DOOR", "Front door", "", "", "", 13, "SER-1");
    for (int j = 0; j < CountsPerMessage; ++j) {
        const int i = k * CountsPerMessage + j;
        m->AddCount("SITE", "DOOR", startOf(i), startOf(i + 1), i + 1, 1, "0", 0, 0);
    }
    return m;
}

bool storeMessage(FileHandler& store, int k, QString& error)
{
    auto m = messageNumber(k);
    int result = 0;
    return store.ProcessXMLMessage("CLIENT:1", *m, result, error);
}

QStringList zipsUnder(const QString& folder)
{
    QStringList zips;
    QDirIterator it(folder, { "*.zip" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        zips << it.next();
    return zips;
}

// A standard zip reader's verdict on every archive under the folder: empty when all are whole.
QString zipReaderComplaints(const QString& folder)
{
    const QStringList zips = zipsUnder(folder);
    if (zips.isEmpty())
        return QString();
    QProcess python;
    QStringList arguments { "-c",
        "import sys, zipfile\n"
        "bad = []\n"
        "for p in sys.argv[1:]:\n"
        "    try:\n"
        "        with zipfile.ZipFile(p) as z:\n"
        "            r = z.testzip()\n"
        "            if r: bad.append(p + ': ' + r)\n"
        "    except Exception as e:\n"
        "        bad.append(p + ': ' + str(e))\n"
        "print('\\n'.join(bad))\n" };
    arguments += zips;
    python.start("python3", arguments);
    if (!python.waitForFinished(60000))
        return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed()
        + QString::fromUtf8(python.readAllStandardError()).trimmed();
}

// The counts held by the archives alone, by start (in milliseconds), each start with how often it is there.
std::map<int64_t, std::pair<int, int>> archivedCounts(const QString& deviceFolder, QString& problems)
{
    std::map<int64_t, std::pair<int, int>> found; // start -> (in, times)
    for (const QString& zip : zipsUnder(deviceFolder)) {
        MonthlyArchive archive;
        QString error;
        if (!archive.open(zip, false, error)) {
            problems += error + "\n";
            continue;
        }
        for (int day = 1; day <= 31; ++day) {
            const QString name = QFileInfo(zip).fileName().left(6) + QString::asprintf("%02d", day) + "-SITE-DOOR.xml";
            const auto entry = archive.find(name);
            if (!entry)
                continue;
            QByteArray bytes;
            if (!archive.read(*entry, bytes, error)) {
                problems += error + "\n";
                continue;
            }
            const QString temp = deviceFolder + "check.xml";
            testsupport::writeFile(temp, bytes);
            PelmXMLMessage document;
            if (!document.LoadFromFile(temp)) {
                problems += name + " does not load\n";
                continue;
            }
            QFile::remove(temp);
            DeviceCountList counts;
            GetMessageCounts(document, 0, counts);
            for (const DeviceCountItemClass& c : counts) {
                auto& slot = found[pelm::toMilliseconds(DateTime(c.StartTime))];
                slot.first = c.In;
                ++slot.second;
            }
        }
    }
    return found;
}

int64_t msOfInterval(int i) { return pelm::toMilliseconds(DateTime(startOf(i))); }

class Journal : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        // Nothing is brought into the archives behind the test's back.
        CountJournal::setCompactionDelay(std::chrono::hours(1));
    }
    void TearDown() override
    {
        MonthlyArchive::setWriteFailureForTests(nullptr);
        CountJournal::setCompactionDelay(std::chrono::milliseconds(3000));
        CountJournal::forgetAll();
        StoreFixture::TearDown();
    }

    QString deviceFolder() const { return dataPath() + "Data/SITE/DOOR/"; }
    QString journalFolder() const { return dataPath() + "CountJournal/"; }
    QStringList segments() const
    {
        return QDir(journalFolder()).entryList({ "*.pelmjournal" }, QDir::Files, QDir::Name);
    }

    // Every interval below `acked` is read back with its in; nothing beyond `attempted` is there.
    void expectIntervals(FileHandler& store, int acked, int attempted)
    {
        DeviceCountList counts;
        // Every interval that may have been stored, however many messages a run got through.
        store.GetDeviceCounts("SITE", "DOOR", firstStart(), startOf(std::max(acked, attempted)) + 1, counts);
        std::map<int64_t, int> byStart;
        for (const auto& c : counts) {
            EXPECT_EQ(byStart.count(pelm::toMilliseconds(DateTime(c.StartTime))), 0u);
            byStart[pelm::toMilliseconds(DateTime(c.StartTime))] = c.In;
        }
        for (int i = 0; i < acked; ++i) {
            const auto found = byStart.find(msOfInterval(i));
            ASSERT_NE(found, byStart.end()) << "interval " << i << " lost";
            EXPECT_EQ(found->second, i + 1) << "interval " << i;
        }
        EXPECT_LE(counts.size(), size_t(attempted));
    }

    // The archives alone hold every interval below `acked` exactly once with its in.
    void expectArchived(int acked, int attempted)
    {
        QString problems;
        const auto archived = archivedCounts(deviceFolder(), problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
        for (int i = 0; i < acked; ++i) {
            const auto found = archived.find(msOfInterval(i));
            ASSERT_NE(found, archived.end()) << "interval " << i << " not in its archive";
            EXPECT_EQ(found->second.first, i + 1) << "interval " << i;
            EXPECT_EQ(found->second.second, 1) << "interval " << i;
        }
        EXPECT_LE(archived.size(), size_t(attempted));
    }
};

}

TEST_F(Journal, AReadBeforeTheArchivesAreUpToDateSeesTheCounts)
{
    auto store = makeStore();
    QString error;
    ASSERT_TRUE(storeMessage(*store, 0, error)) << error.toStdString();
    ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    // The same interval again with a larger in, and a new one: only in the journal so far.
    auto bigger = std::make_unique<PelmXMLMessage>();
    bigger->AddDevice("SITE", "Main street", "DOOR", "Front door", "", "", "", 13, "SER-1");
    bigger->AddCount("SITE", "DOOR", startOf(0), startOf(1), 50, 0, "0", 0, 0);
    bigger->AddCount("SITE", "DOOR", startOf(0), startOf(2), 70, 70, "0", 0, 0); // start stored with another end
    bigger->AddCount("SITE", "DOOR", startOf(9), startOf(10), 9, 9, "0", 0, 0);
    int result = 0;
    ASSERT_TRUE(store->ProcessXMLMessage("CLIENT:1", *bigger, result, error)) << error.toStdString();
    ASSERT_FALSE(segments().isEmpty());
    QString problems;
    EXPECT_EQ(archivedCounts(deviceFolder(), problems).size(), size_t(CountsPerMessage));

    // Another store of the process reads what the journal holds.
    auto reader = makeStore();
    DeviceCountList counts;
    ASSERT_TRUE(reader->GetDeviceCounts("SITE", "DOOR", firstStart(), firstStart() + 1, counts));
    ASSERT_EQ(counts.size(), size_t(CountsPerMessage + 1));
    EXPECT_EQ(counts[0].In, 50);
    EXPECT_EQ(counts[0].Out, 1);
    EXPECT_EQ(counts.back().In, 9);

    // Brought into the archive, the counts read the same, and the journal is gone.
    ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    EXPECT_TRUE(segments().isEmpty());
    DeviceCountList after;
    ASSERT_TRUE(reader->GetDeviceCounts("SITE", "DOOR", firstStart(), firstStart() + 1, after));
    ASSERT_EQ(after.size(), counts.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].StartTime, counts[i].StartTime);
        EXPECT_EQ(after[i].EndTime, counts[i].EndTime);
        EXPECT_EQ(after[i].In, counts[i].In);
        EXPECT_EQ(after[i].Out, counts[i].Out);
        EXPECT_EQ(after[i].Inserted, counts[i].Inserted);
    }
}

TEST_F(Journal, AReplayRunTwiceCountsNothingTwice)
{
    const int messages = 30;
    {
        auto store = makeStore();
        QString error;
        for (int k = 0; k < messages; ++k)
            ASSERT_TRUE(storeMessage(*store, k, error)) << error.toStdString();
    }
    // The store going away brought the journal into the archives; a kill just before the journal's
    // segments were deleted leaves them all behind, to be replayed over archives that hold their counts.
    expectArchived(messages * CountsPerMessage, messages * CountsPerMessage);
    ASSERT_TRUE(segments().isEmpty());
    {
        auto store = makeStore();
        QString error;
        for (int k = 0; k < messages; ++k)
            ASSERT_TRUE(storeMessage(*store, k, error)) << error.toStdString();
        const QString kept = root() + "kept/";
        ASSERT_TRUE(QDir().mkpath(kept));
        for (const QString& name : segments())
            ASSERT_TRUE(QFile::copy(journalFolder() + name, kept + name));
        store.reset();
        for (int replay = 1; replay <= 2; ++replay) {
            SCOPED_TRACE(replay);
            CountJournal::forgetAll();
            for (const QString& name : QDir(kept).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(kept + name, journalFolder() + name));
            auto again = makeStore();
            expectIntervals(*again, messages * CountsPerMessage, messages * CountsPerMessage);
            again.reset();
            EXPECT_TRUE(segments().isEmpty());
            expectArchived(messages * CountsPerMessage, messages * CountsPerMessage);
        }
    }
    EXPECT_EQ(zipReaderComplaints(dataPath()), QString());
}

// Segments take their zeros a step at a time as records come: records across several steps and past the end
// of a segment all come back from a replay, once each and in order.
TEST_F(Journal, SegmentsGrowAsRecordsComeAndReplayWhole)
{
    const int records = 120;
    const int countsPerRecord = 2000; // about 80 kilobytes a record
    const QString dayPath = deviceFolder() + "20240330-SITE-DOOR.xml";
    {
        auto journal = CountJournal::of(dataPath());
        for (int r = 0; r < records; ++r) {
            JournalDay day;
            day.dayPath = dayPath;
            day.device.siteId = "SITE";
            day.device.deviceId = "DOOR";
            for (int j = 0; j < countsPerRecord; ++j) {
                const int i = r * countsPerRecord + j;
                day.counts.push_back({ startOf(i), startOf(i + 1), i % 1000, 1, "0", firstStart() });
            }
            QString error;
            ASSERT_TRUE(journal->append({ day }, error)) << error.toStdString();
        }
    }
    const QStringList names = segments();
    ASSERT_GE(names.size(), 2);
    const qint64 step = 1024 * 1024;
    EXPECT_EQ(QFileInfo(journalFolder() + names.first()).size(), 8 * step);
    const qint64 last = QFileInfo(journalFolder() + names.last()).size();
    EXPECT_EQ(last % step, 0);
    EXPECT_LT(last, 8 * step);

    CountJournal::forgetAll();
    const auto replayed = CountJournal::of(dataPath())->pendingOf(deviceFolder() + "202403-SITE-DOOR.zip");
    int next = 0;
    for (const JournalDay& day : replayed) {
        for (const JournalCount& count : day.counts) {
            ASSERT_EQ(count.start, startOf(next)) << next;
            ++next;
        }
    }
    EXPECT_EQ(next, records * countsPerRecord);
}

TEST_F(Journal, AFullDiskWhileArchivesAreWrittenLosesNothing)
{
    auto store = makeStore();
    QString error;
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(storeMessage(*store, k, error)) << error.toStdString();
    ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    const QString march = deviceFolder() + "202403-SITE-DOOR.zip";
    const QByteArray before = testsupport::readFile(march);
    for (int k = 4; k < 300; ++k)
        ASSERT_TRUE(storeMessage(*store, k, error)) << error.toStdString();

    // March cannot be written; April can.
    MonthlyArchive::setWriteFailureForTests([](const QString& path) { return path.endsWith("202403-SITE-DOOR.zip"); });
    error.clear();
    EXPECT_FALSE(store->CompactStoredCounts(error));
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_EQ(testsupport::readFile(march), before);
    EXPECT_TRUE(QFileInfo::exists(deviceFolder() + "202404-SITE-DOOR.zip"));
    EXPECT_FALSE(segments().isEmpty());
    // No temporary file is left beside the archive.
    EXPECT_EQ(QDir(deviceFolder()).entryList(QDir::Files | QDir::Hidden).filter("202403").size(), 1);
    EXPECT_EQ(zipReaderComplaints(dataPath()), QString());
    expectIntervals(*store, 300 * CountsPerMessage, 300 * CountsPerMessage);
    // The counts wait for a restart as well.
    bool waitEvent = false;
    for (const QByteArray& line : eventLines("20240315"))
        waitEvent = waitEvent || line.contains("wait in the journal");
    EXPECT_TRUE(waitEvent);

    MonthlyArchive::setWriteFailureForTests(nullptr);
    error.clear();
    EXPECT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    EXPECT_TRUE(segments().isEmpty());
    expectArchived(300 * CountsPerMessage, 300 * CountsPerMessage);
}

// The child: stores messages from PELM_JOURNAL_START on, telling each answer on its output, and brings the
// journal into the archives every few messages and in the background, until it is killed. With
// PELM_JOURNAL_MODE=replay it only opens the store (replaying what it finds) and brings it up to date.
TEST(JournalChild, Run)
{
    const QByteArray config = qgetenv("PELM_JOURNAL_CHILD");
    if (config.isEmpty())
        GTEST_SKIP() << "run by the kill tests only";
    CountJournal::setCompactionDelay(std::chrono::milliseconds(20));
    FileHandler store(QString::fromLocal8Bit(config), 0, 14);
    QString error;
    if (qgetenv("PELM_JOURNAL_MODE") == "replay") {
        DeviceCountList counts;
        store.GetDeviceCounts("SITE", "DOOR", firstStart(), firstStart() + 1, counts);
        std::printf("compacting\n");
        std::fflush(stdout);
        store.CompactStoredCounts(error);
        std::printf("compacted\n");
        std::fflush(stdout);
        return;
    }
    const int first = qEnvironmentVariableIntValue("PELM_JOURNAL_START");
    for (int k = first; k < first + 400; ++k) {
        std::printf("storing %d\n", k);
        std::fflush(stdout);
        if (storeMessage(store, k, error))
            std::printf("acked %d\n", k);
        std::fflush(stdout);
        if (k % 7 == 6) {
            std::printf("compacting\n");
            std::fflush(stdout);
            store.CompactStoredCounts(error);
        }
    }
}

TEST_F(Journal, AKillAtAnyMomentLosesNothingAndDoublesNothing)
{
    int next = 0;
    int attempted = 0;
    QRandomGenerator random(20240315);
    const auto runChild = [&](const QString& mode, const QByteArray& killAfter, int extraDelayMs) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELM_JOURNAL_CHILD", configPath());
        env.insert("PELM_JOURNAL_START", QString::number(next));
        env.insert("PELM_JOURNAL_MODE", mode);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=JournalChild.Run" });
        EXPECT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        testsupport::waitFor(
            [&] {
                child.waitForReadyRead(20);
                output += child.readAllStandardOutput();
                return output.contains(killAfter) || child.state() == QProcess::NotRunning;
            },
            60000);
        if (extraDelayMs > 0)
            QThread::msleep(unsigned(extraDelayMs));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        output += child.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("acked "))
                next = std::max(next, line.mid(6).toInt() + 1);
            if (line.startsWith("storing "))
                attempted = std::max(attempted, line.mid(8).toInt() + 1);
        }
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        switch (round % 3) {
        case 0: // while storing
            runChild("store", "acked", int(random.bounded(200)));
            break;
        case 1: // while the archives are brought up to date
            runChild("store", "compacting", int(random.bounded(15)));
            break;
        default: // while a start replays and brings the archives up to date
            runChild("store", "acked", int(random.bounded(100)));
            runChild("replay", "compacting", int(random.bounded(10)));
            break;
        }
        ASSERT_EQ(zipReaderComplaints(dataPath()), QString());
    }
    ASSERT_GT(next, 0);
    auto store = makeStore();
    expectIntervals(*store, next * CountsPerMessage, attempted * CountsPerMessage);
    store.reset();
    EXPECT_TRUE(segments().isEmpty());
    expectArchived(next * CountsPerMessage, attempted * CountsPerMessage);
    EXPECT_EQ(zipReaderComplaints(dataPath()), QString());
}

TEST_F(Journal, DayDocumentsAreWrittenInTheDocumentsOwnFileForm)
{
    const struct {
        const char* label;
        QString device;
        QString siteName;
        QString deviceName;
        QString serial;
        bool oneCompaction; // both messages brought into the archive together, as a new day
    } cases[] = {
        // Names that need escaping, a character outside the code page, a control character in the serial.
        { "names to escape", "door", QString::fromUtf8("Caf\xC3\xA9 & <Co> \"x\" \xCE\xA9"), "Front \"door\"",
            QStringLiteral("S\x01N"), false },
        { "names to escape, one compaction", "hall", QString::fromUtf8("Caf\xC3\xA9 & <Co>"), "Front \"door\"",
            QStringLiteral("S\x01N"), true },
        // Plain names, as most days have them.
        { "plain names", "gate", "Main street", "Gate 2", "SER-17", false },
        { "plain names, one compaction", "yard", "Main street", "Yard", "SER-18", true },
    };
    const double d = firstStart();
    auto store = makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto makeMessage = [&](const std::vector<std::tuple<double, double, int, int>>& counts) {
            auto m = std::make_unique<PelmXMLMessage>();
            m->AddDevice("site", c.siteName, c.device, c.deviceName, "link", "z1", "z2", 13, c.serial);
            for (const auto& [start, end, in, out] : counts)
                m->AddCount("site", c.device, start, end, in, out, "0", 0, 0);
            return m;
        };
        const std::vector<std::tuple<double, double, int, int>> first
            = { { d, d + Quarter, 3, 5 }, { d + Quarter, d + 2 * Quarter, 1, 1 } };
        const std::vector<std::tuple<double, double, int, int>> second = { { d, d + Quarter, 4, 2 },
            { d + Quarter, d + 3 * Quarter, 9, 9 }, { d + 5 * Quarter, d + 6 * Quarter, 7, 0 } };

        QString error;
        int result = 0;
        auto firstMessage = makeMessage(first);
        ASSERT_TRUE(store->ProcessXMLMessage("CLIENT:1", *firstMessage, result, error)) << error.toStdString();
        if (!c.oneCompaction) {
            ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
        }
        auto secondMessage = makeMessage(second);
        ASSERT_TRUE(store->ProcessXMLMessage("CLIENT:1", *secondMessage, result, error)) << error.toStdString();
        ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();

        // The same day built as a whole document and saved in its file form.
        const QString upperDevice = c.device.toUpper();
        PelmXMLMessage expected;
        expected.AddDevice("site", c.siteName, c.device, c.deviceName, "LINK", "Z1", "Z2", 13, c.serial);
        for (const auto* counts : { &first, &second }) {
            for (const auto& [start, end, in, out] : *counts)
                expected.AddCount("SITE", upperDevice, start, end, in, out, "0", 0, m_clock.now().value());
        }
        const QString expectedPath = root() + "expected-" + c.device + ".xml";
        ASSERT_TRUE(expected.SaveToFile(expectedPath));

        MonthlyArchive archive;
        ASSERT_TRUE(archive.open(
            dataPath() + "Data/SITE/" + upperDevice + "/202403-SITE-" + upperDevice + ".zip", false, error))
            << error.toStdString();
        const auto entry = archive.find("20240330-SITE-" + upperDevice + ".xml");
        ASSERT_TRUE(entry.has_value());
        QByteArray stored;
        ASSERT_TRUE(archive.read(*entry, stored, error)) << error.toStdString();
        EXPECT_EQ(stored, testsupport::readFile(expectedPath));
        EXPECT_TRUE(stored.contains("In=\"4\" Out=\"5\"")) << stored.toStdString();
    }
}

TEST_F(Journal, ManyArchivesAreBroughtUpToDateSideBySide)
{
    // Enough archives for several writers at once; every count reaches its own archive.
    const int devices = 40;
    auto store = makeStore();
    QString error;
    for (int n = 0; n < devices; ++n) {
        auto m = std::make_unique<PelmXMLMessage>();
        const QString device = QStringLiteral("D%1").arg(n);
        m->AddDevice("SITE", "Main street", device, "Door", "", "", "", 13, "SER");
        for (int i = 0; i < 8; ++i)
            m->AddCount("SITE", device, startOf(i), startOf(i + 1), n * 100 + i, i, "0", 0, 0);
        int result = 0;
        ASSERT_TRUE(store->ProcessXMLMessage("CLIENT:1", *m, result, error)) << error.toStdString();
    }
    ASSERT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    EXPECT_TRUE(segments().isEmpty());
    EXPECT_EQ(zipsUnder(dataPath()).size(), size_t(devices));
    EXPECT_EQ(zipReaderComplaints(dataPath()), QString());
    CountJournal::forgetAll();
    auto reader = makeStore();
    for (int n = 0; n < devices; ++n) {
        DeviceCountList counts;
        ASSERT_TRUE(
            reader->GetDeviceCounts("SITE", QStringLiteral("D%1").arg(n), firstStart(), firstStart() + 1, counts));
        ASSERT_EQ(counts.size(), 8u) << n;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(counts[size_t(i)].In, n * 100 + i) << n;
    }
}
