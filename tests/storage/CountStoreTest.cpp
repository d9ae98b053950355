/*
 * Tests for the count store that the fixture builds. It takes count messages and writes each day's
 * counts into a monthly zip archive under Data/SITE/DEVICE, and it reads counts back for a period.
 * The helpers build a message from Count rows and list the files on disk and the entries inside a
 * zip. The fixture's storeCounts sends a message and then compacts the journal into the archives,
 * so every test can inspect the archives directly. The event and queue checks expect the fixture's
 * clock to fall on 15 March 2024, because events are looked up under that day.
 */
#include "StoreFixture.h"

#include "core/ArchiveLock.h"
#include "core/DeviceAccessors.h"
#include "core/MonthlyArchive.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <zip.h>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Gives the store's time value for a calendar moment. The tests treat it as a day number with the
// time of day as a fraction, since they add Quarter and whole days to it.
double at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateTime::encodeDateTime(year, month, day, hour, minute).value();
}

// A quarter hour as a fraction of a day: 15 of the 1440 minutes, about 0.0104. Ninety-six of them
// make one day.
const double Quarter = 15.0 / 1440.0;

// One expected or sent count row. The status defaults to "0", so rows without an explicit status
// compare equal to stored rows that carry that default.
struct Count {
    double start;
    double end;
    int in;
    int out;
    QString status = QStringLiteral("0");
};

// The device is given in lower and mixed case with type 13 and a serial. The day-file test checks
// that the ids come back upper-cased while the names keep their case.
std::unique_ptr<PelmXMLMessage> message(const QString& site, const QString& device, const std::vector<Count>& counts)
{
    auto m = std::make_unique<PelmXMLMessage>();
    m->AddDevice(site, "Main street", device, "Front door", "link1", "zone1", "zone2", 13, "SER-1");
    for (const Count& c : counts)
        m->AddCount(site, device, c.start, c.end, c.in, c.out, c.status, 0, 0);
    return m;
}

// Every file under the folder, as paths relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Hidden is needed so that the dot-named archive lock file is listed beside the archives.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorting makes the list comparable with a fixed expected list, whatever order the directory
    // walk uses.
    files.sort();
    return files;
}

// Lists the entry names of a zip archive, sorted.
QStringList entriesOf(const QString& archivePath)
{
    QStringList names;
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error);
    // A zip that cannot be opened yields a marker entry instead of an empty list. A check that
    // expects an empty archive then fails instead of passing by accident.
    if (!za)
        return { QStringLiteral("<cannot open>") };
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_close(za);
    names.sort();
    return names;
}

class CountStore : public StoreFixture {
protected:
    // The store is made only after the default global settings are written. The kept-copy test
    // shows that makeStore picks up the settings present when it is called.
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    // Stores the message and, unless asked not to, brings the journal into the archives at once, so that
    // the archives can be looked at.
    bool storeCounts(const QString& site, const QString& device, const std::vector<Count>& counts,
        QString* errorOut = nullptr, bool compact = true)
    {
        // The client name "CLIENT:1" below reappears, with the colon as an underscore, in the
        // names of kept message copies.
        auto m = message(site, device, counts);
        int result = 0;
        QString error;
        const bool ok = store->ProcessXMLMessage("CLIENT:1", *m, result, error);
        // The result code is expected to be 2 for every message, including ones the store rejects.
        EXPECT_EQ(result, 2);
        if (compact) {
            QString compactError;
            // Compaction must succeed only when the message was stored. A rejected message skips
            // the check through the !ok term. Passing compact as false leaves the counts in the
            // journal, which the busy-archive test needs.
            EXPECT_TRUE(store->CompactStoredCounts(compactError) || !ok) << compactError.toStdString();
        }
        if (errorOut)
            *errorOut = error;
        return ok;
    }

    // Returns the counts found and ignores the success flag. Tests that care about the flag call
    // GetDeviceCounts directly.
    DeviceCountList read(const QString& site, const QString& device, double from, double to)
    {
        DeviceCountList list;
        store->GetDeviceCounts(site, device, from, to, list);
        return list;
    }

    // The folder always uses the upper-case ids, because the store upper-cases site and device
    // before building paths.
    QString deviceFolder() const { return dataPath() + "Data/SITE/DOOR/"; }

