/*
 * Builds and runs the MQTT settings dialog: a panel with an Active box, a port spin edit, OK and
 * Cancel, and a notice with a Replace box that appear only over a settings file that could not be
 * read. LoadSettings reads the settings anew and sets m_damaged from the read problem. It then
 * calls replaceDamagedToggled, which enables or blanks the fields. OK writes section Server
 * directly when m_damaged is false; otherwise it goes through saveOverDamagedFile, which moves the
 * damaged file aside first. Both paths accept the dialog only after the save succeeded.
 */
#include "shell/TMQTTConfigForm.h"

#include "core/Configuration.h"
#include "core/LanguageManagerClass.h"
#include "core/PelmStyleClass.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "shell/MqttSettings.h"
#include "shell/TAIOViewForm.h"
#include "ui/SettingsSaveCheck.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

// Set by the constructor; the destructor clears it only while it still points at that instance, so
// destroying an older dialog never clears a newer one.
TMQTTConfigForm* MQTTConfigForm = nullptr;

// The flags request a title, a system menu and a close button only, with a fixed-size hint; no
// minimise or maximise button is asked for.
TMQTTConfigForm::TMQTTConfigForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MQTTConfigForm"));
    setWindowTitle(QStringLiteral("MQTT Configuration"));
    setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pelm::fromWindowsColour(7358775));
    setPalette(pal);

    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);
    showMainWindowBackground(BackgroundImage);
    // Kept behind every other child; resizeEvent stretches it over the whole dialog.
    BackgroundImage->lower();

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel1"));
    Panel->setAutoFillBackground(true);
    QPalette panelPalette = Panel->palette();
    panelPalette.setColor(QPalette::Window, pelm::fromWindowsColour(15329769));
    panelPalette.setColor(QPalette::WindowText, Qt::black);
    panelPalette.setColor(QPalette::ButtonText, Qt::black);
    Panel->setPalette(panelPalette);

    ActiveCheckBox = new QCheckBox(QStringLiteral("Active"), Panel);
    ActiveCheckBox->setObjectName(QStringLiteral("ActiveCheckBox"));
    // The caption stands on the left of the box.
    ActiveCheckBox->setLayoutDirection(Qt::RightToLeft);
    MQTTPortLabel = new QLabel(QStringLiteral("MQTT Port"), Panel);
    MQTTPortLabel->setObjectName(QStringLiteral("MQTTPortLabel"));
    MQTTPortSpinEdit = new QSpinBox(Panel);
    MQTTPortSpinEdit->setObjectName(QStringLiteral("MQTTPortSpinEdit"));
    // The spin edit shows the default port until LoadSettings puts the stored value in.
    MQTTPortSpinEdit->setRange(MinimumPort, MaximumPort);
    MQTTPortSpinEdit->setValue(MqttSettings::DefaultPort);
    MQTTPortLabel->setBuddy(MQTTPortSpinEdit);
    OkAdvGlassButton = new QPushButton(QStringLiteral("OK"), Panel);
    OkAdvGlassButton->setObjectName(QStringLiteral("OkAdvGlassButton"));
    // Enter in the dialog presses OK.
    OkAdvGlassButton->setDefault(true);
    CancelAdvGlassButton = new QPushButton(QStringLiteral("Cancel"), Panel);
    CancelAdvGlassButton->setObjectName(QStringLiteral("CancelAdvGlassButton"));
    connect(OkAdvGlassButton, &QPushButton::clicked, this, &TMQTTConfigForm::OkAdvGlassButtonClick);
    connect(CancelAdvGlassButton, &QPushButton::clicked, this, &TMQTTConfigForm::CancelAdvGlassButtonClick);

    auto* fields = new QGridLayout;
    fields->addWidget(ActiveCheckBox, 0, 0, 1, 2, Qt::AlignLeft | Qt::AlignAbsolute);
    fields->addWidget(MQTTPortLabel, 1, 0);
    fields->addWidget(MQTTPortSpinEdit, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkAdvGlassButton);
    buttons->addWidget(CancelAdvGlassButton);
    SettingsProblemLabel = pelm::makeSettingsProblemLabel(Panel);
    ReplaceDamagedCheckBox = new QCheckBox(QStringLiteral("Replace the damaged file"), Panel);
    ReplaceDamagedCheckBox->setObjectName(QStringLiteral("ReplaceDamagedCheckBox"));
    // Shown only by LoadSettings over a damaged file; each toggle re-decides which fields take
    // input.
    ReplaceDamagedCheckBox->hide();
    connect(ReplaceDamagedCheckBox, &QCheckBox::toggled, this, &TMQTTConfigForm::replaceDamagedToggled);
    auto* panelLayout = new QVBoxLayout(Panel);
    panelLayout->addWidget(SettingsProblemLabel);
    panelLayout->addWidget(ReplaceDamagedCheckBox);
    panelLayout->addLayout(fields);
    panelLayout->addStretch();
    panelLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(Panel);

    // A fixed size that follows the notice over a damaged file, never below the designed 248 x 172.
    Panel->setMinimumSize(248 - 24, 172 - 24);
    // The notice's 320-pixel minimum widens the panel when the notice is shown; under SetFixedSize
    // the dialog then takes the layout's size.
    SettingsProblemLabel->setMinimumWidth(320);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    MQTTConfigForm = this;
}

TMQTTConfigForm::~TMQTTConfigForm()
{
    if (MQTTConfigForm == this)
        MQTTConfigForm = nullptr;
}

