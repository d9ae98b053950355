#pragma once

#include "platform/DateTime.h"

#include <QString>

// One window of a counter's local IP schedule, kept with a counter direction or a web relay counter.
class IPScheduleClass {
public:
    IPScheduleClass();

    bool UseSchedule;
    // 0 for every day, else 1 Monday to 7 Sunday.
    int DayOfTheWeek;
    // Held as text and used by no rule.
    QString DayName;
    // Times of day (the fraction of a day); a window may pass midnight.
    pelm::DateTime StartTime;
    pelm::DateTime EndTime;

    bool operator==(const IPScheduleClass&) const = default;
};
