#include "shell/ProgramFolderLock.h"

#include <QDir>

ProgramFolderLock::ProgramFolderLock(const QString& folder)
    : m_lock(QDir(folder).filePath(QLatin1String(FileName)))
{
    // A running program holds the lock for days: only a holder that no longer runs makes it stale.
    m_lock.setStaleLockTime(0);
}

bool ProgramFolderLock::Acquire()
{
    if (m_lock.tryLock(0))
        return true;
    return m_lock.error() != QLockFile::LockFailedError;
}

QString ProgramFolderLock::RefusalText(const QString& folder)
{
    return QStringLiteral("PelmView is already running in the program folder %1. This start ends without changing "
                          "anything; use the window of the PelmView that runs there.")
        .arg(QDir::toNativeSeparators(folder));
}
