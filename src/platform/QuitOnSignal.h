#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelm {

// Ends the event loop on SIGINT or SIGTERM, so that a program started from a terminal or stopped by a
// session manager shuts its servers down in order instead of dying mid-write.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    void onSignal();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pelm
