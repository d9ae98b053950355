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
    QMetaObject::invokeMethod(app, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

bool waitPumping(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (condition())
            return true;
        if (timer.elapsed() >= timeoutMs)
            return condition();
        processMessages();
        QThread::msleep(std::max(1, std::min<int>(pollMs, int(timeoutMs - timer.elapsed()) + 1)));
    }
}

} // namespace pelm
