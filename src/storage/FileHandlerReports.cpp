// Report rows of a location and period. Not built yet: answers failure and appends no row.
#include "storage/FileHandler.h"

bool FileHandler::GetReportCounts(const QString&, const QString&, const QString&, const QString&, double, double,
    const QString&, const QString&, const QString&, const QString&, const QString&, int, int, int, int, int, int,
    CountRowList&, QString& errorText)
{
    NotAvailableYet(QStringLiteral("GetReportCounts"), errorText);
    return false;
}
