/*
 * Tests for the access control page of the live reporting window and its dialogs. Values are
 * stored through writeReporting, the page is opened or a dialog is driven, and the outcome is read
 * back from widgets, from readReporting, from the lines the fake relay box received, or from the
 * alarm counters g_alarmPlays and g_alarmFiles. The light is worked out from the site limit, the
 * amber limit and the occupancy passed to UpdateAccessControlDisplay. Each change of light can
 * send relay requests and, on a change to RED, play an alarm. Modal dialogs opened by page clicks
 * are scripted through pelm::setModalHandler, which stands in for the user and returns the
 * dialog's result.
 */
#include "AccessPageFixture.h"

#include "core/PelmStyleClass.h"
#include "reporting/AlarmPlayer.h"
#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"
#include "reporting/TOccupancyFactoringForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>

// Lets googletest print a QRect as "x,y wxh", for example "10,20 30x40", when a comparison of
// rectangles, such as the widget places in CaptionsAndFiguresFitAndStayInPlace, fails.
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

// Checks the light, the places left and the figures for a table of limits and occupancies, one
// UpdateAccessControlDisplay call per case.
TEST_F(AccessPage, LightTable)
{
    auto& window = openPage();
    struct Case {
        int32_t limit, amber, occupancy;
        const char* state;
        const char* light;
        const char* available;
        bool amberShown;
    };
    // The rules the table pins down: GREEN below the amber limit, AMBER from it up to one below
    // the limit, RED at or over the limit. The available count is the limit minus the occupancy,
    // never below zero. For example, 100/80 at 79 gives GREEN with 21 left, and at 130 gives RED
    // with 0. An amber limit of 0 hides the amber figure and never gives AMBER. A negative one
    // keeps the figure shown, yet 99 of 100 is still GREEN.
    const Case cases[] = {
        { 100, 80, 79, "GREEN", "go", "21", true },
        { 100, 80, 80, "AMBER", "amber", "20", true },
        { 100, 80, 99, "AMBER", "amber", "1", true },
        { 100, 80, 100, "RED", "stop", "0", true },
        { 100, 80, 130, "RED", "stop", "0", true },
        { 100, 0, 99, "GREEN", "go", "1", false },
        { 100, 0, 100, "RED", "stop", "0", false },
        { 100, -5, 99, "GREEN", "go", "1", true },
        // No limit stored for the site: the door is shut.
        { 0, 0, 0, "RED", "stop", "0", false },
    };
    for (const Case& c : cases) {
        window.SiteOccupancyLimit = c.limit;
        window.SiteAmberLimit = c.amber;
        // In count 140 and out count -3 are the same in every case, so their display is checked
        // once after the loop.
        window.UpdateAccessControlDisplay(c.occupancy, 140, -3, at(15, 9, 5, 7).value());
        const std::string label
            = std::to_string(c.limit) + "/" + std::to_string(c.amber) + " at " + std::to_string(c.occupancy);
        EXPECT_EQ(window.LightState, c.state) << label;
        EXPECT_EQ(visibleLight(), c.light) << label;
        EXPECT_EQ(window.AvailableLabel->text(), c.available) << label;
        EXPECT_EQ(window.AccessControlAmberLimitEdit->isVisibleTo(&window), c.amberShown) << label;
        // The limit figure shows the stored limit as it is, 0 included, and does not depend on the
        // light.
        EXPECT_EQ(window.AccessOccLimitEdit->text(), QString::number(c.limit)) << label;
        EXPECT_EQ(window.AccessOccupancyEdit->text(), QString::number(c.occupancy)) << label;
    }
    EXPECT_EQ(window.AccessInCountEdit->text(), "140");
    // The negative out count passed in is shown as 0.
    EXPECT_EQ(window.AccessOutCountEdit->text(), "0");
    // The time passed in is shown as a short weekday and hh:mm:ss.
    EXPECT_EQ(window.LastUpdateEdit->text(), "Fri 09:05:07");
}

// Requests go out only when the light changes, one per relay, with the state value of its type and trigger.
TEST_F(AccessPage, RelaysFollowTheLightOnlyOnAChange)
{
    writeReporting("OccupancyLimitMALLX", "100");
    writeReporting("OccupancyAmberLimitMALLX", "80");
    // Relay 1 is normally open ("O"), triggers on RED and drives relay number 3. Relay 2 is
    // normally closed ("C"), triggers on AMBER and has number 0, which gives the plain
    // "relayState" parameter.
    relay(1, "127.0.0.1", "O", "RED", 3);
    relay(2, "127.0.0.1", "C", "AMBER", 0);
    auto& window = openPage();
    // The opening's tick finds GREEN, as before; the opening then puts both boxes into GREEN.
    EXPECT_EQ(window.LightState, "GREEN");
    // The value sent is 1 when the relay's trigger matches the light, turned over for a "C" relay.
    // At GREEN relay 1 is not triggered and gets 0, while relay 2, not triggered but closed type,
    // gets 1.
    EXPECT_EQ(linesSince(0),
        QStringList({ "GET /state.xml?relay3State=0 HTTP/1.1", "GET /state.xml?relayState=1 HTTP/1.1" }));

    struct Step {
        int occupancy;
        QStringList lines;
    };
    // At 80 (AMBER) relay 2 is triggered and its closed type sends 0. At 100 (RED) relay 1 is
    // triggered and sends 1, while relay 2 is no longer triggered and sends 1. The steps at 85,
    // 101 and 11 keep the light of the step before them, so no line is expected.
    const Step steps[] = {
        { 80, { "GET /state.xml?relay3State=0 HTTP/1.1", "GET /state.xml?relayState=0 HTTP/1.1" } },
        { 85, {} },
        { 100, { "GET /state.xml?relay3State=1 HTTP/1.1", "GET /state.xml?relayState=1 HTTP/1.1" } },
        { 101, {} },
        { 10, { "GET /state.xml?relay3State=0 HTTP/1.1", "GET /state.xml?relayState=1 HTTP/1.1" } },
        { 11, {} },
    };
    for (const Step& step : steps) {
        // Counting the requests already received lets linesSince return only those this step
        // causes.
        const int before = int(box.requests().size());
        // The in count equals the occupancy and the out count is zero, so the figures stay
        // consistent.
        window.UpdateAccessControlDisplay(step.occupancy, step.occupancy, 0, at(15, 10).value());
        EXPECT_EQ(linesSince(before), step.lines) << step.occupancy;
    }
    // The switching requests are sent with a no-cache header.
    EXPECT_TRUE(box.requests().back().hasHeader("Pragma: no-cache"));
}

