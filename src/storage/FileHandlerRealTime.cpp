// Counters of a location, picked from the all-devices list by their zone sides and link.
// Not built yet: each operation answers failure and adds no counter.
#include "storage/FileHandler.h"

bool FileHandler::GetGroupCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }

bool FileHandler::GetSiteCounters(const QString&, bool, FileDeviceList&, FileDevicePointerList&) { return false; }

bool FileHandler::GetZoneCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }

bool FileHandler::GetEntranceCounters(const QString&, FileDeviceList&, FileDevicePointerList&) { return false; }
