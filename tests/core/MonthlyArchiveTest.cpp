/*
 * Tests the monthly archives that hold day documents. PelmXMLMessage::SaveToArchive stores a day
 * file as an entry of a zip named after its month and removes the plain file. LoadFromArchive
 * reads the entry back and settles any plain day file left beside it. ArchiveLock serialises both
 * operations across threads and processes through a lock file in the folder. The tests build days
 * with fillDay and inspect or damage archives with libzip directly. They hold the lock from
 * outside with flock and shorten its wait with TimeoutScope.
 */
#include "core/MonthlyArchive.h"
#include "core/ArchiveLock.h"
#include "core/DeviceAccessors.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// Returns the encoded date-time of a moment in the test year; fillDay and the tests add fractions
// of a day to it.
double at(int month, int day, int hour, int minute)
{
    return DateTime::encodeDateTime(2023, month, day, hour, minute).value();
}

// Names a day file for site SITE1 and device DOOR2 in the temporary folder, with the month and day
// zero-padded to two digits.
QString dayFile(const TempFolder& dir, int month, int day)
{
    return dir.file(QString::asprintf("2023%02d%02d-SITE1-DOOR2.xml", month, day));
}

// A day document holding `count` quarter hours from 08:00, each with in = out = the given value.
void fillDay(PelmXMLMessage& m, int month, int day, int count, int value, int firstQuarter = 0)
{
    m.AddDevice("SITE1", "Site", "DOOR2", "Door", "", "", "", 13, "");
    for (int q = firstQuarter; q < firstQuarter + count; ++q) {
        // q / 96.0 moves on q quarter hours, since 96 quarters make one day in this value.
        const double start = at(month, day, 8, 0) + q / 96.0;
        m.AddCount("SITE1", "DOOR2", start, start + 1 / 96.0, value, value, "0", 0, at(month, day, 23, 0));
    }
}

// Lists an archive's entry names sorted, so comparisons do not depend on the stored order. An
// archive that cannot be opened yields a single marker that no expected list contains.
QStringList entriesOf(const QString& archivePath)
{
    QStringList names;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    if (!za)
        return { QStringLiteral("<cannot open>") };
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_close(za);
    names.sort();
    return names;
}

// Returns the number GetMessageCounts reports for the message and discards the list it fills.
int countsIn(const PelmXMLMessage& m)
{
    DeviceCountList list;
    return GetMessageCounts(m, 0, list);
}

// QFile::setFileTime needs an open file; ReadWrite opens without truncating, so the content stays
// as written.
void setFileTime(const QString& path, const QDateTime& time)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// Another program holding the folder's lock file, as a second process would.
class ForeignLock {
public:
    // flock locks belong to the open file description, so this separate open() conflicts with
    // ArchiveLock's own lock even inside one process, as a second program would. LOCK_NB makes a
    // held lock fail at once instead of blocking the test.
    explicit ForeignLock(const TempFolder& dir)
    {
        m_fd = ::open(QFile::encodeName(dir.file(ArchiveLock::LockFileName)).constData(), O_RDWR | O_CREAT, 0666);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
    }
    ~ForeignLock() { release(); }
    // Setting m_fd to -1 makes a second call, such as the destructor's after an explicit release
    // from another thread, do nothing.
    void release()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Shortens how long ArchiveLock waits, and puts 5000 ms back when the scope ends so the short wait
// does not carry into later tests.
class TimeoutScope {
public:
    explicit TimeoutScope(int ms) { ArchiveLock::setDefaultTimeoutMs(ms); }
    ~TimeoutScope() { ArchiveLock::setDefaultTimeoutMs(5000); }
};

}

