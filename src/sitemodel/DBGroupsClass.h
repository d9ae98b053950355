#pragma once

#include <QString>

// One group of sites.
class DBGroupsClass {
public:
    int GroupKey = 0;
    QString GroupID;
    QString GroupName;
    QString DisplayName;
    // Set when the record is built and never changed.
    bool Selectable = true;
    bool Visible = true;
};
