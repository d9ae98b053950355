// The event log kept in the database: one procedure writes an event, one reads the events of a period and
// two delete old ones. All of them run on the main connection.
#include "sqlstore/DatabaseHandler.h"

#include "platform/db/DbRecordSet.h"

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbRecordSet;

namespace {

constexpr int AddEventTimeout = 30;
constexpr int EventLogUpkeepTimeout = 600;

// Events are written with NULL for an empty message or source, so a NULL reads back as the record's own
// value rather than failing the row.
void readNumber(const DbRecordSet& rows, const QString& column, int& value)
{
    const pelm::DbField field = rows.field(column);
    if (!field.isNull())
        value = field.asInt();
}

void readText(const DbRecordSet& rows, const QString& column, QString& value)
{
    const pelm::DbField field = rows.field(column);
    if (!field.isNull())
        value = field.asText();
}

void readEvent(const DbRecordSet& rows, EventLogItemClass& item)
{
    readNumber(rows, QStringLiteral("EventID"), item.EventID);
    readNumber(rows, QStringLiteral("EventProcessID"), item.EventProcessID);
    readNumber(rows, QStringLiteral("EventCode"), item.EventCode);
    readNumber(rows, QStringLiteral("EventItem"), item.EventItem);
    readNumber(rows, QStringLiteral("EventLevel"), item.EventLevel);
    readText(rows, QStringLiteral("EventMessage"), item.EventMessage);
    readText(rows, QStringLiteral("EventSessionID"), item.EventSessionID);
    const pelm::DbField time = rows.field(QStringLiteral("EventDateTime"));
    if (!time.isNull())
        item.EventDateTime = time.asDateTime();
}

} // namespace

bool DatabaseHandler::AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source)
{
    // The owner sees every event, even one below the minimum level or while the store cannot write it.
    if (!RaiseEvent(code, level, subCode, message, source))
        return false;
    QString scratch;
    if (!EnsureConnected(scratch))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogInformationAdd"), AddEventTimeout);
        AddInteger(*command, QStringLiteral("@int_EventProcessID"), ApplicationType, 0);
        AddTextOrNull(*command, QStringLiteral("@str_EventSessionID"), source);
        AddInteger(*command, QStringLiteral("@int_EventCode"), code, 0);
        AddInteger(*command, QStringLiteral("@int_EventLevel"), level, 0);
        AddInteger(*command, QStringLiteral("@int_EventItem"), subCode, 0);
        AddTextOrNull(*command, QStringLiteral("@str_EventParameters"), message);
        AddErrorParameters(*command, QString());
        command->execute();
        return true;
    } catch (const DbError&) {
        DropConnection(scratch);
    }
    return false;
}

int DatabaseHandler::GetEventLogEntries(int level, EventLogItemList& entries, double start, double end,
    const QString& languageId, int rowLimit, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return 0;
    int rowNumber = 0;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogGet"), EventLogUpkeepTimeout);
        AddDateTime(*command, QStringLiteral("@dt_StartDate"), start);
        AddDateTime(*command, QStringLiteral("@dt_EndDate"), end);
        AddInteger(*command, QStringLiteral("@int_EventProcessID"), ApplicationType);
        AddInteger(*command, QStringLiteral("@int_EventLevel"), level);
        AddText(*command, QStringLiteral("@vc_LanguageID"), languageId);
        AddInteger(*command, QStringLiteral("@int_RowLimit"), rowLimit);
        AddErrorParameters(*command, errorText);
        DbRecordSet& rows = command->open();
        errorText = CodeMessageText(*command, errorCode);
        for (rowNumber = 1; rowNumber <= rows.recordCount(); ++rowNumber) {
            rows.moveTo(rowNumber - 1);
            // Appended before its columns are read: a failing row leaves its record as far as it got.
            entries.emplace_back();
            readEvent(rows, entries.back());
        }
        return rowNumber;
    } catch (const DbError& e) {
        errorText = e.message();
        errorCode = -1;
        try {
            MainConnection.close();
        } catch (const DbError&) {
            // Closed either way; the next operation opens it again.
        }
    }
    return rowNumber;
}

bool DatabaseHandler::CleanEventLog(double before, int& deletedRows, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogClean"), EventLogUpkeepTimeout);
        AddDateTime(*command, QStringLiteral("@dt_CleanBeforeDate"), before);
        AddInteger(*command, QStringLiteral("@int_DeletedRows"), 0, 4, DbDirection::InputOutput);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        deletedRows = command->parameter(QStringLiteral("@int_DeletedRows")).asInt();
        errorText = CodeMessageText(*command, errorCode);
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    // The database was reached: the verdict is in the error code and text.
    return true;
}

bool DatabaseHandler::CleanEventLogLevel(int level, double before, int& deletedRows, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("EventLogCleanLevel"),
            EventLogUpkeepTimeout);
        AddDateTime(*command, QStringLiteral("@dt_CleanBeforeDate"), before);
        AddInteger(*command, QStringLiteral("@int_Level"), level);
        AddInteger(*command, QStringLiteral("@int_DeletedRows"), 0, 4, DbDirection::InputOutput);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        deletedRows = command->parameter(QStringLiteral("@int_DeletedRows")).asInt();
        errorText = CodeMessageText(*command, errorCode);
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    return true;
}
