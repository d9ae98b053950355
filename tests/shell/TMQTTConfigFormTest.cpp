#include "ShellFakes.h"

#include "shell/TMQTTConfigForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using namespace shelltest;

namespace {
class MQTTConfig : public ShellFixture { };
}

TEST_F(MQTTConfig, LoadSettingsTable)
{
    struct Case {
        std::optional<const char*> use;
        int port;
        bool ticked;
        int shown;
    };
    const Case cases[] = {
        { "Y", 1883, true, 1883 }, { "y", 40000, true, 40000 }, // every valid TCP port stays as it is
        { "1", 65535, true, 65535 }, { "N", 1, false, 1 }, { "", 70000, false, 65535 }, { "yes", 0, false, 1 },
        { std::nullopt, 0, false, 1883 }, // no file: off, 1883
    };
    TMQTTConfigForm form;
    for (const auto& c : cases) {
        QFile::remove(folder.file("PelmPush.xml"));
        if (c.use)
            writeText("PelmPush.xml", pushSettings(QString::fromLatin1(*c.use), c.port));
        form.LoadSettings();
        EXPECT_EQ(form.ActiveCheckBox->isChecked(), c.ticked) << (c.use ? *c.use : "none");
        EXPECT_EQ(form.MQTTPortSpinEdit->value(), c.shown) << (c.use ? *c.use : "none");
    }
}

TEST_F(MQTTConfig, OkWritesBothValuesPlain)
{
    writeText("PelmPush.xml", pushSettings("N", 40000));
    TMQTTConfigForm form;
    form.LoadSettings();
    form.ActiveCheckBox->setChecked(true);
    form.OkAdvGlassButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), pushSettings("Y", 40000));

    form.ActiveCheckBox->setChecked(false);
    form.MQTTPortSpinEdit->setValue(8883);
    form.OkAdvGlassButton->click();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), pushSettings("N", 8883));
}

TEST_F(MQTTConfig, CancelWritesNothing)
{
    writeText("PelmPush.xml", pushSettings("Y", 1883));
    TMQTTConfigForm form;
    form.LoadSettings();
    form.ActiveCheckBox->setChecked(false);
    form.MQTTPortSpinEdit->setValue(2000);
    form.CancelAdvGlassButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), pushSettings("Y", 1883));
}

TEST_F(MQTTConfig, CaptionsFollowTheLanguage)
{
    TMQTTConfigForm form;
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    form.show();
    EXPECT_EQ(form.windowTitle(), "Configuration MQTT");
    EXPECT_EQ(form.ActiveCheckBox->text(), "Actif");
    EXPECT_EQ(form.MQTTPortLabel->text(), "Port MQTT");
    EXPECT_EQ(form.CancelAdvGlassButton->text(), "Annuler");
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
    form.ApplyLanguage();
    EXPECT_EQ(form.windowTitle(), "MQTT Configuration");
    EXPECT_EQ(form.ActiveCheckBox->text(), "Active");
    EXPECT_EQ(form.MQTTPortLabel->text(), "MQTT Port");
    EXPECT_EQ(form.OkAdvGlassButton->text(), "OK");
    EXPECT_EQ(form.CancelAdvGlassButton->text(), "Cancel");
    EXPECT_EQ(form.findChild<QSpinBox*>("MQTTPortSpinEdit"), form.MQTTPortSpinEdit);
}
