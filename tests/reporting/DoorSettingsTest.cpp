#include "AccessPageFixture.h"

#include "reporting/TOccupancyFactoringForm.h"
#include "support/FolderTakenByFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString StopRequest = QStringLiteral("GET /state.xml?relay1State=1 HTTP/1.1");

// Relay 1 on the box of the test, normally open, active at red: GREEN sends relay1State=0 and RED, the stop
// request, relay1State=1.
class DoorSettings : public AccessPage {
protected:
    TReportingLiveForm& openDoor(const QString& limit)
    {
        writeReporting("OccupancyLimitMALLX", limit);
        relay(1, "127.0.0.1", "O", "RED", 1);
        return openPage();
    }

    int stopRequestsSince(int from) const { return int(linesSince(from).count(StopRequest)); }
};

} // namespace

// Nobody is inside. A limit typed with blanks around it is taken; any other text that is not a whole number
// from 0 up is refused with a message, the dialog keeping what was typed, and Cancel then keeps the limit:
// the light stays green and the box never gets the stop request.
TEST_F(DoorSettings, EachLimitEntryIsTakenAsMeantOrRefused)
{
    auto& window = openDoor("100");
    ASSERT_EQ(window.LightState, "GREEN");
    struct Case {
        const char* typed;
        std::optional<int> taken;
    };
    const Case cases[] = {
        { "500 ", 500 },
        { " 42", 42 },
        { "\t250\t", 250 },
        { "007", 7 },
        { "2147483647", 2147483647 },
        { "1,000", std::nullopt },
        { "abc", std::nullopt },
        { "-5", std::nullopt },
        { "+5", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "12.5", std::nullopt },
        { "5 0", std::nullopt },
        { "0x10", std::nullopt },
        { "2147483648", std::nullopt },
        { "99999999999", std::nullopt },
    };
    int32_t stored = 100;
    for (const Case& c : cases) {
        const int requestsBefore = int(box.requests().size());
        const int boxesBefore = int(errorBoxes.size());
        QString leftTyped;
        pelm::setModalHandler([&](QDialog* dialog) {
            auto* form = static_cast<TOccLimitForm*>(dialog);
            form->OccLimitEdit->setText(QString::fromLatin1(c.typed));
            // The dialog is reused: its result stays from the last showing until OK or Cancel sets it.
            form->setResult(QDialog::Rejected);
            form->OkButtonClick();
            if (form->result() != QDialog::Accepted) {
                leftTyped = form->OccLimitEdit->text();
                form->CancelButtonClick();
            }
            return form->result();
        });
        window.AccessOccLimitImageClick();
        if (c.taken)
            stored = *c.taken;
        EXPECT_EQ(window.SiteOccupancyLimit, stored) << c.typed;
        EXPECT_EQ(window.AccessOccLimitEdit->text(), QString::number(stored)) << c.typed;
        EXPECT_EQ(readReporting("OccupancyLimitMALLX"), QString::number(stored)) << c.typed;
        EXPECT_EQ(window.LightState, "GREEN") << c.typed;
        EXPECT_EQ(stopRequestsSince(requestsBefore), 0) << c.typed;
        if (c.taken) {
            EXPECT_EQ(int(errorBoxes.size()), boxesBefore) << c.typed;
        } else {
            ASSERT_EQ(int(errorBoxes.size()), boxesBefore + 1) << c.typed;
            EXPECT_TRUE(errorBoxes.last().contains(QStringLiteral("whole number from 0 up"))) << c.typed;
            EXPECT_TRUE(errorBoxes.last().contains(QLatin1Char('"') + QString::fromLatin1(c.typed) + QLatin1Char('"')))
                << c.typed;
            EXPECT_EQ(leftTyped, QString::fromLatin1(c.typed));
        }
    }

    // The amber limit is held to the same rule; the limit typed beside it is not taken either.
    pelm::setModalHandler([](QDialog* dialog) {
        auto* form = static_cast<TOccLimitForm*>(dialog);
        form->OccLimitEdit->setText("300");
        form->OccAmberLimitEdit->setText("2OO");
        form->setResult(QDialog::Rejected);
        form->OkButtonClick();
        const int result = form->result();
        form->CancelButtonClick();
        return result;
    });
    window.AccessOccLimitImageClick();
    EXPECT_EQ(window.SiteOccupancyLimit, stored);
    EXPECT_EQ(readReporting("OccupancyAmberLimitMALLX"), "0");

    // Only a limit of 0, asked for, shuts the door with nobody inside.
    const int requestsBefore = int(box.requests().size());
    pelm::setModalHandler([](QDialog* dialog) {
        auto* form = static_cast<TOccLimitForm*>(dialog);
        form->OccLimitEdit->setText(" 0 ");
        form->OccAmberLimitEdit->setText("0");
        form->OkButtonClick();
        return form->result();
    });
    window.AccessOccLimitImageClick();
    EXPECT_EQ(window.SiteOccupancyLimit, 0);
    EXPECT_EQ(window.LightState, "RED");
    EXPECT_EQ(stopRequestsSince(requestsBefore), 1);
}

