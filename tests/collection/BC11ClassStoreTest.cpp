/*
 * Drives BC11Class over a fake store and checks several outcomes: how parsed counts are cut into
 * messages, how the counter is registered, which events come back, and when a count file is
 * archived and removed. Each test writes count files into the program folder's ftp folder,
 * configures directions with addDirection, and parses with ParseFile. It then calls SendCounts or
 * ProcessDevice and reads what the fake recorded: registrations, message sizes, device lists,
 * events and last-data stamps. A manual clock, set in SetUp and cleared in TearDown, keeps the
 * time fixed.
 */
#include "ImportTestSupport.h"
#include "collection/BC11Class.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace importtest;
using pelm::DateTime;

namespace {

// Hour and minute default to 0, so at(y, mo, d) is midnight of that day.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::encodeDateTime(y, mo, d, h, mi); }

class BC11ClassStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test here sees the fixed time of m_clock. The fixture also creates the ftp folder
        // up front, since writeCountFile does not create it.
        pelm::setClock(&m_clock);
        QDir().mkpath(folder());
    }
    // Handing back the process-wide clock keeps the manual one from leaking into other test
    // suites.
    void TearDown() override { pelm::setClock(nullptr); }

    QString folder() const { return m_program.path() + QStringLiteral("ftp/"); }
    QString writeCountFile(const QString& name, const QStringList& lines) const
    {
        const QString path = folder() + name;
        // Every line, the last included, ends with CR LF. No line is left open, so the whole file
        // is read at once and no settling time comes into play.
        testsupport::writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        return path;
    }
    // An engine over a fake store (kind 1 unless told otherwise); the fake stays reachable.
    std::unique_ptr<BC11Class> makeEngine(int kind = 1)
    {
        auto store = std::make_unique<FakeStore>(m_program.path());
        // The engine takes ownership of the store. The raw pointer stays valid only while that
        // engine lives, so each test reads m_store before its engine goes out of scope.
        m_store = store.get();
        return std::make_unique<BC11Class>(std::move(store), kind);
    }
    // A file of n quarter-hour lines from 2023-11-24 00:00.
    QString writeLines(const QString& name, int n)
    {
        QStringList lines;
        for (int i = 0; i < n; ++i) {
            const DateTime start = at(2023, 11, 24).addMinutes(15.0 * i);
            lines.append(countLine(QStringLiteral("SITE1"), QStringLiteral("DEV02"),
                start.format(QStringLiteral("yyyy-mm-dd")), start.format(QStringLiteral("hh:nn")), { i, i + 1 }));
        }
        return writeCountFile(name, lines);
    }

    // Fixed at 2024-01-10 09:00, which is after every count date used here and outside the 20:00
    // to 21:00 schedule window tested below.
    pelm::ManualClock m_clock { at(2024, 1, 10, 9, 0) };
    collecttest::ProgramFolder m_program;
    FakeStore* m_store = nullptr;
};

bool hasEvent(const FakeStore& store, int level, int subCode, const QString& message)
{
    // Only events with code 701 count, and level, sub-code and message must all match. The tests
    // use level 0 for status reports and level 2 for failures.
    for (const auto& e : store.events)
        if (e.code == 701 && e.level == level && e.subCode == subCode && e.message == message)
            return true;
    return false;
}

} // namespace

