#pragma once

#include "platform/DateTime.h"

#include <QString>

// The fields of one registered counter direction that the main window reads and fills when it
// registers a counter from an upload notice.
struct DizuruzDirection {
    QString FileName;
    pelm::DateTime RegisteredTime;
    QString BC11SiteID;
    QString PelmSiteID;
    QString BC11DeviceID;
    QString PelmDeviceID;
    QString PelmZoneID;
    pelm::DateTime DateConfigAdded;
    QString PelmSiteName;
    QString PelmEntranceName;
    QString UniqueID;
};