// Which relays take part: a valid address, exactly "O" or "C", never 0.0.0.0; the keys are read at each
// switching.
TEST_F(AccessPage, RelaysThatTakePart)
{
    auto& window = openPage();
    struct Case {
        QString address, type;
        int requests;
        bool result;
    };
    const Case cases[] = {
        { "127.0.0.1", "O", 1, true },
        { "127.0.0.1", "C", 1, true },
        { "127.0.0.1", "o", 0, true },
        { "127.0.0.1", "X", 0, true },
        { "0.0.0.0", "O", 0, true },
        { "", "O", 0, true },
        // Addresses no box can be reached at: refused without a request, and the switching fails.
        { "box.local", "O", 0, false },
        { "999.1.1.1", "O", 0, false },
    };
    for (const Case& c : cases) {
        // Relay 1 is written afresh in every round, with relay number 2. That the outcome follows
        // each round's values shows the keys are read at each switching and not kept from the
        // opening.
        relay(1, c.address, c.type, "RED", 2);
        const int before = int(box.requests().size());
        QString error;
        EXPECT_EQ(window.SwitchAccessControlRelays("RED", error), c.result) << c.address.toStdString();
        // Without a request for a refused relay, the difference stays 0.
        EXPECT_EQ(int(box.requests().size()) - before, c.requests) << c.address.toStdString() << c.type.toStdString();
    }
    // A box that does not answer fails the switching; the other relay is still switched.
    FakeRelayBox silentBox;
    silentBox.silent();
    relay(1, "127.0.0.1", "O", "RED", 1);
    relay(2, "127.0.0.1", "O", "RED", 2);
    window.RelayPort = silentBox.port();
    QString error;
    EXPECT_FALSE(window.SwitchAccessControlRelays("GREEN", error));
    // Both relays were tried although the first got no answer.
    EXPECT_EQ(silentBox.requests().size(), 2);
    // The relay number just written for relay 2 is the one the window holds after the switching.
    EXPECT_EQ(window.Relay2Number, 2);
}

// The alarm plays once for each change into RED and never while the light stays RED.
TEST_F(AccessPage, AlarmOncePerChangeToRed)
{
    writeReporting("OccupancyLimitMALLX", "100");
    writeReporting("OccupancyAmberLimitMALLX", "80");
    auto& window = openPage();
    struct Step {
        int occupancy;
        int plays;
    };
    // 80 is AMBER (no play), 100 turns RED (1), 120 stays RED (still 1), 90 goes back to AMBER,
    // 100 is RED again (2), 10 is GREEN, and 100 gives the third play.
    const Step steps[] = { { 80, 0 }, { 100, 1 }, { 120, 1 }, { 90, 1 }, { 100, 2 }, { 10, 2 }, { 100, 3 } };
    for (const Step& step : steps) {
        window.UpdateAccessControlDisplay(step.occupancy, step.occupancy, 0, at(15, 10).value());
        EXPECT_EQ(g_alarmPlays, step.plays) << step.occupancy;
    }
    ASSERT_FALSE(g_alarmFiles.isEmpty());
    // The sound played is occupancyalarm.mp3 from the test folder.
    EXPECT_EQ(g_alarmFiles.front(), folder.file("occupancyalarm.mp3"));

    // Without the sound file the light still changes, silently.
    QFile::remove(folder.file("occupancyalarm.mp3"));
    // Going to GREEN first makes the next call a real change into RED, so only the missing file
    // can keep the count at 3.
    window.UpdateAccessControlDisplay(10, 10, 0, at(15, 10).value());
    window.UpdateAccessControlDisplay(100, 100, 0, at(15, 10).value());
    EXPECT_EQ(window.LightState, "RED");
    EXPECT_EQ(g_alarmPlays, 3);
}

