/*
 * Forwards both calls to one process-wide SignatureCache of client records, so every store shares
 * the records any of them read.
 */
#include "storage/ClientRecordCache.h"

#include "storage/SignatureCache.h"

namespace pelm {

namespace {
    // Far more clients than a site has.
    SignatureCache<PhysicalDeviceClientFileClass>& records()
    {
        // Built on the first call (thread-safe since C++11) and kept until the process ends.
        static SignatureCache<PhysicalDeviceClientFileClass> cache(8192);
        return cache;
    }
}

bool ClientRecordCache::find(const QString& path, const FileSignature& signature, PhysicalDeviceClientFileClass& record)
{
    return records().find(path, signature, record);
}

void ClientRecordCache::keep(
    const QString& path, const FileSignature& signature, int64_t readAtNs, const PhysicalDeviceClientFileClass& record)
{
    records().keep(path, signature, readAtNs, record);
}

} // namespace pelm
