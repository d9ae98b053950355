/*
 * Tests BC11Class's file rules and parsing against a real program folder. The table tests cover
 * which file names fall within a site, device and date range, how a line splits into fields, where
 * a file's archive goes, when an IP schedule allows sending, and how addresses come from the
 * uploader list. The fixture tests write count files into the ftp folder and build a BC11Class,
 * whose constructor loads the configured directions. They then check what ParseFile leaves pending
 * on each direction and which directions it registers for unknown counters. Further tests cover
 * open last lines, re-sent files and files in various encodings.
 */
#include "collection/BC11Class.h"
#include "ImportTestSupport.h"
#include "core/DeviceCountItemClass.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/OpenUploads.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <iterator>

using namespace importtest;
using pelm::DateTime;

namespace {

// Hour and minute default to 0, so at(y, mo, d) is midnight of that day.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::encodeDateTime(y, mo, d, h, mi); }

class BC11ClassTest : public ::testing::Test {
protected:
    QString countFolder() const
    {
        // The folder is created on every call, so a test may write a count file before anything
        // else exists.
        const QString folder = m_program.path() + QStringLiteral("ftp/");
        QDir().mkpath(folder);
        return folder;
    }
    QString writeCountFile(const QString& name, const QStringList& lines) const
    {
        const QString path = countFolder() + name;
        testsupport::writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return path;
    }
    // Two directions of one counter differ only by their in column, so the column is part of the
    // match. Null means no such direction.
    BC11ItemClass* direction(BC11Class& engine, const QString& site, const QString& device, int inColumn = 1)
    {
        for (auto& item : engine.Directions)
            if (item->BC11SiteID == site && item->BC11DeviceID == device && item->BC11InCol == inColumn)
                return item.get();
        return nullptr;
    }

    collecttest::ProgramFolder m_program;
};

} // namespace

TEST(BC11NameRule, Table)
{
    struct Case {
        const char* name;
        bool passes;
        bool errorSet;
    };
    // Only a name whose date part is shaped right but is no calendar date (month 13) sets the
    // error. Every other refused name fails silently.
    const Case cases[] = {
        { "C_SITE1_DEV02_20231124_163000.txt", true, false },
        { "c_site1_dev02_20231124_163000.TXT", true, false },
        { "C_AB_DEV02_20231124_163000.txt", false, false },
        { "C_SITE1_D_20231124_163000.txt", false, false },
        { "C_SITE1_DEV02_2023112_163000.txt", false, false },
        { "C_SITE1_DEV02_20231124.txt", false, false },
        { "C_SITE1_DE V2_20231124_163000.txt", false, false },
        { "C_SITE1_DEV02_20231324_163000.txt", false, true },
        { "C_SITE1_DEV02_20231125_163000.txt", false, false }, // after the end day
        { "C_SITE1_DEV02_XXXX1124_163000.txt", true, false }, // year 1900
        { "C_SITE1__DEV02_20231124_163000.txt", true, false }, // an empty part does not count
        { "C_SITE1_DEV02_20231124_16.30.00.txt", true, false }, // the stem ends at the first dot
        { "X_SITE1_DEV02_20231124_163000.txt", false, false },
        { "C_SITE1_DEV02_20231124_163000.csv", false, false },
    };
    for (const Case& c : cases) {
        QString error;
        // Site and device "*" accept any counter. The range runs from DateTime(1.0) to 2023-11-24,
        // so the 20231125 name falls after the end.
        EXPECT_EQ(BC11Class::PassesNameRule(QString::fromLatin1(c.name), QStringLiteral("*"), QStringLiteral("*"),
                      DateTime(1.0), at(2023, 11, 24), error),
            c.passes)
            << c.name;
        EXPECT_EQ(!error.isEmpty(), c.errorSet) << c.name;
    }
    QString error;
    // A named site and device must match. A file dated on the range's start day is included, while
    // one dated the day before the start is refused.
    EXPECT_TRUE(BC11Class::PassesNameRule(QStringLiteral("C_SITE1_DEV02_20231124_1.txt"), QStringLiteral("SITE1"),
        QStringLiteral("DEV02"), at(2023, 11, 24), at(2023, 11, 24), error));
    EXPECT_FALSE(BC11Class::PassesNameRule(QStringLiteral("C_SITE1_DEV02_20231124_1.txt"), QStringLiteral("SITE2"),
        QStringLiteral("*"), DateTime(1.0), at(2023, 11, 24), error));
    EXPECT_FALSE(BC11Class::PassesNameRule(QStringLiteral("C_SITE1_DEV02_20231123_1.txt"), QStringLiteral("*"),
        QStringLiteral("*"), at(2023, 11, 24), at(2023, 11, 30), error));
}

