#include "platform/OpenUploads.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace pelm {

namespace {
    QMutex g_mutex;
    QHash<QString, int> g_open;

    QString key(const QString& path)
    {
        return QFileInfo(path).absoluteFilePath();
    }
}

void OpenUploads::add(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    ++g_open[key(path)];
}

void OpenUploads::remove(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    auto it = g_open.find(key(path));
    if (it == g_open.end())
        return;
    if (--it.value() <= 0)
        g_open.erase(it);
}

bool OpenUploads::contains(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    return g_open.contains(key(path));
}

} // namespace pelm
