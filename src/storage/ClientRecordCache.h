#pragma once

#include "storage/FileSignature.h"
#include "storage/PhysicalDeviceClientFileClass.h"

#include <QString>

namespace pelm {

// The client records last read from the client files, shared by every store of the process. Reports and the
// live tick read every client file each time; most of them have not changed since the last time. A record
// is given out only while its file shows the signature it had when it was read, and only once that read
// lies well after the file's last change (FileSignature::isSettled), so a rewritten file is always read
// again.
class ClientRecordCache {
public:
    // The record read from the file at path, when the file still has this signature.
    static bool find(const QString& path, const FileSignature& signature, PhysicalDeviceClientFileClass& record);
    // Keeps the record read from the file at path; signature is the file's before the read, readAtNs the
    // time the read began.
    static void keep(const QString& path, const FileSignature& signature, int64_t readAtNs,
        const PhysicalDeviceClientFileClass& record);
};

} // namespace pelm
