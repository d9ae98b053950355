#include "ui/LauncherWatch.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

namespace pelm {

QString findDesktopLauncher() { return QStandardPaths::findExecutable(QStringLiteral("xdg-open")); }

QObject* startWatchedLauncher(const QString& launcher, const QUrl& url, int watchMs, std::function<void()> refused)
{
    // The process object lives as long as the launcher runs and deletes itself when it ends. It has no
    // owner on purpose: an owner that went away first would kill the launcher, and with it a viewer that
    // the launcher runs in its place.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({ QString::fromLatin1(url.toEncoded()) });
    // The launcher's complaints reach standard error as before, and it reads nothing of ours.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // A session of its own, as a detached start gives: an interrupt at the program's terminal does not
    // close the operator's viewer.
    process->setChildProcessModifier([] { ::setsid(); });

    const QDeadlineTimer watched(watchMs);
    QObject::connect(
        process, &QProcess::finished, process, [process, watched, refused](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            // A launcher ended by a signal was stopped from outside; nothing says it could not open the file.
            if (status == QProcess::NormalExit && exitCode != 0 && !watched.hasExpired() && refused)
                refused();
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, refused](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (refused)
            refused();
    });
    process->start();
    return process;
}

} // namespace pelm
