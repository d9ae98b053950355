/*
 * Checks how the main window and the windows it opens react to clicks, hovers and double-clicks,
 * with fake servers underneath. The Navigation fixture builds every window through ShellWindows.
 * Each test then drives the main window's tiles and flags and checks which window shows, what
 * captions, pictures and colours change, what the message log says and what is stored in the
 * control configuration. Helpers read the stored language code, send enter and leave events
 * straight to a widget, and split a plain-text box into lines. TearDown frees the windows before
 * it puts the language manager and English back.
 */
#include "ShellFakes.h"

#include "core/Configuration.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/ShellWindows.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/THelpForm.h"
#include "shell/TMQTTConfigForm.h"
#include "shell/TMessagesForm.h"
#include "storage/FileHandler.h"
#include "support/FileStoreCounter.h"
#include "ui/ShellWindowSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>

using namespace shelltest;

namespace {

// Every window of the program over the fakes, as start-up makes them.
class Navigation : public ShellFixture {
protected:
    // Windows go first, while the language manager they were built with is still set. Then the
    // override from setLanguageManager is cleared and the shared instance is put back to English,
    // so a flag clicked in one test does not carry into the next.
    void TearDown() override
    {
        windows.reset();
        shellwin::setLanguageManager(nullptr);
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        ShellFixture::TearDown();
    }

    // The new ShellWindows is built before the old one is released by the assignment, so a test
    // that needs the previous set gone first resets windows itself, as the /ACCESS test does.
    void makeWindows(const QStringList& arguments = { "pelmview" })
    {
        windows = std::make_unique<ShellWindows>(collaborators(), arguments);
    }

    // A registered counter of the site "MALL" on the file store.
    void registerMall()
    {
        // The store writes into the same folder the windows read from, so the next click on the
        // Reports tile finds the counter.
        FileHandler store(folder.path(), 0, 14);
        FileDeviceClass device;
        device.SiteID = "MALL";
        device.SiteName = "Mall";
        device.DeviceID = "D1";
        device.PrimaryZone = "A";
        device.SecondaryZone = "X";
        // ASSERT_TRUE inside a helper only returns from the helper on failure; the calling test
        // carries on and fails at its own checks.
        ASSERT_TRUE(testsupport::registerCounter(store, { device }));
    }

    // findChild gives null for an unknown name, and callers use the result directly, so every name
    // passed must exist on the main window.
    QLabel* label(const char* name) { return AIOViewForm->findChild<QLabel*>(QLatin1String(name)); }

    QString storedLanguage()
    {
        Configuration control(3, folder.path());
        return control.ReadString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QStringLiteral("<none>"));
    }

    // The active WindowText colour is the colour the hover checks below expect to change.
    static QColor textColour(QLabel* label) { return label->palette().color(QPalette::Active, QPalette::WindowText); }

    static void enter(QWidget* widget)
    {
        // Sending the event directly runs the widget's enter handling without moving the real
        // cursor; (1, 1) lies inside any non-empty label.
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(widget, &event);
    }

    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }

    // The block walk gives one string per line, including empty lines inside the text.
    static QStringList lines(QPlainTextEdit* box)
    {
        QStringList result;
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
            result << block.text();
        // An empty document still has one empty block, so it is reported as no lines. A box
        // holding a single empty line reads the same way.
        if (result == QStringList { QString() })
            result.clear();
        return result;
    }

    QPlainTextEdit* viewerBox(const char* name)
    {
        return DebugFTPMQTTForm->findChild<QPlainTextEdit*>(QLatin1String(name));
    }

    std::unique_ptr<ShellWindows> windows;
};

