#pragma once

#include <QString>
#include <array>

// One zone of a site with its weekly hours; entry 0 of each weekday array is Monday, entry 6 Sunday.
class DBZonesClass {
public:
    static constexpr int DaysPerWeek = 7;

    DBZonesClass();

    int ZoneKey = 0;
    int ZoneType = 0;
    QString ZoneID; // kept in upper case
    QString ZoneName;
    int SiteKey = 0;
    bool VirtualO = false;
    bool VirtualD = false;
    QString DisplayName;
    bool Reportable = true;
    int FloorAreaSqM = 0;
    bool Active = true;
    int Occupancy = 0;
    int OccupancyLimit = 0;
    double OccupancyResetDateTime = 0.0;
    bool UsesTradingHours = false; // trading hours were applied to the zone
    std::array<double, DaysPerWeek> StartTime {}; // time of day
    std::array<int, DaysPerWeek> DurationMinutes {};
    std::array<double, DaysPerWeek> EffectiveDate {};
    std::array<QString, DaysPerWeek> HoursArray;
    float InFactor = 1.0f;
    float OutFactor = 1.0f;
};
