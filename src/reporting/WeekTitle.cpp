#include "reporting/WeekTitle.h"

QString WeekTitle(int weekOfYear, int monthOfYear, int year)
{
    // A week cannot both start a year and be one of its last, so the month alone tells which way it crosses.
    int weekYear = year;
    if (monthOfYear == 12 && weekOfYear == 1)
        weekYear = year + 1;
    else if (monthOfYear == 1 && weekOfYear >= 52)
        weekYear = year - 1;
    return QStringLiteral("Week %1 %2").arg(weekOfYear).arg(weekYear);
}
