#include "storage/DeferredFileSync.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

using pelm::DeferredFileSync;
using testsupport::readFile;
using testsupport::writeFile;

TEST(DeferredFileSync, MarkedFilesAreSyncedAsTheyAreAndMissingOnesAreSkipped)
{
    testsupport::TempFolder temp;
    const QString kept = temp.path() + "kept.pelmrt";
    const QString gone = temp.path() + "gone.pelmrt";
    ASSERT_TRUE(writeFile(kept, "20240315103045000,1,2\r\n"));
    DeferredFileSync::mark(kept);
    DeferredFileSync::mark(gone);
    DeferredFileSync::syncMarked();
    // Marked again and left to the background round.
    DeferredFileSync::mark(kept);
    DeferredFileSync::mark(gone);
    QThread::msleep(DeferredFileSync::PeriodMs + 200);
    EXPECT_EQ(readFile(kept), "20240315103045000,1,2\r\n");
    EXPECT_FALSE(QFile::exists(gone));
}

// A file whose sync failed, in the background round or in a caller's, stays marked: every later caller
// hears of it until it is on the disk, so nobody drops what the file was written for in the meantime.
TEST(DeferredFileSync, AFailedSyncIsReportedUntilTheFileReachesTheDisk)
{
    testsupport::TempFolder temp;
    const QString good = temp.path() + "good.xml";
    const QString blocker = temp.path() + "Clients";
    // A plain file where the folder should be: neither the file nor its folder can be opened.
    ASSERT_TRUE(writeFile(blocker, "x"));
    const QString bad = blocker + "/client.xml";
    ASSERT_TRUE(writeFile(good, "<a/>"));

    DeferredFileSync::mark(good);
    DeferredFileSync::mark(bad);
    QThread::msleep(DeferredFileSync::PeriodMs + 300); // the background round fails on it
    EXPECT_FALSE(DeferredFileSync::syncMarked());
    EXPECT_FALSE(DeferredFileSync::syncMarked()) << "a second caller must not be told all is synced";

    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(QDir().mkpath(blocker));
    ASSERT_TRUE(writeFile(bad, "<client/>"));
    EXPECT_TRUE(DeferredFileSync::syncMarked());
    EXPECT_TRUE(DeferredFileSync::syncMarked());
    EXPECT_FALSE(DeferredFileSync::syncNow({ blocker + "/client.xml/deeper" }));
    EXPECT_TRUE(DeferredFileSync::syncNow({ good, bad }));
}
