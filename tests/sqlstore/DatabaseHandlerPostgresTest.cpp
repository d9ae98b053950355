#include "SqlStoreFixture.h"

#include "platform/DateTime.h"
#include "support/PostgresCluster.h"

using namespace pelm;

// The store over the ODBC back-end and a real driver (PostgreSQL through psqlODBC; no SQL Server runs
// here): the probe on the Information table, a link the server ends found and reopened, and the report
// sets read through the procedure list and the call escape.
class DatabaseHandlerPostgresTest : public SqlStoreFixture {
protected:
    static void SetUpTestSuite()
    {
        cluster = new testsupport::PostgresCluster();
        if (!cluster->running())
            return;
        bool ok = false;
        const QString output = cluster->psql(QStringLiteral(R"SQL(
CREATE TABLE Information (Name varchar(50), Value varchar(50));
CREATE FUNCTION ReportingGet()
RETURNS TABLE ("ReportingKey" integer, "Name" varchar, "Permission" varchar, "StartDate" varchar,
    "EndDate" varchar, "CalendarKey" integer)
LANGUAGE sql AS $$
    SELECT 1, 'Retail'::varchar, 'RW'::varchar, '2024-03-01'::varchar, '2024-03-31'::varchar, 4
    UNION ALL SELECT 2, 'Office', 'R', NULL, '2024-04-30', 5
$$;
)SQL"),
            &ok);
        setupError = ok ? QString() : output;
    }

    static void TearDownTestSuite()
    {
        delete cluster;
        cluster = nullptr;
    }

    void SetUp() override
    {
        SqlStoreFixture::SetUp();
        ASSERT_TRUE(cluster->running()) << cluster->error().toStdString();
        ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
    }

    static testsupport::PostgresCluster* cluster;
    static QString setupError;
};

testsupport::PostgresCluster* DatabaseHandlerPostgresTest::cluster = nullptr;
QString DatabaseHandlerPostgresTest::setupError;

TEST_F(DatabaseHandlerPostgresTest, TerminatedConnectionIsReopenedByTheNextOperation)
{
    writeGlobal(configPath(), cluster->odbcConnectionString(QStringLiteral("pelm_store")), QString());
    DatabaseHandler handler(configPath(), 0, 14);
    QString error = QStringLiteral("old");
    ASSERT_TRUE(handler.EnsureConnected(error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    bool ok = false;
    cluster->psql(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pelm_store'"),
        &ok);
    ASSERT_TRUE(ok);
    error = QStringLiteral("old");
    EXPECT_TRUE(handler.EnsureConnected(error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const QString sessions = cluster->psql(
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pelm_store'"));
    EXPECT_EQ(sessions.trimmed(), QStringLiteral("1"));
}

TEST_F(DatabaseHandlerPostgresTest, ReportSetsAreReadThroughTheDriver)
{
    writeGlobal(configPath(), cluster->odbcConnectionString(), QString());
    DatabaseHandler handler(configPath(), 0, 14);
    ReportingPermissionList records;
    QString error;
    // The second row's NULL start date cannot be read as a text: the read fails, as the store's rule says,
    // with the first record complete and the second as far as it got.
    EXPECT_FALSE(handler.GetReporting(records, error));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].ReportingKey, 1);
    EXPECT_EQ(records[0].Name, QStringLiteral("Retail"));
    EXPECT_DOUBLE_EQ(records[0].StartDate, DateTime::encodeDate(2024, 3, 1).value());
    EXPECT_DOUBLE_EQ(records[0].EndDate, DateTime::encodeDate(2024, 3, 31).value());
    EXPECT_EQ(records[0].CalendarKey, 4);
    EXPECT_EQ(records[1].Permission, QStringLiteral("R"));
    EXPECT_TRUE(error.contains(QStringLiteral("StartDate"))) << error.toStdString();
    EXPECT_FALSE(handler.MainConnection.isOpen());
}

TEST_F(DatabaseHandlerPostgresTest, UnreachableServerReportsTheDriverMessage)
{
    writeGlobal(configPath(),
        QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=postgres;Uid=u;Pwd=%2")
            .arg(testsupport::freePort())
            .arg(testsupport::PostgresCluster::password()),
        QString());
    DatabaseHandler handler(configPath(), 0, 14);
    QString error;
    EXPECT_FALSE(handler.EnsureConnected(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(testsupport::PostgresCluster::password()));
}
