/*
 * Plays a TDS server on loopback. An accept thread makes one TdsConnection per client and keeps it
 * in m_connections, and reap() joins those that have finished. m_mutex guards that list and every
 * setting and record, because connection threads read and append them while the test thread does
 * too. stop() must first end the accept loop so that no connection is added while the others are
 * shut down and joined.
 */
#include "support/tds/TdsTestServer.h"

#include "support/tds/TdsConnection.h"
#include "support/tds/TdsTls.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tdstest {

TdsTestServer::TdsTestServer(const pelm::ScriptedServer& scripted)
    : m_scriptedString(scripted.connectionString())
    , m_password(pelm::ScriptedServer::password())
{
}

TdsTestServer::~TdsTestServer() { stop(); }

// Port 0 lets the system pick a free port, and getsockname() then reads the chosen port back into
// m_port.
void TdsTestServer::start(quint16 port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("no socket for the TDS test server");
    // The port of a server that was just stopped may still have links in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(m_listener);
        // Leaving m_listener at -1 makes stop() a no-op after a failed start.
        m_listener = -1;
        throw std::runtime_error("the TDS test server cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Cleared so that a stopped server can be started again, for example on its old port.
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

void TdsTestServer::stop()
{
    // stop() returns at once when the server is already stopped, so the destructor can call it
    // after an explicit stop().
    if (m_listener < 0)
        return;
    m_stopping = true;
    // The accept thread is joined before the listener is closed, so it never polls a closed
    // descriptor.
    m_acceptThread.join();
    ::close(m_listener);
    m_listener = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting down the links wakes connection threads blocked in reads; joining them is left
        // to reap(), outside the lock.
        for (auto& c : m_connections)
            c->shutdown();
    }
    reap(true);
}

void TdsTestServer::acceptLoop()
{
    // Polls in short steps so stop() is never kept waiting for a client.
    while (!m_stopping) {
        pollfd p { m_listener, POLLIN, 0 };
        // A 50 ms step bounds how long stop() waits for this loop to see m_stopping.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Reaping on each accept keeps finished connections from piling up over a long test.
        reap(false);
        auto connection = std::make_unique<TdsConnection>(*this, fd);
        connection->start();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
}

void TdsTestServer::reap(bool all)
{
    // Ended connections are moved out under the lock and joined after it is released, so a
    // connection thread still calling a locking method here can finish instead of waiting on a
    // join that holds m_mutex.
    std::vector<std::unique_ptr<TdsConnection>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->finished()) {
                ended.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : ended)
        c->join();
}

bool TdsTestServer::waitIdle(int timeoutMs)
{
    // Checks every 10 ms; with the default timeout it gives up after 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bool busy = false;
            // A connection that has finished but is not yet reaped counts as gone.
            for (auto& c : m_connections)
                busy = busy || !c->finished();
            if (!busy)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void TdsTestServer::settleEndedClients(const TdsConnection* self)
{
    // The client closed the earlier link before it connected again, so its end is already readable here; only
    // the thread that serves it may not have run yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Checks every 2 ms and skips the caller's own connection. After 5 s it returns anyway, so a
    // login is delayed but never refused.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bool closing = false;
            for (auto& c : m_connections)
                closing = closing || (c.get() != self && c->closing());
            if (!closing)
                return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

QString TdsTestServer::connectionString() const
{
    // The password comes from ScriptedServer::password(), not from m_password, so setPassword()
    // does not change this string.
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1,%1;"
                          "Initial Catalog=Pelm;User ID=pelm;Password=%2")
        .arg(m_port)
        .arg(pelm::ScriptedServer::password());
}

void TdsTestServer::setColumnType(const QString& column, TdsColumnType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Names are upper-cased both here and in columnType(), so "id" and "ID" share one entry.
    m_columnTypes[column.toUpper()] = type;
}

TdsColumnType TdsTestServer::columnType(const QString& column) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_columnTypes.find(column.toUpper());
    return it == m_columnTypes.end() ? TdsColumnType::Auto : it->second;
}

void TdsTestServer::setPassword(const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_password = password;
}

QString TdsTestServer::password() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

std::vector<int> TdsTestServer::preLoginEncryptions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_preLoginEncryptions;
}

std::vector<TdsLogin> TdsTestServer::logins() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logins;
}

void TdsTestServer::recordPreLogin(int encryption)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_preLoginEncryptions.push_back(encryption);
}

void TdsTestServer::recordLogin(const TdsLogin& login)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logins.push_back(login);
}

void TdsTestServer::setCertificate(const QString& certificateFile, const QString& keyFile)
{
    // The context is built before the lock is taken: a constructor that throws leaves the previous
    // m_tls in place.
    auto context = std::make_shared<const TdsTlsContext>(certificateFile, keyFile);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tls = std::move(context);
}

std::shared_ptr<const TdsTlsContext> TdsTestServer::tls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A shared_ptr copy lets a connection keep its context even if setCertificate() replaces m_tls
    // in the meantime.
    return m_tls;
}

std::vector<TdsLinkEncryption> TdsTestServer::linkEncryptions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returned as a copy under the lock, so a test can read it while connection threads keep
    // appending.
    return m_linkEncryptions;
}

void TdsTestServer::recordLinkEncryption(TdsLinkEncryption encryption)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_linkEncryptions.push_back(encryption);
}

void TdsTestServer::setCollation(const QByteArray& collation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_collation = collation;
}

QByteArray TdsTestServer::collation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_collation;
}

QStringList TdsTestServer::driverStatements() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_driverStatements;
}

void TdsTestServer::addDriverStatement(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept in arrival order; QStringList keeps duplicates.
    m_driverStatements << text;
}

} // namespace tdstest
