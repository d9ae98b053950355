/*
 * Runs every test against one PostgreSQL cluster that the suite starts once and seeds with a table
 * and two plpgsql functions; SetUp fails each test with the cluster's or psql's own message when
 * that start or seeding went wrong. Each test builds its own DbConnection from the cluster's ODBC
 * connection string, runs DbCommand objects on it, and reads results through output parameters or
 * through the DbRecordSet that open() returns. Some tests pass a name to odbcConnectionString so
 * that a second psql session can find that backend in pg_stat_activity and cancel or terminate it.
 */
#include "platform/DateTime.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "support/PostgresCluster.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace pelm;

// The ODBC back-end against a real driver and server. No SQL Server runs here: PostgreSQL through
// psqlODBC proves the plumbing that does not depend on the server's dialect (connecting, binding every
// type with NULLs in and out, the call escape, buffering, time-outs, cancels, a dropped link, the
// procedure list, notices).
class OdbcPostgresTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The cluster is created even when it fails to start, so that SetUp can report error();
        // the early return leaves setupError empty and lets the running() assertion speak instead.
        cluster = new testsupport::PostgresCluster();
        if (!cluster->running())
            return;
        bool ok = false;
        // EchoAll's rules drive the expectations below: a NULL io_int takes p_int, otherwise it
        // grows by one; io_text joins p_text, p_wide (or the word NULL) and the old io_text, so a
        // NULL p_text makes the whole result NULL; o_dt adds a day and o_f doubles.
        const QString output = cluster->psql(QStringLiteral(R"SQL(
CREATE TABLE Information (Name varchar(50), Value varchar(50));
INSERT INTO Information VALUES ('Version', '1');
CREATE FUNCTION EchoAll(p_int integer, p_text varchar, p_wide varchar, p_dt timestamp, p_f double precision,
    INOUT io_int integer, INOUT io_text varchar, OUT o_dt timestamp, OUT o_f double precision)
LANGUAGE plpgsql AS $$
BEGIN
    io_int := CASE WHEN io_int IS NULL THEN p_int ELSE io_int + 1 END;
    io_text := p_text || '|' || coalesce(p_wide, 'NULL') || '|' || coalesce(io_text, 'NULL');
    o_dt := p_dt + interval '1 day';
    o_f := p_f * 2;
END $$;
CREATE FUNCTION Noisy(p_n integer, OUT result integer) LANGUAGE plpgsql AS $$
BEGIN
    RAISE NOTICE 'first notice %', p_n;
    result := p_n;
END $$;
)SQL"),
            &ok);
        // An empty setupError means the seeding succeeded; psql's output is kept only for the
        // failure message.
        setupError = ok ? QString() : output;
    }

    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }

    void SetUp() override
    {
        // An ASSERT in SetUp ends only the current test, before its body runs.
        ASSERT_TRUE(cluster->running()) << cluster->error().toStdString();
        ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
    }

    static testsupport::PostgresCluster* cluster;
    static QString setupError;
};

testsupport::PostgresCluster* OdbcPostgresTest::cluster = nullptr;
QString OdbcPostgresTest::setupError;

TEST_F(OdbcPostgresTest, ProbeRunsOnTheInformationTable)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    EXPECT_TRUE(connection.isOpen());
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
    // An unknown table must surface as a DbError from execute, not as a silent no-op.
    EXPECT_THROW(connection.execute(QStringLiteral("SELECT 1 FROM NoSuchTable")), DbError);
    connection.close();
    EXPECT_FALSE(connection.isOpen());
}

