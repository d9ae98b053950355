#include "core/DeviceCountItemClass.h"

#include "platform/DateTime.h"

int CompareByTime(const DeviceCountItemClass& a, const DeviceCountItemClass& b)
{
    // Millisecond values order exactly as CompareDateTimes does, without decoding every date.
    const int64_t ma = pelm::toMilliseconds(pelm::DateTime(a.EndTime));
    const int64_t mb = pelm::toMilliseconds(pelm::DateTime(b.EndTime));
    return ma < mb ? -1 : (ma > mb ? 1 : 0);
}
