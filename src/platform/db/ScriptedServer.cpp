/*
 * Simulates a database server in-process: a ScriptedServer registers its shared State by name in a
 * process-wide registry, and openScriptedSession finds it by the "Data Source" of a connection
 * string, numbers each connection and logs every call. Sessions create statements that answer each
 * request by its trimmed, upper-cased text: a queued one-off reply first, then a handler, then a
 * standing reply, after checking any declared procedure parameters. Replies are built by chaining
 * and can carry result sets, a failure at a row, output values and failures, messages, a delay
 * that a cancel or the request timeout cuts short, or a dropped link. State::mutex guards all
 * shared state, and the server reads back the call log, the count of live statements and the open
 * connections.
 */
#include "platform/db/ScriptedServer.h"

#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace pelm {

// Matches the name ignoring case and returns a pointer into this call's own parameter vector, or
// nullptr when no parameter has that name.
const DbParameter* ScriptedCall::parameter(const QString& name) const
{
    for (const DbParameter& p : parameters) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

// A value outside the enum falls through the switch and gets an empty string.
QString scriptedCallKindName(ScriptedCall::Kind kind)
{
    switch (kind) {
    case ScriptedCall::Kind::Open:
        return QStringLiteral("Open");
    case ScriptedCall::Kind::Close:
        return QStringLiteral("Close");
    case ScriptedCall::Kind::Execute:
        return QStringLiteral("Execute");
    case ScriptedCall::Kind::Query:
        return QStringLiteral("Query");
    case ScriptedCall::Kind::Procedure:
        return QStringLiteral("Procedure");
    case ScriptedCall::Kind::ProcedureList:
        return QStringLiteral("ProcedureList");
    case ScriptedCall::Kind::Cancel:
        return QStringLiteral("Cancel");
    }
    return {};
}

// Each call starts a new result set, so calling columns twice gives two sets; later row and
// failAtRow calls go to the newest one.
ScriptedReply& ScriptedReply::columns(const QStringList& names)
{
    ResultSet set;
    set.columns = names;
    resultSets.push_back(set);
    return *this;
}

// Appends to the newest result set, creating one with no columns if none exists yet.
ScriptedReply& ScriptedReply::row(const std::vector<DbValue>& values)
{
    if (resultSets.empty())
        resultSets.emplace_back();
    resultSets.back().rows.push_back(values);
    return *this;
}

// run treats a negative row as no failure; a failing set also makes every non-input parameter fail
// to read with this message.
ScriptedReply& ScriptedReply::failAtRow(int row, const QString& message)
{
    if (resultSets.empty())
        resultSets.emplace_back();
    resultSets.back().failRow = row;
    resultSets.back().failMessage = message;
    return *this;
}

// run copies every matching output in order, so if a name is given twice the later value wins.
ScriptedReply& ScriptedReply::output(const QString& name, const DbValue& value)
{
    outputs.emplace_back(name, value);
    return *this;
}

// Applied after the outputs, so a parameter can end up with both a value and a read error.
ScriptedReply& ScriptedReply::outputFails(const QString& name, const QString& message)
{
    outputFailures.emplace_back(name, message);
    return *this;
}

// A non-empty message makes run throw after any delay and drop; an empty one means the reply
// succeeds.
ScriptedReply& ScriptedReply::fail(const QString& message, int number)
{
    error = message;
    errorNumber = number;
    return *this;
}

// The messages reach the outcome only when the call succeeds.
ScriptedReply& ScriptedReply::message(int number, const QString& description, const QString& state)
{
    DbMessage m;
    m.number = number;
    m.state = state;
    m.description = description;
    messages.push_back(m);
    return *this;
}

// run waits only when this is above zero, and a cancel or the request timeout can end the wait
// early.
ScriptedReply& ScriptedReply::delay(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

// A dropped link marks every connection open on the server as broken, not just the caller's.
ScriptedReply& ScriptedReply::dropsConnection()
{
    drop = true;
    return *this;
}

// Shared through shared_ptr by the server, its sessions and their statements, so it outlives the
// server object while they exist; the registry holds only a weak_ptr.
struct ScriptedServer::State {
    mutable std::mutex mutex;
    QString name;
    // One-off replies per key, used front first and removed when used.
    std::map<QString, std::deque<ScriptedReply>> queued;
    // Used whenever a key has no queued reply and no handler.
    std::map<QString, ScriptedReply> standing;
    std::map<QString, Handler> handlers;
    // Keyed by procedureKeyOf, so group numbers are dropped from the key.
    std::map<QString, std::vector<ScriptedParameter>> declarations;
    QStringList procedureNames;
    QString procedureListError;
    QString openError;
    // A positive count goes down by one on each failed open; a negative one makes every open fail
    // until acceptOpen.
    int openFailures = 0;
    QString closeError;
    std::vector<ScriptedCall> calls;
    // Connection numbers start at 1 and are never reused, even when an open fails.
    int nextConnection = 1;
    // A connection stays in broken until its session closes or is destroyed, and every later call
    // on it fails with the link error.
    std::set<int> open;
    std::set<int> broken;
    // Counts statement objects that are alive, not calls.
    int liveStatements = 0;
};

namespace {

    const QString LinkFailure = QStringLiteral("[Scripted] Communication link failure");

    // " select 1 " and "SELECT 1" give the same key.
    QString keyOf(const QString& text) { return text.trimmed().toUpper(); }

    // "Name;1" is group 1 of procedure Name: the same procedure, with the same parameters.
    QString procedureKeyOf(const QString& name) { return keyOf(name.section(u';', 0, 0)); }

    // Guards only the registry; openScriptedSession releases it before taking a server's own
    // mutex.
    std::mutex& registryMutex()
    {
        static std::mutex m;
        return m;
    }

    std::map<QString, std::weak_ptr<ScriptedServer::State>>& registry()
    {
        static std::map<QString, std::weak_ptr<ScriptedServer::State>> r;
        return r;
    }

    // The returned index is what a statement keeps to mark its calls released later.
    size_t record(ScriptedServer::State& state, ScriptedCall call)
    {
        state.calls.push_back(std::move(call));
        return state.calls.size() - 1;
    }

    bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

    // What the server checks before it runs a procedure, in its order and with its errors: the count, then
    // every name sent, then every parameter without a default. Raises DbError.
    void checkParameters(
        const QString& procedure, const std::vector<ScriptedParameter>& declared, const std::vector<DbParameter>& sent)
    {
        // The server names the procedure without its group number.
        const QString name = procedure.section(u';', 0, 0).trimmed();
        const QString syntaxState = QStringLiteral("42000");
        // The count is checked first: with two declared and three sent, the error is 8144 even if
        // a name is also unknown.
        if (sent.size() > declared.size())
            throw DbError(QStringLiteral("Procedure or function %1 has too many arguments specified.").arg(name), 8144,
                syntaxState);
        // Each name sent must be declared, compared ignoring case.
        for (const DbParameter& p : sent) {
            const bool known = std::any_of(declared.begin(), declared.end(),
                [&p](const ScriptedParameter& d) { return sameName(d.name, p.name); });
            if (!known)
                throw DbError(
                    QStringLiteral("%1 is not a parameter for procedure %2.").arg(p.name, name), 8145, syntaxState);
        }
        // A declared parameter that is neither sent nor optional gives 201 for the first such one
        // in declaration order.
        for (const ScriptedParameter& d : declared) {
            const bool given = std::any_of(
                sent.begin(), sent.end(), [&d](const DbParameter& p) { return sameName(d.name, p.name); });
            if (!given && !d.optional)
                throw DbError(
                    QStringLiteral("Procedure or function '%1' expects parameter '%2', which was not supplied.")
                        .arg(name, d.name),
                    201, syntaxState);
        }
    }

    // Counts itself in liveStatements while it exists, and when destroyed marks every call it ran
    // as released.
    class ScriptedStatement : public DbStatement {
    public:
        ScriptedStatement(std::shared_ptr<ScriptedServer::State> state, int connection)
            : m_state(std::move(state))
            , m_connection(connection)
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->liveStatements;
        }

        ~ScriptedStatement() override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            --m_state->liveStatements;
            for (size_t index : m_recorded) {
                // The log may have been cleared since the call was recorded, so indices past its
                // end are skipped.
                if (index < m_state->calls.size())
                    m_state->calls[index].released = true;
            }
        }

        DbOutcome run(const DbRequest& request, std::vector<DbParameter>& parameters) override
        {
            ScriptedCall call;
            call.connection = m_connection;
            // A request on the connection is logged as Execute whatever its command kind.
            call.kind = request.onConnection                     ? ScriptedCall::Kind::Execute
                : request.kind == DbCommandKind::StoredProcedure ? ScriptedCall::Kind::Procedure
                                                                 : ScriptedCall::Kind::Query;
            call.text = request.text;
            call.timeoutSeconds = request.timeoutSeconds;
            call.prepared = request.prepared;
            call.parameters = parameters;

            ScriptedReply reply;
            bool scripted = false;
            ScriptedServer::Handler handler;
            bool declared = false;
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                {
                    std::lock_guard<std::mutex> own(m_cancelMutex);
                    // Clears a cancel left over from an earlier run so it does not abort this one.
                    m_cancelled = false;
                }
                // Logged before the broken check, so a call refused for a dropped link still
                // appears in the log.
                m_recorded.push_back(record(*m_state, call));
                if (m_state->broken.count(m_connection))
                    throw DbError(LinkFailure, 10054, QStringLiteral("08S01"));
                const QString key = keyOf(request.text);
                // Checked before a reply is taken, so a refused call leaves the queued replies as they were.
                if (request.kind == DbCommandKind::StoredProcedure) {
                    // A parameter error is thrown here, before any queued reply is taken.
                    if (auto d = m_state->declarations.find(procedureKeyOf(request.text));
                        d != m_state->declarations.end()) {
                        checkParameters(request.text, d->second, parameters);
                        declared = true;
                    }
                }
                // The order is queued reply, then handler, then standing reply.
                auto queued = m_state->queued.find(key);
                if (queued != m_state->queued.end() && !queued->second.empty()) {
                    reply = queued->second.front();
                    queued->second.pop_front();
                    scripted = true;
                } else if (auto h = m_state->handlers.find(key); h != m_state->handlers.end()) {
                    handler = h->second;
                    scripted = true;
                } else if (auto s = m_state->standing.find(key); s != m_state->standing.end()) {
                    reply = s->second;
                    scripted = true;
                }
            }
            // Only procedures need a reply or declaration; a query or a declared procedure with
            // nothing scripted returns an empty outcome.
            if (!scripted && !declared && request.kind == DbCommandKind::StoredProcedure)
                throw DbError(QStringLiteral("Could not find stored procedure '%1'.").arg(request.text), 2812,
                    QStringLiteral("42000"));
            // The handler runs outside the lock, so it can call back into the server, e.g. once or
            // on, without deadlocking on the mutex.
            if (handler)
                reply = handler(call);

            if (reply.delayMs > 0)
                wait(reply.delayMs, request.timeoutSeconds);
            if (reply.drop) {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                // Breaks every open connection of the server, including ones this statement does
                // not use.
                m_state->broken.insert(m_state->open.begin(), m_state->open.end());
                throw DbError(LinkFailure, 10054, QStringLiteral("08S01"));
            }
            if (!reply.error.isEmpty())
                throw DbError(reply.error, reply.errorNumber);

            DbOutcome outcome;
            QString rowFailure;
            // If several sets fail at a row, the last one's message is the one given to the
            // parameters.
            for (const auto& set : reply.resultSets) {
                DbRecordSet records(set.columns);
                for (const auto& row : set.rows)
                    records.addRow(row);
                if (set.failRow >= 0) {
                    records.setFailure(set.failRow, set.failMessage);
                    rowFailure = set.failMessage;
                }
                outcome.resultSets.push_back(records);
            }
            outcome.messages = reply.messages;
            // Parameters are updated in place, so the caller's vector carries the outputs back.
            for (DbParameter& p : parameters) {
                if (p.direction == DbDirection::Input)
                    continue;
                // The server sends back what the procedure left in the parameter: an output-only one starts
                // as NULL whatever the caller put in it.
                if (p.direction == DbDirection::Output)
                    p.value = DbValue();
                // A row failure replaces any scripted output or output failure for every non-input
                // parameter.
                if (!rowFailure.isEmpty()) {
                    p.readError = rowFailure;
                    continue;
                }
                for (const auto& [name, value] : reply.outputs) {
                    if (name.compare(p.name, Qt::CaseInsensitive) == 0)
                        p.value = value;
                }
                for (const auto& [name, message] : reply.outputFailures) {
                    if (name.compare(p.name, Qt::CaseInsensitive) == 0)
                        p.readError = message;
                }
            }
            return outcome;
        }

        // Logs a Cancel call already marked released, then wakes any wait in run on the
        // statement's own mutex.
        void cancel() override
        {
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                ScriptedCall call;
                call.connection = m_connection;
                call.kind = ScriptedCall::Kind::Cancel;
                call.released = true;
                record(*m_state, call);
            }
            std::lock_guard<std::mutex> own(m_cancelMutex);
            m_cancelled = true;
            m_cancelCondition.notify_all();
        }

    private:
        // With timeout 2 and delay 5000 it waits 2000 ms and throws HYT00; with delay 1500 it
        // waits the full 1500 ms without error; timeout 0 never cuts the delay short. A cancel
        // during the wait throws HY008 instead.
        void wait(int delayMs, int timeoutSeconds)
        {
            const bool timesOut = timeoutSeconds > 0 && qint64(timeoutSeconds) * 1000 < delayMs;
            const auto span = std::chrono::milliseconds(timesOut ? qint64(timeoutSeconds) * 1000 : delayMs);
            std::unique_lock<std::mutex> own(m_cancelMutex);
            if (m_cancelCondition.wait_for(own, span, [this] { return m_cancelled; }))
                throw DbError(QStringLiteral("Operation cancelled by user."), 0, QStringLiteral("HY008"));
            if (timesOut)
                throw DbError(QStringLiteral("Query timeout expired"), 0, QStringLiteral("HYT00"));
        }

        std::shared_ptr<ScriptedServer::State> m_state;
        int m_connection;
        std::vector<size_t> m_recorded;
        std::mutex m_cancelMutex;
        std::condition_variable m_cancelCondition;
        bool m_cancelled = false;
    };

    // One numbered connection; its statements share the server's state and connection number.
    class ScriptedSession : public DbSession {
    public:
        ScriptedSession(std::shared_ptr<ScriptedServer::State> state, int connection)
            : m_state(std::move(state))
            , m_connection(connection)
        {
        }

        // Without close, the connection is removed silently and no Close call is logged.
        ~ScriptedSession() override
        {
            if (!m_closed) {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                m_state->open.erase(m_connection);
                m_state->broken.erase(m_connection);
            }
        }

        std::unique_ptr<DbStatement> createStatement() override
        {
            return std::make_unique<ScriptedStatement>(m_state, m_connection);
        }

        // The int argument is ignored; the call is logged before the broken and error checks.
        QStringList procedureNames(int) override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ScriptedCall call;
            call.connection = m_connection;
            call.kind = ScriptedCall::Kind::ProcedureList;
            call.released = true;
            record(*m_state, call);
            if (m_state->broken.count(m_connection))
                throw DbError(LinkFailure, 10054, QStringLiteral("08S01"));
            if (!m_state->procedureListError.isEmpty())
                throw DbError(m_state->procedureListError);
            return m_state->procedureNames;
        }

        // The connection is marked closed and removed before closeError is thrown, so a failed
        // close still frees it and the destructor does nothing more.
        void close() override
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ScriptedCall call;
            call.connection = m_connection;
            call.kind = ScriptedCall::Kind::Close;
            call.released = true;
            record(*m_state, call);
            m_closed = true;
            m_state->open.erase(m_connection);
            m_state->broken.erase(m_connection);
            if (!m_state->closeError.isEmpty())
                throw DbError(m_state->closeError);
        }

    private:
        std::shared_ptr<ScriptedServer::State> m_state;
        int m_connection;
        bool m_closed = false;
    };

    // Gives unnamed servers the names scripted-1, scripted-2, and so on across the process.
    std::atomic<int> unnamedServers { 0 };

} // namespace

