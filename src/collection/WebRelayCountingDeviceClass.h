#pragma once

#include "collection/IPScheduleClass.h"
#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"

#include <QString>
#include <memory>
#include <vector>

// One web relay box used as a people counter: two of its input channels count in and out at an
// entrance. Read from the "Brindlecot:WebRelayCounters" element of "PelmPull.xml"; nothing writes it.
class WebRelayCountingDeviceClass {
public:
    WebRelayCountingDeviceClass();

    void ClearIPSchedule();
    void ClearCounts();

    bool Active;
    QString UniqueID;
    QString IPAddress;
    bool UseLoggingMode;
    QString Username;
    QString Password;
    int InputChannelIn;
    int InputChannelOut;
    QString PelmSiteID;
    QString PelmDeviceID;
    QString PelmSiteName;
    QString PelmEntranceName;
    QString PelmZoneID;
    pelm::DateTime LastDataDate;
    int LastInCount;
    int LastOutCount;
    int IPScheduleFrequency;
    pelm::DateTime DateConfigAdded;
    std::vector<IPScheduleClass> LocalIPSchedule;
    // No operation of the program fills it.
    std::vector<Brindlecot::TemporaryCountClass> PendingCounts;
};

using WebRelayCountingDeviceList = std::vector<std::unique_ptr<WebRelayCountingDeviceClass>>;
