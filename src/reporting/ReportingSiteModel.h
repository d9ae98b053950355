#pragma once

#include "storage/DBSitesClass.h"

#include <QString>
#include <cstdint>
#include <vector>

// What the live reports window asks of the site model: the sites and their whole-site zones for a site's
// occupancy limit, and the devices of a site with their running totals for the live figures over the
// database. The window owns one for its whole life.
//
// SEAM: the site model over the database is not part of this build yet. Until it is, the window holds a
// model that has no connection, so every read fails and no device is listed; when the site model lands,
// an adapter over it takes this place and the window's code stays as it is.
class ReportingSiteModel {
public:
    // A zone as the window uses it: "X" or "EXT" marks a site's whole-site zone.
    struct Zone {
        QString ZoneID;
        int32_t SiteKey = 0;
        int32_t OccupancyLimit = 0;
    };
    // A device with its running totals since the last reset; Timezone is "default" unless a zone is set.
    struct Device {
        int32_t DeviceKey = 0;
        int32_t TotalIn = 0;
        int32_t TotalOut = 0;
        QString Timezone = QStringLiteral("default");
    };

    virtual ~ReportingSiteModel() = default;

    // Each read replaces the model's list; a failure leaves the reason in the error text.
    virtual bool ReadDBSites(QString& errorText) = 0;
    virtual bool ReadDBZones(QString& errorText) = 0;
    // The error code of the device read, 0 on success.
    virtual int ReadDBDevices(bool merge, QString& errorText) = 0;

    virtual const DBSitesList& Sites() const = 0;
    virtual const std::vector<Zone>& Zones() const = 0;
    // Appends each device of the site once: the site matched by its id without regard to letter case, or
    // by its key.
    virtual void GetSiteDevices(const QString& siteId, int32_t siteKey, std::vector<Device>& devices) const = 0;
};

// The model without a database: nothing can be read.
class DisconnectedSiteModel final : public ReportingSiteModel {
public:
    bool ReadDBSites(QString& errorText) override;
    bool ReadDBZones(QString& errorText) override;
    int ReadDBDevices(bool merge, QString& errorText) override;
    const DBSitesList& Sites() const override { return m_sites; }
    const std::vector<Zone>& Zones() const override { return m_zones; }
    void GetSiteDevices(const QString&, int32_t, std::vector<Device>&) const override { }

private:
    DBSitesList m_sites;
    std::vector<Zone> m_zones;
};