TEST_F(OdbcPostgresTest, EveryParameterTypeTravelsThroughTheCallEscapeWithNullsInAndOut)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    // The value counts days as a double: the check on o_dt expects the server's interval '1 day'
    // to come back as exactly when + 1.0.
    const double when = DateTime::encodeDateTime(2025, 6, 30, 23, 15, 45).value();
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("EchoAll"));
    command.setTimeout(30);
    // Parameters are added in the function's argument order, inputs first, then the two INOUT and
    // the two OUT ones.
    command.addParameter(QStringLiteral("@p_int"), DbType::Integer, DbDirection::Input, 4, 41);
    // The apostrophe and the non-ASCII letter must survive binding; the size 6 equals the text's
    // character count.
    command.addParameter(QStringLiteral("@p_text"), DbType::Text, DbDirection::Input, 6, QStringLiteral("it's ü"));
    // DbValue() binds NULL, which coalesce turns into the word NULL inside io_text.
    command.addParameter(QStringLiteral("@p_wide"), DbType::WideText, DbDirection::Input, 16, DbValue());
    command.addParameter(QStringLiteral("@p_dt"), DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(when));
    command.addParameter(QStringLiteral("@p_f"), DbType::Float, DbDirection::Input, 8, 1.25);
    command.addParameter(QStringLiteral("@io_int"), DbType::Integer, DbDirection::InputOutput, 4, DbValue());
    command.addParameter(QStringLiteral("@io_text"), DbType::Text, DbDirection::InputOutput, 256, QStringLiteral("x"));
    // Output parameters are added without a value; only their type and size are given.
    command.addParameter(QStringLiteral("@o_dt"), DbType::DateTime, DbDirection::Output, 8);
    command.addParameter(QStringLiteral("@o_f"), DbType::Float, DbDirection::Output, 8);
    command.execute();
    EXPECT_EQ(command.parameter(QStringLiteral("@io_int")).asInt(), 41);
    // Traced: "it's ü" + "|" + coalesce(NULL, 'NULL') + "|" + old io_text "x" gives "it's
    // ü|NULL|x".
    EXPECT_EQ(command.parameter(QStringLiteral("@io_text")).asText(), QStringLiteral("it's ü|NULL|x"));
    EXPECT_DOUBLE_EQ(command.parameter(QStringLiteral("@o_dt")).asDateTime(), when + 1.0);
    EXPECT_DOUBLE_EQ(command.parameter(QStringLiteral("@o_f")).asFloat(), 2.5);

    // NULL inputs give NULL outputs, which read only through the NULL test.
    DbCommand nulls(connection, DbCommandKind::StoredProcedure, QStringLiteral("EchoAll"));
    // Here p_text is NULL, so io_text is NULL whatever p_wide holds; p_dt and p_f are NULL, so
    // o_dt and o_f are too.
    nulls.addParameter(QStringLiteral("@p_int"), DbType::Integer, DbDirection::Input, 4, DbValue());
    nulls.addParameter(QStringLiteral("@p_text"), DbType::Text, DbDirection::Input, 16, DbValue());
    nulls.addParameter(QStringLiteral("@p_wide"), DbType::WideText, DbDirection::Input, 16, QStringLiteral("w"));
    nulls.addParameter(QStringLiteral("@p_dt"), DbType::DateTime, DbDirection::Input, 8, DbValue());
    nulls.addParameter(QStringLiteral("@p_f"), DbType::Float, DbDirection::Input, 8, DbValue());
    nulls.addParameter(QStringLiteral("@io_int"), DbType::Integer, DbDirection::InputOutput, 4, 7);
    nulls.addParameter(QStringLiteral("@io_text"), DbType::Text, DbDirection::InputOutput, 256, DbValue());
    nulls.addParameter(QStringLiteral("@o_dt"), DbType::DateTime, DbDirection::Output, 8);
    nulls.addParameter(QStringLiteral("@o_f"), DbType::Float, DbDirection::Output, 8);
    nulls.execute();
    // io_int came in as 7, not NULL, so the function returns 7 + 1 = 8.
    EXPECT_EQ(nulls.parameter(QStringLiteral("@io_int")).asInt(), 8);
    EXPECT_TRUE(nulls.parameter(QStringLiteral("@io_text")).isNull());
    // Reading a NULL through a typed accessor throws instead of returning an empty value.
    EXPECT_THROW(nulls.parameter(QStringLiteral("@io_text")).asText(), DbError);
    EXPECT_TRUE(nulls.parameter(QStringLiteral("@o_dt")).isNull());
    EXPECT_TRUE(nulls.parameter(QStringLiteral("@o_f")).isNull());
    EXPECT_THROW(nulls.parameter(QStringLiteral("@o_f")).asFloat(), DbError);
}

