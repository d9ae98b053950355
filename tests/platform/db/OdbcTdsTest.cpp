#include "platform/DateTime.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsTestServer.h"

#include <gtest/gtest.h>

using namespace pelm;
using tdstest::TdsColumnType;

// The ODBC layer's SQL Server branches through the real FreeTDS driver, against the TDS server of the tests
// that plays the scripted server's scripts.
class OdbcTdsTest : public ::testing::Test {
protected:
    void SetUp() override { tds.start(); }
    void TearDown() override
    {
        EXPECT_TRUE(tds.waitIdle());
        tds.stop();
    }

    ScriptedServer server;
    tdstest::TdsTestServer tds { server };
};

TEST_F(OdbcTdsTest, ProbeAndNamedProcedureCall)
{
    server.on("Echo", ScriptedReply().columns({ "A", "B" }).row({ 1, "x" }).output("@out", DbValue(42)));
    DbConnection connection(tds.connectionString());
    connection.open();
    connection.execute(QStringLiteral("SELECT 1 FROM Information"));
    DbCommand command(connection, DbCommandKind::StoredProcedure, QStringLiteral("Echo"));
    command.addParameter("@in", DbType::Integer, DbDirection::Input, 0, 7);
    command.addParameter("@out", DbType::Integer, DbDirection::Output, 0);
    DbRecordSet& rs = command.open();
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(command.parameter("@out").asInt(), 42);
    for (const auto& c : server.calls())
        printf("%s %s\n", scriptedCallKindName(c.kind).toUtf8().constData(), c.text.toUtf8().constData());
    for (const auto& s : tds.driverStatements())
        printf("driver: %s\n", s.toUtf8().constData());
    connection.close();
}
