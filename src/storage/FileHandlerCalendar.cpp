// Calendar numbers of a date. The file store has no calendar table: it computes the numbers of its one
// standard calendar (key 1) from the date alone, with ISO 8601 weeks.
#include "storage/FileHandler.h"

#include "platform/DateTime.h"

#include <QDate>

namespace {

// Weeks run Monday to Sunday and belong to the month that holds their Thursday; the week holding the
// month's first Thursday is week 1.
int weekOfMonth(const QDate& date)
{
    const int d = date.day();
    const int f = QDate(date.year(), date.month(), 1).dayOfWeek();
    const int n = f <= 4 ? d + f - 1 : d + f - 8;
    if (n <= 0) {
        // The first days of a month whose first day is a Friday to Sunday lie in the previous month's last
        // week.
        return weekOfMonth(QDate(date.year(), date.month(), 1).addDays(-1));
    }
    int week = (n + 6) / 7;
    const int daysInMonth = date.daysInMonth();
    const int lastDay = QDate(date.year(), date.month(), daysInMonth).dayOfWeek();
    // A month ending on a Monday to Wednesday hands its last days to the next month's first week.
    if (lastDay <= 3 && daysInMonth - d < lastDay)
        week = 1;
    return week;
}

}

bool FileHandler::GetCalendarDay(int calendarKey, PelmCalendarDayClass& day, double date, QString&)
{
    day.CalendarKey = calendarKey;
    day.CalendarDateKey = date;
    if (calendarKey != 1)
        return true;
    try {
        const pelm::DateTime::Parts parts = pelm::DateTime(date).decode();
        const QDate d(parts.year, parts.month, parts.day);
        if (!d.isValid())
            return true;
        const int quarterFirstMonth = ((parts.month - 1) / 3) * 3 + 1;
        day.DayOfWeek = d.dayOfWeek();
        day.DayOfMonth = parts.day;
        day.DayOfPeriod = 0;
        day.DayOfQuarter = d.dayOfYear() - QDate(parts.year, quarterFirstMonth, 1).dayOfYear() + 1;
        day.DayOfWeekYear = 0;
        day.DayOfMonthYear = d.dayOfYear();
        day.DayOfPeriodYear = 0;
        day.DayOfQuarterYear = 0;
        day.WeekOfMonth = weekOfMonth(d);
        day.WeekOfPeriod = 0;
        day.WeekOfQuarter = 0;
        day.WeekOfYear = d.weekNumber();
        day.MonthOfYear = parts.month;
        day.PeriodOfYear = 0;
        day.QuarterOfYear = (parts.month - 1) / 3 + 1;
        day.WeekYear = 0;
        day.MonthYear = parts.year;
        day.PeriodYear = 0;
        // The year of the quarter is the date's year, as for the month.
        day.QuarterYear = parts.year;
        day.Year = parts.year;
        day.WeekYearIndex = 0;
        day.MonthYearIndex = 0;
        day.PeriodYearIndex = 0;
        day.QuarterYearIndex = 0;
        day.WeekDay = day.DayOfWeek <= 5 ? QStringLiteral("Y") : QStringLiteral("N");
    } catch (...) {
    }
    return true;
}
