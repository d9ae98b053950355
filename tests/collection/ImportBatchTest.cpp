// A pass archives its count files together: every file of one archive in one rewrite, once the counts of
// all of them are stored, and a file leaves its folder only after its archive is on the disk. A kill at
// any moment of a pass loses no count and doubles none.

#include "ImportTestSupport.h"
#include "collection/BC11Class.h"
#include "collection/TMilkThread.h"
#include "core/DeviceCountItemClass.h"
#include "platform/Clock.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace importtest;
using pelm::DateTime;

namespace {

DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::encodeDateTime(y, mo, d, h, mi); }

constexpr TMilkWaits NoWaits { 0, 0, 1 };
constexpr int PassTimeoutMs = 120000;
const QString Archives = QStringLiteral("BC11Archive/");

// What a standard zip reader (Python's) finds in an archive: entry name -> "sha256 date time" (the date
// as the entry's own time), or a complaint under the empty name.
QMap<QString, QString> readArchive(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile, hashlib\n"
                           "try:\n"
                           "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
                           "        bad = z.testzip()\n"
                           "        if bad: print('\\tbad entry ' + bad)\n"
                           "        for i in z.infolist():\n"
                           "            print(i.filename + '\\t' + hashlib.sha256(z.read(i)).hexdigest() + ' '\n"
                           "                  + '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time)\n"
                           "except Exception as e:\n"
                           "    print('\\t' + str(e))\n"),
            path });
    QMap<QString, QString> entries;
    if (!python.waitForFinished(60000)) {
        entries.insert(QString(), QStringLiteral("python3 did not finish"));
        return entries;
    }
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab >= 0)
            entries.insert(line.left(tab), line.mid(tab + 1));
    }
    return entries;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The zips below a folder that a standard reader refuses, with the reasons; empty when all are sound.
QString unreadableArchives(const QString& folder)
{
    QStringList zips;
    QDirIterator it(folder, { QStringLiteral("*.zip") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        zips.append(it.next());
    if (zips.isEmpty())
        return QString();
    QProcess python;
    python.start(QStringLiteral("python3"),
        QStringList { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "for p in sys.argv[1:]:\n"
                           "    try:\n"
                           "        with zipfile.ZipFile(p) as z:\n"
                           "            bad = z.testzip()\n"
                           "            if bad: print(p + ': bad entry ' + bad)\n"
                           "    except Exception as e:\n"
                           "        print(p + ': ' + str(e))\n") }
            + zips);
    if (!python.waitForFinished(60000))
        return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

class ImportBatchTest : public ::testing::Test {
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
    // A count file of quarter-hour lines of one counter and day, its time set to a whole even second so
    // that the zip's own time of the entry can be compared with it.
    QString writeDay(const QString& site, const QString& device, int day, int lines, int seed = 0)
    {
        QByteArray text;
        for (int l = 0; l < lines; ++l) {
            const DateTime start = at(2023, 11, day).addMinutes(15.0 * l);
            text += countLine(site, device, start.format(QStringLiteral("yyyy-mm-dd")),
                        start.format(QStringLiteral("hh:nn")),
                        { valueOf(site, day, l, seed), valueOf(site, day, l, seed) + 1 })
                        .toLatin1()
                + "\r\n";
        }
        const QString path = folder()
            + QStringLiteral("C_%1_%2_202311%3_235959.txt").arg(site, device).arg(day, 2, 10, QLatin1Char('0'));
        testsupport::writeFile(path, text);
        setTime(path);
        return path;
    }
    static void setTime(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime(QDate(2023, 11, 29), QTime(18, 40, 2)), QFileDevice::FileModificationTime);
    }
    static int valueOf(const QString& site, int day, int line, int seed)
    {
        return (site.back().unicode() % 7 + day * 3 + line + seed) % 40;
    }
    static QString entryOf(const QByteArray& bytes) { return sha256(bytes) + QStringLiteral(" 2023-11-29 18:40:02"); }

    std::unique_ptr<BC11Class> makeEngine()
    {
        auto store = std::make_unique<FakeStore>(m_program.path());
        m_store = store.get();
        auto engine = std::make_unique<BC11Class>(std::move(store), 1);
        engine->BatchPass = true;
        return engine;
    }
    // As the import pass runs it, leaving the archiving to the caller.
    void storeAll(BC11Class& engine, const QStringList& files)
    {
        QString error;
        for (const QString& file : files)
            engine.ParseFile(file, error);
        engine.SaveRegistrations();
        for (auto& direction : engine.Directions) {
            if (direction->PendingCounts.empty())
                continue;
            engine.ProcessDevice(*direction, true, 100, error);
            direction->ClearCounts();
        }
    }
    bool runPass()
    {
        TMilkThread thread(TMilkThread::DizuruzKind, 0, nullptr, true, 0, NoWaits);
        EXPECT_TRUE(thread.WaitPumping(PassTimeoutMs));
        return thread.PassResult;
    }

    pelm::ManualClock m_clock { at(2023, 11, 30, 9, 0) };
    collecttest::ProgramFolder m_program;
    FakeStore* m_store = nullptr;
};

} // namespace

