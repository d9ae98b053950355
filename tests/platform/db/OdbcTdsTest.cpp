/*
 * Drives DbConnection and DbCommand through the ODBC driver against the fixture's tds server, with
 * replies scripted on the fixture's server member, and checks both what the caller receives and
 * what the script recorded. Each test first scripts its replies (on, onCall, once, failOpen,
 * setProcedureNames) and sets wire column types on tds, then connects and runs, and finally reads
 * server.calls() for the recorded kinds, texts and parameters in order. One test skips the layer
 * and calls the ODBC API directly with the driver form of the same connection string.
 */
#include "platform/DateTime.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsServerTest.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <thread>

using namespace pelm;
using tdstest::TdsColumnType;

// The ODBC layer's SQL Server branches through the real FreeTDS driver (unixODBC, the program's own translation
// of the ADO connection string) against the TDS server of the tests, which answers from a scripted server.
class OdbcTdsTest : public tdstest::TdsServerTest {
protected:
    // Opens on the test server's own connection string. open() reports failure by throwing
    // DbError, as the refused-login test shows, so a failed login ends the calling test with that
    // exception.
    std::unique_ptr<DbConnection> connect()
    {
        auto connection = std::make_unique<DbConnection>(tds.connectionString());
        connection->open();
        return connection;
    }
};

namespace {

// Time parts default to zero, so at(2023, 6, 1) is midnight. value() is taken on the result of
// encodeDateTime, so every call here must name a real calendar date.
DbValue at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return DbValue::dateTime(DateTime::encodeDateTime(year, month, day, hour, minute, second, msec).value());
}

} // namespace

// The exact count of three calls (Open, Execute, Close) shows that the probe ran on the login's
// own session and that opening sent no other statement.
TEST_F(OdbcTdsTest, ProbeRunsOnTheConnectionAndTheLoginOpensAndClosesOneScriptedSession)
{
    auto connection = connect();
    connection->execute(QStringLiteral("SELECT 1 FROM Information"));
    connection->close();
    // Waits until the server has ended the session, so the Close is recorded before calls() is
    // read; without this the list could still hold only two entries.
    ASSERT_TRUE(tds.waitIdle());
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, ScriptedCall::Kind::Open);
    EXPECT_EQ(calls[1].kind, ScriptedCall::Kind::Execute);
    EXPECT_EQ(calls[1].text, QStringLiteral("SELECT 1 FROM Information"));
    EXPECT_EQ(calls[2].kind, ScriptedCall::Kind::Close);
}

