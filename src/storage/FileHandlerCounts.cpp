// Count store: received data messages into the per-device monthly archives, and stored counts back.
// Not built yet: each operation answers failure.
#include "storage/FileHandler.h"

bool FileHandler::ProcessXMLMessage(const QString&, PelmXMLMessage&, int&, QString& errorText)
{
    NotAvailableYet(QStringLiteral("ProcessXMLMessage"), errorText);
    return false;
}

bool FileHandler::GetDeviceCounts(const QString&, const QString&, double, double, DeviceCountList&) { return false; }
