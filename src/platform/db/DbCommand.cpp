/*
 * Runs one stored procedure call or positional statement on a DbConnection. run() checks procedure
 * and parameter names, takes a fresh DbStatement from the connection's session and registers it
 * with the connection so a connection-wide cancel can reach it. Every result set arrives buffered
 * and is moved into the command, and server messages go on to the connection's handler. A mutex
 * guards the statement handle because cancel() may come from another thread while run() replaces
 * it; errors leave with the password taken out of their text.
 */
#include "platform/db/DbCommand.h"

#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "platform/db/DbIdentifier.h"

namespace pelm {

DbCommand::DbCommand(DbConnection& connection, DbCommandKind kind, const QString& text)
    : m_connection(connection)
    , m_kind(kind)
    , m_text(text)
{
}

DbCommand::~DbCommand()
{
    // Holding the lock keeps a concurrent cancel() from using the handle while it is destroyed.
    std::lock_guard<std::mutex> lock(m_statementMutex);
    m_statement.reset();
}

DbParameter& DbCommand::addParameter(
    const QString& name, DbType type, DbDirection direction, int size, const DbValue& value)
{
    DbParameter p;
    p.name = name;
    p.type = type;
    p.direction = direction;
    p.size = size;
    p.value = value;
    // The reference points into the vector; adding another parameter may reallocate it and leave
    // the reference dangling.
    m_parameters.push_back(p);
    return m_parameters.back();
}

bool DbCommand::hasParameter(const QString& name) const
{
    for (const DbParameter& p : m_parameters) {
        // With duplicate names, the first one added is the one found.
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const DbParameter& DbCommand::parameter(const QString& name) const
{
    for (const DbParameter& p : m_parameters) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    throw DbError(QStringLiteral("Parameter '%1' not found.").arg(name));
}

void DbCommand::execute() { run(); }

DbRecordSet& DbCommand::open()
{
    run();
    if (m_resultSets.empty())
        m_resultSets.emplace_back();
    return m_resultSets.front();
}

void DbCommand::cancel()
{
    std::lock_guard<std::mutex> lock(m_statementMutex);
    if (m_statement)
        m_statement->cancel();
}

void DbCommand::run()
{
    // Cleared first, so a failed run never leaves the previous run's rows behind.
    m_resultSets.clear();
    // Names checked before anything reaches the server: a procedure's name becomes call text.
    if (m_kind == DbCommandKind::StoredProcedure) {
        if (!DbIdentifier::isValid(m_text, true))
            throw DbError(QStringLiteral("\"%1\" is not a valid stored procedure name.").arg(m_text));
        for (const DbParameter& p : m_parameters) {
            if (!DbIdentifier::isValidParameterName(p.name))
                throw DbError(QStringLiteral("\"%1\" is not a valid parameter name.").arg(p.name));
        }
    }
    DbSession& session = m_connection.session();
    {
        std::lock_guard<std::mutex> lock(m_statementMutex);
        // The old handle is released under the lock before the new one exists, so cancel() sees
        // either nothing or the current statement.
        m_statement.reset();
        try {
            m_statement = session.createStatement();
        } catch (const DbError& e) {
            throw DbError(m_connection.hidePassword(e.message()), e.nativeCode(), e.state());
        }
    }
    DbRequest request;
    request.kind = m_kind;
    request.text = m_text;
    // The default of -1 takes the connection's time-out; 0 passes through as no time-out.
    request.timeoutSeconds = m_timeout >= 0 ? m_timeout : m_connection.commandTimeout();
    request.prepared = m_prepared;
    // Registration makes DbConnection::cancel() reach this statement as well as this command's own
    // cancel().
    DbStatement* statement = m_statement.get();
    m_connection.registerRunning(statement);
    try {
        DbOutcome outcome = statement->run(request, m_parameters);
        // Both paths unregister before the handle can be replaced or destroyed, so the
        // connection's set never holds a dead pointer.
        m_connection.unregisterRunning(statement);
        m_resultSets = std::move(outcome.resultSets);
        // Messages are delivered only after a successful run, once the rows are in place.
        m_connection.deliverMessages(outcome.messages);
    } catch (const DbError& e) {
        m_connection.unregisterRunning(statement);
        throw DbError(m_connection.hidePassword(e.message()), e.nativeCode(), e.state());
    }
}

} // namespace pelm