TEST_F(OdbcPostgresTest, RowsAreBufferedWithColumnNamesAndNulls)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    // The two ? markers are bound by position in the order the parameters are added, echo first
    // and count second; their names play no part. Quoted aliases keep the columns' letter case.
    DbCommand query(connection, DbCommandKind::Text,
        QStringLiteral("SELECT n AS \"Key\", CASE WHEN n % 2 = 0 THEN NULL ELSE 'v' || n END AS \"Name\", "
                       "timestamp '2024-01-02 03:04:05' AS \"Stamp\", n * 0.5::float8 AS \"Half\", ?::text AS \"Echo\" "
                       "FROM generate_series(1, ?) AS n ORDER BY n"));
    query.setTimeout(60);
    query.addParameter(
        QStringLiteral("echo"), DbType::Text, DbDirection::Input, 20, QStringLiteral("'; DROP TABLE x;--"));
    query.addParameter(QStringLiteral("count"), DbType::Integer, DbDirection::Input, 4, 4);
    DbRecordSet& rows = query.open();
    EXPECT_EQ(rows.columnNames(),
        QStringList({ QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Stamp"), QStringLiteral("Half"),
            QStringLiteral("Echo") }));
    // generate_series(1, 4) yields exactly four rows, all fetched before any is read.
    ASSERT_EQ(rows.recordCount(), 4);
    for (int i = 0; i < 4; ++i) {
        rows.moveTo(i);
        // The lower-case "key" still finds the column "Key": field lookup here ignores letter
        // case.
        EXPECT_EQ(rows.field(QStringLiteral("key")).asInt(), i + 1);
        // Even n gives NULL, so rows 1 and 3 (n = 2 and 4) have a NULL Name.
        EXPECT_EQ(rows.field(QStringLiteral("Name")).isNull(), (i + 1) % 2 == 0);
        EXPECT_DOUBLE_EQ(rows.field(QStringLiteral("Half")).asFloat(), (i + 1) * 0.5);
        EXPECT_EQ(rows.field(QStringLiteral("Echo")).asText(), QStringLiteral("'; DROP TABLE x;--"));
    }
    // Row 1 is n = 2, whose Name is NULL; Stamp is the same in every row.
    rows.moveTo(1);
    EXPECT_THROW(rows.field(QStringLiteral("Name")).asText(), DbError);
    EXPECT_DOUBLE_EQ(
        rows.field(QStringLiteral("Stamp")).asDateTime(), DateTime::encodeDateTime(2024, 1, 2, 3, 4, 5).value());
}

// Texts past 4,000 characters are bound as long ones; a second driver takes them whole too, in either text type and
// whatever characters they hold.
TEST_F(OdbcPostgresTest, LongTextsOfAnyCharactersTravelWhole)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    // Each of the 17 characters in the piece lies in the Basic Multilingual Plane, so QString's
    // size of 102,000 equals PostgreSQL's char_length.
    const QString text = QStringLiteral("Łódź Москва 東京 € ").repeated(6000);
    for (const DbType type : { DbType::Text, DbType::WideText }) {
        SCOPED_TRACE(dbTypeName(type).toStdString());
        DbCommand query(connection, DbCommandKind::Text,
            QStringLiteral("SELECT ?::text AS \"Echo\", char_length(?::text) AS \"Length\""));
        query.addParameter(QStringLiteral("echo"), type, DbDirection::Input, int(text.size()), text);
        // The second binding gives size 0 yet must still carry the whole text, as the Length
        // column proves.
        query.addParameter(QStringLiteral("length"), type, DbDirection::Input, 0, text);
        DbRecordSet& rows = query.open();
        ASSERT_EQ(rows.recordCount(), 1);
        EXPECT_EQ(rows.field(QStringLiteral("Length")).asInt(), text.size());
        // Compared with == inside EXPECT_TRUE so that a failure does not print two
        // 102,000-character values.
        EXPECT_TRUE(rows.field(QStringLiteral("Echo")).asText() == text);
    }
}

