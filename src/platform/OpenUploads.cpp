/*
 * A process-wide table of uploads, keyed by absolute path and guarded by one mutex. Each entry
 * counts the uploads open on a path and keeps the newest ticket handed out for it. An entry is
 * erased when its count drops to zero, so contains() means that at least one upload is open.
 */
#include "platform/OpenUploads.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace pelm {

namespace {
    struct Entry {
        int open = 0;
        // It is overwritten by every add(), so only the newest upload can match it.
        quint64 lastTicket = 0;
    };

    QMutex g_mutex;
    QHash<QString, Entry> g_open;
    // The counter starts at 1, so no ticket is ever 0.
    quint64 g_nextTicket = 1;
}

QString OpenUploads::key(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

quint64 OpenUploads::add(const QString& path)
{
    const QString k = key(path);
    QMutexLocker lock(&g_mutex);
    Entry& entry = g_open[k];
    ++entry.open;
    entry.lastTicket = g_nextTicket++;
    return entry.lastTicket;
}

void OpenUploads::remove(const QString& path)
{
    const QString k = key(path);
    QMutexLocker lock(&g_mutex);
    auto it = g_open.find(k);
    if (it == g_open.end())
        return;
    // A remove() for a path that was never added does nothing.
    if (--it.value().open <= 0)
        g_open.erase(it);
}

bool OpenUploads::contains(const QString& path)
{
    const QString k = key(path);
    QMutexLocker lock(&g_mutex);
    return g_open.contains(k);
}

bool OpenUploads::isSoleWriter(const QString& path, quint64 ticket)
{
    const QString k = key(path);
    QMutexLocker lock(&g_mutex);
    const auto it = g_open.constFind(k);
    // Example: uploads A and B open on one path, then A closes. B still fails the test if B began
    // before A, because lastTicket holds A's ticket.
    return it != g_open.constEnd() && it->open == 1 && it->lastTicket == ticket;
}

bool OpenUploads::removeUnlessOpen(const QString& path, const std::function<bool()>& unchanged)
{
    const QString k = key(path);
    QMutexLocker lock(&g_mutex);
    // unchanged() runs under the lock, so an add() for the path waits until the removal is done.
    if (g_open.contains(k) || !unchanged())
        return false;
    return QFile::remove(path);
}

} // namespace pelm
