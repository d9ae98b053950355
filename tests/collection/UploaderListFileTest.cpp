/*
 * Tests UploaderListFile, which keeps one line per counter in the form
 * "address,site,device,timestamp" with CRLF line ends. Update rewrites the whole list from the
 * file on disk and replaces only the line whose site and device fields equal the given ones
 * exactly. ReadLines gives the lines back without their line ends. The tests cover the match and
 * sort rules, the choice between the code page and UTF-8, read-only files and failed writes that
 * leave the old bytes in place, and concurrent updates that must not lose a line.
 */
#include "collection/UploaderListFile.h"

#include "CollectTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Every timestamp falls on one fixed day, and the expected lines show the format Update writes:
// at(10, 11, 12) becomes "20231124 101112".
pelm::DateTime at(int h, int n, int s) { return pelm::DateTime::encodeDateTime(2023, 11, 24, h, n, s, 0); }

// Builds the exact bytes of a list: each line in Latin-1 followed by CRLF, the last line included.
// An empty list gives an empty array.
QByteArray linesOf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

} // namespace

TEST(UploaderListFile, UpdateReplacesOnlyTheLineOfExactlyThisCounter)
{
    struct Case {
        const char* name;
        QStringList before;
        QString site;
        QString device;
        QStringList after;
    };
    const QList<Case> cases = {
        { "new file", {}, "SITE1", "DEV2", { "10.0.0.9,SITE1,DEV2,20231124 101112" } },
        { "same counter from another address", { "10.0.0.1,SITE1,DEV2,20231123 080000" }, "SITE1", "DEV2",
            { "10.0.0.9,SITE1,DEV2,20231124 101112" } },
        { "a site whose id ends the same stays", { "10.0.0.1,XSITE,DEV,20231123 080000" }, "SITE", "DEV",
            { "10.0.0.1,XSITE,DEV,20231123 080000", "10.0.0.9,SITE,DEV,20231124 101112" } },
        { "letter case of the ids counts",
            { "10.0.0.1,site1,dev2,20231123 080000", "10.0.0.2,OTHER,D,20231123 080000" }, "SITE1", "DEV2",
            { "10.0.0.1,site1,dev2,20231123 080000", "10.0.0.2,OTHER,D,20231123 080000",
                "10.0.0.9,SITE1,DEV2,20231124 101112" } },
        { "sorted without regard to case, case twins kept once", { "b.x,S,D9,1", "A.x,S,D8,1", "a.X,S,D8,1" }, "S",
            "D1", { "10.0.0.9,S,D1,20231124 101112", "A.x,S,D8,1", "b.x,S,D9,1" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        const QString path = folder.file(UploaderListFile::FileName());
        // An empty "before" list writes no file at all, so Update must create the list.
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(path, linesOf(c.before)));
        }
        QString error;
        ASSERT_TRUE(UploaderListFile::Update(path, QStringLiteral("10.0.0.9"), c.site, c.device, at(10, 11, 12), error))
            << error.toStdString();
        // Both the raw bytes and the parsed lines are checked, so the line ends and the byte form
        // are tested as well as the content.
        EXPECT_EQ(testsupport::readFile(path), linesOf(c.after));
        QStringList read;
        ASSERT_TRUE(UploaderListFile::ReadLines(path, read, error));
        EXPECT_EQ(read, c.after);
    }
}