TEST_F(OdbcPostgresTest, CommandTimeOutEndsALongStatement)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    DbCommand sleep(connection, DbCommandKind::Text, QStringLiteral("SELECT pg_sleep(30)"));
    // A one-second limit against a 30-second sleep; the 25,000 ms bound leaves room for slow
    // start-up while still proving the sleep was cut short.
    sleep.setTimeout(1);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(sleep.execute(), DbError);
    EXPECT_LT(timer.elapsed(), 25000);
    // The connection stays usable.
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
}

TEST_F(OdbcPostgresTest, CancelFromAnotherThreadEndsARunningStatement)
{
    DbConnection connection(cluster->odbcConnectionString(QStringLiteral("pelm_cancel")));
    connection.open();
    DbCommand sleep(connection, DbCommandKind::Text, QStringLiteral("SELECT pg_sleep(60)"));
    sleep.setTimeout(0);
    std::atomic<bool> done { false };
    // Polls at most 400 times at 100 ms, about 40 seconds; done stops it early once execute has
    // returned on its own.
    std::thread canceller([&] {
        // Cancel once the server shows the statement running.
        for (int i = 0; i < 400 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // pid <> pg_backend_pid() leaves out psql's own session, whose query text also
            // contains pg_sleep(60).
            const QString active
                = cluster->psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query "
                                               "LIKE '%pg_sleep(60)%' AND pid <> pg_backend_pid()"));
            if (active.trimmed().toInt() > 0) {
                // cancel is called on this thread while the main thread is blocked inside execute
                // on the same connection.
                connection.cancel();
                return;
            }
        }
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(sleep.execute(), DbError);
    // done is set before join so a poller that never saw the statement stops instead of running
    // its full 40 seconds.
    done = true;
    canceller.join();
    // Below the 60-second sleep, so the statement must have been cancelled rather than finished.
    EXPECT_LT(timer.elapsed(), 55000);
}

TEST_F(OdbcPostgresTest, TerminatedConnectionIsFoundByTheProbeAndReopened)
{
    DbConnection connection(cluster->odbcConnectionString(QStringLiteral("pelm_terminate")));
    connection.open();
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
    bool ok = false;
    // The name passed to odbcConnectionString shows up as application_name, which picks out this
    // test's backend alone.
    cluster->psql(
        QStringLiteral(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pelm_terminate'"),
        &ok);
    ASSERT_TRUE(ok);
    // The client has not yet touched the dead link, so it still reports itself open; only the next
    // statement finds out.
    EXPECT_TRUE(connection.isOpen());
    try {
        connection.execute(QStringLiteral("SELECT 1 FROM Information"));
        FAIL() << "the probe passed on a terminated connection";
    } catch (const DbError& e) {
        // The error text must not reveal the cluster's password.
        EXPECT_FALSE(e.message().contains(testsupport::PostgresCluster::password()));
    }
    // Closing a dead link may throw; that is swallowed so the test can check that open works again
    // afterwards.
    try {
        connection.close();
    } catch (const DbError&) {
    }
    connection.open();
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
}

TEST_F(OdbcPostgresTest, ProcedureListHoldsTheFunctions)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    const QStringList names = connection.procedureNames();
    // PostgreSQL folds unquoted names to lower case, so EchoAll is listed as echoall; the check
    // ignores case and prints at most 500 characters of the list on failure.
    EXPECT_TRUE(names.contains(QStringLiteral("echoall"), Qt::CaseInsensitive))
        << names.join(u',').left(500).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("noisy"), Qt::CaseInsensitive));
}

TEST_F(OdbcPostgresTest, NoticesArriveAsServerMessages)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    std::vector<DbMessage> messages;
    // The handler captures messages by reference, so the vector must outlive every statement run
    // on this connection.
    connection.setInfoMessageHandler([&](const DbMessage& m) { messages.push_back(m); });
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("Noisy"));
    command.addParameter(QStringLiteral("@p_n"), DbType::Integer, DbDirection::Input, 4, 3);
    command.addParameter(QStringLiteral("@result"), DbType::Integer, DbDirection::Output, 4);
    command.execute();
    EXPECT_EQ(command.parameter(QStringLiteral("@result")).asInt(), 3);
    ASSERT_FALSE(messages.empty());
    // RAISE NOTICE fills % with p_n, here 3.
    EXPECT_TRUE(messages.front().description.contains(QStringLiteral("first notice 3")))
        << messages.front().description.toStdString();
}