TEST(BC11FieldSplitter, Table)
{
    struct Case {
        const char* text;
        QStringList fields;
    };
    // Fields are trimmed on the left only, so "b " keeps its trailing space, and empty or blank
    // fields are dropped. A quoted part keeps its commas and its quote marks, and an unclosed
    // quote runs to the end of the text.
    const Case cases[] = {
        { "a,b,c", { "a", "b", "c" } },
        { "  a,  b ,c", { "a", "b ", "c" } },
        { "a,,b", { "a", "b" } },
        { "a,   ,b", { "a", "b" } },
        { "a,b,", { "a", "b" } },
        { "a,\"x,y\",b", { "a", "\"x,y\"", "b" } },
        { "a,'x,\"y',b", { "a", "'x,\"y'", "b" } },
        { "a,\"open", { "a", "\"open" } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BC11Class::SplitFields(QString::fromLatin1(c.text), QLatin1Char(',')), c.fields) << c.text;
}

TEST(BC11ArchiveName, Table)
{
    // The archive name is the file's base name without its last 13 characters. For example, the
    // 33-character name keeps "C_SITE1_DEV02_202311", while names of 13 characters or fewer give
    // an empty stem, as the two short cases show.
    EXPECT_EQ(BC11Class::ArchivePathFor(QStringLiteral("/srv/ftp/C_SITE1_DEV02_20231124_163000.txt")),
        QStringLiteral("/srv/ftp/BC11Archive/C_SITE1_DEV02_202311.zip"));
    EXPECT_EQ(
        BC11Class::ArchivePathFor(QStringLiteral("/srv/ftp/C_S_D_1.txt")), QStringLiteral("/srv/ftp/BC11Archive/.zip"));
    EXPECT_EQ(BC11Class::ArchivePathFor(QStringLiteral("/srv/ftp/abcdefghijklm")),
        QStringLiteral("/srv/ftp/BC11Archive/.zip"));
    EXPECT_EQ(BC11Class::ArchivePathFor(QStringLiteral("/srv/ftp/Xabcdefghijklm")),
        QStringLiteral("/srv/ftp/BC11Archive/X.zip"));
}

TEST(BC11Schedule, Table)
{
    IPScheduleClass everyDay;
    everyDay.DayOfTheWeek = 0;
    everyDay.StartTime = DateTime::encodeDateTime(1899, 12, 30, 8, 0);
    everyDay.EndTime = DateTime::encodeDateTime(1899, 12, 30, 18, 0);
    IPScheduleClass monday = everyDay;
    monday.DayOfTheWeek = 1;
    IPScheduleClass night;
    night.StartTime = DateTime::encodeDateTime(1899, 12, 30, 22, 0);
    night.EndTime = DateTime::encodeDateTime(1899, 12, 30, 6, 0);
    // 2023-11-28 is a Tuesday.
    EXPECT_FALSE(BC11Class::InIPSchedule({ everyDay }, at(2023, 11, 28, 7, 59)));
    EXPECT_FALSE(BC11Class::InIPSchedule({ everyDay }, at(2023, 11, 28, 18, 1)));
    EXPECT_TRUE(BC11Class::InIPSchedule({ everyDay }, at(2023, 11, 28, 12, 0)));
    // An entry for Monday restricts only Monday: it leaves Tuesday 07:00 open but closes Monday
    // 07:00, which is outside its hours.
    EXPECT_TRUE(BC11Class::InIPSchedule({ monday }, at(2023, 11, 28, 7, 0)));
    EXPECT_FALSE(BC11Class::InIPSchedule({ monday }, at(2023, 11, 27, 7, 0)));
    // An empty schedule is open at any time.
    EXPECT_TRUE(BC11Class::InIPSchedule({}, at(2023, 11, 28, 7, 0)));
    // For the 22:00 to 06:00 entry the test expects 23:30 to be open but 02:00 to be closed.
    EXPECT_TRUE(BC11Class::InIPSchedule({ night }, at(2023, 11, 28, 23, 30)));
    EXPECT_FALSE(BC11Class::InIPSchedule({ night }, at(2023, 11, 28, 2, 0)));
}

TEST(BC11UploaderList, ExactSiteAndDeviceFields)
{
    const QStringList lines { QStringLiteral("10.0.0.1,XSITE1,DEV02,20231124 163039"),
        QStringLiteral("10.0.0.5,SITE1,DEV02,20231124 163040") };
    // The site and device fields must equal the asked ones exactly: SITE1 does not match XSITE1,
    // and DEV0 matches no line and gives an empty address.
    EXPECT_EQ(BC11Class::AddressFromUploaderList(lines, QStringLiteral("SITE1"), QStringLiteral("DEV02")),
        QStringLiteral("10.0.0.5"));
    EXPECT_EQ(BC11Class::AddressFromUploaderList(lines, QStringLiteral("XSITE1"), QStringLiteral("DEV02")),
        QStringLiteral("10.0.0.1"));
    EXPECT_EQ(BC11Class::AddressFromUploaderList(lines, QStringLiteral("SITE1"), QStringLiteral("DEV0")), QString());
}

TEST_F(BC11ClassTest, LoadDevicesTakesAddressesFromTheUploaderList)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    addDirection(QStringLiteral("SITE9"), QStringLiteral("DEV09"), 1, 2, countFolder() + QStringLiteral("b.txt"));
    // Each list line holds an address, a site, a device and a time. Only SITE1/DEV02 appears in
    // it, so the SITE9 direction keeps an empty address.
    testsupport::writeFile(m_program.file(QStringLiteral("OptexAIOIP.txt")),
        "10.0.0.5,SITE1,DEV02,20231124 163040\r\n10.0.0.1,XSITE1,DEV02,20231124 163039\r\n");
    BC11Class engine;
    ASSERT_EQ(engine.Directions.size(), 2u);
    EXPECT_EQ(engine.Directions[0]->IPAddress, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(engine.Directions[1]->IPAddress, QString());
    // The plain constructor leaves Storage null and gives the engine a session id shaped as a
    // braced upper-case GUID.
    EXPECT_EQ(engine.Storage, nullptr);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(engine.SessionID)
            .hasMatch());
}

