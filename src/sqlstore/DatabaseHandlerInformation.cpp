// The database's information rows and its language texts. None of these calls reports a reason: a
// failure is false, and the main connection is dropped after an error.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

using pelm::DbCommandKind;
using pelm::DbError;

namespace {
constexpr int InformationTimeout = 30;
}

bool DatabaseHandler::GetInformation(QStringList& names, QStringList& values)
{
    QString scratch;
    if (!EnsureConnected(scratch))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("InformationGetAll"), InformationTimeout);
        pelm::DbRecordSet& rows = command->open();
        for (rows.first(); !rows.eof(); rows.next()) {
            names << sqlstore::textOrEmpty(rows, QStringLiteral("Name"));
            values << sqlstore::textOrEmpty(rows, QStringLiteral("Value"));
        }
        return true;
    } catch (const DbError&) {
        DropConnection(scratch);
    }
    return false;
}

// One row of language texts: every column from the third on becomes "name~value". Only a row that came
// replaces the caller's texts, so a language the database lacks leaves them as they were.
static bool ReadLanguage(
    DatabaseHandler& store, const QString& procedure, const QString& languageId, QStringList& texts)
{
    QString scratch;
    if (!store.EnsureConnected(scratch))
        return false;
    try {
        auto command = DatabaseHandler::NewCommand(
            store.MainConnection, DbCommandKind::StoredProcedure, procedure, InformationTimeout);
        DatabaseHandler::AddText(*command, QStringLiteral("@vc_LanguageID"), languageId);
        pelm::DbRecordSet& rows = command->open();
        if (rows.recordCount() > 0) {
            rows.first();
            texts.clear();
            const QStringList columns = rows.columnNames();
            for (int column = 2; column < columns.size(); ++column)
                texts << columns[column] + u'~' + sqlstore::textOrEmpty(rows.field(column));
        }
        return true;
    } catch (const DbError&) {
        store.DropConnection(scratch);
    }
    return false;
}

bool DatabaseHandler::GetEventLanguage(const QString& languageId, QStringList& texts)
{
    return ReadLanguage(*this, QStringLiteral("EventLanguageGet"), languageId, texts);
}

bool DatabaseHandler::GetReportLanguage(const QString& languageId, QStringList& texts)
{
    return ReadLanguage(*this, QStringLiteral("ReportLanguage"), languageId, texts);
}