// An address is taken with the blanks around it removed, or refused with what the relay manager takes; the
// file keeps what it held, and the box of a taken address is switched.
TEST_F(DoorSettings, EachRelayAddressIsTakenAsMeantOrRefused)
{
    FakeRelayBox otherBox(QHostAddress(QStringLiteral("127.0.0.5")), 0);
    ASSERT_TRUE(otherBox.listening());
    otherBox.answer("200 OK", StateBody);
    writeReporting("OccupancyLimitMALLX", "100");
    relay(1, "127.0.0.1", "O", "RED", 1);
    auto& window = openPage();
    window.RelayPort = otherBox.port();
    struct Case {
        const char* typed;
        const char* stored; // nullptr: refused
    };
    const Case cases[] = {
        { "127.0.0.5 ", "127.0.0.5" },
        { " 127.0.0.5", "127.0.0.5" },
        { "localhost", nullptr },
        { "300.1.1.1", nullptr },
        { "0.0.0.0", nullptr },
        { "", nullptr },
        { "127.0.0", nullptr },
        { "127.0.0.5.6", nullptr },
        { "127.0.0.5x", nullptr },
        { "+127.0.0.5", nullptr },
        { "127.0.0.5:80", nullptr },
        { "127.0. 0.5", nullptr },
    };
    for (const Case& c : cases) {
        writeReporting("WebRelay1IP", "127.0.0.1");
        const int boxesBefore = int(errorBoxes.size());
        const int requestsBefore = int(otherBox.requests().size());
        pelm::setModalHandler([&c](QDialog* dialog) {
            auto* form = static_cast<TAccessControlConfigForm*>(dialog);
            form->WebRelay1IPEdit->setText(QString::fromLatin1(c.typed));
            form->setResult(QDialog::Rejected);
            form->OkButtonClick();
            const int result = form->result();
            if (result != QDialog::Accepted) {
                EXPECT_EQ(form->WebRelay1IPEdit->text(), QString::fromLatin1(c.typed));
                form->CancelButtonClick();
            }
            return result;
        });
        window.EntryControlConfigImageClick();
        if (c.stored) {
            EXPECT_EQ(readReporting("WebRelay1IP"), c.stored) << c.typed;
            EXPECT_EQ(int(errorBoxes.size()), boxesBefore) << c.typed;
            // Switched again after OK, at the address taken.
            EXPECT_EQ(int(otherBox.requests().size()), requestsBefore + 1) << c.typed;
        } else {
            EXPECT_EQ(readReporting("WebRelay1IP"), "127.0.0.1") << c.typed;
            ASSERT_EQ(int(errorBoxes.size()), boxesBefore + 1) << c.typed;
            EXPECT_TRUE(errorBoxes.last().contains(QStringLiteral("four numbers from 0 to 255"))) << c.typed;
            EXPECT_TRUE(errorBoxes.last().contains(QStringLiteral("web relay 1"))) << c.typed;
            EXPECT_EQ(int(otherBox.requests().size()), requestsBefore) << c.typed;
        }
    }
}

// The dialog shows what the file holds, good or not, so OK never erases an address the operator did not
// touch; unticking the relay is how it is removed.
TEST_F(DoorSettings, TheDialogShowsTheStoredAddressAndOkKeepsIt)
{
    TAccessControlConfigForm& dialog = *settingsDialog;
    for (const char* stored : { "localhost", "300.1.1.1", "127.0.0.5 " }) {
        writeReporting("WebRelay1IP", stored);
        dialog.LoadSettings();
        EXPECT_TRUE(dialog.UseWebRelay1CheckBox->isChecked()) << stored;
        EXPECT_TRUE(dialog.WebRelay1IPEdit->isEnabled()) << stored;
        EXPECT_EQ(dialog.WebRelay1IPEdit->text(), stored);
        dialog.setResult(QDialog::Rejected);
        dialog.OkButtonClick();
        const bool usable = QString::fromLatin1(stored).trimmed() == QLatin1String("127.0.0.5");
        EXPECT_EQ(dialog.result() == QDialog::Accepted, usable) << stored;
        EXPECT_EQ(readReporting("WebRelay1IP"), usable ? "127.0.0.5" : stored) << stored;
    }
    writeReporting("WebRelay1IP", "localhost");
    dialog.LoadSettings();
    dialog.UseWebRelay1CheckBox->click();
    dialog.OkButtonClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(readReporting("WebRelay1IP"), "<none>");
}

