#pragma once

#include "storage/PhysicalDeviceClientFileClass.h"

#include <QString>
#include <QStringList>

namespace pelm {

// The values of a client file that change with every message (registration time and totals, last-data
// stamp) are held here, shared by every store of the process, and written into the file with the next
// rewrite of that file or the next flush (after the counts are brought into the archives, and at exit).
// Rewriting and syncing the whole file for every message cost more than storing the counts. Readers of
// the file see the held values, so nothing in the process can tell the difference; a kill loses only
// these statistics of the last seconds, never a count.
class DeferredClientValues {
public:
    // Holds the message-driven values of the record, for the client file at path.
    static void keepRegistration(const QString& path, const PhysicalDeviceClientFileClass& record);
    static void keepLastDataStamp(const QString& path, double stamp);
    // Puts the held values of the file at path into a record read from it.
    static void overlay(const QString& path, PhysicalDeviceClientFileClass& record);
    // The file at path was written with its held values: nothing is held for it any more.
    static void forget(const QString& path);
    // Whether values are held for the file at path.
    static bool isHeld(const QString& path);
    // The files that hold values not yet written.
    static QStringList heldPaths();
};

} // namespace pelm
