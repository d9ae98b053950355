// Operations that only the database store serves: the file store gives a fixed answer, reads and writes
// nothing and leaves every out argument as the caller passed it (CheckDuplicateDevice excepted).
#include "storage/FileHandler.h"

// Nothing is stored, so the connection string is dropped.
void FileHandler::SetConnectionString(const QString&) { }

// Every device is reported as no duplicate: valid becomes true and the call succeeds, while the
// last flag stays as the caller set it.
bool FileHandler::CheckDuplicateDevice(const QString&, const QString&, const QString&, bool& valid, bool&)
{
    valid = true;
    return true;
}

// Counter, log and backup work returns false here with the error text untouched, so a caller that
// tests the result treats it as not done.
bool FileHandler::IncrementRealTimeCounts(int, int, int, double, double, QString&) { return false; }
bool FileHandler::ResetRealTimeCounts(int, int, int, double, QString&) { return false; }
bool FileHandler::CleanEventLog(double, int&, int&, QString&) { return false; }
bool FileHandler::CleanEventLogLevel(int, double, int&, int&, QString&) { return false; }
bool FileHandler::BackupDatabase(const QString&, const QString&, int&, QString&) { return false; }
bool FileHandler::RestoreDatabase(const QString&, const QString&, bool, int&, QString&) { return false; }

// The day list stays as passed and the call fails.
bool FileHandler::GetAnprOutput(const QString&, const QStringList&, OutputDeviceDayList&, double, double, int, QString&)
{
    return false;
}

// Methods that return a count give 0 here, and those that return bool give false; every out text
// is left as passed.
int FileHandler::ExtractFlowXml(const QString&, QString&, double, double, QString&) { return 0; }
bool FileHandler::ClearStatusCode(const QString&, int, QString&) { return false; }
int FileHandler::SetStatusCode(const QString&, int, double, double, QString&) { return 0; }
int FileHandler::CountStatusCode(const QString&, int, QString&) { return 0; }
bool FileHandler::GetFlowXml(const QString&, int, QString&, QString&) { return false; }
bool FileHandler::DeleteByStatusCode(const QString&, int, QString&) { return false; }
bool FileHandler::ProcessQueuedMessages(QString&) { return false; }
bool FileHandler::ExecuteSql(const QString&, int, QString&) { return false; }
bool FileHandler::GetInformation(QStringList&, QStringList&) { return false; }
// Language, log size and reporting calls succeed with nothing filled in, so the caller sees an
// empty but successful answer.
bool FileHandler::GetEventLanguage(const QString&, QStringList&) { return true; }
bool FileHandler::GetReportLanguage(const QString&, QStringList&) { return true; }
bool FileHandler::GetTransactionLogFileSize(int&, QString&) { return true; }
bool FileHandler::ShrinkTransactionLogFile(int, QString&) { return true; }
bool FileHandler::GetReporting(ReportingPermissionList&, QString&) { return true; }
bool FileHandler::SetReporting(ReportingPermissionClass&, QString&) { return true; }

// A login through the file store always fails, and none of the many out arguments is written.
bool FileHandler::ReportUserLogin(const QString&, const QString&, const QString&, int&, QString&, bool&, double&,
    double&, int&, int&, int&, QString&, QString&, QString&, QString&, const QString&, QString&, bool&, QString&,
    QString&)
{
    return false;
}

// Returns an empty string and leaves the last text untouched.
QString FileHandler::GetSsoUser(const QString&, const QString&, const QString&, QString&) { return QString(); }

// The device object and the texts keep their incoming values.
bool FileHandler::GetDeviceByClient(const QString&, DBDevicesClass&, QString&, QString&, QString&) { return false; }

bool FileHandler::GetLatestFlow(const QString&, int, double, bool, bool, Brindlecot::TemporaryCountClass&, QString&)
{
    return false;
}

// Returns -1, unlike the 0 and false of the other failing calls; the int out argument is left as
// passed.
int FileHandler::ChangeUserPassword(int, const QString&, const QString&, int&, QString&) { return -1; }
// The language, system and player calls below succeed without storing anything, and lists come
// back as passed.
bool FileHandler::SetUserLanguage(int, const QString&, const QString&, QString&) { return true; }
bool FileHandler::GetScalaSystems(ScalaSystemList&, QString&) { return true; }
bool FileHandler::SetScalaSystem(ScalaSystemClass&, QString&) { return true; }
bool FileHandler::GetScalaPlayers(ScalaSystemList&, int, QString&) { return true; }
bool FileHandler::SetScalaPlayer(ScalaPlayerClass&, QString&) { return true; }

// Accepted without effect, so a heartbeat sent to the file store never fails.
bool FileHandler::SetHeartbeatSystem(
    const QString&, const QString&, const QString&, const QString&, double, double, QString&)
{
    return true;
}
