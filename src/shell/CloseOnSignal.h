#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// SIGTERM and SIGINT close the main window exactly as its close button does, so the program shuts its
// servers down in their order and ends with exit code 0 (a session manager or a terminal stops it this
// way, as the desktop's shut-down message stops it elsewhere).
class CloseOnSignal : public QObject {
    Q_OBJECT
public:
    explicit CloseOnSignal(QWidget* mainWindow, QObject* parent = nullptr);
    ~CloseOnSignal() override;

private:
    void onSignal();

    QPointer<QWidget> m_mainWindow;
    QSocketNotifier* m_notifier = nullptr;
};