TEST(MonthlyArchive, ArchiveNameRule)
{
    // Characters 7 and 8 of the file name are dropped, and the last extension becomes .zip; dots
    // in the folder or earlier in the name stay. A seven-character name keeps its first six. With
    // 100 a's and "123456789.xml" the name has 113 characters, so characters 1 to 6 and 9 to 108
    // remain: 98 a's and "12345678", with .xml cut off before .zip is added.
    const struct {
        QString day, archive;
    } cases[] = {
        { "/d/20231124-SITE1-DOOR2.xml", "/d/202311-SITE1-DOOR2.zip" },
        { "/d/20231101-SITE1-DOOR2.xml", "/d/202311-SITE1-DOOR2.zip" },
        { "/d.x/20231124-SITE1", "/d.x/202311-SITE1.zip" }, // no extension: appended
        { "20231124-A.b.xml", "202311-A.b.zip" },
        { "/d/2023112", "/d/202311.zip" },
        { "/d/" + QString(100, 'a') + "123456789.xml", "/d/" + QString(98, 'a') + "12345678.zip" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonthlyArchive::archivePathFor(c.day), c.archive) << c.day.toStdString();
    // More than 108 characters: only characters 1 to 6 and 9 to 108 are kept, so the extension goes.
    const QString longName = "20231124-" + QString(120, 'x') + ".xml";
    // This name has 133 characters: characters 1 to 6, the dash at character 9, and 99 x's up to
    // character 108 remain.
    EXPECT_EQ(MonthlyArchive::archivePathFor("/d/" + longName), "/d/202311-" + QString(99, 'x') + ".zip");
}

TEST(MonthlyArchive, DaysRoundTripThroughTheirMonthArchives)
{
    TempFolder dir;
    // Three days of one month and the first day of the next, so the entries must go to two
    // archives.
    const int days[][2] = { { 11, 24 }, { 11, 1 }, { 11, 30 }, { 12, 1 } };
    for (const auto& d : days) {
        PelmXMLMessage m;
        fillDay(m, d[0], d[1], 4, d[1]);
        ASSERT_TRUE(m.SaveToArchive(dayFile(dir, d[0], d[1])));
        // The plain day file is gone once its entry is stored.
        EXPECT_FALSE(QFile::exists(dayFile(dir, d[0], d[1])));
    }
    EXPECT_EQ(entriesOf(dir.file("202311-SITE1-DOOR2.zip")),
        QStringList({ "20231101-SITE1-DOOR2.xml", "20231124-SITE1-DOOR2.xml", "20231130-SITE1-DOOR2.xml" }));
    EXPECT_EQ(entriesOf(dir.file("202312-SITE1-DOOR2.zip")), QStringList({ "20231201-SITE1-DOOR2.xml" }));
    for (const auto& d : days) {
        PelmXMLMessage m;
        QString error;
        ASSERT_TRUE(m.ArchiveExists(dayFile(dir, d[0], d[1])));
        ASSERT_TRUE(m.LoadFromArchive(dayFile(dir, d[0], d[1]), error)) << error.toStdString();
        DeviceCountList list;
        ASSERT_EQ(GetMessageCounts(m, 0, list), 4);
        EXPECT_EQ(list[0].In, d[1]);
        EXPECT_EQ(list[0].StartTime, at(d[0], d[1], 8, 0));
        EXPECT_FALSE(QFile::exists(dayFile(dir, d[0], d[1])));
    }
    // After loading, only the two month archives remain, so loading leaves no plain file behind.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files), QStringList({ "202311-SITE1-DOOR2.zip", "202312-SITE1-DOOR2.zip" }));
}

TEST(MonthlyArchive, SavingADayAgainReplacesItsEntry)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    {
        PelmXMLMessage first;
        fillDay(first, 11, 24, 2, 1);
        ASSERT_TRUE(first.SaveToArchive(path));
        PelmXMLMessage second;
        fillDay(second, 11, 24, 5, 9);
        // The same path is saved again with five intervals of 9 in place of two intervals of 1.
        ASSERT_TRUE(second.SaveToArchive(path));
    }
    // The second save replaced the entry instead of adding a second entry with the same name.
    EXPECT_EQ(entriesOf(dir.file("202311-SITE1-DOOR2.zip")), QStringList({ "20231124-SITE1-DOOR2.xml" }));
    PelmXMLMessage back;
    QString error;
    ASSERT_TRUE(back.LoadFromArchive(path, error));
    DeviceCountList list;
    ASSERT_EQ(GetMessageCounts(back, 0, list), 5);
    EXPECT_EQ(list[0].In, 9);
}

