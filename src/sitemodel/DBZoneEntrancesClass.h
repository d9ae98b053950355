#pragma once

// An entrance of a zone.
class DBZoneEntrancesClass {
public:
    int ZoneKey = 0;
    int EntranceKey = 0;
    bool ReverseDirection = false; // the entrance counts the zone the other way round
};
