#include "SqlStoreFixture.h"

#include "platform/DateTime.h"
#include "support/PostgresCluster.h"

using namespace pelm;

// Real-time totals through the ODBC back-end and a real driver (PostgreSQL through psqlODBC stands in for
// the server): the procedure call with its integer and time parameters, a server error, and a link the
// server ended, found by the probe and opened again within the same call.
class DatabaseHandlerRealTimePostgresTest : public SqlStoreFixture {
protected:
    static void SetUpTestSuite()
    {
        cluster = new testsupport::PostgresCluster();
        if (!cluster->running())
            return;
        bool ok = false;
        const QString output = cluster->psql(QStringLiteral(R"SQL(
CREATE TABLE Information (Name varchar(50), Value varchar(50));
CREATE TABLE Devices (DeviceKey integer PRIMARY KEY, DayTotalIn integer, DayTotalOut integer,
    DayTotalLastUpdate timestamp, DayTotalResetTime timestamp);
INSERT INTO Devices VALUES (12, 0, 0, NULL, NULL);
CREATE FUNCTION RealTimeIncRegional(device integer, inCount integer, outCount integer, updateTime timestamp,
    resetTime timestamp)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    UPDATE Devices SET DayTotalIn = DayTotalIn + inCount, DayTotalOut = DayTotalOut + outCount,
        DayTotalLastUpdate = updateTime, DayTotalResetTime = resetTime WHERE DeviceKey = device;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Device % is not known', device;
    END IF;
END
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

    static QString totals()
    {
        return cluster
            ->psql(QStringLiteral("SELECT DayTotalIn || ' ' || DayTotalOut || ' ' || to_char(DayTotalLastUpdate, "
                                  "'YYYY-MM-DD HH24:MI:SS') || ' ' || to_char(DayTotalResetTime, 'YYYY-MM-DD HH24:MI') "
                                  "FROM Devices WHERE DeviceKey = 12"))
            .trimmed();
    }

    static testsupport::PostgresCluster* cluster;
    static QString setupError;
};

testsupport::PostgresCluster* DatabaseHandlerRealTimePostgresTest::cluster = nullptr;
QString DatabaseHandlerRealTimePostgresTest::setupError;

TEST_F(DatabaseHandlerRealTimePostgresTest, IncrementsReachTheTotalsAlsoAfterTheServerEndedTheLink)
{
    writeGlobal(configPath(), cluster->odbcConnectionString(QStringLiteral("pelm_realtime")), QString());
    DatabaseHandler handler(configPath(), 0, 0);
    const double reset = DateTime::encodeDateTime(2024, 3, 5, 6, 0).value();
    QString error;
    ASSERT_TRUE(handler.IncrementRealTimeCounts(
        12, 1, 0, DateTime::encodeDateTime(2024, 3, 5, 14, 20, 30).value(), reset, error))
        << error.toStdString();
    ASSERT_TRUE(handler.IncrementRealTimeCounts(
        12, 0, 1, DateTime::encodeDateTime(2024, 3, 5, 14, 21, 5).value(), reset, error))
        << error.toStdString();
    EXPECT_EQ(totals(), QStringLiteral("1 1 2024-03-05 14:21:05 2024-03-05 06:00"));

    // The server ends the session: the next increment's probe finds it and opens a new one.
    bool ok = false;
    cluster->psql(
        QStringLiteral(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'pelm_realtime'"),
        &ok);
    ASSERT_TRUE(ok);
    error = QStringLiteral("old");
    EXPECT_TRUE(handler.IncrementRealTimeCounts(
        12, 1, 0, DateTime::encodeDateTime(2024, 3, 5, 14, 22, 0).value(), reset, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(totals(), QStringLiteral("2 1 2024-03-05 14:22:00 2024-03-05 06:00"));
    EXPECT_EQ(
        cluster->psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pelm_realtime'"))
            .trimmed(),
        QStringLiteral("1"));

    // Device key 0 sends nothing; a device the server does not know gives its message and drops the link,
    // and the call after it works again.
    EXPECT_FALSE(handler.IncrementRealTimeCounts(0, 1, 0, reset, reset, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(handler.IncrementRealTimeCounts(99, 1, 0, reset, reset, error));
    EXPECT_TRUE(error.contains(QStringLiteral("Device 99 is not known"))) << error.toStdString();
    EXPECT_FALSE(handler.MainConnection.isOpen());
    EXPECT_TRUE(handler.IncrementRealTimeCounts(12, 0, 2, reset, reset, error)) << error.toStdString();
    EXPECT_EQ(totals(), QStringLiteral("2 3 2024-03-05 06:00:00 2024-03-05 06:00"));
}
