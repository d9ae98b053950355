#pragma once

#include "core/TemporaryCountClass.h"
#include "storage/DBSitesClass.h"
#include "storage/EventLogItemClass.h"
#include "storage/FileDeviceClass.h"
#include "storage/OutputDeviceDayClass.h"
#include "storage/ParameterClass.h"
#include "storage/PelmCalendarDayClass.h"
#include "storage/PhysicalDeviceClientFileClass.h"
#include "storage/QueueItemClass.h"
#include "storage/ReportingPermissionClass.h"
#include "storage/ScalaPlayerClass.h"
#include "storage/ScalaSystemClass.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Records of the data message and of the site model; this interface only passes them on.
class PelmXMLMessage;
class DeviceCountItemClass;
class DBDevicesClass;

// The same list type as the data message's count accessors use.
using DeviceCountList = std::vector<DeviceCountItemClass>;
using CountRowList = std::vector<Brindlecot::TemporaryCountClass>;

class IDataHandler;

// Sees every event written through AddEventLogEntry, before the level test. Note the order: level before
// code.
using DataHandlerEventCallback = std::function<void(IDataHandler* sender, int ownerValue, int level, int code,
    int subCode, const QString& message, const QString& source)>;

// The one storage interface: every component that stores or reads data owns its own object of one of the
// two back-ends and talks to it only through these operations. No operation lets an exception out: each
// answers a flag or a count and, where it has one, an error text that the caller supplies.
class IDataHandler {
public:
    // Reads MinimumLogLevel from General/MinimumLogLevel of "PelmGlobal.xml" in the configuration folder
    // (the program folder when empty); 1 when the key is missing or not a number.
    IDataHandler(const QString& configurationFolder, int ownerValue, int applicationType);
    // Virtual so that an owner can release its back-end without knowing which one it holds.
    virtual ~IDataHandler();

    IDataHandler(const IDataHandler&) = delete;
    IDataHandler& operator=(const IDataHandler&) = delete;

    bool IsLogLevelEnabled(int level) const { return level >= MinimumLogLevel; }

    DataHandlerEventCallback EventCallback;
    int OwnerValue = 0;
    int MinimumLogLevel = 1;
    int ApplicationType = 0;

    // Devices, clients and registration.
    virtual bool GetDevices(const QString& clientId, FileDeviceList& devices) = 0;
    virtual bool GetAllDevices(FileDeviceList& devices) = 0;
    virtual bool SetDevices(const QString& clientId, const FileDeviceList& devices) = 0;
    virtual void SetConnectionString(const QString& connectionString) = 0;
    virtual bool ProcessXMLMessage(
        const QString& clientId, PelmXMLMessage& message, int& processResult, QString& errorText)
        = 0;
    virtual bool AddToSendQueue(PelmXMLMessage& message, QString& errorText) = 0;
    virtual int ReloadClients() = 0;
    virtual int LoadClients(PhysicalDeviceClientFileList& clients) = 0;
    virtual PhysicalDeviceClientFileList& GetClientList() = 0;
    virtual bool RegisterMessageClient(int clientType, const QString& version, const QString& clientId,
        const QString& serial, const QString& endPoint, const QString& details, int connectionDuration,
        int connectionBytes, bool registerOnly, double creationTime, bool& authorised, bool& blacklisted,
        QString& errorText)
        = 0;
    virtual bool SetConfigurationString(const QString& clientId, const QString& configuration) = 0;
    virtual bool CheckDuplicateDevice(
        const QString& siteId, const QString& deviceId, const QString& clientId, bool& valid, bool& hasSiblings)
        = 0;
    virtual bool BlacklistPhysicalDeviceClient(const QString& clientId, bool blacklisted, QString& errorText) = 0;

    // Real-time totals in the database.
    virtual bool IncrementRealTimeCounts(
        int deviceKey, int in, int out, double updateTime, double dayTotalResetTime, QString& errorText)
        = 0;
    virtual bool ResetRealTimeCounts(int deviceKey, int in, int out, double updateTime, QString& errorText) = 0;

