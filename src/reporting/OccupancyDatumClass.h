#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One point of an occupancy, cumulative, interval or dwell series. What In and Out hold depends on the
// series the point belongs to: cumulative counts, the counts of its interval, or the occupancy (In) with
// Out 0.
class OccupancyDatumClass {
public:
    void SetLabel(const QString& text) { Label = text; }

    double StartTime = 0;
    double EndTime = 0;
    QString Label; // "hh:nn" of StartTime for occupancy and dwell points
    int32_t In = 0;
    int32_t Out = 0;
    float Value = 0; // dwell time in minutes, dwell points only
    bool Started = false;
    bool Complete = false;
    double LatestTime = 0;
};

// The caller owns its series and the points in them.
using OccupancyDatumList = std::vector<OccupancyDatumClass>;
