#pragma once

#include <QString>

// One calendar of the database.
class DBCalendarClass {
public:
    int CalendarKey = 0;
    QString CalendarName;
    int StartWeekDay = 0; // first day of the calendar's week: 0 Monday .. 6 Sunday
};
