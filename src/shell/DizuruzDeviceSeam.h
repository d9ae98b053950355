#pragma once

#include "shell/DizuruzDirection.h"

#include <vector>

// The main window's view of the registered counter directions in "PelmPull.xml".
class DizuruzDeviceSeam {
public:
    virtual ~DizuruzDeviceSeam() = default;
    // Reads the directions of the collection settings file again; false when it could not be read.
    virtual bool LoadDevices() = 0;
    // The directions as last loaded, in file order.
    virtual const std::vector<DizuruzDirection>& Directions() const = 0;
    // Adds a new direction to the file; true when it was saved.
    virtual bool SaveDevice(const DizuruzDirection& direction) = 0;
};