// Parameters reach the procedure by name whatever their order and letter case, with the layer's types, sizes,
// directions and values; the outputs come back to the parameters of those names.
TEST_F(OdbcTdsTest, NamedParametersInAnotherOrderAndCaseKeepTheirNamesTypesAndSizes)
{
    // The script looks parameters up in other letter cases than the ones the command used, so a
    // match shows the lookup ignores case. With @intSiteID at 7 it replies 70 and "North!"; -1 and
    // "missing" mark a parameter that never arrived.
    server.onCall("dbo.SiteSave;1", [](const ScriptedCall& call) {
        const DbParameter* id = call.parameter("@INTSITEID");
        const DbParameter* name = call.parameter("@strsitename");
        return ScriptedReply()
            .output("@intErrorCode", DbValue(id ? id->value.toInt() * 10 : -1))
            .output("@strErrorMessage", DbValue(name ? name->value.toText() + "!" : QString("missing")));
    });
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("dbo.SiteSave;1"));
    // Parameters are added in an order unrelated to their use, and the check below expects them to
    // arrive in exactly this order.
    command.addParameter("@strErrorMessage", DbType::WideText, DbDirection::Output, 200);
    command.addParameter("@strSiteName", DbType::Text, DbDirection::Input, 50, "North");
    command.addParameter("@intErrorCode", DbType::Integer, DbDirection::InputOutput, 0, 1);
    command.addParameter("@dtmWhen", DbType::DateTime, DbDirection::Input, 0, at(2024, 2, 29, 13, 5, 7));
    command.addParameter("@fltRatio", DbType::Float, DbDirection::Input, 0, 0.25);
    command.addParameter("@intSiteID", DbType::Integer, DbDirection::Input, 0, 7);
    // A null input with size 0 must still arrive as a named WideText parameter.
    command.addParameter("@strNote", DbType::WideText, DbDirection::Input, 0, DbValue());
    command.execute();
    // 70 is the script's 7 * 10, which shows the output went back to @intErrorCode by name and not
    // by position.
    EXPECT_EQ(command.parameter("@intErrorCode").asInt(), 70);
    EXPECT_EQ(command.parameter("@strErrorMessage").asText(), QStringLiteral("North!"));

    const auto procedures = server.calls(ScriptedCall::Kind::Procedure);
    ASSERT_EQ(procedures.size(), 1u);
    EXPECT_EQ(procedures[0].text, QStringLiteral("dbo.SiteSave;1"));
    struct Expected {
        const char* name;
        DbType type;
        DbDirection direction;
        int size;
        DbValue value;
    };
    // The pure output is sent with a null value and its declared size of 200; the input-output
    // parameter is sent with its input value 1.
    const std::vector<Expected> expected = {
        { "@strErrorMessage", DbType::WideText, DbDirection::Output, 200, DbValue() },
        { "@strSiteName", DbType::Text, DbDirection::Input, 50, "North" },
        { "@intErrorCode", DbType::Integer, DbDirection::InputOutput, 0, 1 },
        { "@dtmWhen", DbType::DateTime, DbDirection::Input, 0, at(2024, 2, 29, 13, 5, 7) },
        { "@fltRatio", DbType::Float, DbDirection::Input, 0, 0.25 },
        { "@intSiteID", DbType::Integer, DbDirection::Input, 0, 7 },
        { "@strNote", DbType::WideText, DbDirection::Input, 0, DbValue() },
    };
    // Index i here is the order of addParameter, so this also checks that the layer keeps that
    // order.
    const auto& sent = procedures[0].parameters;
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(sent[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(sent[i].type, expected[i].type);
        EXPECT_EQ(sent[i].direction, expected[i].direction);
        EXPECT_EQ(sent[i].size, expected[i].size);
        EXPECT_EQ(sent[i].value, expected[i].value);
    }
}

// The script sets @intCount to null and never mentions @strText, so the input-output parameter
// must keep the value it was sent with.
TEST_F(OdbcTdsTest, AnOutputTheServerLeavesNullReachesTheReaderAsNull)
{
    server.on("CountGet", ScriptedReply().output("@intCount", DbValue()));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("CountGet"));
    command.addParameter("@intCount", DbType::Integer, DbDirection::Output, 0);
    command.addParameter("@strText", DbType::WideText, DbDirection::InputOutput, 20, "sent");
    command.execute();
    EXPECT_TRUE(command.parameter("@intCount").isNull());
    // Reading a null as an integer throws DbError instead of returning a default value.
    EXPECT_THROW(command.parameter("@intCount").asInt(), DbError);
    EXPECT_EQ(command.parameter("@strText").asText(), QStringLiteral("sent"));
}

TEST_F(OdbcTdsTest, ResultSetsComeBeforeTheOutputsAndEverySetIsKept)
{
    server.on("ReportGet",
        ScriptedReply()
            .columns({ "SiteID", "Name" })
            .row({ 1, "One" })
            .row({ 2, DbValue() })
            .columns({ "Total" })
            .row({ 3.5 })
            .output("@intRows", 2));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("ReportGet"));
    command.addParameter("@intRows", DbType::Integer, DbDirection::Output, 0);
    // open() returns the first set; the second set is reached only through resultSets(), which
    // must already hold both sets at this point.
    DbRecordSet& first = command.open();
    ASSERT_EQ(command.resultSets().size(), 2u);
    ASSERT_EQ(first.recordCount(), 2);
    // Integer columns are read as qint64, so the comparison uses DbValue(qint64(1)) and not an
    // int.
    EXPECT_EQ(first.field("SiteID").value(), DbValue(qint64(1)));
    EXPECT_EQ(first.field("Name").value(), DbValue("One"));
    // Moves to the second row, where the script put a null Name.
    first.next();
    EXPECT_TRUE(first.field("Name").value().isNull());
    DbRecordSet& second = command.resultSets()[1];
    ASSERT_EQ(second.recordCount(), 1);
    EXPECT_EQ(second.field("Total").value(), DbValue(3.5));
    // The output is read after both sets were taken, which is why the sets have to come first in
    // the reply.
    EXPECT_EQ(command.parameter("@intRows").asInt(), 2);
}

