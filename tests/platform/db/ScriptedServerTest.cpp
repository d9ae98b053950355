/*
 * Each test builds its own ScriptedServer, scripts replies keyed by procedure name or statement
 * text, and connects a DbConnection through the server's connectionString(). It then runs
 * DbCommands and checks two sides. One is what the client gets back: outputs, rows, errors and
 * messages. The other is what the server recorded for each call: its kind, text, parameters as
 * sent, timeout, and whether the command was released. Replies come from standing scripts (on),
 * one-shot queues (once) or handlers (onCall), and server-wide switches such as failOpen,
 * dropConnections and failClose turn later calls into failures.
 */
#include "platform/db/ScriptedServer.h"
#include "platform/DateTime.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"

#include <gtest/gtest.h>
#include <thread>

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// Only a DbError is caught, so any other exception still escapes and fails the test; "<no error>"
// gives EXPECT_EQ a readable value when the call did not throw at all.
QString messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DbError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(ScriptedServerTest, ProcedureCallIsRecordedWithEveryParameterAndOutputsAreRead)
{
    ScriptedServer server;
    server.on(QStringLiteral("ClientsUpdate"),
        ScriptedReply()
            .columns({ QStringLiteral("Key"), QStringLiteral("Name") })
            .row({ 7, "Door" })
            .row({ 8, DbValue() })
            .output(QStringLiteral("@intErrorCode"), 5)
            .output(QStringLiteral("@strErrorMessage"), "Duplicate")
            .output(QStringLiteral("@dt_Last"), DbValue()));
    DbConnection connection(server.connectionString());
    connection.open();
    // The time goes in through DbValue::dateTime on both sides, so the recorded parameter is
    // compared with exactly the value sent.
    const double when = DateTime::encodeDateTime(2025, 3, 4, 5, 6, 7).value();
    {
        DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("ClientsUpdate"));
        command.setTimeout(30);
        command.setPrepared(true);
        command.addParameter(QStringLiteral("@str_UniqueID"), DbType::Text, DbDirection::Input, 5, "AB:CD");
        command.addParameter(QStringLiteral("@wide"), DbType::WideText, DbDirection::Input, 16, DbValue());
        command.addParameter(
            QStringLiteral("@dt_When"), DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(when));
        command.addParameter(QStringLiteral("@f"), DbType::Float, DbDirection::Input, 8, 1.5);
        command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::InputOutput, 4, 0);
        command.addParameter(QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, "");
        command.addParameter(QStringLiteral("@dt_Last"), DbType::DateTime, DbDirection::Output, 8, DbValue());
        DbRecordSet& rows = command.open();
        // Outputs are there before the rows are read.
        EXPECT_EQ(command.parameter(QStringLiteral("@INTERRORCODE")).asInt(), 5);
        EXPECT_EQ(command.parameter(QStringLiteral("@strErrorMessage")).asText(), QStringLiteral("Duplicate"));
        EXPECT_TRUE(command.parameter(QStringLiteral("@dt_Last")).isNull());
        // A NULL output reports isNull() and throws DbError when read as a date, rather than
        // giving a default date.
        EXPECT_THROW(command.parameter(QStringLiteral("@dt_Last")).asDateTime(), DbError);
        // On a command an unknown name throws, whereas on a recorded call it yields nullptr (see
        // "@missing" below).
        EXPECT_THROW(command.parameter(QStringLiteral("@none")), DbError);
        ASSERT_EQ(rows.recordCount(), 2);
        rows.moveTo(1);
        EXPECT_EQ(rows.field(QStringLiteral("Key")).asInt(), 8);
        EXPECT_TRUE(rows.field(QStringLiteral("Name")).isNull());
        // While the command object lives it counts as unreleased; leaving the block destroys it,
        // and the count drops to 0.
        EXPECT_EQ(server.unreleasedCommands(), 1);
    }
    EXPECT_EQ(server.unreleasedCommands(), 0);

    // Only the procedure call is in commandCalls(); the connection's open is recorded apart (as
    // Kind::Open elsewhere) and is not counted here.
    const auto calls = server.commandCalls();
    ASSERT_EQ(calls.size(), 1u);
    const ScriptedCall& call = calls[0];
    EXPECT_EQ(call.kind, Kind::Procedure);
    EXPECT_EQ(call.text, QStringLiteral("ClientsUpdate"));
    EXPECT_EQ(call.timeoutSeconds, 30);
    EXPECT_TRUE(call.prepared);
    EXPECT_TRUE(call.released);
    // All seven parameters are recorded, including output-only ones and ones whose value is NULL.
    ASSERT_EQ(call.parameters.size(), 7u);
    const DbParameter* id = call.parameter(QStringLiteral("@str_UniqueID"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->type, DbType::Text);
    EXPECT_EQ(id->direction, DbDirection::Input);
    EXPECT_EQ(id->size, 5);
    EXPECT_EQ(id->value, DbValue("AB:CD"));
    EXPECT_TRUE(call.parameter(QStringLiteral("@wide"))->value.isNull());
    EXPECT_EQ(call.parameter(QStringLiteral("@wide"))->type, DbType::WideText);
    EXPECT_EQ(call.parameter(QStringLiteral("@dt_When"))->value, DbValue::dateTime(when));
    // The server saw the values as sent, not the outputs it answered.
    EXPECT_EQ(call.parameter(QStringLiteral("@intErrorCode"))->value, DbValue(0));
    EXPECT_EQ(call.parameter(QStringLiteral("@intErrorCode"))->direction, DbDirection::InputOutput);
    EXPECT_EQ(call.parameter(QStringLiteral("@missing")), nullptr);
}