    std::unique_ptr<FileHandler> store;
};

// Times are compared as whole milliseconds, so that tiny floating differences in day fractions
// don't fail a match. The size ASSERT leaves only this helper, and the calling test goes on.
void expectCounts(const DeviceCountList& actual, const std::vector<Count>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            pelm::toMilliseconds(DateTime(actual[i].StartTime)), pelm::toMilliseconds(DateTime(expected[i].start)));
        EXPECT_EQ(pelm::toMilliseconds(DateTime(actual[i].EndTime)), pelm::toMilliseconds(DateTime(expected[i].end)));
        EXPECT_EQ(actual[i].In, expected[i].in);
        EXPECT_EQ(actual[i].Out, expected[i].out);
        EXPECT_EQ(actual[i].Status, expected[i].status);
    }
}

}

TEST_F(CountStore, MessageOverTwoDaysIsStoredPerDayAndReadBackForThePeriod)
{
    const std::vector<Count> counts = {
        { at(2024, 3, 10, 23, 45), at(2024, 3, 11), 4, 2 }, // ends after midnight: still the 10th
        { at(2024, 3, 11, 10, 0), at(2024, 3, 11, 10, 15), 7, 1 },
        { at(2024, 3, 11, 0, 0), at(2024, 3, 11, 0, 15), 1, 0 },
    };
    // The first count starts on the 10th and ends at midnight. The day it is filed under follows
    // its start.
    ASSERT_TRUE(storeCounts("site", "door", counts));

    // Upper-case folders and names, both days in the month's archive, no plain day file left.
    EXPECT_EQ(filesUnder(dataPath() + "Data"),
        QStringList({ "SITE/DOOR/.pelmarchive.lock", "SITE/DOOR/202403-SITE-DOOR.zip" }));
    EXPECT_EQ(entriesOf(deviceFolder() + "202403-SITE-DOOR.zip"),
        QStringList({ "20240310-SITE-DOOR.xml", "20240311-SITE-DOOR.xml" }));

    // Sorted by end time, from either the upper- or the lower-case ids.
    expectCounts(read("site", "door", at(2024, 3, 10), at(2024, 3, 12)), { counts[0], counts[2], counts[1] });
    // From equal to to at midnight: that whole day.
    expectCounts(read("SITE", "DOOR", at(2024, 3, 11), at(2024, 3, 11)), { counts[2], counts[1] });
    // From at 10:00 equal to to: the rest of that day.
    expectCounts(read("SITE", "DOOR", at(2024, 3, 11, 10), at(2024, 3, 11, 10)), { counts[1] });
    // A count starting before from or ending after to is left out; one ending exactly at to is kept.
    expectCounts(read("SITE", "DOOR", at(2024, 3, 10, 23, 50), at(2024, 3, 11, 10, 15)), { counts[2], counts[1] });
    // A to of 10:14 drops the 10:00 to 10:15 count, because it ends after to.
    expectCounts(read("SITE", "DOOR", at(2024, 3, 10), at(2024, 3, 11, 10, 14)), { counts[0], counts[2] });

    DeviceCountList none;
    // A period with no stored days, or a device never stored, answers false with an empty list.
    EXPECT_FALSE(store->GetDeviceCounts("SITE", "DOOR", at(2024, 3, 12), at(2024, 3, 14), none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(store->GetDeviceCounts("SITE", "OTHER", at(2024, 3, 10), at(2024, 3, 12), none));
}

TEST_F(CountStore, TheDayKeepsTheDeviceOfTheMessageWithUpperCaseIds)
{
    // The ids are sent in lower case, so this also shows that DayFilePath with upper-case ids
    // finds that day.
    ASSERT_TRUE(storeCounts("site", "door", { { at(2024, 3, 11, 8), at(2024, 3, 11, 8, 15), 1, 1 } }));
    PelmXMLMessage day;
    QString error;
    ASSERT_TRUE(day.LoadFromArchive(store->DayFilePath("SITE", "DOOR", at(2024, 3, 11)), error));
    EXPECT_EQ(GetMessageSiteID(day, 0), "SITE");
    EXPECT_EQ(GetMessageDeviceID(day, 0), "DOOR");
    EXPECT_EQ(GetMessageLinkID(day, 0), "LINK1");
    EXPECT_EQ(GetMessagePrimaryZoneID(day, 0), "ZONE1");
    EXPECT_EQ(GetMessageSiteName(day, 0), "Main street");
    EXPECT_EQ(GetMessageDeviceName(day, 0), "Front door");
    EXPECT_EQ(GetMessageSerial(day, 0), "SER-1");
    EXPECT_STREQ(day.counts().child("Device").attribute("DeviceType").value(), "13");
    DeviceCountList counts;
    GetMessageCounts(day, 0, counts);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].Output, 0);
    // Inserted is stamped from the fixture clock when the count is first stored.
    EXPECT_EQ(pelm::toMilliseconds(DateTime(counts[0].Inserted)), pelm::toMilliseconds(m_clock.now()));
}

