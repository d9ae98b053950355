#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QObject;

// Handing a file to the desktop's launcher without waiting for it, yet hearing when it could not open it.
//
// The launcher usually exists even where nothing opens a kind of file (a minimal desktop): it then says so
// in its exit code, a moment after it was started. A launcher that found a program may keep running as
// long as that program is open (xdg-open without a desktop of its own waits for the viewer), so the window
// never waits for it: the launcher runs as a child that is watched from the event loop.
namespace pelm {

// How long a launcher's failure still means that it could not open the file. A viewer that the operator
// closes later, whatever it answers then, has opened it.
constexpr int LauncherWatchMs = 10000;

// The desktop's launcher for files and addresses (xdg-open on PATH); empty when there is none.
QString findDesktopLauncher();

// Starts the launcher for one address in a child process of its own session, and returns at once. When it
// cannot be started, or exits with a failure code within watchMs, refused is called from the event loop.
// One that runs longer or ends well is left alone. The child is never killed, also not when the program
// ends: the viewer it started belongs to the operator. Answers the watch, which deletes itself (later)
// once the launcher has ended and been heard, so a QPointer can follow it.
QObject* startWatchedLauncher(const QString& launcher, const QUrl& url, int watchMs, std::function<void()> refused);

} // namespace pelm
