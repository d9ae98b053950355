#pragma once

#include <QLockFile>
#include <QString>

// One PelmView to a program folder: two would place their windows over each other and write the same
// settings files and store. The lock is a hidden file in the program folder that names the holding
// process; a lock left by a process that no longer runs is taken over.
class ProgramFolderLock {
public:
    static constexpr const char* FileName = ".PelmView.lock";

    explicit ProgramFolderLock(const QString& folder);

    // True when this process holds the folder now, or when the folder cannot hold a lock file at all (the
    // program then runs as it would without the lock); false only when another PelmView runs there.
    bool Acquire();

    // Makes the language of the PelmView in that folder the active one, so that a refused start speaks it.
    static void UseFolderLanguage(const QString& folder);
    // What the refused start tells the user, in the active language.
    static QString RefusalText(const QString& folder);

private:
    QLockFile m_lock;
};
