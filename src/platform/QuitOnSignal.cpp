/*
 * Turns SIGINT and SIGTERM into a quit of the Qt event loop through a socket pair. The handler
 * writes one byte into one end. A QSocketNotifier on the other end wakes the event loop, drains
 * the byte and calls quit(). The destructor puts both signals back to their default action.
 */
#include "platform/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace pelm {

namespace {
    int g_pipe[2] = { -1, -1 };

    void handleSignal(int)
    {
        // Only async-signal-safe work here: wake the event loop.
        const char c = 1;
        // g_pipe[0] is the write end and g_pipe[1] the watched end. A socket pair carries bytes
        // both ways.
        [[maybe_unused]] const auto n = ::write(g_pipe[0], &c, 1);
    }
}

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
    // The pair is made once per process and reused by later instances. If it cannot be made, no
    // handler is installed and the signals keep their default action.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::onSignal);
    struct sigaction sa = {};
    sa.sa_handler = handleSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void QuitOnSignal::onSignal()
{
    char buf[16];
    // Reads up to 16 pending bytes, so that several signals before the wake-up still lead to one
    // quit.
    [[maybe_unused]] const auto n = ::read(g_pipe[1], buf, sizeof buf);
    QCoreApplication::quit();
}

} // namespace pelm
