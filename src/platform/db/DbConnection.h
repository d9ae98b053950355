#pragma once

#include "platform/db/DbBackend.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace pelm {

// One connection to a database, closed until open() is called. The connection string may be in ADO form
// ("Provider=...;Data Source=host[,port][\instance];Initial Catalog=...;User ID=...;Password=...") or
// in the driver's own form ("Driver=...;..."); "Provider=Scripted;Data Source=<name>" reaches a
// ScriptedServer of that name in the same process (tests). Nobody is ever asked for a login.
//
// Every failure raises DbError with the connection string's password taken out of its text.
//
// A connection and its commands are used by one thread; only cancel() may come from another.
class DbConnection {
public:
    static constexpr int DefaultLoginTimeout = 15;
    static constexpr int DefaultCommandTimeout = 30;

    DbConnection();
    explicit DbConnection(const QString& connectionString);
    ~DbConnection(); // closes, swallowing any error

    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Takes effect at the next open().
    void setConnectionString(const QString& text) { m_connectionString = text; }
    const QString& connectionString() const { return m_connectionString; }

    // Seconds that open() may wait for the server; a "Connect Timeout" in the string wins.
    void setLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    int loginTimeout() const { return m_loginTimeout; }
    // Seconds for execute() and for commands that set none; 0 means no time-out.
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }

    // Does nothing when already open.
    void open();
    // Does nothing when closed. The connection is closed afterwards even when the close raises.
    void close();
    // Whether open() succeeded and close() has not run since. A link the server dropped still counts as
    // open until a call finds out and the owner closes it.
    bool isOpen() const { return m_session != nullptr; }

    // Runs a statement as the connection's own command with its command time-out and releases its rows.
    void execute(const QString& statement);

    // The names of the database's stored procedures as the server lists them (SQL Server: "Name;1").
    QStringList procedureNames();

    // Information messages of the server, as they arrive, for as long as a handler is set.
    using InfoMessageHandler = std::function<void(const DbMessage&)>;
    void setInfoMessageHandler(InfoMessageHandler handler) { m_infoHandler = std::move(handler); }

    // Asks every running command of this connection to stop; safe from any thread.
    void cancel();

    // For DbCommand.
    DbSession& session();
    QString hidePassword(const QString& text) const;
    void deliverMessages(const std::vector<DbMessage>& messages);
    void registerRunning(DbStatement* statement);
    void unregisterRunning(DbStatement* statement);

private:
    QString m_connectionString;
    int m_loginTimeout = DefaultLoginTimeout;
    int m_commandTimeout = DefaultCommandTimeout;
    std::unique_ptr<DbSession> m_session;
    InfoMessageHandler m_infoHandler;
    std::mutex m_runningMutex;
    std::set<DbStatement*> m_running;
};

} // namespace pelm
