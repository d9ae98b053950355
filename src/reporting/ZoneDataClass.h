#pragma once

#include "storage/IDataHandler.h"

#include <QString>
#include <cstdint>

// The count rows of one location, cached for the series built over them.
class ZoneDataClass {
public:
    int32_t ZoneKey = 0; // 0 when the caller gave none
    QString ZoneName; // upper-cased when stored
    QString Direction; // the zone letter whose side the counts are taken from, upper-cased when stored
    CountRowList Rows;
};
