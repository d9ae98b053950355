/*
 * Unit tests for the collection records and the counter ID check. They pin the defaults of a new
 * BC11ItemClass and WebRelayCountingDeviceClass, and show that SortedFileList refuses a name
 * already held in another case. They check that BC11ItemClass::Assign replaces every field of a
 * target that already held other counts, schedule days and files, and that isPathSafeCounterId
 * accepts plain IDs but refuses empty ones, dot runs, both slash kinds and control characters.
 * Each test builds its own objects, so no test depends on another having run.
 */
#include "collection/BC11ItemClass.h"
#include "collection/CounterIdCheck.h"
#include "collection/WebRelayCountingDeviceClass.h"

#include <gtest/gtest.h>

namespace {

TEST(BC11ItemClass, NewRecordHoldsTheDefaults)
{
    const BC11ItemClass item;
    EXPECT_TRUE(item.Active);
    EXPECT_TRUE(item.UniqueID.isEmpty());
    EXPECT_TRUE(item.FileName.isEmpty());
    EXPECT_EQ(item.RegisteredTime.value(), 1.0);
    // The serial number starts as one space, not as an empty string.
    EXPECT_EQ(item.BC11SerialNumber, QStringLiteral(" "));
    EXPECT_EQ(item.PelmZoneID, QStringLiteral("AX"));
    EXPECT_EQ(item.BC11InCol, 1);
    EXPECT_EQ(item.BC11OutCol, 2);
    EXPECT_EQ(item.CountColumns, 0);
    EXPECT_EQ(item.IPScheduleFrequency, 900);
    EXPECT_EQ(item.DateConfigAdded.value(), 1.0);
    EXPECT_FALSE(item.Stored);
    EXPECT_EQ(item.LastDataDate.value(), 1.0);
    EXPECT_EQ(item.DefaultDataIntervalSecs, 900);
    EXPECT_TRUE(item.PendingCounts.empty());
    EXPECT_TRUE(item.LocalIPSchedule.empty());
    // SourceFiles is a SortedFileList, so it is tested with its own IsEmpty rather than a standard
    // container's empty.
    EXPECT_TRUE(item.SourceFiles.IsEmpty());
}

TEST(BC11ItemClass, SourceFilesStaySortedWithoutCaseDuplicates)
{
    SortedFileList files;
    EXPECT_TRUE(files.Add(QStringLiteral("c_b.txt")));
    EXPECT_TRUE(files.Add(QStringLiteral("C_A.txt")));
    // Differs from "c_b.txt" only in case, so Add returns false and the list keeps the spelling
    // added first.
    EXPECT_FALSE(files.Add(QStringLiteral("C_B.TXT")));
    EXPECT_TRUE(files.Add(QStringLiteral("c_c.txt")));
    // Names come back in their spelling as added, in sorted order.
    EXPECT_EQ(files.Names(), QStringList({ "C_A.txt", "c_b.txt", "c_c.txt" }));
    // The lookup ignores case, just as the duplicate check in Add does.
    EXPECT_TRUE(files.Contains(QStringLiteral("C_C.TXT")));
    EXPECT_FALSE(files.Contains(QStringLiteral("C_D.txt")));
}

TEST(BC11ItemClass, AssignMakesAnIndependentDeepCopy)
{
    auto source = std::make_unique<BC11ItemClass>();
    source->UniqueID = QStringLiteral("SITE1DEV2");
    source->FileName = QStringLiteral("/srv/C_SITE1_DEV2_20231124_1.txt");
    source->RegisteredTime = pelm::DateTime(45254.5);
    source->BC11SiteID = QStringLiteral("SITE1");
    source->BC11DeviceID = QStringLiteral("DEV2");
    source->BC11SerialNumber = QStringLiteral("AIO-1");
    source->PelmSiteID = QStringLiteral("MALL");
    source->PelmSiteName = QStringLiteral("Mall");
    source->PelmEntranceName = QStringLiteral("Door");
    source->PelmDeviceID = QStringLiteral("D1");
    source->PelmZoneID = QStringLiteral("BC");
    source->BC11InCol = 3;
    source->BC11OutCol = 4;
    source->CountColumns = 8;
    for (int i = 0; i < 3; ++i) {
        Brindlecot::TemporaryCountClass count;
        count.Counts[0][0] = 10 + i;
        count.Counts[0][1] = 20 + i;
        count.StartDateTime = 45254.0 + i;
        source->PendingCounts.push_back(count);
    }
    IPScheduleClass day;
    day.DayName = QStringLiteral("Monday");
    day.DayOfTheWeek = 1;
    day.UseSchedule = true;
    day.StartTime = pelm::DateTime(0.25);
    day.EndTime = pelm::DateTime(0.75);
    source->LocalIPSchedule.push_back(day);
    // The same day object is changed and pushed again, so the Tuesday entry keeps Monday's flag
    // and hours.
    day.DayName = QStringLiteral("Tuesday");
    day.DayOfTheWeek = 2;
    source->LocalIPSchedule.push_back(day);
    source->IPScheduleFrequency = 600;
    source->DateConfigAdded = pelm::DateTime(45250.0);
    source->Stored = true;
    source->LastDataDate = pelm::DateTime(45254.25);
    source->SourceFiles.Add(QStringLiteral("b.txt"));
    source->SourceFiles.Add(QStringLiteral("a.txt"));
    source->IPAddress = QStringLiteral("10.0.0.7");
    source->DefaultDataIntervalSecs = 300;

    BC11ItemClass target;
    // The target starts with 5 counts, 4 schedule days and "old.txt", so matching the source's 3
    // counts, 2 days and 2 files afterwards shows Assign replaces these lists rather than
    // appending to them.
    target.PendingCounts.resize(5);
    target.LocalIPSchedule.resize(4);
    target.SourceFiles.Add(QStringLiteral("old.txt"));

    // Assign is static and hands back its first argument, checked on the next line.
    BC11ItemClass& result = BC11ItemClass::Assign(target, *source);
    EXPECT_EQ(&result, &target);
    // The expected values are copied out before the source is destroyed, so every later check
    // proves the target holds its own data and refers to nothing in the freed source.
    const BC11ItemClass expected = *source;
    source.reset();

    EXPECT_EQ(target.UniqueID, expected.UniqueID);
    EXPECT_EQ(target.FileName, expected.FileName);
    EXPECT_EQ(target.RegisteredTime.value(), expected.RegisteredTime.value());
    EXPECT_EQ(target.BC11SiteID, expected.BC11SiteID);
    EXPECT_EQ(target.BC11DeviceID, expected.BC11DeviceID);
    EXPECT_EQ(target.BC11SerialNumber, expected.BC11SerialNumber);
    EXPECT_EQ(target.PelmSiteID, expected.PelmSiteID);
    EXPECT_EQ(target.PelmSiteName, expected.PelmSiteName);
    EXPECT_EQ(target.PelmEntranceName, expected.PelmEntranceName);
    EXPECT_EQ(target.PelmDeviceID, expected.PelmDeviceID);
    EXPECT_EQ(target.PelmZoneID, expected.PelmZoneID);
    EXPECT_EQ(target.BC11InCol, 3);
    EXPECT_EQ(target.BC11OutCol, 4);
    EXPECT_EQ(target.CountColumns, 8);
    EXPECT_EQ(target.PendingCounts, expected.PendingCounts);
    EXPECT_EQ(target.LocalIPSchedule, expected.LocalIPSchedule);
    EXPECT_EQ(target.IPScheduleFrequency, 600);
    EXPECT_EQ(target.DateConfigAdded.value(), 45250.0);
    EXPECT_TRUE(target.Stored);
    EXPECT_EQ(target.LastDataDate.value(), 45254.25);
    EXPECT_EQ(target.SourceFiles.Names(), QStringList({ "a.txt", "b.txt" }));
    EXPECT_EQ(target.IPAddress, expected.IPAddress);
    EXPECT_EQ(target.DefaultDataIntervalSecs, 300);
}

TEST(WebRelayCountingDeviceClass, NewRecordHoldsTheDefaults)
{
    WebRelayCountingDeviceClass item;
    EXPECT_TRUE(item.Active);
    EXPECT_FALSE(item.UseLoggingMode);
    EXPECT_EQ(item.InputChannelIn, 0);
    EXPECT_EQ(item.InputChannelOut, 0);
    EXPECT_EQ(item.LastDataDate.value(), 1.0);
    EXPECT_EQ(item.DateConfigAdded.value(), 1.0);
    EXPECT_EQ(item.IPScheduleFrequency, 900);
    // Both lists are filled first, so the two Clear calls are shown to empty them.
    item.LocalIPSchedule.resize(2);
    item.PendingCounts.resize(2);
    item.ClearIPSchedule();
    item.ClearCounts();
    EXPECT_TRUE(item.LocalIPSchedule.empty());
    EXPECT_TRUE(item.PendingCounts.empty());
}

TEST(CounterIdCheck, RefusesWhatCouldLeaveTheDataFolder)
{
    // Each case pairs an ID with whether it may be used; "a..b" shows that two dots are refused
    // even inside a name.
    const struct {
        QString id;
        bool safe;
    } cases[] = {
        { QStringLiteral("SITE1"), true },
        { QStringLiteral("Mall 01-b"), true },
        { QString(), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("a..b"), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("a\\b"), false },
        { QStringLiteral("a\tb"), false },
        { QStringLiteral("a\nb"), false },
    };
    // Streaming the ID into the failure message names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(pelm::isPathSafeCounterId(c.id), c.safe) << c.id.toStdString();
}

} // namespace
