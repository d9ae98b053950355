#pragma once

#include <QString>
#include <vector>

// One reporting record. A key below 1 marks a record that is new when written.
class ReportingPermissionClass {
public:
    int ReportingKey = 0;
    QString Name;
    QString Permission;
    double StartDate = 1.0; // 1899-12-31
    double EndDate = 2.0; // 1900-01-01
    int CalendarKey = 1;
};

using ReportingPermissionList = std::vector<ReportingPermissionClass>;