TEST_F(CountStore, ASecondMessageForTheSameDayMergesByTheLargerCount)
{
    const double s = at(2024, 3, 11, 9);
    ASSERT_TRUE(storeCounts("SITE", "DOOR",
        { { s, s + Quarter, 5, 3, "A" }, { s + Quarter, s + 2 * Quarter, 2, 2, "A" },
            { s + 2 * Quarter, s + 3 * Quarter, 1, 1, "A" } }));
    // Kept to show that merging leaves the first Inserted stamp in place.
    const double firstInserted = read("SITE", "DOOR", s, s).at(0).Inserted;
    // Moving the clock makes any rewritten Inserted stamp differ from firstInserted.
    m_clock.set(DateTime(at(2024, 3, 15, 11)));

    struct Case {
        const char* name;
        Count second;
        Count expected;
    };
    const Case cases[] = {
        // Each of in and out keeps the larger value; status and inserted stay as stored.
        { "in smaller, out larger", { s, s + Quarter, 2, 7, "B" }, { s, s + Quarter, 5, 7, "A" } },
        { "both larger", { s + Quarter, s + 2 * Quarter, 9, 8, "B" }, { s + Quarter, s + 2 * Quarter, 9, 8, "A" } },
        // The same start with another end is dropped.
        { "other end", { s + 2 * Quarter, s + 4 * Quarter, 50, 50, "B" },
            { s + 2 * Quarter, s + 3 * Quarter, 1, 1, "A" } },
    };
    std::vector<Count> seconds;
    for (const Case& c : cases)
        seconds.push_back(c.second);
    // The same interval twice in one message merges there too.
    seconds.push_back({ s + 5 * Quarter, s + 6 * Quarter, 3, 0, "B" });
    seconds.push_back({ s + 5 * Quarter, s + 6 * Quarter, 1, 4, "B" });
    ASSERT_TRUE(storeCounts("SITE", "DOOR", seconds));

    // From equal to to at 9:00 reads the rest of that day: the three cases plus the fifth-quarter
    // row, four in all.
    const DeviceCountList stored = read("SITE", "DOOR", s, s);
    ASSERT_EQ(stored.size(), 4u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        expectCounts({ stored[i] }, { cases[i].expected });
        EXPECT_EQ(stored[i].Inserted, firstInserted);
    }
    expectCounts({ stored[3] }, { { s + 5 * Quarter, s + 6 * Quarter, 3, 4, "B" } });
}

TEST_F(CountStore, CountsOfAMonthBoundaryGoToTwoArchives)
{
    // The first count ends at 1 February midnight but starts on 31 January, so it lands in
    // January's archive.
    const std::vector<Count> counts = {
        { at(2024, 1, 31, 23, 45), at(2024, 2, 1), 3, 3 },
        { at(2024, 2, 1, 0, 0), at(2024, 2, 1, 0, 15), 6, 5 },
    };
    ASSERT_TRUE(storeCounts("SITE", "DOOR", counts));
    EXPECT_EQ(entriesOf(deviceFolder() + "202401-SITE-DOOR.zip"), QStringList({ "20240131-SITE-DOOR.xml" }));
    EXPECT_EQ(entriesOf(deviceFolder() + "202402-SITE-DOOR.zip"), QStringList({ "20240201-SITE-DOOR.xml" }));
    expectCounts(read("SITE", "DOOR", at(2024, 1, 31), at(2024, 2, 2)), counts);
}

