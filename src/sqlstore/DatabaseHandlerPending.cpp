// Operations of the storage interface that this version of the SQL Server store does not serve yet: each
// answers its failure result at once, with a "not in this version" error text where it has an error text,
// and touches no database.
#include "sqlstore/DatabaseHandler.h"

// Answers -1, a value ReadQueue never gives (it answers 0 when it cannot connect, the row it
// reached on failure, and count + 1 on success), so a caller can tell this answer apart; items and
// errorCode are left as the caller passed them.
int DatabaseHandler::GetSendQueue(QueueItemList&, int, int&, QString& errorText)
{
    NotInThisVersion("GetSendQueue", errorText);
    return -1;
}

// The key, status, attempt and time go unread, and errorCode is not set, so after false a caller
// still sees its own earlier errorCode.
bool DatabaseHandler::SetQueueItemStatus(const QString&, int, int, double, int&, QString& errorText)
{
    NotInThisVersion("SetQueueItemStatus", errorText);
    return false;
}

// The same -1 answer as GetSendQueue; the item list is not appended to.
int DatabaseHandler::GetProcessedQueue(QueueItemList&, int, int&, QString& errorText)
{
    NotInThisVersion("GetProcessedQueue", errorText);
    return -1;
}

// The item is neither read nor changed.
bool DatabaseHandler::DeleteQueueItem(QueueItemClass&, int&, QString& errorText)
{
    NotInThisVersion("DeleteQueueItem", errorText);
    return false;
}

// Has no error text to fill: it only answers false and leaves value as passed. The working
// GetSetting gives the same result when it cannot connect or its call fails.
bool DatabaseHandler::GetSetting(const QString&, QString&) { return false; }

// settings is not appended to.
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

// No backup is started, and errorCode keeps the caller's value.
bool DatabaseHandler::BackupDatabase(const QString&, const QString&, int&, QString& errorText)
{
    NotInThisVersion("BackupDatabase", errorText);
    return false;
}

// No restore is started; the bool argument, like every argument here but errorText, goes unread.
bool DatabaseHandler::RestoreDatabase(const QString&, const QString&, bool, int&, QString& errorText)
{
    NotInThisVersion("RestoreDatabase", errorText);
    return false;
}

// None of the lists, times, flags or the count are read, and the output day list stays as passed.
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

// Answers -1, with the XML output text left as passed.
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

// Answers -1, like every other int-returning stub here except ChangeUserPassword.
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

// The not-in-this-version text goes into messages, the only text output, because ExecuteSql has no
// separate error text.
bool DatabaseHandler::ExecuteSql(const QString&, int, QString& messages)
{
    NotInThisVersion("ExecuteSql", messages);
    return false;
}

// There is no text to fill; both lists stay as passed, and the caller gets false alone.
bool DatabaseHandler::GetInformation(QStringList&, QStringList&) { return false; }

// There is no error text; the list is left as passed.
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

// Of its many outputs only errorText gets a value; every flag, time, code and text output keeps
// what the caller gave.
bool DatabaseHandler::ReportUserLogin(const QString&, const QString&, const QString&, int&, QString&, bool&, double&,
    double&, int&, int&, int&, QString&, QString&, QString&, QString&, const QString&, QString&, bool&, QString&,
    QString& errorText)
{
    NotInThisVersion("ReportUserLogin", errorText);
    return false;
}

// Answers an empty QString rather than false, so a caller tells failure from errorText or from the
// empty result.
QString DatabaseHandler::GetSsoUser(const QString&, const QString&, const QString&, QString& errorText)
{
    NotInThisVersion("GetSsoUser", errorText);
    return QString();
}

// Answers 0, unlike the -1 of the other int-returning stubs here; errorCode is not set.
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

// No heartbeat row is written, and both times go unread.
bool DatabaseHandler::SetHeartbeatSystem(
    const QString&, const QString&, const QString&, const QString&, double, double, QString& errorText)
{
    NotInThisVersion("SetHeartbeatSystem", errorText);
    return false;
}
