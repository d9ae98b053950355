/*
 * Tests the PelmView main window and the set of shell windows built around it, using fakes from a
 * shared fixture over a temporary folder. Each test builds a window with makeWindow or a
 * ShellWindows object. It then checks the settings files written to the folder, captions after a
 * language change, the calls recorded in a journal, or the order in which the global window
 * pointers are created and destroyed. The fakes record start, stop, terminate and free calls as
 * strings in the journal, so tests clear it before the step whose calls they compare. The language
 * is a process-wide singleton, so tests that switch it set it back to English before they end.
 */
#include "ShellFakes.h"

#include "core/Configuration.h"
#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"
#include "reporting/TOccupancyFactoringForm.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/TWebRelayConfigForm.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TAuthorisedDevicesForm.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TBC11ScanningForm.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFTPSiteConnectionForm.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/THelpForm.h"
#include "shell/TMQTTConfigForm.h"
#include "shell/TMessagesForm.h"
#include "storage/RealTimeTotalsFile.h"
#include "ui/ShellPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

using namespace shelltest;

namespace {
// Adds nothing to ShellFixture; it only gives the tests their group name.
class MainWindow : public ShellFixture { };

// Opens a Configuration of the given type over the folder and reads one value. An absent key comes
// back as "<missing>", so a failed lookup shows in the assertion message instead of as an empty
// string.
QString read(const QString& folder, int type, const char* section, const char* key)
{
    Configuration settings(type, folder);
    return settings.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<missing>"));
}
}

TEST_F(MainWindow, FirstStartWritesTheDefaultSettings)
{
    makeWindow();
    EXPECT_EQ(ProcessApplicationType, 14);
    const QString f = folder.path();
    EXPECT_EQ(read(f, 0, "Server", "UseMQTT"), "Y");
    EXPECT_EQ(read(f, 0, "Server", "MQTTport"), "1883");
    EXPECT_EQ(read(f, -1, "File", "StoreDataMessages"), "0");
    // The data path is stored as the folder plus "DataStore/" with a trailing slash, and the
    // folder itself is created on first start, as the next check shows.
    EXPECT_EQ(read(f, -1, "File", "Path"), f + "DataStore/");
    EXPECT_EQ(read(f, -1, "General", "MinimumLogLevel"), "2");
    EXPECT_EQ(read(f, -1, "General", "Handler"), "1");
    EXPECT_EQ(read(f, -1, "General", "KeepLogDays"), "30");
    EXPECT_TRUE(QFileInfo(f + "DataStore").isDir());
    // Written plain.
    EXPECT_FALSE(testsupport::readFile(folder.file("PelmGlobal.xml")).contains("Encryption=\"1\""));
    EXPECT_FALSE(testsupport::readFile(folder.file("PelmPush.xml")).contains("Encryption=\"1\""));
}

TEST_F(MainWindow, ExistingSettingsFilesAreNeverTouched)
{
    // Empty and malformed files count as existing: none may be rewritten with defaults.
    writeText("PelmPush.xml", "");
    writeText("PelmGlobal.xml", "<not a settings file");
    writeText("PelmPull.xml", "");
    makeWindow();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPush.xml")), QByteArray());
    EXPECT_EQ(testsupport::readFile(folder.file("PelmGlobal.xml")), QByteArray("<not a settings file"));
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), QByteArray());
    // The data folder is only made when defaults are written, so it must still be absent here.
    EXPECT_FALSE(QFileInfo::exists(folder.file("DataStore")));
}

TEST_F(MainWindow, GlobalSettingsThatCannotBeWrittenAreReported)
{
    QString shown;
    // Captures the error text instead of showing a box that no one could close.
    pelm::setErrorBoxHandler([&](QWidget*, const QString& text) { shown = text; });
    // The data folder cannot be made: a file stands in its place.
    writeText("DataStore", "x");
    // With the folder read-only, neither the data folder nor PelmGlobal.xml can be created.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
    makeWindow();
    // Write permission is restored before any check, so the temporary folder can be removed
    // afterwards.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Clears the handler so later tests do not write into this test's captured string.
    pelm::setErrorBoxHandler(nullptr);
    // Only the opening line and the blank line after it are compared; the rest of the message is
    // not fixed here.
    EXPECT_TRUE(shown.startsWith("Unable to create PelmGlobal.xml\n\n")) << shown.toStdString();
}