TEST_F(CountStore, StoringTheSameCountsAgainChangesNothing)
{
    std::vector<Count> counts;
    // Quarter q counts q in and 96 minus q out, so every row of the day is different.
    for (int q = 0; q < 96; ++q)
        counts.push_back({ at(2024, 3, 11) + q * Quarter, at(2024, 3, 11) + (q + 1) * Quarter, q, 96 - q });
    ASSERT_TRUE(storeCounts("SITE", "DOOR", counts));
    const DeviceCountList first = read("SITE", "DOOR", at(2024, 3, 11), at(2024, 3, 12));
    // With the clock five days on, an unchanged Inserted shows the repeated rows were not written
    // again.
    m_clock.set(DateTime(at(2024, 3, 16)));
    ASSERT_TRUE(storeCounts("SITE", "DOOR", counts));
    const DeviceCountList second = read("SITE", "DOOR", at(2024, 3, 11), at(2024, 3, 12));

    expectCounts(second, counts);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].Inserted, second[i].Inserted);
    EXPECT_EQ(entriesOf(deviceFolder() + "202403-SITE-DOOR.zip"), QStringList({ "20240311-SITE-DOOR.xml" }));
}

TEST_F(CountStore, ADamagedArchiveFailsTheMessageAndIsNotOverwritten)
{
    // March's archive cannot be read. April's day is stored.
    const QString march = deviceFolder() + "202403-SITE-DOOR.zip";
    const Count marchCount { at(2024, 3, 31, 8), at(2024, 3, 31, 8, 15), 4, 4 };
    const Count aprilCount { at(2024, 4, 1, 8), at(2024, 4, 1, 8, 15), 2, 2 };
    ASSERT_TRUE(QDir().mkpath(deviceFolder()));
    // The content cannot be opened as an archive. The store must fail on it without replacing it.
    ASSERT_TRUE(writeFile(march, "PK\x03\x04 not really an archive"));
    const QByteArray before = readFile(march);

    QString error;
    // The message fails as a whole even though the April day is stored. The error names the March
    // archive.
    EXPECT_FALSE(storeCounts("SITE", "DOOR", { marchCount, aprilCount }, &error));
    EXPECT_TRUE(error.contains("202403-SITE-DOOR.zip")) << error.toStdString();
    EXPECT_EQ(readFile(march), before);
    // The March count is not left as a plain day file beside the damaged archive either.
    EXPECT_FALSE(QFileInfo::exists(deviceFolder() + "20240331-SITE-DOOR.xml"));
    expectCounts(read("SITE", "DOOR", at(2024, 4, 1), at(2024, 4, 2)), { aprilCount });
    EXPECT_TRUE(read("SITE", "DOOR", at(2024, 3, 31), at(2024, 4, 1)).empty());
    // One failure event, with the reason.
    const QList<QByteArray> events = eventLines("20240315");
    ASSERT_EQ(events.size(), 1);
    // The single failure event must carry both of these codes and the archive's name.
    EXPECT_TRUE(events[0].contains("701")) << events[0].toStdString();
    EXPECT_TRUE(events[0].contains("1061")) << events[0].toStdString();
    EXPECT_TRUE(events[0].contains("202403-SITE-DOOR.zip")) << events[0].toStdString();
}

