#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

// The MQTT settings dialog: switches MQTT on or off and sets the built-in broker's port, both kept in
// section Server of "PelmPush.xml".
class TMQTTConfigForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinimumPort = 1;
    // Every valid TCP port.
    static constexpr int MaximumPort = 65535;

    explicit TMQTTConfigForm(QWidget* parent = nullptr);
    ~TMQTTConfigForm() override;

    // Fills the dialog from the settings file, read anew.
    void LoadSettings();
    void OkAdvGlassButtonClick();
    void CancelAdvGlassButtonClick();
    void ApplyLanguage();

    QLabel* BackgroundImage = nullptr;
    QFrame* Panel = nullptr;
    QCheckBox* ActiveCheckBox = nullptr;
    QLabel* MQTTPortLabel = nullptr;
    QSpinBox* MQTTPortSpinEdit = nullptr;
    QPushButton* OkAdvGlassButton = nullptr;
    QPushButton* CancelAdvGlassButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

extern TMQTTConfigForm* MQTTConfigForm;
