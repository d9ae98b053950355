/*
 * Keeps, per path, the registration values and last data stamp given for client records, in one
 * process-wide table under one mutex, and lays them over a record of the same path when asked,
 * until forget drops the path.
 */
#include "storage/DeferredClientValues.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace pelm {

namespace {

    // Each flag marks its group as given; overlay copies only marked groups, so a path with only a
    // stamp leaves the record's registration values as read.
    struct Held {
        bool registration = false;
        double updated = 0;
        int totalDuration = 0;
        int totalBytes = 0;
        int connectionCount = 0;
        bool stamp = false;
        double lastDataStamp = 0;
    };

    QMutex& mutex()
    {
        static QMutex m;
        return m;
    }

    QHash<QString, Held>& held()
    {
        static QHash<QString, Held> values;
        return values;
    }

}

void DeferredClientValues::keepRegistration(const QString& path, const PhysicalDeviceClientFileClass& record)
{
    QMutexLocker lock(&mutex());
    // The first call for a path creates its entry; a later one overwrites only the registration
    // group.
    Held& h = held()[path];
    h.registration = true;
    h.updated = record.UpdatedDateTime;
    h.totalDuration = record.TotalDuration;
    h.totalBytes = record.TotalBytes;
    h.connectionCount = record.ConnectionCount;
}

void DeferredClientValues::keepLastDataStamp(const QString& path, double stamp)
{
    QMutexLocker lock(&mutex());
    Held& h = held()[path];
    h.stamp = true;
    h.lastDataStamp = stamp;
}

void DeferredClientValues::overlay(const QString& path, PhysicalDeviceClientFileClass& record)
{
    QMutexLocker lock(&mutex());
    const auto found = held().constFind(path);
    if (found == held().constEnd())
        return;
    if (found->registration) {
        record.UpdatedDateTime = found->updated;
        record.TotalDuration = found->totalDuration;
        record.TotalBytes = found->totalBytes;
        record.ConnectionCount = found->connectionCount;
    }
    if (found->stamp)
        record.LastDataStamp = found->lastDataStamp;
}

void DeferredClientValues::forget(const QString& path)
{
    QMutexLocker lock(&mutex());
    held().remove(path);
}

bool DeferredClientValues::isHeld(const QString& path)
{
    QMutexLocker lock(&mutex());
    return held().contains(path);
}

QStringList DeferredClientValues::heldPaths()
{
    QMutexLocker lock(&mutex());
    // A copy: later keeps or forgets do not change it.
    return held().keys();
}

} // namespace pelm