TEST_F(OdbcTdsTest, WideTextsOutsideLatin1TravelBothWays)
{
    const QString text = QStringLiteral("Zürich – 東京 Ωμέγα 🚀");
    server.onCall("Echo", [](const ScriptedCall& call) {
        const QString in = call.parameter("@strIn")->value.toText();
        return ScriptedReply().columns({ "Text" }).row({ in }).output("@strOut", in);
    });
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Echo"));
    command.addParameter("@strIn", DbType::WideText, DbDirection::Input, 100, text);
    command.addParameter("@strOut", DbType::WideText, DbDirection::Output, 100);
    DbRecordSet& rows = command.open();
    // Checks what the server received as well as what came back, so a loss on both trips that
    // cancels out cannot pass.
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Procedure).at(0).parameter("@strIn")->value, DbValue(text));
    EXPECT_EQ(rows.field("Text").value(), DbValue(text));
    EXPECT_EQ(command.parameter("@strOut").asText(), text);

    // A statement's marker and a long text (nvarchar(max), sent in parts) the same way.
    const QString longText = QString(5000, QChar(u'é')) + text;
    server.on("SELECT Name FROM Sites WHERE Name = ?", ScriptedReply().columns({ "Name" }).row({ longText }));
    DbCommand query(*connection, DbCommandKind::Text, QStringLiteral("SELECT Name FROM Sites WHERE Name = ?"));
    // A plain statement's marker takes size 0; the long text below comes back as a column and not
    // through this parameter.
    query.addParameter("Name", DbType::WideText, DbDirection::Input, 0, text);
    EXPECT_EQ(query.open().field("Name").value(), DbValue(longText));
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Query).at(0).parameters.at(0).value, DbValue(text));
}

// A text longer than its declared size reaches the procedure whole, as the call escape sent it; an output keeps
// its declared size.
TEST_F(OdbcTdsTest, AnInputTextLongerThanItsSizeIsNotCut)
{
    // The script echoes the received input into the output, which ties what was sent to what is
    // read back.
    server.onCall("Save",
        [](const ScriptedCall& call) { return ScriptedReply().output("@strEcho", call.parameter("@strName")->value); });
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Save"));
    command.addParameter("@strName", DbType::WideText, DbDirection::Input, 5, "Longer than five");
    command.addParameter("@strEcho", DbType::WideText, DbDirection::Output, 8);
    command.execute();
    const DbParameter* sent = server.calls(ScriptedCall::Kind::Procedure).at(0).parameter("@strName");
    EXPECT_EQ(sent->value, DbValue("Longer than five"));
    // 16 is the length of "Longer than five": the declared size 5 was widened to the text's
    // length, not used to cut it.
    EXPECT_EQ(sent->size, 16);
    // The 8-character output size cuts the echo to its first 8 characters, "Longer t".
    EXPECT_EQ(command.parameter("@strEcho").asText(), QStringLiteral("Longer t"));
}

