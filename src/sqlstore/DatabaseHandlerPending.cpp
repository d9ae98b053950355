// Operations of the storage interface that this version of the SQL Server store does not serve yet: each
// answers its failure result at once, with a "not in this version" error text where it has an error text,
// and touches no database.
#include "sqlstore/DatabaseHandler.h"

bool DatabaseHandler::ProcessXMLMessage(const QString&, PelmXMLMessage&, int&, QString& errorText)
{
    NotInThisVersion("ProcessXMLMessage", errorText);
    return false;
}

bool DatabaseHandler::AddToSendQueue(PelmXMLMessage&, QString& errorText)
{
    NotInThisVersion("AddToSendQueue", errorText);
    return false;
}

bool DatabaseHandler::RegisterMessageClient(int, const QString&, const QString&, const QString&, const QString&,
    const QString&, int, int, bool, double, bool&, bool&, QString& errorText)
{
    NotInThisVersion("RegisterMessageClient", errorText);
    return false;
}

bool DatabaseHandler::CheckDuplicateDevice(const QString&, const QString&, const QString&, bool&, bool&)
{
    return false;
}

bool DatabaseHandler::BlacklistPhysicalDeviceClient(const QString&, bool, QString& errorText)
{
    NotInThisVersion("BlacklistPhysicalDeviceClient", errorText);
    return false;
}

bool DatabaseHandler::IncrementRealTimeCounts(int, int, int, double, double, QString& errorText)
{
    NotInThisVersion("IncrementRealTimeCounts", errorText);
    return false;
}

bool DatabaseHandler::ResetRealTimeCounts(int, int, int, double, QString& errorText)
{
    NotInThisVersion("ResetRealTimeCounts", errorText);
    return false;
}

bool DatabaseHandler::AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source)
{
    // The owner sees every event, even while the store cannot write it.
    RaiseEvent(code, level, subCode, message, source);
    return false;
}

int DatabaseHandler::GetEventLogEntries(
    int, EventLogItemList&, double, double, const QString&, int, int&, QString& errorText)
{
    NotInThisVersion("GetEventLogEntries", errorText);
    return -1;
}

bool DatabaseHandler::CleanEventLog(double, int&, int&, QString& errorText)
{
    NotInThisVersion("CleanEventLog", errorText);
    return false;
}

bool DatabaseHandler::CleanEventLogLevel(int, double, int&, int&, QString& errorText)
{
    NotInThisVersion("CleanEventLogLevel", errorText);
    return false;
}

bool DatabaseHandler::GetLastDataStamp(const QString&, double&) { return false; }

bool DatabaseHandler::SetLastDataStamp(const QString&, double) { return false; }

bool DatabaseHandler::GetLatestCumulativeRealTimeCounts(
    const QString&, const QString&, const QString&, double&, int&, int&)
{
    return false;
}

bool DatabaseHandler::SetLatestCumulativeRealTimeCounts(
    const QString&, const QString&, const QString&, double, int, int)
{
    return false;
}

bool DatabaseHandler::GetDeviceByClient(const QString&, DBDevicesClass&, QString&, QString&, QString& errorText)
{
    NotInThisVersion("GetDeviceByClient", errorText);
    return false;
}

bool DatabaseHandler::GetLatestFlow(
    const QString&, int, double, bool, bool, Brindlecot::TemporaryCountClass&, QString& errorText)
{
    NotInThisVersion("GetLatestFlow", errorText);
    return false;
}