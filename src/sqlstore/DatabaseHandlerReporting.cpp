#include "sqlstore/DatabaseHandler.h"

#include "core/DateHelpers.h"
#include "platform/ConvertError.h"

using pelm::DbCommandKind;
using pelm::DbError;

namespace {
constexpr int ReportingTimeout = 30;
const QString DateMask = QStringLiteral("YYYY-MM-DD");
}

bool DatabaseHandler::GetReporting(ReportingPermissionList& records, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        // The procedure is optional: a database without it has no report sets.
        if (!ProcedureExists(QStringLiteral("ReportingGet")))
            return false;
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("ReportingGet"), ReportingTimeout);
        pelm::DbRecordSet& rows = command->open();
        for (rows.first(); !rows.eof(); rows.next()) {
            // Appended before its columns are read, so a failing row leaves its record as far as it got.
            records.emplace_back();
            ReportingPermissionClass& record = records.back();
            record.ReportingKey = rows.field(QStringLiteral("ReportingKey")).asInt();
            record.Name = rows.field(QStringLiteral("Name")).asText();
            record.Permission = rows.field(QStringLiteral("Permission")).asText();
            // A text of another length leaves the start value.
            StringToDateTimeByMask(rows.field(QStringLiteral("StartDate")).asText(), DateMask, record.StartDate);
            StringToDateTimeByMask(rows.field(QStringLiteral("EndDate")).asText(), DateMask, record.EndDate);
            record.CalendarKey = rows.field(QStringLiteral("CalendarKey")).asInt();
        }
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    } catch (const pelm::ConvertError& e) {
        FailCall(DbError(e.message()), errorText);
    }
    return false;
}
