#pragma once

#include "sitemodel/DBPhysicalClientAssociatedDeviceClass.h"
#include "sitemodel/SiteModelList.h"

#include <QString>

// One physical device client with its authorised and blacklisted states and its active devices.
class DBPhysicalDevicesAuthorisedClass {
public:
    // Frees every device; the list stays.
    void ClearDevices() { Devices.clear(); }

    int ClientKey = 0;
    int ClientType = 0;
    bool ClientAuthorised = false;
    QString ClientID;
    double ClientCreatedDateTimeStamp = 0.0;
    // The operator changed ClientAuthorised and the change is not stored yet.
    bool AuthorisationChanged = false;
    QString ClientEndPoint;
    QString ClientSerialNumber;
    QString ClientVersion;
    bool ClientBlacklisted = false;
    int ClientConnectionDuration = 0;
    int ClientConnectionBytes = 0;
    int ClientConnectionCount = 0;
    double ClientConnectionTimeStamp = 0.0;
    double ClientLastDataStamp = 0.0;
    QString Locale = QStringLiteral("DefaultLocale");
    int CountPeriodLength = 900; // seconds
    QString ClientDetails;
    SiteModelList<DBPhysicalClientAssociatedDeviceClass> Devices; // in the order the rows first named them
};

using DBPhysicalDevicesAuthorisedList = SiteModelList<DBPhysicalDevicesAuthorisedClass>;
