#include "storage/FileSignature.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using pelm::FileSignature;
using testsupport::writeFile;

TEST(FileSignature, EveryKindOfChangeShows)
{
    testsupport::TempFolder temp;
    const QString path = temp.path() + "settings.xml";
    const FileSignature missing = FileSignature::of(path);
    EXPECT_FALSE(missing.exists);

    ASSERT_TRUE(writeFile(path, "first"));
    const FileSignature first = FileSignature::of(path);
    EXPECT_TRUE(first.exists);
    EXPECT_NE(first, missing);
    EXPECT_EQ(FileSignature::of(path), first);

    // Written in place with another length.
    ASSERT_TRUE(writeFile(path, "the second"));
    const FileSignature second = FileSignature::of(path);
    EXPECT_NE(second, first);

    // Replaced by a rename with the very same bytes: another file.
    ASSERT_TRUE(writeFile(path + ".new", "the second"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(path + ".new", path));
    EXPECT_NE(FileSignature::of(path), second);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(FileSignature::of(path), missing);
}

TEST(FileSignature, ACopyIsSettledOnlyWellAfterTheLastChange)
{
    const int64_t second = 1'000'000'000;
    const int64_t grain = int64_t(FileSignature::timestampGrainMs()) * 1'000'000;
    FileSignature signature;
    signature.exists = true;
    signature.modifiedNs = 100 * second;
    signature.changedNs = 101 * second;
    // The later of the two times counts.
    EXPECT_FALSE(signature.isSettled(101 * second));
    EXPECT_FALSE(signature.isSettled(101 * second + grain));
    EXPECT_TRUE(signature.isSettled(101 * second + grain + 1));
    EXPECT_FALSE(signature.isSettled(99 * second));

    // Times with fractions of a second come from a file system with a fine clock: a shorter wait.
    const int64_t ms = 1'000'000;
    signature.modifiedNs = 100 * second + 5 * ms;
    signature.changedNs = 100 * second + 7 * ms;
    EXPECT_FALSE(signature.isSettled(100 * second + 7 * ms + 100 * ms));
    EXPECT_TRUE(signature.isSettled(100 * second + 7 * ms + 100 * ms + 1));

    // A missing file has no time that could hide a change.
    EXPECT_TRUE(FileSignature().isSettled(0));

    // Tests set one grain for every file.
    FileSignature::setTimestampGrainMs(20);
    EXPECT_EQ(FileSignature::timestampGrainMs(), 20);
    EXPECT_TRUE(signature.isSettled(100 * second + 7 * ms + 20 * ms + 1));
    signature.modifiedNs = 100 * second;
    signature.changedNs = 100 * second;
    EXPECT_TRUE(signature.isSettled(100 * second + 20 * ms + 1));
    FileSignature::setTimestampGrainMs(0);
    EXPECT_EQ(FileSignature::timestampGrainMs(), 2000);
}