// Every SQL Server type a column can have reaches the layer as the value the program means.
TEST_F(OdbcTdsTest, EverySqlServerColumnTypeIsRead)
{
    // sent is what the script puts in the row; read is what the layer must give back for that
    // column.
    struct Case {
        const char* column;
        TdsColumnType type;
        DbValue sent;
        DbValue read;
    };
    const QString guid = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Every integer type, Bit included, comes back as qint64. The minimum int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal. Time is a fraction of a day
    // (0.75 is 18:00), and Guid travels as text.
    const std::vector<Case> cases = {
        { "Int", TdsColumnType::Int, -2147483647 - 1, qint64(-2147483647 - 1) },
        { "BigInt", TdsColumnType::BigInt, qint64(1) << 40, qint64(1) << 40 },
        { "SmallInt", TdsColumnType::SmallInt, -300, qint64(-300) },
        { "TinyInt", TdsColumnType::TinyInt, 255, qint64(255) },
        { "BitOn", TdsColumnType::Bit, 1, qint64(1) },
        { "BitOff", TdsColumnType::Bit, 0, qint64(0) },
        { "Float", TdsColumnType::Float, 1.0 / 3.0, 1.0 / 3.0 },
        { "Money", TdsColumnType::Money, 1234.5678, 1234.5678 },
        { "DateTime", TdsColumnType::DateTime, at(2023, 6, 1, 8, 30, 15, 500), at(2023, 6, 1, 8, 30, 15, 500) },
        { "DateTime2", TdsColumnType::DateTime2, at(2023, 6, 1, 8, 30, 15, 123), at(2023, 6, 1, 8, 30, 15, 123) },
        { "Date", TdsColumnType::Date, at(2023, 6, 1), at(2023, 6, 1) },
        { "Time", TdsColumnType::Time, DbValue::dateTime(0.75), DbValue::dateTime(0.75) },
        { "Guid", TdsColumnType::Guid, guid, guid },
        { "NVarChar", TdsColumnType::NVarChar, "Ärger", "Ärger" },
        { "NVarCharMax", TdsColumnType::NVarCharMax, QString(9000, u'x'), QString(9000, u'x') },
        { "VarChar", TdsColumnType::VarChar, "Café", "Café" },
        { "NullInt", TdsColumnType::Int, DbValue(), DbValue() },
    };
    QStringList names;
    std::vector<DbValue> row;
    for (const Case& c : cases) {
        names << QString::fromLatin1(c.column);
        row.push_back(c.sent);
        // The wire type is set per column name on tds before the reply is scripted; the row itself
        // carries only the values.
        tds.setColumnType(QString::fromLatin1(c.column), c.type);
    }
    // All columns go into a single row, so one open covers every type at once.
    server.on("SELECT * FROM Types", ScriptedReply().columns(names).row(row));
    auto connection = connect();
    DbCommand query(*connection, DbCommandKind::Text, QStringLiteral("SELECT * FROM Types"));
    DbRecordSet& rs = query.open();
    ASSERT_EQ(rs.recordCount(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(rs.field(QString::fromLatin1(c.column)).value(), c.read);
    }
}

// datetime keeps 1/300 s from 1753 on and counts its days from 1900-01-01, the program from 1899-12-30;
// datetime2 keeps the milliseconds. Values at both edges go out as parameters and come back as columns.
TEST_F(OdbcTdsTest, DateTimesAtThe1753And1900EdgesTravelBothWays)
{
    struct Case {
        DbValue value;
        // When no rounding is needed, the expected value equals the value sent.
        DbValue asDatetime; // after the server's 1/300 s rounding
    };
    // datetime counts 1/300 s ticks: 789 ms is 236.7 ticks, which becomes 237 ticks, read back as
    // 790 ms. The day 1899-12-30, the program's day zero, is day -2 on datetime's 1900-01-01
    // count.
    const std::vector<Case> cases = {
        { at(1753, 1, 1), at(1753, 1, 1) },
        { at(1899, 12, 30), at(1899, 12, 30) },
        { at(1899, 12, 31, 6, 0, 0), at(1899, 12, 31, 6, 0, 0) },
        { at(1900, 1, 1), at(1900, 1, 1) },
        { at(1900, 1, 1, 23, 59, 59, 997), at(1900, 1, 1, 23, 59, 59, 997) },
        { at(2024, 2, 29, 12, 34, 56, 789), at(2024, 2, 29, 12, 34, 56, 790) },
        { at(9999, 12, 31, 23, 59, 59, 997), at(9999, 12, 31, 23, 59, 59, 997) },
    };
    tds.setColumnType("AsDatetime", TdsColumnType::DateTime);
    tds.setColumnType("AsDatetime2", TdsColumnType::DateTime2);
    server.onCall("Stamp", [](const ScriptedCall& call) {
        const DbValue v = call.parameter("@dtmIn")->value;
        return ScriptedReply().columns({ "AsDatetime", "AsDatetime2" }).row({ v, v }).output("@dtmOut", v);
    });
    auto connection = connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.display().toStdString());
        // Clears the record so that at(0) below is this iteration's call and not the first one.
        server.clearCalls();
        DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Stamp"));
        command.addParameter("@dtmIn", DbType::DateTime, DbDirection::Input, 0, c.value);
        command.addParameter("@dtmOut", DbType::DateTime, DbDirection::Output, 0);
        DbRecordSet& rs = command.open();
        // The parameter travelled as datetime, so even the value the script received is already
        // rounded. That is also why the datetime2 column echoes the rounded value.
        EXPECT_EQ(server.calls(ScriptedCall::Kind::Procedure).at(0).parameter("@dtmIn")->value, c.asDatetime);
        EXPECT_EQ(rs.field("AsDatetime").value(), c.asDatetime);
        EXPECT_EQ(rs.field("AsDatetime2").value(), c.asDatetime);
        EXPECT_EQ(command.parameter("@dtmOut").value, c.asDatetime);
    }
}

