#pragma once

#include <QString>

// One counting device of the site hierarchy. The site model keeps its devices in a list and hands out
// references to them; the SQL Server store fills one from its own query of a client's device.
class DBDevicesClass {
public:
    DBDevicesClass();

    int DeviceKey = 0;
    QString DeviceID; // kept in upper case
    QString DeviceName;
    QString DisplayName;
    int DeviceType = 0;
    int PhysicalDeviceClientKey = 0; // the client that delivers the device's counts
    bool Active = true;
    bool Blacklisted = false; // its physical device client is blacklisted
    bool Orphan = false;
    int TotalIn = 0;
    int TotalOut = 0;
    double TotalDateTimeStamp = 0.0;
    int DayTotalIn = 0;
    int DayTotalOut = 0;
    double DayTotalLastReset = 0.0;
    double DayTotalLastUpdate = 0.0;
    double DayTotalResetTime; // time of day at which the day totals restart
    QString Timezone;
    // Counts reversed in the zone it was last resolved for; only the zone's device resolution sets it.
    bool ReverseDirection = false;
};