TEST(MonthlyArchive, DayIsReloadedAndMergedAcrossTwoSaves)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    // First batch: quarters 0-3; second batch: quarters 2-5 with larger values, merged into the stored day.
    for (int batch = 0; batch < 2; ++batch) {
        PelmXMLMessage day;
        QString error;
        // On the first pass nothing is stored, so loading fails with error left empty and the
        // device is added by hand.
        if (!day.LoadFromArchive(path, error))
            day.AddDevice("SITE1", "Site", "DOOR2", "Door", "", "", "", 13, "");
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        for (int q = batch * 2; q < batch * 2 + 4; ++q) {
            const double start = at(11, 24, 8, 0) + q / 96.0;
            day.AddCount("SITE1", "DOOR2", start, start + 1 / 96.0, 10 * (batch + 1), 1, "0", 0, 0);
        }
        ASSERT_TRUE(day.SaveToArchive(path));
    }
    PelmXMLMessage back;
    QString error;
    ASSERT_TRUE(back.LoadFromArchive(path, error));
    DeviceCountList list;
    ASSERT_EQ(GetMessageCounts(back, 0, list), 6);
    // Quarters 0 and 1 keep 10 from the first batch. Quarters 2 and 3 were added again by the
    // second batch and read back as 20. Quarters 4 and 5 are new with 20, making six intervals in
    // all.
    const int expectedIn[] = { 10, 10, 20, 20, 20, 20 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list[i].In, expectedIn[i]) << i;
}

TEST(MonthlyArchive, MissingArchiveOrMissingDay)
{
    TempFolder dir;
    PelmXMLMessage m;
    // error is preset so the test can see that neither failure path writes to it.
    QString error = "untouched";
    EXPECT_FALSE(m.ArchiveExists(dayFile(dir, 11, 24)));
    EXPECT_FALSE(m.LoadFromArchive(dayFile(dir, 11, 24), error));
    EXPECT_EQ(error, "untouched");
    // A missing archive leaves the message valid, because having no stored day is not a failure.
    EXPECT_TRUE(m.isValid());

    PelmXMLMessage other;
    fillDay(other, 11, 1, 1, 1);
    ASSERT_TRUE(other.SaveToArchive(dayFile(dir, 11, 1)));
    // ArchiveExists checks the month archive, not the entry, so it is true once any day of that
    // month is stored.
    EXPECT_TRUE(m.ArchiveExists(dayFile(dir, 11, 24)));
    EXPECT_FALSE(m.LoadFromArchive(dayFile(dir, 11, 24), error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(m.isValid()); // no day stored yet is not a failure
}

TEST(MonthlyArchive, NewerPlainDayFileWinsAndIsFoldedIntoTheArchive)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));

    // A leftover of a save whose move failed, newer than the entry.
    PelmXMLMessage leftover;
    fillDay(leftover, 11, 24, 3, 7);
    ASSERT_TRUE(leftover.SaveToFile(path));
    // The leftover's modification time is pushed a minute past the entry's, so it counts as newer.
    setFileTime(path, QDateTime::currentDateTime().addSecs(60));

    PelmXMLMessage m;
    QString error;
    ASSERT_TRUE(m.LoadFromArchive(path, error)) << error.toStdString();
    EXPECT_EQ(countsIn(m), 3);
    // The newer plain file is loaded, stored into the archive and deleted; the second load shows
    // the archive now holds its three intervals.
    EXPECT_FALSE(QFile::exists(path));
    // Nothing was lost by deleting it: the archive now holds the leftover's day.
    PelmXMLMessage again;
    ASSERT_TRUE(again.LoadFromArchive(path, error));
    EXPECT_EQ(countsIn(again), 3);
}

