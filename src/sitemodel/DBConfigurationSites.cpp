// The upper half of the hierarchy: zones, sites and site groups.

#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/SiteModelFields.h"

#include "platform/TextUtils.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

using pelm::DbError;
using pelm::DbRecordSet;
using namespace SiteModelFields;

namespace {

// All three bytes are 255; this is the value for a missing colour or a text of the wrong length.
constexpr int White = 16777215;

// "#RRGGBB" as the charts keep colours: red in the lowest byte. A pair that is no hexadecimal number counts
// 255; a text of any other length is white.
int seriesColourOf(const QString& text)
{
    // Only the length is checked; the first character is never examined, and the pairs are taken
    // from positions 1, 3 and 5.
    if (text.size() != 7)
        return White;
    const auto part = [&text](int from) {
        const QString pair = text.mid(from, 2);
        static const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
        for (const QChar c : pair) {
            if (!hexDigits.contains(c))
                return 255;
        }
        return pair.toInt(nullptr, 16);
    };
    // Example: "#102030" gives 16 + 256 × 32 + 65536 × 48 = 3153936. "#1G2030" gives 255 + 8192 +
    // 3145728 = 3154175, because "1G" is not hexadecimal.
    return part(1) + 256 * part(3) + 65536 * part(5);
}

} // namespace

// Rebuilds the zones and then their trading hours, and always returns 0. The call result is
// dropped, and errorText may be overwritten by the trading-hours read.
int DBConfigurationClass::ReadDBZones(QString& errorText)
{
    ClearZones();
    ProcedureRead read;
    read.procedure = QStringLiteral("ZonesGet");
    read.readerName = QStringLiteral("ReadDBZones");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        ZoneList.push_back(std::make_unique<DBZonesClass>());
        DBZonesClass& zone = *ZoneList.back();
        zone.ZoneKey = number(rows, QStringLiteral("ZoneKey"));
        zone.ZoneType = number(rows, QStringLiteral("ZoneType"));
        zone.ZoneID = upper(rows, QStringLiteral("ZoneID"));
        zone.ZoneName = text(rows, QStringLiteral("ZoneName"));
        zone.SiteKey = number(rows, QStringLiteral("SiteKey"));
        const QString virtualText = upper(rows, QStringLiteral("Virtual"));
        // "Y" sets both virtual flags, "O" sets only VirtualO, "D" sets only VirtualD, and any
        // other value sets neither.
        zone.VirtualO = virtualText == QLatin1String("Y") || virtualText == QLatin1String("O");
        zone.VirtualD = virtualText == QLatin1String("Y") || virtualText == QLatin1String("D");
        zone.DisplayName = text(rows, QStringLiteral("DisplayName"));
        zone.Reportable = upper(rows, QStringLiteral("Reportable")) == QLatin1String("Y");
        zone.FloorAreaSqM = number(rows, QStringLiteral("FloorAreaSqM"));
        zone.Active = flag(rows, QStringLiteral("Active"));
        if (rows.hasField(QStringLiteral("Occupancy")))
            zone.Occupancy = number(rows, QStringLiteral("Occupancy"));
        if (rows.hasField(QStringLiteral("OccupancyLimit")))
            zone.OccupancyLimit = number(rows, QStringLiteral("OccupancyLimit"));
        if (rows.hasField(QStringLiteral("OccupancyResetDateTime")))
            zone.OccupancyResetDateTime = dateTime(rows, QStringLiteral("OccupancyResetDateTime"));
        if (rows.hasField(QStringLiteral("InFactor")))
            zone.InFactor = factor(rows, QStringLiteral("InFactor"), 1.0f);
        if (rows.hasField(QStringLiteral("OutFactor")))
            zone.OutFactor = factor(rows, QStringLiteral("OutFactor"), 1.0f);
    };
    runProcedureRead(read, errorText);
    // Even after a failed call: the hours are read afresh, with no zones to go to.
    if (ReadDBZoneTradingHours(errorText) == 0)
        ApplyZoneTradingHours(ZoneList, ZoneTradingHoursList);
    return 0;
}