TEST_F(AccessPage, LookKeys)
{
    // A 7x5 picture, so a loaded image is told from the default one by its size.
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(folder.file("go.png")));
    ASSERT_TRUE(picture.save(folder.file("person.png")));
    // Colours stored as "$00BBGGRR" are read with the last byte as red. "$00112233" becomes
    // QColor(0x33, 0x22, 0x11), and "$000000FF" becomes pure red.
    writeReporting("AccessControlPanelColour", "$00112233");
    writeReporting("AccessControlTextHighlightColour", "$000000FF");
    writeReporting("AccessControlTextColour", "clCream");
    writeReporting("AccessControlLimitText", "Plafond");
    // An empty caption counts as unset: EntryLabel keeps "Entry", just as ExitLabel keeps "Exit"
    // with no key at all.
    writeReporting("AccessControlEntryText", "");
    writeReporting("AccessControlOccLimitLabel", "Max people");
    writeReporting("AccessControlOkButton", "Go");
    writeReporting("AccessControlResetOccLabel", "Start again at");
    writeReporting("AccessControlOccAmberLimitLabel", "Nearly full");
    writeReporting("AccessControlGoImage", folder.file("go.png"));
    writeReporting("AccessControlPersonImage", folder.file("person.png"));
    // A stop picture that does not exist must leave the picture already shown.
    writeReporting("AccessControlStopImage", folder.file("missing.png"));
    // The stored message uses CRLF line ends and a right-to-left line. It must come out as three
    // blocks with LF separators.
    writeReporting("AccessControlMessage", "Hello\r\nשלום\r\nWorld");
    writeReporting("AccessControlMessageFontSize", "40");
    writeReporting("AccessControlShowMessage", "Y");
    auto& window = openPage();
    // The stop picture's cache key is taken before the reload, so an unchanged key proves the
    // missing file replaced nothing.
    const qint64 stopPicture = window.AccessControlStopImage->pixmap().cacheKey();
    window.LoadAccessControlLook();

    EXPECT_EQ(window.AccessLeftPanel->palette().color(QPalette::Window), QColor(0x33, 0x22, 0x11));
    // The panel colour is used both for the left panel and as the base of the occupancy figure.
    EXPECT_EQ(window.AccessOccupancyEdit->palette().color(QPalette::Base), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(window.AvailableLabel->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    // The text colour goes to the captions, with "clCream" as (0xFF, 0xFB, 0xF0). The highlight
    // colour goes to the available count.
    EXPECT_EQ(window.EntryLabel->palette().color(QPalette::WindowText), QColor(0xFF, 0xFB, 0xF0));
    // The limit keeps its default red.
    EXPECT_EQ(window.AccessOccLimitEdit->palette().color(QPalette::Text), QColor(230, 0, 0));
    EXPECT_EQ(window.LimitLabel->text(), "Plafond");
    EXPECT_EQ(window.EntryLabel->text(), "Entry");
    EXPECT_EQ(window.ExitLabel->text(), "Exit");
    EXPECT_EQ(limitDialog->OccLimitLabel->text(), "Max people");
    EXPECT_EQ(limitDialog->OkButton->text(), "Go");
    // One OK caption key sets the OK button of both the limit and the reset dialog, while the
    // reset dialog's Cancel keeps its default.
    EXPECT_EQ(resetDialog->OkButton->text(), "Go");
    EXPECT_EQ(resetDialog->CancelButton->text(), "Cancel");
    EXPECT_EQ(resetDialog->ResetOccLabel->text(), "Start again at");
    EXPECT_EQ(limitDialog->AmberLimitLabel->text(), "Nearly full");
    EXPECT_EQ(window.AccessControlGoImage->pixmap().size(), QSize(7, 5));
    // The person picture is used for both the in and the out figure.
    EXPECT_EQ(window.PersonInImage->pixmap().size(), QSize(7, 5));
    EXPECT_EQ(window.PersonOutImage->pixmap().size(), QSize(7, 5));
    EXPECT_EQ(window.AccessControlStopImage->pixmap().cacheKey(), stopPicture);
    EXPECT_EQ(window.AccessControlMessageRichEdit->document()->blockCount(), 3);
    EXPECT_EQ(window.AccessControlMessageRichEdit->toPlainText(), QString::fromUtf8("Hello\nשלום\nWorld"));
    EXPECT_EQ(window.AccessControlMessageRichEdit->font().pixelSize(), 40);
    EXPECT_TRUE(window.ShowWelcomeMessage);
    EXPECT_TRUE(window.AccessRightPanel->isVisibleTo(&window));

    // Only an exactly empty value counts as shown. "N" and lowercase "y" both hide the welcome
    // panel, so the match against "Y" is exact.
    for (const char* value : { "N", "y", "" }) {
        writeReporting("AccessControlShowMessage", value);
        window.LoadAccessControlLook();
        // An empty value reads as the default "Y".
        const bool shown = QLatin1String(value).isEmpty();
        EXPECT_EQ(window.ShowWelcomeMessage, shown) << value;
        EXPECT_EQ(window.AccessRightPanel->isVisibleTo(&window), shown) << value;
    }
}

// With nothing stored, the page shows the nine-line greeting and the default colours.
TEST_F(AccessPage, DefaultLookShowsTheNineGreetings)
{
    auto& window = openPage();
    const QStringList lines = window.AccessControlMessageRichEdit->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], "Welcome");
    EXPECT_EQ(lines[2], QString::fromUtf8("ようこそ"));
    EXPECT_EQ(lines[8], QString::fromUtf8("歡迎"));
    // The default panel colour (47, 50, 57) is the "$0039322F" the settings dialog shows: 0x2F =
    // 47 red, 0x32 = 50 green, 0x39 = 57 blue.
    EXPECT_EQ(window.AccessLeftPanel->palette().color(QPalette::Window), QColor(47, 50, 57));
    EXPECT_EQ(window.AvailableLabel->palette().color(QPalette::WindowText), QColor(0, 0xFF, 0xFF));
    EXPECT_TRUE(window.AccessRightPanel->isVisibleTo(&window));
}

