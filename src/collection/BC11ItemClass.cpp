/*
 * Sets the starting values of one counter direction and copies one record onto another member by
 * member, so the target ends up with its own pending counts, schedule entries and file list.
 */
#include "collection/BC11ItemClass.h"

namespace {
// 1899-12-31 00:00:00: no date yet.
constexpr double NoDate = 1.0;
}

// Dates start at NoDate rather than zero, and the serial number is a single blank rather than
// empty. CountColumns stays 0 until a counter is registered, and in and out default to the first
// two count columns.
BC11ItemClass::BC11ItemClass()
    : Active(true)
    , RegisteredTime(NoDate)
    , BC11SerialNumber(QStringLiteral(" "))
    , PelmZoneID(QStringLiteral("AX"))
    , BC11InCol(1)
    , BC11OutCol(2)
    , CountColumns(0)
    , IPScheduleFrequency(900)
    , DateConfigAdded(NoDate)
    , Stored(false)
    , LastDataDate(NoDate)
    , DefaultDataIntervalSecs(900)
{
}

void BC11ItemClass::ClearCounts() { PendingCounts.clear(); }

void BC11ItemClass::ClearIPSchedule() { LocalIPSchedule.clear(); }

BC11ItemClass& BC11ItemClass::Assign(BC11ItemClass& target, const BC11ItemClass& source)
{
    // Without this guard, copying a record onto itself would run ClearCounts and ClearIPSchedule
    // on the source as well, leaving it with no counts or schedule.
    if (&target == &source)
        return target;
    target.Active = source.Active;
    target.UniqueID = source.UniqueID;
    target.FileName = source.FileName;
    target.RegisteredTime = source.RegisteredTime;
    target.BC11SiteID = source.BC11SiteID;
    target.BC11DeviceID = source.BC11DeviceID;
    target.BC11SerialNumber = source.BC11SerialNumber;
    target.PelmSiteID = source.PelmSiteID;
    target.PelmSiteName = source.PelmSiteName;
    target.PelmEntranceName = source.PelmEntranceName;
    target.PelmDeviceID = source.PelmDeviceID;
    target.PelmZoneID = source.PelmZoneID;
    target.BC11InCol = source.BC11InCol;
    target.BC11OutCol = source.BC11OutCol;
    target.CountColumns = source.CountColumns;

    target.ClearCounts();
    target.PendingCounts = source.PendingCounts;
    target.ClearIPSchedule();
    target.LocalIPSchedule = source.LocalIPSchedule;

    target.IPScheduleFrequency = source.IPScheduleFrequency;
    target.DateConfigAdded = source.DateConfigAdded;
    target.Stored = source.Stored;
    target.LastDataDate = source.LastDataDate;

    // The file list is rebuilt by adding each source name in turn.
    target.SourceFiles.Clear();
    for (const QString& name : source.SourceFiles)
        target.SourceFiles.Add(name);

    target.IPAddress = source.IPAddress;
    target.DefaultDataIntervalSecs = source.DefaultDataIntervalSecs;
    return target;
}
