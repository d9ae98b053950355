#include "storage/DeferredFileSync.h"
#include "support/TestSupport.h"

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
