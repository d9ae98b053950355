#pragma once

#include "platform/db/DbConnection.h"
#include "sitemodel/BioAgeBandClass.h"
#include "sitemodel/DBCalendarClass.h"
#include "sitemodel/DBCarParkClass.h"
#include "sitemodel/DBEntranceBioDevicesClass.h"
#include "sitemodel/DBEntranceDevicesClass.h"
#include "sitemodel/DBEntrancesClass.h"
#include "sitemodel/DBGroupSitesClass.h"
#include "sitemodel/DBGroupsClass.h"
#include "sitemodel/DBPhysicalDeviceClientsClass.h"
#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"
#include "sitemodel/DBStoredProcedureParameterClass.h"
#include "sitemodel/DBZoneEntrancesClass.h"
#include "sitemodel/DBZonesClass.h"
#include "sitemodel/SalesGroupClass.h"
#include "sitemodel/SalesItemTypeClass.h"
#include "sitemodel/SiteModelList.h"
#include "sitemodel/TradingHoursTableClass.h"
#include "storage/DBDevicesClass.h"
#include "storage/DBSitesClass.h"
#include "storage/IDataHandler.h"

#include <QString>
#include <functional>
#include <memory>

namespace pelm {
class DbCommand;
class DbRecordSet;
}

// The site model: sites, zones, entrances, devices and their links, site groups, calendars, trading hours
// and the physical device clients, read from the database into lists of records over a connection of its
// own. Every owner builds its own model and uses it on its own thread.
//
// Failures never leave the model as exceptions: readers answer a result and replace the caller's error
// text (the procedure's code, a blank and its message after a call; the reader's name, ": " and the
// reason after a failure).
class DBConfigurationClass {
public:
    static constexpr int CommandTimeoutSeconds = 60;

    // An empty folder means the program folder. Never fails: without settings the model has no back-end
    // and no connection string.
    explicit DBConfigurationClass(const QString& folder);
    ~DBConfigurationClass();

    DBConfigurationClass(const DBConfigurationClass&) = delete;
    DBConfigurationClass& operator=(const DBConfigurationClass&) = delete;

    // Probes an open connection, reopens a closed or broken one. Appends an open failure's reason.
    bool CheckConnection(QString& errorText);

    // Takes a connection string (a string differing only in letter case keeps the connection), empties
    // the lists of the hierarchy and opens the connection; with readAll or a level above 0 reads it all.
    bool Load(const QString& connectionString, bool readAll, int level, QString& errorText);
    // Reads the hierarchy in its fixed order, stopping at the first reader that reports a code.
    bool ReadAll(QString& errorText);

    // Devices, entrances, their links and age bands.
    int ReadDBDevices(bool merge, QString& errorText);
    int ReadDBEntranceDevices(QString& errorText);
    int ReadDBEntranceBioDevices(QString& errorText);
    int ReadDBEntrances(QString& errorText);
    int ReadDBZoneEntrances(QString& errorText);
    bool ReadDBBioAgeBands(QString& errorText);

    // Zones, sites and site groups; zones and sites then take their trading hours.
    int ReadDBZones(QString& errorText);
    int ReadDBSites(QString& errorText);
    int ReadDBGroupSites(QString& errorText);
    int ReadDBGroups(QString& errorText);

    // Calendars and trading hours.
    int ReadDBCalendars(QString& errorText);
    // The first weekday of a calendar, 0 Monday .. 6 Sunday; Monday when the database cannot say.
    int ReadCalendarStartWeekDay(int calendarKey);
    int ReadDBTradingHours(QString& errorText);
    int ReadDBZoneTradingHours(QString& errorText);
    // Rows whose weekday or time of day cannot be placed in the week are passed over.
    void ApplySiteTradingHours(
        SiteModelList<DBSitesClass>& sites, const SiteModelList<TradingHoursTableClass>& tradingHours);
    void ApplyZoneTradingHours(
        SiteModelList<DBZonesClass>& zones, const SiteModelList<TradingHoursTableClass>& tradingHours);

    // The devices of a site (by id in any letter case, or by key) or of a zone, appended to the caller's
    // list as references to the model's own records, each once. Lists the walk needs and finds empty are
    // read first.
    void GetSiteDevices(const QString& siteID, int siteKey, std::vector<DBDevicesClass*>& devices);
    void GetZoneDevices(int zoneKey, std::vector<DBDevicesClass*>& devices);

