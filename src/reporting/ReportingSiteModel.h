#pragma once

#include "storage/DBSitesClass.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class DBConfigurationClass;

// What the live reports window asks of the site model: the sites and their whole-site zones for a site's
// occupancy limit, and the devices of a site with their running totals for the live figures over the
// database. The window owns one for its whole life; the program's is the site model over the database
// (SiteModelOverDatabase), and tests give the window sites, zones and devices without a database.
class ReportingSiteModel {
public:
    // A zone as the window uses it: "X" or "EXT" marks a site's whole-site zone.
    struct Zone {
        QString ZoneID;
        int32_t SiteKey = 0;
        int32_t OccupancyLimit = 0;
        int32_t Occupancy = 0;
    };
    // A device with its running totals since the last reset; Timezone is "default" unless a zone is set.
    struct Device {
        int32_t DeviceKey = 0;
        int32_t TotalIn = 0;
        int32_t TotalOut = 0;
        QString Timezone = QStringLiteral("default");
    };

    virtual ~ReportingSiteModel() = default;

    // Each read replaces the model's list; a failure leaves the reason in the error text. The answers are
    // the error codes of the reads, 0 on success.
    virtual int ReadDBSites(QString& errorText) = 0;
    virtual int ReadDBZones(QString& errorText) = 0;
    virtual int ReadDBDevices(bool merge, QString& errorText) = 0;

    virtual DBSitesList Sites() const = 0;
    virtual std::vector<Zone> Zones() const = 0;
    // Appends each device of the site once: the site matched by its id without regard to letter case, or
    // by its key.
    virtual void GetSiteDevices(const QString& siteId, int32_t siteKey, std::vector<Device>& devices) = 0;
    // Writes the zone at that place of Zones() back with the occupancy and limit of the given one, every
    // other field as read, under the site id given. The answer is the write's error code, 0 on success.
    virtual int WriteDBZone(size_t index, const Zone& zone, const QString& siteId, QString& errorText) = 0;
};

// The site model over the database, built over a configuration folder (the program folder when empty).
class SiteModelOverDatabase final : public ReportingSiteModel {
public:
    explicit SiteModelOverDatabase(const QString& folder);
    ~SiteModelOverDatabase() override;

    int ReadDBSites(QString& errorText) override;
    int ReadDBZones(QString& errorText) override;
    int ReadDBDevices(bool merge, QString& errorText) override;
    DBSitesList Sites() const override;
    std::vector<Zone> Zones() const override;
    void GetSiteDevices(const QString& siteId, int32_t siteKey, std::vector<Device>& devices) override;
    int WriteDBZone(size_t index, const Zone& zone, const QString& siteId, QString& errorText) override;

    DBConfigurationClass& Model() { return *m_model; }

private:
    void ensureConnection(QString& errorText);

    std::unique_ptr<DBConfigurationClass> m_model;
};