TEST_F(ImportBatchTest, QueuedFilesGoIntoTheirArchivesTogetherAndLeaveOnlyAfterwards)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 2, 1, folder() + QStringLiteral("x.txt"),
        QStringLiteral("DEV02B"));
    // The month's archive already holds an earlier file: it keeps it.
    const QString earlier = writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 4);
    const QByteArray earlierBytes = testsupport::readFile(earlier);
    {
        auto engine = makeEngine();
        storeAll(*engine, { earlier });
        QString error;
        ASSERT_EQ(engine->ArchiveQueuedFiles(error), 1) << error.toStdString();
    }
    QMap<QString, QByteArray> files;
    for (int day : { 24, 25, 26 })
        files.insert(writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), day, 96), {});
    // A counter that registers itself with its first file and sends a second one.
    files.insert(writeDay(QStringLiteral("SITE7"), QStringLiteral("DEV07"), 25, 3), {});
    files.insert(writeDay(QStringLiteral("SITE7"), QStringLiteral("DEV07"), 26, 2), {});
    for (auto it = files.begin(); it != files.end(); ++it)
        it.value() = testsupport::readFile(it.key());

    auto engine = makeEngine();
    storeAll(*engine, files.keys());
    // Every count is stored, and every file still in its folder: nothing was archived yet.
    EXPECT_EQ(m_store->messageCounts, (std::vector<int> { 100, 100, 88, 100, 100, 88, 5 }));
    for (const QString& path : files.keys())
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(readArchive(folder() + Archives + QStringLiteral("C_SITE1_DEV02_202311.zip")).size(), 1);
    EXPECT_FALSE(QFile::exists(folder() + Archives + QStringLiteral("C_SITE7_DEV07_202311.zip")));
    // The registered counter is in the settings file before its counts were stored.
    ASSERT_EQ(readDirections().size(), 3u);
    EXPECT_TRUE(engine->Directions[2]->Stored);

    QString error;
    EXPECT_EQ(engine->ArchiveQueuedFiles(error), 5) << error.toStdString();
    QMap<QString, QString> expected { { pelm::fileNameOf(earlier), entryOf(earlierBytes) } };
    QMap<QString, QString> expected7;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        EXPECT_FALSE(QFile::exists(it.key())) << it.key().toStdString();
        (it.key().contains(QStringLiteral("SITE1")) ? expected : expected7)
            .insert(pelm::fileNameOf(it.key()), entryOf(it.value()));
    }
    EXPECT_EQ(readArchive(folder() + Archives + QStringLiteral("C_SITE1_DEV02_202311.zip")), expected);
    EXPECT_EQ(readArchive(folder() + Archives + QStringLiteral("C_SITE7_DEV07_202311.zip")), expected7);
    // Nothing is left to do.
    EXPECT_EQ(engine->ArchiveQueuedFiles(error), 0);
}

// A file leaves only while it is the very file whose counts were stored; every other file of the same
// archive goes all the same.
TEST_F(ImportBatchTest, AFileThatChangedSinceItWasReadStays)
{
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
        bool stays;
    };
    const Case cases[] = {
        { "nothing happened", [](const QString&) {}, false },
        { "a line was appended",
            [](const QString& path) {
                QFile file(path);
                file.open(QIODevice::Append);
                file.write("SITE1,DEV02,S,2023-11-25,23:45,g,9,9\r\n");
                file.close();
                setTime(path);
            },
            true },
        { "it was uploaded again",
            [](const QString& path) {
                const QByteArray bytes = testsupport::readFile(path);
                QFile::remove(path);
                testsupport::writeFile(path, bytes);
                setTime(path);
            },
            true },
        { "its upload runs", [](const QString& path) { pelm::OpenUploads::add(path); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_program.pullFile());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
        const QString other = writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 24, 4);
        const QString changed = writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 25, 4);
        auto engine = makeEngine();
        storeAll(*engine, { other, changed });
        c.change(changed);
        QString error;
        EXPECT_EQ(engine->ArchiveQueuedFiles(error), c.stays ? 1 : 2);
        pelm::OpenUploads::remove(changed);
        EXPECT_FALSE(QFile::exists(other));
        EXPECT_EQ(QFile::exists(changed), c.stays);
        const auto entries = readArchive(folder() + Archives + QStringLiteral("C_SITE1_DEV02_202311.zip"));
        EXPECT_TRUE(entries.contains(pelm::fileNameOf(other)));
        EXPECT_EQ(entries.contains(pelm::fileNameOf(changed)), !c.stays);
    }
}

