/*
 * Checks the store's event log, one file per day under Events named by its date. Each entry is one
 * CR LF line of seven fields split by the byte 0xAC: time, application type, code, level,
 * sub-code, message and source. Tests either write through AddEventLogEntry, whose time comes from
 * the fixture's clock, or write day files directly, and then read the entries back through
 * readAll. Further tests cover level filtering, concurrent writers and purging old day files
 * against a set clock.
 */
#include "StoreFixture.h"

#include "platform/DateTime.h"

#include <QDir>
#include <QFileInfo>
#include <thread>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class EventLog : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal(0);
    }

    void writeDay(const QString& day, const QByteArray& bytes)
    {
        QDir().mkpath(dataPath() + "Events");
        ASSERT_TRUE(writeFile(dataPath() + "Events/" + day + ".pelmlog", bytes));
    }

    // Besides collecting the entries, this checks that the call sets the code to 0 and leaves the
    // text out argument as it was.
    EventLogItemList readAll(FileHandler& store, int level = 5, double start = 0, double end = 2958465.0)
    {
        EventLogItemList entries;
        int code = -1;
        QString text = "kept";
        store.GetEventLogEntries(level, entries, start, end, "en", 10, code, text);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(text, "kept");
        return entries;
    }
};

}

// The store's application type, 14, fills the second field. The message is written in a
// single-byte encoding, as the expected bytes show. An empty source leaves an empty last field,
// and a negative code is written unchanged.
TEST_F(EventLog, WritesOneAnsiLineWithSevenFields)
{
    auto store = makeStore(14);
    ASSERT_TRUE(store->AddEventLogEntry(701, 3, 1061, QString::fromUtf8("Caf\xC3\xA9 failed"), "{SRC}"));
    ASSERT_TRUE(store->AddEventLogEntry(-5, 1, 0, "no source", ""));
    ASSERT_TRUE(store->AddEventLogEntry(0, 1, 0, QString::fromUtf8("\xE2\x82\xAC \xE6\xBC\xA2"), "x"));
    EXPECT_EQ(readFile(dataPath() + "Events/20240315.pelmlog"),
        QByteArray("20240315103045\xAC"
                   "14\xAC"
                   "701\xAC"
                   "3\xAC"
                   "1061\xAC"
                   "Caf\xE9 failed\xAC{SRC}\r\n"
                   "20240315103045\xAC"
                   "14\xAC"
                   "-5\xAC"
                   "1\xAC"
                   "0\xAC"
                   "no source\xAC\r\n"
                   "20240315103045\xAC"
                   "14\xAC"
                   "0\xAC"
                   "1\xAC"
                   "0\xAC"
                   "\x80 ?\xAC"
                   "x\r\n"));
}

// Separators, CR and LF in the message or source are written as spaces, so each call stays one
// line of seven fields. Reading trims both fields. That is why CR LF inside a message leaves two
// spaces and a source made of one separator reads back empty.
TEST_F(EventLog, SeparatorAndLineBreaksCannotForgeFieldsOrLines)
{
    auto store = makeStore(-1);
    const struct {
        QString message;
        QString source;
        QString readMessage;
        QString readSource;
    } cases[] = {
        { QString("a") + QChar(0xAC) + "99" + QChar(0xAC) + "b", "src", "a 99 b", "src" },
        { "line\r\n20240315103045\xC2\xAC"
          "14",
            "s\nx", "line  20240315103045 14", "s x" },
        { "cr\ronly", QString(QChar(0xAC)), "cr only", "" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(store->AddEventLogEntry(1, 2, 3, c.message, c.source));
    EXPECT_EQ(eventLines("20240315").size(), 3);
    const auto entries = readAll(*store);
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].EventMessage, cases[i].readMessage) << i;
        EXPECT_EQ(entries[i].EventSessionID, cases[i].readSource) << i;
        EXPECT_EQ(entries[i].EventCode, 1);
    }
}

// With MinimumLogLevel 2, levels 1 and -1 give false and are not written, while level 2 is
// written. The callback still runs for all three calls, with the store as sender and 0 as owner,
// receiving the code and sub-code in its third and fourth places.
TEST_F(EventLog, BelowTheMinimumLevelIsNotWrittenButTheCallbackSeesIt)
{
    writeGlobal({ { { "File", "Path" }, dataPath() }, { { "General", "MinimumLogLevel" }, "2" } });
    auto store = makeStore();
    QList<QList<int>> seen;
    store->EventCallback = [&seen, &store](IDataHandler* sender, int owner, int level, int code, int sub,
                               const QString&, const QString&) {
        EXPECT_EQ(sender, store.get());
        seen.append({ owner, level, code, sub });
    };
    EXPECT_FALSE(store->AddEventLogEntry(100, 1, 5, "low", "s"));
    EXPECT_TRUE(store->AddEventLogEntry(200, 2, 6, "equal", "s"));
    EXPECT_FALSE(store->AddEventLogEntry(300, -1, 7, "negative", "s"));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], (QList<int> { 0, 1, 100, 5 }));
    EXPECT_EQ(seen[1], (QList<int> { 0, 2, 200, 6 }));
    EXPECT_EQ(eventLines("20240315").size(), 1);
}

