#pragma once

#include "platform/db/DbBackend.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace pelm {

// One call that reached a scripted server, as the server saw it.
struct ScriptedCall {
    enum class Kind {
        Open,
        Close,
        Execute, // a statement run on the connection itself (the probe)
        Query, // a statement command
        Procedure, // a stored-procedure command
        ProcedureList,
        Cancel,
    };

    int connection = 0; // numbered from 1 in the order the connections were opened
    Kind kind = Kind::Open;
    QString text; // statement or procedure name as sent
    int timeoutSeconds = 0;
    bool prepared = false;
    std::vector<DbParameter> parameters; // as sent, before the server answered
    bool released = false; // the command that made the call has been freed

    // The parameter of that name as sent, nullptr when the call left it out.
    const DbParameter* parameter(const QString& name) const;
};

QString scriptedCallKindName(ScriptedCall::Kind kind);

// What the server answers to one call of a procedure or statement.
class ScriptedReply {
public:
    // Starts a result set with these columns; rows go into the latest one.
    ScriptedReply& columns(const QStringList& names);
    ScriptedReply& row(const std::vector<DbValue>& values);
    // Row `row` (from 0) of the latest result set cannot be delivered: moving to it raises the message.
    // Outputs of the call cannot be read either.
    ScriptedReply& failAtRow(int row, const QString& message);
    ScriptedReply& output(const QString& name, const DbValue& value);
    ScriptedReply& outputFails(const QString& name, const QString& message);
    // The call raises this error.
    ScriptedReply& fail(const QString& message, int number = 0);
    // A message the server delivers with the results without ending the call: by default one of severity 10
    // or less (a print, a progress report), which drivers file under the warning class "01"; another state
    // stands for an error the driver reported beside a success.
    ScriptedReply& message(int number, const QString& description, const QString& state = QStringLiteral("01000"));
    // The call takes this long; a command time-out or a cancel ends it early with an error.
    ScriptedReply& delay(int milliseconds);
    // The link breaks during the call: it fails, and every later call of every open connection fails until
    // the connection is closed and opened again.
    ScriptedReply& dropsConnection();

    struct ResultSet {
        QStringList columns;
        std::vector<std::vector<DbValue>> rows;
        int failRow = -1;
        QString failMessage;
    };
    std::vector<ResultSet> resultSets;
    std::vector<std::pair<QString, DbValue>> outputs;
    std::vector<std::pair<QString, QString>> outputFailures;
    QString error;
    int errorNumber = 0;
    std::vector<DbMessage> messages;
    int delayMs = 0;
    bool drop = false;
};

// One parameter of a declared procedure.
struct ScriptedParameter {
    QString name;
    bool optional = false; // declared with a default, so a call may leave it out
};

// Plays a database server inside the test process. Connections reach it with connectionString(); it
// answers each procedure or statement with the reply scripted for its name or text (letter case and
// surrounding blanks do not matter) and records every call.
//
// Unscripted procedures fail as the server fails an unknown procedure; unscripted statements succeed
// without rows (so the connection probe passes). As on a server, an output parameter that the reply does
// not set comes back NULL, an input/output one as it was sent.
//
// A declared procedure has a parameter list, checked before the reply as a server checks it: a call with
// more parameters than declared, with a name the procedure does not have, or without a parameter that has
// no default fails with the server's error. A declared procedure that is not scripted runs and returns
// nothing. Procedures that are not declared take any parameters.
//
// Tests only: the program never names a scripted server.
class ScriptedServer {
public:
    using Handler = std::function<ScriptedReply(const ScriptedCall&)>;

    // An empty name picks a unique one.
    explicit ScriptedServer(const QString& name = {});
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    const QString& name() const { return m_name; }
    // "Provider=Scripted;Data Source=<name>;User ID=pelm;Password=<password()>".
    QString connectionString() const;
    static QString password() { return QStringLiteral("Scr1pted-Secret"); }

    // The reply for every call of that procedure or statement.
    void on(const QString& procedureOrStatement, const ScriptedReply& reply);
    // A reply for the next call only; replies queue up and are used before a standing one.
    void once(const QString& procedureOrStatement, const ScriptedReply& reply);
    // A reply computed from the call (its parameters, its connection).
    void onCall(const QString& procedureOrStatement, Handler handler);
    // The procedure's parameters (names with their "@", letter case does not matter); replaces an earlier
    // declaration. It holds for the procedure's numbered names too ("Name;1").
    void declare(const QString& procedure, const std::vector<ScriptedParameter>& parameters);

    // The next `times` opens fail with the message (negative: every open until acceptOpen()).
    void failOpen(const QString& message, int times = -1);
    void acceptOpen();
    void failClose(const QString& message);
    void setProcedureNames(const QStringList& names);
    void failProcedureList(const QString& message);
    // Breaks the link of every open connection, as a server restart or a network fault would.
    void dropConnections();

    std::vector<ScriptedCall> calls() const;
    std::vector<ScriptedCall> calls(ScriptedCall::Kind kind) const;
    // Calls other than Open, Close and Cancel (what a command or the connection sent).
    std::vector<ScriptedCall> commandCalls() const;
    void clearCalls();
    // Statement handles created and not yet freed.
    int unreleasedCommands() const;
    int openConnections() const;

    struct State;

private:
    QString m_name;
    std::shared_ptr<State> m_state;
};

// Used by DbConnection for "Provider=Scripted" strings.
std::unique_ptr<DbSession> openScriptedSession(const QString& connectionString);

} // namespace pelm