TEST(MonthlyArchive, OlderPlainDayFileLosesToTheEntryAndIsKept)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    PelmXMLMessage leftover;
    // The leftover's quarters start at 10, so they do not overlap archived quarters 0 and 1, and
    // merging adds all three.
    fillDay(leftover, 11, 24, 3, 7, 10);
    ASSERT_TRUE(leftover.SaveToFile(dir.file("old.xml")));
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));
    ASSERT_TRUE(QFile::rename(dir.file("old.xml"), path));
    // Set an hour back, the plain file is older than the entry, so the entry answers and the file
    // stays.
    setFileTime(path, QDateTime::currentDateTime().addSecs(-3600));

    PelmXMLMessage m;
    QString error;
    ASSERT_TRUE(m.LoadFromArchive(path, error));
    EXPECT_EQ(countsIn(m), 2);
    EXPECT_TRUE(QFile::exists(path));
    // The owner that stores the day folds the leftover's intervals in, as the file store does.
    PelmXMLMessage temporary;
    ASSERT_TRUE(temporary.LoadFromFile(path));
    // Merge returns how many intervals it took over. Here that is 3, giving 5 after the save,
    // which also removes the plain file.
    EXPECT_EQ(m.Merge(temporary), 3);
    ASSERT_TRUE(m.SaveToArchive(path));
    EXPECT_FALSE(QFile::exists(path));
    PelmXMLMessage back;
    ASSERT_TRUE(back.LoadFromArchive(path, error));
    EXPECT_EQ(countsIn(back), 5);
}

TEST(MonthlyArchive, PlainDayFileWithoutAnEntryIsLoaded)
{
    TempFolder dir;
    PelmXMLMessage other;
    fillDay(other, 11, 1, 1, 1);
    ASSERT_TRUE(other.SaveToArchive(dayFile(dir, 11, 1)));
    PelmXMLMessage leftover;
    fillDay(leftover, 11, 24, 2, 4);
    ASSERT_TRUE(leftover.SaveToFile(dayFile(dir, 11, 24)));

    PelmXMLMessage m;
    QString error;
    // The plain file is loaded, added as a new entry beside the other day, and removed.
    ASSERT_TRUE(m.LoadFromArchive(dayFile(dir, 11, 24), error));
    EXPECT_EQ(countsIn(m), 2);
    EXPECT_FALSE(QFile::exists(dayFile(dir, 11, 24)));
    EXPECT_EQ(entriesOf(dir.file("202311-SITE1-DOOR2.zip")),
        QStringList({ "20231101-SITE1-DOOR2.xml", "20231124-SITE1-DOOR2.xml" }));
}

TEST(MonthlyArchive, PlainDayFileThatDoesNotLoadIsKept)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));
    // An unfinished document that is newer than the entry.
    ASSERT_TRUE(writeFile(path, "<Brindlecot><Counts>"));
    setFileTime(path, QDateTime::currentDateTime().addSecs(60));

    PelmXMLMessage m;
    QString error;
    EXPECT_FALSE(m.LoadFromArchive(path, error));
    // The plain file wins by time but fails to parse. The load fails, the message becomes invalid,
    // and the file is left as it was.
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(readFile(path), QByteArray("<Brindlecot><Counts>"));
    EXPECT_FALSE(m.SaveToArchive(path)); // an owner that goes on cannot replace the stored day
    PelmXMLMessage entry;
    // Once the broken file is removed, the archived entry is read again.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(entry.LoadFromArchive(path, error));
    EXPECT_EQ(countsIn(entry), 2);
}

TEST(MonthlyArchive, CorruptArchiveIsReportedAndNeverReplaced)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    const QString archivePath = dir.file("202311-SITE1-DOOR2.zip");
    // A damaged non-empty file and an empty file both count as archives that cannot be read.
    const QByteArray cases[] = { QByteArray("PK\x03\x04 this is not a zip archive", 31), QByteArray() };
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(writeFile(archivePath, bytes));
        PelmXMLMessage m;
        QString error;
        EXPECT_FALSE(m.LoadFromArchive(path, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(m.isValid());

        PelmXMLMessage fresh;
        fillDay(fresh, 11, 24, 2, 1);
        // Saving refuses to replace the unreadable archive, whose bytes stay unchanged, and leaves
        // the day as a plain file instead.
        EXPECT_FALSE(fresh.SaveToArchive(path));
        EXPECT_EQ(readFile(archivePath), bytes);
        // The day that could not be archived stays beside it.
        PelmXMLMessage kept;
        ASSERT_TRUE(kept.LoadFromFile(path));
        EXPECT_EQ(countsIn(kept), 2);
        // Removed so the next case starts without a plain day file.
        QFile::remove(path);
    }
}

