#pragma once

#include <QString>

// A sales item type; its list is kept but never filled.
class SalesItemTypeClass {
public:
    int SalesItemTypeKey = 0;
    QString SalesItemTypeID;
    QString SalesItemTypeName;
};