// The dialog's defaults, what it makes of odd stored values, and what OK writes back.
TEST_F(AccessPage, SettingsDialogRoundTrip)
{
    TAccessControlConfigForm& dialog = *settingsDialog;
    // Nothing is stored yet, so this first load shows the dialog's defaults.
    dialog.LoadSettings();
    EXPECT_FALSE(dialog.UseWebRelay1CheckBox->isChecked());
    EXPECT_FALSE(dialog.WebRelay1IPEdit->isEnabled());
    EXPECT_FALSE(dialog.WebRelay1TypeRadioGroup->isEnabled());
    EXPECT_TRUE(dialog.WebRelay1TriggerRedRadioButton->isChecked());
    EXPECT_TRUE(dialog.WebRelay1TypeOpen->isChecked());
    // The relay number chooser starts at index 1. The later round shows the index is also the
    // number written, for example "-1" for -1 and "0" for 0.
    EXPECT_EQ(dialog.WebRelay1RelayNumberComboBox->currentIndex(), 1);
    EXPECT_EQ(pelm::colourToText(TAccessControlConfigForm::ShapeColour(dialog.BackPanelColourShape)), "$0039322F");
    EXPECT_EQ(pelm::colourToText(TAccessControlConfigForm::ShapeColour(dialog.TextHighlightColourShape)), "clAqua");
    EXPECT_EQ(pelm::colourToText(TAccessControlConfigForm::ShapeColour(dialog.FontColourShape)), "clCream");
    EXPECT_TRUE(dialog.ShowTextPanelCheckBox->isChecked());
    EXPECT_EQ(dialog.MessageFontSizeSpinEdit->value(), 27);
    EXPECT_EQ(dialog.MessageRichEdit->toPlainText(), defaultAccessControlMessage());

    writeReporting("WebRelay1IP", "10.0.0.7");
    // Trigger and type are stored in lowercase here. They are matched without regard to case, yet
    // written back in uppercase.
    writeReporting("WebRelay1TriggerType", "amber");
    writeReporting("WebRelay1RelayType", "c");
    // Relay number 20 has no entry in the chooser, so no entry is selected (-1), and OK then
    // writes "-1".
    writeReporting("WebRelay1RelayNumber", "20");
    writeReporting("WebRelay2IP", "not an address");
    writeReporting("WebRelay2RelayNumber", "0");
    writeReporting("AccessControlLimitText", "Plafond");
    writeReporting("AccessControlTextColour", "$00010203");
    writeReporting("AccessControlMessage", "One\nTwo");
    dialog.LoadSettings();
    EXPECT_TRUE(dialog.UseWebRelay1CheckBox->isChecked());
    EXPECT_TRUE(dialog.WebRelay1IPEdit->isEnabled());
    EXPECT_EQ(dialog.WebRelay1IPEdit->text(), "10.0.0.7");
    EXPECT_TRUE(dialog.WebRelay1TriggerAmberRadioButton->isChecked());
    EXPECT_TRUE(dialog.WebRelay1TypeClosed->isChecked());
    EXPECT_EQ(dialog.WebRelay1RelayNumberComboBox->currentIndex(), -1);
    // What the file holds, also an address no box has: shown empty, OK would erase it unseen.
    EXPECT_TRUE(dialog.UseWebRelay2CheckBox->isChecked());
    EXPECT_EQ(dialog.WebRelay2IPEdit->text(), "not an address");
    // Relay number "0" selects index 0.
    EXPECT_EQ(dialog.WebRelay2RelayNumberComboBox->currentIndex(), 0);
    EXPECT_EQ(dialog.LimitEdit->text(), "Plafond");

    // The check box enables its group; the address typed stays.
    dialog.UseWebRelay2CheckBox->click();
    EXPECT_FALSE(dialog.WebRelay2IPEdit->isEnabled());
    EXPECT_FALSE(dialog.WebRelay2TriggerAmberRadioButton->isEnabled());
    dialog.UseWebRelay2CheckBox->click();
    EXPECT_TRUE(dialog.WebRelay2IPEdit->isEnabled());
    EXPECT_TRUE(dialog.WebRelay2TriggerAmberRadioButton->isEnabled());
    dialog.WebRelay2IPEdit->setText(" 192.168.1.30 ");
    dialog.UseWebRelay2CheckBox->click();
    EXPECT_FALSE(dialog.WebRelay2IPEdit->isEnabled());
    dialog.UseWebRelay2CheckBox->click();
    // Toggling the check box off and on keeps the typed address, blanks included, until OK.
    EXPECT_EQ(dialog.WebRelay2IPEdit->text(), " 192.168.1.30 ");

    // The choosers are asked; a cancelled one changes nothing.
    dialog.ChooseColour = [](QWidget*, int& colour) {
        colour = 0x00C0FFEE;
        return true;
    };
    // The shape handed to the handler decides which colour changes. Passing the text colour shape
    // sets AccessControlTextColour, while the panel colour keeps its default "$0039322F".
    dialog.BackPanelColourShapeMouseDown(dialog.TextColourShape);
    dialog.ChoosePicture = [this](QWidget*) { return folder.file("logo.png"); };
    dialog.CompanyLogoImageButtonClick();
    // A chooser returning an empty path counts as cancelled, so the go picture keeps "kept.png".
    dialog.ChoosePicture = [](QWidget*) { return QString(); };
    dialog.GoImageEdit->setText("kept.png");
    dialog.GoImageSelectButtonClick();
    // The limit caption is cleared and the exit caption set, to check that only a non-empty
    // caption is written.
    dialog.LimitEdit->clear();
    dialog.ExitEdit->setText("Out");

    dialog.OkButtonClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(readReporting("WebRelay1IP"), "10.0.0.7");
    EXPECT_EQ(readReporting("WebRelay1TriggerType"), "AMBER");
    EXPECT_EQ(readReporting("WebRelay1RelayType"), "C");
    EXPECT_EQ(readReporting("WebRelay1RelayNumber"), "-1");
    // The blanks around an address are taken away.
    EXPECT_EQ(readReporting("WebRelay2IP"), "192.168.1.30");
    EXPECT_EQ(dialog.WebRelay2IPEdit->text(), "192.168.1.30");
    EXPECT_EQ(readReporting("WebRelay2TriggerType"), "RED");
    EXPECT_EQ(readReporting("WebRelay2RelayType"), "O");
    EXPECT_EQ(readReporting("WebRelay2RelayNumber"), "0");
    // The chosen colour 0x00C0FFEE is written as "$" followed by eight hex digits.
    EXPECT_EQ(readReporting("AccessControlTextColour"), "$00C0FFEE");
    EXPECT_EQ(readReporting("AccessControlPanelColour"), "$0039322F");
    EXPECT_EQ(readReporting("AccessControlGoImage"), "kept.png");
    // An empty path is written too (it reads back as the default).
    const QByteArray file = testsupport::readFile(folder.file("PelmControl.xml"));
    EXPECT_TRUE(file.contains("AccessControlStopImage"));
    EXPECT_EQ(readReporting("AccessControlLogo"), folder.file("logo.png"));
    EXPECT_EQ(readReporting("AccessControlShowMessage"), "Y");
    EXPECT_EQ(readReporting("AccessControlMessageFontSize"), "27");
    // A cleared text is not written: the stored one stays.
    EXPECT_EQ(readReporting("AccessControlLimitText"), "Plafond");
    EXPECT_EQ(readReporting("AccessControlExitText"), "Out");
    // The entry caption was left empty and the amber picture never set, so neither key appears in
    // the file.
    EXPECT_FALSE(file.contains("AccessControlEntryText"));
    EXPECT_FALSE(file.contains("AccessControlAmberImage"));
    EXPECT_EQ(readReporting("AccessControlMessage").split("\n").size(), 2);
    // The message may be stored with CR characters, but it keeps exactly the two lines loaded.
    EXPECT_EQ(readReporting("AccessControlMessage").remove('\r'), "One\nTwo");

    // Cancel writes nothing.
    const QByteArray before = testsupport::readFile(folder.file("PelmControl.xml"));
    dialog.LoadSettings();
    dialog.ShowTextPanelCheckBox->setChecked(false);
    dialog.CancelButtonClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(testsupport::readFile(folder.file("PelmControl.xml")), before);
}