// The records of a direction may come from elsewhere than this engine's parsing (the assignment dialog
// adds its own): the file the direction last saw was never read here, so it is not deleted.
TEST_F(ImportBatchTest, AFileThisEngineNeverReadStays)
{
    const QString unread = writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 24, 4);
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, unread);
    auto engine = makeEngine();
    Brindlecot::TemporaryCountClass record;
    record.StartDateTime = at(2023, 11, 20, 10, 0);
    record.EndDateTime = at(2023, 11, 20, 10, 15);
    engine->Directions[0]->PendingCounts.push_back(record);
    QString error;
    ASSERT_TRUE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    EXPECT_EQ(m_store->messageCounts, (std::vector<int> { 1 }));
    EXPECT_EQ(engine->ArchiveQueuedFiles(error), 0);
    EXPECT_TRUE(QFile::exists(unread));
    EXPECT_FALSE(QFile::exists(folder() + Archives));
}

TEST_F(ImportBatchTest, AnArchiveThatCannotBeWrittenKeepsItsFilesAndSaysSo)
{
    struct Case {
        const char* what;
        std::function<void(const QString& archive)> spoil;
    };
    const Case cases[] = {
        { "a plain file where the archive folder belongs",
            [this](
                const QString&) { testsupport::writeFile(folder() + QStringLiteral("BC11Archive"), "not a folder"); } },
        { "a damaged archive",
            [](const QString& archive) {
                QDir().mkpath(pelm::folderOf(archive));
                testsupport::writeFile(archive, QByteArray("PK\x03\x04 damaged", 14) + QByteArray(200, 'x'));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_program.pullFile());
        QDir(folder()).removeRecursively();
        QFile::remove(folder() + QStringLiteral("BC11Archive"));
        QDir().mkpath(folder());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
        const QString archive = folder() + Archives + QStringLiteral("C_SITE1_DEV02_202311.zip");
        const QString november = writeDay(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 24, 4);
        const QString december = folder() + QStringLiteral("C_SITE1_DEV02_20231201_235959.txt");
        testsupport::writeFile(december, "SITE1,DEV02,S,2023-12-01,10:00,g,1,1\r\n");
        c.spoil(archive);
        const QByteArray before = testsupport::readFile(archive);
        auto engine = makeEngine();
        storeAll(*engine, { november, december });
        QString error;
        const int archived = engine->ArchiveQueuedFiles(error);
        EXPECT_TRUE(QFile::exists(november));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testsupport::readFile(archive), before);
        bool reported = false;
        for (const auto& e : m_store->events)
            reported = reported || (e.level == 2 && e.subCode == 1061);
        EXPECT_TRUE(reported);
        // The other archive is not held back by this one.
        EXPECT_EQ(QFile::exists(december), archived == 0);
    }
}

