#include "shell/ProgramFolderLock.h"

#include "core/Configuration.h"
#include "core/LanguageManagerClass.h"
#include "ui/ShellWindowSupport.h"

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

void ProgramFolderLock::UseFolderLanguage(const QString& folder)
{
    // Read only: the settings object writes nothing back when nothing was changed.
    Configuration control(3, folder);
    shellwin::languageManager()->SetLanguage(
        control.ReadString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QStringLiteral("en")));
}

QString ProgramFolderLock::RefusalText(const QString& folder)
{
    return shellwin::translateFilled(14012,
        QStringLiteral("PelmView is already running in the program folder {0}. This start ends without changing "
                       "anything; use the window of the PelmView that runs there."),
        { QDir::toNativeSeparators(folder) });
}
