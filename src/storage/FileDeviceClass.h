#pragma once

#include <QString>
#include <vector>

// One device of a registered client: its site, its links to entrances and zones, its latest cumulative
// counts and the columns of its count files.
class FileDeviceClass {
public:
    QString SiteID;
    QString SiteName;
    QString DeviceID;
    QString DeviceName;
    QString LinkID; // the entrance the device counts for
    QString PrimaryZone; // zone on the device's one side
    QString SecondaryZone; // zone on its other side
    QString ClientSerial; // the owning client's Serial; in memory only, set by the all-devices listing
    double LastCountDt = 1.0;
    int LastIn = 0;
    int LastOut = 0;
    int InColumn = 1;
    int OutColumn = 2;

    bool operator==(const FileDeviceClass&) const = default;
};

// A caller's device list owns its records.
using FileDeviceList = std::vector<FileDeviceClass>;
// The counters of a location: records that stay owned by the all-devices list they were picked from.
using FileDevicePointerList = std::vector<FileDeviceClass*>;

// List orders of device lists: ascending by upper-cased DeviceName or DeviceID, compared by character
// codes; -1, 0 or 1.
int CompareDevicesByName(const FileDeviceClass& first, const FileDeviceClass& second);
int CompareDevicesByID(const FileDeviceClass& first, const FileDeviceClass& second);