// The child of the kill tests: runs an import pass in the program folder it is given. With
// PELM_IMPORT_KILL_MODE=stored it stores every count and then waits to be killed before it archives.
TEST(ImportKillChild, Run)
{
    const QString program = qEnvironmentVariable("PELM_IMPORT_KILL_CHILD");
    if (program.isEmpty())
        GTEST_SKIP() << "run by the kill tests only";
    pelm::setProgramFolder(program);
    pelm::ManualClock clock(at(2023, 11, 30, 9, 0));
    pelm::setClock(&clock);
    std::printf("started\n");
    std::fflush(stdout);
    if (qgetenv("PELM_IMPORT_KILL_MODE") == "stored") {
        BC11Class engine;
        engine.BatchPass = true;
        QStringList files;
        QString error;
        engine.FindFiles(files, program + QStringLiteral("ftp/"), QStringLiteral("*"), QStringLiteral("*"),
            DateTime(1.0), at(2023, 11, 30), error);
        for (const QString& file : files)
            engine.ParseFile(file, error);
        engine.SaveRegistrations();
        for (auto& direction : engine.Directions) {
            if (!direction->PendingCounts.empty())
                engine.ProcessDevice(*direction, true, 100, error);
        }
        std::printf("stored\n");
        std::fflush(stdout);
        QThread::sleep(600);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    TMilkThread pass(TMilkThread::DizuruzKind, 0, nullptr, true, 0, NoWaits);
    pass.WaitPumping(PassTimeoutMs);
    std::printf("ended %lld\n", static_cast<long long>(timer.elapsed()));
    std::fflush(stdout);
}

class ImportKillTest : public ImportBatchTest {
protected:
    static constexpr int Counters = 4;
    static constexpr int Days = 3;
    static constexpr int Lines = 24;

    void writeCorpus()
    {
        for (int c = 0; c < Counters; ++c)
            for (int d = 0; d < Days; ++d)
                m_corpus.insert(writeDay(site(c), device(c), 24 + d, Lines), {});
        for (auto it = m_corpus.begin(); it != m_corpus.end(); ++it)
            it.value() = testsupport::readFile(it.key());
    }
    static QString site(int c) { return QStringLiteral("SITE%1").arg(c); }
    static QString device(int c) { return QStringLiteral("DEV%1").arg(c); }

    // Starts a child pass and kills it once it printed the mark and the delay has passed; answers its output.
    QByteArray runChild(const QByteArray& mode, const QByteArray& killAfter, int delayMs)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELM_IMPORT_KILL_CHILD"), m_program.path());
        env.insert(QStringLiteral("PELM_IMPORT_KILL_MODE"), QString::fromLatin1(mode));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=ImportKillChild.Run") });
        EXPECT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        testsupport::waitFor(
            [&] {
                child.waitForReadyRead(10);
                output += child.readAllStandardOutput();
                return output.contains(killAfter) || child.state() == QProcess::NotRunning;
            },
            PassTimeoutMs);
        if (delayMs > 0)
            QThread::msleep(unsigned(delayMs));
        if (child.state() != QProcess::NotRunning)
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        return output + child.readAllStandardOutput();
    }

    // After a last pass of this process: every count once, as the files hold it; every file gone and in
    // its archive as it was; every archive sound.
    void expectAllImportedOnce()
    {
        ASSERT_TRUE(runPass());
        FileHandler store(m_program.path(), 0, 14);
        for (int c = 0; c < Counters; ++c) {
            SCOPED_TRACE(c);
            DeviceCountList counts;
            ASSERT_TRUE(store.GetDeviceCounts(site(c), device(c), at(2023, 11, 24), at(2023, 11, 24 + Days), counts));
            ASSERT_EQ(int(counts.size()), Days * Lines);
            for (const auto& count : counts) {
                const int64_t ms
                    = pelm::toMilliseconds(DateTime(count.StartTime)) - pelm::toMilliseconds(at(2023, 11, 24));
                const int day = 24 + int(ms / DateTime::MSecsPerDay);
                const int line = int((ms % DateTime::MSecsPerDay) / (15 * 60 * 1000));
                EXPECT_EQ(count.In, valueOf(site(c), day, line, 0));
                EXPECT_EQ(count.Out, valueOf(site(c), day, line, 0) + 1);
            }
        }
        QMap<QString, QMap<QString, QString>> expected;
        for (auto it = m_corpus.cbegin(); it != m_corpus.cend(); ++it) {
            EXPECT_FALSE(QFile::exists(it.key())) << it.key().toStdString();
            expected[BC11Class::ArchivePathFor(it.key())].insert(pelm::fileNameOf(it.key()), entryOf(it.value()));
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(readArchive(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(unreadableArchives(folder()), QString());
    }

    QMap<QString, QByteArray> m_corpus;
};

TEST_F(ImportKillTest, AKillAfterTheCountsAreStoredLeavesTheFilesToBeImportedAgain)
{
    addDirection(site(0), device(0), 1, 2, folder() + QStringLiteral("x.txt"));
    writeCorpus();
    const QByteArray output = runChild("stored", "stored", 0);
    ASSERT_TRUE(output.contains("stored")) << output.constData();
    // Killed between storing and archiving: the counts are in the store, the files where they were.
    for (const QString& path : m_corpus.keys())
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFile::exists(folder() + Archives));
    expectAllImportedOnce();
}

TEST_F(ImportKillTest, AKillAtAnyMomentOfAPassLosesNothingAndDoublesNothing)
{
    addDirection(site(0), device(0), 1, 2, folder() + QStringLiteral("x.txt"));
    // A pass left to its end tells how long a pass takes on this machine now; the kills fall within that.
    writeCorpus();
    const QByteArray whole = runChild("pass", "ended", 0);
    const qsizetype mark = whole.indexOf("ended ");
    ASSERT_GE(mark, 0) << whole.constData();
    const int passMs = std::max(1, whole.mid(mark + 6).split('\n').front().toInt());
    QRandomGenerator random(20231130);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The same files come again each round, as an uploader sends a file again that was imported.
        writeCorpus();
        runChild("pass", "started", int(random.bounded(passMs + 1)));
        ASSERT_EQ(unreadableArchives(folder()), QString());
    }
    expectAllImportedOnce();
}
