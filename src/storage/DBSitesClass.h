#pragma once

#include <QString>
#include <array>
#include <vector>

// One site with its weekly hours; entry 0 of each weekday array is Monday, entry 6 Sunday.
class DBSitesClass {
public:
    static constexpr int DaysPerWeek = 7;

    DBSitesClass();

    int SiteKey = 0;
    QString CountryCode;
    QString SiteID;
    QString DisplayName;
    QString SiteName;
    QString ExternalID;
    QString RealTimeMethod;
    int ReportingKey = 0;
    bool UseTradingHours = false;
    bool UseReportingOpeningHours = false;
    std::array<double, DaysPerWeek> StartTime {}; // time of day
    std::array<int, DaysPerWeek> DurationMinutes {};
    std::array<double, DaysPerWeek> EffectiveDate {};
    std::array<QString, DaysPerWeek> HoursArray;
    bool Active = true;
    int ResetHour = 0;
    int Weather = -1; // -1: no weather location
    int SeriesColour = 16777215; // white; red in the lowest byte, then green, then blue
    bool UseEntranceFactors = false;
    int OccupancyAlgorithm = 1;
    int OccupancyAlgorithmVariant = 0;
};

using DBSitesList = std::vector<DBSitesClass>;