// Without the setting the minimum is 1, so level 0 is refused and level 1 is written.
TEST_F(EventLog, MissingMinimumLevelMeansOne)
{
    writeGlobal({ { { "File", "Path" }, dataPath() } });
    auto store = makeStore();
    EXPECT_EQ(store->MinimumLogLevel, 1);
    EXPECT_FALSE(store->AddEventLogEntry(1, 0, 0, "detail", ""));
    EXPECT_TRUE(store->AddEventLogEntry(1, 1, 0, "start", ""));
}

// Of the eight lines, the one with code "1a" and the one with month 13 are dropped, leaving six. A
// second separator inside the message ends it and leaves the source empty. A time field that is
// not 14 characters long reads as the moment of reading.
TEST_F(EventLog, ReadsFieldsBackWithTheLineRules)
{
    const QByteArray S("\xAC");
    writeDay("20240315",
        "20240315080910" + S + "14" + S + "701" + S + "3" + S + "1061" + S + "  padded message \t" + S + " src \r\n"
            + "20240315081000" + S + "14" + S + "1" + S + "2" + S + "3" + S + "m" + S + "x\r\n" + "20240315081100" + S
            + "14" + S + "1" + S + "2" + S + "3" + S + "m" + S + "\r\n" + "20240315081200" + S + "14" + S + "1" + S
            + "2" + S + "3" + S + "msg" + S + "part" + S + "src\r\n" + "20240315081300" + S + "14" + S + "1a" + S + "2"
            + S + "3" + S + "dropped" + S + "\r\n" + "20241315081400" + S + "14" + S + "1" + S + "2" + S + "3" + S
            + "bad month" + S + "\r\n" + "short" + S + "14" + S + "1" + S + "2" + S + "3" + S + "read time" + S + "\r\n"
            + "20240315081500" + S + "14" + S + "1" + S + "2" + S + "3" + S + S + "\r\n");
    auto store = makeStore(14);
    const auto entries = readAll(*store);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].EventDateTime, DateTime::encodeDateTime(2024, 3, 15, 8, 9, 10).value());
    EXPECT_EQ(entries[0].EventProcessID, 14);
    EXPECT_EQ(entries[0].EventCode, 701);
    EXPECT_EQ(entries[0].EventLevel, 3);
    EXPECT_EQ(entries[0].EventItem, 1061);
    EXPECT_EQ(entries[0].EventMessage, "padded message");
    EXPECT_EQ(entries[0].EventSessionID, "src");
    EXPECT_EQ(entries[0].EventID, 0);
    EXPECT_EQ(entries[1].EventSessionID, "x"); // a one-character source survives
    EXPECT_EQ(entries[2].EventSessionID, "");
    EXPECT_EQ(entries[3].EventMessage, "msg"); // a separator inside the message ends it
    EXPECT_EQ(entries[3].EventSessionID, "");
    EXPECT_EQ(entries[4].EventDateTime, m_clock.now().value()); // no 14-character time: the moment of reading
    EXPECT_EQ(entries[4].EventMessage, "read time");
    EXPECT_EQ(entries[5].EventMessage, ""); // empty message and source stay empty
    EXPECT_EQ(entries[5].EventSessionID, "");
}

// The head is 24 bytes, so the 600-byte line is 24 bytes of fields, 575 'm' and a separator. The
// first 510-byte piece holds the head and 486 'm' with no closing separator, and those 486 become
// the source. The remaining 90 bytes form a second record.
TEST_F(EventLog, LongLinesAreReadInPiecesOf510)
{
    const QByteArray S("\xAC");
    const QByteArray head = "20240315080910" + S + "-1" + S + "1" + S + "2" + S + "3" + S;
    const QByteArray line = head + QByteArray(600 - head.size() - 1, 'm') + S;
    ASSERT_EQ(line.size(), 600);
    writeDay("20240315", line + "\r\n");
    auto store = makeStore(-1);
    const auto entries = readAll(*store, 5, 0, 100000);
    ASSERT_EQ(entries.size(), 2u);
    // The first piece lost its last separator: the text after the sub-code is taken as the source.
    EXPECT_EQ(entries[0].EventItem, 3);
    EXPECT_EQ(entries[0].EventSessionID, QString(510 - head.size(), 'm'));
    // The rest of the line is a record of its own, without a time of its own.
    EXPECT_EQ(entries[1].EventDateTime, m_clock.now().value());
    EXPECT_EQ(entries[1].EventCode, 0);
}