TEST(ScriptedServerTest, UnscriptedOutputsComeBackAsAServerLeavesThemAndUnscriptedProceduresFail)
{
    ScriptedServer server;
    server.on(QStringLiteral("Known"), ScriptedReply().output(QStringLiteral("@set"), 7));
    DbConnection connection(server.connectionString());
    connection.open();
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("Known"));
    command.addParameter(QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, "before");
    command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::InputOutput, 4, 3);
    command.addParameter(QStringLiteral("@set"), DbType::Integer, DbDirection::Output, 4, 0);
    command.addParameter(QStringLiteral("@in"), DbType::Integer, DbDirection::Input, 4, 5);
    // execute() is used because nothing here reads rows; the reply only sets "@set".
    command.execute();
    // What the caller put into an output-only parameter never reaches the procedure: unset, it is NULL.
    EXPECT_TRUE(command.parameter(QStringLiteral("@strErrorMessage")).isNull());
    EXPECT_THROW(command.parameter(QStringLiteral("@strErrorMessage")).asText(), DbError);
    // An InputOutput parameter that the reply does not set keeps the 3 it was sent with, unlike
    // the output-only "@strErrorMessage", which becomes NULL.
    EXPECT_EQ(command.parameter(QStringLiteral("@intErrorCode")).asInt(), 3);
    EXPECT_EQ(command.parameter(QStringLiteral("@set")).asInt(), 7);
    EXPECT_EQ(command.parameter(QStringLiteral("@in")).asInt(), 5);

    DbCommand unknown(connection, DbCommandKind::StoredProcedure, QStringLiteral("Unknown"));
    // A procedure with no script and no declaration fails with the server's own wording for a
    // missing procedure.
    EXPECT_EQ(messageOf([&] { unknown.execute(); }), QStringLiteral("Could not find stored procedure 'Unknown'."));
    // Statements without a script succeed without rows: the probe passes.
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
    // connection.execute is recorded as Kind::Execute, and without a set timeout it carries
    // DbConnection::DefaultCommandTimeout.
    const auto calls = server.calls(Kind::Execute);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeoutSeconds, DbConnection::DefaultCommandTimeout);
    EXPECT_TRUE(calls[0].released);
}