TEST_F(CountStore, ABusyArchiveDelaysOnlyItsUpdate)
{
    // Another owner holds March's archive past the waiting time: the counts are stored all the same, read
    // back at once, and reach the archive once it is free.
    const QString march = deviceFolder() + "202403-SITE-DOOR.zip";
    const Count stored { at(2024, 3, 30, 8), at(2024, 3, 30, 8, 15), 9, 9 };
    const Count marchCount { at(2024, 3, 31, 8), at(2024, 3, 31, 8, 15), 4, 4 };
    // A short default wait lets the store give up on the held archive quickly. The holder thread
    // asks for 5000 ms itself. The default is static, so it is set back below for later tests.
    ArchiveLock::setDefaultTimeoutMs(100);
    // Stored first so that March's archive exists before the other thread locks it.
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { stored }));
    std::atomic<bool> held { false }, release { false };
    std::thread holder([&] {
        ArchiveLock lock(march, 5000);
        held = lock.owned();
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Waits until the other thread really owns the lock, so the store below meets a held archive.
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QByteArray before = readFile(march);
    QString error;
    // Compaction is skipped here. The store itself succeeds while the archive is locked.
    EXPECT_TRUE(storeCounts("SITE", "DOOR", { marchCount }, &error, false)) << error.toStdString();
    // Compaction cannot take the archive within the short wait and reports it by name, leaving the
    // file unchanged.
    EXPECT_FALSE(store->CompactStoredCounts(error));
    EXPECT_TRUE(error.contains("202403-SITE-DOOR.zip")) << error.toStdString();
    EXPECT_EQ(readFile(march), before);
    release = true;
    holder.join();
    ArchiveLock::setDefaultTimeoutMs(5000);
    // Both counts read back while March's count still sits only in the journal.
    expectCounts(read("SITE", "DOOR", at(2024, 3, 30), at(2024, 4, 1)), { stored, marchCount });

    error.clear();
    // With the lock released and the normal wait restored, compaction moves the journaled day into
    // the archive.
    EXPECT_TRUE(store->CompactStoredCounts(error)) << error.toStdString();
    EXPECT_EQ(entriesOf(march), QStringList({ "20240330-SITE-DOOR.xml", "20240331-SITE-DOOR.xml" }));
    expectCounts(read("SITE", "DOOR", at(2024, 3, 30), at(2024, 4, 1)), { stored, marchCount });
}

TEST_F(CountStore, AMessageWithoutCountsFailsWithAnEvent)
{
    auto m = message("SITE", "DOOR", {});
    int result = 0;
    QString error;
    EXPECT_FALSE(store->ProcessXMLMessage("C", *m, result, error));
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(error.isEmpty());
    const QList<QByteArray> events = eventLines("20240315");
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains("701"));
    // A message without counts must not create the Data folder at all.
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "Data"));
}

TEST_F(CountStore, IdsThatWouldLeaveTheDataFolderAreRefused)
{
    // Each of these would name a parent, a nested folder or the current folder if used as a path
    // part. Each is tried as a site, as a device, for reading and for WriteDeviceCounts.
    for (const char* site : { "..", "../OUT", "A/B", "A\\B", "." }) {
        SCOPED_TRACE(site);
        QString error;
        EXPECT_FALSE(storeCounts(site, "DOOR", { { at(2024, 3, 11, 8), at(2024, 3, 11, 8, 15), 1, 1 } }, &error));
        EXPECT_TRUE(error.contains("Refused site id")) << error.toStdString();
        EXPECT_FALSE(storeCounts("SITE", site, { { at(2024, 3, 11, 8), at(2024, 3, 11, 8, 15), 1, 1 } }, &error));
        EXPECT_TRUE(error.contains("Refused device id")) << error.toStdString();
        DeviceCountList list;
        EXPECT_FALSE(store->GetDeviceCounts(site, "DOOR", at(2024, 3, 11), at(2024, 3, 12), list));
        EXPECT_FALSE(store->WriteDeviceCounts("SITE", site, list, error));
    }
    // Nothing stored anywhere under the root: no archive, and no xml file on a path containing
    // Data.
    EXPECT_EQ(filesUnder(root()).filter(".zip"), QStringList());
    EXPECT_EQ(filesUnder(root()).filter(".xml").filter("Data"), QStringList());
}