// The cog opens the dialog; after OK the page takes the new look and switches its relays again.
TEST_F(AccessPage, SettingsClickReloadsAndSwitches)
{
    writeReporting("OccupancyLimitMALLX", "100");
    auto& window = openPage();
    // No relay is configured yet, so opening the page sends nothing.
    EXPECT_TRUE(box.requests().isEmpty());
    pelm::setModalHandler([](QDialog* dialog) {
        auto* settings = static_cast<TAccessControlConfigForm*>(dialog);
        settings->UseWebRelay1CheckBox->click();
        settings->WebRelay1IPEdit->setText("127.0.0.1");
        // Index 4 gives "relay4State" below. The relay is normally open and triggers on RED, so at
        // GREEN it is sent 0.
        settings->WebRelay1RelayNumberComboBox->setCurrentIndex(4);
        settings->AccessControlAvailableEdit->setText("Places");
        settings->OkButtonClick();
        // The handler returns the dialog's result as the modal call would, and the page acts on
        // that result.
        return dialog->result();
    });
    window.EntryControlConfigImageClick();
    EXPECT_EQ(window.AccessControlAvailableLabel->text(), "Places");
    EXPECT_EQ(linesSince(0), QStringList({ "GET /state.xml?relay4State=0 HTTP/1.1" }));

    pelm::setModalHandler([](QDialog* dialog) {
        static_cast<TAccessControlConfigForm*>(dialog)->CancelButtonClick();
        return dialog->result();
    });
    window.EntryControlConfigImageClick();
    // The single request is still the one from OK. A cancelled dialog neither reloads nor
    // switches.
    EXPECT_EQ(box.requests().size(), 1);
}

