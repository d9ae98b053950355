/*
 * Owns the link to a database, opening it through an in-process scripted server or an ODBC session
 * built from the connection string's driver form, and passes every back-end error through
 * hidePassword before raising it again. A mutex-guarded set of running statements, filled by
 * DbCommand and execute(), lets cancel() from another thread reach all of them. Information
 * messages from finished calls go to the optional handler with the password hidden too.
 */
#include "platform/db/DbConnection.h"

#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/FreeTdsConfig.h"
#include "platform/db/OdbcBackend.h"
#include "platform/db/ScriptedServer.h"

namespace pelm {

DbConnection::DbConnection() = default;

DbConnection::DbConnection(const QString& connectionString)
    : m_connectionString(connectionString)
{
}

DbConnection::~DbConnection()
{
    // Only DbError is swallowed here.
    try {
        close();
    } catch (const DbError&) {
        // A link that is already gone cannot be closed more cleanly.
    }
}

void DbConnection::open()
{
    // A changed connection string therefore needs close() before it takes effect.
    if (m_session)
        return;
    try {
        if (DbConnectionString::isScripted(m_connectionString)) {
            m_session = openScriptedSession(m_connectionString);
        } else {
            const auto driver = DbConnectionString::toDriverForm(m_connectionString);
            // Set only when the translation asks for encryption with the server's certificate
            // checked; its configuration section is prepared before the driver connects.
            if (driver.checkedServer)
                FreeTdsConfig::ensure(*driver.checkedServer);
            // Example: "Connect Timeout=5" in the string gives 5 seconds even after
            // setLoginTimeout(60).
            const int timeout = driver.loginTimeoutSeconds >= 0 ? driver.loginTimeoutSeconds : m_loginTimeout;
            m_session = openOdbcSession(driver, timeout);
        }
    } catch (const DbError& e) {
        throw DbError(hidePassword(e.message()), e.nativeCode(), e.state());
    }
}

void DbConnection::close()
{
    if (!m_session)
        return;
    // Moved out first, so the connection counts as closed even when the session's close raises;
    // the session is destroyed on leaving scope.
    std::unique_ptr<DbSession> session = std::move(m_session);
    try {
        session->close();
    } catch (const DbError& e) {
        throw DbError(hidePassword(e.message()), e.nativeCode(), e.state());
    }
}

DbSession& DbConnection::session()
{
    if (!m_session)
        throw DbError(QStringLiteral("Operation is not allowed when the object is closed."));
    return *m_session;
}

void DbConnection::execute(const QString& statement)
{
    DbSession& s = session();
    std::unique_ptr<DbStatement> handle;
    try {
        handle = s.createStatement();
    } catch (const DbError& e) {
        throw DbError(hidePassword(e.message()), e.nativeCode(), e.state());
    }
    DbRequest request;
    request.kind = DbCommandKind::Text;
    request.text = statement;
    request.timeoutSeconds = m_commandTimeout;
    // A plain text statement with no parameters; the rows in its outcome are dropped when the
    // outcome goes out of scope.
    request.onConnection = true;
    std::vector<DbParameter> none;
    registerRunning(handle.get());
    try {
        const DbOutcome outcome = handle->run(request, none);
        unregisterRunning(handle.get());
        deliverMessages(outcome.messages);
    } catch (const DbError& e) {
        unregisterRunning(handle.get());
        throw DbError(hidePassword(e.message()), e.nativeCode(), e.state());
    }
}

QStringList DbConnection::procedureNames()
{
    DbSession& s = session();
    try {
        return s.procedureNames(m_commandTimeout);
    } catch (const DbError& e) {
        throw DbError(hidePassword(e.message()), e.nativeCode(), e.state());
    }
}

void DbConnection::cancel()
{
    // While the lock is held, unregisterRunning waits, and each run path unregisters before its
    // handle can be destroyed, so no cancelled statement disappears mid-call.
    std::lock_guard<std::mutex> lock(m_runningMutex);
    for (DbStatement* statement : m_running)
        statement->cancel();
}

QString DbConnection::hidePassword(const QString& text) const
{
    // A password shorter than three characters is not replaced.
    return DbConnectionString::hidePassword(text, m_connectionString);
}

void DbConnection::deliverMessages(const std::vector<DbMessage>& messages)
{
    // Without a handler the messages are simply discarded.
    if (!m_infoHandler)
        return;
    for (const DbMessage& message : messages) {
        // Copied so that only the description is rewritten, leaving the caller's messages
        // untouched.
        DbMessage shown = message;
        shown.description = hidePassword(message.description);
        m_infoHandler(shown);
    }
}

void DbConnection::registerRunning(DbStatement* statement)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    // A set, so registering the same statement twice stores it once, and one unregister removes
    // it.
    m_running.insert(statement);
}

void DbConnection::unregisterRunning(DbStatement* statement)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    m_running.erase(statement);
}

} // namespace pelm