// Rebuilds the sites and applies their trading hours, always returning 0. errorText may end up
// holding the trading-hours read's text.
int DBConfigurationClass::ReadDBSites(QString& errorText)
{
    ClearSites();
    bool hasCountryCode = false;
    ProcedureRead read;
    read.procedure = QStringLiteral("SitesGet");
    read.readerName = QStringLiteral("ReadDBSites");
    read.returnsCode = false;
    read.readRow = [this, &hasCountryCode](const DbRecordSet& rows) {
        // CountryCode's presence is decided on the first row only, and the captured local carries
        // that answer to every later row.
        if (rows.row() == 0) {
            // Only a column of exactly this name, letter case included, is taken.
            hasCountryCode = rows.columnNames().contains(QStringLiteral("CountryCode"), Qt::CaseSensitive);
        }
        SiteList.push_back(std::make_unique<DBSitesClass>());
        DBSitesClass& site = *SiteList.back();
        site.SiteKey = number(rows, QStringLiteral("SiteKey"));
        if (hasCountryCode)
            site.CountryCode = upper(rows, QStringLiteral("CountryCode"));
        site.SiteID = upper(rows, QStringLiteral("SiteID"));
        site.DisplayName = text(rows, QStringLiteral("DisplayName"));
        site.SiteName = text(rows, QStringLiteral("SiteName"));
        site.ExternalID = text(rows, QStringLiteral("ExternalID"));
        if (rows.hasField(QStringLiteral("RealTimeMethod")))
            site.RealTimeMethod = text(rows, QStringLiteral("RealTimeMethod"));
        site.UseTradingHours = text(rows, QStringLiteral("UseTradingHours")) == QLatin1String("Y");
        if (rows.hasField(QStringLiteral("UseReportingOpeningHours")))
            site.UseReportingOpeningHours
                = text(rows, QStringLiteral("UseReportingOpeningHours")) == QLatin1String("Y");

        // Columns that older databases lack: each falls back on its own and never ends the rows.
        try {
            site.ReportingKey = number(rows, QStringLiteral("ReportingKey"));
        } catch (const DbError&) {
            site.ReportingKey = 0;
        }
        site.Active = flag(rows, QStringLiteral("Active"));
        try {
            site.ResetHour = number(rows, QStringLiteral("ResetHour"));
        } catch (const DbError&) {
            site.ResetHour = 0;
        }
        try {
            const pelm::DbField weather = rows.field(QStringLiteral("Weather"));
            // A null Weather becomes -1, the same value used when the column cannot be read.
            site.Weather = weather.isNull() ? -1 : weather.asInt();
        } catch (const DbError&) {
            site.Weather = -1;
        }
        try {
            if (rows.hasField(QStringLiteral("SeriesColour"))) {
                const pelm::DbField colour = rows.field(QStringLiteral("SeriesColour"));
                // A present but null colour gives White; when the column is absent, SeriesColour
                // keeps the class's value.
                site.SeriesColour = White;
                if (!colour.isNull())
                    site.SeriesColour = seriesColourOf(colour.asText());
            }
        } catch (const DbError&) {
            site.SeriesColour = White;
        }
        try {
            site.UseEntranceFactors = false;
            if (rows.hasField(QStringLiteral("UseEntranceFactors")))
                site.UseEntranceFactors = text(rows, QStringLiteral("UseEntranceFactors")) == QLatin1String("Y");
        } catch (const DbError&) {
            site.UseEntranceFactors = false;
        }
        try {
            if (rows.hasField(QStringLiteral("OccupancyAlgorithm"))) {
                const int value = number(rows, QStringLiteral("OccupancyAlgorithm"));
                // Example: 23 gives algorithm 3 and variant 2. When the column is absent, both
                // keep the class's values.
                site.OccupancyAlgorithm = value % 10;
                site.OccupancyAlgorithmVariant = value / 10;
            }
        } catch (const DbError&) {
            site.OccupancyAlgorithm = 1;
            site.OccupancyAlgorithmVariant = 0;
        }
    };
    runProcedureRead(read, errorText);
    if (ReadDBTradingHours(errorText) == 0)
        ApplySiteTradingHours(SiteList, TradingHoursList);
    return 0;
}

int DBConfigurationClass::ReadDBGroupSites(QString& errorText)
{
    // Rebuilds the group-site links and always returns 0, whatever the read gave.
    ClearGroupSites();
    ProcedureRead read;
    read.procedure = QStringLiteral("GroupSitesGet");
    read.readerName = QStringLiteral("ReadDBGroupSites");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        GroupSiteList.push_back(std::make_unique<DBGroupSitesClass>());
        DBGroupSitesClass& link = *GroupSiteList.back();
        link.GroupKey = number(rows, QStringLiteral("GroupKey"));
        link.SiteKey = number(rows, QStringLiteral("SiteKey"));
    };
    runProcedureRead(read, errorText);
    return 0;
}

// Unlike the other site reads, returns runProcedureRead's own result.
int DBConfigurationClass::ReadDBGroups(QString& errorText)
{
    ClearGroups();
    ProcedureRead read;
    read.procedure = QStringLiteral("GroupsGet");
    read.readerName = QStringLiteral("ReadDBGroups");
    read.readRow = [this](const DbRecordSet& rows) {
        const QString active = upper(rows, QStringLiteral("Active"));
        // Only rows whose Active gives back "Y" or "1" through upper are kept; every other group
        // is skipped before any record is made.
        if (active != QLatin1String("Y") && active != QLatin1String("1"))
            return;
        GroupList.push_back(std::make_unique<DBGroupsClass>());
        DBGroupsClass& group = *GroupList.back();
        group.GroupKey = number(rows, QStringLiteral("GroupKey"));
        group.GroupID = text(rows, QStringLiteral("GroupID"));
        group.GroupName = text(rows, QStringLiteral("GroupName"));
        group.DisplayName = text(rows, QStringLiteral("DisplayName"));
    };
    return runProcedureRead(read, errorText);
}
