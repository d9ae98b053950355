#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace testsupport {

// A real X display of its own (Xvfb on a free display number), optionally with a window manager (openbox),
// for what the offscreen platform cannot show: window stacking and focus as a desktop decides them, and
// the desktop's own answer when a file is handed to it. Both end with the object.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts the server and, when asked, the window manager; false with the reason in Problem().
    bool Start(bool withWindowManager);
    // ":N" once started.
    QString Name() const { return m_name; }
    QString Problem() const { return m_problem; }
    // Runs an X client of the display (xprop and the like) and answers its standard output; empty when it
    // fails.
    QString Query(const QString& program, const QStringList& arguments) const;

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_name;
    QString m_problem;
};

} // namespace testsupport
