#pragma once

#include "collection/BC11ItemClass.h"

#include <QString>
#include <vector>

// The entries of the data collection dialog's counter list: one per counter, taken from its first
// direction, with the text the chosen sort orders them by. The text is never shown; it only orders the
// list.
class CounterListEntries {
public:
    // The sort entries of the dialog's menu; None when no entry is ticked.
    enum SortKind { None, SiteNameDeviceName, SiteIDDeviceID, IPAddress, DateAdded, UniqueID };

    struct Entry {
        QString Text;
        // The counter's first direction; owned by the list the entries were built from.
        BC11ItemClass* Direction = nullptr;
    };

    static QString EntryText(const BC11ItemClass& direction, SortKind sort);

    // What tells the counter of a direction from the others: its serial number, letter case ignored. A
    // counter registered from an upload has no serial yet (a blank), so its directions go by the site and
    // device id it uploaded with instead, and two such counters never share one entry.
    static QString CounterKey(const BC11ItemClass& direction);

    // Entries in the list's order: by text without regard to letter case; entries of equal text keep the
    // order of their directions.
    static std::vector<Entry> Build(const BC11ItemList& directions, SortKind sort);
};
