// Calendars and the weekly trading hours of sites and zones.

#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/SiteModelFields.h"

#include "platform/DateTime.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"
#include "storage/ReportingPermissionClass.h"

using pelm::DateTime;
using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbRecordSet;
using pelm::DbType;
using namespace SiteModelFields;

namespace {

// Accepts only the ten ASCII digits. An empty text counts as not a number, so a part of the date
// that lies past the end of the text falls to the default.
bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// "YYYY-MM-DD..." as the trading-hours tables keep it; anything else is 1970-01-01.
double effectiveDateOf(const QString& text)
{
    // The parts come from fixed positions, and the characters at indexes 4 and 7 are never
    // checked. If the text is too short, mid gives a shorter or empty part, which allDigits
    // rejects.
    const QString year = text.mid(0, 4);
    const QString month = text.mid(5, 2);
    const QString day = text.mid(8, 2);
    DateTime date;
    // tryEncodeDate also turns down digit runs that make no calendar date, such as month 13, and
    // these get the same default as malformed text.
    if (text.size() >= 10 && allDigits(year) && allDigits(month) && allDigits(day)
        && DateTime::tryEncodeDate(year.toInt(), month.toInt(), day.toInt(), date))
        return date.value();
    return DateTime::encodeDate(1970, 1, 1).value();
}

// Where one row lands in a week of entries 0 (Monday) to 6 (Sunday). A row for every day gives all seven;
// a weekday that falls outside the week, or a time that is no time of day, gives nothing.
struct RowPlacement {
    double startTime = 0.0;
    int firstDay = 0;
    // When firstDay is greater than lastDay, the placement is empty, and the callers' day loops
    // run zero times.
    int lastDay = -1;
};

RowPlacement placeRow(const TradingHoursTableClass& row, int startWeekDay)
{
    RowPlacement placement;
    DateTime start;
    // An hour or minute that makes no time of day, such as 25:00, returns the empty placement.
    if (!DateTime::tryEncodeTime(row.StartHour, row.StartMinute, 0, 0, start))
        return placement;
    placement.startTime = start.value();
    if (row.DayOfWeek == 0) {
        placement.firstDay = 0;
        placement.lastDay = 6;
        return placement;
    }
    // DayOfWeek counts from the calendar's first weekday. For example, with StartWeekDay 2
    // (Wednesday), DayOfWeek 1 lands on 2 and DayOfWeek 6 wraps to (2+6-1)%7 = 0 (Monday). The sum
    // is widened to 64 bits so an extreme DayOfWeek cannot overflow int.
    const qint64 day = (qint64(startWeekDay) + row.DayOfWeek - 1) % 7;
    // The % operator keeps the sign of the dividend, so a negative DayOfWeek can give a negative
    // day. For example, StartWeekDay 0 with DayOfWeek -3 gives -4 % 7 = -4, and the row lands
    // nowhere.
    if (day < 0)
        return placement;
    placement.firstDay = placement.lastDay = int(day);
    return placement;
}

// Record is a site or a zone, each with per-day arrays of these names. The day must lie in 0..6,
// which the placements from placeRow keep.
template <typename Record> void setDay(Record& record, int day, const TradingHoursTableClass& row, double startTime)
{
    record.StartTime[day] = startTime;
    record.DurationMinutes[day] = row.DurationMinutes;
    record.EffectiveDate[day] = row.EffectiveDate;
    record.HoursArray[day] = row.HoursArray;
}

} // namespace