// Registering under a name already in use, compared ignoring case, replaces that entry.
ScriptedServer::ScriptedServer(const QString& name)
    : m_name(name.isEmpty() ? QStringLiteral("scripted-%1").arg(++unnamedServers) : name)
    , m_state(std::make_shared<State>())
{
    m_state->name = m_name;
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[m_name.toUpper()] = m_state;
}

// Later opens by this name fail with 17, while sessions already open keep the state alive.
ScriptedServer::~ScriptedServer()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(m_name.toUpper());
}

// The Data Source is this server's name, which is how openScriptedSession finds it.
QString ScriptedServer::connectionString() const
{
    return QStringLiteral("Provider=Scripted;Data Source=%1;User ID=pelm;Password=%2").arg(m_name, password());
}

// Replaces any earlier standing reply for the same key.
void ScriptedServer::on(const QString& procedureOrStatement, const ScriptedReply& reply)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->standing[keyOf(procedureOrStatement)] = reply;
}

// Replies queued for one key are used in the order they were added.
void ScriptedServer::once(const QString& procedureOrStatement, const ScriptedReply& reply)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->queued[keyOf(procedureOrStatement)].push_back(reply);
}

// A handler wins over a standing reply but not over a queued one.
void ScriptedServer::onCall(const QString& procedureOrStatement, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->handlers[keyOf(procedureOrStatement)] = std::move(handler);
}

