// Message queue folders: kept copies of received messages and the outgoing queue by status.
// Not built yet: each operation answers failure.
#include "storage/FileHandler.h"

bool FileHandler::AddToSendQueue(PelmXMLMessage&, QString& errorText)
{
    NotAvailableYet(QStringLiteral("AddToSendQueue"), errorText);
    return false;
}

int FileHandler::GetSendQueue(QueueItemList&, int, int& errorCode, QString& errorText)
{
    errorCode = 1;
    NotAvailableYet(QStringLiteral("GetSendQueue"), errorText);
    return 0;
}

bool FileHandler::SetQueueItemStatus(const QString&, int, int, double, int& errorCode, QString& errorText)
{
    errorCode = 1;
    NotAvailableYet(QStringLiteral("SetQueueItemStatus"), errorText);
    return false;
}

int FileHandler::GetProcessedQueue(QueueItemList&, int, int& errorCode, QString& errorText)
{
    errorCode = 1;
    NotAvailableYet(QStringLiteral("GetProcessedQueue"), errorText);
    return 0;
}

bool FileHandler::DeleteQueueItem(QueueItemClass&, int& errorCode, QString& errorText)
{
    errorCode = 1;
    NotAvailableYet(QStringLiteral("DeleteQueueItem"), errorText);
    return false;
}
