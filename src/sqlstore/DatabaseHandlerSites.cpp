// Report sets, site ids and calendar days. Each operation reports its failures in its own way: the
// report-set calls drop the connection after an error, the site and calendar reads leave it open.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "core/DateHelpers.h"
#include "platform/ConvertError.h"
#include "platform/DateTime.h"

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

constexpr int ReportingTimeout = 30;
constexpr int SitesTimeout = 60;
constexpr int CalendarTimeout = 60;
const QString DateMask = QStringLiteral("YYYY-MM-DD");
// The key and the date are bound, so a value can never change the statement; they select the same row as
// values written into it would.
const QString CalendarDayQuery
    = QStringLiteral("SELECT * FROM CalendarDays WHERE CalendarKey = ? AND CalendarDateKey = ?");
const QString NoCalendarDay = QStringLiteral("No calendar date found. Please request a calendar update.");

} // namespace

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
            // A text of another length, and a NULL date, leave the start value.
            StringToDateTimeByMask(
                sqlstore::textOrEmpty(rows, QStringLiteral("StartDate")), DateMask, record.StartDate);
            StringToDateTimeByMask(sqlstore::textOrEmpty(rows, QStringLiteral("EndDate")), DateMask, record.EndDate);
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

bool DatabaseHandler::SetReporting(ReportingPermissionClass& record, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    // The procedure takes no empty permission; the record shows what was written.
    if (record.Permission.isEmpty())
        record.Permission = QStringLiteral(" ");
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("ReportingSet"), ReportingTimeout);
        // A key below 1 asks for a new record.
        AddInteger(*command, QStringLiteral("@int_ReportingKey"),
            record.ReportingKey > 0 ? DbValue(record.ReportingKey) : DbValue());
        AddText(*command, QStringLiteral("@nvc_Name"), record.Name);
        AddText(*command, QStringLiteral("@vc_Permission"), record.Permission);
        AddDateTime(*command, QStringLiteral("@dt_StartDate"), record.StartDate, 16);
        AddDateTime(*command, QStringLiteral("@dt_EndDate"), record.EndDate, 16);
        AddInteger(*command, QStringLiteral("@int_CalendarKey"), record.CalendarKey);
        AddInteger(*command, QStringLiteral("@int_Return_ReportingKey"), 0, 4, DbDirection::Output);
        AddErrorParameters(*command, QString());
        command->execute();
        const int returnedKey = command->parameter(QStringLiteral("@int_Return_ReportingKey")).asInt();
        if (returnedKey > 0)
            record.ReportingKey = returnedKey;
        int code = 0;
        const QString verdict = CodeMessageText(*command, code);
        if (code != 0) {
            errorText = verdict;
            return false;
        }
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::GetSiteIDs(QStringList& siteIds, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command
            = NewCommand(MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SitesGet"), SitesTimeout);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        pelm::DbRecordSet& rows = command->open();
        // Set on success too: a good call leaves "0 " and the procedure's message.
        int code = 0;
        errorText = CodeMessageText(*command, code);
        for (rows.first(); !rows.eof(); rows.next())
            siteIds << rows.field(QStringLiteral("SiteID")).asText().toUpper();
        return code == 0;
    } catch (const DbError& e) {
        // The connection stays open: a failed site read says nothing about the link.
        errorText = e.message();
    }
    return false;
}

bool DatabaseHandler::GetCalendarDay(int calendarKey, PelmCalendarDayClass& day, double date, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    std::unique_ptr<pelm::DbCommand> command;
    pelm::DbRecordSet* rows = nullptr;
    try {
        command = NewCommand(MainConnection, DbCommandKind::Text, CalendarDayQuery, CalendarTimeout);
        AddInteger(*command, QStringLiteral("CalendarKey"), calendarKey);
        AddText(*command, QStringLiteral("CalendarDateKey"), pelm::DateTime(date).format(QStringLiteral("yyyy-mm-dd")));
        rows = &command->open();
    } catch (const DbError& e) {
        errorText = e.message();
        return false;
    }
    if (rows->recordCount() == 0) {
        errorText = NoCalendarDay;
        return false;
    }
    // A row that cannot be read fails without a reason, as the callers expect of this lookup.
    try {
        rows->first();
        const auto number = [&](const char* column) { return rows->field(QString::fromLatin1(column)).asInt(); };
        day.CalendarKey = number("CalendarKey");
        const QString dateText = rows->field(QStringLiteral("CalendarDateKey")).asText();
        pelm::DateTime dayDate;
        bool ok = dateText.size() >= 10;
        int parts[3] = { 0, 0, 0 };
        if (ok) {
            bool y = false, m = false, d = false;
            parts[0] = dateText.mid(0, 4).toInt(&y);
            parts[1] = dateText.mid(5, 2).toInt(&m);
            parts[2] = dateText.mid(8, 2).toInt(&d);
            ok = y && m && d && pelm::DateTime::tryEncodeDate(parts[0], parts[1], parts[2], dayDate);
        }
        if (!ok)
            throw DbError(QStringLiteral("'%1' is not a valid date.").arg(dateText));
        day.CalendarDateKey = dayDate.value();
        day.DayOfWeek = number("DayOfWeek");
        day.DayOfMonth = number("DayOfMonth");
        day.DayOfPeriod = number("DayOfPeriod");
        day.DayOfQuarter = number("DayOfQuarter");
        day.DayOfWeekYear = number("DayOfWeekYear");
        day.DayOfMonthYear = number("DayOfMonthYear");
        day.DayOfPeriodYear = number("DayOfPeriodYear");
        day.DayOfQuarterYear = number("DayOfQuarterYear");
        day.WeekOfMonth = number("WeekOfMonth");
        day.WeekOfPeriod = number("WeekOfPeriod");
        day.WeekOfQuarter = number("WeekOfQuarter");
        day.WeekOfYear = number("WeekOfYear");
        day.MonthOfYear = number("MonthOfYear");
        day.PeriodOfYear = number("PeriodOfYear");
        day.QuarterOfYear = number("QuarterOfYear");
        day.WeekYear = number("WeekYear");
        day.MonthYear = number("MonthYear");
        day.PeriodYear = number("PeriodYear");
        day.QuarterYear = number("QuarterYear");
        day.Year = number("Year");
        day.WeekYearIndex = number("WeekYearIndex");
        day.MonthYearIndex = number("MonthYearIndex");
        day.PeriodYearIndex = number("PeriodYearIndex");
        day.QuarterYearIndex = number("QuarterYearIndex");
        day.WeekDay = rows->field(QStringLiteral("WeekDay")).asText();
        return true;
    } catch (const DbError&) {
    }
    return false;
}
