/*
 * Tests the store's event log operations against the scripted main server: adding an entry,
 * reading the entries for a period, and cleaning old entries, with or without a level.
 * AddEventLogEntry raises EventCallback for every entry but writes to the database only from level
 * 1 up. The reader and cleaners return the procedure's code and message as "code message" text. A
 * server error closes the main connection, and a reader or cleaner that cannot reach the server
 * leaves the error code as it was.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "platform/DateTime.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

class DatabaseHandlerEventLogTest : public SqlStoreFixture { };

// Every column a row read back from EventLogGet can carry.
const QStringList EventColumns { "EventID", "EventProcessID", "EventCode", "EventItem", "EventLevel", "EventMessage",
    "EventSessionID", "EventDateTime" };

} // namespace

TEST_F(DatabaseHandlerEventLogTest, AddEventLogEntryRaisesTheCallbackFirstThenWritesFromTheMinimumLevel)
{
    main.on(QStringLiteral("EventLogInformationAdd"), ScriptedReply());
    store = makeStore();
    std::vector<QString> seen;
    // The callback gets the store as sender, owner 0, then level, code and item, whereas
    // AddEventLogEntry takes code, level and item. So the call with 12, 0, 1 is seen as "0/12/1".
    store->EventCallback = [&](IDataHandler* sender, int owner, int level, int code, int item, const QString& message,
                               const QString& source) {
        EXPECT_EQ(sender, store.get());
        EXPECT_EQ(owner, 0);
        seen.push_back(QStringLiteral("%1/%2/%3/%4/%5").arg(level).arg(code).arg(item).arg(message, source));
    };
    // Below the minimum level (1): the callback, no database.
    EXPECT_FALSE(store->AddEventLogEntry(12, 0, 1, QStringLiteral("quiet"), QStringLiteral("src")));
    EXPECT_TRUE(main.calls().empty());

    EXPECT_TRUE(store->AddEventLogEntry(
        1061, 2, 4, QStringLiteral("Failed to register client. C1. "), QStringLiteral("{SESSION}")));
    EXPECT_TRUE(store->AddEventLogEntry(7, 3, 0, QString(), QString()));
    EXPECT_EQ(seen,
        std::vector<QString>({ "0/12/1/quiet/src", "2/1061/4/Failed to register client. C1. /{SESSION}", "3/7/0//" }));
    const auto calls = callsOf(main, QStringLiteral("EventLogInformationAdd"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TIMEOUT(calls[0], 30);
    // The process ID 14 comes from the store, not the arguments. The source is sent as
    // @str_EventSessionID and the message as @str_EventParameters, sized by their lengths of 9 and
    // 31 characters. Both error outputs are Output here.
    expectParameters(calls[0],
        { { "@int_EventProcessID", DbType::Integer, DbDirection::Input, 0, DbValue(14) },
            { "@str_EventSessionID", DbType::Text, DbDirection::Input, 9, DbValue("{SESSION}") },
            { "@int_EventCode", DbType::Integer, DbDirection::Input, 0, DbValue(1061) },
            { "@int_EventLevel", DbType::Integer, DbDirection::Input, 0, DbValue(2) },
            { "@int_EventItem", DbType::Integer, DbDirection::Input, 0, DbValue(4) },
            { "@str_EventParameters", DbType::Text, DbDirection::Input, 31,
                DbValue("Failed to register client. C1. ") },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });
    // Empty texts go as NULL.
    EXPECT_EQ(calls[1].parameter(QStringLiteral("@str_EventSessionID"))->value, DbValue());
    EXPECT_EQ(calls[1].parameter(QStringLiteral("@str_EventSessionID"))->size, 16);
    EXPECT_EQ(calls[1].parameter(QStringLiteral("@str_EventParameters"))->value, DbValue());

    // A server error and an unreachable server: false, the callback still raised.
    main.once(QStringLiteral("EventLogInformationAdd"), ScriptedReply().fail(QStringLiteral("log full")));
    // A server error returns false and closes the main connection.
    EXPECT_FALSE(store->AddEventLogEntry(8, 2, 0, QStringLiteral("m"), QStringLiteral("s")));
    EXPECT_FALSE(store->MainConnection.isOpen());
    main.failOpen(QStringLiteral("down"));
    EXPECT_FALSE(store->AddEventLogEntry(9, 2, 0, QStringLiteral("m"), QStringLiteral("s")));
    // Three earlier entries plus the two failed ones: the callback fires whether or not the write
    // succeeds.
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(DatabaseHandlerEventLogTest, GetEventLogEntriesCountsRowsPlusOneAndKeepsDefaultsForNulls)
{
    const double start = DateTime::encodeDate(2024, 3, 1).value();
    const double end = DateTime::encodeDate(2024, 3, 31).value();
    const double logged = DateTime::encodeDateTime(2024, 3, 5, 9, 15).value();
    main.on(QStringLiteral("EventLogGet"),
        ScriptedReply()
            .columns(EventColumns)
            .row({ 101, 14, 1061, 4, 2, "Failed to register client.", "{S}", DbValue::dateTime(logged) })
            .row({ 102, 14, 7, 0, 3, DbValue(), DbValue(), DbValue::dateTime(logged) })
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("OK")));
    store = makeStore();
    // The list starts with one default entry, so the two rows land at 1 and 2. The result 3 is the
    // two rows plus one, not the list size, as the empty period's result of 1 below shows.
    EventLogItemList entries(1);
    int code = -5;
    QString error = QStringLiteral("old");
    EXPECT_EQ(store->GetEventLogEntries(2, entries, start, end, QStringLiteral("EN"), 500, code, error), 3);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, QStringLiteral("0 OK"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].EventID, 101);
    EXPECT_EQ(entries[1].EventProcessID, 14);
    EXPECT_EQ(entries[1].EventCode, 1061);
    EXPECT_EQ(entries[1].EventItem, 4);
    EXPECT_EQ(entries[1].EventLevel, 2);
    EXPECT_EQ(entries[1].EventMessage, QStringLiteral("Failed to register client."));
    EXPECT_EQ(entries[1].EventSessionID, QStringLiteral("{S}"));
    EXPECT_DOUBLE_EQ(entries[1].EventDateTime, logged);
    // An event written without message or source reads back with empty texts.
    EXPECT_TRUE(entries[2].EventMessage.isEmpty());
    EXPECT_TRUE(entries[2].EventSessionID.isEmpty());
    EXPECT_EQ(entries[2].EventCode, 7);

    const auto calls = callsOf(main, QStringLiteral("EventLogGet"));
    ASSERT_EQ(calls.size(), 1u);
    // Reading uses a 600-second timeout, against 30 for adding an entry.
    EXPECT_TIMEOUT(calls[0], 600);
    // The integer inputs are checked with size 4, the dates with 8, and the language with its
    // length of 2.
    expectParameters(calls[0],
        { { "@dt_StartDate", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(start) },
            { "@dt_EndDate", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(end) },
            { "@int_EventProcessID", DbType::Integer, DbDirection::Input, 4, DbValue(14) },
            { "@int_EventLevel", DbType::Integer, DbDirection::Input, 4, DbValue(2) },
            { "@vc_LanguageID", DbType::Text, DbDirection::Input, 2, DbValue("EN") },
            { "@int_RowLimit", DbType::Integer, DbDirection::Input, 4, DbValue(500) },
            { "@intErrorCode", DbType::Integer, DbDirection::Output, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });

    // A period without events: 1, the list unchanged, the procedure's verdict.
    main.once(QStringLiteral("EventLogGet"),
        ScriptedReply()
            .columns(EventColumns)
            .output(QStringLiteral("@intErrorCode"), 3)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("nothing logged")));
    EventLogItemList none;
    // The nonzero code 3 does not change the result from 1; the code and text still come back.
    EXPECT_EQ(store->GetEventLogEntries(2, none, start, end, QStringLiteral("EN"), 500, code, error), 1);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(code, 3);
    EXPECT_EQ(error, QStringLiteral("3 nothing logged"));
}

TEST_F(DatabaseHandlerEventLogTest, GetEventLogEntriesFailuresKeepWhatWasReadAndCloseTheLink)
{
    store = makeStore();
    EventLogItemList entries;
    int code = 0;
    QString error;
    // The second row cannot be delivered: the first stays, the second's record keeps its defaults.
    main.once(QStringLiteral("EventLogGet"),
        ScriptedReply()
            .columns(EventColumns)
            .row({ 1, 14, 5, 0, 2, "a", "s", DbValue::dateTime(45000.0) })
            .row({ 2, 14, 6, 0, 2, "b", "s", DbValue::dateTime(45000.0) })
            .failAtRow(1, QStringLiteral("connection reset")));
    // The result is 0 rather than the 2 that one row plus one would give, and the failure closes
    // the link.
    EXPECT_EQ(store->GetEventLogEntries(0, entries, 0, 1, QString(), 10, code, error), 0);
    // Outputs cannot be read either once a row fails, so nothing at all was read.
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(store->MainConnection.isOpen());

    // A column missing from the second row: row number 2 reached, its record kept with what it had.
    main.once(QStringLiteral("EventLogGet"),
        ScriptedReply()
            .columns({ "EventID", "EventCode" })
            .row({ 1, 5 })
            .row({ 2, DbValue("five") })
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QString()));
    entries.clear();
    error.clear();
    const int reached = store->GetEventLogEntries(0, entries, 0, 1, QString(), 10, code, error);
    // One row reached and one entry in the list; the conversion failure sets the code to -1 and
    // leaves a nonempty text.
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].EventID, 1);
    EXPECT_EQ(entries[0].EventLevel, 5);
    EXPECT_FALSE(store->MainConnection.isOpen());

    // No connection: 0, the error code untouched.
    main.failOpen(QStringLiteral("down"));
    code = 42;
    // Opening fails, so the text is the open error and the code stays at 42.
    EXPECT_EQ(store->GetEventLogEntries(0, entries, 0, 1, QString(), 10, code, error), 0);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(error, QStringLiteral("down"));
}

// Both cleaners return true whenever the server was reached, even if the call then fails; only an
// unreachable server gives false.
TEST_F(DatabaseHandlerEventLogTest, CleaningAnswersOneOnceTheDatabaseWasReached)
{
    const double before = DateTime::encodeDate(2024, 1, 1).value();
    main.on(QStringLiteral("EventLogClean"),
        ScriptedReply()
            .output(QStringLiteral("@int_DeletedRows"), 812)
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("done")));
    main.on(QStringLiteral("EventLogCleanLevel"),
        ScriptedReply()
            .output(QStringLiteral("@int_DeletedRows"), 3)
            .output(QStringLiteral("@intErrorCode"), 0)
            .output(QStringLiteral("@strErrorMessage"), QStringLiteral("done")));
    store = makeStore();
    int deleted = -1;
    int code = -1;
    QString error;
    EXPECT_TRUE(store->CleanEventLog(before, deleted, code, error));
    EXPECT_EQ(deleted, 812);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, QStringLiteral("0 done"));
    auto calls = callsOf(main, QStringLiteral("EventLogClean"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 600);
    // The deleted rows and the error code go as InputOutput starting at 0, and the message as an
    // output of size 256.
    expectParameters(calls[0],
        { { "@dt_CleanBeforeDate", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(before) },
            { "@int_DeletedRows", DbType::Integer, DbDirection::InputOutput, 4, DbValue(0) },
            { "@intErrorCode", DbType::Integer, DbDirection::InputOutput, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });

    EXPECT_TRUE(store->CleanEventLogLevel(1, before, deleted, code, error));
    EXPECT_EQ(deleted, 3);
    calls = callsOf(main, QStringLiteral("EventLogCleanLevel"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 600);
    expectParameters(calls[0],
        { { "@dt_CleanBeforeDate", DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(before) },
            { "@int_Level", DbType::Integer, DbDirection::Input, 4, DbValue(1) },
            { "@int_DeletedRows", DbType::Integer, DbDirection::InputOutput, 4, DbValue(0) },
            { "@intErrorCode", DbType::Integer, DbDirection::InputOutput, 4, DbValue(0) },
            { "@strErrorMessage", DbType::Text, DbDirection::Output, 256, DbValue(QString()) } });

    // A server error still answers 1, with -1, its text, the deleted rows as they were, the link dropped.
    main.once(QStringLiteral("EventLogClean"), ScriptedReply().fail(QStringLiteral("timeout expired")));
    deleted = 99;
    // deleted keeps 99, so the count is written only by a call that succeeds.
    EXPECT_TRUE(store->CleanEventLog(before, deleted, code, error));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(deleted, 99);
    EXPECT_EQ(error, QStringLiteral("timeout expired"));
    EXPECT_FALSE(store->MainConnection.isOpen());
    main.once(QStringLiteral("EventLogCleanLevel"), ScriptedReply().fail(QStringLiteral("timeout expired")));
    EXPECT_TRUE(store->CleanEventLogLevel(2, before, deleted, code, error));
    EXPECT_EQ(code, -1);

    // Unreachable: 0, the code untouched.
    main.failOpen(QStringLiteral("down"));
    code = 7;
    EXPECT_FALSE(store->CleanEventLog(before, deleted, code, error));
    EXPECT_FALSE(store->CleanEventLogLevel(2, before, deleted, code, error));
    // The code keeps 7 through both calls: neither cleaner writes it when the connection cannot be
    // made.
    EXPECT_EQ(code, 7);
    EXPECT_EQ(error, QStringLiteral("down"));
}