TEST_F(BC11ClassTest, MissingUploaderListLeavesAddressesEmpty)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    BC11Class engine;
    ASSERT_EQ(engine.Directions.size(), 1u);
    EXPECT_TRUE(engine.Directions[0]->IPAddress.isEmpty());
}

TEST_F(BC11ClassTest, LineTable)
{
    struct Case {
        const char* line;
        bool record;
        int in;
        int out;
        int columns;
    };
    // Counts begin at the seventh field, and each count field adds one column. Empty fields are
    // skipped, a non-numeric count reads as 0 but still counts as a column, and a missing out
    // count reads 0. Dates may use "/" and times may carry seconds. Times of 16:60 or 24:00, 30
    // February, years 2010 and 2100, or a malformed year give no record, and so does a line
    // without any count field.
    const Case cases[] = {
        { "SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3", true, 5, 3, 2 },
        { "site1,dev02,abc123,2023/11/24,16:30:00,g,5,3,9", true, 5, 3, 3 },
        { "SITE1,DEV02,ABC123,2023-11-24,16:30,g,5", true, 5, 0, 1 },
        { "SITE1,DEV02,ABC123,2023-11-24,16:30,g,z5,3", true, 0, 3, 2 },
        { "SITE1,DEV02,ABC123,2023-11-24,16:30,g,,5,3", true, 5, 3, 2 },
        { "SITE1,DEV02,ABC123,2023-11-24,16:60,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2023-11-24,24:00,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2023-02-30,16:30,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2010-11-24,16:30,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2100-11-24,16:30,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,20x3-11-24,16:30,g,5,3", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2023-11-24,16:30,g", false, 0, 0, 0 },
        { "SITE1,DEV02,ABC123,2023-11-24", false, 0, 0, 0 },
    };
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    for (const Case& c : cases) {
        // Each case rewrites the same file and builds a new engine, so no record carries over from
        // an earlier case.
        const QString path
            = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"), { QString::fromLatin1(c.line) });
        BC11Class engine;
        QString error;
        const bool parsed = engine.ParseFile(path, error);
        ASSERT_EQ(engine.Directions.size(), 1u) << c.line;
        const auto& pending = engine.Directions[0]->PendingCounts;
        ASSERT_EQ(pending.size(), c.record ? 1u : 0u) << c.line;
        EXPECT_EQ(parsed, c.record) << c.line;
        if (!c.record)
            continue;
        // StartDateTime is compared as the raw DateTime value, and StartUnixTime as the same
        // moment in Unix seconds.
        EXPECT_EQ(pending[0].StartDateTime, at(2023, 11, 24, 16, 30).value()) << c.line;
        EXPECT_EQ(pending[0].StartUnixTime, at(2023, 11, 24, 16, 30).toUnixTime());
        EXPECT_EQ(pending[0].ins(), c.in) << c.line;
        EXPECT_EQ(pending[0].outs(), c.out) << c.line;
        EXPECT_EQ(pending[0].ChannelCount, c.columns) << c.line;
        EXPECT_TRUE(pending[0].HasCounts);
        EXPECT_EQ(pending[0].TypeLetter, QStringLiteral("g"));
        EXPECT_EQ(engine.Directions[0]->BC11SerialNumber, QStringLiteral("ABC123"));
        EXPECT_EQ(engine.Directions[0]->FileName, path);
        EXPECT_TRUE(engine.Directions[0]->SourceFiles.Contains(path));
        // RegisteredTime is expected to be midnight of 2023-11-24.
        EXPECT_EQ(engine.Directions[0]->RegisteredTime, at(2023, 11, 24));
    }
}

TEST_F(BC11ClassTest, ShortLineReportsTheFileAndOtherLinesStillCount)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3"),
            QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:45,g"),
            QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,17:00,g,1,1") });
    BC11Class engine;
    QString error;
    EXPECT_TRUE(engine.ParseFile(path, error));
    // A short middle line sets an error naming the file. ParseFile still returns true, and the
    // lines on either side of it stay pending.
    EXPECT_EQ(error, QStringLiteral("Insufficient columns in C_SITE1_DEV02_20231124_163000.txt"));
    EXPECT_EQ(engine.Directions[0]->PendingCounts.size(), 2u);
}

