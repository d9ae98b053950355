#pragma once

#include <QString>
#include <vector>

// One setting of a store: its name and its text.
class ParameterClass {
public:
    QString Parameter;
    QString Value;
};

using ParameterList = std::vector<ParameterClass>;