// Each row adds a calendar and at once runs a second procedure for its start weekday, so a read
// makes one extra database call per calendar.
int DBConfigurationClass::ReadDBCalendars(QString& errorText)
{
    ProcedureRead read;
    read.procedure = QStringLiteral("CalendarsGet");
    read.readerName = QStringLiteral("ReadDBCalendars");
    // The calendars of the last read stay until this call has produced its verdict.
    read.afterOutputs = [this] { ClearCalendars(); };
    read.readRow = [this](const DbRecordSet& rows) {
        CalendarList.push_back(std::make_unique<DBCalendarClass>());
        DBCalendarClass& calendar = *CalendarList.back();
        calendar.CalendarKey = number(rows, QStringLiteral("CalendarKey"));
        calendar.CalendarName = text(rows, QStringLiteral("CalendarName"));
        calendar.StartWeekDay = ReadCalendarStartWeekDay(calendar.CalendarKey);
    };
    return runProcedureRead(read, errorText);
}

// Returns the calendar's first weekday as 0 (Monday) to 6 (Sunday), the numbering placeRow
// expects. An execute failure or a NULL output also gives 0.
int DBConfigurationClass::ReadCalendarStartWeekDay(int calendarKey)
{
    try {
        auto command = newProcedure(QStringLiteral("CalendarStartWeekDayGet"));
        command->addParameter(QStringLiteral("@int_CalendarKey"), DbType::Integer, DbDirection::Input, 4, calendarKey);
        command->addParameter(QStringLiteral("@dt_CalendarStartWeekDate"), DbType::DateTime, DbDirection::Output, 8,
            pelm::DbValue::dateTime(0.0));
        command->setPrepared(true);
        try {
            command->execute();
        } catch (const DbError&) {
            // The command is dropped before CheckConnection runs. The connection check's text goes
            // to a scratch string, so the caller sees only the 0.
            command.reset();
            QString scratch;
            CheckConnection(scratch);
            return 0;
        }
        const pelm::DbParameter& date = command->parameter(QStringLiteral("@dt_CalendarStartWeekDate"));
        if (date.isNull())
            return 0;
        // isoDayOfWeek numbers days from 1, and subtracting 1 lines Monday up with entry 0 of the
        // week arrays.
        return DateTime(date.asDateTime()).isoDayOfWeek() - 1;
    } catch (const DbError&) {
        // The weeks of such a calendar start on Monday, like those of a new calendar record.
        return 0;
    }
}

