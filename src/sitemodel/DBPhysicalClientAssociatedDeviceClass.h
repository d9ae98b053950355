#pragma once

#include <QString>

// One device whose counts a physical device client delivers.
class DBPhysicalClientAssociatedDeviceClass {
public:
    QString SiteName; // without a short bracketed prefix
    QString SiteID;
    QString DeviceName;
    QString DeviceID;
    bool Active = true;
    int DeviceKey = 0;
    QString Timezone; // as the database keeps it
    int DayTotalIn = 0;
    int DayTotalOut = 0;
    double DayTotalLastReset = 0.0;
    double DayTotalLastUpdate = 0.0;
    double DayTotalResetTime = 0.0;
    // The counting lines; the event handler fills them from the registered counter.
    int InColumn = 1;
    int OutColumn = 2;
};
