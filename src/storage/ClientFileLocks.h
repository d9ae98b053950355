#pragma once

#include <QMutex>
#include <QString>

namespace pelm {

// The import thread and the GUI thread each own a store and both rewrite client files. Every change to
// one client file runs as reload, change, save under the lock of that file, so neither change is lost.
// Locks are shared by all stores of the process; a file always maps to the same lock.
class ClientFileLocks {
public:
    static QMutex& lockFor(const QString& filePath);
};

} // namespace pelm