TEST_F(BC11ClassTest, EmptyFileAndMissingFile)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = countFolder() + QStringLiteral("C_SITE1_DEV02_20231124_163000.txt");
    testsupport::writeFile(path, QByteArray());
    BC11Class engine;
    QString error;
    // An empty file fails with a message, while a missing file fails and leaves the error empty.
    EXPECT_FALSE(engine.ParseFile(path, error));
    EXPECT_EQ(error, QStringLiteral("Insufficient lines in BC11 file"));
    error.clear();
    EXPECT_FALSE(engine.ParseFile(countFolder() + QStringLiteral("missing.txt"), error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(BC11ClassTest, FileStillBeingUploadedIsSkipped)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3") });
    // While the path is listed as an upload in progress, the file is passed over with nothing
    // pending. After the path is removed, the same engine parses it.
    pelm::OpenUploads::add(path);
    BC11Class engine;
    QString error;
    EXPECT_FALSE(engine.ParseFile(path, error));
    EXPECT_TRUE(engine.Directions[0]->PendingCounts.empty());
    pelm::OpenUploads::remove(path);
    EXPECT_TRUE(engine.ParseFile(path, error));
}

TEST_F(BC11ClassTest, TwoDirectionsWithSwappedColumns)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 2, 1, countFolder() + QStringLiteral("a.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3") });
    BC11Class engine;
    QString error;
    ASSERT_TRUE(engine.ParseFile(path, error));
    auto* first = direction(engine, QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1);
    auto* second = direction(engine, QStringLiteral("SITE1"), QStringLiteral("DEV02"), 2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->PendingCounts.size(), 1u);
    ASSERT_EQ(second->PendingCounts.size(), 1u);
    // The second direction has its columns swapped, so the same line gives it 3 in and 5 out.
    EXPECT_EQ(first->PendingCounts[0].ins(), 5);
    EXPECT_EQ(first->PendingCounts[0].outs(), 3);
    EXPECT_EQ(second->PendingCounts[0].ins(), 3);
    EXPECT_EQ(second->PendingCounts[0].outs(), 5);
}

TEST_F(BC11ClassTest, SameStartAddsNoSecondRecord)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3"),
            QStringLiteral("SITE1,DEV02,ABC123,2023-11-24,16:30,g,9,9") });
    BC11Class engine;
    QString error;
    ASSERT_TRUE(engine.ParseFile(path, error));
    // A second line with the same start adds no record, and the first line's counts are kept.
    ASSERT_EQ(engine.Directions[0]->PendingCounts.size(), 1u);
    EXPECT_EQ(engine.Directions[0]->PendingCounts[0].ins(), 5);
}

TEST_F(BC11ClassTest, UnknownCounterIsRegisteredOnceInPelmPull)
{
    // No direction is configured, so the first line registers one for the counter. Its duplicate
    // 16:30 line adds nothing, which leaves two records pending. CountColumns is 3, taken from the
    // first line's three count fields.
    const QString path = writeCountFile(QStringLiteral("C_NEWSITE_NEWDEV_20231124_163000.txt"),
        { QStringLiteral("newsite,newdev,ser9,2023-11-24,16:30,g,5,3,7"),
            QStringLiteral("NEWSITE,NEWDEV,SER9,2023-11-24,16:30,g,8,8,8"),
            QStringLiteral("NEWSITE,NEWDEV,SER9,2023-11-24,16:45,g,1,2,3") });
    BC11Class engine;
    QString error;
    ASSERT_TRUE(engine.ParseFile(path, error));
    ASSERT_EQ(engine.Directions.size(), 1u);
    const auto& added = *engine.Directions[0];
    EXPECT_EQ(added.PendingCounts.size(), 2u);
    EXPECT_EQ(added.PendingCounts[0].ins(), 5);
    EXPECT_EQ(added.PendingCounts[0].outs(), 3);
    EXPECT_EQ(added.CountColumns, 3);
    EXPECT_TRUE(added.Stored);
    EXPECT_TRUE(added.SourceFiles.Contains(path)); // from the second line on, the counter is known

    const BC11ItemList saved = readDirections();
    ASSERT_EQ(saved.size(), 1u);
    // The new direction is saved to the pull file. Site and device are upper case, and the Pelm
    // fields are filled from them. The entrance is named Entrance, the zone is AX, the columns are
    // 1 and 2, and the unique id joins site and device.
    EXPECT_EQ(saved[0]->BC11SiteID, QStringLiteral("NEWSITE"));
    EXPECT_EQ(saved[0]->BC11DeviceID, QStringLiteral("NEWDEV"));
    EXPECT_EQ(saved[0]->BC11SerialNumber, QStringLiteral("SER9"));
    EXPECT_EQ(saved[0]->PelmSiteID, QStringLiteral("NEWSITE"));
    EXPECT_EQ(saved[0]->PelmSiteName, QStringLiteral("NEWSITE"));
    EXPECT_EQ(saved[0]->PelmDeviceID, QStringLiteral("NEWDEV"));
    EXPECT_EQ(saved[0]->PelmEntranceName, QStringLiteral("Entrance"));
    EXPECT_EQ(saved[0]->PelmZoneID, QStringLiteral("AX"));
    EXPECT_EQ(saved[0]->BC11InCol, 1);
    EXPECT_EQ(saved[0]->BC11OutCol, 2);
    EXPECT_EQ(saved[0]->FileName, path);
    EXPECT_EQ(saved[0]->UniqueID, QStringLiteral("NEWSITENEWDEV"));

    // A second file of the same engine matches the registered counter.
    const QString second = writeCountFile(QStringLiteral("C_NEWSITE_NEWDEV_20231125_163000.txt"),
        { QStringLiteral("NEWSITE,NEWDEV,SER9,2023-11-25,10:00,g,1,1") });
    // A second file of the same counter, parsed by the same engine, adds no direction to the pull
    // file.
    ASSERT_TRUE(engine.ParseFile(second, error));
    EXPECT_EQ(readDirections().size(), 1u);
}

