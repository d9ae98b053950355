#pragma once

#include "platform/ComInit.h"
#include "platform/EventPump.h"
#include "storage/CountJournal.h"
#include "storage/IDataHandler.h"

#include <QString>
#include <memory>
#include <vector>

class MonthlyArchive;

// The file store: keeps the client registry, the daily event logs, the message queue folders, the
// per-device count archives and the real-time totals under a data folder, and answers the report-row
// queries over them. Each object belongs to the thread of its owner; files are opened per call, so
// several stores (one per owner and thread) work on the same folders at once.
//
// The operations are implemented in one source file per concern:
//   FileHandler.cpp               construction, data path, client list, store settings, id check
//   FileHandlerClientFiles.cpp    client registry files
//   FileHandlerClients.cpp        client registration and single-value updates
//   FileHandlerEvents.cpp         event log files
//   FileHandlerDevices.cpp        device and site lists
//   FileHandlerFixedResults.cpp   the database-only operations with their fixed answers
//   FileHandlerCounts.cpp         count store
//   FileHandlerRealTime.cpp       counters of a location (and real-time totals)
//   FileHandlerQueues.cpp         message queue folders
//   FileHandlerReports.cpp        report rows
//   FileHandlerCalendar.cpp       calendar day
//   FileHandlerOutput.cpp         output data
class FileHandler : public IDataHandler {
public:
    // An empty configuration folder means the program folder.
    FileHandler(const QString& configurationFolder, int ownerValue, int applicationType);
    ~FileHandler() override;

    // Frees every record of the store's client list.
    void ClearClients();

    // The GUID text made at construction, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the source of the
    // events that the store writes about itself.
    const QString& InstanceId() const { return m_instanceId; }
    // The data path as last refreshed, with a trailing "/".
    const QString& DataPath() const { return m_dataPath; }
    bool StoreDataMessages() const { return m_storeDataMessages; }

    // Site, device and client ids come from sensors. Before one becomes part of a path it must pass this
    // check: not empty, no "/" or "\", no "..", no control character.
    static bool IsSafePathId(const QString& id);
    // Answers IsSafePathId; a refused id appends a reason to errorText and writes an event (level 3) with
    // the given code and sub-code and the instance id as source. idKind names the id in the texts
    // ("client", "site", "device").
    bool CheckPathId(
        const QString& id, const QString& idKind, QString& errorText, int eventCode = 142, int eventSubCode = 1066);

    // Client registry files.
    bool ReadClientFile(const QString& clientId, PhysicalDeviceClientFileClass& record);
    // refreshPath false: the caller has just refreshed the data path.
    bool ReadClientFile(const QString& clientId, PhysicalDeviceClientFileClass& record, bool refreshPath);
    bool WriteClientFile(const PhysicalDeviceClientFileClass& record, QString& errorText);
    // synced false: the file replaces the old one at once and reaches the disk within about a second
    // (DeferredFileSync), at the latest before the count journal lets go of the counts that came with it.
    bool WriteClientFile(const PhysicalDeviceClientFileClass& record, QString& errorText, bool synced);
    // The full path of a client's file: "Clients/" under the data path, ":" replaced by "_". The id must
    // have passed the id check.
    QString ClientFilePath(const QString& clientId) const;
    // The bytes of a client file holding the record, as WriteClientFile writes them.
    static QByteArray ClientFileBytes(const PhysicalDeviceClientFileClass& record);
    // Writes the client values held in memory (registration totals, last-data stamp) into their files;
    // false when a file could not be written (its values stay held), with the reasons in errorText.
    // sync false: the files are left to DeferredFileSync (a compaction that follows syncs them with its own).
    static bool FlushHeldClientValues(QString& errorText, bool sync = true);
    static QString DecodeValue(const QString& text);
    static QString EncodeValue(const QString& text);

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
    // Queue listings, kept copies and real-time totals (the store's own operations, not of the interface).
    // The queue listings call this after each file so that pending window events run during a long
    // listing; a worker thread or a test puts its own pump here.
    std::function<void()> MessagePump = pelm::processMessages;
    // Keeps a copy of a received message in "Queue", its name carrying the client id; answers whether the
    // file was written. A client id that fails the id check keeps no copy.
    bool KeepReceivedMessage(const QString& clientId, PelmXMLMessage& message);
    // A counter's day totals in "RealTime/SITE-DEVICE.pelmrt". The ids are upper-cased in the file name,
    // as in "Data", so that the event writer and the readers meet whatever letter case a client file holds;
    // every change runs as reload, change, save under the file's lock.
    bool AddRealTimeCounts(const QString& siteId, const QString& deviceId, int inIncrement, int outIncrement,
        double updateTime, double dayTotalResetTime = 0);
    bool ReadRealTimeCounts(FileDeviceClass& device);
    // Location type "G", "S", "Z" or "E". inTotal, outTotal and countersToday are added to and latestTime
    // raised from the caller's values; counters and occupancy are set; locationName stays unchanged.
    bool GetRealTimeCounts(const QString& locationType, const QString& groupKey, const QString& siteId,
        const QString& zoneKey, const QString& entranceKey, int& inTotal, int& outTotal, int& occupancy,
        double& latestTime, int& counters, int& countersToday, QString& locationName);
    bool ResetRealTimeOccupancy(const QString& locationType, const QString& groupKey, const QString& siteId,
        const QString& zoneKey, const QString& entranceKey, int targetOccupancy, QString& locationName);
    // The real-time totals file of a counter; empty when an id fails the id check.
    QString RealTimeFilePath(const QString& siteId, const QString& deviceId);

