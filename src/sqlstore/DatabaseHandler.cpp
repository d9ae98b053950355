/*
 * Sets up the two connections from the global settings file, keeps the main one alive, and
 * supplies the command-building and error-reporting steps that every operation of the store
 * shares. An operation calls EnsureConnected first, builds its command with NewCommand and the Add
 * helpers, and after a DbError hands over to FailCall. FailCall drops the main connection, so the
 * next EnsureConnected opens a fresh link rather than probing a dead one. Closing, Busy,
 * OnFetchProgress and the destructor together let a running fetch be cancelled while the handler
 * is torn down.
 */
#include "sqlstore/DatabaseHandler.h"

#include "platform/ComInit.h"
#include "platform/EventPump.h"
#include "platform/db/DbIdentifier.h"
#include "storage/GlobalSettings.h"

using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

// The probe touches a real table, so a server that no longer answers makes it fail, and the link
// is then reopened.
const QString ProbeStatement = QStringLiteral("SELECT 1 FROM Information");
// The single "?" takes the procedure name; selecting by object_id returns the parameters of every
// procedure with that name.
const QString ParameterCatalogueQuery = QStringLiteral(
    "select * from sys.parameters where object_id in (select object_id from sys.procedures where name = ?)");
// Both values are in their own units: the catalogue query gets 60 seconds, and the destructor
// waits up to 3000 milliseconds.
constexpr int ParameterCatalogueTimeout = 60;
constexpr int ClosingWaitMs = 3000;

} // namespace

// The result of ComInit::initialise is kept so that the destructor uninitialises only what this
// object initialised.
DatabaseHandler::DatabaseHandler(const QString& configurationFolder, int ownerValue, int applicationType)
    : IDataHandler(configurationFolder, ownerValue, applicationType)
    , Folder(pelm::configurationFolderOrProgram(configurationFolder))
    , m_comInitialised(pelm::ComInit::initialise())
{
    // A missing file or key leaves a string empty; the first operation then reports the connection error.
    try {
        // Any exception from reading the setting is caught, so a damaged settings file cannot stop
        // construction.
        ConnectionString = pelm::readDatabaseSetting(Folder, QStringLiteral("ConnectionString"));
    } catch (...) {
        ConnectionString.clear();
    }
    // Each string is set on its connection before anything opens, so the first EnsureConnected or
    // EnsureMirrorConnected uses it.
    MainConnection.setConnectionString(ConnectionString);
    try {
        MirrorConnectionString = pelm::readDatabaseSetting(Folder, QStringLiteral("MirrorConnectionString"));
    } catch (...) {
        MirrorConnectionString.clear();
    }
    MirrorConnection.setConnectionString(MirrorConnectionString);
}

DatabaseHandler::~DatabaseHandler()
{
    // Closing is set before anything else so that OnFetchProgress, once called, cancels rather
    // than ignores.
    Closing = true;
    if (Busy) {
        // Fetches run without pumping events, so the destructor cannot interrupt one on this thread; a fetch
        // of another owner's thread is cancelled through the layer and given up to 3 seconds to let go.
        OnFetchProgress();
        // Busy must be cleared by the operation that holds it; when that does not happen within 3
        // seconds, the destructor goes on and closes anyway.
        pelm::waitPumping([this] { return !Busy; }, ClosingWaitMs, 10);
    }
    // A failure to close is swallowed because a destructor must not throw, and the other
    // connection still has to be closed.
    for (pelm::DbConnection* connection : { &MainConnection, &MirrorConnection }) {
        try {
            connection->close();
        } catch (const DbError&) {
            // Nothing is left to report to.
        }
    }
    ServerMessages.clear();
    // Uninitialising only after a successful initialise keeps the two calls balanced.
    if (m_comInitialised)
        pelm::ComInit::uninitialise();
}

bool DatabaseHandler::EnsureConnected(QString& errorText)
{
    // An open flag alone does not show that the server still answers, so an open link is probed; a
    // failed probe closes it, and the reopen below runs.
    if (MainConnection.isOpen()) {
        try {
            MainConnection.execute(ProbeStatement);
        } catch (const DbError& e) {
            try {
                MainConnection.close();
            } catch (const DbError&) {
                // The link is gone either way; reopening follows.
            }
            // This text survives only when the reopen below also fails, and then it is
            // overwritten; after a successful reopen it is cleared, so a recovered link reports no
            // error.
            errorText = e.message();
        }
    }
    if (!MainConnection.isOpen()) {
        try {
            MainConnection.open();
        } catch (const DbError& e) {
            errorText = e.message();
            return false;
        }
    }
    errorText.clear();
    return true;
}

bool DatabaseHandler::EnsureMirrorConnected()
{
    if (!MirrorConnection.isOpen()) {
        try {
            MirrorConnection.open();
        } catch (const DbError&) {
            // The mirror calls decide what a closed mirror means for them.
        }
    }
    // The result reflects the connection's state after the attempt, not whether an open was tried.
    return MirrorConnection.isOpen();
}

void DatabaseHandler::DropConnection(QString& errorText)
{
    try {
        MainConnection.close();
    } catch (const DbError& e) {
        // The close failure is appended to the existing message: "timeout" becomes "timeout. "
        // followed by the close reason.
        errorText += QStringLiteral(". ") + e.message();
    }
}

void DatabaseHandler::DropMirrorConnection()
{
    try {
        MirrorConnection.close();
    } catch (const DbError&) {
        // Closed either way; the next mirror call opens it again.
    }
}

