#pragma once

#include "collection/IPScheduleClass.h"
#include "collection/SortedFileList.h"
#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"

#include <QString>
#include <deque>
#include <memory>
#include <vector>

// One registered direction of a Dizuruz counter: the in and out count columns of the counter's lines that
// it books, with the system's site, device and zone ids and names. Stored as one "Brindlecot:BC11Device"
// element of "PelmPull.xml". A record owns its pending counts, its schedule entries and its file list,
// and shares none of them with another record.
class BC11ItemClass {
public:
    // The values every new direction starts from, whoever builds it.
    BC11ItemClass();

    // Frees the pending count records / the schedule entries and leaves the list empty.
    void ClearCounts();
    void ClearIPSchedule();

    // Makes the target a deep copy of the source and answers the target.
    static BC11ItemClass& Assign(BC11ItemClass& target, const BC11ItemClass& source);

    // Always true in a record the system builds.
    bool Active;
    // The counter: BC11SiteID followed directly by BC11DeviceID; every direction of a counter has the same.
    QString UniqueID;
    // Full path of the count file last seen for the direction.
    QString FileName;
    pelm::DateTime RegisteredTime;
    // Ids as the counter reports them in its file names and lines.
    QString BC11SiteID;
    QString BC11DeviceID;
    QString BC11SerialNumber;
    // The system's ids and names of the direction.
    QString PelmSiteID;
    QString PelmSiteName;
    QString PelmEntranceName;
    QString PelmDeviceID;
    // The to-zone letter followed by the from-zone letter.
    QString PelmZoneID;
    // Count columns, numbered from 1, of the in count and the out count.
    int BC11InCol;
    int BC11OutCol;
    // Count columns in the counter's lines, set by the import engine when it registers a counter.
    int CountColumns;
    // A deque: a counter's records grow by hundreds per file, and a record is large and only copied.
    std::deque<Brindlecot::TemporaryCountClass> PendingCounts;
    std::vector<IPScheduleClass> LocalIPSchedule;
    int IPScheduleFrequency;
    pelm::DateTime DateConfigAdded;
    // True when the direction is in the settings file.
    bool Stored;
    pelm::DateTime LastDataDate;
    // Count files whose records are pending.
    SortedFileList SourceFiles;
    // The address that last uploaded for the counter.
    QString IPAddress;
    int DefaultDataIntervalSecs;
};

using BC11ItemList = std::vector<std::unique_ptr<BC11ItemClass>>;
