/*
 * Compares two clients by ClientKey alone, so clients with equal keys rank as equal.
 */
#include "sitemodel/DBPhysicalDeviceClientsClass.h"

int CompareKeys(const DBPhysicalDeviceClientsClass& first, const DBPhysicalDeviceClientsClass& second)
{
    if (first.ClientKey < second.ClientKey)
        return -1;
    return first.ClientKey > second.ClientKey ? 1 : 0;
}
