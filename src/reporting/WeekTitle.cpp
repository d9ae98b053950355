#include "reporting/WeekTitle.h"

#include "storage/PelmCalendarDayClass.h"

int WeekTitleYear(int weekOfYear, int monthOfYear, int year)
{
    // A week cannot both start a year and be one of its last, so the month alone tells which way it crosses.
    if (monthOfYear == 12 && weekOfYear == 1)
        return year + 1;
    if (monthOfYear == 1 && weekOfYear >= 52)
        return year - 1;
    return year;
}

QString WeekTitle(const PelmCalendarDayClass& day)
{
    return QStringLiteral("Week %1 %2")
        .arg(day.WeekOfYear)
        .arg(WeekTitleYear(day.WeekOfYear, day.MonthOfYear, day.Year));
}