TEST(ScriptedServerTest, DeclaredProceduresCheckTheParametersAsTheServerDoes)
{
    struct Case {
        const char* label;
        std::vector<const char*> sent;
        const char* error; // empty: the call runs
        int number;
    };
    // Each refused case pairs the server's message with the native code that e.nativeCode() must
    // return; a running call expects number 0 and an empty message.
    const Case cases[] = {
        { "every parameter, in another order and letter case", { "@INTERRORCODE", "@vc_clientid", "@int_Limit" }, "",
            0 },
        { "the one with a default left out", { "@vc_ClientID", "@intErrorCode" }, "", 0 },
        { "a name the procedure does not have", { "@vc_ClientID", "@vc_Client" },
            "@vc_Client is not a parameter for procedure ClientsGet.", 8145 },
        { "more than declared", { "@vc_ClientID", "@intErrorCode", "@int_Limit", "@x" },
            "Procedure or function ClientsGet has too many arguments specified.", 8144 },
        { "a required one missing", { "@vc_ClientID", "@int_Limit" },
            "Procedure or function 'ClientsGet' expects parameter '@intErrorCode', which was not supplied.", 201 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        // "@int_Limit" is declared with true, which marks it as the one that may be left out
        // (second case); names are matched regardless of case (first case).
        server.declare(QStringLiteral("ClientsGet"),
            { { QStringLiteral("@vc_ClientID") }, { QStringLiteral("@intErrorCode") },
                { QStringLiteral("@int_Limit"), true } });
        // The call goes to "ClientsGet;1" yet the declaration of "ClientsGet" applies, as the
        // refusal messages naming ClientsGet show, so the ";1" suffix does not stop the match.
        server.once(QStringLiteral("ClientsGet;1"), ScriptedReply().output(QStringLiteral("@intErrorCode"), 4));
        DbConnection connection(server.connectionString());
        connection.open();
        DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("ClientsGet;1"));
        // Every parameter has the same type, direction and value, so only the names decide each
        // outcome.
        for (const char* name : c.sent)
            command.addParameter(QString::fromLatin1(name), DbType::Integer, DbDirection::InputOutput, 4, 0);
        int number = 0;
        QString error;
        try {
            command.execute();
        } catch (const DbError& e) {
            error = e.message();
            number = e.nativeCode();
            // Every refusal carries SQLSTATE 42000, whichever native code it has.
            EXPECT_EQ(e.state(), QStringLiteral("42000"));
        }
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        EXPECT_EQ(number, c.number);
        // The queued output is read only when the call ran; a refused call never consumes the
        // reply.
        if (number == 0) {
            EXPECT_EQ(command.parameter(QStringLiteral("@intErrorCode")).asInt(), 4);
        }
        // The call reached the server either way; a refused one leaves the queued reply for the next call.
        EXPECT_EQ(server.calls(Kind::Procedure).size(), 1u);
    }

    // Declared without a script, the procedure runs and leaves its outputs NULL; undeclared ones take anything.
    ScriptedServer server;
    // "Quiet" is declared but has no reply, so its one output is expected to come back NULL even
    // though the caller sent 1.
    server.declare(QStringLiteral("Quiet"), { { QStringLiteral("@out") } });
    server.on(QStringLiteral("Lenient"), ScriptedReply());
    DbConnection connection(server.connectionString());
    connection.open();
    DbCommand quiet(connection, DbCommandKind::StoredProcedure, QStringLiteral("Quiet"));
    quiet.addParameter(QStringLiteral("@out"), DbType::Integer, DbDirection::Output, 4, 1);
    quiet.execute();
    EXPECT_TRUE(quiet.parameter(QStringLiteral("@out")).isNull());
    DbCommand lenient(connection, DbCommandKind::StoredProcedure, QStringLiteral("Lenient"));
    // "Lenient" has no declaration, so a parameter name it never announced is still accepted.
    lenient.addParameter(QStringLiteral("@anything"), DbType::Integer, DbDirection::Input, 4, 1);
    EXPECT_NO_THROW(lenient.execute());
}

TEST(ScriptedServerTest, QueuedRepliesComeBeforeTheStandingOneAndHandlersSeeTheCall)
{
    ScriptedServer server;
    // The standing reply is keyed in lower case and the queued one in upper case, yet both serve
    // the upper-case statement, so statement texts match regardless of case.
    server.on(
        QStringLiteral("select x from t where a = ?"), ScriptedReply().columns({ QStringLiteral("x") }).row({ 1 }));
    // The queued failure is used for the first call, and after that the standing reply answers.
    server.once(QStringLiteral("SELECT x FROM t WHERE a = ?"), ScriptedReply().fail(QStringLiteral("first fails")));
    server.onCall(QStringLiteral("Echo"), [](const ScriptedCall& call) {
        return ScriptedReply().output(QStringLiteral("@out"), call.parameter(QStringLiteral("@in"))->value);
    });
    DbConnection connection(server.connectionString());
    connection.open();
    DbCommand query(connection, DbCommandKind::Text, QStringLiteral("SELECT x FROM t WHERE a = ?"));
    // The apostrophe in "it's" must reach the server unchanged, as checked on the recorded query
    // below.
    query.addParameter(QStringLiteral("a"), DbType::Text, DbDirection::Input, 3, "it's");
    EXPECT_EQ(messageOf([&] { query.open(); }), QStringLiteral("first fails"));
    EXPECT_EQ(query.open().field(QStringLiteral("x")).asInt(), 1);

    DbCommand echo(connection, DbCommandKind::StoredProcedure, QStringLiteral("Echo"));
    echo.addParameter(QStringLiteral("@in"), DbType::Integer, DbDirection::Input, 4, 99);
    echo.addParameter(QStringLiteral("@out"), DbType::Integer, DbDirection::Output, 4);
    echo.execute();
    EXPECT_EQ(echo.parameter(QStringLiteral("@out")).asInt(), 99);

    const auto queries = server.calls(Kind::Query);
    // Both queries are recorded, including the one that got the scripted failure.
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].parameters.at(0).value, DbValue("it's"));
}