TEST_F(MainWindow, StoredLanguageIsActive)
{
    struct Case {
        const char* code;
        const char* unitsCaption;
    };
    // "FR" shows that the stored code is matched without regard to case, and "xx" shows that an
    // unknown code falls back to English.
    const Case cases[] = { { "fr", "Unités Dizuruz" }, { "FR", "Unités Dizuruz" }, { "en", "Dizuruz Units" },
        { "xx", "Dizuruz Units" } };
    for (const auto& c : cases) {
        // Resetting to English before each case keeps a French result from carrying into the next
        // case.
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        {
            // The inner scope ends the Configuration object before makeWindow reads the stored
            // code.
            Configuration control(3, folder.path());
            control.WriteString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QString::fromLatin1(c.code));
        }
        makeWindow();
        window->ApplyLanguage();
        EXPECT_EQ(window->AIOUnitsLabel->text(), QString::fromUtf8(c.unitsCaption)) << c.code;
    }
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

TEST_F(MainWindow, EnglishCaptions)
{
    makeWindow();
    window->ApplyLanguage();
    EXPECT_EQ(window->windowTitle(), "PelmView");
    EXPECT_EQ(window->AIOUnitsLabel->text(), "Dizuruz Units");
    EXPECT_EQ(window->AIOUnitsDescLabel->text(), "Configure Optex Dizuruz units");
    EXPECT_EQ(window->RawDataLabel->text(), "Data");
    EXPECT_EQ(window->RawDataDescLabel->text(), "View stored data");
    EXPECT_EQ(window->ReportsLabel->text(), "Reports");
    EXPECT_EQ(window->ReportsDescLabel->text(), "View graphical reports");
    EXPECT_EQ(window->HelpLabel->text(), "Help");
    EXPECT_EQ(window->HelpDescLabel->text(), "Help resources");
    EXPECT_EQ(window->EnglishImage->toolTip(), "English");
    EXPECT_EQ(window->FrenchImage->toolTip(), "Française");
    // Each picture label must exist as a named child of the window.
    for (const char* name : { "BackgroundImage", "AIOUnitsImage", "ReportsImage", "RawDataImage", "HelpImage",
             "PelmCollectStatusImage", "EnglishImage", "FrenchImage", "LogoImage" })
        EXPECT_NE(window->findChild<QLabel*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(window->AIOButtonImageList.size(), 2);
    EXPECT_EQ(window->ServiceStatusImageList.size(), 3);
    // The timer only starts when the window is shown; ConstructionAndShow checks it afterwards.
    EXPECT_FALSE(window->IntervalTimer->isActive());
}

TEST_F(MainWindow, AccessArgument)
{
    struct Case {
        QStringList arguments;
        bool access;
    };
    // The switch is matched without regard to case, at any position after the first argument, and
    // only as the exact word with its slash.
    const Case cases[] = {
        { { "pelmview", "/ACCESS" }, true },
        { { "pelmview", "/access" }, true },
        { { "pelmview", "x", "/AcCeSs" }, true },
        { { "/ACCESS" }, false }, // the program's own name is never tested
        { { "pelmview", "/ACCESSX" }, false },
        { { "pelmview", "ACCESS" }, false },
        { { "pelmview" }, false },
    };
    for (const auto& c : cases) {
        makeWindow(c.arguments);
        EXPECT_EQ(window->AccessMode, c.access) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(MainWindow, ConstructionAndShow)
{
    // The push settings file enables MQTT with port 1999, which the start calls below must use.
    writeText("PelmPush.xml", pushSettings("Y", 1999));
    makeWindow({ "pelmview", "/ACCESS" });
    // The FTP server is the first collaborator made during construction.
    EXPECT_EQ(journal.entries.first(), "make FTPServer PelmView");
    // The client subscribes at construction, before anything is started.
    EXPECT_EQ(client_->subscriptions, QStringList { "/GikenTrastem/PassernetAIO/+/+" });
    EXPECT_FALSE(window->MQTTRunning);
    EXPECT_EQ(devices_->loads, 1);
    EXPECT_EQ(window->TickCount, 0);
    EXPECT_TRUE(window->ServerMessages->isEmpty());

    journal.entries.clear();
    window->show();
    // The first show starts the FTP server, then the broker on the configured port, then the
    // client against localhost on that same port.
    EXPECT_EQ(journal.entries, QStringList({ "ftp start", "broker start 1999", "client start localhost:1999 0 N" }));
    EXPECT_TRUE(window->MQTTRunning);
    EXPECT_TRUE(window->IntervalTimer->isActive());
    EXPECT_EQ(window->IntervalTimer->interval(), 1000);
    // Shown with /ACCESS, the flag is still false after show.
    EXPECT_FALSE(window->AccessMode);

    // Shown again: the servers are not started a second time.
    window->hide();
    window->show();
    EXPECT_EQ(journal.entries.filter("ftp start").size(), 1);
}

TEST_F(MainWindow, ShutDownOrder)
{
    makeWindow();
    window->show();
    // The fake server keeps running after terminate, so shutting down has to poll it.
    ftp->stopsOnTerminate = false;
    int pumps = 0;
    // The server ends while the window waits for it, pumping messages.
    ftp->onRunningAsked = [&] {
        if (++pumps == 3)
            ftp->running = false;
    };
    window->close();
    EXPECT_FALSE(window->IntervalTimer->isActive());
    journal.entries.clear();
    window.reset();
    // Destruction terminates the FTP server, stops the broker and client, then frees the
    // collaborators in this exact order.
    EXPECT_EQ(journal.entries,
        QStringList({ "ftp terminate", "broker stop", "client stop", "free FTPServer", "free MQTTClient",
            "free MQTTServer", "free DizuruzDevices" }));
}

TEST_F(MainWindow, ShutDownWaitsAtMostTwoSecondsForTheServer)
{
    // Each running query below advances the manual clock by 100 ms, so the wait is measured
    // without real sleeping.
    useManualClock();
    makeWindow();
    window->show();
    ftp->stopsOnTerminate = false;
    int asked = 0;
    ftp->onRunningAsked = [&] {
        ++asked;
        clock.advanceMs(100);
    };
    window->close();
    // Resets the count so that only the queries made during destruction are counted.
    asked = 0;
    window.reset();
    // Once before terminating, then every 100 ms until the 2 seconds have passed.
    EXPECT_EQ(asked, 1 + 21);
    // The server never reports stopping, yet it is still freed once the wait gives up.
    EXPECT_TRUE(journal.entries.contains("free FTPServer"));
}

TEST_F(MainWindow, CloseAsksTheServerToTerminateAndEndsTheLoop)
{
    makeWindow();
    bool closed = false;
    QObject::connect(window.get(), &TAIOViewForm::MainFormClosed, [&] { closed = true; });
    window->show();
    journal.entries.clear();
    window->close();
    EXPECT_TRUE(closed);
    // Close alone only asks the FTP server to terminate; the broker and client are stopped later,
    // at destruction.
    EXPECT_EQ(journal.entries, QStringList { "ftp terminate" });
}

// A close served while the first show waits for the MQTT client (the wait pumps messages) leaves the main
// loop stopped: no tick may run while the windows are being destroyed.
TEST_F(MainWindow, CloseDuringTheFirstShowLeavesTheLoopStopped)
{
    makeWindow();
    // Closes the window from inside the client's start, while the first show is still in progress.
    client_->duringStart = [this] { window->close(); };
    window->show();
    EXPECT_TRUE(journal.entries.contains("ftp terminate"));
    EXPECT_FALSE(window->IntervalTimer->isActive());
}

TEST_F(MainWindow, WindowsAreCreatedInOrderAndDestroyedInReverse)
{
    // The class names in the order ShellWindows must create them, with the main window first.
    const QStringList created { "TAIOViewForm", "TFtpConfigForm", "TFTPWhiteListForm", "TWebRelayConfigForm",
        "TAIOConfigForm", "TBC11AssignForm", "TBC11ScanningForm", "TDeviceDataViewerForm", "TOccupancyFactoringForm",
        "TReportingLiveForm", "THelpForm", "TAuthorisedDevicesForm", "TFTPSiteConnectionForm", "TMQTTConfigForm",
        "TOccLimitForm", "TOccResetForm", "TAccessControlConfigForm", "TDebugFTPMQTTForm", "TMessagesForm" };
    QStringList destroyed;
    {
        ShellWindows windows(collaborators(), { "pelmview" });
        EXPECT_EQ(windows.CreatedClassNames(), created);
        // The main form is the same object as the AIOViewForm global.
        EXPECT_EQ(windows.MainForm(), AIOViewForm);
        const std::pair<const char*, QWidget*> globals[] = { { "TAIOViewForm", AIOViewForm },
            { "TFtpConfigForm", FtpConfigForm }, { "TFTPWhiteListForm", FTPWhiteListForm },
            { "TWebRelayConfigForm", WebRelayConfigForm }, { "TAIOConfigForm", AIOConfigForm },
            { "TBC11AssignForm", BC11AssignForm }, { "TBC11ScanningForm", BC11ScanningForm },
            { "TDeviceDataViewerForm", DeviceDataViewerForm }, { "TOccupancyFactoringForm", OccupancyFactoringForm },
            { "TReportingLiveForm", ReportingLiveForm }, { "THelpForm", HelpForm },
            { "TAuthorisedDevicesForm", AuthorisedDevicesForm }, { "TFTPSiteConnectionForm", FTPSiteConnectionForm },
            { "TMQTTConfigForm", MQTTConfigForm }, { "TOccLimitForm", OccLimitForm }, { "TOccResetForm", OccResetForm },
            { "TAccessControlConfigForm", AccessControlConfigForm }, { "TDebugFTPMQTTForm", DebugFTPMQTTForm },
            { "TMessagesForm", MessagesForm } };
        for (const auto& [name, window] : globals) {
            ASSERT_NE(window, nullptr) << name;
            EXPECT_EQ(window->metaObject()->className(), QByteArray(name));
            // Records each window's class name as it is destroyed, so the order can be compared
            // once the ShellWindows object goes out of scope.
            QObject::connect(window, &QObject::destroyed, [&destroyed, name] { destroyed.append(name); });
        }
        // The order table is sorted and starts with the main window.
        int last = 0;
        for (const auto& slot : ShellWindows::Order()) {
            // Order values must rise strictly and start above zero.
            EXPECT_GT(slot.Order, last);
            last = slot.Order;
        }
    }
    QStringList reversed = created;
    std::reverse(reversed.begin(), reversed.end());
    // Windows are destroyed in exactly the reverse of their creation order.
    EXPECT_EQ(destroyed, reversed);
    // Once ShellWindows is gone, the listed globals must be null and not left pointing at freed
    // windows.
    for (QWidget* window : std::initializer_list<QWidget*> { AIOViewForm, FtpConfigForm, FTPWhiteListForm,
             WebRelayConfigForm, BC11AssignForm, BC11ScanningForm, OccupancyFactoringForm, ReportingLiveForm, HelpForm,
             AuthorisedDevicesForm, FTPSiteConnectionForm, MQTTConfigForm, OccLimitForm, OccResetForm,
             AccessControlConfigForm, DebugFTPMQTTForm, MessagesForm })
        EXPECT_EQ(window, nullptr);
}

// Each window at its opening size, drawn offscreen. With PELM_SCREENSHOT_DIR set the pictures are kept
// there for a look.
TEST_F(MainWindow, WindowsDrawAtTheirOpeningSize)
{
    // The help pages as the program ships them.
    for (const char* code : { "en", "fr" }) {
        // Copies the English and French default help pages into the folder, where the help window
        // reads them.
        QDir().mkpath(folder.file(QStringLiteral("Help/")) + QLatin1String(code));
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/Help/") + QLatin1String(code)
                + QStringLiteral("/PelmViewHelpDefault.html"),
            folder.file(QStringLiteral("Help/")) + QLatin1String(code) + QStringLiteral("/PelmViewHelpDefault.html"));
    }
    ShellWindows windows(collaborators(), { "pelmview" });
    // The folder has no defaults file, so the FTP section was written without a password; the settings
    // dialog says so in a box at loading, which no one is here to close.
    QStringList ftpWarnings;
    FtpConfigForm->Warn = [&ftpWarnings](const QString& text) { ftpWarnings << text; };
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        AIOViewForm->ApplyLanguage();
        // Gives the messages window a line of text for its picture.
        MessagesForm->AddMessage(QStringLiteral("Version 1.0.0.1"));
        HelpForm->ApplyLanguage();
        // Reloading after each language change brings the settings dialog's texts and fields up to
        // date before it is drawn.
        FtpConfigForm->LoadSettings();
        const std::pair<const char*, QWidget*> shots[]
            = { { "AIOViewForm", AIOViewForm }, { "MQTTConfigForm", MQTTConfigForm }, { "MessagesForm", MessagesForm },
                  { "FtpConfigForm", FtpConfigForm }, { "FTPWhiteListForm", FTPWhiteListForm },
                  { "HelpForm", HelpForm }, { "DebugFTPMQTTForm", DebugFTPMQTTForm },
                  { "AIOConfigForm", AIOConfigForm }, { "WebRelayConfigForm", WebRelayConfigForm } };
        for (const auto& [name, widget] : shots) {
            // Shown, as the operator sees it: a window that was never shown has not laid out its tab bars.
            widget->show();
            const QPixmap picture = widget->grab();
            EXPECT_FALSE(picture.isNull()) << name;
            // A width under 200 would mean the window drew at a collapsed size.
            EXPECT_GE(picture.width(), 200) << name;
            // Nothing that the layout needs is cut off at the opening size.
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << name << " " << code;
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << name << " " << code;
            // Pictures are saved only when PELM_SCREENSHOT_DIR is set; the checks above run in
            // every case.
            if (!keep.isEmpty())
                picture.save(
                    QStringLiteral("%1/%2-%3.png").arg(keep, QString::fromLatin1(name), QString::fromLatin1(code)));
            // The help window stays shown for the picture pages below and is hidden at the end of
            // each language.
            if (widget != HelpForm)
                widget->hide();
        }
        if (!keep.isEmpty()) {
            // The help window's two picture pages, with a panel showing.
            auto* pages = HelpForm->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
            // Tab 1 holds the first picture page and tab 2 the second; the mouse moves below stand
            // in for hovering over them.
            pages->setCurrentIndex(1);
            // A point of its own per language: a second move to the same point changes nothing.
            const int step = QLatin1String(code) == QLatin1String("fr") ? 1 : 0;
            HelpForm->Image1MouseMove(400, 410 + step);
            HelpForm->grab().save(QStringLiteral("%1/HelpForm-ftp-%2.png").arg(keep, QString::fromLatin1(code)));
            pages->setCurrentIndex(2);
            HelpForm->Image2MouseMove(400, 170 + step);
            HelpForm->grab().save(QStringLiteral("%1/HelpForm-mqtt-%2.png").arg(keep, QString::fromLatin1(code)));
            // Returns to the first page so the next language starts from the same view.
            pages->setCurrentIndex(0);
        }
        HelpForm->hide();
    }
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

TEST_F(MainWindow, LanguageRefreshReachesTheOtherWindows)
{
    ShellWindows windows(collaborators(), { "pelmview" });
    // The check stops here if French cannot be selected, since every caption below depends on it.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    // Applying the language on the main window alone must refresh the other windows too.
    AIOViewForm->ApplyLanguage();
    EXPECT_EQ(MQTTConfigForm->windowTitle(), "Configuration MQTT");
    EXPECT_EQ(AIOViewForm->HelpLabel->text(), "Aide");
    EXPECT_EQ(ReportingLiveForm->ExitLabel->text(), "Sorties");
    EXPECT_EQ(OccLimitForm->CancelButton->text(), "Annuler");
    EXPECT_EQ(AccessControlConfigForm->IPAddress1Label->text(), "Adresse IP");
    EXPECT_EQ(ReportingLiveForm->EntryControlMaxOccMsg2Label->text(), "Occupation maximale");
    // The web relay address dialog keeps its English texts, over a copy of the main window's background.
    EXPECT_EQ(WebRelayConfigForm->Label1->text(), "Relay Type");
    // The copied background must hold a picture after the refresh.
    EXPECT_FALSE(WebRelayConfigForm->BackgroundImage->pixmap().isNull());
    // The main window's caption and the message log stay as they are.
    EXPECT_EQ(AIOViewForm->windowTitle(), "PelmView");
    EXPECT_EQ(MessagesForm->windowTitle(), "PelmView Messages");
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

// Count events whose real-time totals cannot be written (here their folder can never be made: a plain file stands
// in the way, for root too) are told in the message log once, however often the write is tried again, and once
// when they are written again.
TEST_F(MainWindow, TotalsThatCannotBeWrittenAreToldInTheMessageLogOnce)
{
    // The log read below is this form's memo, which receives the messages sent while the test
    // runs.
    TMessagesForm messages;
    makeWindow();
    // A plain file named "blocked" stops the RealTime folder beneath it from ever being created.
    writeText("blocked", "a file, not a folder");
    const QString path = folder.file("blocked/RealTime/SITE-D1.pelmrt");
    // Adding the event succeeds even though nothing can be written yet; the event waits for a
    // flush.
    ASSERT_TRUE(pelm::RealTimeTotalsFile::add(path, 1, 0, pelm::now(), pelm::RealTimeTotalsFile::Sync::Periodic));
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(pelm::RealTimeTotalsFile::flush().events, 1);
    const QString cannot
        = "The real-time totals cannot be written in " + folder.file("blocked/RealTime/") + ": Not a directory. ";
    // waitFor polls until the text appears, because the message may reach the log after flush
    // returns.
    EXPECT_TRUE(testsupport::waitFor([&] { return messages.MessagesMemo->toPlainText().contains(cannot); }))
        << messages.MessagesMemo->toPlainText().toStdString();

    // The data folder is back (the file in its place gone): its totals folder is made and written.
    ASSERT_TRUE(QFile::remove(folder.file("blocked")));
    ASSERT_TRUE(QDir().mkdir(folder.file("blocked")));
    // With the folder restored, the flush writes the waiting event and reports none left.
    EXPECT_EQ(pelm::RealTimeTotalsFile::flush().events, 0);
    const QString again = "The real-time totals are written again in " + folder.file("blocked/RealTime/")
        + ": 1 count event(s) that waited are stored.";
    EXPECT_TRUE(testsupport::waitFor([&] { return messages.MessagesMemo->toPlainText().contains(again); }))
        << messages.MessagesMemo->toPlainText().toStdString();
    const QString log = messages.MessagesMemo->toPlainText();
    // Each message appears exactly once, however many flushes were tried.
    EXPECT_EQ(log.count(cannot), 1) << log.toStdString();
    EXPECT_EQ(log.count(again), 1) << log.toStdString();
    // The stored line ends with the counts 1 and 0 and a CRLF line ending.
    EXPECT_TRUE(testsupport::readFile(path).endsWith(",1,0\r\n"));
}
