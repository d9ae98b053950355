#pragma once

#include "storage/FileSignature.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <mutex>

namespace pelm {

// Values read from files, each kept with the signature its file had before the read and the time the read
// began. A value is given out only while its file still shows that signature and the read lies well after
// the file's last change (FileSignature::isSettled), so a rewritten file is always read again. Safe to share
// between threads.
template <typename Value> class SignatureCache {
public:
    // The bound only keeps memory small when files come and go: past it the cache starts again.
    explicit SignatureCache(qsizetype maxEntries)
        : m_maxEntries(maxEntries)
    {
    }

    bool find(const QString& path, const FileSignature& signature, Value& value) const
    {
        std::lock_guard guard(m_mutex);
        const auto found = m_entries.constFind(path);
        if (found == m_entries.constEnd() || !(found->signature == signature)
            || !found->signature.isSettled(found->readAtNs))
            return false;
        value = found->value;
        return true;
    }

    void keep(const QString& path, const FileSignature& signature, int64_t readAtNs, const Value& value)
    {
        std::lock_guard guard(m_mutex);
        if (m_entries.size() >= m_maxEntries && !m_entries.contains(path))
            m_entries.clear();
        m_entries.insert(path, Entry { signature, readAtNs, value });
    }

private:
    struct Entry {
        FileSignature signature;
        int64_t readAtNs = 0;
        Value value;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    qsizetype m_maxEntries;
};

} // namespace pelm