// The limit dialog stores under the normalised key, which the next opening finds; the page shows the new
// limit at once.
TEST_F(AccessPage, LimitDialogAndClick)
{
    int32_t limit = 3, amber = 1;
    // The site " mall1 " and the suffix "x" are trimmed and uppercased into
    // "OccupancyLimitMALL1X". Setup shows the current limit and amber limit, and OK writes the
    // typed values back into the two variables passed by reference.
    limitDialog->Setup(" mall1 ", "x", "Mall 1", limit, amber);
    EXPECT_EQ(limitDialog->OccLimitEdit->text(), "3");
    EXPECT_EQ(limitDialog->OccAmberLimitEdit->text(), "1");
    EXPECT_EQ(limitDialog->SiteZoneLabel->text(), "Mall 1");
    limitDialog->OccLimitEdit->setText("42");
    limitDialog->OccAmberLimitEdit->setText("30");
    limitDialog->OkButtonClick();
    EXPECT_EQ(limit, 42);
    EXPECT_EQ(amber, 30);
    EXPECT_EQ(readReporting("OccupancyLimitMALL1X"), "42");
    EXPECT_EQ(readReporting("OccupancyAmberLimitMALL1X"), "30");

    // Site MALL1 with counter device D1, made the default site, so the next opening reads the
    // limits just stored.
    addCounters("C2", "MALL1", "Mall 1", { "D1" });
    writeReporting("DefaultSite", "MALL1");
    auto& window = openPage();
    EXPECT_EQ(window.SiteOccupancyLimit, 42);
    EXPECT_EQ(window.SiteAmberLimit, 30);
    EXPECT_EQ(window.LightState, "GREEN");

    // The click: the new limit is kept, shown and ticked at once.
    store()->AddRealTimeCounts("MALL1", "D1", 9, 2, at(15, 10, 0));
    int dialogs = 0;
    pelm::setModalHandler([&dialogs](QDialog* dialog) {
        ++dialogs;
        auto* form = static_cast<TOccLimitForm*>(dialog);
        form->OccLimitEdit->setText("7");
        // An amber limit of 0 hides the amber figure.
        form->OccAmberLimitEdit->setText("0");
        form->OkButtonClick();
        return dialog->result();
    });
    window.AccessOccLimitImageClick();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(window.SiteOccupancyLimit, 7);
    EXPECT_EQ(window.AccessOccLimitEdit->text(), "7");
    EXPECT_FALSE(window.AccessControlAmberLimitEdit->isVisibleTo(&window));
    EXPECT_EQ(window.AccessOccupancyEdit->text(), "7");
    EXPECT_EQ(window.LightState, "RED");
    // The live timer runs again after the dialog.
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    EXPECT_EQ(readReporting("OccupancyLimitMALL1X"), "7");

    // Not over the file store: nothing opens.
    window.HandlerKind = 2;
    window.AccessOccLimitImageClick();
    window.AccessOccImageClick();
    EXPECT_EQ(dialogs, 1);
}

TEST_F(AccessPage, LimitDialogNumbersAndSpins)
{
    int32_t limit = 0, amber = 0;
    limitDialog->Setup("S", "X", "S", limit, amber);
    struct Spin {
        const char* start;
        bool up;
        const char* end;
    };
    // The amber field of the limit dialog and the limit field of the reset dialog spin the same
    // way. Down stops at 0, 5 goes to 4, and 99999 goes up to 100000. Text that is not a number
    // counts as 0 when going up (giving 1) and is left as it is when going down.
    const Spin spins[] = { { "0", false, "0" }, { "5", false, "4" }, { "99999", true, "100000" }, { "abc", true, "1" },
        { "abc", false, "abc" } };
    for (const Spin& s : spins) {
        limitDialog->OccAmberLimitEdit->setText(s.start);
        s.up ? limitDialog->SpinButton2UpClick() : limitDialog->SpinButton2DownClick();
        EXPECT_EQ(limitDialog->OccAmberLimitEdit->text(), s.end) << s.start;
        resetDialog->OccLimitEdit->setText(s.start);
        s.up ? resetDialog->SpinButton1UpClick() : resetDialog->SpinButton1DownClick();
        EXPECT_EQ(resetDialog->OccLimitEdit->text(), s.end) << s.start;
    }

    // Cancel stores nothing and leaves the targets.
    limit = 9;
    limitDialog->Setup("T", "X", "T", limit, amber);
    limitDialog->OccLimitEdit->setText("11");
    limitDialog->CancelButtonClick();
    EXPECT_EQ(limit, 9);
    EXPECT_EQ(readReporting("OccupancyLimitTX"), "<none>");
}

// The reset click resets the site's real-time occupancy to the value typed; the dialog keeps that value.
TEST_F(AccessPage, ResetClick)
{
    writeReporting("OccupancyLimitMALLX", "100");
    // 12 in and 2 out give the occupancy of 10 shown at opening.
    store()->AddRealTimeCounts("MALL", "D1", 12, 2, at(15, 10, 0));
    auto& window = openPage();
    EXPECT_EQ(window.AccessOccupancyEdit->text(), "10");
    pelm::setModalHandler([](QDialog* dialog) {
        auto* form = static_cast<TOccResetForm*>(dialog);
        EXPECT_EQ(form->SiteZoneLabel->text(), "Mall");
        form->OccLimitEdit->setText("4");
        form->OkButtonClick();
        return dialog->result();
    });
    window.AccessOccImageClick();
    EXPECT_EQ(window.AccessOccupancyEdit->text(), "4");
    int in = 0, out = 0, occupancy = 0, counters = 0, today = 0;
    double latest = 0;
    QString name;
    // The store itself now holds the reset occupancy, not just the page figure.
    store()->GetRealTimeCounts("S", "", "MALL", "", "", in, out, occupancy, latest, counters, today, name);
    EXPECT_EQ(occupancy, 4);

    int32_t value = -1;
    // Setup is passed -1, yet the field shows 4, the value typed at the last OK.
    resetDialog->Setup("MALL", "X", "Mall", value);
    EXPECT_EQ(resetDialog->OccLimitEdit->text(), "4");
    resetDialog->CancelButtonClick();
    // Cancel leaves the target variable as it was.
    EXPECT_EQ(value, -1);
}

