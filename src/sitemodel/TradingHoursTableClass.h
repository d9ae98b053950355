#pragma once

#include <QString>

// One row of the trading hours of a site or a zone.
class TradingHoursTableClass {
public:
    int Key = 0; // the site's or the zone's key
    double EffectiveDate = 0.0;
    int DayOfWeek = 0; // 0 every day; 1 the calendar's first weekday, 2 the next, ...
    int StartHour = 0;
    int StartMinute = 0;
    int DurationMinutes = 0;
    int TimeOffset = 0;
    QString HoursArray;
};
