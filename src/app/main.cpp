/*
 * Starts the GUI application under its name and version and takes the program folder's lock. If
 * the lock is refused, it writes the refusal text to stderr, shows it in a box, and returns 1.
 * Otherwise it hands the arguments and the standard collaborators to ShellRun::Run.
 */
#include "platform/Paths.h"
#include "shell/ProgramFolderLock.h"
#include "shell/ShellCollaborators.h"
#include "shell/ShellRun.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PelmView"));
    QApplication::setApplicationVersion(QStringLiteral(PELM_VERSION_TEXT));

    // Taken before anything is written: a refused second start leaves the folder as it found it.
    const QString folder = pelm::programFolder();
    ProgramFolderLock lock(folder);
    if (!lock.Acquire()) {
        ProgramFolderLock::UseFolderLanguage(folder);
        const QString text = ProgramFolderLock::RefusalText(folder);
        std::fprintf(stderr, "PelmView: %s\n", text.toLocal8Bit().constData());
        const QString platform = QGuiApplication::platformName();
        // The box is skipped on the offscreen and minimal platforms, where only the stderr line
        // tells of the refusal.
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QMessageBox::information(nullptr, QStringLiteral("PelmView"), text, QMessageBox::Ok);
        return 1;
    }
    return ShellRun::Run(ShellCollaborators::Standard(), QApplication::arguments());
}
