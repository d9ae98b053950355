#pragma once

#include "platform/db/DbBackend.h"

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace pelm {

class DbConnection;

// One command on a connection, built for one call and released with the object: a stored procedure
// whose parameters go by name (an optional one is simply not added), or a statement with "?" markers
// whose parameters go by position. Outside text only ever travels as a parameter value.
//
// Every result set is held in memory before execute() or open() returns, so output parameters can be
// read before, between or after the rows.
class DbCommand {
public:
    DbCommand(DbConnection& connection, DbCommandKind kind, const QString& text = {});
    ~DbCommand();

    DbCommand(const DbCommand&) = delete;
    DbCommand& operator=(const DbCommand&) = delete;

    DbCommandKind kind() const { return m_kind; }
    void setText(const QString& text) { m_text = text; }
    const QString& text() const { return m_text; }

    // Seconds; 0 means none, a negative value the connection's command time-out.
    void setTimeout(int seconds) { m_timeout = seconds; }
    int timeout() const { return m_timeout; }
    void setPrepared(bool prepared) { m_prepared = prepared; }

    void clearParameters() { m_parameters.clear(); }
    // A text parameter's size is its declared length in characters; a NULL value is sent as NULL.
    DbParameter& addParameter(
        const QString& name, DbType type, DbDirection direction, int size, const DbValue& value = DbValue());
    bool hasParameter(const QString& name) const;
    // Raises DbError when the command has no parameter of that name (letter case does not matter).
    const DbParameter& parameter(const QString& name) const;
    const std::vector<DbParameter>& parameters() const { return m_parameters; }

    // Runs the command; rows it returns are kept but not expected.
    void execute();
    // Runs the command and answers its first result set (an empty one when the server sent none).
    DbRecordSet& open();
    std::vector<DbRecordSet>& resultSets() { return m_resultSets; }

    // Asks a running call to stop; safe from any thread.
    void cancel();

private:
    void run();

    DbConnection& m_connection;
    DbCommandKind m_kind;
    QString m_text;
    int m_timeout = -1;
    bool m_prepared = false;
    std::vector<DbParameter> m_parameters;
    std::vector<DbRecordSet> m_resultSets;
    std::unique_ptr<DbStatement> m_statement;
    std::mutex m_statementMutex;
};

} // namespace pelm
