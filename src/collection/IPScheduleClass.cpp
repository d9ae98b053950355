/*
 * Gives a schedule window its defaults: off, every day, zero times.
 */
#include "collection/IPScheduleClass.h"

IPScheduleClass::IPScheduleClass()
    : UseSchedule(false)
    , DayOfTheWeek(0)
    , StartTime(0.0)
    , EndTime(0.0)
{
}