TEST(MonthlyArchive, DamagedEntryIsSkippedThroughTheFailureHandler)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    const QString archivePath = dir.file("202311-SITE1-DOOR2.zip");
    {
        // An entry stored without compression, so one byte of its data can be damaged.
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &error);
        ASSERT_NE(za, nullptr);
        static const char text[]
            = "<Brindlecot><Counts><Device SiteID=\"SITE1\" DeviceID=\"DOOR2\"/></Counts></Brindlecot>";
        zip_source_t* src = zip_source_buffer(za, text, sizeof(text) - 1, 0);
        const zip_int64_t index = zip_file_add(za, "20231124-SITE1-DOOR2.xml", src, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    QByteArray bytes = readFile(archivePath);
    const auto at = bytes.indexOf("DOOR2\"/>");
    ASSERT_GT(at, 0);
    // Changing one data byte keeps the archive readable, but the entry's stored CRC no longer
    // matches its data.
    bytes[at] = 'X';
    ASSERT_TRUE(writeFile(archivePath, bytes));

    PelmXMLMessage m;
    QString error;
    EXPECT_FALSE(m.LoadFromArchive(path, error));
    EXPECT_FALSE(error.isEmpty());
    // The damaged entry yields an error text, yet the message stays valid, unlike a load from an
    // unreadable archive.
    EXPECT_TRUE(m.isValid());
}

TEST(MonthlyArchive, ArchiveLockedByAnotherProgramForAWhileIsWaitedFor)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));

    // The foreign lock is taken before the load and released by another thread after 300 ms, so
    // the load must wait for it rather than fail.
    ForeignLock foreign(dir);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        foreign.release();
    });
    PelmXMLMessage m;
    QString error;
    const bool loaded = m.LoadFromArchive(path, error);
    // Joined before the checks: destroying a joinable std::thread terminates the program, and the
    // thread uses foreign.
    releaser.join();
    EXPECT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(countsIn(m), 2);
}

TEST(MonthlyArchive, ArchiveLockedTooLongIsAFailureNotAnEmptyDay)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    const QString archivePath = dir.file("202311-SITE1-DOOR2.zip");
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));
    const QByteArray before = readFile(archivePath);

    // A 200 ms wait against a lock that is never released makes the load give up.
    TimeoutScope shortWait(200);
    ForeignLock foreign(dir);
    PelmXMLMessage m;
    QString error;
    EXPECT_FALSE(m.LoadFromArchive(path, error));
    EXPECT_TRUE(error.contains("in use")) << error.toStdString();
    // A lock timeout leaves the message invalid, so it cannot be mistaken for a day with no data.
    EXPECT_FALSE(m.isValid());

    PelmXMLMessage fresh;
    fillDay(fresh, 11, 24, 1, 5);
    // Saving gives up too: the plain day file is not written, and the archive bytes are unchanged.
    EXPECT_FALSE(fresh.SaveToArchive(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(archivePath), before);
}

