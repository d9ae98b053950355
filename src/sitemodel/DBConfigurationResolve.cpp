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

// Whatever cannot be read leaves its list empty, and the walk goes on over what there is.
void readZoneWalkLists(DBConfigurationClass& model)
{
    QString scratch;
    if (model.DeviceList.empty())
        model.ReadDBDevices(true, scratch);
    if (model.EntranceDeviceList.empty())
        model.ReadDBEntranceDevices(scratch);
    if (model.EntranceList.empty())
        model.ReadDBEntrances(scratch);
    if (model.ZoneEntranceList.empty())
        model.ReadDBZoneEntrances(scratch);
    if (model.ZoneList.empty())
        model.ReadDBZones(scratch);
}

// Calls visit(device, zoneEntrance, entranceDevice) for every device reached from the zone.
template <typename Visit> void walkZone(DBConfigurationClass& model, int zoneKey, Visit visit)
{
    for (const auto& zoneEntrance : model.ZoneEntranceList) {
        if (zoneEntrance->ZoneKey != zoneKey)
            continue;
        for (const auto& entrance : model.EntranceList) {
            if (entrance->EntranceKey != zoneEntrance->EntranceKey)
                continue;
            for (const auto& entranceDevice : model.EntranceDeviceList) {
                if (entranceDevice->EntranceKey != entrance->EntranceKey)
                    continue;
                for (const auto& device : model.DeviceList) {
                    if (device->DeviceKey == entranceDevice->DeviceKey)
                        visit(device.get(), *zoneEntrance, *entranceDevice);
                }
            }
        }
    }
}

} // namespace

void DBConfigurationClass::GetSiteDevices(const QString& siteID, int siteKey, std::vector<DBDevicesClass*>& devices)
{
    readZoneWalkLists(*this);
    QString scratch;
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
            walkZone(*this, zone->ZoneKey, [&](DBDevicesClass* device, const auto&, const auto&) {
                if (!holds(devices, device))
                    devices.push_back(device);
            });
        }
    }
}

void DBConfigurationClass::GetZoneDevices(int zoneKey, std::vector<DBDevicesClass*>& devices)
{
    readZoneWalkLists(*this);
    for (const auto& zone : ZoneList) {
        if (zone->ZoneKey != zoneKey)
            continue;
        walkZone(
            *this, zone->ZoneKey, [&](DBDevicesClass* device, const auto& zoneEntrance, const auto& entranceDevice) {
                if (holds(devices, device))
                    return;
                // Two reversals cancel out: the device then counts the zone the plain way.
                device->ReverseDirection = zoneEntrance.ReverseDirection != entranceDevice.ReverseDirection;
                devices.push_back(device);
            });
    }
}