// A counter writes its lines in UTF-8 or in Windows-1252 and says neither; with a byte-order mark it says.
// Each reads as written, so the site matches the name the file was stored under.
TEST_F(BC11ClassTest, LinesInEitherEncodingGiveTheSiteAsWritten)
{
    const QByteArray line = ",D1,SN1,2023-11-24,16:30,g,5,3\r\n";
    // Builds a file that starts with the UTF-16 little-endian byte-order mark, followed by the
    // text's raw UTF-16 units.
    const auto utf16le = [&line](const char* site) {
        const QString text = QString::fromUtf8(site) + QString::fromLatin1(line);
        return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    struct Case {
        const char* site; // UTF-8
        QByteArray written;
    };
    // Each case writes the same line after its site in a different encoding: without a mark, with
    // a UTF-8 mark, or as UTF-16. Each file is named after the site, and a direction with exactly
    // that site must result.
    const Case cases[] = {
        { "KÖLN", "K\xD6LN" + line },
        { "MÜNCHEN", "M\xC3\x9CNCHEN" + line },
        { "ŁÓDŹ", "\xC5\x81\xC3\x93\x44\xC5\xB9" + line },
        { "ZÜRICH", "\xEF\xBB\xBFZ\xC3\x9CRICH" + line },
        { "GENÈVE", utf16le("GENÈVE") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        const QString site = QString::fromUtf8(c.site);
        const QString path = countFolder() + QStringLiteral("C_%1_D1_20231124_163000.txt").arg(site);
        ASSERT_TRUE(testsupport::writeFile(path, c.written));
        BC11Class engine;
        QString error;
        ASSERT_TRUE(engine.ParseFile(path, error)) << error.toStdString();
        const BC11ItemClass* found = direction(engine, site, QStringLiteral("D1"));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->PendingCounts.size(), 1u);
    }
    const BC11ItemList saved = readDirections();
    // The pull file holds one counter per case, in the order the files were parsed.
    ASSERT_EQ(saved.size(), std::size(cases));
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i]->BC11SiteID, QString::fromUtf8(cases[i].site));
}

TEST_F(BC11ClassTest, UnsafeCounterIdInALineIsPassedOver)
{
    // A site made of path steps and a device holding a slash are both passed over. Nothing is
    // registered in the engine or the pull file, ParseFile fails, and the error begins with a
    // fixed sentence.
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("../..,DEV02,ABC123,2023-11-24,16:30,g,5,3"),
            QStringLiteral("SITE1,DE/V,ABC123,2023-11-24,16:30,g,5,3") });
    BC11Class engine;
    QString error;
    EXPECT_FALSE(engine.ParseFile(path, error));
    EXPECT_TRUE(engine.Directions.empty());
    EXPECT_TRUE(readDirections().empty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Count line with an unusable counter id")));
}

TEST_F(BC11ClassTest, IntervalRule)
{
    struct Case {
        QString first;
        QString second;
        int defaultInterval;
        int expected;
    };
    // 16:30 then 16:45 gives 900 seconds even with a default of 300, and 16:30 then 16:35 gives
    // 300 with a default of 900. Across midnight, 23:45 then 00:00 keeps a default of 300 but
    // turns a default of 30 into 900. A second line earlier than the first keeps the default of
    // 600.
    const Case cases[] = {
        { QStringLiteral("2023-11-24,16:30"), QStringLiteral("2023-11-24,16:45"), 300, 900 },
        { QStringLiteral("2023-11-24,16:30"), QStringLiteral("2023-11-24,16:35"), 900, 300 },
        { QStringLiteral("2023-11-24,23:45"), QStringLiteral("2023-11-25,00:00"), 300, 300 },
        { QStringLiteral("2023-11-24,23:45"), QStringLiteral("2023-11-25,00:00"), 30, 900 },
        { QStringLiteral("2023-11-24,16:45"), QStringLiteral("2023-11-24,16:30"), 600, 600 },
    };
    for (const Case& c : cases) {
        // The pull file is removed and the direction added again with this case's default
        // interval.
        QFile::remove(m_program.pullFile());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"),
            QString(), c.defaultInterval);
        const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            { QStringLiteral("SITE1,DEV02,A,") + c.first + QStringLiteral(",g,1,1"),
                QStringLiteral("SITE1,DEV02,A,") + c.second + QStringLiteral(",g,1,1") });
        BC11Class engine;
        QString error;
        ASSERT_TRUE(engine.ParseFile(path, error));
        const auto& pending = engine.Directions[0]->PendingCounts;
        ASSERT_EQ(pending.size(), 2u);
        for (const auto& record : pending) {
            // Both records get the same interval, checked once in milliseconds and once in Unix
            // seconds.
            EXPECT_EQ(pelm::toMilliseconds(DateTime(record.EndDateTime)),
                pelm::toMilliseconds(DateTime(record.StartDateTime)) + c.expected * 1000LL)
                << c.first.toStdString() << " " << c.second.toStdString();
            EXPECT_EQ(record.EndUnixTime, record.StartUnixTime + c.expected);
        }
    }
}

