#pragma once

#include <QString>

// "Week <number> <year>" for a calendar's week number, with the year the week belongs to. With ISO weeks the
// last days of December can lie in week 1 of the next year and the first days of January in week 52 or 53 of
// the year before; pairing such a week with the date's own year would name a week that never was. Weeks that
// do not cross the turn of the year keep the date's year, so calendars whose weeks never cross it are titled
// as before.
QString WeekTitle(int weekOfYear, int monthOfYear, int year);
