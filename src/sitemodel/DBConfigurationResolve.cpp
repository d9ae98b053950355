// Which devices count for a site or a zone: the walk from the site or zone through its zone entrances,
// entrances and entrance devices to the devices.

#include "sitemodel/DBConfigurationClass.h"

#include "platform/TextUtils.h"

#include <algorithm>

namespace {

bool holds(const std::vector<DBDevicesClass*>& devices, const DBDevicesClass* device)
{
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

} // namespace

void DBConfigurationClass::GetSiteDevices(const QString& siteID, int siteKey, std::vector<DBDevicesClass*>& devices)
{
    // Whatever cannot be read leaves its list empty, and the walk goes on over what there is.
    QString scratch;
    if (DeviceList.empty())
        ReadDBDevices(true, scratch);
    if (EntranceDeviceList.empty())
        ReadDBEntranceDevices(scratch);
    if (EntranceList.empty())
        ReadDBEntrances(scratch);
    if (ZoneEntranceList.empty())
        ReadDBZoneEntrances(scratch);
    if (ZoneList.empty())
        ReadDBZones(scratch);
    if (SiteList.empty())
        ReadDBSites(scratch);
    if (GroupSiteList.empty())
        ReadDBGroupSites(scratch);
    if (GroupList.empty())
        ReadDBGroups(scratch);

    const QString wantedID = pelm::upperFull(siteID);
    for (const auto& site : SiteList) {
        if (pelm::upperFull(site->SiteID) != wantedID && site->SiteKey != siteKey)
            continue;
        for (const auto& zone : ZoneList) {
            if (zone->SiteKey != site->SiteKey)
                continue;
            for (const auto& zoneEntrance : ZoneEntranceList) {
                if (zoneEntrance->ZoneKey != zone->ZoneKey)
                    continue;
                for (const auto& entrance : EntranceList) {
                    if (entrance->EntranceKey != zoneEntrance->EntranceKey)
                        continue;
                    for (const auto& entranceDevice : EntranceDeviceList) {
                        if (entranceDevice->EntranceKey != entrance->EntranceKey)
                            continue;
                        for (const auto& device : DeviceList) {
                            if (device->DeviceKey == entranceDevice->DeviceKey && !holds(devices, device.get()))
                                devices.push_back(device.get());
                        }
                    }
                }
            }
        }
    }
}

void DBConfigurationClass::GetZoneDevices(int zoneKey, std::vector<DBDevicesClass*>& devices)
{
    QString scratch;
    if (DeviceList.empty())
        ReadDBDevices(true, scratch);
    if (EntranceDeviceList.empty())
        ReadDBEntranceDevices(scratch);
    if (EntranceList.empty())
        ReadDBEntrances(scratch);
    if (ZoneEntranceList.empty())
        ReadDBZoneEntrances(scratch);
    if (ZoneList.empty())
        ReadDBZones(scratch);

    for (const auto& zone : ZoneList) {
        if (zone->ZoneKey != zoneKey)
            continue;
        for (const auto& zoneEntrance : ZoneEntranceList) {
            if (zoneEntrance->ZoneKey != zone->ZoneKey)
                continue;
            for (const auto& entrance : EntranceList) {
                if (entrance->EntranceKey != zoneEntrance->EntranceKey)
                    continue;
                for (const auto& entranceDevice : EntranceDeviceList) {
                    if (entranceDevice->EntranceKey != entrance->EntranceKey)
                        continue;
                    for (const auto& device : DeviceList) {
                        if (device->DeviceKey != entranceDevice->DeviceKey || holds(devices, device.get()))
                            continue;
                        // Two reversals cancel out: the device then counts the zone the plain way.
                        device->ReverseDirection = zoneEntrance->ReverseDirection != entranceDevice->ReverseDirection;
                        devices.push_back(device.get());
                    }
                }
            }
        }
    }
}