// "Name;1" and "Name" share one declaration, since the group number is dropped from the key.
void ScriptedServer::declare(const QString& procedure, const std::vector<ScriptedParameter>& parameters)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->declarations[procedureKeyOf(procedure)] = parameters;
}

// With times 2, two opens fail with 18456 and the third succeeds; times 0 disables the failure.
void ScriptedServer::failOpen(const QString& message, int times)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->openError = message;
    m_state->openFailures = times;
}

void ScriptedServer::acceptOpen()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->openError.clear();
    m_state->openFailures = 0;
}

// The error persists for every later close until set to an empty message.
void ScriptedServer::failClose(const QString& message)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->closeError = message;
}

void ScriptedServer::setProcedureNames(const QStringList& names)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->procedureNames = names;
}

// An empty message turns the failure off again.
void ScriptedServer::failProcedureList(const QString& message)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->procedureListError = message;
}

// Only connections open now are broken; ones opened later work normally.
void ScriptedServer::dropConnections()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->broken.insert(m_state->open.begin(), m_state->open.end());
}

// Returns a copy taken under the lock.
std::vector<ScriptedCall> ScriptedServer::calls() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->calls;
}

std::vector<ScriptedCall> ScriptedServer::calls(ScriptedCall::Kind kind) const
{
    std::vector<ScriptedCall> result;
    // Filters a snapshot, so calls logged meanwhile are not seen.
    for (const ScriptedCall& c : calls()) {
        if (c.kind == kind)
            result.push_back(c);
    }
    return result;
}

