#pragma once

#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsTestServer.h"

#include <gtest/gtest.h>

namespace tdstest {

// A scripted server played through the TDS server of the tests, for tests that reach it through the real
// driver. Every test ends with the server idle and every scripted session closed, so a connection the
// program forgot to close fails the test that left it open.
class TdsServerTest : public ::testing::Test {
protected:
    void SetUp() override { tds.start(); }
    void TearDown() override
    {
        EXPECT_TRUE(tds.waitIdle());
        tds.stop();
        EXPECT_EQ(server.openConnections(), 0);
    }

    // The error text of opening, empty when the connection opened.
    static QString openError(pelm::DbConnection& connection)
    {
        try {
            connection.open();
        } catch (const pelm::DbError& e) {
            return e.message();
        }
        return QString();
    }

    pelm::ScriptedServer server;
    TdsTestServer tds { server };
};

} // namespace tdstest