void TMQTTConfigForm::LoadSettings()
{
    const MqttSettings settings = MqttSettings::Read();
    // Only a non-empty read problem marks the file damaged; OkAdvGlassButtonClick and
    // replaceDamagedToggled both steer by this flag.
    m_damaged = !settings.ReadProblem.isEmpty();
    // Unticked at every load, so a choice to replace never carries over from an earlier showing.
    ReplaceDamagedCheckBox->setChecked(false);
    ReplaceDamagedCheckBox->setVisible(m_damaged);
    if (m_damaged) {
        SettingsProblemLabel->setText(settings.ReadProblem + QLatin1Char('\n')
            + shellwin::translate(14060,
                QStringLiteral("MQTT goes on as it is. No setting is shown, since none could be read. To start "
                               "the file anew with the settings you enter here, tick \"Replace the damaged file\": "
                               "the damaged file is kept beside it, its name ending in .damaged, and any MQTT "
                               "login it held must be set again.")));
        SettingsProblemLabel->show();
    } else {
        SettingsProblemLabel->clear();
        SettingsProblemLabel->hide();
    }
    // Over a damaged file these values are blanked again by replaceDamagedToggled below.
    ActiveCheckBox->setChecked(settings.Wanted);
    // The spin edit keeps its value inside its range.
    MQTTPortSpinEdit->setValue(settings.Port);
    // Called directly because setChecked(false) emits toggled only when the box was ticked, and
    // the field state must follow m_damaged in every case.
    replaceDamagedToggled();
}

void TMQTTConfigForm::replaceDamagedToggled()
{
    // Example: damaged and unticked gives false, which disables OK and blanks both fields; ticking
    // Replace gives true.
    const bool editable = !m_damaged || ReplaceDamagedCheckBox->isChecked();
    ActiveCheckBox->setEnabled(editable);
    MQTTPortSpinEdit->setEnabled(editable);
    OkAdvGlassButton->setEnabled(editable);
    // Values in no file are not shown as if they were stored.
    if (!editable) {
        ActiveCheckBox->setChecked(false);
        // The empty text this leaves is what the branch below looks for.
        MQTTPortSpinEdit->clear();
    } else if (MQTTPortSpinEdit->text().isEmpty()) {
        // After Replace is ticked the port comes back as the default rather than any unread stored
        // value, and Active stays unticked.
        MQTTPortSpinEdit->setValue(MqttSettings::DefaultPort);
    }
}

// Plain concatenation: "settings.xml" becomes "settings.xml.damaged".
QString TMQTTConfigForm::DamagedCopyPath(const QString& path) { return path + QStringLiteral(".damaged"); }

bool TMQTTConfigForm::saveOverDamagedFile()
{
    const QString path = Configuration::SettingsFilePath(MqttSettings::SettingsType, pelm::programFolder());
    const QString kept = DamagedCopyPath(path);
    // An older kept copy is deleted first, since QFile::rename fails when the target already
    // exists.
    QFile::remove(kept);
    QFile damaged(path);
    // A file that is already gone does not block the save; only a rename that fails stops it, with
    // the error shown and nothing written.
    if (damaged.exists() && !damaged.rename(kept)) {
        pelm::showErrorBox(this, shellwin::fileNotWrittenText(kept, damaged.errorString()));
        return false;
    }
    // Built after the rename, so it works on a path where no file now stands.
    Configuration push(MqttSettings::SettingsType, pelm::programFolder());
    push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), pelm::flagText(ActiveCheckBox->isChecked()));
    push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), MQTTPortSpinEdit->value());
    if (pelm::saveSettingsOrSay(this, push))
        return true;
    // Nothing new could be written: the damaged file goes back where it was, for the operator to rescue.
    QFile::rename(kept, path);
    return false;
}

void TMQTTConfigForm::OkAdvGlassButtonClick()
{
    // Over a damaged file, OK does nothing while Replace is unticked, and the dialog stays open
    // when the replacement fails.
    if (m_damaged) {
        if (!ReplaceDamagedCheckBox->isChecked() || !saveOverDamagedFile())
            return;
        accept();
        return;
    }
    // The same two keys as in saveOverDamagedFile; both paths must write the same keys.
    Configuration push(MqttSettings::SettingsType, pelm::programFolder());
    push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), pelm::flagText(ActiveCheckBox->isChecked()));
    push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), MQTTPortSpinEdit->value());
    // The switching that follows the dialog reads the file: a failed save leaves MQTT on what is stored.
    if (!pelm::saveSettingsOrSay(this, push))
        return;
    accept();
}

void TMQTTConfigForm::CancelAdvGlassButtonClick() { reject(); }

void TMQTTConfigForm::ApplyLanguage()
{
    // Runs from showEvent, so a language changed while the dialog was hidden shows at its next
    // opening.
    auto* language = LanguageManagerClass::GetInstance();
    setWindowTitle(language->Translate(6718, QStringLiteral("MQTT Configuration")));
    ActiveCheckBox->setText(language->Translate(6003, QStringLiteral("Active")));
    MQTTPortLabel->setText(language->Translate(6719, QStringLiteral("MQTT Port")));
    // The notice's text is not set here; LoadSettings translates it when it builds it.
    ReplaceDamagedCheckBox->setText(language->Translate(14061, QStringLiteral("Replace the damaged file")));
    OkAdvGlassButton->setText(language->Translate(5904, QStringLiteral("OK")));
    CancelAdvGlassButton->setText(language->Translate(5905, QStringLiteral("Cancel")));
}

void TMQTTConfigForm::showEvent(QShowEvent* event)
{
    // Spontaneous shows from the window system, such as a restore from minimised, skip the
    // translation.
    if (!event->spontaneous())
        ApplyLanguage();
    QDialog::showEvent(event);
}

void TMQTTConfigForm::resizeEvent(QResizeEvent* event)
{
    // Keeps the background covering the dialog each time the fixed-size layout resizes it.
    BackgroundImage->setGeometry(rect());
    QDialog::resizeEvent(event);
}
