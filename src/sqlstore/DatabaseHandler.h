#pragma once

#include "platform/db/DbCommand.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbError.h"
#include "storage/IDataHandler.h"

#include <QString>
#include <QStringList>
#include <memory>

// The SQL Server store: the storage interface over a main database and an optional mirror database,
// reached through the database layer. Every operation runs one stored procedure or one statement per
// call; nothing but the two connections is kept between calls. Connections open on first use.
//
// The operations are implemented in one source file per concern:
//   DatabaseHandler.cpp               construction, connections, lookups, calling convention
//   DatabaseHandlerFixedResults.cpp   the file-store-only operations with their fixed answers
//   DatabaseHandlerMessages.cpp       data messages, client registration, last-data times
//   DatabaseHandlerRealTime.cpp       real-time totals of devices
//   DatabaseHandlerEventLog.cpp       the event log
//   DatabaseHandlerDeviceLookup.cpp   a client's device and its latest flow row
//   DatabaseHandlerQueues.cpp         outgoing and received message queues
//   DatabaseHandlerInformation.cpp    information rows and language texts
//   DatabaseHandlerSettings.cpp       the settings table
//   DatabaseHandlerSites.cpp          report sets, site ids, calendar days
//   DatabaseHandlerUsers.cpp          report users and sign-on
//   DatabaseHandlerFlowStatus.cpp     status codes of count tables and their XML export
//   DatabaseHandlerMaintenance.cpp    backup, restore, procedures run by name, transaction log
//   DatabaseHandlerSignage.cpp        signage systems, players and heartbeat systems
//   DatabaseHandlerOutput.cpp         output procedures
class DatabaseHandler : public IDataHandler {
public:
    // An empty configuration folder means the program folder. Reads Database/ConnectionString and
    // Database/MirrorConnectionString of its "PelmGlobal.xml"; opens nothing and reports nothing.
    DatabaseHandler(const QString& configurationFolder, int ownerValue, int applicationType);
    // Sets Closing, waits up to 3 seconds while Busy (pumping events), closes both connections.
    ~DatabaseHandler() override;

    QString Folder; // with its trailing delimiter
    pelm::DbConnection MainConnection;
    pelm::DbConnection MirrorConnection;
    QString ConnectionString;
    QString MirrorConnectionString; // empty: no mirror
    // Closing asks a running fetch to stop; Busy is held while an operation has a fetch that may be
    // cancelled.
    bool Closing = false;
    bool Busy = false;
    QStringList ServerMessages;

    // Probes an open main connection with "SELECT 1 FROM Information" (a failed probe closes it), opens a
    // closed one. True with an empty error text when it is open; false with the reason otherwise.
    bool EnsureConnected(QString& errorText);
    // Opens the mirror connection when it is closed, silently. No probe.
    bool EnsureMirrorConnected();
    // Closes the main connection after a failed call; a failure to close is appended as ". " + reason.
    void DropConnection(QString& errorText);
    // Closes the mirror connection after a failed mirror call, so that the next mirror call opens it
    // again instead of failing on a dead link until the program restarts.
    void DropMirrorConnection();
    // Whether a stored procedure of the main database contains the name (both upper-cased): "ReportingGet"
    // matches "ReportingGet;1" and longer names. Raises pelm::DbError when the list cannot be read.
    bool ProcedureExists(const QString& procedureName);
    // The parameter names (with their "@") that a procedure declares, from the server's catalogue; a ";n"
    // suffix of the name is ignored. False when no names could be read; names read before a failing row
    // stay.
    bool GetProcedureParameters(const QString& procedureName, QStringList& names);
    // Collects the server's information messages into ServerMessages while attached to the main connection.
    void OnInfoMessage(const pelm::DbMessage& message);
    // Called while a long fetch runs: once Closing is set it cancels the main connection's running call.
    void OnFetchProgress();

