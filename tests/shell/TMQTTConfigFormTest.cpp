/*
 * Tests the MQTT configuration dialog against PelmPush.xml in the fixture's program folder. It
 * checks how LoadSettings maps the stored use flag and port onto the check box and spin box, and
 * what OK and Cancel write. It also checks the captions in each language, and how a failed write
 * or a damaged file is reported and recovered. Error boxes are collected into errorBoxes by a
 * handler installed after the shared fixture's SetUp and removed before its TearDown.
 */
#include "CounterDialogsSupport.h"
#include "ShellFakes.h"

#include "shell/TMQTTConfigForm.h"
#include "support/FolderTakenByFile.h"
#include "ui/ShellPrompter.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using namespace shelltest;

namespace {
class MQTTConfig : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The texts are collected instead of being shown as modal boxes, so tests can count them
        // and read their wording.
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errorBoxes.append(text); });
    }
    void TearDown() override
    {
        pelm::setErrorBoxHandler({});
        ShellFixture::TearDown();
    }
    QStringList errorBoxes;
};
}

TEST_F(MQTTConfig, LoadSettingsTable)
{
    struct Case {
        std::optional<const char*> use;
        int port;
        bool ticked;
        int shown;
    };
    // Among these values only "Y", "y" and "1" tick the box. Ports are clamped to 1..65535: 70000
    // shows 65535 and 0 shows 1. A missing file gives unticked and 1883.
    const Case cases[] = {
        { "Y", 1883, true, 1883 }, { "y", 40000, true, 40000 }, // every valid TCP port stays as it is
        { "1", 65535, true, 65535 }, { "N", 1, false, 1 }, { "", 70000, false, 65535 }, { "yes", 0, false, 1 },
        { std::nullopt, 0, false, 1883 }, // no file: off, 1883
    };
    // One form serves every case, since each LoadSettings sets both widgets again from the file.
    TMQTTConfigForm form;
    for (const auto& c : cases) {
        // The file is removed each round, so the nullopt case really reads no file and not the
        // previous round's one.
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
    // The written file must match the fixture's own pushSettings bytes exactly, with the ticked
    // box stored as "Y".
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), pushSettings("Y", 40000));

    // OK on the same form after it was accepted writes again, this time "N" and the new port.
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
    // Cancel leaves the file byte for byte as it was, despite both widgets being changed.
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
    // The form is already shown, so ApplyLanguage is called to redo the captions in English
    // without reopening it.
    form.ApplyLanguage();
    EXPECT_EQ(form.windowTitle(), "MQTT Configuration");
    EXPECT_EQ(form.ActiveCheckBox->text(), "Active");
    EXPECT_EQ(form.MQTTPortLabel->text(), "MQTT Port");
    EXPECT_EQ(form.OkAdvGlassButton->text(), "OK");
    EXPECT_EQ(form.CancelAdvGlassButton->text(), "Cancel");
    // The spin box's object name matches its member, so lookups by name find the same widget.
    EXPECT_EQ(form.findChild<QSpinBox*>("MQTTPortSpinEdit"), form.MQTTPortSpinEdit);
}

// With the program folder unwritable (a file in its place), OK says so with the system's reason and the
// dialog stays open; the file keeps what it held.
TEST_F(MQTTConfig, AFailedSaveIsSaidAndTheDialogStaysOpen)
{
    writeText("PelmPush.xml", pushSettings("Y", 1883));
    TMQTTConfigForm form;
    form.LoadSettings();
    form.MQTTPortSpinEdit->setValue(1884);
    // The result is set to Rejected first, so any Accepted seen afterwards could only come from
    // the failed OK.
    form.setResult(QDialog::Rejected);
    {
        // The folder is taken by a file only within this scope; it is given back on leaving,
        // before the checks read the file.
        testsupport::FolderTakenByFile taken(folder.path());
        ASSERT_TRUE(taken.taken());
        form.OkAdvGlassButton->click();
    }
    EXPECT_NE(form.result(), QDialog::Accepted);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains(folder.file("PelmPush.xml") + " could not be written"))
        << errorBoxes[0].toStdString();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), pushSettings("Y", 1883));
    // The edited port is still in the spin box after the failure, so the operator's change is not
    // lost.
    EXPECT_EQ(form.MQTTPortSpinEdit->value(), 1884);
}

// Over a file cut short the dialog says so and shows no values; OK takes none until the operator asks for
// a new file knowingly, and the damaged one is then kept beside it.
TEST_F(MQTTConfig, ADamagedFileIsSaidAndReplacedOnlyWhenAsked)
{
    const QByteArray whole = pushSettings("Y", 2883);
    // Half of a valid file, cut in the middle, makes LoadSettings report a read problem.
    const QByteArray half = whole.left(whole.size() / 2);
    writeText("PelmPush.xml", half);
    TMQTTConfigForm form;
    form.LoadSettings();
    EXPECT_FALSE(form.SettingsProblemLabel->isHidden());
    EXPECT_TRUE(form.SettingsProblemLabel->text().startsWith(folder.file("PelmPush.xml") + " cannot be read: "))
        << form.SettingsProblemLabel->text().toStdString();
    EXPECT_FALSE(form.ReplaceDamagedCheckBox->isHidden());
    EXPECT_FALSE(form.ActiveCheckBox->isEnabled());
    EXPECT_FALSE(form.MQTTPortSpinEdit->isEnabled());
    EXPECT_TRUE(form.MQTTPortSpinEdit->text().isEmpty());
    EXPECT_FALSE(form.OkAdvGlassButton->isEnabled());
    form.show();
    counterdialogs::keepScreenshot(&form, QStringLiteral("MQTTConfigForm-damaged"));
    form.hide();
    // Calling the slot directly gets past the disabled button, and the half file still stays
    // untouched.
    form.OkAdvGlassButtonClick();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), half);

    // Ticking replace enables OK and puts the default port 1883 in the spin box in place of the
    // empty one.
    form.ReplaceDamagedCheckBox->click();
    EXPECT_TRUE(form.OkAdvGlassButton->isEnabled());
    EXPECT_EQ(form.MQTTPortSpinEdit->value(), 1883);
    form.ActiveCheckBox->setChecked(true);
    form.MQTTPortSpinEdit->setValue(2883);
    form.OkAdvGlassButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), whole);
    // The damaged bytes are kept beside the new file under the added suffix .damaged.
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml.damaged")), half);
    EXPECT_TRUE(errorBoxes.isEmpty());

    // Read again, the file is good: nothing more is said.
    form.LoadSettings();
    EXPECT_TRUE(form.SettingsProblemLabel->isHidden());
    EXPECT_TRUE(form.ReplaceDamagedCheckBox->isHidden());
    EXPECT_TRUE(form.ActiveCheckBox->isChecked());
    EXPECT_EQ(form.MQTTPortSpinEdit->value(), 2883);
    form.show();
    // The dialog's size must be at least 248 by 172 once shown.
    EXPECT_GE(form.width(), 248);
    EXPECT_GE(form.height(), 172);
    counterdialogs::keepScreenshot(&form, QStringLiteral("MQTTConfigForm"));
}