TEST(MonthlyArchive, ThreadsOfThisProcessWaitForEachOther)
{
    TempFolder dir;
    const QString path = dayFile(dir, 11, 24);
    PelmXMLMessage archived;
    fillDay(archived, 11, 24, 2, 1);
    ASSERT_TRUE(archived.SaveToArchive(path));

    // held tells the main thread that the owner has the lock; release tells the owner to let go.
    std::atomic<bool> held { false };
    std::atomic<bool> release { false };
    std::thread owner([&] {
        // The lock is keyed on the archive path that LoadFromArchive derives from the day path, so
        // both contend for the same lock.
        ArchiveLock lock(MonthlyArchive::archivePathFor(path));
        EXPECT_TRUE(lock.owned());
        // Re-entrant: an owner holding the archive can still call the operations.
        PelmXMLMessage inner;
        QString error;
        EXPECT_TRUE(inner.LoadFromArchive(path, error));
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // The main thread waits here so the blocked attempt below runs only while the owner holds the
    // lock.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        // 100 ms is too short for a lock held until release is set, so this load fails with "in
        // use".
        TimeoutScope shortWait(100);
        PelmXMLMessage blocked;
        QString error;
        EXPECT_FALSE(blocked.LoadFromArchive(path, error));
        EXPECT_TRUE(error.contains("in use"));
    }
    // The owner lets go after 200 ms, within the 5000 ms wait restored by TimeoutScope's
    // destructor, so the waiting load succeeds.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release = true;
    });
    PelmXMLMessage waiting;
    QString error;
    EXPECT_TRUE(waiting.LoadFromArchive(path, error)) << error.toStdString();
    releaser.join();
    owner.join();
}

TEST(MonthlyArchive, TwoThreadsSavingDaysOfOneArchiveLoseNothing)
{
    TempFolder dir;
    // Rounds is both the number of batches each day receives and the number of intervals it must
    // hold at the end.
    constexpr int Rounds = 6;
    // Each thread stores its own days of November, each day in several batches (load, add, save), as
    // the import thread and a window would.
    auto worker = [&](int firstDay) {
        for (int round = 0; round < Rounds; ++round) {
            for (int day = firstDay; day < firstDay + 5; ++day) {
                PelmXMLMessage m;
                QString error;
                const QString path = dayFile(dir, 11, day);
                if (!m.LoadFromArchive(path, error)) {
                    EXPECT_TRUE(m.isValid()) << error.toStdString();
                    m.AddDevice("SITE1", "Site", "DOOR2", "Door", "", "", "", 13, "");
                }
                // Round r adds quarter r with In = r + 1 and Out = the day, so each stored value
                // shows which batch and day it came from.
                const double start = at(11, day, 8, 0) + round / 96.0;
                m.AddCount("SITE1", "DOOR2", start, start + 1 / 96.0, round + 1, day, "0", 0, 0);
                EXPECT_TRUE(m.SaveToArchive(path));
            }
        }
    };
    // Days 1 to 5 and 11 to 15 share one archive, so every save by one thread rewrites the archive
    // holding the other thread's entries.
    std::thread a(worker, 1);
    std::thread b(worker, 11);
    a.join();
    b.join();
    EXPECT_EQ(entriesOf(dir.file("202311-SITE1-DOOR2.zip")).size(), 10);
    for (int day : { 1, 2, 3, 4, 5, 11, 12, 13, 14, 15 }) {
        PelmXMLMessage m;
        QString error;
        ASSERT_TRUE(m.LoadFromArchive(dayFile(dir, 11, day), error)) << day;
        DeviceCountList list;
        // Six intervals on every day show that no save undid an entry written by the other thread.
        ASSERT_EQ(GetMessageCounts(m, 0, list), Rounds) << day;
        for (int i = 0; i < Rounds; ++i) {
            EXPECT_EQ(list[i].In, i + 1);
            EXPECT_EQ(list[i].Out, day);
        }
    }
}

TEST(MonthlyArchive, InvalidMessageAndUnwritableDayFileAreNotSaved)
{
    TempFolder dir;
    PelmXMLMessage m;
    fillDay(m, 11, 24, 1, 1);
    // A missing folder makes the save fail without creating the folder.
    EXPECT_FALSE(m.SaveToArchive(dir.file("missing-folder/20231124-SITE1-DOOR2.xml")));
    EXPECT_FALSE(QFile::exists(dir.file("missing-folder")));

    ASSERT_TRUE(writeFile(dir.file("bad.xml"), "<x/>"));
    PelmXMLMessage invalid;
    // Loading a document with another root leaves the message invalid, and an invalid message
    // creates no archive.
    invalid.LoadFromFile(dir.file("bad.xml"));
    EXPECT_FALSE(invalid.SaveToArchive(dayFile(dir, 11, 24)));
    EXPECT_FALSE(QFile::exists(dir.file("202311-SITE1-DOOR2.zip")));
}