    // The calling convention shared by the operations.
    // A new command on the connection: its kind and text, the time-out in seconds (negative: the
    // connection's default), prepared, without parameters.
    static std::unique_ptr<pelm::DbCommand> NewCommand(
        pelm::DbConnection& connection, pelm::DbCommandKind kind, const QString& text, int timeoutSeconds);
    // A text parameter declared with the text's length.
    static void AddText(pelm::DbCommand& command, const QString& name, const QString& value,
        pelm::DbType type = pelm::DbType::Text, pelm::DbDirection direction = pelm::DbDirection::Input);
    // An empty text goes as NULL, declared with size 16.
    static void AddTextOrNull(
        pelm::DbCommand& command, const QString& name, const QString& value, pelm::DbType type = pelm::DbType::Text);
    static void AddInteger(pelm::DbCommand& command, const QString& name, const pelm::DbValue& value, int size = 4,
        pelm::DbDirection direction = pelm::DbDirection::Input);
    static void AddDateTime(pelm::DbCommand& command, const QString& name, const pelm::DbValue& value, int size = 8,
        pelm::DbDirection direction = pelm::DbDirection::Input);
    // "@intErrorCode" (integer, size 4, starting at 0, in the given direction) and "@strErrorMessage" (text,
    // size 256, output, starting with the current error text).
    static void AddErrorParameters(pelm::DbCommand& command, const QString& currentErrorText,
        pelm::DbDirection codeDirection = pelm::DbDirection::Output);
    // The error outputs as "code message"; the code goes to code. A NULL output raises pelm::DbError.
    static QString CodeMessageText(const pelm::DbCommand& command, int& code);
    // The error outputs as "message (code)", the form of a stored data message.
    static QString MessageCodeText(const pelm::DbCommand& command, int& code);
    // The usual handling of a failed call: the error text becomes the failure's message, the main
    // connection is dropped, the error code (when the operation has one) becomes -1.
    void FailCall(const pelm::DbError& error, QString& errorText, int* errorCode = nullptr);

    // The operations copied to the mirror database run through these, once per connection.
    enum class Target { Main, Mirror };
    bool ProcessXMLMessageOn(
        const QString& clientId, PelmXMLMessage& message, QString& errorText, Target target, int& processResult);
    // clientId and details come back rewritten for a client of type 23.
    bool RegisterMessageClientOn(int clientType, const QString& version, QString& clientId, const QString& serial,
        const QString& endPoint, QString& details, int connectionDuration, int connectionBytes, bool registerOnly,
        bool& authorised, bool& blacklisted, QString& errorText, Target target);
    bool CheckDuplicateDeviceOn(const QString& siteId, const QString& deviceId, const QString& clientId, bool& valid,
        bool& hasSiblings, Target target);
    bool SetLastDataStampOn(const QString& clientId, Target target, double timeStamp);
    // The id and details of the first client registered with the serial number; true when there is one.
    bool FindClientBySerial(
        QString& clientId, QString& errorText, Target target, const QString& serial, QString& details);

    // Devices, clients and registration.
    bool GetDevices(const QString& clientId, FileDeviceList& devices) override;
    bool GetAllDevices(FileDeviceList& devices) override;
    bool SetDevices(const QString& clientId, const FileDeviceList& devices) override;
    void SetConnectionString(const QString& connectionString) override;
    bool ProcessXMLMessage(
        const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText) override;
    bool AddToSendQueue(PelmXMLMessage& message, QString& errorText) override;
    int ReloadClients() override;
    int LoadClients(PhysicalDeviceClientFileList& clients) override;
    PhysicalDeviceClientFileList& GetClientList() override;
    bool RegisterMessageClient(int clientType, const QString& version, const QString& clientId, const QString& serial,
        const QString& endPoint, const QString& details, int connectionDuration, int connectionBytes, bool registerOnly,
        double creationTime, bool& authorised, bool& blacklisted, QString& errorText) override;
    bool SetConfigurationString(const QString& clientId, const QString& configuration) override;
    bool CheckDuplicateDevice(const QString& siteId, const QString& deviceId, const QString& clientId, bool& valid,
        bool& hasSiblings) override;
    bool BlacklistPhysicalDeviceClient(const QString& clientId, bool blacklisted, QString& errorText) override;

