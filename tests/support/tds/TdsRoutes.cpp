/*
 * Lets a test reach each scripted server either directly or through a TDS test server made for it.
 * The PELM_TEST_THROUGH_TDS variable decides which, and the owned TDS servers are shut down
 * together by stop() or by the destructor.
 */
#include "support/tds/TdsRoutes.h"

#include <cstdlib>

namespace tdstest {

TdsRoutes::~TdsRoutes() { stop(); }

bool TdsRoutes::throughTds()
{
    const char* value = std::getenv("PELM_TEST_THROUGH_TDS");
    // Only the exact text "1" turns the TDS run on; "true" or "yes" leave it off.
    return value && QByteArray(value) == "1";
}

TdsTestServer* TdsRoutes::tdsServerOf(const pelm::ScriptedServer& server)
{
    if (!throughTds())
        return nullptr;
    // Routes are keyed by the scripted server's connection string. The first call for a server
    // starts its TDS server, and later calls get the same one back.
    for (Route& r : m_routes) {
        if (r.scripted == server.connectionString())
            return r.tds.get();
    }
    auto tds = std::make_unique<TdsTestServer>(server);
    tds->start();
    m_routes.push_back({ server.connectionString(), std::move(tds) });
    return m_routes.back().tds.get();
}

QString TdsRoutes::connectionStringOf(const pelm::ScriptedServer& server)
{
    TdsTestServer* tds = tdsServerOf(server);
    return tds ? tds->connectionString() : server.connectionString();
}

bool TdsRoutes::waitIdle()
{
    bool idle = true;
    // The wait comes before `&& idle` so that every server is still waited on after one has failed
    // to go idle.
    for (Route& r : m_routes)
        idle = r.tds->waitIdle() && idle;
    return idle;
}

void TdsRoutes::stop()
{
    for (Route& r : m_routes)
        r.tds->stop();
    m_routes.clear();
}

} // namespace tdstest