TEST_F(BC11ClassTest, FindFilesAppliesTheNameRuleAndDateRange)
{
    writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"), { QStringLiteral("x") });
    writeCountFile(QStringLiteral("C_SITE1_DEV02_20231125_163000.txt"), { QStringLiteral("x") });
    writeCountFile(QStringLiteral("C_SITE1_DEV02_20231324_163000.txt"), { QStringLiteral("x") });
    writeCountFile(QStringLiteral("C_SITE2_DEV02_20231124_163000.txt"), { QStringLiteral("x") });
    writeCountFile(QStringLiteral(".C_SITE1_DEV03_20231124_163000.txt"), { QStringLiteral("x") });
    writeCountFile(QStringLiteral("notes.txt"), { QStringLiteral("x") });
    QDir().mkpath(countFolder() + QStringLiteral("C_SITE1_DEV04_20231124_163000.txt"));
    BC11Class engine;
    QStringList list { QStringLiteral("earlier") };
    QString error;
    // The result equals the list's new size, with the entry that was already there counted. Two
    // names are found, and with "earlier" that makes 3. The month-13 name sets the error. The
    // hidden dot file, notes.txt, the folder and the file dated after the end are not listed.
    EXPECT_EQ(engine.FindFiles(list, countFolder(), QStringLiteral("*"), QStringLiteral("*"), DateTime(1.0),
                  at(2023, 11, 24), error),
        3);
    list.sort();
    EXPECT_EQ(list,
        QStringList({ countFolder() + QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            countFolder() + QStringLiteral("C_SITE2_DEV02_20231124_163000.txt"), QStringLiteral("earlier") }));
    EXPECT_FALSE(error.isEmpty());
    list.clear();
    // Restricted to SITE1/DEV02 but with the range widened to year's end, the 20231124 and
    // 20231125 files are both found.
    EXPECT_EQ(engine.FindFiles(list, countFolder(), QStringLiteral("SITE1"), QStringLiteral("DEV02"), DateTime(1.0),
                  at(2023, 12, 31), error),
        2);
}

TEST_F(BC11ClassTest, ScanDirectoryParsesEveryTextFile)
{
    writeCountFile(QStringLiteral("anything.txt"), { QStringLiteral("SITEA,DEVA,S,2023-11-24,16:30,g,1,2") });
    writeCountFile(QStringLiteral("other.txt"), { QStringLiteral("SITEB,DEVB,S,2023-11-24,16:30,g,1,2") });
    writeCountFile(QStringLiteral("empty.txt"), { QStringLiteral("nothing") });
    writeCountFile(QStringLiteral("ignored.csv"), { QStringLiteral("SITEC,DEVC,S,2023-11-24,16:30,g,1,2") });
    BC11Class engine;
    // Only .txt files are read, whatever their names, and the file with no count line adds
    // nothing. The two counters found are registered in the pull file.
    EXPECT_EQ(engine.ScanDirectory(countFolder(), false), 2);
    EXPECT_EQ(readDirections().size(), 2u);
    BC11Class second;
    // A new engine over the same folder, with the flag set to true, is expected to answer 1.
    EXPECT_EQ(second.ScanDirectory(countFolder(), true), 1);
}

TEST_F(BC11ClassTest, SaveDeviceUpdatesAStoredDirection)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    BC11Class engine;
    ASSERT_EQ(engine.Directions.size(), 1u);
    engine.Directions[0]->PelmEntranceName = QStringLiteral("Back door");
    // SaveDevice writes the changed entrance name back into the stored direction rather than
    // adding a new one.
    engine.SaveDevice(*engine.Directions[0]);
    const BC11ItemList saved = readDirections();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->PelmEntranceName, QStringLiteral("Back door"));
}

