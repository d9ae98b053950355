#pragma once

#include "reporting/OccupancyDatumClass.h"
#include "reporting/ZoneDataClass.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class IDataHandler;
class PelmDatabaseReaderClass;

// Turns the stored counts of one location into the series the reports and the live pages show. One
// object serves one computation: load a location's rows once, then ask for any number of series over
// them. Every series of one location reads the same cached rows, so a report's charts always agree.
class OccupancyAlgorithms {
public:
    OccupancyAlgorithms() = default;
    ~OccupancyAlgorithms();

    OccupancyAlgorithms(const OccupancyAlgorithms&) = delete;
    OccupancyAlgorithms& operator=(const OccupancyAlgorithms&) = delete;

    void ClearZones();

    // Loads the hourly rows of a location from the report database reader when one is given, else from
    // the storage, into the location's cache (created when it is new); rows are appended. Answers the
    // number of rows the cache then holds.
    int32_t LoadZoneCounts(IDataHandler* storage, PelmDatabaseReaderClass* reader, int32_t siteKey,
        const QString& zoneName, int32_t zoneKey, const QString& direction, double start, double end,
        bool useDeviceFlows, QString& errorText);

    // Appends running totals of in and out, then factors every point of the list by the factoring mode.
    void BuildCumulativeSeries(int32_t zoneKey, const QString& zoneName, const QString& direction, double start,
        double end, OccupancyDatumList& points, int32_t mode, bool hourly);

    // Appends the occupancy over the period and, when lists are given, the in and out of each interval.
    void BuildOccupancySeries(int32_t zoneKey, const QString& zoneName, const QString& direction, double start,
        double end, OccupancyDatumList& occupancyPoints, OccupancyDatumList* occupancyCopies,
        OccupancyDatumList* intervalPoints, OccupancyDatumList* intervalCopies, int32_t mode, bool hourly,
        int32_t startOccupancy, double referenceDate);

    // Inserts a point for every whole hour from start up to end that no point starts at.
    void FillMissingHours(OccupancyDatumList& points, bool carryForward, double start, double end);

    // Appends one dwell point per slot (quarter hours, or hours when hourly) and answers the two averages.
    void CalculateDwellTime(int32_t zoneKey, const QString& zoneName, const QString& direction, double start,
        double end, OccupancyDatumList& dwellPoints, int32_t mode, float& areaAverage, float& firstInFirstOutAverage,
        bool hourly, double referenceDate);

    // The first cached location of that name and direction (letter case ignored), or of that key when it
    // is not 0; null when none is cached.
    ZoneDataClass* FindZone(int32_t zoneKey, const QString& zoneName, const QString& direction) const;

    std::vector<std::unique_ptr<ZoneDataClass>> Zones;
};

namespace occupancy {

// A factored count made whole: truncated toward zero, plus one only when the fraction left is above 0.5.
int32_t roundCount(float value);

// Pulls the end of an occupancy series back to the ins and outs agreeing: modes 1 and 3 add outs from the
// end backwards, every other mode takes ins away from the start forwards. Modes 0 and 5 leave it alone.
void balancePoints(OccupancyDatumList& points, int32_t mode);

} // namespace occupancy
