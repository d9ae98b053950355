/*
 * Exercises the platform helpers with GoogleTest: path conversion and wildcard masks, per-thread
 * COM initialisation counts, a replaceable clock, running work on the GUI thread while waiting and
 * pumping events, the registry of files still being uploaded, and committing save files and
 * syncing folders. Tests that change process-wide state (program folder, active clock, upload
 * registry) set it back before they end, so later tests see the defaults. The event-pump tests
 * read the thread of the QCoreApplication instance, so one must exist while they run.
 */
#include "platform/Clock.h"
#include "platform/ComInit.h"
#include "platform/EventPump.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "platform/SaveFileCommit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace pelm;

TEST(Paths, StoredBackslashPathsAreUnderstood)
{
    // Backslashes from stored paths become forward slashes, and a trailing delimiter survives the
    // conversion.
    EXPECT_EQ(toLocalPath("C:\\data\\DataStore\\"), "C:/data/DataStore/");
    EXPECT_EQ(joinPath("/tmp/a", "Data\\SITE\\x.zip"), "/tmp/a/Data/SITE/x.zip");
    EXPECT_EQ(includeTrailingDelimiter("/tmp/a"), "/tmp/a/");
    // Every trailing slash is stripped, not just the last one: "/tmp/a//" loses both.
    EXPECT_EQ(excludeTrailingDelimiter("/tmp/a//"), "/tmp/a");
    // fileNameOf splits at a backslash as well as at a slash.
    EXPECT_EQ(fileNameOf("/a/b\\c.txt"), "c.txt");
    EXPECT_EQ(folderOf("/a/b/c.txt"), "/a/b/");
    EXPECT_TRUE(isHiddenName(".hidden"));
    EXPECT_FALSE(isHiddenName("shown"));
}

TEST(Paths, MasksMatchWholeNamesIgnoringCase)
{
    // A mask must match the whole name, and letters match in either case.
    EXPECT_TRUE(matchesMask("C_SITE_DEV_20230101_1.TXT", "C_*.txt"));
    EXPECT_FALSE(matchesMask("XC_SITE.txt", "C_*.txt"));
    EXPECT_TRUE(matchesMask("20231124.pelmlog", "*.pelmlog"));
    // The match is anchored at the end, so text after the masked extension fails it.
    EXPECT_FALSE(matchesMask("20231124.pelmlog.bak", "*.pelmlog"));
    EXPECT_TRUE(matchesMask("a1.txt", "a?.txt"));
    EXPECT_FALSE(matchesMask("a.txt", "a?.txt"));
    // "*.*" also matches a name with no dot, so it stands for any file.
    EXPECT_TRUE(matchesMask("README", "*.*"));
    // Brackets are literal characters, not a character class; an unclosed "[" is literal too.
    EXPECT_TRUE(matchesMask("data[1].txt", "data[1].txt"));
    EXPECT_TRUE(matchesMask("x[", "x["));
    // The star must first try "ab", fail, and then take "abc", so the matcher has to backtrack.
    EXPECT_TRUE(matchesMask("abcabd", "*abd"));
    // "*" matches the empty name, while "?" needs exactly one character.
    EXPECT_TRUE(matchesMask("", "*"));
    EXPECT_FALSE(matchesMask("", "?"));
}

TEST(Paths, ProgramFolderCanBeMoved)
{
    const QString before = programFolder();
    EXPECT_TRUE(before.endsWith('/'));
    // The folder comes back with a slash added, and an empty string restores the default.
    setProgramFolder("/tmp/elsewhere");
    EXPECT_EQ(programFolder(), "/tmp/elsewhere/");
    setProgramFolder(QString());
    EXPECT_EQ(programFolder(), before);
    EXPECT_TRUE(tempFolder().endsWith('/'));
}

TEST(ComInit, OnlyTheFirstCallOfAThreadInitialises)
{
    {
        // initialisedHere is true only for the scope whose construction was the thread's first
        // initialisation.
        ComScope outer;
        EXPECT_TRUE(outer.initialisedHere());
        ComScope inner;
        EXPECT_FALSE(inner.initialisedHere());
        bool otherThread = false;
        // Counts are per thread: the other thread's first initialise returns true while this
        // thread holds two scopes.
        std::thread t([&] {
            otherThread = ComInit::initialise();
            ComInit::uninitialise();
        });
        t.join();
        EXPECT_TRUE(otherThread);
    }
    // Once both scopes end, depth reports zero for this thread.
    EXPECT_EQ(ComInit::depth(), 0);
}

TEST(Clock, ManualClockMovesOnlyWhenTold)
{
    // Half a second before midnight, so the 600 ms step below crosses into the next day.
    ManualClock manual(DateTime::encodeDateTime(2024, 1, 1, 23, 59, 59, 500));
    setClock(&manual);
    EXPECT_EQ(now().format("yyyy-mm-dd hh:nn:ss"), "2024-01-01 23:59:59");
    manual.advanceMs(600);
    EXPECT_EQ(today().format("yyyy-mm-dd"), "2024-01-02");
    // tickMs counts only the manual advance, 600, not elapsed wall time.
    EXPECT_EQ(activeClock().tickMs(), 600u);
    // Passing nullptr restores the real clock, which the year check confirms.
    setClock(nullptr);
    EXPECT_GT(now().year(), 2020);
}