// A last line without line break may have been cut off by a broken upload, or the counter has not ended it
// yet: the file's complete lines are read at once, and the open line only once the file has stayed
// unchanged for some minutes. Its start already ends the interval before it, as it will when it is taken.
TEST_F(BC11ClassTest, CompleteLinesAreReadAtOnceTheOpenLastLineOnceTheFileHasSettled)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    struct Case {
        const char* what;
        QByteArray openLine;
        int minutesLater;
        int pending;
        const char* firstEnd;
    };
    const QByteArray whole = "SITE1,DEV02,ABC123,2023-11-24,16:35,g,12,4";
    const QByteArray cutInTime = "SITE1,DEV02,ABC123,2023-11-24,16:3";
    // The first line is closed and the second is open. Under ten minutes after the file's last
    // change, only the first record is pending, and it ends at 16:35, the open line's start. At
    // ten minutes the open line becomes a second record. A line cut inside its time gives no
    // start, so the first record keeps the default end of 16:45, and the cut line never becomes a
    // count.
    const Case cases[] = {
        { "just written", whole, 0, 1, "16:35" },
        { "nine minutes unchanged", whole, 9, 1, "16:35" },
        { "ten minutes unchanged: taken", whole, 10, 2, "16:35" },
        // A start that may be cut short tells nothing: the interval is the counter's default till then,
        // and the line, once taken, is too short to be a count.
        { "cut inside its time", cutInTime, 0, 1, "16:45" },
        { "cut inside its time, ten minutes unchanged", cutInTime, 10, 1, "16:45" },
    };
    const QString path = countFolder() + QStringLiteral("C_SITE1_DEV02_20231124_163000.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::writeFile(path, "SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3\r\n" + c.openLine));
        const DateTime written = DateTime::fromQDateTime(QFileInfo(path).lastModified());
        // The clock is set relative to the file's own modification time, so the wait is measured
        // from the moment the file last changed.
        pelm::ManualClock clock(written.addMSecs(c.minutesLater * 60.0 * 1000.0));
        pelm::setClock(&clock);
        BC11Class engine;
        QString error;
        EXPECT_TRUE(engine.ParseFile(path, error)) << error.toStdString();
        // The real clock is restored before the assertions below, since a failing ASSERT would
        // leave the test early and keep the manual clock in place.
        pelm::setClock(nullptr);
        const auto& pending = engine.Directions[0]->PendingCounts;
        ASSERT_EQ(int(pending.size()), c.pending);
        EXPECT_EQ(pending[0].ins(), 5);
        EXPECT_EQ(DateTime(pending[0].EndDateTime).format(QStringLiteral("hh:nn")), QLatin1String(c.firstEnd));
        if (c.pending == 2) {
            EXPECT_EQ(pending[1].ins(), 12);
            EXPECT_EQ(pending[1].outs(), 4);
        }
    }
}

// A pass stores the complete lines of a file whose last line is open and leaves the file in its folder.
// The next pass that finds it unchanged has nothing to store; a re-send (the file changed) is read again.
TEST_F(BC11ClassTest, AFileWithAnOpenLastLineStaysAndIsReadAgainOnlyWhenItChanges)
{
    const QString data = m_program.path() + QStringLiteral("data/");
    QDir().mkpath(data);
    // Sets up the program's global settings with the data folder, so the counts stored by the
    // passes can be read back through FileHandler at the end.
    writeGlobal(m_program.path(), 1, data);
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = countFolder() + QStringLiteral("C_SITE1_DEV02_20231124_163000.txt");
    const QByteArray first = "SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3\r\nSITE1,DEV02,ABC123,2023-11-24,16:45,g,1";
    ASSERT_TRUE(testsupport::writeFile(path, first));

    // A pass as the import thread runs it: parse, store, archive.
    const auto pass = [&](int expectedPending) {
        BC11Class engine;
        // BatchPass is set as the import thread sets it. ArchiveQueuedFiles then handles the file
        // at the end of the pass.
        engine.BatchPass = true;
        QString error;
        EXPECT_EQ(engine.ParseFile(path, error), expectedPending > 0);
        engine.SaveRegistrations();
        BC11ItemClass& direction = *engine.Directions[0];
        EXPECT_EQ(int(direction.PendingCounts.size()), expectedPending);
        if (!direction.PendingCounts.empty()) {
            EXPECT_TRUE(engine.ProcessDevice(direction, true, 100, error)) << error.toStdString();
            direction.ClearCounts();
        }
        engine.ArchiveQueuedFiles(error);
    };
    // The first pass stores the closed line, and the file stays with no archive written because
    // its last line is open. A second pass over the unchanged file finds nothing pending.
    pass(1);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(countFolder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")));
    pass(0);

    // Sent again, grown: its open line ended and a new one begun.
    QThread::msleep(20);
    ASSERT_TRUE(testsupport::writeFile(
        path, first + "2,4\r\nSITE1,DEV02,ABC123,2023-11-24,17:00,g,2,1\r\nSITE1,DEV02,ABC123,2023-11-24,17:15,g,3"));
    // The changed file is read whole again: 16:30, the now closed 16:45 line, and 17:00, while the
    // new 17:15 line is open. Three counts in the store at the end show that the repeated 16:30
    // record was not stored twice.
    pass(3);
    EXPECT_TRUE(QFileInfo::exists(path));
    pass(0);

    FileHandler store(m_program.path(), 0, 14);
    DeviceCountList counts;
    ASSERT_TRUE(store.GetDeviceCounts(
        QStringLiteral("SITE1"), QStringLiteral("DEV02"), at(2023, 11, 24), at(2023, 11, 25), counts));
    // The store holds 5 for 16:30, then 12 in and 4 out for the completed 16:45 line, then 2 for
    // 17:00.
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].In, 5);
    EXPECT_EQ(counts[1].In, 12);
    EXPECT_EQ(counts[1].Out, 4);
    EXPECT_EQ(counts[2].In, 2);
}