TEST_F(OdbcPostgresTest, UnreachableServerFailsWithinTheLoginTimeOutAndHidesThePassword)
{
    // The port comes from freePort, where the test expects nothing to listen, so the login cannot
    // succeed.
    DbConnection connection(
        QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=postgres;Uid=x;Pwd=%2")
            .arg(testsupport::freePort())
            .arg(testsupport::PostgresCluster::password()));
    connection.setLoginTimeout(5);
    QElapsedTimer timer;
    timer.start();
    try {
        connection.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.message().contains(testsupport::PostgresCluster::password()));
    }
    EXPECT_FALSE(connection.isOpen());
    // With a five-second login limit, failing within 30 seconds shows the limit took effect.
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST_F(OdbcPostgresTest, RowCountResultsAreSkippedBeforeTheRows)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    // Four statements in one batch: the first three return no rows, and open() must pass over them
    // to the SELECT, whose rows are 10 and 20 after the update.
    DbCommand batch(connection, DbCommandKind::Text,
        QStringLiteral("CREATE TEMP TABLE Batch (x integer); INSERT INTO Batch VALUES (1), (2); "
                       "UPDATE Batch SET x = x * 10; SELECT x FROM Batch ORDER BY x"));
    DbRecordSet& rows = batch.open();
    ASSERT_EQ(rows.recordCount(), 2);
    // open() leaves the set on its first record, so no moveTo is needed to read 10.
    EXPECT_EQ(rows.field(QStringLiteral("x")).asInt(), 10);
    EXPECT_EQ(batch.resultSets().size(), 1u);
}

TEST_F(OdbcPostgresTest, CommandOutlivingItsConnectionIsReleasedSafely)
{
    DbConnection connection(cluster->odbcConnectionString());
    connection.open();
    // Held by unique_ptr so the command can be destroyed after its connection is closed but while
    // the connection object still exists.
    auto command = std::make_unique<DbCommand>(connection, DbCommandKind::Text, QStringLiteral("SELECT 1 AS one"));
    EXPECT_EQ(command->open().field(QStringLiteral("one")).asInt(), 1);
    connection.close();
    EXPECT_THROW(command->execute(), DbError);
    // cancel on a command whose connection is closed is expected not to throw; it is outside any
    // EXPECT.
    command->cancel();
    command.reset();
    // The reopened connection serves new commands.
    connection.open();
    DbCommand again(connection, DbCommandKind::Text, QStringLiteral("SELECT 2 AS two"));
    EXPECT_EQ(again.open().field(QStringLiteral("two")).asInt(), 2);
}

TEST_F(OdbcPostgresTest, RowTheServerCannotDeliverFailsAtItsNumber)
{
    // Fetching in small blocks makes the server compute the rows while they are fetched, so the division
    // by zero of the fourth row arrives after the first rows.
    DbConnection connection(cluster->odbcConnectionString() + QStringLiteral(";UseDeclareFetch=1;Fetch=1"));
    connection.open();
    DbCommand query(
        connection, DbCommandKind::Text, QStringLiteral("SELECT 12 / (4 - n) AS q FROM generate_series(1, 6) AS n"));
    DbRecordSet& rows = query.open();
    // The count is 4 although only three rows can be read: the fourth is where the error stands,
    // and next() onto it throws.
    EXPECT_EQ(rows.recordCount(), 4);
    EXPECT_EQ(rows.field(QStringLiteral("q")).asInt(), 4);
    rows.next();
    EXPECT_EQ(rows.field(QStringLiteral("q")).asInt(), 6);
    rows.next();
    EXPECT_EQ(rows.field(QStringLiteral("q")).asInt(), 12);
    try {
        rows.next();
        FAIL() << "the failing row was delivered";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("division by zero"))) << e.message().toStdString();
    }
}
