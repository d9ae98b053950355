// Status codes of count tables: mark, count, export as XML and remove intervals by their code. These
// statements run on the main connection without the probe, never drop it, and report the errors among the
// server's messages of the statement after it as "number description " each.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "platform/DateTime.h"
#include "platform/db/DbIdentifier.h"

#include <vector>

using pelm::DbCommandKind;
using pelm::DbError;

namespace {

constexpr int FlowStatusTimeout = 600;
constexpr int ExportMark = 9;
const QString LineBreak = QStringLiteral("\r\n");

QString lines(const QStringList& parts)
{
    QString text;
    for (const QString& part : parts)
        text += part + LineBreak;
    return text;
}

// The table name is written into the statement, so only a plain identifier is taken: no schema, no
// brackets, nothing that could end the name and start another clause.
bool checkTable(const QString& table, QString& errorText)
{
    if (pelm::DbIdentifier::isValid(table) && !table.contains(u'.'))
        return true;
    errorText
        = QStringLiteral("Invalid table name '%1': a table is named by letters, digits and _ @ # $ only.").arg(table);
    return false;
}

// One statement of this family. The server's messages arrive through the connection's handler while the
// statement runs; they are appended to the error text afterwards. A closed connection is opened here,
// without a probe. Raises DbError.
class FlowStatement {
public:
    FlowStatement(DatabaseHandler& store, const QString& text)
        : m_store(store)
    {
        if (!store.MainConnection.isOpen())
            store.MainConnection.open();
        store.MainConnection.setInfoMessageHandler([this](const pelm::DbMessage& m) { m_messages.push_back(m); });
        m_command = DatabaseHandler::NewCommand(store.MainConnection, DbCommandKind::Text, text, FlowStatusTimeout);
    }
    ~FlowStatement() { m_store.MainConnection.setInfoMessageHandler(nullptr); }

    pelm::DbCommand& command() { return *m_command; }

    // Appends "number description " per error the server reported; true when there was one.
    bool appendMessages(QString& errorText) const { return sqlstore::appendServerErrors(m_messages, errorText); }

private:
    DatabaseHandler& m_store;
    std::unique_ptr<pelm::DbCommand> m_command;
    std::vector<pelm::DbMessage> m_messages;
};

// The day's midnight in the form every login language reads alike.
QString midnight(double day) { return sqlstore::dateTimeText(pelm::DateTime(day).datePart().value()); }

} // namespace

int DatabaseHandler::ExtractFlowXml(const QString& table, QString& xml, double start, double end, QString& errorText)
{
    // The marks of an earlier export are cleared first, so a period without rows leaves none (the rows
    // themselves stay).
    if (!ClearStatusCode(table, ExportMark, errorText))
        return -1;
    const int marked = SetStatusCode(table, ExportMark, start, end, errorText);
    if (marked <= 0)
        return -1;
    if (!GetFlowXml(table, ExportMark, xml, errorText))
        return -1;
    return xml.indexOf(QStringLiteral("StartDateTime=")) >= 1 ? marked : -1;
}

bool DatabaseHandler::ClearStatusCode(const QString& table, int status, QString& errorText)
{
    if (!checkTable(table, errorText))
        return false;
    try {
        FlowStatement statement(*this,
            lines({ QStringLiteral("UPDATE [dbo].[") + table + QStringLiteral("] "),
                QStringLiteral("SET StatusCode = NULL "),
                QStringLiteral("WHERE StatusCode = ") + QString::number(status) }));
        statement.command().execute();
        return !statement.appendMessages(errorText);
    } catch (const DbError& e) {
        errorText = e.message();
    }
    return false;
}

int DatabaseHandler::SetStatusCode(const QString& table, int status, double start, double end, QString& errorText)
{
    if (!checkTable(table, errorText))
        return -1;
    int result = -1;
    try {
        FlowStatement statement(*this,
            lines({ QStringLiteral("UPDATE [dbo].[") + table + QStringLiteral("] "),
                QStringLiteral("SET StatusCode = ") + QString::number(status),
                QStringLiteral("WHERE StartDateTime >= '") + midnight(start) + QStringLiteral("' "),
                QStringLiteral("AND EndDateTime <= '") + midnight(end + 1) + QStringLiteral("' ") }));
        statement.command().execute();
        result = CountStatusCode(table, status, errorText);
        if (statement.appendMessages(errorText))
            result = 0;
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

int DatabaseHandler::CountStatusCode(const QString& table, int status, QString& errorText)
{
    if (!checkTable(table, errorText))
        return -1;
    int result = -1;
    try {
        FlowStatement statement(*this,
            QStringLiteral("SELECT COUNT (*) FROM ") + table + QStringLiteral(" WHERE StatusCode = ")
                + QString::number(status) + LineBreak);
        pelm::DbRecordSet& rows = statement.command().open();
        if (rows.recordCount() > 0 && rows.columnCount() > 0) {
            rows.first();
            result = rows.field(0).asInt();
        }
        statement.appendMessages(errorText);
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

bool DatabaseHandler::GetFlowXml(const QString&, int, QString& xml, QString& errorText)
{
    // Always the Flow rows of the export mark: the arguments name what the caller exported.
    bool result = false;
    try {
        FlowStatement statement(*this,
            lines({ QStringLiteral("DECLARE @XML_Data XML"),
                QStringLiteral("SET @XML_Data = (SELECT * FROM [dbo].[Flow] WHERE StatusCode = 9 FOR XML AUTO)"),
                QStringLiteral("SELECT CAST(@XML_Data AS NVARCHAR(MAX))") }));
        pelm::DbRecordSet& rows = statement.command().open();
        if (rows.columnCount() > 0) {
            for (rows.first(); !rows.eof(); rows.next()) {
                // No marked row gives one NULL: nothing to append.
                const pelm::DbField field = rows.field(0);
                if (!field.isNull())
                    xml += field.asText();
                result = true;
            }
        }
        statement.appendMessages(errorText);
    } catch (const DbError& e) {
        errorText = e.message();
        result = false;
    }
    return result;
}

bool DatabaseHandler::DeleteByStatusCode(const QString& table, int status, QString& errorText)
{
    if (!checkTable(table, errorText))
        return false;
    try {
        FlowStatement statement(*this,
            lines({ QStringLiteral("DELETE FROM [dbo].[") + table + QStringLiteral("] "),
                QStringLiteral("WHERE StatusCode = ") + QString::number(status) }));
        statement.command().execute();
        return !statement.appendMessages(errorText);
    } catch (const DbError& e) {
        errorText = e.message();
    }
    return false;
}