// Keeps Execute, Query, Procedure and ProcedureList calls.
std::vector<ScriptedCall> ScriptedServer::commandCalls() const
{
    std::vector<ScriptedCall> result;
    for (const ScriptedCall& c : calls()) {
        if (c.kind != ScriptedCall::Kind::Open && c.kind != ScriptedCall::Kind::Close
            && c.kind != ScriptedCall::Kind::Cancel)
            result.push_back(c);
    }
    return result;
}

// Statements still alive keep indices into the old log.
void ScriptedServer::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.clear();
}

int ScriptedServer::unreleasedCommands() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->liveStatements;
}

int ScriptedServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->open.size());
}

// The server is found by its Data Source name, ignoring case.
std::unique_ptr<DbSession> openScriptedSession(const QString& connectionString)
{
    const QString name = DbConnectionString::value(DbConnectionString::parse(connectionString), { "Data Source" });
    std::shared_ptr<ScriptedServer::State> state;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(name.toUpper());
        if (it != registry().end())
            state = it->second.lock();
    }
    if (!state)
        throw DbError(
            QStringLiteral("[Scripted] No server named '%1' is running.").arg(name), 17, QStringLiteral("08001"));
    std::lock_guard<std::mutex> lock(state->mutex);
    // The number is used up even if the open then fails, so failed attempts leave gaps.
    const int connection = state->nextConnection++;
    ScriptedCall call;
    call.connection = connection;
    call.kind = ScriptedCall::Kind::Open;
    call.text = name;
    call.released = true;
    // Logged before the failure check, so failed opens appear in the log too.
    record(*state, call);
    if (state->openFailures != 0) {
        if (state->openFailures > 0)
            --state->openFailures;
        throw DbError(state->openError, 18456, QStringLiteral("28000"));
    }
    state->open.insert(connection);
    return std::make_unique<ScriptedSession>(state, connection);
}

} // namespace pelm
