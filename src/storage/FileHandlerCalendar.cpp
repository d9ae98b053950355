// Calendar numbers of a date. Not built yet: answers failure and leaves the day as it was.
#include "storage/FileHandler.h"

bool FileHandler::GetCalendarDay(int, PelmCalendarDayClass&, double, QString& errorText)
{
    NotAvailableYet(QStringLiteral("GetCalendarDay"), errorText);
    return false;
}