    // Single values of a client.
    bool GetLastDataStamp(const QString& clientId, double& timeStamp) override;
    bool SetLastDataStamp(const QString& clientId, double timeStamp) override;
    bool GetLatestCumulativeRealTimeCounts(const QString& clientId, const QString& siteId, const QString& deviceId,
        double& time, int& in, int& out) override;
    bool SetLatestCumulativeRealTimeCounts(
        const QString& clientId, const QString& siteId, const QString& deviceId, double time, int in, int out) override;

    // Settings of the store, in "PelmSettings.xml" of the program folder.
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

    // Count store (FileHandlerCounts.cpp) and output marking (FileHandlerOutput.cpp).
    // Stores the counts of every device of the message, one day document per device and day inside the
    // device's monthly archive; a count of a stored interval merges by the larger in and the larger out.
    // Answers true only when every day of the message was stored (false for a message without counts).
    // The process result is always 2.
    bool StoreCounts(PelmXMLMessage& message, int& processResult, QString& errorText);
    // Writes In, Out, Status, Output and Inserted of each record into the stored count of the same
    // interval (the records stay the caller's). A record without a stored interval changes nothing; a day
    // that cannot be read or saved is reported and the other days go on. Answers true when every day
    // was written.
    bool WriteDeviceCounts(
        const QString& siteId, const QString& deviceId, const DeviceCountList& counts, QString& errorText);
    // The plain day file of a device and date under the data path as last refreshed:
    // "Data/SITE/DEVICE/yyyymmdd-SITE-DEVICE.xml", ids upper-cased. The ids must pass the id check.
    QString DayFilePath(const QString& siteId, const QString& deviceId, double date) const;
    // Brings the journaled counts of the data folder into their monthly archives now, and the held client
    // values into their files; false when something could not be written (it stays where it waits).
    bool CompactStoredCounts(QString& errorText) override;
    // Writes journaled days into their archive in one rewrite (the journal's compaction).
    bool WriteJournaledDays(const QString& archivePath, const std::vector<JournalDay>& days, QString& errorText);

private:
    // A store that only writes journaled days into their archives, for a compaction thread: it reads no
    // client list and leaves the held client values to the compaction that made it.
    struct ArchiveWriterOnly { };
    FileHandler(const QString& configurationFolder, int applicationType, ArchiveWriterOnly);

    // outputOnly: only the Output flag of the stored count changes (the output marking, which must not
    // put back In and Out that an import has raised since they were read).
    bool WriteCounts(const QString& siteId, const QString& deviceId, const DeviceCountList& counts, bool outputOnly,
        QString& errorText);
    // Loads the stored day (archive entry, leftover day file folded in) into the document under the archive's
    // lock held by the caller; the archive is opened when it exists and left open for the save. False, with
    // the reason, when a stored copy exists but cannot be read.
    bool LoadStoredDay(PelmXMLMessage& day, MonthlyArchive& archive, const QString& dayPath, QString& errorText);
    // A plain day file that is no data message is renamed beside itself (".unreadable"), with an event;
    // answers false only when it is still in the way.
    bool SetAsideUnreadableDayFile(const QString& dayPath);
    // The journal of the current data path, which this store then uses until it goes away.
    std::shared_ptr<CountJournal> Journal();
    void DetachJournals();
    // Refuses an id that may not become part of a path, with the reason in the error text.
    static bool CheckCountPathId(const QString& id, const QString& idKind, QString& errorText);

protected:
    // Reads File/Path of the global settings again into the data path and answers it; the first step of
    // every operation that touches a file under the data path.
    const QString& RefreshDataPath();
    // The error text of an operation that a later version of the store fills in.
    static void NotAvailableYet(const QString& operation, QString& errorText);

private:
    // The shared pattern of the single-value client updates: read, change, write back under the file's lock.
    // change answers false when there is nothing to change. A change that leaves the file's content as it
    // was writes nothing: every synced rewrite costs a disk flush, and the import repeats the same values
    // for every message.
    bool UpdateClientFile(const QString& clientId, const QString& operation,
        const std::function<bool(PhysicalDeviceClientFileClass&)>& change);
    void WriteStoreEvent(const QString& message);

    pelm::ComScope m_com;
    QString m_instanceId;
    QString m_configurationFolder;
    QString m_dataPath;
    bool m_storeDataMessages = false;
    bool m_archiveWriterOnly = false;
    PhysicalDeviceClientFileList m_clients;
    std::vector<std::shared_ptr<CountJournal>> m_journals;
};

// Order of the client list after construction: earlier CreatedDateTime first; -1, 0 or 1.
int CompareClientsByCreated(const PhysicalDeviceClientFileClass& first, const PhysicalDeviceClientFileClass& second);
