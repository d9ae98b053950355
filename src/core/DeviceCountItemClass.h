#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One stored interval count of a device, as read from a "Count" element of a data message.
class DeviceCountItemClass {
public:
    double StartTime = 0;
    double EndTime = 0;
    int32_t In = 0;
    int32_t Out = 0;
    QString Status;
    int32_t Output = 0;
    double Inserted = 0;
};

// The records belong to the list; callers that used to free them one by one simply drop the list.
using DeviceCountList = std::vector<DeviceCountItemClass>;

// List order of device counts: earlier EndTime first; equal end times (to the millisecond) compare equal.
int CompareByTime(const DeviceCountItemClass& a, const DeviceCountItemClass& b);