TEST(EventPump, WorkerCallsRunOnTheGuiThread)
{
    QThread* guiThread = QCoreApplication::instance()->thread();
    QThread* ranOn = nullptr;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        runOnGuiThreadBlocking([&] { ranOn = QThread::currentThread(); });
        done = true;
    });
    // The GUI thread has to pump events while it waits, or the worker's blocking call would never
    // be served and both would hang.
    EXPECT_TRUE(waitPumping([&] { return done.load(); }, 5000, 5));
    worker.join();
    EXPECT_EQ(ranOn, guiThread);
    EXPECT_TRUE(isGuiThread());
}

TEST(EventPump, WaitGivesUpAfterTheTimeout)
{
    // The condition never holds, so the wait returns false after the 50 ms time-out.
    EXPECT_FALSE(waitPumping([] { return false; }, 50, 10));
}

// A wait without end passes the largest time-out; it must still poll and end when the condition holds.
TEST(EventPump, WaitWithTheLargestTimeoutEndsWhenTheConditionHolds)
{
    int polls = 0;
    // polls counts the calls: the condition first holds on the third, and the wait must end there.
    EXPECT_TRUE(waitPumping([&] { return ++polls == 3; }, std::numeric_limits<int>::max(), 1));
    EXPECT_EQ(polls, 3);
}

TEST(OpenUploads, TracksFilesStillBeingWritten)
{
    testsupport::TempFolder dir;
    const QString f = dir.file("C_A_B_1_2.txt");
    EXPECT_FALSE(OpenUploads::contains(f));
    OpenUploads::add(f);
    // "./" names the same file, so this second add counts against the same entry as f.
    OpenUploads::add(dir.path() + "./C_A_B_1_2.txt");
    EXPECT_TRUE(OpenUploads::contains(f));
    OpenUploads::remove(f);
    // Adds are counted, so two adds need two removes before the file stops being tracked.
    EXPECT_TRUE(OpenUploads::contains(f));
    OpenUploads::remove(f);
    EXPECT_FALSE(OpenUploads::contains(f));
}

// An upload is its file's sole writer while it is the only one open on it and no other began since; a file
// is removed by the import only while no upload writes it and it is still the file the import read.
TEST(OpenUploads, SoleWriterAndRemovalUnlessOpen)
{
    testsupport::TempFolder dir;
    const QString f = dir.file("C_A_B_1_2.txt");
    // add returns a ticket that grows with each upload begun.
    const quint64 first = OpenUploads::add(f);
    EXPECT_TRUE(OpenUploads::isSoleWriter(f, first));
    const quint64 second = OpenUploads::add(f);
    EXPECT_GT(second, first);
    EXPECT_FALSE(OpenUploads::isSoleWriter(f, first));
    EXPECT_FALSE(OpenUploads::isSoleWriter(f, second)); // the first is still open
    OpenUploads::remove(f);
    // Once the first upload ends, its ticket still fails because a later upload began after it.
    EXPECT_FALSE(OpenUploads::isSoleWriter(f, first)); // the second began after it
    EXPECT_TRUE(OpenUploads::isSoleWriter(f, second));
    OpenUploads::remove(f);
    EXPECT_FALSE(OpenUploads::isSoleWriter(f, second));

    // A real file on disk, so that removeUnlessOpen has something to delete.
    ASSERT_TRUE(testsupport::writeFile(f, "a,1\r\n"));
    OpenUploads::add(f);
    // An open upload blocks removal even when the predicate agrees.
    EXPECT_FALSE(OpenUploads::removeUnlessOpen(f, [] { return true; }));
    OpenUploads::remove(f);
    // A false predicate keeps the file even though no upload is open.
    EXPECT_FALSE(OpenUploads::removeUnlessOpen(f, [] { return false; }));
    EXPECT_TRUE(QFileInfo::exists(f));
    EXPECT_TRUE(OpenUploads::removeUnlessOpen(f, [] { return true; }));
    EXPECT_FALSE(QFileInfo::exists(f));
}

// A good file is never replaced by a cut-off one, and a folder sync tells a folder it cannot sync from one
// it can.
TEST(SaveFileCommit, CommitsWholeFilesAndSyncsOnlyRealFolders)
{
    testsupport::TempFolder temp;
    const QString path = temp.path() + "settings.xml";
    // QSaveFile writes to a temporary file, and commitSaveFile puts the whole content in place at
    // the path.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<a/>");
    EXPECT_TRUE(pelm::commitSaveFile(file));
    EXPECT_EQ(testsupport::readFile(path), "<a/>");

    EXPECT_TRUE(pelm::syncFolder(temp.path()));
    EXPECT_FALSE(pelm::syncFolder(temp.path() + "missing/"));
    EXPECT_FALSE(pelm::syncFolder(path)) << "a plain file is no folder";
}
