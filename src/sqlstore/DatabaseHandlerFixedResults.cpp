// Operations that only the file store serves: the database store answers at once, touches no database
// and ignores the arguments.
#include "sqlstore/DatabaseHandler.h"

// Each of these reports failure, as false or zero, and leaves the caller's lists exactly as they
// were passed in.
bool DatabaseHandler::GetDevices(const QString&, FileDeviceList&) { return false; }
bool DatabaseHandler::GetAllDevices(FileDeviceList&) { return false; }
bool DatabaseHandler::SetDevices(const QString&, const FileDeviceList&) { return false; }
int DatabaseHandler::ReloadClients() { return 0; }
int DatabaseHandler::LoadClients(PhysicalDeviceClientFileList&) { return 0; }

// Returns a reference to a member, so every caller shares this one list, and it lives as long as
// the handler does.
PhysicalDeviceClientFileList& DatabaseHandler::GetClientList()
{
    // A caller may have filled the list it was handed last time.
    m_noClients.clear();
    return m_noClients;
}

bool DatabaseHandler::SetConfigurationString(const QString&, const QString&) { return false; }

bool DatabaseHandler::GetDeviceCounts(const QString&, const QString&, double, double, DeviceCountList&)
{
    return false;
}

// The only one here that reports success. Nothing is purged, and the count argument is never
// written, so it keeps whatever value the caller gave it.
bool DatabaseHandler::PurgeEventLogFiles(int, int&) { return true; }
bool DatabaseHandler::GetSites(DBSitesList&) { return false; }

// The error-text argument is not written either, so the false result comes with whatever text the
// caller passed in.
bool DatabaseHandler::GetReportCounts(const QString&, const QString&, const QString&, const QString&, double, double,
    const QString&, const QString&, const QString&, const QString&, const QString&, int, int, int, int, int, int,
    CountRowList&, QString&)
{
    return false;
}

// These counter lookups return false and fill neither the device list nor the pointer list.
bool DatabaseHandler::GetGroupCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }

bool DatabaseHandler::GetSiteCounters(const QString&, bool, FileDeviceList&, FileDevicePointerList&) { return false; }

bool DatabaseHandler::GetZoneCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }
bool DatabaseHandler::GetEntranceCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }
