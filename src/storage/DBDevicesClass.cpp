/*
 * Gives each new device its day-total reset time and "default" time zone.
 */
#include "storage/DBDevicesClass.h"

#include "platform/DateTime.h"

DBDevicesClass::DBDevicesClass()
    : DayTotalResetTime(pelm::DateTime::encodeDate(2000, 1, 1).value())
    , Timezone(QStringLiteral("default"))
{
}