TEST_F(CountStore, ALeftoverDayFileIsMergedIntoTheDay)
{
    const double d = at(2024, 3, 11);
    const QString dayPath = store->DayFilePath("SITE", "DOOR", d);
    ASSERT_TRUE(QDir().mkpath(deviceFolder()));
    // Saves a plain day file where the store keeps the day between messages. Its modification time
    // is set secondsAgo in the past, since the store compares it with the archived day.
    const auto writeLeftover = [&](const std::vector<Count>& counts, qint64 secondsAgo) {
        auto leftover = message("SITE", "DOOR", counts);
        ASSERT_TRUE(leftover->SaveToFile(dayPath));
        QFile f(dayPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    const Count early { d + 32 * Quarter, d + 33 * Quarter, 8, 8 };
    const Count later { d + 40 * Quarter, d + 41 * Quarter, 4, 4 };
    const Count extra { d + 36 * Quarter, d + 37 * Quarter, 6, 6 };

    // No archive yet: the leftover is the day.
    writeLeftover({ early }, 0);
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { later }));
    expectCounts(read("SITE", "DOOR", d, d), { early, later });
    EXPECT_FALSE(QFileInfo::exists(dayPath));

    // The archive holds the day and an older leftover lies beside it: the leftover's missing interval
    // is added.
    writeLeftover({ early, extra }, 3600);
    const Count next { d + 44 * Quarter, d + 45 * Quarter, 1, 1 };
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { next }));
    expectCounts(read("SITE", "DOOR", d, d), { early, extra, later, next });
    EXPECT_FALSE(QFileInfo::exists(dayPath));

    // The archive exists but lacks the day: the leftover is loaded as the day.
    const double other = at(2024, 3, 15);
    const QString otherPath = store->DayFilePath("SITE", "DOOR", other);
    // This file keeps the current time as its modification time. The archive exists but has no
    // entry for the 15th.
    auto leftover = message("SITE", "DOOR", { { other + Quarter, other + 2 * Quarter, 3, 3 } });
    ASSERT_TRUE(leftover->SaveToFile(otherPath));
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { { other + 3 * Quarter, other + 4 * Quarter, 5, 5 } }));
    expectCounts(read("SITE", "DOOR", other, other),
        { { other + Quarter, other + 2 * Quarter, 3, 3 }, { other + 3 * Quarter, other + 4 * Quarter, 5, 5 } });
    EXPECT_FALSE(QFileInfo::exists(otherPath));
}

TEST_F(CountStore, AMonthIsReadWholeWithALeftoverDayFoldedInOnTheWay)
{
    // Days before, at and after a leftover day file, and the first day of the next month.
    const double d10 = at(2024, 3, 10), d11 = at(2024, 3, 11), d12 = at(2024, 3, 12), april = at(2024, 4, 1);
    const Count c10 { d10 + Quarter, d10 + 2 * Quarter, 1, 2 };
    const Count c11 { d11 + Quarter, d11 + 2 * Quarter, 3, 4 };
    const Count c12 { d12 + Quarter, d12 + 2 * Quarter, 5, 6 };
    const Count c4 { april + Quarter, april + 2 * Quarter, 7, 8 };
    // One message fills three March days and the first day of April, so two archives exist.
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { c10, c11, c12, c4 }));

    // A leftover of the 11th that is newer than the archived day replaces it when read, and is folded
    // into the archive on the way.
    const QString dayPath = store->DayFilePath("SITE", "DOOR", d11);
    const Count newer { d11 + 3 * Quarter, d11 + 4 * Quarter, 9, 9 };
    auto leftover = message("SITE", "DOOR", { c11, newer });
    ASSERT_TRUE(leftover->SaveToFile(dayPath));
    {
        QFile f(dayPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Dated an hour ahead, so the leftover is newer than the archived 11th and wins when read.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    }

    // A single read across both months returns the leftover's rows for the 11th and removes the
    // file.
    expectCounts(read("SITE", "DOOR", d10, april + 1), { c10, c11, newer, c12, c4 });
    EXPECT_FALSE(QFileInfo::exists(dayPath));
    // Read again, all of it from the archives.
    expectCounts(read("SITE", "DOOR", d10, april + 1), { c10, c11, newer, c12, c4 });
    expectCounts(read("SITE", "DOOR", d11, d11), { c11, newer });
    // A second store in another thread reads the same.
    DeviceCountList fromThread;
    std::thread reader([&] {
        auto own = makeStore();
        // A separate store made in another thread must see the folded-in day from the archives.
        own->GetDeviceCounts("SITE", "DOOR", d10, april + 1, fromThread);
    });
    reader.join();
    expectCounts(fromThread, { c10, c11, newer, c12, c4 });
}

