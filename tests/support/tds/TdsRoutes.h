#pragma once

#include "platform/db/ScriptedServer.h"
#include "support/tds/TdsTestServer.h"

#include <QString>
#include <memory>
#include <vector>

namespace tdstest {

// The route a test's database calls take. Normally the program reaches a scripted server directly; in the TDS
// run (environment PELM_TEST_THROUGH_TDS=1, a second run of the same tests) it reaches each scripted server
// through a TDS test server, the real FreeTDS driver and the program's translation of an ADO connection string.
class TdsRoutes {
public:
    TdsRoutes() = default;
    ~TdsRoutes();
    TdsRoutes(const TdsRoutes&) = delete;
    TdsRoutes& operator=(const TdsRoutes&) = delete;

    static bool throughTds();

    // The connection string a test gives the program for this server; the same one for every call.
    QString connectionStringOf(const pelm::ScriptedServer& server);
    // The TDS server in front of this scripted server, nullptr outside the TDS run.
    TdsTestServer* tdsServerOf(const pelm::ScriptedServer& server);
    // Waits until every client of every TDS server has gone, so their scripted sessions are closed.
    bool waitIdle();
    void stop();

private:
    struct Route {
        QString scripted; // the scripted server's own connection string, unique to it
        std::unique_ptr<TdsTestServer> tds;
    };
    std::vector<Route> m_routes;
};

} // namespace tdstest