TEST_F(OdbcTdsTest, InformationalMessagesOfARestoreArriveAndTheCallSucceeds)
{
    const QString restore = QStringLiteral("RESTORE DATABASE [Pelm] FROM DISK = ?");
    server.on(restore,
        ScriptedReply()
            .message(3211, "10 percent processed.")
            .message(3211, "100 percent processed.")
            .message(3014, "RESTORE DATABASE successfully processed 368 pages in 0.120 seconds (23.958 MB/sec)."));
    auto connection = connect();
    std::vector<DbMessage> seen;
    // The handler keeps a reference to seen, which stays in scope until the checks below run.
    connection->setInfoMessageHandler([&](const DbMessage& m) { seen.push_back(m); });
    DbCommand command(*connection, DbCommandKind::Text, restore);
    command.addParameter("File", DbType::WideText, DbDirection::Input, 260, "/var/backups/pelm.bak");
    // None of the three messages carries a state, so they arrive as information and execute must
    // not throw.
    ASSERT_NO_THROW(command.execute());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].number, 3211);
    EXPECT_EQ(seen[0].description, QStringLiteral("10 percent processed."));
    EXPECT_EQ(seen[2].number, 3014);
    EXPECT_TRUE(seen[2].description.startsWith("RESTORE DATABASE successfully processed"));
}

TEST_F(OdbcTdsTest, ServerErrorsFailTheCallWithTheirNumberAndText)
{
    server.on("Broken", ScriptedReply().fail("Violation of PRIMARY KEY constraint 'PK_Sites'.", 2627));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Broken"));
    command.addParameter("@intID", DbType::Integer, DbDirection::Input, 0, 1);
    try {
        command.execute();
        FAIL() << "the error did not reach the caller";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Violation of PRIMARY KEY constraint 'PK_Sites'."));
        // Both the server's text and its native number 2627 reach DbError unchanged.
        EXPECT_EQ(e.nativeCode(), 2627);
    }
    // An unscripted procedure fails as a server's unknown procedure does; the connection stays usable.
    DbCommand missing(*connection, DbCommandKind::StoredProcedure, QStringLiteral("NoSuchProc"));
    EXPECT_THROW(missing.execute(), DbError);
    // The probe after the failures shows that an error fails only the call, not the session.
    EXPECT_NO_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")));
}

