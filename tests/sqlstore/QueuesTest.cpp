/*
 * Tests the handler's message-queue calls against scripted servers: reading the send and processed
 * queues into item lists, changing an item's status, deleting it, and running the processing
 * procedure. Most cases start their own ScriptedServer, write a global config pointing at it and
 * build a DatabaseHandler on that config inside a block. The handler is thus gone before the test
 * checks that the server has no unreleased commands; other tests use the fixture's main server and
 * store. Checks cover the parameters sent, timeouts, the code and error handed back, and whether a
 * failure closes the main connection.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "platform/DateTime.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

class QueuesTest : public SqlStoreFixture { };

// Base time stamp, 10:30 on 5 March 2024; row i is stamped i days later.
const double Day = DateTime::encodeDateTime(2024, 3, 5, 10, 30).value();

// Queue reply with the given number of rows; withAttempts adds Attempt i + 2 and a LastAttemptTime
// half a day after the row's stamp, and the outputs give code 0 and message "Done".
ScriptedReply queueRows(bool withAttempts, int rows)
{
    QStringList columns { QStringLiteral("Message"), QStringLiteral("MessageStatus"),
        QStringLiteral("MessageTimeStamp"), QStringLiteral("MessageKey") };
    if (withAttempts)
        columns << QStringLiteral("Attempt") << QStringLiteral("LastAttemptTime");
    ScriptedReply reply = ScriptedReply().columns(columns);
    for (int i = 0; i < rows; ++i) {
        // Each message holds a CRLF so the checks can show it is kept as one entry, not split into
        // lines; row i has key 100 + i.
        std::vector<DbValue> values { QStringLiteral("<Msg n=\"%1\"/>\r\n<x/>").arg(i), 1, DbValue::dateTime(Day + i),
            100 + i };
        if (withAttempts) {
            values.push_back(i + 2);
            values.push_back(DbValue::dateTime(Day + i + 0.5));
        }
        reply.row(values);
    }
    return reply.output("@intErrorCode", 0).output("@strErrorMessage", "Done");
}

} // namespace

TEST_F(QueuesTest, ReadingAQueueAppendsOneRecordPerRowInOrder)
{
    struct Case {
        const char* label;
        bool send;
        bool attempts;
        int rows;
    };
    const Case cases[] = {
        { "empty send queue", true, true, 0 },
        { "three outgoing messages with attempts", true, true, 3 },
        { "outgoing without attempt columns keeps the defaults", true, false, 2 },
        { "three received messages", false, false, 3 },
        { "received queue ignores attempt columns", false, true, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        const QString procedure
            = c.send ? QStringLiteral("SendMessageQueueGet") : QStringLiteral("ProcessedMessageQueueGet");
        server.on(procedure, queueRows(c.attempts, c.rows));
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            // The list starts with one item, showing that rows are appended and that the result
            // counts the whole list, rows + 1.
            QueueItemList items(1);
            // Code and error start with values the call has to overwrite.
            int code = 9;
            QString error = QStringLiteral("old");
            const int result = c.send ? handler.GetSendQueue(items, 2, code, error)
                                      : handler.GetProcessedQueue(items, 2, code, error);
            EXPECT_EQ(result, c.rows + 1);
            EXPECT_EQ(code, 0);
            // The error text is the code output, a space, then the message output.
            EXPECT_EQ(error, QStringLiteral("0 Done"));
            ASSERT_EQ(items.size(), size_t(c.rows + 1));
            for (int i = 0; i < c.rows; ++i) {
                const QueueItemClass& item = items[size_t(i) + 1];
                // The whole message, CRLF included, is a single entry of Message; the numeric key
                // comes back as text.
                EXPECT_EQ(item.Message, QStringList { QStringLiteral("<Msg n=\"%1\"/>\r\n<x/>").arg(i) });
                EXPECT_EQ(item.MessageStatus, 1);
                EXPECT_DOUBLE_EQ(item.MessageTimeStamp, Day + i);
                EXPECT_EQ(item.MessageKey, QString::number(100 + i));
                if (c.send && c.attempts) {
                    EXPECT_EQ(item.Attempt, i + 2);
                    EXPECT_DOUBLE_EQ(item.LastAttemptTime, Day + i + 0.5);
                } else {
                    EXPECT_EQ(item.Attempt, 1);
                    EXPECT_DOUBLE_EQ(item.LastAttemptTime, 0.0);
                }
            }
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            // The read is one call with timeout 120 and three parameters: the status asked for, 2
            // here, then the code as input-output, then the message sent as an empty string.
            EXPECT_TIMEOUT(calls[0], 120);
            ASSERT_EQ(calls[0].parameters.size(), 3u);
            EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@int_MessageStatus"));
            EXPECT_EQ(calls[0].parameters[0].value, DbValue(2));
            EXPECT_EQ(calls[0].parameters[1].direction, DbDirection::InputOutput);
            EXPECT_SENT_VALUE(calls[0].parameters[2], DbValue(QString()));
            EXPECT_TRUE(handler.MainConnection.isOpen());
        }
        // Once the handler is destroyed the server holds no command still open.
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(QueuesTest, ReadingFailuresReportTheRowReachedAndOnlyTheSendQueueDropsAFailedCall)
{
    struct Case {
        const char* label;
        bool send;
        ScriptedReply reply;
        int result;
        size_t records;
        const char* error;
        bool dropped;
    };
    // A failed send call closes the connection while a failed received call keeps it. A NULL code
    // output fails with nothing appended, and the NULL-key case still stores and counts both rows
    // yet sets an error.
    const Case cases[] = {
        { "send call fails", true, ScriptedReply().fail(QStringLiteral("timeout expired")), 0, 0, "timeout expired",
            true },
        { "received call fails", false, ScriptedReply().fail(QStringLiteral("timeout expired")), 0, 0,
            "timeout expired", false },
        { "NULL code output", true, queueRows(false, 1).output("@intErrorCode", DbValue()), 0, 0, nullptr, false },
        { "third row undeliverable", false, queueRows(false, 3).failAtRow(2, QStringLiteral("row lost")), 0, 0,
            "row lost", false },
        { "NULL key in the second row", true,
            ScriptedReply()
                .columns({ QStringLiteral("Message"), QStringLiteral("MessageStatus"),
                    QStringLiteral("MessageTimeStamp"), QStringLiteral("MessageKey") })
                .row({ "a", 1, DbValue::dateTime(Day), 1 })
                .row({ "b", 1, DbValue::dateTime(Day), DbValue() })
                .output("@intErrorCode", 0)
                .output("@strErrorMessage", ""),
            2, 2, nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(c.send ? QStringLiteral("SendMessageQueueGet") : QStringLiteral("ProcessedMessageQueueGet"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QueueItemList items;
            int code = 9;
            QString error;
            const int result = c.send ? handler.GetSendQueue(items, 1, code, error)
                                      : handler.GetProcessedQueue(items, 1, code, error);
            // A failing row: outputs cannot be read either, so the failure comes before the first row.
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(items.size(), c.records);
            // Every case sets the code to -1, even the NULL-key one where rows were read.
            EXPECT_EQ(code, -1);
            EXPECT_FALSE(error.isEmpty());
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            }
            // Only the failed send-queue call closes the connection.
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(QueuesTest, ReadingWithoutAConnectionReturnsZeroAndLeavesTheCode)
{
    // Opening fails, so no procedure is ever called.
    main.failOpen(QStringLiteral("server not found"));
    store = makeStore(false);
    QueueItemList items;
    int code = 7;
    QString error;
    EXPECT_EQ(store->GetSendQueue(items, 1, code, error), 0);
    // Without a connection the code keeps the caller's value and the error carries the open
    // failure.
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(error.contains(QStringLiteral("server not found")));
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());
}

TEST_F(QueuesTest, ChangingAndDeletingPassTheKeyAsANumber)
{
    store = makeStore(false);
    // Both replies output code 3, which the calls must not hand back.
    main.on(QStringLiteral("SendMessageUpdateStatus"), ScriptedReply().output("@intErrorCode", 3));
    main.on(QStringLiteral("SendMessageQueueDelete"), ScriptedReply().output("@intErrorCode", 3));
    main.on(QStringLiteral("ProcessedMessageQueueProcess"), ScriptedReply());
    int code = 42;
    QString error;
    // Key "117" is given as text and sent as the number 117, with status 3, attempt 4 and time
    // Day.
    ASSERT_TRUE(store->SetQueueItemStatus(QStringLiteral("117"), 3, 4, Day, code, error));
    // The procedure's own verdict is not read.
    EXPECT_EQ(code, 42);
    QueueItemClass item;
    item.MessageKey = QStringLiteral("118");
    ASSERT_TRUE(store->DeleteQueueItem(item, code, error));
    EXPECT_EQ(code, 42);
    ASSERT_TRUE(store->ProcessQueuedMessages(error));

    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 3u);
    // Status change: timeout 30, six parameters, the fifth input-output.
    EXPECT_TIMEOUT(calls[0], 30);
    ASSERT_EQ(calls[0].parameters.size(), 6u);
    EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@int_MessageKey"));
    EXPECT_EQ(calls[0].parameters[0].value, DbValue(117));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue(3));
    EXPECT_EQ(calls[0].parameters[2].name, QStringLiteral("@int_AttemptNumber"));
    EXPECT_EQ(calls[0].parameters[2].value, DbValue(4));
    EXPECT_EQ(calls[0].parameters[3].value, DbValue::dateTime(Day));
    EXPECT_EQ(calls[0].parameters[4].direction, DbDirection::InputOutput);
    // Delete: timeout 30, three parameters, key 118 sent as a number.
    EXPECT_TIMEOUT(calls[1], 30);
    ASSERT_EQ(calls[1].parameters.size(), 3u);
    EXPECT_EQ(calls[1].parameters[0].value, DbValue(118));
    // Processing: timeout 120, a single parameter sent as NULL.
    EXPECT_TIMEOUT(calls[2], 120);
    ASSERT_EQ(calls[2].parameters.size(), 1u);
    EXPECT_EQ(calls[2].parameters[0].name, QStringLiteral("@int_PhysicalDeviceClientKey"));
    EXPECT_TRUE(calls[2].parameters[0].value.isNull());
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(QueuesTest, AKeyThatIsNoWholeNumberOrAFailedCallDropsTheConnection)
{
    struct Case {
        const char* label;
        const char* key;
        bool deleting;
        bool callFails;
    };
    // Keys that are not whole numbers, the empty key among them, fail before any call is sent; a
    // failed status call fails with the server's message.
    const Case cases[] = {
        { "status with key abc", "abc", false, false },
        { "delete with key 1.5", "1.5", true, false },
        { "status call fails", "5", false, true },
        { "delete of an empty key", "", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        // Only the failing case needs a reply; the others never reach the server.
        if (c.callFails) {
            server.on(QStringLiteral("SendMessageUpdateStatus"), ScriptedReply().fail(QStringLiteral("locked")));
        }
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            int code = 0;
            QString error;
            QueueItemClass item;
            item.MessageKey = QString::fromUtf8(c.key);
            const bool ok = c.deleting ? handler.DeleteQueueItem(item, code, error)
                                       : handler.SetQueueItemStatus(item.MessageKey, 2, 1, Day, code, error);
            EXPECT_FALSE(ok);
            // Every failure sets code -1 and closes the connection.
            EXPECT_EQ(code, -1);
            EXPECT_FALSE(error.isEmpty());
            if (c.callFails) {
                EXPECT_EQ(error, QStringLiteral("locked"));
            } else {
                EXPECT_TRUE(server.calls(Kind::Procedure).empty());
            }
            EXPECT_FALSE(handler.MainConnection.isOpen());
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(QueuesTest, ProcessingFailureDropsTheConnection)
{
    // A failed processing call hands back the server's text as the error and closes the
    // connection.
    main.on(QStringLiteral("ProcessedMessageQueueProcess"), ScriptedReply().fail(QStringLiteral("busy")));
    store = makeStore(false);
    QString error;
    EXPECT_FALSE(store->ProcessQueuedMessages(error));
    EXPECT_EQ(error, QStringLiteral("busy"));
    EXPECT_FALSE(store->MainConnection.isOpen());
}