// A relay that cannot be switched (an address no box has, an HTTP error, no answer) is said in the message
// log when it starts failing, not at every change of the light, and said again once it is switched again.
TEST_F(DoorSettings, AnUnswitchableRelayIsSaidOncePerChange)
{
    writeReporting("OccupancyLimitMALLX", "100");
    relay(1, "127.0.0.1", "O", "RED", 1);
    relay(2, "localhost", "O", "RED", 2);
    box.answer("404 Not Found", "no such page");
    auto& window = openPage();
    // Only the changes of the test: the page's own tick would bring changes of its own while a request waits.
    window.LiveTabTimer->stop();
    for (int occupancy : { 100, 10, 120, 5, 100, 0 })
        window.UpdateAccessControlDisplay(occupancy, occupancy, 0, at(15, 10).value());
    ASSERT_EQ(logLines.size(), 2) << logLines.join('\n').toStdString();
    logLines.sort();
    EXPECT_TRUE(logLines[0].startsWith("Web relay 1 at \"127.0.0.1\" could not be switched: http://127.0.0.1:"))
        << logLines[0].toStdString();
    EXPECT_TRUE(logLines[0].contains("relay1State=")) << logLines[0].toStdString();
    EXPECT_TRUE(logLines[1].startsWith("Web relay 2 at \"localhost\" could not be switched: this is not an IP"))
        << logLines[1].toStdString();

    box.answer("200 OK", StateBody);
    window.UpdateAccessControlDisplay(100, 100, 0, at(15, 10).value());
    window.UpdateAccessControlDisplay(1, 1, 0, at(15, 10).value());
    ASSERT_EQ(logLines.size(), 3);
    EXPECT_EQ(logLines[2], "Web relay 1 at 127.0.0.1 is switched again.");

    // A box that does not answer at all.
    FakeRelayBox silentBox;
    silentBox.silent();
    window.RelayPort = silentBox.port();
    window.UpdateAccessControlDisplay(100, 100, 0, at(15, 10).value());
    window.UpdateAccessControlDisplay(1, 1, 0, at(15, 10).value());
    ASSERT_EQ(logLines.size(), 4);
    EXPECT_TRUE(logLines[3].startsWith("Web relay 1 at \"127.0.0.1\" could not be switched"));
    EXPECT_EQ(silentBox.requests().size(), 2);
}