// A file whose counts an engine stored outside an import pass is archived and removed, unless the counter sent it
// again meanwhile: a re-send written since the file was read, or one still arriving, keeps its file.
TEST_F(BC11ClassTest, AStoredFileIsRemovedOnlyWhileItIsTheFileThatWasRead)
{
    const QString data = m_program.path() + QStringLiteral("data/");
    QDir().mkpath(data);
    writeGlobal(m_program.path(), 1, data);
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = countFolder() + QStringLiteral("C_SITE1_DEV02_20231124_163000.txt");
    const QByteArray lines = "SITE1,DEV02,ABC123,2023-11-24,16:30,g,5,3\r\n";
    const QByteArray resent = lines + "SITE1,DEV02,ABC123,2023-11-24,16:45,g,7,2\r\n";
    enum class Meanwhile { Nothing, SentAgain, BeingSentAgain };
    const struct {
        Meanwhile meanwhile;
        bool removed;
    } cases[] = { { Meanwhile::Nothing, true }, { Meanwhile::SentAgain, false }, { Meanwhile::BeingSentAgain, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.meanwhile));
        ASSERT_TRUE(testsupport::writeFile(path, lines));
        BC11Class engine;
        QString error;
        ASSERT_TRUE(engine.ParseFile(path, error)) << error.toStdString();
        if (c.meanwhile == Meanwhile::SentAgain) {
            // The pause gives the re-sent file a newer modification time than the one seen at
            // parsing.
            QThread::msleep(20);
            ASSERT_TRUE(testsupport::writeFile(path, resent));
        }
        if (c.meanwhile == Meanwhile::BeingSentAgain)
            pelm::OpenUploads::add(path);
        BC11ItemClass& direction = *engine.Directions[0];
        EXPECT_TRUE(engine.ProcessDevice(direction, true, 100, error)) << error.toStdString();
        if (c.meanwhile == Meanwhile::BeingSentAgain)
            pelm::OpenUploads::remove(path);
        EXPECT_EQ(!QFileInfo::exists(path), c.removed);
        EXPECT_TRUE(QFileInfo::exists(countFolder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")));
    }
}

// A counter that an earlier version registered under the Windows-1252 reading of its UTF-8 name keeps
// receiving the counts of that name: no second counter is registered, from the lines or the file's name.
TEST_F(BC11ClassTest, CounterRegisteredUnderTheAnsiReadingOfItsNameKeepsItsCounts)
{
    const QString utf8Site = QStringLiteral("MÜNCHEN");
    // fromAnsi reads the UTF-8 bytes as Windows-1252, which gives the name the direction is
    // configured with here.
    const QString ansiSite = pelm::fromAnsi(utf8Site.toUtf8()); // "MÃœNCHEN"
    addDirection(ansiSite, QStringLiteral("D1"), 1, 2, countFolder() + QStringLiteral("a.txt"));
    const QString path = countFolder() + QStringLiteral("C_%1_D1_20231124_163000.txt").arg(utf8Site);
    // The second line writes the same site with a lower-case tail and device d1 in lower case, and
    // it is still matched to the configured direction.
    ASSERT_TRUE(testsupport::writeFile(path,
        "M\xC3\x9CNCHEN,D1,SN1,2023-11-24,16:30,g,5,3\r\nM\xC3\x9C"
        "nchen,d1,SN1,2023-11-24,16:45,g,7,2\r\n"));
    BC11Class engine;
    QString error;
    ASSERT_TRUE(engine.ParseFile(path, error)) << error.toStdString();
    ASSERT_EQ(engine.Directions.size(), 1u);
    // The direction keeps the name it was configured with, and both lines land on it without a
    // second registration.
    EXPECT_EQ(engine.Directions[0]->BC11SiteID, ansiSite);
    ASSERT_EQ(engine.Directions[0]->PendingCounts.size(), 2u);
    EXPECT_EQ(engine.Directions[0]->PendingCounts[1].ins(), 7);
    EXPECT_EQ(readDirections().size(), 1u);

    // The uploader list holds the name as the FTP server got it; the registered counter finds its address.
    EXPECT_EQ(BC11Class::AddressFromUploaderList(
                  { QStringLiteral("10.0.0.7,%1,D1,20231124 163000").arg(utf8Site) }, ansiSite, QStringLiteral("D1")),
        QStringLiteral("10.0.0.7"));
}
