#pragma once

#include <vector>

// One interval of counts handed on to another system.
class OutputTrafficClass {
public:
    double StartTime = 0;
    double EndTime = 0;
    int In = 0;
    int Out = 0;
    double LastUpdated = 0; // 0 when unknown
};

using OutputTrafficList = std::vector<OutputTrafficClass>;