    // Event log.
    virtual bool AddEventLogEntry(int code, int level, int subCode, const QString& message, const QString& source) = 0;
    virtual int GetEventLogEntries(int level, EventLogItemList& entries, double start, double end,
        const QString& languageId, int rowLimit, int& errorCode, QString& errorText)
        = 0;
    virtual bool CleanEventLog(double before, int& deletedRows, int& errorCode, QString& errorText) = 0;
    virtual bool CleanEventLogLevel(int level, double before, int& deletedRows, int& errorCode, QString& errorText) = 0;

    // Message queues.
    virtual int GetSendQueue(QueueItemList& items, int status, int& errorCode, QString& errorText) = 0;
    virtual bool SetQueueItemStatus(const QString& messageKey, int newStatus, int attemptNumber, double attemptTime,
        int& errorCode, QString& errorText)
        = 0;
    virtual int GetProcessedQueue(QueueItemList& items, int status, int& errorCode, QString& errorText) = 0;
    virtual bool DeleteQueueItem(QueueItemClass& item, int& errorCode, QString& errorText) = 0;

    // Single values of a client.
    virtual bool GetLastDataStamp(const QString& clientId, double& timeStamp) = 0;
    virtual bool SetLastDataStamp(const QString& clientId, double timeStamp) = 0;
    virtual bool GetLatestCumulativeRealTimeCounts(
        const QString& clientId, const QString& siteId, const QString& deviceId, double& time, int& in, int& out)
        = 0;
    virtual bool SetLatestCumulativeRealTimeCounts(
        const QString& clientId, const QString& siteId, const QString& deviceId, double time, int in, int out)
        = 0;

    // Settings of the store.
    virtual bool GetSetting(const QString& name, QString& value) = 0;
    virtual bool GetAllSettings(ParameterList& settings, QString& errorText) = 0;
    virtual bool SetSetting(const QString& name, const QString& value, int& errorCode, QString& errorText) = 0;

    // Database maintenance and output procedures.
    virtual bool BackupDatabase(
        const QString& databaseName, const QString& fileName, int& errorCode, QString& errorText)
        = 0;
    virtual bool RestoreDatabase(const QString& databaseName, const QString& backupFileName, bool useMediaPassword,
        int& errorCode, QString& errorText)
        = 0;
    virtual bool GetOutputData(const QString& outputName, const QStringList& siteIds, QStringList& outputLines,
        OutputDeviceDayList& days, double start, double end, bool unprocessedOnly, bool zeroFill, double dayStartTime,
        int includeAll, QString& errorText)
        = 0;
    virtual bool GetAnprOutput(const QString& procedureName, const QStringList& siteIds, OutputDeviceDayList& days,
        double start, double end, int intervalMinutes, QString& errorText)
        = 0;
    virtual int ExtractFlowXml(const QString& table, QString& xml, double start, double end, QString& errorText) = 0;
    virtual bool ClearStatusCode(const QString& table, int status, QString& errorText) = 0;
    virtual int SetStatusCode(const QString& table, int status, double start, double end, QString& errorText) = 0;
    virtual int CountStatusCode(const QString& table, int status, QString& errorText) = 0;
    virtual bool GetFlowXml(const QString& table, int status, QString& xml, QString& errorText) = 0;
    virtual bool DeleteByStatusCode(const QString& table, int status, QString& errorText) = 0;
    virtual bool ProcessQueuedMessages(QString& errorText) = 0;
    virtual bool ExecuteSql(const QString& sql, int timeoutSeconds, QString& messages) = 0;
    virtual bool GetInformation(QStringList& names, QStringList& values) = 0;
    virtual bool GetEventLanguage(const QString& languageId, QStringList& texts) = 0;
    virtual bool GetReportLanguage(const QString& languageId, QStringList& texts) = 0;
    virtual bool MarkOutputProcessed(
        const QString& outputName, const QStringList& siteIds, double start, double end, QString& errorText)
        = 0;

    // Stored counts and event-log upkeep.
    // Brings counts that a store keeps waiting (a journal) into their stored form now; a store without
    // such a wait has nothing to do.
    virtual bool CompactStoredCounts(QString& errorText)
    {
        (void)errorText;
        return true;
    }
    virtual bool GetDeviceCounts(
        const QString& siteId, const QString& deviceId, double from, double to, DeviceCountList& counts)
        = 0;
    virtual bool PurgeEventLogFiles(int daysToKeep, int& deletedCount) = 0;
    virtual bool GetTransactionLogFileSize(int& sizeKilobytes, QString& errorText) = 0;
    virtual bool ShrinkTransactionLogFile(int maximumSize, QString& errorText) = 0;

