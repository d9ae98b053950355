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

    // Fills the dialog from the settings file, read anew. Over a file that cannot be read the dialog says
    // so, shows no values and takes none until the operator ticks ReplaceDamagedCheckBox.
    void LoadSettings();
    // Saves at once; a save that fails is said and the dialog stays open.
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
    QLabel* SettingsProblemLabel = nullptr;
    // Only over a file that cannot be read: the operator's knowing choice to put a new file in its place.
    QCheckBox* ReplaceDamagedCheckBox = nullptr;

    // Where a replaced damaged file is kept: beside it, ".damaged" added to its name.
    static QString DamagedCopyPath(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void replaceDamagedToggled();
    bool saveOverDamagedFile();
    bool m_damaged = false;
};

extern TMQTTConfigForm* MQTTConfigForm;
