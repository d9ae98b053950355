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

int DatabaseHandler::GetSendQueue(QueueItemList&, int, int&, QString& errorText)
{
    NotInThisVersion("GetSendQueue", errorText);
    return -1;
}

bool DatabaseHandler::SetQueueItemStatus(const QString&, int, int, double, int&, QString& errorText)
{
    NotInThisVersion("SetQueueItemStatus", errorText);
    return false;
}

int DatabaseHandler::GetProcessedQueue(QueueItemList&, int, int&, QString& errorText)
{
    NotInThisVersion("GetProcessedQueue", errorText);
    return -1;
}

bool DatabaseHandler::DeleteQueueItem(QueueItemClass&, int&, QString& errorText)
{
    NotInThisVersion("DeleteQueueItem", errorText);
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

bool DatabaseHandler::GetSetting(const QString&, QString&) { return false; }

bool DatabaseHandler::GetAllSettings(ParameterList&, QString& errorText)
{
    NotInThisVersion("GetAllSettings", errorText);
    return false;
}

bool DatabaseHandler::SetSetting(const QString&, const QString&, int&, QString& errorText)
{
    NotInThisVersion("SetSetting", errorText);
    return false;
}

bool DatabaseHandler::BackupDatabase(const QString&, const QString&, int&, QString& errorText)
{
    NotInThisVersion("BackupDatabase", errorText);
    return false;
}

bool DatabaseHandler::RestoreDatabase(const QString&, const QString&, bool, int&, QString& errorText)
{
    NotInThisVersion("RestoreDatabase", errorText);
    return false;
}

bool DatabaseHandler::GetOutputData(const QString&, const QStringList&, QStringList&, OutputDeviceDayList&, double,
    double, bool, bool, double, int, QString& errorText)
{
    NotInThisVersion("GetOutputData", errorText);
    return false;
}

bool DatabaseHandler::GetAnprOutput(
    const QString&, const QStringList&, OutputDeviceDayList&, double, double, int, QString& errorText)
{
    NotInThisVersion("GetAnprOutput", errorText);
    return false;
}

int DatabaseHandler::ExtractFlowXml(const QString&, QString&, double, double, QString& errorText)
{
    NotInThisVersion("ExtractFlowXml", errorText);
    return -1;
}

bool DatabaseHandler::ClearStatusCode(const QString&, int, QString& errorText)
{
    NotInThisVersion("ClearStatusCode", errorText);
    return false;
}

int DatabaseHandler::SetStatusCode(const QString&, int, double, double, QString& errorText)
{
    NotInThisVersion("SetStatusCode", errorText);
    return -1;
}

int DatabaseHandler::CountStatusCode(const QString&, int, QString& errorText)
{
    NotInThisVersion("CountStatusCode", errorText);
    return -1;
}

bool DatabaseHandler::GetFlowXml(const QString&, int, QString&, QString& errorText)
{
    NotInThisVersion("GetFlowXml", errorText);
    return false;
}

bool DatabaseHandler::DeleteByStatusCode(const QString&, int, QString& errorText)
{
    NotInThisVersion("DeleteByStatusCode", errorText);
    return false;
}

bool DatabaseHandler::ProcessQueuedMessages(QString& errorText)
{
    NotInThisVersion("ProcessQueuedMessages", errorText);
    return false;
}

bool DatabaseHandler::ExecuteSql(const QString&, int, QString& messages)
{
    NotInThisVersion("ExecuteSql", messages);
    return false;
}

bool DatabaseHandler::GetInformation(QStringList&, QStringList&) { return false; }

bool DatabaseHandler::GetEventLanguage(const QString&, QStringList&) { return false; }

bool DatabaseHandler::GetReportLanguage(const QString&, QStringList&) { return false; }

bool DatabaseHandler::MarkOutputProcessed(const QString&, const QStringList&, double, double, QString& errorText)
{
    NotInThisVersion("MarkOutputProcessed", errorText);
    return false;
}

bool DatabaseHandler::GetTransactionLogFileSize(int&, QString& errorText)
{
    NotInThisVersion("GetTransactionLogFileSize", errorText);
    return false;
}

bool DatabaseHandler::ShrinkTransactionLogFile(int, QString& errorText)
{
    NotInThisVersion("ShrinkTransactionLogFile", errorText);
    return false;
}

bool DatabaseHandler::SetReporting(ReportingPermissionClass&, QString& errorText)
{
    NotInThisVersion("SetReporting", errorText);
    return false;
}

bool DatabaseHandler::GetSiteIDs(QStringList&, QString& errorText)
{
    NotInThisVersion("GetSiteIDs", errorText);
    return false;
}

bool DatabaseHandler::GetCalendarDay(int, PelmCalendarDayClass&, double, QString& errorText)
{
    NotInThisVersion("GetCalendarDay", errorText);
    return false;
}

bool DatabaseHandler::ReportUserLogin(const QString&, const QString&, const QString&, int&, QString&, bool&, double&,
    double&, int&, int&, int&, QString&, QString&, QString&, QString&, const QString&, QString&, bool&, QString&,
    QString& errorText)
{
    NotInThisVersion("ReportUserLogin", errorText);
    return false;
}

QString DatabaseHandler::GetSsoUser(const QString&, const QString&, const QString&, QString& errorText)
{
    NotInThisVersion("GetSsoUser", errorText);
    return QString();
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

int DatabaseHandler::ChangeUserPassword(int, const QString&, const QString&, int&, QString& errorText)
{
    NotInThisVersion("ChangeUserPassword", errorText);
    return 0;
}

bool DatabaseHandler::SetUserLanguage(int, const QString&, const QString&, QString& errorText)
{
    NotInThisVersion("SetUserLanguage", errorText);
    return false;
}

bool DatabaseHandler::GetScalaSystems(ScalaSystemList&, QString& errorText)
{
    NotInThisVersion("GetScalaSystems", errorText);
    return false;
}

bool DatabaseHandler::SetScalaSystem(ScalaSystemClass&, QString& errorText)
{
    NotInThisVersion("SetScalaSystem", errorText);
    return false;
}

bool DatabaseHandler::GetScalaPlayers(ScalaPlayerList&, int, QString& errorText)
{
    NotInThisVersion("GetScalaPlayers", errorText);
    return false;
}

bool DatabaseHandler::SetScalaPlayer(ScalaPlayerClass&, QString& errorText)
{
    NotInThisVersion("SetScalaPlayer", errorText);
    return false;
}

bool DatabaseHandler::SetHeartbeatSystem(
    const QString&, const QString&, const QString&, const QString&, double, double, QString& errorText)
{
    NotInThisVersion("SetHeartbeatSystem", errorText);
    return false;
}