TEST_F(Navigation, FlagsSwitchEveryBuiltWindowAndStoreTheChoice)
{
    makeWindows();
    AIOViewForm->ApplyLanguage();
    HelpForm->show();

    // The flag click must both store "fr" and retitle windows that were already built, including
    // HelpForm, which is open.
    QTest::mouseClick(AIOViewForm->FrenchImage, Qt::LeftButton);
    EXPECT_EQ(storedLanguage(), "fr");
    struct Caption {
        const char* window;
        QString shown;
        const char* expected;
    };
    // The captions are read once, right after the click, so each entry records the state the click
    // left.
    const Caption french[] = {
        { "main window title", AIOViewForm->windowTitle(), "PelmView" },
        { "AIOUnitsLabel", AIOViewForm->AIOUnitsLabel->text(), "Unités Dizuruz" },
        { "HelpLabel", AIOViewForm->HelpLabel->text(), "Aide" },
        { "RawDataLabel", AIOViewForm->RawDataLabel->text(), "Données" },
        { "FtpConfigForm", FtpConfigForm->windowTitle(), "Paramètres du serveur FTP" },
        { "FTPWhiteListForm", FTPWhiteListForm->windowTitle(), "Liste blanche FTP" },
        { "MQTTConfigForm", MQTTConfigForm->windowTitle(), "Configuration MQTT" },
        { "DebugFTPMQTTForm", DebugFTPMQTTForm->windowTitle(), "Messages FTP et MQTT" },
        { "HelpForm (open)", HelpForm->windowTitle(), "Aide" },
        { "ReportingLiveForm", ReportingLiveForm->windowTitle(), "Rapports en direct" },
        { "DeviceDataViewerForm", DeviceDataViewerForm->windowTitle(), "Visualiseur des comptages" },
        { "DeviceDataViewerForm read", DeviceDataViewerForm->ReadAdvGlassButton->text(), "Lire" },
        { "MessagesForm keeps English", MessagesForm->windowTitle(), "PelmView Messages" },
    };
    for (const auto& c : french)
        EXPECT_EQ(c.shown.toStdString(), QString::fromUtf8(c.expected).toStdString()) << c.window;
    EXPECT_EQ(DebugFTPMQTTForm->findChild<QLabel*>(QStringLiteral("FTPServerMessagesLabel"))->text(),
        QStringLiteral("Messages du serveur FTP"));
    EXPECT_EQ(FtpConfigForm->findChild<QPushButton*>(QStringLiteral("CancelAdvGlassButton"))->text(),
        QStringLiteral("Annuler"));

    // Clicking English afterwards must undo the French captions in the same running windows.
    QTest::mouseClick(AIOViewForm->EnglishImage, Qt::LeftButton);
    EXPECT_EQ(storedLanguage(), "en");
    EXPECT_EQ(AIOViewForm->AIOUnitsLabel->text(), QStringLiteral("Dizuruz Units"));
    EXPECT_EQ(FtpConfigForm->windowTitle(), QStringLiteral("FTP Server Settings"));
    EXPECT_EQ(FTPWhiteListForm->windowTitle(), QStringLiteral("FTP White List"));
    EXPECT_EQ(DebugFTPMQTTForm->windowTitle(), QStringLiteral("View FTP and MQTT Messages"));
    EXPECT_EQ(HelpForm->windowTitle(), QStringLiteral("Help"));

    // The next start comes up in the language chosen last.
    QTest::mouseClick(AIOViewForm->FrenchImage, Qt::LeftButton);
    // The shared manager is set back to English before the rebuild, so French after the restart
    // can only come from the stored "fr".
    windows.reset();
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
    makeWindows();
    AIOViewForm->ApplyLanguage();
    EXPECT_EQ(AIOViewForm->HelpLabel->text(), QStringLiteral("Aide"));
}

TEST_F(Navigation, WithoutAFrenchFileTheFrenchFlagKeepsEnglishAndStoresNothing)
{
    testsupport::TempFolder onlyEnglish;
    QDir().mkpath(onlyEnglish.file(QStringLiteral("Languages")));
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/Languages/English.xml"),
        onlyEnglish.file(QStringLiteral("Languages/English.xml"))));
    // This manager's folder holds only English.xml, so French cannot be loaded.
    LanguageManagerClass languages(onlyEnglish.path());
    shellwin::setLanguageManager(&languages);
    {
        // Storing "en" first makes sure the control file exists, so a byte-for-byte compare can
        // show that the click wrote nothing.
        Configuration control(3, folder.path());
        control.WriteString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QStringLiteral("en"));
    }
    const QByteArray before = testsupport::readFile(folder.file(QStringLiteral("PelmControl.xml")));
    ASSERT_FALSE(before.isEmpty());

    makeWindows();
    QTest::mouseClick(AIOViewForm->FrenchImage, Qt::LeftButton);
    // Equal bytes show the failed switch left the stored choice untouched.
    EXPECT_EQ(testsupport::readFile(folder.file(QStringLiteral("PelmControl.xml"))), before);
    EXPECT_EQ(languages.GetLanguageCode(QString()), QStringLiteral("en"));
    EXPECT_EQ(AIOViewForm->AIOUnitsLabel->text(), QStringLiteral("Dizuruz Units"));
    EXPECT_EQ(FtpConfigForm->windowTitle(), QStringLiteral("FTP Server Settings"));
}

