// Output data of a period per device and day, and the marking of handed-on counts.
// Not built yet: each operation answers failure.
#include "storage/FileHandler.h"

bool FileHandler::GetOutputData(const QString&, const QStringList&, QStringList&, OutputDeviceDayList&, double, double,
    bool, bool, double, int, QString& errorText)
{
    NotAvailableYet(QStringLiteral("GetOutputData"), errorText);
    return false;
}

bool FileHandler::MarkOutputProcessed(const QString&, const QStringList&, double, double, QString& errorText)
{
    NotAvailableYet(QStringLiteral("MarkOutputProcessed"), errorText);
    return false;
}
