#pragma once

// A bio device at an entrance.
class DBEntranceBioDevicesClass {
public:
    int EntranceKey = 0;
    int BioDeviceKey = 0;
};