// Replaces tradingHours with the rows of the statement's result, reading keyColumn into Key.
// Returns 0 even when single rows are skipped, and errorText then holds the last skipped row's
// message. Returns -1 when walking the result fails partway; the rows read so far stay in the
// list.
int DBConfigurationClass::readTradingHoursTable(const QString& statement, const QString& keyColumn,
    SiteModelList<TradingHoursTableClass>& tradingHours, QString& errorText)
{
    auto query = std::make_unique<DbCommand>(Connection, DbCommandKind::Text, statement);
    query->setTimeout(CommandTimeoutSeconds);
    query->setPrepared(true);
    DbRecordSet* rows = nullptr;
    try {
        rows = &query->open();
    } catch (const DbError&) {
        // A database without the table keeps the rows it had; the caller's text is not touched.
        query.reset();
        QString scratch;
        CheckConnection(scratch);
        return -1;
    }
    int result = 0;
    // The list is cleared only after open has succeeded, so a query that cannot open never empties
    // it.
    tradingHours.clear();
    try {
        for (int row = 0; row < rows->recordCount(); ++row) {
            rows->moveTo(row);
            auto record = std::make_unique<TradingHoursTableClass>();
            try {
                record->Key = number(*rows, keyColumn);
                // EffectiveDate is read as text and parsed by effectiveDateOf, so a malformed
                // value becomes the default date rather than an error.
                record->EffectiveDate = effectiveDateOf(text(*rows, QStringLiteral("EffectiveDate")));
                record->DayOfWeek = number(*rows, QStringLiteral("DayOfWeek"));
                record->StartHour = number(*rows, QStringLiteral("StartHour"));
                record->StartMinute = number(*rows, QStringLiteral("StartMinute"));
                record->DurationMinutes = number(*rows, QStringLiteral("DurationMinutes"));
                record->TimeOffset = number(*rows, QStringLiteral("TimeOffset"));
                // HoursArray is optional, and without the column the record keeps its default.
                if (rows->hasField(QStringLiteral("HoursArray")))
                    record->HoursArray = text(*rows, QStringLiteral("HoursArray"));
                tradingHours.push_back(std::move(record));
            } catch (const DbError& e) {
                // One bad row costs only that row.
                errorText = e.message();
            }
        }
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

int DBConfigurationClass::ReadDBTradingHours(QString& errorText)
{
    return readTradingHoursTable(
        QStringLiteral("SELECT * FROM TradingHours"), QStringLiteral("SiteKey"), TradingHoursList, errorText);
}

int DBConfigurationClass::ReadDBZoneTradingHours(QString& errorText)
{
    return readTradingHoursTable(
        QStringLiteral("SELECT * FROM ZoneTradingHours"), QStringLiteral("ZoneKey"), ZoneTradingHoursList, errorText);
}

// The calendar key comes from the first reporting permission; when GetReporting fails or returns
// none, the key is 0. Returns nullptr when no loaded calendar has that key, and both Apply methods
// then change nothing, so ReadDBCalendars has to have filled CalendarList first.
const DBCalendarClass* DBConfigurationClass::tradingHoursCalendar()
{
    int calendarKey = 0;
    // A model without a back-end has nobody to ask; it goes by calendar 0 like a store without records.
    if (DataHandler) {
        ReportingPermissionList reporting;
        QString scratch;
        if (DataHandler->GetReporting(reporting, scratch) && !reporting.empty())
            calendarKey = reporting.front().CalendarKey;
    }
    for (const auto& calendar : CalendarList) {
        if (calendar->CalendarKey == calendarKey)
            return calendar.get();
    }
    return nullptr;
}

void DBConfigurationClass::ApplySiteTradingHours(
    SiteModelList<DBSitesClass>& sites, const SiteModelList<TradingHoursTableClass>& tradingHours)
{
    if (tradingHours.empty())
        return;
    const DBCalendarClass* calendar = tradingHoursCalendar();
    if (!calendar)
        return;
    for (const auto& site : sites) {
        // Sites with neither flag set keep their hours untouched.
        if (!site->UseTradingHours && !site->UseReportingOpeningHours)
            continue;
        for (const auto& row : tradingHours) {
            if (row->Key != site->SiteKey)
                continue;
            const RowPlacement placement = placeRow(*row, calendar->StartWeekDay);
            // The latest effective date wins, whatever the order of the rows.
            for (int day = placement.firstDay; day <= placement.lastDay; ++day) {
                // The comparison is strict, so of two rows with the same effective date for a day,
                // the one met first stays. A row dated no later than what the site already holds
                // is ignored.
                if (site->EffectiveDate[day] < row->EffectiveDate)
                    setDay(*site, day, *row, placement.startTime);
            }
        }
    }
}

void DBConfigurationClass::ApplyZoneTradingHours(
    SiteModelList<DBZonesClass>& zones, const SiteModelList<TradingHoursTableClass>& tradingHours)
{
    if (tradingHours.empty())
        return;
    const DBCalendarClass* calendar = tradingHoursCalendar();
    if (!calendar)
        return;
    for (const auto& zone : zones) {
        for (const auto& row : tradingHours) {
            if (row->Key != zone->ZoneKey)
                continue;
            const RowPlacement placement = placeRow(*row, calendar->StartWeekDay);
            // This check keeps UsesTradingHours false for a zone whose only rows land on no day.
            if (placement.lastDay < placement.firstDay)
                continue;
            // Zones take their rows in order: the last one for a day wins.
            zone->UsesTradingHours = true;
            // Unlike sites, zones copy the effective date without comparing it, and every zone is
            // processed whatever its flags.
            for (int day = placement.firstDay; day <= placement.lastDay; ++day)
                setDay(*zone, day, *row, placement.startTime);
        }
    }
}
