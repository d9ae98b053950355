// Device and site lists, answered from the client registry files.
#include "storage/FileHandler.h"

#include "platform/TextUtils.h"
#include "storage/ClientFileLocks.h"

#include <QMutexLocker>
#include <algorithm>

bool FileHandler::GetDevices(const QString& clientId, FileDeviceList& devices)
{
    try {
        PhysicalDeviceClientFileClass client;
        if (!ReadClientFile(clientId, client))
            return false;
        devices.insert(devices.end(), client.Devices.begin(), client.Devices.end());
        return true;
    } catch (...) {
        return false;
    }
}

bool FileHandler::GetAllDevices(FileDeviceList& devices)
{
    devices.clear();
    try {
        PhysicalDeviceClientFileList clients;
        LoadClients(clients);
        for (const PhysicalDeviceClientFileClass& client : clients) {
            for (const FileDeviceClass& device : client.Devices) {
                devices.push_back(device);
                devices.back().ClientSerial = client.Serial;
            }
        }
    } catch (...) {
    }
    return !devices.empty();
}

bool FileHandler::SetDevices(const QString& clientId, const FileDeviceList& devices)
{
    QString errorText;
    try {
        if (clientId.isEmpty())
            return false;
        if (!CheckPathId(clientId, QStringLiteral("client"), errorText))
            return false;
        RefreshDataPath();
        QMutexLocker lock(&pelm::ClientFileLocks::lockFor(ClientFilePath(clientId)));
        PhysicalDeviceClientFileClass client;
        if (!ReadClientFile(clientId, client, false))
            return false;
        // The import sends the same devices with every message: a list that changes nothing in the file
        // is not written again (each rewrite is a synced replace). The values are compared one by one;
        // serialising the file twice per message to compare cost more than the rest of the call. A value
        // that differs only in what the file cannot hold is caught by comparing the bytes then.
        const PhysicalDeviceClientFileClass original = client;
        bool changed = false;
        const auto update = [&changed](auto& stored, const auto& given) {
            if (stored != given) {
                stored = given;
                changed = true;
            }
        };
        for (const FileDeviceClass& given : devices) {
            auto stored = std::find_if(client.Devices.begin(), client.Devices.end(),
                [&given](const auto& d) { return d.SiteID == given.SiteID && d.DeviceID == given.DeviceID; });
            if (stored == client.Devices.end()) {
                client.Devices.push_back(given);
                changed = true;
                continue;
            }
            // The latest cumulative counts belong to the stored device and stay.
            update(stored->SiteName, given.SiteName);
            update(stored->DeviceName, given.DeviceName);
            update(stored->LinkID, given.LinkID);
            update(stored->PrimaryZone, given.PrimaryZone);
            update(stored->SecondaryZone, given.SecondaryZone);
            // Not part of the file.
            stored->ClientSerial = given.ClientSerial;
            update(stored->InColumn, given.InColumn);
            update(stored->OutColumn, given.OutColumn);
        }
        if (!changed || ClientFileBytes(client) == ClientFileBytes(original))
            return true;
        // The import sets the devices with every message: the file is synced with the others of the moment.
        if (WriteClientFile(client, errorText, false))
            return true;
        WriteStoreEvent(QStringLiteral("SetDevices error: ") + errorText);
        return false;
    } catch (const std::exception& e) {
        errorText += QStringLiteral("SetDevices exception: ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool FileHandler::GetSiteIDs(QStringList& siteIds, QString&)
{
    // The list keeps itself sorted without duplicates, letter case ignored.
    const auto before = [](const QString& a, const QString& b) { return pelm::compareText(a, b) < 0; };
    std::sort(siteIds.begin(), siteIds.end(), before);
    FileDeviceList devices;
    if (!GetAllDevices(devices))
        return false;
    for (const FileDeviceClass& device : devices) {
        const QString id = pelm::upperFull(device.SiteID);
        const auto at = std::lower_bound(siteIds.begin(), siteIds.end(), id, before);
        if (at == siteIds.end() || pelm::compareText(*at, id) != 0)
            siteIds.insert(at, id);
    }
    return true;
}

bool FileHandler::GetSites(DBSitesList& sites)
{
    FileDeviceList devices;
    if (!GetAllDevices(devices))
        return false;
    for (const FileDeviceClass& device : devices) {
        const QString id = pelm::upperFull(device.SiteID);
        const bool known = std::any_of(
            sites.begin(), sites.end(), [&id](const DBSitesClass& site) { return pelm::upperFull(site.SiteID) == id; });
        if (known)
            continue;
        DBSitesClass site;
        site.SiteID = device.SiteID;
        site.DisplayName = device.SiteName;
        site.SiteName = device.SiteName;
        sites.push_back(site);
    }
    return true;
}
