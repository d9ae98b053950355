#pragma once

#include <QDialog>

class PelmCollectConfigManagerClass;
class QBoxLayout;
class QLabel;
class QPushButton;

// What the FTP server's settings dialogs share: a fixed-size modal window over the main window's
// background picture, the settings file manager they read and write (one a test may put in place of the
// process-wide one), the active language's texts at every showing, and OK and Cancel buttons where OK
// closes the window only once the file is saved.
class CollectSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ~CollectSettingsDialog() override;

    // The settings file manager used; none means the process-wide one.
    void SetConfigManager(PelmCollectConfigManagerClass* manager) { m_manager = manager; }

    virtual void ApplyLanguage() = 0;

public slots:
    virtual void OkAdvGlassButtonClick() = 0;
    void CancelAdvGlassButtonClick();

protected:
    CollectSettingsDialog(QWidget* parent, const QString& objectName, const QString& title);

    PelmCollectConfigManagerClass& manager();
    // The window's colour and the main window's picture over it, white captions.
    void paintBackground(int colour);
    // White edit fields with black text on the dark window.
    static void paintEdit(QWidget* edit);
    // OK and Cancel at the right of a row added to the layout; made here so they follow the controls
    // above them in the tab order.
    void addOkCancelRow(QBoxLayout* layout);
    // A write that failed must not pass for a saved one: the file and the system's reason are shown and the
    // window stays open with what was typed, so the operator can put the cause right and try again, or
    // cancel (which leaves the program on what the file holds).
    void acceptWhenSaved(bool writeFailed, const QString& failureText);

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QLabel* m_background = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

private:
    PelmCollectConfigManagerClass* m_manager = nullptr;
};
