#pragma once

#include <QString>

// One age band of the bio devices.
class BioAgeBandClass {
public:
    QString BandID;
    QString Label;
    int StartBand = 0;
    int EndBand = 0;
};
