#include "sitemodel/DBZonesClass.h"

DBZonesClass::DBZonesClass()
{
    // A zone opens at 07:00 for twelve hours on every weekday until its trading hours say otherwise.
    StartTime.fill(7.0 / 24.0);
    DurationMinutes.fill(720);
    EffectiveDate.fill(0.0);
}
