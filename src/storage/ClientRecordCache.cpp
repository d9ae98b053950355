#include "storage/ClientRecordCache.h"

#include <QHash>
#include <mutex>

namespace pelm {

namespace {

    struct KeptRecord {
        FileSignature signature;
        int64_t readAtNs = 0;
        PhysicalDeviceClientFileClass record;
    };

    std::mutex g_mutex;
    QHash<QString, KeptRecord> g_records;

    // Far more clients than a site has; the bound only keeps memory small when folders come and go.
    constexpr qsizetype MaxRecords = 8192;

}

bool ClientRecordCache::find(const QString& path, const FileSignature& signature, PhysicalDeviceClientFileClass& record)
{
    std::lock_guard guard(g_mutex);
    const auto found = g_records.constFind(path);
    if (found == g_records.constEnd() || !(found->signature == signature)
        || !found->signature.isSettled(found->readAtNs))
        return false;
    record = found->record;
    return true;
}

void ClientRecordCache::keep(
    const QString& path, const FileSignature& signature, int64_t readAtNs, const PhysicalDeviceClientFileClass& record)
{
    std::lock_guard guard(g_mutex);
    if (g_records.size() >= MaxRecords && !g_records.contains(path))
        g_records.clear();
    g_records.insert(path, KeptRecord { signature, readAtNs, record });
}

} // namespace pelm