TEST_F(Navigation, HoverChangesPicturesAndTitleColours)
{
    makeWindows();
    struct Tile {
        const char* image;
        const QList<QPixmap>* pictures;
    };
    const Tile tiles[]
        = { { "AIOUnitsImage", &AIOViewForm->AIOButtonImageList }, { "ReportsImage", &AIOViewForm->ReportsImageList },
              { "RawDataImage", &AIOViewForm->RawDataImageList }, { "HelpImage", &AIOViewForm->HelpImageList } };
    for (const Tile& tile : tiles) {
        QLabel* image = label(tile.image);
        // Each tile holds exactly two pictures: index 0 is shown at rest and index 1 while
        // hovered, as the next checks expect.
        ASSERT_EQ(tile.pictures->size(), 2);
        enter(image);
        EXPECT_EQ(image->pixmap().toImage(), tile.pictures->at(1).toImage()) << tile.image;
        leave(image);
        EXPECT_EQ(image->pixmap().toImage(), tile.pictures->at(0).toImage()) << tile.image;
    }

    // This is the hover colour for the four tile titles; leaving restores white.
    const QColor hover(174, 142, 180);
    for (const char* name : { "AIOUnitsLabel", "ReportsLabel", "RawDataLabel", "HelpLabel" }) {
        enter(label(name));
        EXPECT_EQ(textColour(label(name)), hover) << name;
        leave(label(name));
        EXPECT_EQ(textColour(label(name)), QColor(Qt::white)) << name;
    }
    // A description label never changes colour.
    const QColor description = textColour(label("HelpDescLabel"));
    enter(label("HelpDescLabel"));
    EXPECT_EQ(textColour(label("HelpDescLabel")), description);
}

// The tile must open the viewer from both its picture and its title.
TEST_F(Navigation, RawDataTileOpensTheFlowCountViewerFromPictureOrTitle)
{
    makeWindows();
    ASSERT_NE(DeviceDataViewerForm, nullptr);
    for (const char* name : { "RawDataImage", "RawDataLabel" }) {
        DeviceDataViewerForm->hide();
        // A previous showing's range is set back to today by the tile.
        DeviceDataViewerForm->StartDatePicker->setDate(QDate(2020, 1, 1));
        QTest::mouseClick(label(name), Qt::LeftButton);
        EXPECT_TRUE(DeviceDataViewerForm->isVisible()) << name;
        EXPECT_NE(DeviceDataViewerForm->StartDatePicker->date(), QDate(2020, 1, 1)) << name;
        // isVisibleTo judges the radio button against the form itself, so the check holds whether
        // or not the form is on screen.
        EXPECT_FALSE(DeviceDataViewerForm->DeviceKeyRadioButton->isVisibleTo(DeviceDataViewerForm)) << name;
    }
}

