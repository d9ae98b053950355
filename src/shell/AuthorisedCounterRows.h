#pragma once

#include "shell/AuthorisedClientsTableClass.h"
#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"

#include <QString>
#include <array>

// What the authorised counters window shows of its counters, apart from the window itself: the grid's
// columns, the rows built from the counters, the column sorts, the cell texts and the totals.
namespace AuthorisedCounterRows {

enum Column {
    Authorised = 0,
    UnitID,
    SiteName,
    SiteID,
    DeviceName,
    DeviceID,
    CreatedDate,
    Endpoint,
    Serial,
    Version,
    DeviceKey,
    ConnectionDuration,
    ConnectionBytes,
    ConnectionCount,
    LastConnection,
    LastData,
    Locale,
    Interval,
    CounterType,
    ClientKey,
    Details,
    ColumnCount
};

struct ColumnInfo {
    int TextNumber; // 0: the English text shows unless a language defines number 0
    const char* English;
    int Width; // starting width in pixels
    bool FirstRowOnly; // drawn on a counter's first row only
    bool Sortable; // a click on its header sorts the counters
};
const std::array<ColumnInfo, ColumnCount>& Columns();

// Pictures of the authorised column.
enum Picture { NotAuthorisedPicture = 0, AuthorisedPicture = 1, BlacklistedPicture = 2 };

// Blacklisted wins over authorised.
enum class State { Authorised, Unauthorised, Blacklisted };
State Classify(bool authorised, bool blacklisted);
int PictureOf(const AuthorisedClientsTableClass& row);

struct Totals {
    int Authorised = 0;
    int Unauthorised = 0;
    int Blacklisted = 0;
};
// Counts counters, not rows.
Totals Count(const DBPhysicalDevicesAuthorisedList& clients);

// Rebuilds the rows from the counters. Each counter keeps only its active devices, put in the order of
// their upper-cased DeviceID (a device whose id equals one already placed goes before it); a counter
// without active devices gives one row without device fields.
AuthorisedClientsTableList Build(DBPhysicalDevicesAuthorisedList& clients);

// Sorts the counters ascending by the column's rule; false, with the order kept, for a column without a
// sort.
bool Sort(DBPhysicalDevicesAuthorisedList& clients, int column);

// "YYYY-MM-DD HH:NN:SS" whatever the system's settings.
QString GridDateTime(double value);
// The text a cell of a data row shows; empty where the cell stays empty (the authorised column holds a
// picture, not text).
QString CellText(const AuthorisedClientsTableClass& row, int column);

} // namespace AuthorisedCounterRows
