/*
 * Tests the maintenance operations that run fixed SQL on the main connection: marking, counting,
 * clearing and deleting rows by status code, the Flow XML export, backup, restore, ExecuteSql and
 * the transaction log calls. Statement texts are compared character for character with constants,
 * including their spaces and \r\n line ends. Scripted server messages, some carrying a third
 * argument and some not, show which ones reach the error text. The restore tests install the
 * shipped defaults and restore script into the program folder and check the filled script's shape
 * and order. They also confirm it runs on a connection opened and closed around it. Cases that
 * need a statement to succeed while carrying error messages are skipped when running through the
 * TDS driver.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "core/Configuration.h"
#include "platform/DateTime.h"
#include "sqlstore/SqlStoreFields.h"

#include <QFile>
#include <algorithm>

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

class FlowStatusMaintenanceTest : public SqlStoreFixture {
protected:
    // The program folder as the install lays it out: the defaults file and the shipped restore script.
    void installProgramFiles()
    {
        // Each file is removed before the copy, because QFile::copy does not overwrite and a case
        // may have damaged the script.
        for (const QString& name : { QStringLiteral("PelmDefaults.xml"), ScriptName }) {
            QFile::remove(programPath() + name);
            ASSERT_TRUE(
                QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/") + name, programPath() + name))
                << name.toStdString();
        }
    }

    // The restore script's file name exactly as shipped in the resources folder.
    static inline const QString ScriptName = QStringLiteral("Restore (0x9E19).sql.enc");
};

// The exact texts the store sends for table Flow and status 9, trailing spaces and \r\n included,
// so any change to the wording shows.
const QString ClearFlow = QStringLiteral("UPDATE [dbo].[Flow] \r\nSET StatusCode = NULL \r\nWHERE StatusCode = 9\r\n");
// The 13:00–14:00 period below is widened to whole-day bounds, from midnight of 24 November to
// midnight of 25 November.
const QString SetFlow = QStringLiteral("UPDATE [dbo].[Flow] \r\nSET StatusCode = 9\r\nWHERE StartDateTime >= "
                                       "'2024-11-24T00:00:00' \r\nAND EndDateTime <= '2024-11-25T00:00:00' \r\n");
const QString CountFlow = QStringLiteral("SELECT COUNT (*) FROM Flow WHERE StatusCode = 9\r\n");
const QString FlowXml = QStringLiteral("DECLARE @XML_Data XML\r\nSET @XML_Data = (SELECT * FROM [dbo].[Flow] WHERE "
                                       "StatusCode = 9 FOR XML AUTO)\r\nSELECT CAST(@XML_Data AS NVARCHAR(MAX))\r\n");

// A reply with one column and one row, which is the shape the count and XML statements read.
ScriptedReply oneValue(const DbValue& value) { return ScriptedReply().columns({ QStringLiteral("c") }).row({ value }); }

// The restore statement the filled script has the server build: the media password clause stands as the one
// double-quoted text, and the script joins what is left of it (without its "WITH ") to REPLACE.
QString restoreStatementOf(const QString& script, const QString& database)
{
    // For a clause of "WITH MEDIAPASSWORD = 'x'", mid(5) leaves "MEDIAPASSWORD = 'x'". That gives
    // "RESTORE DATABASE [Pelm_2] FROM DISK = @file WITH REPLACE, MEDIAPASSWORD = 'x';", and an
    // empty clause gives the statement ending in "REPLACE;".
    const qsizetype open = script.indexOf(u'"');
    const qsizetype close = script.indexOf(u'"', open + 1);
    if (open < 0 || close < 0 || script.indexOf(u'"', close + 1) >= 0)
        return QStringLiteral("not one double-quoted text");
    const QString clause = script.mid(open + 1, close - open - 1).trimmed();
    if (!clause.isEmpty() && !clause.startsWith(QStringLiteral("WITH ")))
        return QStringLiteral("a clause that does not start with WITH");
    return QStringLiteral("RESTORE DATABASE [%1] FROM DISK = @file WITH REPLACE").arg(database)
        + (clause.isEmpty() ? QString() : QStringLiteral(", ") + clause.mid(5)) + u';';
}

// A one-hour period on 24 November, which the mark statement turns into that day's bounds.
const double PeriodStart = DateTime::encodeDateTime(2024, 11, 24, 13, 0).value();
const double PeriodEnd = DateTime::encodeDateTime(2024, 11, 24, 14, 0).value();

} // namespace

TEST_F(FlowStatusMaintenanceTest, ExtractMarksCountsAndReadsWithTheStatementsAsWritten)
{
    main.on(CountFlow, oneValue(3));
    main.on(FlowXml, oneValue("<Flow DeviceKey=\"1\" StartDateTime=\"2024-11-24T10:00:00\"/>"));
    store = makeStore(false);
    QString xml = QStringLiteral("kept:");
    QString error;
    // The result is the marked count of 3, and the XML is appended after the caller's "kept:".
    EXPECT_EQ(store->ExtractFlowXml(QStringLiteral("Flow"), xml, PeriodStart, PeriodEnd, error), 3);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(xml, QStringLiteral("kept:<Flow DeviceKey=\"1\" StartDateTime=\"2024-11-24T10:00:00\"/>"));
    // No probe and no drop: the statements open the connection themselves.
    EXPECT_EQ(callKinds(main.calls()), "OQQQQ");
    const auto calls = main.calls(Kind::Query);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, ClearFlow);
    EXPECT_EQ(calls[1].text, SetFlow);
    EXPECT_EQ(calls[2].text, CountFlow);
    EXPECT_EQ(calls[3].text, FlowXml);
    for (const ScriptedCall& call : calls) {
        // All four statements carry table, status and times in their text, with no bound
        // parameters and a 600 second timeout.
        EXPECT_TIMEOUT(call, 600);
        EXPECT_TRUE(call.parameters.empty());
    }
}

TEST_F(FlowStatusMaintenanceTest, ExtractOutcomes)
{
    struct Case {
        const char* label;
        std::vector<std::pair<QString, ScriptedReply>> replies;
        int result;
        size_t statements;
        const char* error;
    };
    // The result is -1 unless rows are counted and the XML has a StartDateTime. An error message
    // stops the clear after its one statement, but a failed mark still goes on to the count. Error
    // texts are built as code, space, message, space.
    const Case cases[] = {
        // The earlier marks are cleared even though nothing is exported.
        { "empty period", { { CountFlow, oneValue(0) } }, -1, 3, "" },
        { "no Flow row marked gives NULL", { { CountFlow, oneValue(2) }, { FlowXml, oneValue(DbValue()) } }, -1, 4,
            "" },
        { "XML without StartDateTime", { { CountFlow, oneValue(2) }, { FlowXml, oneValue("<Flow/>") } }, -1, 4, "" },
        { "an error among the messages fails the clear",
            { { ClearFlow,
                ScriptedReply()
                    .message(5701, QStringLiteral("Changed database context to 'Pelm'."))
                    .message(547, QStringLiteral("conflicted"), QStringLiteral("23000")) } },
            -1, 1, "547 conflicted " },
        { "an error among the messages of the mark gives 0",
            { { SetFlow,
                  ScriptedReply().message(8115, QStringLiteral("Arithmetic overflow"), QStringLiteral("22003")) },
                { CountFlow, oneValue(4) } },
            -1, 3, "8115 Arithmetic overflow " },
        // Severity 10 or less is the server talking: the export goes on and the text stays clean.
        { "information on every statement",
            { { ClearFlow, ScriptedReply().message(5701, QStringLiteral("Changed database context to 'Pelm'.")) },
                { SetFlow,
                    ScriptedReply().message(
                        8153, QStringLiteral("Null value is eliminated."), QStringLiteral("01003")) },
                { CountFlow, oneValue(2).message(0, QStringLiteral("counted")) },
                { FlowXml,
                    oneValue("<Flow StartDateTime=\"2024-11-24T08:00:00\"/>").message(0, QStringLiteral("xml")) } },
            2, 4, "" },
        { "count fails", { { CountFlow, ScriptedReply().fail(QStringLiteral("Invalid object name")) } }, -1, 3,
            "Invalid object name" },
    };
    for (const Case& c : cases) {
        // These cases need errors among the messages of a successful statement, which only the
        // scripted back-end can deliver.
        if (throughTds() && std::any_of(c.replies.begin(), c.replies.end(), [](const auto& r) {
                return tdstest::errorsAmongMessagesOfASuccess(r.second);
            }))
            continue;
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        for (const auto& [text, reply] : c.replies)
            server.on(text, reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QString xml;
            QString error;
            EXPECT_EQ(handler.ExtractFlowXml(QStringLiteral("Flow"), xml, PeriodStart, PeriodEnd, error), c.result);
            // An empty expected text means the error argument must stay empty.
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            EXPECT_EQ(server.calls(Kind::Query).size(), c.statements);
            // None of the outcomes, failures included, drops the connection.
            EXPECT_TRUE(handler.MainConnection.isOpen());
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(FlowStatusMaintenanceTest, SingleOperationsReportServerMessagesAndFailures)
{
    store = makeStore(false);
    const QString deleteCounts = QStringLiteral("DELETE FROM [dbo].[Counts] \r\nWHERE StatusCode = 4\r\n");
    QString error;
    // Errors among the messages of a statement that still succeeded: only the scripted back-end answers so.
    if (!throughTds()) {
        main.once(deleteCounts,
            ScriptedReply()
                .message(547, QStringLiteral("conflicted"), QStringLiteral("23000"))
                .message(3621, QStringLiteral("The statement has been terminated.")));
        error = QStringLiteral("before ");
        EXPECT_FALSE(store->DeleteByStatusCode(QStringLiteral("Counts"), 4, error));
        // Only the message with a third argument counts as an error. It is appended to "before "
        // as "547 conflicted ", and the 3621 note is left out.
        EXPECT_EQ(error, QStringLiteral("before 547 conflicted "));
    }
    main.once(deleteCounts, ScriptedReply().message(5701, QStringLiteral("Changed database context to 'Pelm'.")));
    error.clear();
    // A message with no third argument does not fail the delete, and the text stays empty.
    EXPECT_TRUE(store->DeleteByStatusCode(QStringLiteral("Counts"), 4, error));
    EXPECT_EQ(error, QString());

    // The count stands whatever the messages; only errors reach the text (the scripted back-end alone delivers
    // an error without failing the statement).
    if (!throughTds()) {
        main.on(QStringLiteral("SELECT COUNT (*) FROM Counts WHERE StatusCode = 4\r\n"),
            oneValue(12)
                .message(1, QStringLiteral("note"))
                .message(8134, QStringLiteral("Divide by zero error encountered."), QStringLiteral("22012")));
        error.clear();
        // The count of 12 is returned despite the error among the messages, and only the 8134
        // error reaches the text.
        EXPECT_EQ(store->CountStatusCode(QStringLiteral("Counts"), 4, error), 12);
        EXPECT_EQ(error, QStringLiteral("8134 Divide by zero error encountered. "));
    }

    main.on(QStringLiteral("UPDATE [dbo].[Counts] \r\nSET StatusCode = NULL \r\nWHERE StatusCode = 4\r\n"),
        ScriptedReply().fail(QStringLiteral("timeout")));
    error.clear();
    // A failing statement gives false with the server's text as the error.
    EXPECT_FALSE(store->ClearStatusCode(QStringLiteral("Counts"), 4, error));
    EXPECT_EQ(error, QStringLiteral("timeout"));
    // Never dropped by these operations.
    EXPECT_TRUE(store->MainConnection.isOpen());
    EXPECT_EQ(callKinds(main.calls()).find('C'), std::string::npos);
}

TEST_F(FlowStatusMaintenanceTest, TableNamesThatAreNoPlainIdentifierAreRefusedBeforeAnythingIsSent)
{
    store = makeStore(false);
    // Each name would break out of or widen the bracketed identifier: a closing bracket, a schema
    // prefix, a space, nothing at all, brackets or a quote.
    for (const char* name : { "Flow]; DROP TABLE Users; --", "dbo.Flow", "Flow Table", "", "[Flow]", "Fl'ow" }) {
        SCOPED_TRACE(name);
        const QString table = QString::fromUtf8(name);
        QString error;
        QString xml;
        EXPECT_FALSE(store->ClearStatusCode(table, 9, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid table name"))) << error.toStdString();
        error.clear();
        // SetStatusCode and CountStatusCode refuse with -1 and the ExtractFlowXml call with -1
        // too, each with an error text.
        EXPECT_EQ(store->SetStatusCode(table, 9, PeriodStart, PeriodEnd, error), -1);
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_EQ(store->CountStatusCode(table, 9, error), -1);
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(store->DeleteByStatusCode(table, 9, error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_EQ(store->ExtractFlowXml(table, xml, PeriodStart, PeriodEnd, error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
    // Validation runs before the connection is needed, so the server saw not even an open.
    EXPECT_TRUE(main.calls().empty());
}

TEST_F(FlowStatusMaintenanceTest, BackupPassesNamesAndReportsTheMessageAlone)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool result;
        int code;
        const char* error;
        bool dropped;
    };
    // The code comes from @intErrorCode and the text from @strErrorMessage alone. When the call
    // itself fails, the code becomes -1 and the connection is dropped.
    const Case cases[] = {
        { "done", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "Backed up"), true, 0,
            "Backed up", false },
        { "refused with 3", ScriptedReply().output("@intErrorCode", 3).output("@strErrorMessage", "Disk full"), false,
            3, "Disk full", false },
        { "call fails", ScriptedReply().fail(QStringLiteral("access denied")), false, -1, "access denied", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("BackupDB"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            int code = 77;
            QString error;
            EXPECT_EQ(
                handler.BackupDatabase(QStringLiteral("Pelm"), QStringLiteral("D:\\b.bak"), code, error), c.result);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            // The backup procedure runs with a timeout of 0.
            EXPECT_TIMEOUT(calls[0], 0);
            ASSERT_EQ(calls[0].parameters.size(), 4u);
            EXPECT_EQ(calls[0].parameters[0].value, DbValue("Pelm"));
            EXPECT_EQ(calls[0].parameters[1].value, DbValue("D:\\b.bak"));
            // The bound size is the file name's length: "D:\b.bak" has 8 characters.
            EXPECT_EQ(calls[0].parameters[1].size, 8);
            // The third parameter is sent in and out, so the procedure can overwrite the value
            // passed.
            EXPECT_EQ(calls[0].parameters[2].direction, DbDirection::InputOutput);
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(FlowStatusMaintenanceTest, RestoreConnectionStringLosesItsDatabase)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Only a part whose key is exactly "Initial Catalog" is removed, so a leading space or lower
    // case keeps it. Quoted values keep their semicolons, \r\n also separates parts, empty parts
    // vanish, and a ";" ends the result unless it is empty.
    const Case cases[] = {
        { "Provider=SQLOLEDB.1;Initial Catalog=Pelm;Data Source=db1", "Provider=SQLOLEDB.1;Data Source=db1;" },
        { "Provider=P; Initial Catalog=Pelm;Data Source=db1;", "Provider=P; Initial Catalog=Pelm;Data Source=db1;" },
        { "Password='a;b';Initial Catalog=X\r\nData Source=\"c;d\"", "Password='a;b';Data Source=\"c;d\";" },
        { ";;initial catalog=x;;", "initial catalog=x;" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlstore::restoreConnectionString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(FlowStatusMaintenanceTest, RestoreFillsTheShippedScriptOnAConnectionOfItsOwn)
{
    installProgramFiles();
    Configuration defaults(programPath() + QStringLiteral("PelmDefaults.xml"));
    // The media password comes from the installed defaults file; it must be 11 ASCII letters or
    // digits.
    const QString password = defaults.ReadString(QStringLiteral("Database"), QStringLiteral("MediaPassword"), {});
    ASSERT_EQ(password.size(), 11);
    for (const QChar ch : password)
        EXPECT_TRUE(ch.isLetterOrNumber() && ch.unicode() < 0x80);

    // This connection string names a database, so the restore cannot run on a connection bound to
    // it.
    writeGlobal(configPath(), connectionStringOf(main) + QStringLiteral(";Initial Catalog=Pelm"), QString());
    store = std::make_unique<DatabaseHandler>(configPath(), 0, 14);
    for (const bool protectedBackup : { true, false }) {
        SCOPED_TRACE(protectedBackup ? "with the media password" : "without");
        main.clearCalls();
        int code = 5;
        QString error = QStringLiteral("old");
        // The quote in the path tests the quoting inside the script.
        ASSERT_TRUE(store->RestoreDatabase(
            QStringLiteral("Pelm_2"), QStringLiteral("D:\\O'Neil backups\\p.bak"), protectedBackup, code, error));
        // A successful restore leaves both the code and the error text exactly as the caller
        // passed them.
        EXPECT_EQ(code, 5);
        EXPECT_EQ(error, QStringLiteral("old"));
        const auto queries = main.calls(Kind::Query);
        ASSERT_EQ(queries.size(), 1u);
        const QString script = queries[0].text;
        EXPECT_TIMEOUT(queries[0], 0);
        EXPECT_FALSE(script.contains(QStringLiteral("<%")));
        // The quote is doubled inside the N'...' literal, so "O'Neil" becomes "O''Neil".
        EXPECT_TRUE(script.contains(QStringLiteral("@file = N'D:\\O''Neil backups\\p.bak'")));
        EXPECT_FALSE(script.contains(QStringLiteral("GO\n")));
        EXPECT_EQ(script.contains(QStringLiteral("WITH MEDIAPASSWORD = '") + password + u'\''), protectedBackup);
        // Without a protected backup, no trace of the password clause is left.
        EXPECT_EQ(script.contains(QStringLiteral("MEDIAPASSWORD")), protectedBackup);
        // Over the existing database, whichever the backup: the clause, or what its removal leaves, is a text of its
        // own (double quotes need QUOTED_IDENTIFIER off for that one declaration), joined to REPLACE.
        EXPECT_EQ(restoreStatementOf(script, QStringLiteral("Pelm_2")),
            protectedBackup ? QStringLiteral("RESTORE DATABASE [Pelm_2] FROM DISK = @file WITH REPLACE, "
                                             "MEDIAPASSWORD = '%1';")
                                  .arg(password)
                            : QStringLiteral("RESTORE DATABASE [Pelm_2] FROM DISK = @file WITH REPLACE;"));
        const qsizetype off = script.indexOf(QStringLiteral("SET QUOTED_IDENTIFIER OFF;"));
        const qsizetype on = script.indexOf(QStringLiteral("SET QUOTED_IDENTIFIER ON;"));
        // Quoted identifiers are switched off before the first double quote and back on after the
        // last one.
        EXPECT_TRUE(off >= 0 && off < script.indexOf(u'"') && script.lastIndexOf(u'"') < on);
        EXPECT_TRUE(script.contains(QStringLiteral("N'RESTORE DATABASE [Pelm_2] FROM DISK = @file WITH REPLACE'")));
        // Every error of the restore reaches the caller in the server's order, the first one saying why: nothing
        // catches them, and the database is opened to every user again after the restore whatever its outcome.
        for (const char* swallows : { "BEGIN TRY", "BEGIN CATCH", "THROW", "RAISERROR" })
            EXPECT_FALSE(script.contains(QLatin1String(swallows), Qt::CaseInsensitive)) << swallows;
        const qsizetype single = script.indexOf(QStringLiteral("SET SINGLE_USER WITH ROLLBACK IMMEDIATE;"));
        const qsizetype restore = script.indexOf(QStringLiteral("EXEC sp_executesql @restore"));
        const qsizetype multi = script.indexOf(QStringLiteral("SET MULTI_USER;"));
        // Single-user mode comes before the restore is executed, and multi-user mode after it.
        EXPECT_TRUE(single >= 0 && single < restore && restore < multi) << script.toStdString();
        // Its own connection, opened and closed around the script; the main connection is never used.
        settle(main);
        // The one script runs between its own open and close; the main connection was never
        // opened.
        EXPECT_EQ(callKinds(main.calls()), "OQC");
        EXPECT_FALSE(store->MainConnection.isOpen());
    }
}

// A restore that fails sends several errors: the first says why, the last only that the restore stopped. Through the
// real driver (the TDS server of the tests in front of the scripted server) the caller gets the first.
TEST_F(FlowStatusMaintenanceTest, RestoreReportsTheServersFirstErrorThroughTheDriver)
{
    installProgramFiles();
    ScriptedServer server;
    // The TDS test server sits in front of the scripted server, so errors travel through the real
    // driver.
    tdstest::TdsTestServer tds { server };
    tds.start();
    writeGlobal(configPath(), tds.connectionString(), QString());
    {
        DatabaseHandler handler(configPath(), 0, 14);
        int code = 0;
        QString error;
        // A first, successful run is needed only to learn the exact script text, which the next
        // reply is keyed on.
        ASSERT_TRUE(handler.RestoreDatabase(QStringLiteral("Pelm"), QStringLiteral("/gone/p.bak"), false, code, error));
        const QString cause
            = QStringLiteral("Cannot open backup device '/gone/p.bak'. Operating system error 2(The system cannot find "
                             "the file specified.).");
        server.on(server.calls(Kind::Query).at(0).text,
            ScriptedReply()
                .message(5701, QStringLiteral("Changed database context to 'master'."))
                .message(3201, cause, QStringLiteral("42000"))
                .message(3013, QStringLiteral("RESTORE DATABASE is terminating abnormally."), QStringLiteral("42000")));
        error = QStringLiteral("old");
        EXPECT_FALSE(
            handler.RestoreDatabase(QStringLiteral("Pelm"), QStringLiteral("/gone/p.bak"), false, code, error));
        // A failed restore sets the code to -1 and gives only the first error's text, without the
        // 5701 note or the closing 3013.
        EXPECT_EQ(code, -1);
        EXPECT_EQ(error, cause);
        EXPECT_FALSE(handler.MainConnection.isOpen());
    }
    // Once the TDS side is idle and stopped, the restore's own connection is shown closed.
    EXPECT_TRUE(tds.waitIdle());
    tds.stop();
    EXPECT_EQ(server.openConnections(), 0);
}

// What a server sends while a restore goes well: the change of database, the progress and the closing
// report, all of severity 10 or less. The restore has succeeded and says so.
TEST_F(FlowStatusMaintenanceTest, RestoreWithProgressMessagesSucceeds)
{
    installProgramFiles();
    writeGlobal(configPath(), main.connectionString(), QString());
    store = std::make_unique<DatabaseHandler>(configPath(), 0, 14);
    int code = 5;
    QString error = QStringLiteral("old");
    // The first run only captures the script text so that the messages can be scripted for it.
    ASSERT_TRUE(store->RestoreDatabase(QStringLiteral("Pelm"), QStringLiteral("p.bak"), false, code, error));
    const QString script = main.calls(Kind::Query).at(0).text;
    main.on(script,
        ScriptedReply()
            .message(5701, QStringLiteral("Changed database context to 'master'."))
            .message(3211, QStringLiteral("10 percent processed."))
            .message(3211, QStringLiteral("100 percent processed."))
            .message(4035, QStringLiteral("Processed 368 pages for database 'Pelm', file 'Pelm' on file 1."))
            .message(3014,
                QStringLiteral("RESTORE DATABASE successfully processed 370 pages in 0.051 seconds (56.586 MB/sec).")));
    EXPECT_TRUE(store->RestoreDatabase(QStringLiteral("Pelm"), QStringLiteral("p.bak"), false, code, error));
    // Progress notes alone do not fail the restore, and the code and text stay untouched.
    EXPECT_EQ(code, 5);
    EXPECT_EQ(error, QStringLiteral("old"));
    EXPECT_EQ(main.calls(Kind::Query).size(), 2u);
}

TEST_F(FlowStatusMaintenanceTest, RestoreRefusals)
{
    struct Case {
        const char* label;
        const char* database;
        const char* file;
        bool damagedScript;
        ScriptedReply reply;
        const char* error; // the start of it
        bool sent;
    };
    // A damaged script or an invalid name is refused before anything is sent. An error message,
    // though, is appended straight after "old" with no separator.
    const Case cases[] = {
        { "script does not match its name", "Pelm", "p.bak", true, ScriptedReply(), "Invalid restore file.", false },
        { "database name with a bracket", "Pelm]; DROP DATABASE x; --", "p.bak", false, ScriptedReply(),
            "Invalid database name", false },
        { "qualified database name", "a.b", "p.bak", false, ScriptedReply(), "Invalid database name", false },
        { "file name with a line break", "Pelm", "p.bak\n';--", false, ScriptedReply(), "Invalid backup file name",
            false },
        // Errors the driver delivered without failing the statement; the progress before them stays out.
        { "server errors among the messages fail the restore", "Pelm", "p.bak", false,
            ScriptedReply()
                .message(5701, QStringLiteral("Changed database context to 'master'."))
                .message(3201, QStringLiteral("Cannot open backup device."), QStringLiteral("42000"))
                .message(3013, QStringLiteral("RESTORE DATABASE is terminating abnormally."), QStringLiteral("42000")),
            "old3201 Cannot open backup device. 3013 RESTORE DATABASE is terminating abnormally. ", true },
        { "restore error after its progress", "Pelm", "p.bak", false,
            ScriptedReply()
                .message(3211, QStringLiteral("10 percent processed."))
                .fail(QStringLiteral("RESTORE DATABASE is terminating abnormally."), 3013),
            "RESTORE DATABASE is terminating abnormally.", true },
        { "script fails", "Pelm", "p.bak", false, ScriptedReply().fail(QStringLiteral("Exclusive access")),
            "Exclusive access", true },
    };
    for (const Case& c : cases) {
        // Only the scripted back-end can deliver errors without failing the statement.
        if (throughTds() && tdstest::errorsAmongMessagesOfASuccess(c.reply))
            continue;
        SCOPED_TRACE(c.label);
        installProgramFiles();
        if (c.damagedScript) {
            QFile file(programPath() + ScriptName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Plain text in place of the shipped script makes it fail its check, giving "Invalid
            // restore file."
            file.write("not the scrambled script");
        }
        ScriptedServer server;
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            if (c.sent) {
                // Script the reply for the text the restore is going to send.
                int scratchCode = 0;
                QString scratch;
                ASSERT_TRUE(handler.RestoreDatabase(
                    QString::fromUtf8(c.database), QString::fromUtf8(c.file), false, scratchCode, scratch));
                server.on(server.calls(Kind::Query).at(0).text, c.reply);
                server.clearCalls();
            }
            int code = 0;
            QString error = QStringLiteral("old");
            EXPECT_FALSE(
                handler.RestoreDatabase(QString::fromUtf8(c.database), QString::fromUtf8(c.file), false, code, error));
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
            // The refusals sent nothing; the other cases sent their one script.
            EXPECT_EQ(server.calls(Kind::Query).size(), c.sent ? 1u : 0u);
            settle(server);
            // Every outcome closes the restore's own connection.
            EXPECT_EQ(server.openConnections(), 0);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(FlowStatusMaintenanceTest, ExecuteSqlGivesOneLinePerServerMessage)
{
    main.on(QStringLiteral("RebuildIndexes"),
        ScriptedReply()
            .message(0, QStringLiteral("Table Flow done"))
            .message(0, QStringLiteral("Table Sites done"))
            .message(0, QStringLiteral("3 tables")));
    store = makeStore(false);
    QString messages = QStringLiteral("old");
    ASSERT_TRUE(store->ExecuteSql(QStringLiteral("RebuildIndexes"), 45, messages));
    // The caller's "old" text is replaced by one line per message, each ending in \r\n.
    EXPECT_EQ(messages, QStringLiteral("Table Flow done\r\nTable Sites done\r\n3 tables\r\n"));
    // Messages are gathered only during ExecuteSql; ServerMessages is left empty afterwards.
    EXPECT_TRUE(store->ServerMessages.isEmpty());
    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 45);
    EXPECT_TRUE(calls[0].parameters.empty());

    // Messages of later calls no longer reach the list.
    main.on(QStringLiteral("SettingsGet"), ScriptedReply().message(1, QStringLiteral("late")).output("@Value", "v"));
    QString value;
    EXPECT_TRUE(store->GetSetting(QStringLiteral("x"), value));
    EXPECT_TRUE(store->ServerMessages.isEmpty());

    main.on(QStringLiteral("Broken"), ScriptedReply().fail(QStringLiteral("failed")));
    EXPECT_FALSE(store->ExecuteSql(QStringLiteral("Broken"), 45, messages));
    // A failure replaces the messages with the server's text and drops the main connection.
    EXPECT_EQ(messages, QStringLiteral("failed"));
    EXPECT_FALSE(store->MainConnection.isOpen());

    // A text that is more than a procedure name is never sent.
    main.clearCalls();
    // A name followed by another statement is refused before anything reaches the server.
    EXPECT_FALSE(store->ExecuteSql(QStringLiteral("RebuildIndexes; DROP TABLE Users"), 45, messages));
    EXPECT_TRUE(messages.startsWith(QStringLiteral("Invalid procedure name")));
    EXPECT_TRUE(main.calls(Kind::Procedure).empty());
}

TEST_F(FlowStatusMaintenanceTest, TransactionLogSizeAndShrink)
{
    struct Case {
        const char* label;
        bool exists;
        ScriptedReply reply;
        bool result;
        int size;
        const char* error;
        bool dropped;
    };
    // The size in KB is cut to a whole number, so 1023.9 gives 1023. No row gives "No value
    // returned.", and a missing procedure gives false with an empty text and no call.
    const Case cases[] = {
        { "1023.9 KB", true, ScriptedReply().columns({ QStringLiteral("Size_KB") }).row({ 1023.9 }), true, 1023, "",
            false },
        { "no row", true, ScriptedReply().columns({ QStringLiteral("Size_KB") }), false, -1, "No value returned.",
            false },
        { "no procedure", false, ScriptedReply(), false, -1, "", false },
        { "call fails", true, ScriptedReply().fail(QStringLiteral("denied")), false, -1, "denied", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        // Without a listed procedure GetTransactionLogFileSize stops after the listing, so the
        // scripted reply is never used.
        if (c.exists)
            server.setProcedureNames({ QStringLiteral("DatabaseTransactionLogFileSize;1") });
        server.on(QStringLiteral("DatabaseTransactionLogFileSize"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            int size = -1;
            QString error;
            EXPECT_EQ(handler.GetTransactionLogFileSize(size, error), c.result);
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            // Only a failing call drops the connection; an empty result or a missing procedure
            // keeps it.
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
            if (c.exists) {
                ASSERT_EQ(server.calls(Kind::Procedure).size(), 1u);
                EXPECT_TIMEOUT(server.calls(Kind::Procedure)[0], 30);
            }
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }

    main.on(QStringLiteral("ShrinkTransactionLogFile"), ScriptedReply());
    store = makeStore(false);
    QString error;
    ASSERT_TRUE(store->ShrinkTransactionLogFile(512, error));
    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 1u);
    // Shrinking runs with a 300 second timeout and binds the limit as @int_MaxSize.
    EXPECT_TIMEOUT(calls[0], 300);
    ASSERT_EQ(calls[0].parameters.size(), 1u);
    EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@int_MaxSize"));
    EXPECT_EQ(calls[0].parameters[0].value, DbValue(512));
    main.on(QStringLiteral("ShrinkTransactionLogFile"), ScriptedReply().fail(QStringLiteral("in use")));
    EXPECT_FALSE(store->ShrinkTransactionLogFile(512, error));
    EXPECT_EQ(error, QStringLiteral("in use"));
    // A failed shrink reports the server's text and drops the main connection.
    EXPECT_FALSE(store->MainConnection.isOpen());
}