TEST_F(Navigation, HelpTileOpensTheHelpWindowFromPictureOrTitle)
{
    makeWindows();
    for (const char* name : { "HelpImage", "HelpLabel" }) {
        HelpForm->hide();
        QTest::mouseClick(label(name), Qt::LeftButton);
        EXPECT_TRUE(HelpForm->isVisible()) << name;
    }
    // The description label does nothing.
    HelpForm->hide();
    QTest::mouseClick(label("HelpDescLabel"), Qt::LeftButton);
    EXPECT_FALSE(HelpForm->isVisible());
    // A press dragged off the picture before its release is no click.
    QTest::mousePress(label("HelpImage"), Qt::LeftButton);
    // The release lands at (-20, -20), outside the label in its own coordinates, so press and
    // release do not both fall on the picture.
    QTest::mouseRelease(label("HelpImage"), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(HelpForm->isVisible());
}

// The Reports tile opens the live reports window on its Chart page with the tabs Chart, Table, Live and
// Access Control; a window that cannot open leaves its reason in the message log instead.
TEST_F(Navigation, ReportsTileOpensTheLiveReportsWindow)
{
    // No counter is registered yet, so the tile logs two lines and shows the message window
    // instead of the reports window.
    makeWindows();
    QTest::mouseClick(label("ReportsLabel"), Qt::LeftButton);
    EXPECT_FALSE(ReportingLiveForm->isVisible());
    EXPECT_TRUE(MessagesForm->isVisible());
    const QStringList logged = lines(MessagesForm->MessagesMemo);
    ASSERT_EQ(logged.size(), 2) << logged.join('|').toStdString();
    EXPECT_TRUE(logged[0].endsWith("There is currently no count data present.")) << logged[0].toStdString();
    EXPECT_EQ(logged[1], "Please configure one or more counters.");

    // A registered counter gives the window a site.
    registerMall();
    MessagesForm->hide();
    QTest::mouseClick(label("ReportsImage"), Qt::LeftButton);
    ASSERT_TRUE(ReportingLiveForm->isVisible());
    EXPECT_FALSE(MessagesForm->isVisible());
    EXPECT_EQ(ReportingLiveForm->ActivePage(), TReportingLiveForm::ChartPage);
    QStringList tabs;
    // Only visible tabs are collected, so tabs that are hidden do not take part in the list
    // compare.
    for (int i = 0; i < ReportingLiveForm->ReportingTabBar->count(); ++i) {
        if (ReportingLiveForm->ReportingTabBar->isTabVisible(i))
            tabs.append(ReportingLiveForm->ReportingTabBar->tabText(i));
    }
    EXPECT_EQ(tabs, QStringList({ "Chart", "Table", "Live", "Access Control" }));
    EXPECT_EQ(ReportingLiveForm->LocationTopLabel->text(), "Mall");
}

// Started with "/ACCESS", the door display opens on its Access Control page and, once the main window is up,
// is the active window over it.
TEST_F(Navigation, AccessStartLeavesTheDoorDisplayActiveOverTheMainWindow)
{
    // The counter is registered and the windows are then rebuilt, so the /ACCESS start finds a
    // site to show.
    makeWindows();
    registerMall();
    windows.reset();
    makeWindows({ "pelmview", "/ACCESS" });
    AIOViewForm->show();
    ASSERT_TRUE(ReportingLiveForm->isVisible());
    EXPECT_EQ(ReportingLiveForm->ActivePage(), TReportingLiveForm::AccessControlPage);
    // The activation check polls for up to 5000 ms; on failure it prints the name of the window
    // that is active instead.
    EXPECT_TRUE(testsupport::waitFor([] { return QApplication::activeWindow() == ReportingLiveForm; }, 5000))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    // Nothing later in the start takes it back.
    testsupport::waitFor([] { return false; }, 300);
    EXPECT_EQ(QApplication::activeWindow(), ReportingLiveForm);
    EXPECT_TRUE(AIOViewForm->isVisible());
}

TEST_F(Navigation, LogoDoubleClickShowsTheBuildVersion)
{
    // The program folder holds the running program, as an install does.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The link puts the running program into the program folder, which the version line is
    // expected to read from.
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), folder.file(program)));
    makeWindows();
    EXPECT_FALSE(MessagesForm->isVisible());
    QTest::mouseDClick(AIOViewForm->LogoImage, Qt::LeftButton);
    EXPECT_TRUE(MessagesForm->isVisible());
    const QStringList shown = lines(MessagesForm->MessagesMemo);
    ASSERT_EQ(shown.size(), 4) << shown.join('|').toStdString();
    // PELM_VERSION_TEXT is pasted onto the literal at compile time, so the line must end in the
    // build's own version.
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("Version " PELM_VERSION_TEXT))) << shown[0].toStdString();
    EXPECT_EQ(shown[1], QString());
    EXPECT_TRUE(shown[2].startsWith(QStringLiteral("Web: https://")));
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("E-mail: ")));

    // The language is switched through the shared instance, not a flag, and English is restored at
    // the end by hand.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    MessagesForm->MessagesMemo->clear();
    QTest::mouseDClick(AIOViewForm->LogoImage, Qt::LeftButton);
    const QStringList french = lines(MessagesForm->MessagesMemo);
    ASSERT_EQ(french.size(), 4) << french.join('|').toStdString();
    EXPECT_TRUE(french[2].startsWith(QStringLiteral("Site web : https://"))) << french[2].toStdString();
    EXPECT_TRUE(french[3].startsWith(QStringLiteral("Courriel : "))) << french[3].toStdString();
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

// Here no program file is linked into the folder, so the version line ends in "Version " with
// nothing after it.
TEST_F(Navigation, LogoWithoutAVersionGivesTheBareWord)
{
    makeWindows();
    // The handler is called directly rather than through a double-click.
    AIOViewForm->LogoImageDblClick();
    const QStringList shown = lines(MessagesForm->MessagesMemo);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("Version "))) << shown[0].toStdString();
}