TEST_F(CountStore, AnUnreadableDayFileIsSetAsideAndTheDayGoesOn)
{
    const double d = at(2024, 3, 11);
    const Count archived { d, d + Quarter, 1, 1 };
    const Count later { d + Quarter, d + 2 * Quarter, 2, 3 };
    const QString dayPath = store->DayFilePath("SITE", "DOOR", d);
    // The same run is made without an archive and beside one. The Data folder is wiped at the
    // start of each round.
    for (const bool withArchive : { false, true }) {
        SCOPED_TRACE(withArchive ? "beside its archive" : "without an archive");
        QDir(dataPath() + "Data").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(deviceFolder()));
        if (withArchive) {
            ASSERT_TRUE(storeCounts("SITE", "DOOR", { archived }));
        }
        // Cut-off XML that cannot be loaded as a day.
        ASSERT_TRUE(writeFile(dayPath, "<Brindlecot><Counts><Device"));
        // Newer than the archived day, so it would stand for the day.
        QFile(dayPath).setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);

        // A read answers the archived counts; the file is kept beside the day for inspection.
        if (withArchive)
            expectCounts(read("SITE", "DOOR", d, d + 1), { archived });
        QString error;
        // Storing into the day renames the unreadable file with an .unreadable suffix and carries
        // on with the day.
        EXPECT_TRUE(storeCounts("SITE", "DOOR", { later }, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dayPath));
        EXPECT_EQ(readFile(dayPath + ".unreadable"), "<Brindlecot><Counts><Device");
        if (withArchive) {
            expectCounts(read("SITE", "DOOR", d, d + 1), { archived, later });
        } else {
            expectCounts(read("SITE", "DOOR", d, d + 1), { later });
        }
        // Storing again must still work with the set-aside file present.
        EXPECT_TRUE(storeCounts("SITE", "DOOR", { later }));
    }
    // At least one event must say the file was set aside and name the renamed file.
    bool named = false;
    for (const QByteArray& line : eventLines("20240315"))
        named = named || (line.contains("set aside") && line.contains("20240311-SITE-DOOR.xml.unreadable"));
    EXPECT_TRUE(named);
}

TEST_F(CountStore, WriteDeviceCountsUpdatesStoredIntervalsOnly)
{
    const double d = at(2024, 3, 11);
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { { d, d + Quarter, 1, 1 }, { d + Quarter, d + 2 * Quarter, 2, 2 } }));
    DeviceCountList counts = read("SITE", "DOOR", d, d);
    ASSERT_EQ(counts.size(), 2u);
    // Each written field of an existing row is replaced outright, unlike the larger-value merge of
    // messages.
    counts[0].In = 40;
    counts[0].Out = 30;
    counts[0].Status = "X";
    counts[0].Output = 1;
    // An interval that is not stored for its day is ignored rather than added.
    DeviceCountItemClass unknown;
    unknown.StartTime = d + 5 * Quarter;
    unknown.EndTime = d + 6 * Quarter;
    unknown.In = 99;
    counts.push_back(unknown);
    DeviceCountItemClass otherDay;
    // Three days later, a day with nothing stored. The archive check below shows no entry is made
    // for it.
    otherDay.StartTime = d + 3;
    otherDay.EndTime = d + 3 + Quarter;
    counts.push_back(otherDay);
    QString error;
    // Lower-case ids find the upper-case stored day here too.
    EXPECT_TRUE(store->WriteDeviceCounts("site", "door", counts, error)) << error.toStdString();

    // Reads from the 11th to the 15th, so a day made for the 14th would show up.
    const DeviceCountList stored = read("SITE", "DOOR", d, d + 4);
    expectCounts(stored, { { d, d + Quarter, 40, 30, "X" }, { d + Quarter, d + 2 * Quarter, 2, 2 } });
    EXPECT_EQ(stored[0].Output, 1);
    // Only the changed row's Output is set; the other row keeps 0.
    EXPECT_EQ(stored[1].Output, 0);
    // A day never stored is not made.
    EXPECT_EQ(entriesOf(deviceFolder() + "202403-SITE-DOOR.zip"), QStringList({ "20240311-SITE-DOOR.xml" }));

    // A month that cannot be read is reported and left as it is.
    const QString april = deviceFolder() + "202404-SITE-DOOR.zip";
    // The April archive is not a zip, so the write must fail and leave the file untouched.
    ASSERT_TRUE(writeFile(april, "damaged"));
    DeviceCountItemClass inApril;
    inApril.StartTime = at(2024, 4, 2, 8);
    inApril.EndTime = at(2024, 4, 2, 8, 15);
    error.clear();
    EXPECT_FALSE(store->WriteDeviceCounts("SITE", "DOOR", { inApril }, error));
    EXPECT_TRUE(error.contains("202404-SITE-DOOR.zip")) << error.toStdString();
    EXPECT_EQ(readFile(april), "damaged");
}

