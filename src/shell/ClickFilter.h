#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Turns a left click on a widget that has no click of its own (a picture, a label) into a call.
class ClickFilter : public QObject {
    Q_OBJECT
public:
    // The filter belongs to the widget and goes with it.
    static void Install(QWidget* widget, std::function<void()> onClick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClickFilter(QWidget* widget, std::function<void()> onClick);
    std::function<void()> m_onClick;
};
