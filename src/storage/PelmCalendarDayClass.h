/*
 * Holds the calendar numbers of one date as plain fields, the record that
 * IDataHandler::GetCalendarDay fills for a calendar key and date; it has no behaviour of its own.
 */
#pragma once

#include <QString>

// The calendar numbers of one date.
class PelmCalendarDayClass {
public:
    // The calendar the numbers were taken from, as asked for in GetCalendarDay.
    int CalendarKey = 0;
    double CalendarDateKey = 0;
    int DayOfWeek = 0;
    int DayOfMonth = 0;
    int DayOfPeriod = 0;
    int DayOfQuarter = 0;
    int DayOfWeekYear = 0;
    int DayOfMonthYear = 0;
    int DayOfPeriodYear = 0;
    int DayOfQuarterYear = 0;
    int WeekOfMonth = 0;
    int WeekOfPeriod = 0;
    int WeekOfQuarter = 0;
    int WeekOfYear = 0;
    int MonthOfYear = 0;
    int PeriodOfYear = 0;
    int QuarterOfYear = 0;
    int WeekYear = 0;
    int MonthYear = 0;
    int PeriodYear = 0;
    int QuarterYear = 0;
    int Year = 0;
    int WeekYearIndex = 0;
    int MonthYearIndex = 0;
    int PeriodYearIndex = 0;
    int QuarterYearIndex = 0;
    QString WeekDay; // "Y" for a working day
};