    // Real-time totals in the database.
    bool IncrementRealTimeCounts(
        int deviceKey, int in, int out, double updateTime, double dayTotalResetTime, QString& errorText) override;
    bool ResetRealTimeCounts(int deviceKey, int in, int out, double updateTime, QString& errorText) override;
    // The increment alone, on a main connection the caller has just made sure of with EnsureConnected: a caller
    // that must never count an event twice tells a call that never reached the server (EnsureConnected failed,
    // safe to make again) from one that may have run there (this failed).
    bool IncrementRealTimeCountsConnected(
        int deviceKey, int in, int out, double updateTime, double dayTotalResetTime, QString& errorText);

    // Event log.
    bool AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source) override;
    int GetEventLogEntries(int level, EventLogItemList& entries, double start, double end, const QString& languageId,
        int rowLimit, int& errorCode, QString& errorText) override;
    bool CleanEventLog(double before, int& deletedRows, int& errorCode, QString& errorText) override;
    bool CleanEventLogLevel(int level, double before, int& deletedRows, int& errorCode, QString& errorText) override;

    // Message queues.
    int GetSendQueue(QueueItemList& items, int status, int& errorCode, QString& errorText) override;
    bool SetQueueItemStatus(const QString& messageKey, int newStatus, int attemptNumber, double attemptTime,
        int& errorCode, QString& errorText) override;
    int GetProcessedQueue(QueueItemList& items, int status, int& errorCode, QString& errorText) override;
    bool DeleteQueueItem(QueueItemClass& item, int& errorCode, QString& errorText) override;

    // Single values of a client.
    bool GetLastDataStamp(const QString& clientId, double& timeStamp) override;
    bool SetLastDataStamp(const QString& clientId, double timeStamp) override;
    bool GetLatestCumulativeRealTimeCounts(const QString& clientId, const QString& siteId, const QString& deviceId,
        double& time, int& in, int& out) override;
    bool SetLatestCumulativeRealTimeCounts(
        const QString& clientId, const QString& siteId, const QString& deviceId, double time, int in, int out) override;

    // Settings of the store.
    bool GetSetting(const QString& name, QString& value) override;
    bool GetAllSettings(ParameterList& settings, QString& errorText) override;
    bool SetSetting(const QString& name, const QString& value, int& errorCode, QString& errorText) override;

    // Database maintenance and output procedures.
    bool BackupDatabase(
        const QString& databaseName, const QString& fileName, int& errorCode, QString& errorText) override;
    bool RestoreDatabase(const QString& databaseName, const QString& backupFileName, bool useMediaPassword,
        int& errorCode, QString& errorText) override;
    bool GetOutputData(const QString& outputName, const QStringList& siteIds, QStringList& outputLines,
        OutputDeviceDayList& days, double start, double end, bool unprocessedOnly, bool zeroFill, double dayStartTime,
        int includeAll, QString& errorText) override;
    bool GetAnprOutput(const QString& procedureName, const QStringList& siteIds, OutputDeviceDayList& days,
        double start, double end, int intervalMinutes, QString& errorText) override;
    int ExtractFlowXml(const QString& table, QString& xml, double start, double end, QString& errorText) override;
    bool ClearStatusCode(const QString& table, int status, QString& errorText) override;
    int SetStatusCode(const QString& table, int status, double start, double end, QString& errorText) override;
    int CountStatusCode(const QString& table, int status, QString& errorText) override;
    bool GetFlowXml(const QString& table, int status, QString& xml, QString& errorText) override;
    bool DeleteByStatusCode(const QString& table, int status, QString& errorText) override;
    bool ProcessQueuedMessages(QString& errorText) override;
    bool ExecuteSql(const QString& sql, int timeoutSeconds, QString& messages) override;
    bool GetInformation(QStringList& names, QStringList& values) override;
    bool GetEventLanguage(const QString& languageId, QStringList& texts) override;
    bool GetReportLanguage(const QString& languageId, QStringList& texts) override;
    bool MarkOutputProcessed(const QString& outputName, const QStringList& siteIds, double start, double end,
        const QString& markValue, QString& errorText) override;

    // Stored counts and event-log upkeep.
    bool GetDeviceCounts(
        const QString& siteId, const QString& deviceId, double from, double to, DeviceCountList& counts) override;
    bool PurgeEventLogFiles(int daysToKeep, int& deletedCount) override;
    bool GetTransactionLogFileSize(int& sizeKilobytes, QString& errorText) override;
    bool ShrinkTransactionLogFile(int maximumSize, QString& errorText) override;

    // Reporting.
    bool GetReporting(ReportingPermissionList& records, QString& errorText) override;
    bool SetReporting(ReportingPermissionClass& record, QString& errorText) override;
    bool GetSiteIDs(QStringList& siteIds, QString& errorText) override;
    bool GetSites(DBSitesList& sites) override;
    bool GetCalendarDay(int calendarKey, PelmCalendarDayClass& day, double date, QString& errorText) override;
    bool GetReportCounts(const QString& groupKey, const QString& siteId, const QString& zoneKey,
        const QString& entranceKey, double periodStart, double periodEnd, const QString& counterKind,
        const QString& directionKind, const QString& periodLetter, const QString& intervalLetter,
        const QString& daysOfWeek, int firstHour, int lastHour, int firstPeriod, int firstPeriodYear, int lastPeriod,
        int lastPeriodYear, CountRowList& rows, QString& errorText) override;

    // Counters of a location.
    bool GetGroupCounters(
        const QString& groupKey, FileDeviceList& allDevices, FileDevicePointerList& counters) override;
    bool GetSiteCounters(const QString& siteId, bool perimeterOnly, FileDeviceList& allDevices,
        FileDevicePointerList& counters) override;
    bool GetZoneCounters(const QString& zoneKey, FileDeviceList& allDevices, FileDevicePointerList& counters) override;
    bool GetEntranceCounters(
        const QString& entranceKey, FileDeviceList& allDevices, FileDevicePointerList& counters) override;

    // Report users, flows and signage tables.
    bool ReportUserLogin(const QString& userName, const QString& password, const QString& ipAddress, int& userKey,
        QString& owner, bool& active, double& startDate, double& endDate, int& userLevel, int& reportingKey,
        int& calendarKey, QString& reportingPermission, QString& directions, QString& locale, QString& language,
        const QString& authenticatedUser, QString& passwordRules, bool& mustResetPassword,
        QString& logoutRedirectAddress, QString& errorText) override;
    QString GetSsoUser(
        const QString& ssoUid, const QString& ssoUtid, const QString& userNameOrEmail, QString& errorText) override;
    bool GetDeviceByClient(const QString& clientId, DBDevicesClass& device, QString& siteId, QString& siteName,
        QString& errorText) override;
    bool GetLatestFlow(const QString& clientId, int deviceKey, double time, bool matchStart, bool latestOfDay,
        Brindlecot::TemporaryCountClass& row, QString& errorText) override;
    int ChangeUserPassword(int userKey, const QString& oldPassword, const QString& newPassword, int& errorCode,
        QString& errorText) override;
    bool SetUserLanguage(int userKey, const QString& language, const QString& locale, QString& errorText) override;
    bool GetScalaSystems(ScalaSystemList& systems, QString& errorText) override;
    bool SetScalaSystem(ScalaSystemClass& system, QString& errorText) override;
    bool GetScalaPlayers(ScalaSystemList& systems, int parentKey, QString& errorText) override;
    bool SetScalaPlayer(ScalaPlayerClass& player, QString& errorText) override;
    bool SetHeartbeatSystem(const QString& systemGuid, const QString& systemName, const QString& machineGuid,
        const QString& owner, double timeUtc, double receiveTimeUtc, QString& errorText) override;

private:
    bool m_comInitialised = false;
    // GetClientList hands out a list: the database store keeps none, so it is always empty.
    PhysicalDeviceClientFileList m_noClients;
};