TEST_F(OdbcTdsTest, AFailureAfterInformationReportsTheErrorNotTheInformation)
{
    // A restore batch starts with USE [master]: its "Changed database context" arrives before the error that
    // ends the batch, and must not stand in for it (the driver manager ranks the error first).
    const QString restore = QStringLiteral("RESTORE DATABASE [Pelm] FROM DISK = ?");
    // Only the two later messages carry the state "42000". The expected native code 3201 is the
    // first of those two, not the leading 5701 and not the final 3013.
    server.on(restore,
        ScriptedReply()
            .message(5701, "Changed database context to 'master'.")
            .message(3201, "Cannot open backup device '/var/backups/pelm.bak'.", "42000")
            .message(3013, "RESTORE DATABASE is terminating abnormally.", "42000"));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::Text, restore);
    command.addParameter("File", DbType::WideText, DbDirection::Input, 260, "/var/backups/pelm.bak");
    try {
        command.execute();
        FAIL() << "the restore's errors did not fail the call";
    } catch (const DbError& e) {
        EXPECT_EQ(e.nativeCode(), 3201);
        EXPECT_EQ(e.message(), QStringLiteral("Cannot open backup device '/var/backups/pelm.bak'."));
    }
}

TEST_F(OdbcTdsTest, ACancelEndsACallTheServerHolds)
{
    // The script holds the reply for 20 seconds, far longer than the test should take.
    server.on("Slow", ScriptedReply().delay(20000).output("@intDone", 1));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Slow"));
    command.addParameter("@intDone", DbType::Integer, DbDirection::Output, 0);
    // With the time-out at 0, this test expects the cancel, not a time-out, to end the call.
    command.setTimeout(0);
    // The command is used from two threads: the main thread blocks in execute while this one
    // cancels it. The poll waits at most 500 × 10 ms = 5 s for the procedure to be recorded, then
    // 100 ms more so that execute is waiting on the reply.
    std::thread canceller([&] {
        // Cancel once the server holds the call (bounded).
        for (int i = 0; i < 500 && server.calls(ScriptedCall::Kind::Procedure).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        command.cancel();
    });
    EXPECT_THROW(command.execute(), DbError);
    // Joined only after execute has returned, so the thread cannot outlive the command it refers
    // to.
    canceller.join();
    // Exactly one Cancel reached the server, so the cancel went over the wire and did not just
    // abandon the local wait.
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Cancel).size(), 1u);
    // The connection answers again after the cancel.
    EXPECT_NO_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")));
}

TEST_F(OdbcTdsTest, ACommandTimeOutCancelsTheCallOnTheServer)
{
    server.on("Slow", ScriptedReply().delay(20000));
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Slow"));
    // A one-second time-out against the 20-second delay.
    command.setTimeout(1);
    try {
        command.execute();
        FAIL() << "the call did not time out";
    } catch (const DbError& e) {
        // HYT00 is the ODBC state for an expired time-out. Checking the state separates this
        // failure from a cancel or a broken link.
        EXPECT_EQ(e.state(), QStringLiteral("HYT00")) << e.message().toStdString();
    }
    // On time-out the layer also cancels the call on the server, which is what keeps the
    // connection usable for the probe that follows.
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Cancel).size(), 1u);
    EXPECT_NO_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")));
}

TEST_F(OdbcTdsTest, TheServerClosingTheLinkInTheMiddleOfAReplyFailsTheCallAndAReopenServesAgain)
{
    // once drops the link only on the first Drop call, so a later session is not affected.
    server.once("Drop", ScriptedReply().dropsConnection());
    auto connection = connect();
    DbCommand command(*connection, DbCommandKind::StoredProcedure, QStringLiteral("Drop"));
    EXPECT_THROW(command.execute(), DbError);
    // After the drop the connection is broken, so the probe fails as well until the connection is
    // reopened.
    EXPECT_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")), DbError);
    connection->close();
    connection->open();
    EXPECT_NO_THROW(connection->execute(QStringLiteral("SELECT 1 FROM Information")));
}

