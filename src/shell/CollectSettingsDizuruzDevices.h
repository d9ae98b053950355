#pragma once

#include "shell/DizuruzDeviceSeam.h"

// The registered counter directions of "PelmPull.xml" in the program folder, read and added through the
// collection settings manager (each call through a manager of its own, under the file's one lock).
class CollectSettingsDizuruzDevices final : public DizuruzDeviceSeam {
public:
    bool LoadDevices() override;
    const std::vector<DizuruzDirection>& Directions() const override { return m_directions; }
    bool SaveDevice(const DizuruzDirection& direction) override;

private:
    std::vector<DizuruzDirection> m_directions;
};
