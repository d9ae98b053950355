#include "reporting/ReportingSiteModel.h"

#include "sitemodel/DBConfigurationClass.h"

SiteModelOverDatabase::SiteModelOverDatabase(const QString& folder)
    : m_model(std::make_unique<DBConfigurationClass>(folder))
{
}

SiteModelOverDatabase::~SiteModelOverDatabase() = default;

void SiteModelOverDatabase::ensureConnection(QString& errorText)
{
    // The model keeps the connection string of the settings but opens its connection only when loaded.
    // It is opened at the first read rather than when the window is built at start-up, so an unreachable
    // server never holds up the start of the program; a broken one is opened again by the model itself.
    if (m_model->ConnectionString.isEmpty() || m_model->Connection.isOpen())
        return;
    m_model->Load(m_model->ConnectionString, false, 0, errorText);
}

int SiteModelOverDatabase::ReadDBSites(QString& errorText)
{
    ensureConnection(errorText);
    return m_model->ReadDBSites(errorText);
}

int SiteModelOverDatabase::ReadDBZones(QString& errorText)
{
    ensureConnection(errorText);
    return m_model->ReadDBZones(errorText);
}

int SiteModelOverDatabase::ReadDBDevices(bool merge, QString& errorText)
{
    ensureConnection(errorText);
    return m_model->ReadDBDevices(merge, errorText);
}

DBSitesList SiteModelOverDatabase::Sites() const
{
    DBSitesList sites;
    for (const auto& site : m_model->SiteList)
        sites.push_back(*site);
    return sites;
}

std::vector<ReportingSiteModel::Zone> SiteModelOverDatabase::Zones() const
{
    std::vector<Zone> zones;
    for (const auto& zone : m_model->ZoneList)
        zones.push_back({ zone->ZoneID, zone->SiteKey, zone->OccupancyLimit, zone->Occupancy });
    return zones;
}

void SiteModelOverDatabase::GetSiteDevices(const QString& siteId, int32_t siteKey, std::vector<Device>& devices)
{
    std::vector<DBDevicesClass*> found;
    m_model->GetSiteDevices(siteId, siteKey, found);
    for (const DBDevicesClass* device : found)
        devices.push_back({ device->DeviceKey, device->TotalIn, device->TotalOut, device->Timezone });
}

int SiteModelOverDatabase::WriteDBZone(size_t index, const Zone& zone, const QString& siteId, QString& errorText)
{
    if (index >= m_model->ZoneList.size()) {
        errorText = QStringLiteral("The zone is no longer in the site model");
        return -1;
    }
    DBZonesClass& record = *m_model->ZoneList[index];
    record.Occupancy = zone.Occupancy;
    record.OccupancyLimit = zone.OccupancyLimit;
    ensureConnection(errorText);
    return m_model->WriteDBZone(record, siteId, errorText);
}