TEST(MonthlyArchive, FailedWriteReportsAndLeavesTheOldArchive)
{
    TempFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("month"));
    const QString folder = dir.file("month");
    const QString archivePath = folder + "/202311-SITE1-DOOR2.zip";
    PelmXMLMessage m;
    fillDay(m, 11, 1, 1, 1);
    ASSERT_TRUE(m.SaveToArchive(folder + "/20231101-SITE1-DOOR2.xml"));
    const QByteArray before = readFile(archivePath);

    // The archive is opened directly; put adds the entry in memory, and only commit writes the
    // file.
    MonthlyArchive archive;
    QString error;
    ASSERT_TRUE(archive.open(archivePath, false, error));
    ASSERT_TRUE(archive.put("20231124-SITE1-DOOR2.xml", "<Brindlecot/>", std::time(nullptr), error));
    // The folder is gone by the time the archive is written: no temporary file can be made beside it.
    ASSERT_TRUE(QDir(dir.path()).rename("month", "moved"));
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    EXPECT_FALSE(archive.commit(error));
    EXPECT_FALSE(error.isEmpty());
    // The archive that moved with the folder is byte for byte the old one and lacks the entry that
    // was put.
    EXPECT_EQ(readFile(dir.file("moved/202311-SITE1-DOOR2.zip")), before);
    EXPECT_EQ(entriesOf(dir.file("moved/202311-SITE1-DOOR2.zip")), QStringList({ "20231101-SITE1-DOOR2.xml" }));
}

TEST(MonthlyArchive, LockKeyIsTheResolvedAbsolutePath)
{
    TempFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("a"));
    // keyFor resolves the path, so ".." and "." segments and a relative spelling all give the same
    // absolute key, and one archive gets one lock whichever path reaches it.
    const QString direct = ArchiveLock::keyFor(dir.file("a/202311-X-Y.zip"));
    EXPECT_EQ(ArchiveLock::keyFor(dir.file("a/../a/./202311-X-Y.zip")), direct);
    EXPECT_TRUE(QFileInfo(direct).isAbsolute());
    const QString relative = QDir::current().relativeFilePath(dir.file("a/202311-X-Y.zip"));
    EXPECT_EQ(ArchiveLock::keyFor(relative), direct);
}

TEST(MonthlyArchive, OnlyTheExactlyNamedEntryIsTheDayAndNothingIsWrittenOutside)
{
    TempFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("device"));
    const QString folder = dir.file("device");
    const QString archivePath = folder + "/202311-SITE1-DOOR2.zip";
    {
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &error);
        ASSERT_NE(za, nullptr);
        static const char text[]
            = "<Brindlecot><Counts><Device SiteID=\"SITE1\" DeviceID=\"DOOR2\"/></Counts></Brindlecot>";
        // Entries that point above the folder, into a subfolder and to an absolute path, plus one
        // for another day in lower case.
        for (const char* name : { "../20231124-SITE1-DOOR2.xml", "sub/20231124-SITE1-DOOR2.xml",
                 "/tmp/20231124-SITE1-DOOR2.xml", "20231125-site1-door2.xml" }) {
            zip_source_t* src = zip_source_buffer(za, text, sizeof(text) - 1, 0);
            ASSERT_GE(zip_file_add(za, name, src, 0), 0) << name;
        }
        ASSERT_EQ(zip_close(za), 0);
    }
    PelmXMLMessage m;
    QString error;
    // None of these entries is exactly named for the asked day, so nothing loads and the message
    // stays valid. No file appears inside or outside the folder.
    EXPECT_FALSE(m.LoadFromArchive(folder + "/20231124-SITE1-DOOR2.xml", error));
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList({ "device" }));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList({ "202311-SITE1-DOOR2.zip" }));
    // The stored name of a day is matched without regard to letter case, as archives from Windows need.
    PelmXMLMessage other;
    EXPECT_TRUE(other.LoadFromArchive(folder + "/20231125-SITE1-DOOR2.xml", error));
}
