#pragma once

#include "core/TimeZoneInformation.h"

#include <QString>
#include <cstdint>

namespace pelm {

// One zone of the zone table, named by its Windows zone name.
class PelmTimeZoneClass {
public:
    QString KeyName; // the Windows zone name, e.g. "GMT Standard Time"
    QString DisplayName;
    int32_t Index = 0; // the zone index that counters and sites store
    int32_t DisplayResourceNumber = 0;
    QString MapID = QStringLiteral("0.0");
    TimeZoneInformation TimeZoneInfo;
};

// List order of the zone table: larger Bias first (west to east), then display name ignoring letter case.
int CompareByBiasThenName(const PelmTimeZoneClass* a, const PelmTimeZoneClass* b);

} // namespace pelm