// The period runs from 13 March 10:00 to 15 March 09:00 and includes both ends, so the lines at
// 09:59:59 on the 13th and 09:00:01 on the 15th fall out, as does the file of the 16th. Asking
// level 3 keeps levels 3 and 4, while 0, 2 and 5 keep all three lines in the period.
TEST_F(EventLog, PeriodSpansDayFilesAndFiltersByTime)
{
    const QByteArray S("\xAC");
    auto line = [&S](const char* time, int level) {
        return QByteArray(time) + S + "14" + S + "1" + S + QByteArray::number(level) + S + "0" + S + "m" + S + "s\r\n";
    };
    writeDay("20240313", line("20240313095959", 1) + line("20240313100000", 2));
    writeDay("20240314", line("20240314120000", 3));
    writeDay("20240315", line("20240315090000", 4) + line("20240315090001", 1));
    writeDay("20240316", line("20240316000000", 1));
    auto store = makeStore(14);
    const double start = DateTime::encodeDateTime(2024, 3, 13, 10, 0, 0);
    const double end = DateTime::encodeDateTime(2024, 3, 15, 9, 0, 0);
    const struct {
        int level;
        std::vector<int> levels;
    } cases[] = { { 5, { 2, 3, 4 } }, { 2, { 2, 3, 4 } }, { 3, { 3, 4 } }, { 0, { 2, 3, 4 } } };
    for (const auto& c : cases) {
        const auto entries = readAll(*store, c.level, start, end);
        std::vector<int> levels;
        for (const auto& e : entries)
            levels.push_back(e.EventLevel);
        EXPECT_EQ(levels, c.levels) << c.level;
    }
}

// A store reads back only the lines written under its own application type. A store of type -1
// reads all three.
TEST_F(EventLog, ReaderKeepsItsOwnApplicationType)
{
    auto pelmView = makeStore(14);
    auto viewer = makeStore(2);
    auto all = makeStore(-1);
    pelmView->AddEventLogEntry(1, 3, 0, "from 14", "");
    viewer->AddEventLogEntry(2, 3, 0, "from 2", "");
    all->AddEventLogEntry(3, 3, 0, "from -1", "");
    const struct {
        FileHandler* store;
        std::vector<int> codes;
    } cases[] = { { pelmView.get(), { 1 } }, { viewer.get(), { 2 } }, { all.get(), { 1, 2, 3 } } };
    for (const auto& c : cases) {
        std::vector<int> codes;
        for (const auto& e : readAll(*c.store))
            codes.push_back(e.EventCode);
        EXPECT_EQ(codes, c.codes) << c.store->ApplicationType;
    }
}

// Two stores in two threads each append 400 lines to the same day file. All 800 lines must arrive,
// and each must split into exactly seven fields.
TEST_F(EventLog, TwoWritersAtOnceLoseNoLine)
{
    const int perThread = 400;
    auto writer = [this](int code) {
        FileHandler own(configPath(), 0, 14);
        for (int i = 0; i < perThread; ++i)
            EXPECT_TRUE(own.AddEventLogEntry(code, 1, i, QString(100, QChar('a' + code)), "thread"));
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();
    const auto lines = eventLines("20240315");
    ASSERT_EQ(lines.size(), 2 * perThread);
    for (const QByteArray& l : lines)
        EXPECT_EQ(l.split('\xAC').size(), 7);
}

// With the clock at 31 December and 30 days kept, the files for 30 November and 1 January 2023 go,
// while 1 December, 31 December and the seven-digit name stay. deleted goes from 5 to 7, so the
// call adds to the count it is given. Keeping 0 days deletes one more file.
TEST_F(EventLog, PurgeDeletesDaysBeforeTheKeptPeriod)
{
    m_clock.set(DateTime::encodeDateTime(2024, 12, 31, 15, 0, 0));
    for (const char* day : { "20241130", "20241201", "20241231", "20230101" })
        writeDay(day, "x\r\n");
    writeDay("2024120", "short name\r\n");
    auto store = makeStore();
    int deleted = 5;
    EXPECT_TRUE(store->PurgeEventLogFiles(30, deleted));
    EXPECT_EQ(deleted, 7);
    QStringList left = QDir(dataPath() + "Events").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList { "2024120.pelmlog", "20241201.pelmlog", "20241231.pelmlog" }));

    deleted = 0;
    EXPECT_TRUE(store->PurgeEventLogFiles(0, deleted));
    EXPECT_EQ(deleted, 1);
}

// Names that form no valid date stay in place and make the call return false, yet the dated file
// before the kept period is still deleted.
TEST_F(EventLog, PurgeGoesOnAfterNamesThatAreNoDate)
{
    m_clock.set(DateTime::encodeDateTime(2024, 12, 31, 15, 0, 0));
    for (const char* day : { "2024AB01", "20241301", "20200101" })
        writeDay(day, "x\r\n");
    auto store = makeStore();
    int deleted = 0;
    EXPECT_FALSE(store->PurgeEventLogFiles(30, deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(QFileInfo::exists(dataPath() + "Events/2024AB01.pelmlog"));
    EXPECT_TRUE(QFileInfo::exists(dataPath() + "Events/20241301.pelmlog"));
}
