#pragma once

#include <QStringList>

namespace testsupport {

// The columns of the database's list of authorised counters with their devices, as the site model reads them.
inline const QStringList ClientColumns { "ClientKey", "ClientID", "ClientType", "ClientAuthorised",
    "ClientCreatedDateTimeStamp", "ClientEndPoint", "ClientSerialNumber", "ClientVersion", "ClientConnectionDuration",
    "ClientConnectionBytes", "ClientConnectionCount", "ClientConnectionTimeStamp", "ClientLastDataStamp",
    "ClientDetails", "ClientBlacklisted", "DeviceKey", "SiteID", "SiteName", "DeviceName", "DeviceID", "Active",
    "Timezone", "DayTotalResetTime" };

} // namespace testsupport