TEST_F(CountStore, AKeptCopyOfEveryMessageWhenAskedFor)
{
    // Turns on keeping a copy of every message in the Queue folder. The store is rebuilt so that
    // it reads this setting.
    writeGlobal({ { { "File", "Path" }, dataPath() }, { { "File", "StoreDataMessages" }, "1" } });
    store = makeStore();
    ASSERT_TRUE(store->StoreDataMessages());
    ASSERT_TRUE(storeCounts("SITE", "DOOR", { { at(2024, 3, 11), at(2024, 3, 11, 0, 15), 1, 1 } }));
    // A failed store is copied too.
    EXPECT_FALSE(storeCounts("..", "DOOR", { { at(2024, 3, 11), at(2024, 3, 11, 0, 15), 1, 1 } }));

    const QStringList copies = QDir(dataPath() + "Queue").entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2);
    for (const QString& name : copies) {
        // The name is the clock time, an id in braces, the client with its colon as an underscore,
        // and the extension.
        EXPECT_TRUE(name.startsWith("2024-03-15-10-30-45 {")) << name.toStdString();
        EXPECT_TRUE(name.endsWith("}[CLIENT_1].pelmxml")) << name.toStdString();
        // 20 for the time and its space, 38 for a 36-character id with braces, 10 for
        // "[CLIENT_1]", 8 for ".pelmxml": 76 in all.
        EXPECT_EQ(name.size(), 20 + 38 + 10 + 8);
    }
    PelmXMLMessage copy;
    ASSERT_TRUE(copy.LoadFromFile(dataPath() + "Queue/" + copies[0]));
    DeviceCountList counts;
    // Either copy will do here, since both messages carry one count.
    EXPECT_EQ(GetMessageCounts(copy, 0, counts), 1);
}

TEST_F(CountStore, StoringInOneThreadAndReadingInAnotherLosesNothing)
{
    // Two importers store alternate quarter hours of one day, one message each, while this thread reads.
    const double d = at(2024, 3, 11);
    // For quarter q, in is q plus 1 and out is 2q plus 1. Quarter 3 therefore expects 4 in and 7
    // out, whichever importer stored it.
    const auto expected = [d](int q) { return Count { d + q * Quarter, d + (q + 1) * Quarter, q + 1, 2 * q + 1 }; };
    std::atomic<int> running { 2 };
    std::atomic<int> failures { 0 };
    const auto importer = [&](int first) {
        // Each importer has its own store and sends one message per quarter without compacting.
        FileHandler own(configPath(), 0, 14);
        for (int q = first; q < 96; q += 2) {
            auto m = message("SITE", "DOOR", { expected(q) });
            int result = 0;
            QString error;
            if (!own.ProcessXMLMessage("C", *m, result, error))
                ++failures;
        }
        --running;
    };
    std::thread even(importer, 0), odd(importer, 1);
    size_t seen = 0;
    int reads = 0;
    // Keeps reading until both importers finish, and at least once. The list must never shrink,
    // and every row must match the value for its quarter.
    while (running > 0 || reads == 0) {
        DeviceCountList list;
        store->GetDeviceCounts("SITE", "DOOR", d, d, list);
        EXPECT_GE(list.size(), seen) << "a stored count disappeared";
        seen = std::max(seen, list.size());
        for (const DeviceCountItemClass& c : list) {
            // Finds the quarter from the start time. Rounding absorbs floating error: a start of d
            // plus 3 quarters gives q equal to 3.
            const int q = int(std::lround((c.StartTime - d) / Quarter));
            EXPECT_EQ(c.In, expected(q).in);
            EXPECT_EQ(c.Out, expected(q).out);
        }
        ++reads;
    }
    even.join();
    odd.join();
    EXPECT_EQ(failures, 0);
    std::vector<Count> all;
    for (int q = 0; q < 96; ++q)
        all.push_back(expected(q));
    // After both threads, all 96 quarters are stored in order with no loss.
    expectCounts(read("SITE", "DOOR", d, d), all);
}
