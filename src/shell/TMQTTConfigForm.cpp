#include "shell/TMQTTConfigForm.h"

#include "core/Configuration.h"
#include "core/LanguageManagerClass.h"
#include "core/PelmStyleClass.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "shell/MqttSettings.h"
#include "shell/TAIOViewForm.h"
#include "ui/ShellLook.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

TMQTTConfigForm* MQTTConfigForm = nullptr;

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
    MQTTPortSpinEdit->setRange(MinimumPort, MaximumPort);
    MQTTPortSpinEdit->setValue(MqttSettings::DefaultPort);
    MQTTPortLabel->setBuddy(MQTTPortSpinEdit);
    OkAdvGlassButton = new QPushButton(QStringLiteral("OK"), Panel);
    OkAdvGlassButton->setObjectName(QStringLiteral("OkAdvGlassButton"));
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
    auto* panelLayout = new QVBoxLayout(Panel);
    panelLayout->addLayout(fields);
    panelLayout->addStretch();
    panelLayout->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(Panel);

    resize(248, 172);
    setFixedSize(sizeHint().expandedTo(QSize(248, 172)));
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
    ActiveCheckBox->setChecked(settings.Wanted);
    // The spin edit keeps its value inside its range.
    MQTTPortSpinEdit->setValue(settings.Port);
}

void TMQTTConfigForm::OkAdvGlassButtonClick()
{
    {
        Configuration push(MqttSettings::SettingsType, pelm::programFolder());
        push.WriteString(
            QStringLiteral("Server"), QStringLiteral("UseMQTT"), pelm::flagText(ActiveCheckBox->isChecked()));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), MQTTPortSpinEdit->value());
    }
    accept();
}

void TMQTTConfigForm::CancelAdvGlassButtonClick() { reject(); }

void TMQTTConfigForm::ApplyLanguage()
{
    auto* language = LanguageManagerClass::GetInstance();
    setWindowTitle(language->Translate(6718, QStringLiteral("MQTT Configuration")));
    ActiveCheckBox->setText(language->Translate(6003, QStringLiteral("Active")));
    MQTTPortLabel->setText(language->Translate(6719, QStringLiteral("MQTT Port")));
    OkAdvGlassButton->setText(language->Translate(5904, QStringLiteral("OK")));
    CancelAdvGlassButton->setText(language->Translate(5905, QStringLiteral("Cancel")));
}

void TMQTTConfigForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        ApplyLanguage();
    QDialog::showEvent(event);
}

void TMQTTConfigForm::resizeEvent(QResizeEvent* event)
{
    BackgroundImage->setGeometry(rect());
    QDialog::resizeEvent(event);
}
