/*
 * Pins down the store's calling convention through one sample operation built from the
 * DatabaseHandler helpers. It covers how each kind of parameter is declared and how the error
 * outputs become "code message" or "message (code)" text. It also covers how failures set -1 and
 * close the connection. The first test inspects one recorded call field by field; the second runs
 * a table of replies, each against its own server, and checks that every command and connection
 * was released once the store is gone.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// An operation written the way the store's operations are: connection check, one command with the error
// parameters, outputs read into "code message" (or "message (code)"), the usual failure handling.
class SampleStore : public DatabaseHandler {
public:
    using DatabaseHandler::DatabaseHandler;

    // Returns true only when the code read back is 0. errorCode is written either from the outputs
    // or by FailCall, and is left as it was when EnsureConnected fails.
    bool Sample(const QString& clientId, const QString& details, bool messageForm, int& errorCode, QString& errorText)
    {
        if (!EnsureConnected(errorText))
            return false;
        try {
            auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SampleSet"), 30);
            AddText(*command, QStringLiteral("@str_UniqueID"), clientId);
            AddTextOrNull(*command, QStringLiteral("@vc_Details"), details);
            AddInteger(*command, QStringLiteral("@int_Count"), 3);
            AddDateTime(*command, QStringLiteral("@dt_When"), 45000.5);
            // The code parameter's direction is the caller's choice; the message parameter goes
            // out as output with size 256 either way.
            AddErrorParameters(*command, errorText, DbDirection::InputOutput);
            command->execute();
            // A NULL in either output ends in the failure handling, giving -1 and a dropped
            // connection, as the table cases show.
            errorText = messageForm ? MessageCodeText(*command, errorCode) : CodeMessageText(*command, errorCode);
            return errorCode == 0;
        } catch (const DbError& e) {
            // Per the failure cases, this leaves errorCode at -1, the server's message in
            // errorText, and the main connection closed.
            FailCall(e, errorText, &errorCode);
        }
        return false;
    }
};

class CallingConventionTest : public SqlStoreFixture { };

} // namespace

TEST_F(CallingConventionTest, ParametersAreDeclaredAsTheConventionSays)
{
    main.on(QStringLiteral("SampleSet"),
        ScriptedReply().output(QStringLiteral("@intErrorCode"), 0).output(QStringLiteral("@strErrorMessage"), "OK"));
    writeGlobal(configPath(), connectionStringOf(main), QString());
    SampleStore sample(configPath(), 0, 14);
    int code = -9;
    QString error = QStringLiteral("before");
    // The quote in the id travels inside the value, and the size is the id's length, 5.
    ASSERT_TRUE(sample.Sample(QStringLiteral("AB'CD"), QString(), false, code, error));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, QStringLiteral("0 OK"));
    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 1u);
    const ScriptedCall& call = calls[0];
    EXPECT_TIMEOUT(call, 30);
    EXPECT_PREPARED(call);
    ASSERT_EQ(call.parameters.size(), 6u);
    const DbParameter& id = call.parameters[0];
    EXPECT_EQ(id.name, QStringLiteral("@str_UniqueID"));
    EXPECT_EQ(id.type, DbType::Text);
    EXPECT_EQ(id.size, 5);
    EXPECT_EQ(id.value, DbValue("AB'CD"));
    const DbParameter& details = call.parameters[1];
    EXPECT_TRUE(details.value.isNull());
    // An empty text goes as NULL with size 16.
    EXPECT_EQ(details.size, 16);
    EXPECT_SENT_SIZE(call.parameters[2], 4);
    EXPECT_EQ(call.parameters[3].type, DbType::DateTime);
    EXPECT_SENT_SIZE(call.parameters[3], 8);
    EXPECT_EQ(call.parameters[3].value, DbValue::dateTime(45000.5));
    const DbParameter& codeParameter = call.parameters[4];
    EXPECT_EQ(codeParameter.name, QStringLiteral("@intErrorCode"));
    EXPECT_EQ(codeParameter.direction, DbDirection::InputOutput);
    EXPECT_SENT_SIZE(codeParameter, 4);
    EXPECT_EQ(codeParameter.value, DbValue(0));
    const DbParameter& message = call.parameters[5];
    EXPECT_EQ(message.direction, DbDirection::Output);
    EXPECT_EQ(message.size, 256);
    // The error text was emptied by the connection check before the call.
    EXPECT_SENT_VALUE(message, DbValue(QString()));
}

TEST_F(CallingConventionTest, ErrorTextFormsAndFailures)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool messageForm;
        bool result;
        int code;
        const char* error;
        bool dropped;
    };
    const Case cases[] = {
        { "code message", ScriptedReply().output("@intErrorCode", 5).output("@strErrorMessage", "Duplicate"), false,
            false, 5, "5 Duplicate", false },
        { "message (code)", ScriptedReply().output("@intErrorCode", 5).output("@strErrorMessage", "Duplicate"), true,
            false, 5, "Duplicate (5)", false },
        { "success in message form", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "Stored"),
            true, true, 0, "Stored (0)", false },
        { "NULL message output fails the call",
            ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", DbValue()), false, false, -1, nullptr,
            true },
        { "NULL code output fails the call", ScriptedReply().output("@intErrorCode", DbValue()), false, false, -1,
            nullptr, true },
        { "server error", ScriptedReply().fail(QStringLiteral("Arithmetic overflow")), false, false, -1,
            "Arithmetic overflow", true },
        { "output unreadable", ScriptedReply().outputFails("@intErrorCode", QStringLiteral("lost")), false, false, -1,
            "lost", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("SampleSet"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            SampleStore sample(configPath(), 0, 14);
            // Starting at 77 means a -1 afterwards proves the failure path wrote the code.
            int code = 77;
            QString error;
            EXPECT_EQ(sample.Sample(QStringLiteral("C1"), QStringLiteral("d"), c.messageForm, code, error), c.result);
            EXPECT_EQ(code, c.code);
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            } else {
                EXPECT_FALSE(error.isEmpty());
            }
            // Every failing case closes the connection; the code and message cases that merely
            // report a nonzero code keep it open.
            EXPECT_EQ(sample.MainConnection.isOpen(), !c.dropped);
        }
        // The store was destroyed when the block ended, so any command or connection it leaked
        // shows in these counts.
        settle(server);
        EXPECT_EQ(server.unreleasedCommands(), 0);
        EXPECT_EQ(server.openConnections(), 0);
    }
}
