#pragma once

#include "shell/ShellCollaborators.h"

#include <QStringList>

// The program's run between the application object and the end of the process: it creates every window
// in its order, shows the main window and runs the message loop until the main window closes, then
// destroys the windows in reverse order. SIGTERM and SIGINT close the main window as its close button
// does. A close served before the loop runs (the first show pumps messages while it waits for the MQTT
// client) ends the run too: the loop is then not entered, since nothing would ever quit it. An exception
// that escapes is written to the error output. The answer is the process's exit code: 0, or 1 when count events
// that the data folder or the database could not take are lost (the error output says how many and why).
class ShellRun {
public:
    static int Run(ShellCollaborators collaborators, const QStringList& arguments);
};
