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
    // Installed before the windows exist, so that a signal that comes early is not lost: it is served
    // once the message loop runs, and then closes the main window.
    explicit CloseOnSignal(QObject* parent = nullptr);
    ~CloseOnSignal() override;

    void SetMainWindow(QWidget* mainWindow);

private:
    void onSignal();

    QPointer<QWidget> m_mainWindow;
    QSocketNotifier* m_notifier = nullptr;
    // A signal came while no main window existed yet (a message box of the start-up was open).
    bool m_pending = false;
};