bool DatabaseHandler::ProcedureExists(const QString& procedureName)
{
    QStringList names = MainConnection.procedureNames();
    names.sort();
    const QString wanted = procedureName.toUpper();
    for (const QString& name : names) {
        // A substring match, so a short name such as "GET" is found in any procedure whose name
        // contains those letters.
        if (name.toUpper().contains(wanted))
            return true;
    }
    return false;
}

bool DatabaseHandler::GetProcedureParameters(const QString& procedureName, QStringList& names)
{
    QString scratch;
    // The connection error is discarded; the caller learns only false.
    if (!EnsureConnected(scratch))
        return false;
    // The catalogue stores a procedure's name without a ";n" suffix, so the name must be stripped
    // to match.
    const QString name = pelm::DbIdentifier::withoutNumberSuffix(procedureName);
    std::unique_ptr<DbCommand> query
        = NewCommand(MainConnection, DbCommandKind::Text, ParameterCatalogueQuery, ParameterCatalogueTimeout);
    // The name is bound as wide text to match the catalogue's own name column.
    AddText(*query, QStringLiteral("name"), name, DbType::WideText);
    pelm::DbRecordSet* rows = nullptr;
    try {
        rows = &query->open();
    } catch (const DbError&) {
        return false;
    }
    try {
        // Names are appended to the caller's list without clearing it first, so entries the list
        // already held stay in front.
        for (rows->first(); !rows->eof(); rows->next())
            names << rows->field(QStringLiteral("name")).asText();
    } catch (const DbError&) {
        return false;
    }
    return true;
}

// Messages accumulate across calls; in this file only the destructor clears them.
void DatabaseHandler::OnInfoMessage(const pelm::DbMessage& message) { ServerMessages << message.description; }

void DatabaseHandler::OnFetchProgress()
{
    // Outside teardown a progress call does nothing, so long fetches run to their end.
    if (Closing)
        MainConnection.cancel();
}

void DatabaseHandler::SetConnectionString(const QString& connectionString)
{
    try {
        // The old link is closed first so that the next EnsureConnected opens with the new string
        // instead of probing the old link.
        MainConnection.close();
    } catch (const DbError&) {
        // The new string takes over whatever state the old link was in.
    }
    MainConnection.setConnectionString(connectionString);
}

std::unique_ptr<DbCommand> DatabaseHandler::NewCommand(
    pelm::DbConnection& connection, DbCommandKind kind, const QString& text, int timeoutSeconds)
{
    auto command = std::make_unique<DbCommand>(connection, kind, text);
    command->setTimeout(timeoutSeconds);
    command->clearParameters();
    // Parameters are cleared before the command is marked prepared, so each command starts with
    // none whatever the layer's defaults are.
    command->setPrepared(true);
    return command;
}

void DatabaseHandler::AddText(
    DbCommand& command, const QString& name, const QString& value, DbType type, DbDirection direction)
{
    // The declared size is the text's length, so "abc" is declared with size 3 and an empty text
    // with size 0; AddTextOrNull gives empty texts a NULL instead.
    command.addParameter(name, type, direction, int(value.size()), DbValue(value));
}

void DatabaseHandler::AddTextOrNull(DbCommand& command, const QString& name, const QString& value, DbType type)
{
    // For example, "" is sent as NULL with size 16, while "ab" goes through AddText with size 2.
    if (value.isEmpty())
        command.addParameter(name, type, DbDirection::Input, 16, DbValue());
    else
        AddText(command, name, value, type);
}

void DatabaseHandler::AddInteger(
    DbCommand& command, const QString& name, const DbValue& value, int size, DbDirection direction)
{
    command.addParameter(name, DbType::Integer, direction, size, value);
}

void DatabaseHandler::AddDateTime(
    DbCommand& command, const QString& name, const DbValue& value, int size, DbDirection direction)
{
    DbValue v = value;
    // A Float value is taken as a day number and turned into a date-time; values of any other kind
    // pass through unchanged.
    if (v.kind() == DbValue::Kind::Float)
        v = DbValue::dateTime(value.toFloat());
    command.addParameter(name, DbType::DateTime, direction, size, v);
}

void DatabaseHandler::AddErrorParameters(DbCommand& command, const QString& currentErrorText, DbDirection codeDirection)
{
    // Both parameters start with values, so a procedure that never sets them returns code 0 and
    // the caller's current error text.
    command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, codeDirection, 4, DbValue(0));
    command.addParameter(
        QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, DbValue(currentErrorText));
}

QString DatabaseHandler::CodeMessageText(const DbCommand& command, int& code)
{
    code = command.parameter(QStringLiteral("@intErrorCode")).asInt();
    // Code 5 with message "No site" gives "5 No site".
    return QString::number(code) + u' ' + command.parameter(QStringLiteral("@strErrorMessage")).asText();
}

QString DatabaseHandler::MessageCodeText(const DbCommand& command, int& code)
{
    code = command.parameter(QStringLiteral("@intErrorCode")).asInt();
    // The same outputs give "No site (5)".
    return command.parameter(QStringLiteral("@strErrorMessage")).asText() + QStringLiteral(" (") + QString::number(code)
        + u')';
}

// The message is set before the connection is dropped, so a failure to close is appended to it
// rather than lost.
void DatabaseHandler::FailCall(const DbError& error, QString& errorText, int* errorCode)
{
    errorText = error.message();
    DropConnection(errorText);
    if (errorCode)
        *errorCode = -1;
}

void DatabaseHandler::NotInThisVersion(const char* operation, QString& errorText)
{
    // For operation "Backup", this gives "Backup: not in this version of the SQL Server store."
    errorText = QString::fromLatin1(operation) + QStringLiteral(": not in this version of the SQL Server store.");
}
