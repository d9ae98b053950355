#pragma once

#include <QString>

// A sales group; its list is kept but never filled.
class SalesGroupClass {
public:
    int SalesGroupKey = 0;
    QString SalesGroupID;
    QString SalesGroupName;
};
