#pragma once

#include "storage/FileHandler.h"

namespace testsupport {

// Counter "C1" (type 13, serial "S1") registered in a file store with these devices, as its first upload
// leaves it.
inline bool registerCounter(FileHandler& store, const FileDeviceList& devices)
{
    bool authorised = false, blacklisted = false;
    QString error;
    return store.RegisterMessageClient(13, "1", "C1", "S1", "", "", 0, 0, false, 0, authorised, blacklisted, error)
        && store.SetDevices("C1", devices);
}

} // namespace testsupport
