/*
 * Orders device records by upper-cased name or id, for sorting device lists.
 */
#include "storage/FileDeviceClass.h"

#include "platform/TextUtils.h"

namespace {

int compareUpper(const QString& first, const QString& second)
{
    // QString::compare may answer any negative or positive number, so the result is clamped to -1,
    // 0 or 1.
    const int order = QString::compare(pelm::upperFull(first), pelm::upperFull(second), Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}

int CompareDevicesByName(const FileDeviceClass& first, const FileDeviceClass& second)
{
    return compareUpper(first.DeviceName, second.DeviceName);
}

int CompareDevicesByID(const FileDeviceClass& first, const FileDeviceClass& second)
{
    return compareUpper(first.DeviceID, second.DeviceID);
}