TEST(ScriptedServerTest, FailureAtRowKeepsEarlierRowsAndMakesOutputsUnreadable)
{
    ScriptedServer server;
    // failAtRow(1) keeps all three rows counted and row 0 readable; the failure shows only when
    // the cursor moves onto row 1.
    server.on(QStringLiteral("EventLogGet"),
        ScriptedReply()
            .columns({ QStringLiteral("Message") })
            .row({ "a" })
            .row({ "b" })
            .row({ "c" })
            .failAtRow(1, QStringLiteral("row 1 lost"))
            .output(QStringLiteral("@intErrorCode"), 0));
    DbConnection connection(server.connectionString());
    connection.open();
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogGet"));
    command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::Output, 4, 0);
    DbRecordSet& rows = command.open();
    EXPECT_EQ(rows.recordCount(), 3);
    EXPECT_EQ(rows.field(QStringLiteral("Message")).asText(), QStringLiteral("a"));
    EXPECT_EQ(messageOf([&] { rows.next(); }), QStringLiteral("row 1 lost"));
    // Once a row fails, the outputs can no longer be read either, and reading one throws the same
    // message.
    EXPECT_EQ(
        messageOf([&] { command.parameter(QStringLiteral("@intErrorCode")).asInt(); }), QStringLiteral("row 1 lost"));
}

TEST(ScriptedServerTest, OpenFailuresHideThePasswordAndCountDown)
{
    ScriptedServer server;
    // The count 1 makes only the first open fail; the failure message embeds the real password so
    // the test can check that it is masked.
    server.failOpen(
        QStringLiteral("Login failed; password ") + ScriptedServer::password() + QStringLiteral(" refused"), 1);
    DbConnection connection(server.connectionString());
    const QString message = messageOf([&] { connection.open(); });
    EXPECT_FALSE(message.contains(ScriptedServer::password())) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("****")));
    EXPECT_FALSE(connection.isOpen());
    // The second open succeeds, and both attempts are recorded as Kind::Open, leaving one
    // connection open.
    connection.open();
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(server.calls(Kind::Open).size(), 2u);
    EXPECT_EQ(server.openConnections(), 1);

    // An unknown data source in the connection string also makes open throw a DbError.
    DbConnection nowhere(QStringLiteral("Provider=Scripted;Data Source=no-such-server"));
    EXPECT_THROW(nowhere.open(), DbError);
}

TEST(ScriptedServerTest, DroppedLinkFailsEveryCallUntilReopened)
{
    ScriptedServer server;
    // setProcedureNames supplies what connection.procedureNames() returns once the link is up.
    server.setProcedureNames({ QStringLiteral("ReportingGet;1") });
    DbConnection connection(server.connectionString());
    connection.open();
    server.dropConnections();
    // After a drop the connection still reports open; only its calls fail, and close() followed by
    // open() restores them.
    EXPECT_TRUE(connection.isOpen());
    EXPECT_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")), DbError);
    EXPECT_THROW(connection.procedureNames(), DbError);
    connection.close();
    connection.open();
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
    EXPECT_EQ(connection.procedureNames(), QStringList({ QStringLiteral("ReportingGet;1") }));

    // A reply can drop the link itself.
    server.once(QStringLiteral("Drop"), ScriptedReply().dropsConnection());
    DbCommand drop(connection, DbCommandKind::StoredProcedure, QStringLiteral("Drop"));
    EXPECT_THROW(drop.execute(), DbError);
    // After a reply drops the link, the next call on that connection fails too.
    EXPECT_THROW(connection.execute(QStringLiteral("SELECT 1 FROM Information")), DbError);

    // close() throws the scripted message, but the connection still ends up closed.
    server.failClose(QStringLiteral("close failed"));
    EXPECT_EQ(messageOf([&] { connection.close(); }), QStringLiteral("close failed"));
    EXPECT_FALSE(connection.isOpen());
}

