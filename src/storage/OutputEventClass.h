#pragma once

#include <QString>
#include <vector>

// One event row of an output day.
class OutputEventClass {
public:
    double DateTimeStamp = 0;
    int Type = 0;
    QString Message;
};

using OutputEventList = std::vector<OutputEventClass>;
