#pragma once

#include "platform/db/ScriptedServer.h"
#include "sqlstore/DatabaseHandler.h"
#include "support/TestSupport.h"
#include "support/tds/TdsRoutes.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

// A configuration folder whose "PelmGlobal.xml" points the store at a scripted main server and, unless
// told otherwise, a scripted mirror. After each test the store is gone and every command it made must
// have been released.
class SqlStoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString configPath() const { return m_temp.path() + QStringLiteral("conf/"); }
    QString programPath() const { return m_temp.path() + QStringLiteral("prog/"); }

    // Writes "PelmGlobal.xml" into the folder with the two connection strings (an empty one is left out).
    void writeGlobal(const QString& folder, const QString& main, const QString& mirror, int minimumLogLevel = 1);
    std::unique_ptr<DatabaseHandler> makeStore(bool withMirror = true);

    std::vector<pelm::ScriptedCall> mainCalls() const { return main.calls(); }
    // The string the program gets for a scripted server: its own, or in the TDS run a TDS server's in front of it.
    QString connectionStringOf(const pelm::ScriptedServer& server) { return routes.connectionStringOf(server); }
    static bool throughTds() { return tdstest::TdsRoutes::throughTds(); }
    // Through TDS a connection's close reaches the scripted server when the TDS server sees the client go:
    // waits (bounded) until every client of this server's TDS server has gone. Nothing to wait for otherwise.
    void settle(const pelm::ScriptedServer& server)
    {
        if (tdstest::TdsTestServer* tds = routes.tdsServerOf(server))
            tds->waitIdle();
    }

    testsupport::TempFolder m_temp;
    pelm::ScriptedServer main;
    pelm::ScriptedServer mirror;
    tdstest::TdsRoutes routes;
    std::unique_ptr<DatabaseHandler> store;
};

// Kinds of the recorded calls, one letter each: O open, C close, E probe or other connection statement,
// Q statement command, P procedure, L procedure list, X cancel.
std::string callKinds(const std::vector<pelm::ScriptedCall>& calls);