TEST_F(BC11ClassStoreTest, MessagesHoldAtMostTheGivenNumberOfCounts)
{
    struct Case {
        int records;
        int perMessage;
        std::vector<int> messages;
    };
    // With 250 records at 100 per message the store sees 100, 100 and 50. Exactly 200 makes no
    // empty third message, and 25 at 10 per message gives 10, 10 and 5.
    const Case cases[]
        = { { 250, 100, { 100, 100, 50 } }, { 200, 100, { 100, 100 } }, { 1, 100, { 1 } }, { 25, 10, { 10, 10, 5 } } };
    for (const Case& c : cases) {
        // The pull file is removed and the direction added again, so each case starts from a
        // single configured direction.
        QFile::remove(m_program.pullFile());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
        // 250 quarter hours span several days: the file name's date does not matter to the engine.
        const QString path = writeLines(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"), c.records);
        auto engine = makeEngine();
        QString error;
        ASSERT_TRUE(engine->ParseFile(path, error));
        // All records must be pending before sending, so only the cut into messages is under test.
        ASSERT_EQ(int(engine->Directions[0]->PendingCounts.size()), c.records);
        EXPECT_TRUE(engine->SendCounts(*engine->Directions[0], c.perMessage, error));
        EXPECT_EQ(m_store->messageCounts, c.messages) << c.records;
        // One registration is expected for each message sent, not one per counter.
        EXPECT_EQ(m_store->registrations.size(), c.messages.size());
        // Once every message is stored, the count file is gone from the ftp folder.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(BC11ClassStoreTest, RegistersTheCounterAsClientOfTypeThirteen)
{
    // The configuration holds the site and device in lower case while the line is upper case, and
    // both are still matched. The SITE9 direction belongs to another counter and must stay out of
    // the device list.
    addDirection(QStringLiteral("site1"), QStringLiteral("dev02"), 1, 2, folder() + QStringLiteral("x.txt"),
        QStringLiteral("ABEN12"));
    addDirection(QStringLiteral("site1"), QStringLiteral("dev02"), 2, 1, folder() + QStringLiteral("x.txt"),
        QStringLiteral("01"));
    addDirection(QStringLiteral("SITE9"), QStringLiteral("DEV09"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,SER1,2023-11-24,16:30,g,5,3") });
    auto engine = makeEngine();
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    // Set after parsing. The second direction's zone text BC is expected to come back as primary
    // zone B and secondary zone C, while the first direction keeps zones 1 and 2.
    engine->Directions[1]->PelmZoneID = QStringLiteral("BC");
    ASSERT_TRUE(engine->SendCounts(*engine->Directions[0], 100, error));
    // On success the error text carries the store's status word.
    EXPECT_EQ(error, QStringLiteral("Processed"));

    ASSERT_EQ(m_store->registrations.size(), 1u);
    const auto& registration = m_store->registrations[0];
    // The expected registration uses client type 13 and an id made of site and device joined. The
    // details put a space between site and device, and register-only is set.
    EXPECT_EQ(registration.clientType, 13);
    EXPECT_EQ(registration.clientId, QStringLiteral("SITE1DEV02"));
    EXPECT_EQ(registration.serial, QStringLiteral("SER1"));
    EXPECT_EQ(registration.details, QStringLiteral("SITE1 DEV02"));
    EXPECT_TRUE(registration.registerOnly);
    // Each message is sent under the same joined id as the registration.
    EXPECT_EQ(m_store->messageIds, std::vector<QString> { QStringLiteral("SITE1DEV02") });

    // The one counter gives one device list, which holds both of its directions in configuration
    // order.
    ASSERT_EQ(m_store->deviceLists.size(), 1u);
    const FileDeviceList& devices = m_store->deviceLists[0];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].SiteID, QStringLiteral("SITE1"));
    EXPECT_EQ(devices[0].DeviceID, QStringLiteral("ABEN12"));
    // The link id is expected to be EN for device ABEN12 and 01 for device 01. The columns follow
    // each direction's in and out settings.
    EXPECT_EQ(devices[0].LinkID, QStringLiteral("EN"));
    EXPECT_EQ(devices[0].PrimaryZone, QStringLiteral("1"));
    EXPECT_EQ(devices[0].SecondaryZone, QStringLiteral("2"));
    EXPECT_EQ(devices[0].InColumn, 1);
    EXPECT_EQ(devices[1].DeviceID, QStringLiteral("01"));
    EXPECT_EQ(devices[1].LinkID, QStringLiteral("01"));
    EXPECT_EQ(devices[1].PrimaryZone, QStringLiteral("B"));
    EXPECT_EQ(devices[1].SecondaryZone, QStringLiteral("C"));
    EXPECT_EQ(devices[1].InColumn, 2);
    EXPECT_EQ(devices[1].OutColumn, 1);
}

TEST_F(BC11ClassStoreTest, ChunkEventAndStatusEvents)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    QStringList lines;
    // There are seven lines at quarter-hour steps from 16:00. The last starts at 17:30 and ends at
    // 17:45 on the 900-second interval, which is why the 1042 event reports the range 16:00 to
    // 17:45.
    for (int i = 0; i < 7; ++i) {
        const DateTime start = at(2023, 11, 24, 16, 0).addMinutes(15.0 * i);
        lines.append(countLine(QStringLiteral("SITE1"), QStringLiteral("DEV02"), QStringLiteral("2023-11-24"),
            start.format(QStringLiteral("hh:nn")), { 1, 1 }));
    }
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"), lines);
    auto engine = makeEngine();
    // Status 1 is reported as Queued. It is also the case in which the last data date is expected
    // to move forward.
    m_store->store = [](int, int& status, QString&) {
        status = 1;
        return true;
    };
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    ASSERT_TRUE(engine->SendCounts(*engine->Directions[0], 100, error));
    EXPECT_TRUE(hasEvent(*m_store, 0, 1042, QStringLiteral("2023-11-24 16:00:00|2023-11-24 17:45:00")));
    EXPECT_TRUE(hasEvent(*m_store, 0, 1058, QStringLiteral("Queued")));
    // Every event the engine raises carries its session id as the source.
    for (const auto& e : m_store->events)
        EXPECT_EQ(e.source, engine->SessionID);
    // Queued: the last data time advances, is saved and handed to the store.
    EXPECT_EQ(engine->Directions[0]->LastDataDate, at(2023, 11, 24, 17, 45));
    ASSERT_EQ(m_store->lastDataStamps.size(), 1u);
    EXPECT_EQ(m_store->lastDataStamps[0].first, QStringLiteral("SITE1DEV02"));
    // readDirections reads the saved configuration. This proves the new last data date reached
    // disk and not only the engine's copy.
    EXPECT_EQ(readDirections()[0]->LastDataDate, at(2023, 11, 24, 17, 45));
    // The quarter-hour gaps between lines set the direction's default interval to 900 seconds.
    EXPECT_EQ(engine->Directions[0]->DefaultDataIntervalSecs, 900);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BC11ClassStoreTest, StatusDecidesWhetherTheFileGoes)
{
    struct Case {
        int status;
        bool stored;
        bool fileGoes;
        int level;
        int subCode;
        const char* eventText;
    };
    // Statuses 1, 2 and 4 archive and remove the file; 0 and 3 keep it. A store that fails keeps
    // the file whatever its status and raises a level 2 event with the store's own text.
    const Case cases[] = {
        { 0, true, false, 0, 1061, "Incomplete" },
        { 1, true, true, 0, 1058, "Queued" },
        { 2, true, true, 0, 1060, "Processed" },
        { 3, true, false, 0, 1061, "Fail" },
        { 4, true, true, 0, 1062, "Not Authorised" },
        { 2, false, false, 2, 1061, "disk full" },
    };
    for (const Case& c : cases) {
        QFile::remove(m_program.pullFile());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
        const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
        auto engine = makeEngine();
        // The case is captured by value so that the callback holds this case's values.
        m_store->store = [c](int, int& status, QString& errorText) {
            status = c.status;
            if (!c.stored)
                errorText = QStringLiteral("disk full");
            return c.stored;
        };
        QString error;
        ASSERT_TRUE(engine->ParseFile(path, error));
        // ProcessDevice answers whether the store took the counts, whether or not the file goes.
        EXPECT_EQ(engine->ProcessDevice(*engine->Directions[0], true, 100, error), c.stored) << c.eventText;
        EXPECT_EQ(QFile::exists(path), !c.fileGoes) << c.eventText;
        EXPECT_TRUE(hasEvent(*m_store, c.level, c.subCode, QString::fromLatin1(c.eventText))) << c.eventText;
        // The archive is named after the file's site, device and year-month, so a file dated
        // 2023-11-24 goes into the archive for 202311.
        const QStringList entries = zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip"));
        EXPECT_EQ(entries.contains(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt")), c.fileGoes) << c.eventText;
        // The archive folder is removed so the next case's archive check sees only its own entry.
        QDir(folder() + QStringLiteral("BC11Archive")).removeRecursively();
    }
}

TEST_F(BC11ClassStoreTest, AFailedChunkKeepsTheFile)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeLines(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"), 150);
    auto engine = makeEngine();
    // The callback's number counts messages from 0. With 150 records at 100 per message, number 1
    // is the second message, holding 50 counts, and that is the one that fails.
    m_store->store = [](int number, int& status, QString& errorText) {
        status = 2;
        if (number == 1) {
            errorText = QStringLiteral("write failed");
            return false;
        }
        return true;
    };
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    // One message was stored, so the direction counts as sent; its file stays for the next pass.
    EXPECT_TRUE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    EXPECT_EQ(m_store->messageCounts, (std::vector<int> { 100, 50 }));
    EXPECT_TRUE(QFile::exists(path));
    // Without all of its counts stored, the file is neither archived nor removed.
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")));
    EXPECT_TRUE(hasEvent(*m_store, 2, 1061, QStringLiteral("write failed")));
    // A fixed English sentence is put before the store's failure text.
    EXPECT_EQ(error, QStringLiteral("Failed to write flow items to db. write failed"));
}

TEST_F(BC11ClassStoreTest, SharedFileGoesOnlyWhenBothDirectionsStored)
{
    // Two directions read the same file, and each stores one message. Message number 1 is the
    // second direction's, so when it fails the file must outlive both passes.
    for (const bool secondFails : { false, true }) {
        QFile::remove(m_program.pullFile());
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"),
            QStringLiteral("D1"));
        addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 2, 1, folder() + QStringLiteral("x.txt"),
            QStringLiteral("D2"));
        const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
        auto engine = makeEngine();
        m_store->store = [secondFails](int number, int& status, QString&) {
            status = 2;
            return !(secondFails && number == 1);
        };
        QString error;
        ASSERT_TRUE(engine->ParseFile(path, error));
        // As the import pass does: each direction in turn, its records cleared afterwards.
        for (auto& direction : engine->Directions) {
            engine->ProcessDevice(*direction, true, 100, error);
            if (direction == engine->Directions.front()) {
                // After the first direction alone, the file must still be there whatever the
                // second will do.
                EXPECT_TRUE(QFile::exists(path)) << "the second direction has not stored yet";
            }
            direction->ClearCounts();
        }
        // The file is left exactly when the second store failed.
        EXPECT_EQ(QFile::exists(path), secondFails);
        QDir(folder() + QStringLiteral("BC11Archive")).removeRecursively();
    }
}

TEST_F(BC11ClassStoreTest, WithoutTheFileStoreNothingIsStoredAndFilesStay)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    // The engine is built with kind 2 over the same fake store. The test expects registration to
    // fail with an empty reason, nothing to be registered or stored, and the file to stay.
    auto engine = makeEngine(2);
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    EXPECT_FALSE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    // The text ends in ". " because the reason after the id is empty.
    EXPECT_EQ(error, QStringLiteral("Failed to register client. SITE1DEV02. "));
    // The same text that comes back in error is raised as a level 2 failure event.
    EXPECT_TRUE(hasEvent(*m_store, 2, 1061, error));
    EXPECT_TRUE(m_store->registrations.empty());
    EXPECT_TRUE(m_store->messageCounts.empty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(BC11ClassStoreTest, RefusedRegistrationKeepsTheFile)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    auto engine = makeEngine();
    // The fake refuses registration, and its reason "refused" is appended after the client id.
    m_store->registers = false;
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    EXPECT_FALSE(engine->SendCounts(*engine->Directions[0], 100, error));
    EXPECT_EQ(error, QStringLiteral("Failed to register client. SITE1DEV02. refused"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(BC11ClassStoreTest, NotAuthorisedIsReportedAndStoringGoesOn)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    auto engine = makeEngine();
    // An unauthorised client is reported as a level 2 event with sub-code 1030, yet its one
    // message is still stored and SendCounts returns true.
    m_store->authorises = false;
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    EXPECT_TRUE(engine->SendCounts(*engine->Directions[0], 100, error));
    EXPECT_TRUE(hasEvent(*m_store, 2, 1030, QStringLiteral("Client: SITE1DEV02 is not authorised.")));
    EXPECT_EQ(m_store->messageCounts.size(), 1u);
}

TEST_F(BC11ClassStoreTest, ScheduleHoldsCountsBackUnlessForced)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    auto engine = makeEngine();
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    IPScheduleClass entry;
    // Schedule times sit on day 1899-12-30, so only the time of day is set.
    entry.StartTime = DateTime::encodeDateTime(1899, 12, 30, 20, 0);
    entry.EndTime = DateTime::encodeDateTime(1899, 12, 30, 21, 0);
    engine->Directions[0]->LocalIPSchedule.push_back(entry);
    // The clock stands at 09:00, outside the 20:00 to 21:00 window. An unforced pass therefore
    // sends nothing and keeps the file.
    EXPECT_TRUE(engine->ProcessDevice(*engine->Directions[0], false, 100, error));
    EXPECT_TRUE(m_store->messageCounts.empty());
    EXPECT_TRUE(QFile::exists(path));
    // Forcing the pass sends the counts regardless of the schedule and removes the file.
    EXPECT_TRUE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    EXPECT_EQ(m_store->messageCounts.size(), 1u);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BC11ClassStoreTest, ArchiveKeepsEarlierEntriesOfTheMonth)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString first = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    const QString second = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231125_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-25,16:30,g,5,3") });
    const QString december = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231201_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-12-01,16:30,g,5,3") });
    auto engine = makeEngine();
    QString error;
    // All three files are parsed into one direction before a single ProcessDevice call handles
    // them together.
    for (const QString& path : { first, second, december })
        ASSERT_TRUE(engine->ParseFile(path, error));
    ASSERT_TRUE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    // The two November files share one month archive, listed in the order the files were parsed,
    // while the December file gets an archive of its own.
    EXPECT_EQ(zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202311.zip")),
        QStringList({ QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
            QStringLiteral("C_SITE1_DEV02_20231125_163000.txt") }));
    EXPECT_EQ(zipEntries(folder() + QStringLiteral("BC11Archive/C_SITE1_DEV02_202312.zip")),
        QStringList({ QStringLiteral("C_SITE1_DEV02_20231201_163000.txt") }));
    EXPECT_FALSE(QFile::exists(first) || QFile::exists(second) || QFile::exists(december));
}

TEST_F(BC11ClassStoreTest, FailedArchiveKeepsTheFileAndReports)
{
    addDirection(QStringLiteral("SITE1"), QStringLiteral("DEV02"), 1, 2, folder() + QStringLiteral("x.txt"));
    const QString path = writeCountFile(QStringLiteral("C_SITE1_DEV02_20231124_163000.txt"),
        { QStringLiteral("SITE1,DEV02,S,2023-11-24,16:30,g,5,3") });
    // A plain file where the archive folder belongs: the zip cannot be written.
    testsupport::writeFile(folder() + QStringLiteral("BC11Archive"), "not a folder");
    auto engine = makeEngine();
    QString error;
    ASSERT_TRUE(engine->ParseFile(path, error));
    // The counts were stored, so ProcessDevice still answers true. Only archiving fails, which
    // keeps the file and raises a level 2 event with sub-code 1061.
    EXPECT_TRUE(engine->ProcessDevice(*engine->Directions[0], true, 100, error));
    EXPECT_TRUE(QFile::exists(path));
    bool reported = false;
    for (const auto& e : m_store->events)
        reported = reported || (e.level == 2 && e.subCode == 1061);
    EXPECT_TRUE(reported);
}