TEST(ScriptedServerTest, NamesThatAreNoIdentifiersAreRefusedBeforeAnythingIsSent)
{
    ScriptedServer server;
    DbConnection connection(server.connectionString());
    connection.open();
    // Both the procedure name and the parameter name carry text that is not an identifier, so each
    // execute throws before any call is recorded or any command is left unreleased.
    DbCommand bad(connection, DbCommandKind::StoredProcedure, QStringLiteral("Proc; DROP TABLE Flow"));
    EXPECT_THROW(bad.execute(), DbError);
    DbCommand badParameter(connection, DbCommandKind::StoredProcedure, QStringLiteral("Proc"));
    badParameter.addParameter(QStringLiteral("@a=1;--"), DbType::Integer, DbDirection::Input, 4, 1);
    EXPECT_THROW(badParameter.execute(), DbError);
    EXPECT_TRUE(server.commandCalls().empty());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST(ScriptedServerTest, ClosedConnectionRefusesCommands)
{
    ScriptedServer server;
    DbConnection connection(server.connectionString());
    // The connection is never opened, so execute() fails with the closed-object message, and the
    // server records nothing, not even an open.
    DbCommand command(connection, DbCommandKind::Text, QStringLiteral("SELECT 1"));
    EXPECT_EQ(
        messageOf([&] { command.execute(); }), QStringLiteral("Operation is not allowed when the object is closed."));
    EXPECT_TRUE(server.calls().empty());
}

TEST(ScriptedServerTest, ServerMessagesReachTheHandlerWhileItIsSet)
{
    ScriptedServer server;
    server.on(QStringLiteral("Backup"),
        ScriptedReply()
            .message(4035, QStringLiteral("Processed 10 pages."))
            .message(3014, QStringLiteral("BACKUP done.")));
    DbConnection connection(server.connectionString());
    connection.open();
    std::vector<DbMessage> seen;
    // The handler collects every scripted message in order; setting an empty handler at the end
    // stops delivery, so the count stays at 2 after a second run.
    connection.setInfoMessageHandler([&](const DbMessage& m) { seen.push_back(m); });
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("Backup"));
    command.execute();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].number, 4035);
    EXPECT_EQ(seen[1].description, QStringLiteral("BACKUP done."));
    // Scripted messages are of severity 10 or less unless they name another state.
    EXPECT_TRUE(seen[0].isInformation());
    EXPECT_EQ(seen[0].state, QStringLiteral("01000"));
    connection.setInfoMessageHandler({});
    command.execute();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ScriptedServerTest, TimeOutAndCancelEndALongCall)
{
    ScriptedServer server;
    // The scripted delay is far longer than the one-second timeout, so only a timeout or a cancel
    // can end the call.
    server.on(QStringLiteral("Slow"), ScriptedReply().delay(60000));
    DbConnection connection(server.connectionString());
    connection.open();
    DbCommand timed(connection, DbCommandKind::StoredProcedure, QStringLiteral("Slow"));
    timed.setTimeout(1);
    EXPECT_EQ(messageOf([&] { timed.execute(); }), QStringLiteral("Query timeout expired"));

    DbCommand cancelled(connection, DbCommandKind::StoredProcedure, QStringLiteral("Slow"));
    // With a timeout of 0, the expected message shows that the call ends through the cancel and
    // not through a timeout.
    cancelled.setTimeout(0);
    std::thread canceller([&] {
        // Cancel until the call has been seen, so a slow start of the call cannot miss it.
        for (int i = 0; i < 600 && server.calls(Kind::Cancel).size() < 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The count of procedure calls reaches 2 only when the second "Slow" call (after the
            // timed one) is recorded, so the cancel never targets a call that has not started; the
            // loop gives up after 600 rounds of 50 ms.
            if (server.calls(Kind::Procedure).size() >= 2)
                connection.cancel();
        }
    });
    EXPECT_EQ(messageOf([&] { cancelled.execute(); }), QStringLiteral("Operation cancelled by user."));
    // The thread is joined only after execute has returned with the cancel, so it stops once the
    // server has recorded a Cancel call or its rounds run out.
    canceller.join();
}
