#include "storage/ClientFileLocks.h"

#include <QHash>
#include <array>

namespace pelm {

QMutex& ClientFileLocks::lockFor(const QString& filePath)
{
    // A fixed set of locks keeps memory bounded however many clients register; two files that share a
    // lock only wait for each other.
    static std::array<QMutex, 64> locks;
    return locks[qHash(filePath) % locks.size()];
}

} // namespace pelm