    // Reporting.
    virtual bool GetReporting(ReportingPermissionList& records, QString& errorText) = 0;
    virtual bool SetReporting(ReportingPermissionClass& record, QString& errorText) = 0;
    virtual bool GetSiteIDs(QStringList& siteIds, QString& errorText) = 0;
    virtual bool GetSites(DBSitesList& sites) = 0;
    virtual bool GetCalendarDay(int calendarKey, PelmCalendarDayClass& day, double date, QString& errorText) = 0;
    // Letters: location kind "G", "S", "Z" or "E"; period "W" marks a week; interval "H", "D" or "F".
    virtual bool GetReportCounts(const QString& groupKey, const QString& siteId, const QString& zoneKey,
        const QString& entranceKey, double periodStart, double periodEnd, const QString& counterKind,
        const QString& directionKind, const QString& periodLetter, const QString& intervalLetter,
        const QString& daysOfWeek, int firstHour, int lastHour, int firstPeriod, int firstPeriodYear, int lastPeriod,
        int lastPeriodYear, CountRowList& rows, QString& errorText)
        = 0;

    // Counters of a location: the records added to counters stay owned by allDevices.
    virtual bool GetGroupCounters(const QString& groupKey, FileDeviceList& allDevices, FileDevicePointerList& counters)
        = 0;
    virtual bool GetSiteCounters(
        const QString& siteId, bool perimeterOnly, FileDeviceList& allDevices, FileDevicePointerList& counters)
        = 0;
    virtual bool GetZoneCounters(const QString& zoneKey, FileDeviceList& allDevices, FileDevicePointerList& counters)
        = 0;
    virtual bool GetEntranceCounters(
        const QString& entranceKey, FileDeviceList& allDevices, FileDevicePointerList& counters)
        = 0;

    // Report users, flows and signage tables.
    virtual bool ReportUserLogin(const QString& userName, const QString& password, const QString& ipAddress,
        int& userKey, QString& owner, bool& active, double& startDate, double& endDate, int& userLevel,
        int& reportingKey, int& calendarKey, QString& reportingPermission, QString& directions, QString& locale,
        QString& language, const QString& authenticatedUser, QString& passwordRules, bool& mustResetPassword,
        QString& logoutRedirectAddress, QString& errorText)
        = 0;
    virtual QString GetSsoUser(
        const QString& ssoUid, const QString& ssoUtid, const QString& userNameOrEmail, QString& errorText)
        = 0;
    virtual bool GetDeviceByClient(
        const QString& clientId, DBDevicesClass& device, QString& siteId, QString& siteName, QString& errorText)
        = 0;
    virtual bool GetLatestFlow(const QString& clientId, int deviceKey, double time, bool matchStart, bool latestOfDay,
        Brindlecot::TemporaryCountClass& row, QString& errorText)
        = 0;
    virtual int ChangeUserPassword(
        int userKey, const QString& oldPassword, const QString& newPassword, int& errorCode, QString& errorText)
        = 0;
    virtual bool SetUserLanguage(int userKey, const QString& language, const QString& locale, QString& errorText) = 0;
    virtual bool GetScalaSystems(ScalaSystemList& systems, QString& errorText) = 0;
    virtual bool SetScalaSystem(ScalaSystemClass& system, QString& errorText) = 0;
    virtual bool GetScalaPlayers(ScalaPlayerList& players, int parentKey, QString& errorText) = 0;
    virtual bool SetScalaPlayer(ScalaPlayerClass& player, QString& errorText) = 0;
    virtual bool SetHeartbeatSystem(const QString& systemGuid, const QString& systemName, const QString& machineGuid,
        const QString& owner, double timeUtc, double receiveTimeUtc, QString& errorText)
        = 0;

protected:
    // The shared first half of AddEventLogEntry: raises the callback and answers whether the level is to be
    // stored.
    bool RaiseEvent(int code, int level, int subCode, const QString& message, const QString& source);
};
