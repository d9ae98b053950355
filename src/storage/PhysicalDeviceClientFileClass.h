#pragma once

#include "storage/FileDeviceClass.h"

#include <QString>
#include <vector>

// One client of the file store's client registry: a counting device or counting software that
// delivers data, with its devices.
class PhysicalDeviceClientFileClass {
public:
    double CreatedDateTime = 0.0; // first registration
    double UpdatedDateTime = 0.0; // latest registration
    QString Identity; // the client id; names the client's file
    QString Version;
    QString Serial;
    QString Endpoint;
    int ClientType = 0;
    int TotalDuration = 0;
    int TotalBytes = 0;
    int ConnectionCount = 0;
    double LastDataStamp = 0.0;
    QString Details;
    QString ConfigurationString;
    FileDeviceList Devices; // in file order
    bool Blacklisted = false; // in memory only, never stored in the file

    void ClearDevices() { Devices.clear(); }
};

using PhysicalDeviceClientFileList = std::vector<PhysicalDeviceClientFileClass>;