// With the settings folder unwritable (a file in its place), each dialog says so with the system's reason,
// stays open, and the page goes on with what is stored.
TEST_F(DoorSettings, FailedSavesAreSaidAndNothingIsShownAsStored)
{
    auto& window = openDoor("100");
    const int requestsAfterOpening = int(box.requests().size());

    // The limit dialog.
    pelm::setModalHandler([this](QDialog* dialog) {
        auto* form = static_cast<TOccLimitForm*>(dialog);
        form->OccLimitEdit->setText("5");
        form->setResult(QDialog::Rejected);
        {
            testsupport::FolderTakenByFile taken(folder.path());
            EXPECT_TRUE(taken.taken());
            form->OkButtonClick();
        }
        const int result = form->result();
        EXPECT_NE(result, QDialog::Accepted);
        EXPECT_EQ(form->OccLimitEdit->text(), "5");
        form->CancelButtonClick();
        return result;
    });
    window.AccessOccLimitImageClick();
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains(folder.file("PelmControl.xml"))) << errorBoxes[0].toStdString();
    EXPECT_TRUE(errorBoxes[0].contains("could not be written")) << errorBoxes[0].toStdString();
    EXPECT_EQ(window.SiteOccupancyLimit, 100);
    EXPECT_EQ(window.AccessOccLimitEdit->text(), "100");
    EXPECT_EQ(readReporting("OccupancyLimitMALLX"), "100");

    // The access-control dialog.
    pelm::setModalHandler([this](QDialog* dialog) {
        auto* form = static_cast<TAccessControlConfigForm*>(dialog);
        form->AccessControlAvailableEdit->setText("Places");
        form->WebRelay1RelayNumberComboBox->setCurrentIndex(4);
        form->setResult(QDialog::Rejected);
        {
            testsupport::FolderTakenByFile taken(folder.path());
            form->OkButtonClick();
        }
        const int result = form->result();
        EXPECT_NE(result, QDialog::Accepted);
        form->CancelButtonClick();
        return result;
    });
    window.EntryControlConfigImageClick();
    ASSERT_EQ(errorBoxes.size(), 2);
    EXPECT_TRUE(errorBoxes[1].contains("could not be written"));
    EXPECT_NE(window.AccessControlAvailableLabel->text(), "Places");
    EXPECT_EQ(readReporting("WebRelay1RelayNumber"), "1");
    EXPECT_EQ(int(box.requests().size()), requestsAfterOpening);

    // The factor dialog.
    TOccupancyFactoringForm factors;
    factors.InDirectionFactorEdit->setText("2");
    factors.OutDirectionFactorEdit->setText("1.0");
    {
        testsupport::FolderTakenByFile taken(folder.path());
        factors.OKAdvGlassButtonClick();
    }
    EXPECT_NE(factors.result(), QDialog::Accepted);
    ASSERT_EQ(errorBoxes.size(), 3);
    EXPECT_TRUE(errorBoxes[2].contains("could not be written"));
    EXPECT_EQ(readReporting("InOccupancyAdjustmentFactor"), "<none>");
    // Once the file can be written, the same OK saves.
    factors.OKAdvGlassButtonClick();
    EXPECT_EQ(factors.result(), QDialog::Accepted);
    EXPECT_EQ(readReporting("InOccupancyAdjustmentFactor"), "2");
}

// A settings file cut short: the dialogs say so instead of showing defaults as stored, and OK writes
// nothing over it; the page says it once in the message log.
TEST_F(DoorSettings, ADamagedSettingsFileIsSaidAndNotWrittenOver)
{
    writeReporting("OccupancyLimitMALLX", "100");
    relay(1, "127.0.0.1", "O", "RED", 1);
    auto& window = openPage();
    const int requestsAfterOpening = int(box.requests().size());
    QByteArray whole = testsupport::readFile(folder.file("PelmControl.xml"));
    const QByteArray half = whole.left(whole.size() / 2);
    ASSERT_TRUE(testsupport::writeFile(folder.file("PelmControl.xml"), half));

    TAccessControlConfigForm& dialog = *settingsDialog;
    dialog.LoadSettings();
    EXPECT_FALSE(dialog.SettingsProblemLabel->isHidden());
    EXPECT_TRUE(dialog.SettingsProblemLabel->text().contains(folder.file("PelmControl.xml") + " cannot be read: "));
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    if (!keep.isEmpty()) {
        dialog.show();
        dialog.grab().save(keep + QStringLiteral("/AccessControlConfigForm-damaged.png"));
        dialog.hide();
    }
    dialog.OkButtonClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains("Nothing was saved"));

    TOccupancyFactoringForm factors;
    factors.OKAdvGlassButtonClick();
    EXPECT_NE(factors.result(), QDialog::Accepted);
    EXPECT_EQ(errorBoxes.size(), 2);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmControl.xml")), half);

    for (int occupancy : { 100, 10, 120 })
        window.UpdateAccessControlDisplay(occupancy, occupancy, 0, at(15, 10).value());
    ASSERT_EQ(logLines.size(), 1) << logLines.join('\n').toStdString();
    EXPECT_TRUE(logLines[0].startsWith(folder.file("PelmControl.xml") + " cannot be read: not well-formed XML"));
    EXPECT_EQ(int(box.requests().size()), requestsAfterOpening);

    // Repaired, it reads again and a later damage is said again.
    ASSERT_TRUE(testsupport::writeFile(folder.file("PelmControl.xml"), whole));
    dialog.LoadSettings();
    EXPECT_TRUE(dialog.SettingsProblemLabel->isHidden());
    window.UpdateAccessControlDisplay(10, 10, 0, at(15, 10).value());
    ASSERT_TRUE(testsupport::writeFile(folder.file("PelmControl.xml"), "garbage"));
    window.UpdateAccessControlDisplay(120, 120, 0, at(15, 10).value());
    EXPECT_EQ(logLines.size(), 2);
}