TEST_F(OdbcTdsTest, ARefusedLoginFailsTheOpenWithTheServersTextAndNoPassword)
{
    // The refusal is scripted with a count of 1, and the final open() below is expected to log in.
    server.failOpen(QStringLiteral("Login failed for user 'pelm'."), 1);
    DbConnection connection(tds.connectionString());
    try {
        connection.open();
        FAIL() << "the login was not refused";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Login failed for user 'pelm'."))) << e.message().toStdString();
        // The error text must not leak the password from the connection string.
        EXPECT_FALSE(e.message().contains(ScriptedServer::password()));
    }
    EXPECT_NO_THROW(connection.open());
}

TEST_F(OdbcTdsTest, ALoginTheServerNeverAnswersTimesOut)
{
    // The server takes the connection but never answers the login.
    tds.setSilent(true);
    // Connect Timeout=1 is appended to the test server's string, so the open should end after
    // about a second, far below the 30 s bound.
    DbConnection connection(tds.connectionString() + QStringLiteral(";Connect Timeout=1"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(connection.open(), DbError);
    // Bounded: the time-out ended the wait, not the test's own limit.
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST_F(OdbcTdsTest, TheProcedureListComesFromTheCatalogueWithGroupNumbers)
{
    server.setProcedureNames({ "ReportingGet;1", "DevicesGet;1" });
    auto connection = connect();
    // Names keep their ";1" group suffixes and the order the catalogue gave them.
    EXPECT_EQ(connection->procedureNames(), QStringList({ "ReportingGet;1", "DevicesGet;1" }));
    // One ProcedureList call shows that the list came from a single catalogue query.
    EXPECT_EQ(server.calls(ScriptedCall::Kind::ProcedureList).size(), 1u);
}

// A statement the driver prepares (SQLPrepare, then SQLExecute twice) goes as sp_prepexec and sp_execute with its
// handle, and each execution reaches the script as the statement with its "?" marker.
TEST_F(OdbcTdsTest, APreparedStatementRunsAgainByItsHandle)
{
    // The reply is built from the received parameter, so site 4 yields "Site 4"; the value must
    // therefore reach the script on each execution.
    server.onCall("SELECT Name FROM Sites WHERE SiteID = ?", [](const ScriptedCall& call) {
        return ScriptedReply()
            .columns({ "Name" })
            .row({ QStringLiteral("Site %1").arg(call.parameters.at(0).value.toInt()) });
    });
    // Converts the program's ADO-style string into the driver form that SQLDriverConnect accepts.
    const auto driver = DbConnectionString::toDriverForm(tds.connectionString());
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // ODBC requires the version attribute on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    const QByteArray connect = driver.text.toUtf8();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(
        dbc, nullptr, (SQLCHAR*)connect.constData(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)"SELECT Name FROM Sites WHERE SiteID = ?", SQL_NTS)));
    SQLINTEGER id = 0;
    SQLLEN idLength = 0;
    // The parameter is bound once, by address: setting id before each SQLExecute sends the new
    // value. An idLength of 0 is neither null nor data-at-execution, so id is read as a fixed-size
    // integer.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, sizeof id, &idLength)));
    for (const int site : { 4, 9 }) {
        id = site;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
        char name[64] = {};
        SQLLEN nameLength = 0;
        // The 64-byte buffer holds "Site 9" with its terminator.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength)));
        EXPECT_EQ(QString::fromUtf8(name), QStringLiteral("Site %1").arg(site));
        // SQL_CLOSE closes the cursor but keeps the prepared statement and its binding. Without
        // it, the second SQLExecute would fail on the still-open cursor.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Handles are freed child first: the statement, then the disconnect, the connection and the
    // environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    const auto queries = server.calls(ScriptedCall::Kind::Query);
    ASSERT_EQ(queries.size(), 2u);
    for (size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].text, QStringLiteral("SELECT Name FROM Sites WHERE SiteID = ?"));
        // prepared marks an execution that arrived through sp_prepexec or sp_execute. It is set on
        // both, so the statement's text is recovered from its handle on the second run.
        EXPECT_TRUE(queries[i].prepared);
        ASSERT_EQ(queries[i].parameters.size(), 1u);
        EXPECT_EQ(queries[i].parameters[0].value, DbValue(i == 0 ? 4 : 9));
    }
}
