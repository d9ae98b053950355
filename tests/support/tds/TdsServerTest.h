#pragma once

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

    pelm::ScriptedServer server;
    TdsTestServer tds { server };
};

} // namespace tdstest