    // The parameters a stored procedure declares, from the database's catalogue: 0 when there was at
    // least one and every row was read.
    int GetStoredProcedureParameters(
        const QString& procedure, SiteModelList<DBStoredProcedureParameterClass>& parameters, QString& errorText);
    // Write one record; the key the database gives it comes back into it. The error text is the
    // procedure's message alone.
    int WriteDBZone(DBZonesClass& zone, const QString& siteID, QString& errorText);
    int WriteDBDevice(DBDevicesClass& device, const QString& siteID, QString& errorText);

    // Physical device clients. The authorisation list belongs to the caller and is not emptied first.
    int ReadPhysicalDevicesAuthorisation(DBPhysicalDevicesAuthorisedList& clients, QString& errorText);
    int ReadPhysicalDeviceClients(QString& errorText);
    int SetPhysicalDeviceClientAuthorised(const QString& clientID, int clientType, bool authorised, QString& errorText);

    void ClearDevices();
    void ClearEntranceDevices();
    void ClearEntranceBioDevices();
    void ClearEntrances();
    void ClearZoneEntrances();
    void ClearZones();
    void ClearCarParks();
    void ClearSites();
    void ClearGroupSites();
    void ClearGroups();
    void ClearSalesGroups();
    void ClearSalesItemTypes();
    void ClearPhysicalDeviceClients();
    void ClearCalendars();
    void ClearTradingHours();
    void ClearZoneTradingHours();
    void ClearBioAgeBands();

    QString Folder;
    QString ConnectionString;
    pelm::DbConnection Connection;

    SiteModelList<DBDevicesClass> DeviceList;
    SiteModelList<DBEntranceDevicesClass> EntranceDeviceList;
    SiteModelList<DBEntranceBioDevicesClass> EntranceBioDeviceList;
    SiteModelList<DBEntrancesClass> EntranceList;
    SiteModelList<DBZoneEntrancesClass> ZoneEntranceList;
    SiteModelList<DBZonesClass> ZoneList;
    SiteModelList<DBCarParkClass> CarParkList;
    SiteModelList<DBSitesClass> SiteList;
    SiteModelList<DBGroupSitesClass> GroupSiteList;
    SiteModelList<DBGroupsClass> GroupList;
    SiteModelList<SalesGroupClass> SalesGroupList;
    SiteModelList<SalesItemTypeClass> SalesItemTypeList;
    SiteModelList<DBPhysicalDeviceClientsClass> PhysicalDeviceClientList;
    SiteModelList<DBCalendarClass> CalendarList;
    SiteModelList<TradingHoursTableClass> TradingHoursList; // site rows
    SiteModelList<TradingHoursTableClass> ZoneTradingHoursList; // zone rows
    SiteModelList<BioAgeBandClass> BioAgeBandList;

    std::unique_ptr<IDataHandler> DataHandler; // none unless General/Handler named a store
    int HandlerType = 0;
    bool ComInitialised = false;

private:
    // The steps every stored-procedure reader shares: the call with the two error parameters, the error
    // text, the rows by number. readRow sees the result set positioned on each row in turn; afterOutputs
    // runs once the outputs were read, before the rows.
    struct ProcedureRead {
        QString procedure;
        QString readerName; // heads the error text of a failure
        bool returnsCode = true; // the result is the procedure's code (or -1), else always 0
        std::function<void()> afterOutputs;
        std::function<void(const pelm::DbRecordSet&)> readRow;
        std::function<void()> afterRows; // after the last row, unless a row failed
    };
    // A stored-procedure command for one call: the model's time-out, no parameters yet.
    std::unique_ptr<pelm::DbCommand> newProcedure(const QString& procedure);
    // The two error parameters every procedure of the database declares.
    static void addErrorParameters(pelm::DbCommand& command);
    int runProcedureRead(const ProcedureRead& read, QString& errorText);
    // Runs a write; on failure the error goes to errorText, the command is released and the link checked.
    bool executeWrite(std::unique_ptr<pelm::DbCommand>& command, QString& errorText);

    void clearHierarchy();

    int readTradingHoursTable(const QString& statement, const QString& keyColumn,
        SiteModelList<TradingHoursTableClass>& tradingHours, QString& errorText);
    // The calendar the trading hours follow: the one of the back-end's first reporting record.
    const DBCalendarClass* tradingHoursCalendar();
};