// While a switch request waits on a box that does not answer, ticks asked for by the timer or a page
// switch do not run: one request and one alarm for the change.
TEST_F(AccessPage, SlowBoxOneRequestAndOneAlarmPerChange)
{
    writeReporting("OccupancyLimitMALLX", "5");
    auto& window = openPage();
    EXPECT_EQ(window.LightState, "GREEN");
    relay(1, "127.0.0.1", "O", "RED", 1);
    // The box stops answering, so the switch into RED blocks inside the tick.
    box.silent();
    store()->AddRealTimeCounts("MALL", "D1", 6, 0, at(15, 10, 0));
    int served = 0;
    QTimer poke;
    // The timer can only fire if the event loop runs while the blocked tick waits. Each firing
    // switches away from the page and back and asks for another tick.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        ++served;
        window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::LivePage);
        window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::AccessControlPage);
        window.LiveTabTimerTimer();
    });
    poke.start(100);
    window.LiveTabTimerTimer();
    poke.stop();
    // More than three firings at 100 ms show the wait lasted over 300 ms with events being served.
    EXPECT_GT(served, 3);
    EXPECT_EQ(window.LightState, "RED");
    // The nested ticks sent no request of their own and played no alarm of their own.
    EXPECT_EQ(box.requests().size(), 1);
    EXPECT_EQ(g_alarmPlays, 1);
    // The light is still RED after the wait, so a later tick has no change to act on.
    window.LiveTabTimerTimer();
    EXPECT_EQ(box.requests().size(), 1);
    EXPECT_EQ(g_alarmPlays, 1);
}

TEST_F(AccessPage, LanguageOfThePageAndDialogs)
{
    auto& window = openPage();
    // ApplyLanguage is called on the page and the settings dialog after SetLanguage. The limit and
    // reset dialogs are checked without a call of their own.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    window.ApplyLanguage();
    settingsDialog->ApplyLanguage();
    EXPECT_EQ(window.ExitLabel->text(), "Sorties");
    EXPECT_EQ(limitDialog->OccLimitLabel->text(), QString::fromUtf8("Limite d'occupation"));
    EXPECT_EQ(resetDialog->CancelButton->text(), "Annuler");
    EXPECT_EQ(settingsDialog->UseWebRelay2CheckBox->text(), QString::fromUtf8("Utiliser le relais web 2"));
    EXPECT_EQ(settingsDialog->IPAddress1Label->text(), "Adresse IP");
    // Kept English by design.
    EXPECT_EQ(settingsDialog->windowTitle(), "Access Control Configuration");
    EXPECT_EQ(settingsDialog->ResetOccupancyLabel->text(), "Reset Occupancy Label");
    // Switching back to English and applying again restores the English captions.
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
    settingsDialog->ApplyLanguage();
    EXPECT_EQ(settingsDialog->WebRelay1TypeOpen->text(), "Normaly Open");
    EXPECT_EQ(settingsDialog->UseWebRelay1CheckBox->text(), "Use WebRelay 1");
}

// At the window's smallest size, in both languages, with the settings panel open or closed: every caption
// and figure shows its whole text inside the page, and an amber limit appearing beside the limit moves no
// figure. With PELM_SCREENSHOT_DIR set the page is kept there in each case.
TEST_F(AccessPage, CaptionsAndFiguresFitAndStayInPlace)
{
    writeReporting("OccupancyLimitMALLX", "1000");
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    auto& window = openPage();
    // The figures are the test's; no live tick may replace them meanwhile.
    window.LiveTabTimer->stop();
    window.show();
    // The smallest size is the hardest case for fitting.
    window.resize(window.minimumSize());
    const std::vector<QLabel*> labels = { window.AccessControlAvailableLabel, window.AvailableLabel, window.LimitLabel,
        window.OccLabel, window.EntryLabel, window.ExitLabel, window.AccessLastUpdatedLabel, window.AccessTimeLabel,
        window.AccessDateLabel };
    const std::vector<QLineEdit*> figures = { window.AccessOccLimitEdit, window.AccessOccupancyEdit,
        window.AccessInCountEdit, window.AccessOutCountEdit, window.LastUpdateEdit };
    // Where a widget lies on the page's left panel, and whether all of it lies there.
    auto place = [&window](QWidget* widget) {
        // Maps a widget's top-left corner into the left panel's coordinates, with the widget's own
        // size.
        return QRect(widget->mapTo(window.AccessLeftPanel, QPoint(0, 0)), widget->size());
    };
    // Several event rounds let nested layouts settle after text or visibility changes.
    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // The clock's longest French day and month.
    clock.set(pelm::DateTime::encodeDateTime(2024, 9, 18, 23, 59, 59));

    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        window.ApplyLanguage();
        window.LoadAccessControlLook();
        // Renders the time and date captions from the fixed clock.
        window.ClockTimerTimer();
        for (const bool panelOpen : { false, true }) {
            // imgMenuClick toggles the settings panel, so it is clicked only when the panel is not
            // already in the wanted state.
            if (window.SettingsPanelOpen() != panelOpen)
                window.imgMenuClick();
            std::vector<QRect> without;
            // The places without an amber limit are recorded first, and the pass with 800 then
            // compares against them.
            for (const int amber : { 0, 800 }) {
                const std::string where = std::string(code) + (panelOpen ? ", panel open" : ", panel closed")
                    + (amber ? ", amber limit" : ", no amber limit");
                window.SiteAmberLimit = amber;
                // Wide figures: 12345 in and 11346 out give the occupancy of 999, which is also
                // the widest three-digit value.
                window.UpdateAccessControlDisplay(999, 12345, 11346, at(18, 23, 59, 59).value());
                settle();
                ASSERT_EQ(window.AccessControlAmberLimitEdit->isVisible(), amber != 0) << where;
                const QRect panel = window.AccessLeftPanel->rect();
                for (QLabel* label : labels) {
                    const std::string name = label->objectName().toStdString() + ", " + where;
                    EXPECT_TRUE(label->isVisible()) << name;
                    // The whole caption must fit its label's contents width, so no caption is cut
                    // off.
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                        << name << ": \"" << label->text().toStdString() << "\"";
                    EXPECT_TRUE(panel.contains(place(label))) << name;
                }
                // The caption of the places left stays centred on the panel, whichever way its width changed.
                const int caption = window.AccessControlAvailableLabel->fontMetrics().horizontalAdvance(
                    window.AccessControlAvailableLabel->text());
                // For example, with a panel 400 wide and a caption 100 wide, the label's left edge
                // must be at 200 - 50 - 12 = 138.
                EXPECT_EQ(window.AccessControlAvailableLabel->x(), panel.width() / 2 - caption / 2 - 12) << where;
                std::vector<QLineEdit*> shown = figures;
                if (amber)
                    shown.push_back(window.AccessControlAmberLimitEdit);
                for (QLineEdit* figure : shown) {
                    const std::string name = figure->objectName().toStdString() + ", " + where;
                    // A line edit keeps two pixels either side of its text.
                    EXPECT_LE(
                        figure->fontMetrics().horizontalAdvance(figure->text()), figure->contentsRect().width() - 4)
                        << name << ": \"" << figure->text().toStdString() << "\"";
                    EXPECT_TRUE(panel.contains(place(figure))) << name;
                }
                std::vector<QRect> places;
                for (QWidget* widget : std::initializer_list<QWidget*> { window.AccessOccLimitImage, window.LimitLabel,
                         window.AccessOccLimitEdit, window.AccessOccImage, window.OccLabel, window.AccessOccupancyEdit,
                         window.PersonInImage, window.EntryLabel, window.AccessInCountEdit, window.PersonOutImage,
                         window.ExitLabel, window.AccessOutCountEdit, window.ClockImage, window.AccessLastUpdatedLabel,
                         window.LastUpdateEdit })
                    places.push_back(place(widget));
                // The amber figure must appear without moving any image, caption or figure of the
                // five rows.
                if (amber)
                    EXPECT_EQ(places, without) << where;
                else
                    without = places;
                if (!keep.isEmpty())
                    window.grab().save(
                        QStringLiteral("%1/AccessControl-fit-%2-%3-%4.png")
                            .arg(keep, QLatin1String(code), panelOpen ? QLatin1String("open") : QLatin1String("closed"),
                                amber ? QLatin1String("amber") : QLatin1String("plain")));
            }
        }
    }
    // Puts the language back to English for the tests that follow.
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

