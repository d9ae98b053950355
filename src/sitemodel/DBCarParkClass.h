#pragma once

#include <QString>

// A car park; its list is kept but never filled.
class DBCarParkClass {
public:
    int CarParkKey = 0;
    QString CarParkID;
    QString CarParkName;
    QString DisplayName;
    QString SiteID;
    int Spaces = 0;
};
