#pragma once

#include "shell/ShellCollaborators.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class TAIOViewForm;

// Every window of the program, created once at start-up in one fixed order and destroyed in the
// reverse order, so the main window, which stops the servers, goes last. Each window sets its global
// pointer when it is created.
class ShellWindows {
public:
    // A window's place in the order: 1 the main window ... 19 the message log.
    struct Slot {
        int Order;
        const char* ClassName;
        std::unique_ptr<QWidget> (*Create)(ShellCollaborators& collaborators, const QStringList& arguments);
    };
    // The order table, the one place that knows it.
    static const std::vector<Slot>& Order();

    ShellWindows(ShellCollaborators collaborators, const QStringList& arguments);
    ~ShellWindows();

    ShellWindows(const ShellWindows&) = delete;
    ShellWindows& operator=(const ShellWindows&) = delete;

    TAIOViewForm* MainForm() const;
    // Class names of the created windows, in creation order.
    QStringList CreatedClassNames() const;

private:
    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> m_windows;
};
