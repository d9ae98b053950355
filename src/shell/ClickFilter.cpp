/*
 * Turns a left-button release inside a watched widget into a call of the stored function. The
 * filter is parented to the widget, so it is deleted with it, and a release it turns into a call
 * goes no further.
 */
#include "shell/ClickFilter.h"

#include <QMouseEvent>
#include <QWidget>

ClickFilter::ClickFilter(QWidget* widget, std::function<void()> onClick)
    : QObject(widget)
    , m_onClick(std::move(onClick))
{
}

void ClickFilter::Install(QWidget* widget, std::function<void()> onClick)
{
    if (!widget)
        return;
    widget->installEventFilter(new ClickFilter(widget, std::move(onClick)));
}

bool ClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press dragged off the widget before release is no click.
        if (mouse->button() == Qt::LeftButton && widget && widget->rect().contains(mouse->position().toPoint())
            && m_onClick) {
            m_onClick();
            return true;
        }
    }
    // Every other event, and any release it does not take, goes on to the widget.
    return QObject::eventFilter(watched, event);
}
