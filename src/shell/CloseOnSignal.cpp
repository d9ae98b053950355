/*
 * Routes SIGINT and SIGTERM into the Qt event loop through a socket pair. The handler writes a
 * byte to one end, a socket notifier on the other end wakes the GUI thread, and onSignal closes
 * the main window, or remembers the signal until SetMainWindow supplies one.
 */
#include "shell/CloseOnSignal.h"

#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };

void handleSignal(int)
{
    // Only async-signal-safe work here: wake the event loop.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[0], &c, 1);
}

}

CloseOnSignal::CloseOnSignal(QObject* parent)
    : QObject(parent)
{
    // The pair is made once per process, and a later instance reuses it; if it cannot be made, no
    // handler is installed and the signals keep their default action.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloseOnSignal::onSignal);
    struct sigaction sa = {};
    sa.sa_handler = handleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

CloseOnSignal::~CloseOnSignal()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void CloseOnSignal::onSignal()
{
    char buf[16];
    // Reading the waiting bytes keeps the notifier from firing again for signals already served.
    [[maybe_unused]] const auto n = ::read(g_pipe[1], buf, sizeof buf);
    if (m_mainWindow)
        m_mainWindow->close();
    else
        m_pending = true;
}

void CloseOnSignal::SetMainWindow(QWidget* mainWindow)
{
    m_mainWindow = mainWindow;
    if (m_pending && m_mainWindow) {
        m_pending = false;
        // Closed once the message loop runs, as if the signal came then.
        QMetaObject::invokeMethod(m_mainWindow.data(), &QWidget::close, Qt::QueuedConnection);
    }
}
