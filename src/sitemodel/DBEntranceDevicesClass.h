#pragma once

// A device counting at an entrance.
class DBEntranceDevicesClass {
public:
    int EntranceKey = 0;
    int DeviceKey = 0;
    bool ReverseDirection = false; // the device counts the entrance the other way round
};
