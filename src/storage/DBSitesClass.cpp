#include "storage/DBSitesClass.h"

DBSitesClass::DBSitesClass()
{
    // A site opens at 08:00 for eleven hours on every weekday until its trading hours say otherwise.
    StartTime.fill(8.0 / 24.0);
    DurationMinutes.fill(660);
    EffectiveDate.fill(0.0);
}
