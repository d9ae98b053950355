/*
 * Sets a new web relay counter to active and not logging, with channels and counts at zero and a
 * schedule frequency of 900; the two clear methods empty its schedule and pending counts.
 */
#include "collection/WebRelayCountingDeviceClass.h"

WebRelayCountingDeviceClass::WebRelayCountingDeviceClass()
    : Active(true)
    , UseLoggingMode(false)
    , InputChannelIn(0)
    , InputChannelOut(0)
    , LastDataDate(1.0)
    , LastInCount(0)
    , LastOutCount(0)
    , IPScheduleFrequency(900)
    , DateConfigAdded(1.0)
{
}

void WebRelayCountingDeviceClass::ClearIPSchedule() { LocalIPSchedule.clear(); }

void WebRelayCountingDeviceClass::ClearCounts() { PendingCounts.clear(); }
