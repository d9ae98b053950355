#pragma once

#include "collection/BC11ItemClass.h"

#include <QString>
#include <vector>

// The entries of the data collection dialog's counter list: one per counter (serial number, letter case
// ignored), taken from its first direction, with the text the chosen sort orders them by. The text is
// never shown; it only orders the list.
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

    // Entries in the list's order: by text without regard to letter case; entries of equal text keep the
    // order of their directions.
    static std::vector<Entry> Build(const BC11ItemList& directions, SortKind sort);
};
