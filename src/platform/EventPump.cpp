/*
 * Helpers for code that must wait or call across threads without blocking the GUI event loop. Each
 * one compares the calling thread with the application object's thread. With no application
 * object, the calling thread counts as the GUI thread.
 */
#include "platform/EventPump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

namespace pelm {

void processMessages()
{
    if (QCoreApplication::instance() && isGuiThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool isGuiThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOnGuiThreadBlocking(const std::function<void()>& call)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    // The reference capture holds because BlockingQueuedConnection returns only after the lambda
    // has run.
    QMetaObject::invokeMethod(
        app, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

bool waitPumping(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition())
            return true;
        // The condition is checked once more after the time runs out, so a condition met during
        // the last sleep still counts.
        if (timer.elapsed() >= timeoutMs)
            return condition();
        processMessages();
        // In 64 bits: a wait without end passes the largest int as its time-out.
        const qint64 left = qint64(timeoutMs) - timer.elapsed() + 1;
        // Each sleep lasts at least 1 ms and at most pollMs or the time left.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(1, std::min<qint64>(pollMs, left))));
    }
}

} // namespace pelm
