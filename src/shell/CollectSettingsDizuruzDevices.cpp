/*
 * Copies registered directions field by field between the collection settings manager's BC11 items
 * and the main window's DizuruzDirection records.
 */
#include "shell/CollectSettingsDizuruzDevices.h"

#include "collection/PelmCollectConfigManagerClass.h"

bool CollectSettingsDizuruzDevices::LoadDevices()
{
    BC11ItemList items;
    PelmCollectConfigManagerClass manager;
    manager.ReadBC11Devices(items);
    // Cleared even when the read failed: the directions then hold only the items that read
    // delivered, and the false result tells the caller.
    m_directions.clear();
    for (const auto& item : items) {
        DizuruzDirection d;
        d.FileName = item->FileName;
        d.RegisteredTime = item->RegisteredTime;
        d.BC11SiteID = item->BC11SiteID;
        d.PelmSiteID = item->PelmSiteID;
        d.BC11DeviceID = item->BC11DeviceID;
        d.PelmDeviceID = item->PelmDeviceID;
        d.PelmZoneID = item->PelmZoneID;
        d.DateConfigAdded = item->DateConfigAdded;
        d.PelmSiteName = item->PelmSiteName;
        d.PelmEntranceName = item->PelmEntranceName;
        d.UniqueID = item->UniqueID;
        m_directions.push_back(d);
    }
    return !manager.Failed();
}

bool CollectSettingsDizuruzDevices::SaveDevice(const DizuruzDirection& d)
{
    // Every other field keeps the value of a new direction.
    BC11ItemClass item;
    item.FileName = d.FileName;
    item.RegisteredTime = d.RegisteredTime;
    item.BC11SiteID = d.BC11SiteID;
    item.PelmSiteID = d.PelmSiteID;
    item.BC11DeviceID = d.BC11DeviceID;
    item.PelmDeviceID = d.PelmDeviceID;
    item.PelmZoneID = d.PelmZoneID;
    item.DateConfigAdded = d.DateConfigAdded;
    item.PelmSiteName = d.PelmSiteName;
    item.PelmEntranceName = d.PelmEntranceName;
    item.UniqueID = d.UniqueID;
    PelmCollectConfigManagerClass manager;
    // The result of AddBC11Device is inverted here, so a false from it counts as saved.
    return !manager.AddBC11Device(item);
}