// The page in its three states, the settings dialog and the small dialogs, in English and French. With
// PELM_SCREENSHOT_DIR set the pictures are kept there for a look.
TEST_F(AccessPage, Screenshots)
{
    writeReporting("OccupancyLimitMALLX", "100");
    writeReporting("OccupancyAmberLimitMALLX", "80");
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    auto& window = openPage();
    window.show();
    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        window.ApplyLanguage();
        window.LoadAccessControlLook();
        settingsDialog->LoadSettings();
        settingsDialog->ApplyLanguage();
        int32_t limit = 100, amber = 80, reset = 0;
        limitDialog->Setup("MALL", "X", "Mall", limit, amber);
        resetDialog->Setup("MALL", "X", "Mall", reset);
        // With limit 100 and amber limit 80, 42 is GREEN, 85 AMBER and 100 RED. The in count is
        // the occupancy plus the 7 out.
        const std::pair<const char*, int> states[] = { { "green", 42 }, { "amber", 85 }, { "red", 100 } };
        for (const auto& [name, occupancy] : states) {
            window.UpdateAccessControlDisplay(occupancy, occupancy + 7, 7, at(15, 10, 12, 5).value());
            // The layouts follow the new texts as the event loop would have them follow.
            QCoreApplication::processEvents();
            const QPixmap picture = window.grab();
            EXPECT_FALSE(picture.isNull());
            if (!keep.isEmpty())
                picture.save(QStringLiteral("%1/AccessControl-%2-%3.png")
                                 .arg(keep, QString::fromLatin1(name), QLatin1String(code)));
        }
        // The factor dialog keeps its English texts; it shows the site's totals since the last reset.
        TOccupancyFactoringForm factorDialog(QPixmap(testsupport::sourceDir() + "/resources/Images/background.svg"));
        // The scripted model gives site MALL two devices, which the factor dialog's Setup reads
        // for the site.
        ScriptedSiteModel model;
        model.devices["MALL"] = { { 1, 120, 95 }, { 2, 30, 28 } };
        DBSitesClass site;
        site.SiteID = "MALL";
        factorDialog.Setup(site, model);
        const std::pair<const char*, QWidget*> dialogs[]
            = { { "AccessControlConfigForm", settingsDialog.get() }, { "OccLimitForm", limitDialog.get() },
                  { "OccResetForm", resetDialog.get() }, { "OccupancyFactoringForm", &factorDialog } };
        for (const auto& [name, dialog] : dialogs) {
            dialog->show();
            QCoreApplication::processEvents();
            // Each dialog, once shown, is at least as large as its layout's minimum hint, so
            // nothing is squeezed.
            EXPECT_GE(dialog->width(), dialog->minimumSizeHint().width()) << name;
            EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height()) << name;
            if (!keep.isEmpty())
                dialog->grab().save(
                    QStringLiteral("%1/%2-%3.png").arg(keep, QString::fromLatin1(name), QLatin1String(code)));
            dialog->hide();
        }
    }
    // Puts the language back to English for the tests that follow.
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}
