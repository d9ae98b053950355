#pragma once

#include "storage/OutputEventClass.h"
#include "storage/OutputTrafficClass.h"

#include <QString>
#include <vector>

// The output data of one location and day.
class OutputDeviceDayClass {
public:
    double Day = 0; // whole days only
    QString SiteID; // upper case
    QString SiteName;
    QString SiteDisplayName;
    QString ExternalID;
    int EntranceKey = 0; // 0 when not known
    int DeviceKey = 0; // 0 when not known
    QString EntranceName;
    QString EntranceDisplayName;
    QString EntranceID;
    QString DeviceID;
    QString LinkID;
    QString PrimaryZone;
    QString SecondaryZone;
    QString DeviceName; // of the counted location (device or entrance)
    QString DeviceDisplayName;
    QString SerialNumber;
    OutputTrafficList Traffic;
    OutputTrafficList HourlyTraffic; // for the hourly-by-last-update output
    OutputEventList Events;
};

using OutputDeviceDayList = std::vector<OutputDeviceDayClass>;