// The viewer hooked to the main window's FTP server thread and MQTT wrappers, as the data collection
// dialog opens it.
TEST_F(Navigation, ViewerReceivesTheServersTextsOnlyWhileOpen)
{
    makeWindows();
    // The viewer is hooked to the main window's own FTP server and MQTT wrappers, so the fakes'
    // texts pass through the real wiring.
    DebugFTPMQTTForm->AttachSources(
        AIOViewForm->FTPServer.get(), AIOViewForm->MQTTServer.get(), AIOViewForm->MQTTClient.get());
    DebugFTPMQTTForm->show();

    ftp->post(QStringLiteral("Client Command: PASS **** = "));
    broker_->log(QStringLiteral("Check user: sensor/****"));
    client_->log(QStringLiteral("Client is online,"));
    client_->receive(QStringLiteral("{\"serialid\":\"A1\"}"));
    EXPECT_TRUE(lines(viewerBox("FTPDebugMemo")).value(0).endsWith(QStringLiteral("Client Command: PASS **** = ")));
    EXPECT_TRUE(lines(viewerBox("MQTTServerMemo")).value(0).endsWith(QStringLiteral("Check user: sensor/****")));
    EXPECT_TRUE(lines(viewerBox("MQTTClientMemo")).value(0).endsWith(QStringLiteral("Client is online,")));
    // The data box holds the received payload alone, with nothing before it, unlike the three log
    // boxes.
    EXPECT_EQ(lines(viewerBox("MqttDataMemo")), QStringList { "{\"serialid\":\"A1\"}" });
    // The main window's queue gets the same FTP text.
    EXPECT_EQ(AIOViewForm->ServerMessages->value(0), QStringLiteral("Client Command: PASS **** = "));

    // OK must clear all four callbacks on the sources, so no text reaches the viewer once it is
    // closed.
    DebugFTPMQTTForm->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    EXPECT_FALSE(ftp->OnDebugText);
    EXPECT_FALSE(broker_->OnLog);
    EXPECT_FALSE(client_->OnLog);
    EXPECT_FALSE(client_->OnMessage);
    ftp->post(QStringLiteral("while closed"));
    EXPECT_TRUE(lines(viewerBox("FTPDebugMemo")).isEmpty());
    // The main window's queue keeps filling while the viewer is closed: it holds the first text
    // and "while closed".
    EXPECT_EQ(AIOViewForm->ServerMessages->size(), 2);

    // Opened again: empty, then filling.
    DebugFTPMQTTForm->AttachSources(
        AIOViewForm->FTPServer.get(), AIOViewForm->MQTTServer.get(), AIOViewForm->MQTTClient.get());
    DebugFTPMQTTForm->show();
    // On reopening, the box starts empty, because nothing was collected while the viewer was
    // closed.
    EXPECT_TRUE(lines(viewerBox("FTPDebugMemo")).isEmpty());
    ftp->post(QStringLiteral("again"));
    EXPECT_EQ(lines(viewerBox("FTPDebugMemo")).size(), 1);
}

TEST_F(Navigation, MainWindowLetsTheViewerGoBeforeItFreesTheServers)
{
    // The viewer is made before the main window, so it outlives the servers it is hooked to.
    auto viewer = std::make_unique<TDebugFTPMQTTForm>();
    makeWindow();
    viewer->AttachSources(window->FTPServer.get(), window->MQTTServer.get(), window->MQTTClient.get());
    viewer->show();
    journal.entries.clear();
    window.reset();
    // The viewer must be unhooked from the FTP debug text before the FTP server is freed; the
    // journal order shows this.
    const int unhooked = int(journal.entries.indexOf("ftp debug unhooked"));
    ASSERT_GE(unhooked, 0) << journal.entries.join('|').toStdString();
    EXPECT_LT(unhooked, journal.entries.indexOf("free FTPServer"));
    // Closing and freeing the viewer afterwards reaches none of the freed servers.
    journal.entries.clear();
    viewer->close();
    viewer.reset();
    // An empty journal shows that closing and freeing the viewer touched none of the freed
    // servers.
    EXPECT_TRUE(journal.entries.isEmpty()) << journal.entries.join('|').toStdString();
}

} // namespace