// The list is in Windows-1252 while every name fits that code page, as it has always been; a name outside
// it turns the whole list into UTF-8 behind a byte-order mark rather than into "?". Both read back whole,
// and so does a list written before.
TEST(UploaderListFile, NamesOutsideTheCodePageKeepTheirCounter)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(UploaderListFile::FileName());
    QString error;
    const QString koeln = QString::fromUtf8("KÖLN");
    ASSERT_TRUE(UploaderListFile::Update(path, QStringLiteral("10.0.0.1"), koeln, "K1", at(10, 0, 0), error));
    // KÖLN fits the code page, so the file stays one byte per character, with Ö as the single byte
    // 0xD6 and no byte-order mark.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("10.0.0.1,K\xD6LN,K1,20231124 100000\r\n"));

    const QString moscow = QString::fromUtf8("МОСКВА");
    const QString warsaw = QString::fromUtf8("ВАРШАВ"); // as many letters: both were "??????" in the code page
    ASSERT_TRUE(UploaderListFile::Update(path, QStringLiteral("10.0.0.2"), moscow, "M1", at(10, 0, 1), error));
    ASSERT_TRUE(UploaderListFile::Update(path, QStringLiteral("10.0.0.3"), warsaw, "M1", at(10, 0, 2), error));
    const QStringList expected = { QStringLiteral("10.0.0.1,") + koeln + QStringLiteral(",K1,20231124 100000"),
        QStringLiteral("10.0.0.2,") + moscow + QStringLiteral(",M1,20231124 100001"),
        QStringLiteral("10.0.0.3,") + warsaw + QStringLiteral(",M1,20231124 100002") };
    // Once a Cyrillic name is present, the whole file switches to UTF-8 behind the EF BB BF mark,
    // including the earlier KÖLN line. The two six-letter names stay two distinct counters.
    EXPECT_EQ(testsupport::readFile(path), "\xEF\xBB\xBF" + (expected.join("\r\n") + "\r\n").toUtf8());
    QStringList read;
    ASSERT_TRUE(UploaderListFile::ReadLines(path, read, error));
    EXPECT_EQ(read, expected);

    // A list of an earlier version, in the code page without a mark, reads as it always did, even where its
    // bytes would pass for UTF-8.
    ASSERT_TRUE(testsupport::writeFile(path, "10.0.0.1,K\xD6LN,K1,1\r\n10.0.0.4,\xC3\xBC,D1,1\r\n"));
    // The bytes C3 BC would be valid UTF-8, but with no mark they are read as two code-page
    // characters, giving "Ã¼".
    ASSERT_TRUE(UploaderListFile::ReadLines(path, read, error));
    EXPECT_EQ(read,
        QStringList(
            { QStringLiteral("10.0.0.1,") + koeln + QStringLiteral(",K1,1"), QString::fromUtf8("10.0.0.4,Ã¼,D1,1") }));
}

TEST(UploaderListFile, NewContentReplacesALongerOldFileWhole)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(UploaderListFile::FileName());
    QByteArray old = "1.1.1.1,S,D,20230101 000000\r\n";
    // The 4000-character line has no commas and is not replaced. It survives the rewrite and sorts
    // after the line that starts with a digit.
    old += QByteArray(4000, 'x') + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(path, old));
    QString error;
    ASSERT_TRUE(UploaderListFile::Update(
        path, QStringLiteral("2.2.2.2"), QStringLiteral("S"), QStringLiteral("D"), at(1, 2, 3), error));
    // The expected bytes are exactly the new list, so any part of the old content left after it
    // would fail this check.
    EXPECT_EQ(
        testsupport::readFile(path), QByteArray("2.2.2.2,S,D,20231124 010203\r\n") + QByteArray(4000, 'x') + "\r\n");
}

TEST(UploaderListFile, ReadOnlyFileStaysAsItIs)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(UploaderListFile::FileName());
    const QByteArray old = "1.1.1.1,S,D,20230101 000000\r\n";
    ASSERT_TRUE(testsupport::writeFile(path, old));
    // 0444 takes write permission away from everyone, owner included.
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    QString error;
    EXPECT_FALSE(UploaderListFile::Update(
        path, QStringLiteral("2.2.2.2"), QStringLiteral("S"), QStringLiteral("D"), at(1, 2, 3), error));
    EXPECT_FALSE(error.isEmpty());
    // A refused Update must not change a single byte of the existing list.
    EXPECT_EQ(testsupport::readFile(path), old);
}

TEST(UploaderListFile, FailedWriteLeavesTheOldFile)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(UploaderListFile::FileName());
    const QByteArray old = "1.1.1.1,S,D,20230101 000000\r\n";
    ASSERT_TRUE(testsupport::writeFile(path, old));
    QString error;
    {
        // Update runs inside the scope of a FailingWrites object. The test then expects false, an
        // error text, and the old bytes unchanged.
        collecttest::FailingWrites failing;
        EXPECT_FALSE(UploaderListFile::Update(
            path, QStringLiteral("2.2.2.2"), QStringLiteral("S2"), QStringLiteral("D2"), at(1, 2, 3), error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::readFile(path), old);
}

TEST(UploaderListFile, ConcurrentUpdatesLoseNoCounter)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(UploaderListFile::FileName());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Thread t writes site S<t> with devices D0 to D24, so all 100 site and device pairs
        // differ and no update should replace another's line.
        threads.emplace_back([&path, t] {
            for (int i = 0; i < 25; ++i) {
                QString error;
                // The return values are ignored here; only the count at the end is checked.
                UploaderListFile::Update(path, QStringLiteral("10.0.0.%1").arg(t), QStringLiteral("S%1").arg(t),
                    QStringLiteral("D%1").arg(i), pelm::DateTime::encodeDateTime(2023, 1, 1, 0, 0, 0, 0), error);
                QStringList lines;
                UploaderListFile::ReadLines(path, lines, error);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    QStringList lines;
    QString error;
    ASSERT_TRUE(UploaderListFile::ReadLines(path, lines, error));
    // 4 threads times 25 devices gives 100. Overlapping read-modify-write cycles would leave fewer
    // lines.
    EXPECT_EQ(lines.size(), 100);
}
