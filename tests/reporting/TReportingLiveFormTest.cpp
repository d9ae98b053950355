/*
 * Tests the live reporting window through the LiveWindowFixture base. The tests cover
 * construction, the choice of store by the handler setting, tabs and start page, reading and
 * saving the Reporting settings, site lists and limits, entry drawing, and layout across sizes and
 * languages. The LiveWindow helpers find named children of form, list the visible tab captions and
 * combo texts, and wrap OpenReporting so its error text is optional. Most tests add counters,
 * build the window with makeForm, write settings into PelmControl.xml in the fixture folder, and
 * then call OpenReporting. Each call fills the lists again and reads the settings again, so one
 * window can be opened repeatedly with different stored values.
 */
#include "LiveWindowFixture.h"

#include "platform/db/ScriptedServer.h"
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <unistd.h>

namespace {

class LiveWindow : public LiveWindowFixture {
protected:
    // Looks up a child of form by object name. A missing child is recorded as a failure, and the
    // null pointer is still returned.
    template <typename T = QWidget> T* child(const char* name)
    {
        T* widget = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Only tabs marked visible are listed, because an opening hides tabs instead of removing them.
    // TabsAndStartPage shows a page becoming active while its tab stays hidden.
    QStringList visibleTabs()
    {
        QStringList tabs;
        auto* bar = child<QTabBar>("ReportingTabBar");
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->isTabVisible(i))
                tabs.append(bar->tabText(i));
        }
        return tabs;
    }

    // Gives the object name of the current page of the stacked widget, for example
    // "ChartTabSheet".
    QString activePageName() { return child<QStackedWidget>("ReportingPageControl")->currentWidget()->objectName(); }

    QStringList items(const char* comboName)
    {
        QStringList texts;
        auto* combo = child<QComboBox>(comboName);
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }

    // Returns OpenReporting's result and copies its error text out only when a pointer is given.
    bool open(int page, const QString& tabs, QString* error = nullptr)
    {
        QString text;
        const bool result = form->OpenReporting(page, tabs, text);
        if (error)
            *error = text;
        return result;
    }
};

} // namespace

TEST_F(LiveWindow, BuiltWithItsControlsAndStorage)
{
    auto& window = makeForm();
    // The global ReportingLiveForm points at the window while it exists and is cleared once
    // form.reset() destroys it below.
    EXPECT_EQ(ReportingLiveForm, &window);
    EXPECT_EQ(window.objectName(), "ReportingLiveForm");
    EXPECT_EQ(window.width(), 1024);
    EXPECT_EQ(window.height(), 718);
    EXPECT_EQ(window.minimumHeight(), 679);
    // With no handler key written, the kind is 1, and that kind uses the file store.
    EXPECT_EQ(window.HandlerKind, 1);
    EXPECT_NE(dynamic_cast<FileHandler*>(window.Storage.get()), nullptr);
    EXPECT_EQ(window.Reader, nullptr);
    // Without the chart logo in the program folder the Temp folder is kept.
    EXPECT_EQ(window.TempFolder, pelm::tempFolder());
    EXPECT_FALSE(window.LogoImage->isVisibleTo(&window));
    // Every named control the window lays out must exist under its object name, since other code
    // and tests find them by name.
    for (const char* name : { "Panel3", "imgMenu", "LocationTopLabel", "CloseGlowButton", "ReportingPageControl",
             "ChartTabSheet", "TableTabSheet", "LiveTabSheet", "EntryControlTabSheet", "AccessControlTabSheet",
             "MainChart", "LogoImage", "ReportingAdvStringGrid", "LiveReportingSplitView", "LocationLabel",
             "SitesComboBox", "GroupByComboBox", "StartDateLabel", "StartDateTimePicker", "EndDateLabel",
             "EndDateTimePicker", "HoursOfTheDayLabel", "FromLabel", "StartHourCSpinEdit", "ToLabel",
             "EndHourCSpinEdit", "ReportIntervalLabel", "ReportPeriodComboBox", "Label18", "SeriesTypeComboBox",
             "ReportTypeLabel", "VisitorsRadioButton", "OccupancyRadioButton", "AutoUpdateCheckBox",
             "GenertateAdvGlassButton", "PrintButton", "PDFAdvGlassButton", "ExportButton", "SaveDefaultsButton",
             "DateEqualsAdvGlowButton", "WeeklyAdvGlowButton", "MonthlyAdvGlowButton", "ResetZoomAdvGlowButton",
             "LiveVisitorsCountLabel", "LiveOccValueLabel", "LiveMaxOccLabel", "LiveMaxOccValueLabel",
             "LiveMaxOccTimeLabel", "LiveVisitorsLabel", "LiveOccLabel", "LiveTimeLabel", "LiveDateLabel" })
        EXPECT_NE(window.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // All four timers exist, and none runs before the window is shown or a page needs it.
    for (const char* name : { "ClockTimer", "ReportingTimer", "LiveTabTimer", "EntryControlTimer" }) {
        auto* timer = window.findChild<QTimer*>(QLatin1String(name));
        ASSERT_NE(timer, nullptr) << name;
        EXPECT_FALSE(timer->isActive()) << name;
    }
    // The reporting timer fires once a minute (60000 ms).
    EXPECT_EQ(window.findChild<QTimer*>("ReportingTimer")->interval(), 60000);
    EXPECT_FALSE(window.SettingsPanelOpen());
    EXPECT_TRUE(window.VisitorsRadioButton->isChecked());
    // The end hour starts at 23, the highest value its box allows.
    EXPECT_EQ(window.EndHourCSpinEdit->value(), 23);
    form.reset();
    EXPECT_EQ(ReportingLiveForm, nullptr);
}

TEST_F(LiveWindow, StorageByHandlerSetting)
{
    struct Case {
        std::optional<int> handler;
        int kind;
        bool fileStore;
    };
    // A missing key means the file store for this window, unlike most owners.
    const Case cases[]
        = { { std::nullopt, 1, true }, { 1, 1, true }, { 2, 2, false }, { 0, 0, false }, { 7, 7, false } };
    for (const Case& c : cases) {
        // The handler setting is rewritten before each makeForm call, which reads it when the
        // window is built.
        writeGlobal(c.handler);
        auto& window = makeForm();
        EXPECT_EQ(window.HandlerKind, c.kind);
        EXPECT_EQ(dynamic_cast<FileHandler*>(window.Storage.get()) != nullptr, c.fileStore) << c.kind;
        EXPECT_EQ(window.Storage != nullptr, c.kind == 1 || c.kind == 2) << c.kind;
    }
}

TEST_F(LiveWindow, ChartLogoFromTheProgramFolder)
{
    // A 120x40 bitmap saved under the name the window looks for. The window shows it at that size,
    // and TempFolder is then empty.
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(folder.file("DUDAR.bmp"), "BMP"));
    auto& window = makeForm();
    EXPECT_TRUE(window.LogoImage->isVisibleTo(&window));
    EXPECT_EQ(window.LogoImage->pixmap().size(), QSize(120, 40));
    EXPECT_TRUE(window.TempFolder.isEmpty());
}

TEST_F(LiveWindow, TabsAndStartPage)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    struct Case {
        int page;
        const char* tabs;
        const char* active;
        QStringList shown;
    };
    const QStringList ctla { "Chart", "Table", "Live", "Access Control" };
    // Pages 1 to 5 select Chart, Table, Live, Entry Control and Access Control. 0, 9 and -1 fall
    // back to Chart. Each of the letters C, T, L, E and A shows one tab, and other letters are
    // ignored, so "xxLxx" shows only Live.
    const Case cases[] = {
        { 1, "CTLA", "ChartTabSheet", ctla },
        { 0, "CTLA", "ChartTabSheet", ctla },
        { 2, "CTLA", "TableTabSheet", ctla },
        { 3, "CTLA", "LiveTabSheet", ctla },
        // The page becomes active although its tab is hidden.
        { 4, "CTLA", "EntryControlTabSheet", ctla },
        { 5, "CTLA", "AccessControlTabSheet", ctla },
        { 9, "CTLA", "ChartTabSheet", ctla },
        { -1, "CTLA", "ChartTabSheet", ctla },
        { 1, "CTLEA", "ChartTabSheet", { "Chart", "Table", "Live", "Entry Control", "Access Control" } },
        // Letters are case-sensitive.
        { 1, "ctla", "ChartTabSheet", {} },
        { 3, "xxLxx", "LiveTabSheet", { "Live" } },
    };
    auto& window = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.tabs);
        EXPECT_TRUE(open(c.page, QString::fromLatin1(c.tabs)));
        EXPECT_EQ(activePageName(), c.active);
        EXPECT_EQ(visibleTabs(), c.shown);
        // The live timer runs only while the Live or Access Control page is active, and the cases
        // switch between pages on the same window.
        const bool live = activePageName() == "LiveTabSheet" || activePageName() == "AccessControlTabSheet";
        EXPECT_EQ(window.LiveTabTimer->isActive(), live);
        // The entry-control page's automatic mode is on from the start.
        EXPECT_EQ(window.EntryControlTimer->isActive(), activePageName() == "EntryControlTabSheet");
    }
}

TEST_F(LiveWindow, OpeningOnTheAccessPageHasRunTheFirstTick)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    // Device D1 reports 9 in and 4 out, so the first tick shows 9 visitors and an occupancy of 9 -
    // 4 = 5.
    store()->AddRealTimeCounts("MALL", "D1", 9, 4, at(15, 10, 5));
    auto& window = makeForm();
    ASSERT_TRUE(open(5, "CTLA"));
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "9");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "5");
    // The first tick has handed over exactly one reading.
    ASSERT_EQ(window.handedOver.size(), 1u);
}

TEST_F(LiveWindow, OpeningReadsTheSettings)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    struct Case {
        std::map<QString, QString> keys;
        bool visitorsBefore;
        int startHour, endHour;
        bool visitorsAfter, occupancyAfter;
    };
    // The radio button checked before the opening shows the rule. "O" selects occupancy, a missing
    // key selects visitors, and any other letter keeps the earlier choice.
    const Case cases[] = {
        // EndHour missing: 24 goes to a box that ends at 23.
        { {}, false, 0, 23, true, false },
        { { { "StartHour", "7" }, { "EndHour", "18" }, { "DefaultReport", "O" } }, true, 7, 18, false, true },
        // Any other report letter leaves the buttons as they were.
        { { { "DefaultReport", "x" } }, false, 0, 23, false, true },
        { { { "DefaultReport", "x" } }, true, 0, 23, true, false },
    };
    auto& window = makeForm();
    for (const Case& c : cases) {
        // Removing the file leaves only this case's keys for the opening to read.
        QFile::remove(folder.file("PelmControl.xml"));
        for (const auto& [key, value] : c.keys)
            writeReporting(key, value);
        (c.visitorsBefore ? window.VisitorsRadioButton : window.OccupancyRadioButton)->setChecked(true);
        open(1, "CTLA");
        EXPECT_EQ(window.StartHourCSpinEdit->value(), c.startHour);
        EXPECT_EQ(window.EndHourCSpinEdit->value(), c.endHour);
        EXPECT_EQ(window.VisitorsRadioButton->isChecked(), c.visitorsAfter);
        EXPECT_EQ(window.OccupancyRadioButton->isChecked(), c.occupancyAfter);
    }

    writeReporting("EntryControlSiteID", "MALL");
    writeReporting("EntryControlManualOccResetValue", "12");
    writeReporting("EntryControlManualOccResetTime", "2024-03-14 08:00:00");
    // Read with the point as the decimal mark, this gives 1.25.
    writeReporting("InOccupancyAdjustmentFactor", "1.25");
    // A comma is no decimal mark where the point is: the factor stays 1.0.
    writeReporting("OutOccupancyAdjustmentFactor", "0,75");
    open(1, "CTLA");
    EXPECT_EQ(window.EntryControlSite, "MALL");
    EXPECT_EQ(window.EntryControlManualOccResetValueEdit->text(), "12");
    EXPECT_EQ(window.EntryControlManualResetOccLabel->text(), "2024-03-14 08:00:00");
    EXPECT_FLOAT_EQ(window.InFactor, 1.25f);
    EXPECT_FLOAT_EQ(window.OutFactor, 1.0f);
    // Both date pickers start on the manual clock's day, and the live labels show its time and
    // long date.
    EXPECT_EQ(window.StartDateTimePicker->date(), QDate(2024, 3, 15));
    EXPECT_EQ(window.EndDateTimePicker->date(), QDate(2024, 3, 15));
    EXPECT_EQ(window.LiveTimeLabel->text(), "10:30:45");
    EXPECT_EQ(window.LiveDateLabel->text(), "Friday 15 March 2024");
}

TEST_F(LiveWindow, OpeningFillsTheListsOnceEachTime)
{
    addCounters("C1", "MALL", "Mall", { "D1", "D2" });
    addCounters("C2", "park", "Car Park", { "P1" });
    auto& window = makeForm();
    for (int round = 0; round < 2; ++round) {
        QString error;
        EXPECT_TRUE(open(1, "CTLA", &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // Each site appears once, as its display name followed by its level in brackets, in the
        // order added. The second round shows that opening again does not append duplicates.
        EXPECT_EQ(items("SitesComboBox"), QStringList({ "Mall[Site]", "Car Park[Site]" }));
        // The file store offers only these two periods. The database store offers six, as
        // OpeningFailures shows.
        EXPECT_EQ(items("ReportPeriodComboBox"), QStringList({ "Day by Hour", "Week by Day" }));
        EXPECT_EQ(items("SeriesTypeComboBox"), QStringList({ "Auto", "Bar Graph", "Line Graph" }));
        EXPECT_EQ(items("GroupByComboBox"), QStringList({ "Site Total" }));
        EXPECT_EQ(window.SiteList.size(), 2u);
        EXPECT_EQ(window.LocationTopLabel->text(), "Mall");
    }
}

TEST_F(LiveWindow, DefaultSiteSelection)
{
    addCounters("C1", "NORTH", "North", { "D1" });
    addCounters("C2", "MALL", "Mall", { "D2" });
    addCounters("C3", "SOUTH", "South", { "D3" });
    struct Case {
        const char* stored;
        int selected;
        const char* defaultAfter; // what the limits are read for
    };
    // Site ids match exactly. "mall", an empty id and an unknown id all select the first entry,
    // NORTH, and the limits are then read for that site. NORTH has no amber key, so its amber
    // limit reads 0.
    const Case cases[] = { { "MALL", 1, "MALL" }, { "mall", 0, "NORTH" }, { "", 0, "NORTH" }, { "GONE", 0, "NORTH" } };
    writeReporting("OccupancyLimitNORTHX", "40");
    writeReporting("OccupancyLimitMALLX", "80");
    writeReporting("OccupancyAmberLimitMALLX", "70");
    auto& window = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeReporting("DefaultSite", c.stored);
        ASSERT_TRUE(open(1, "CTLA"));
        EXPECT_EQ(window.SitesComboBox->currentIndex(), c.selected);
        EXPECT_EQ(window.SiteOccupancyLimit, QString(c.defaultAfter) == "MALL" ? 80 : 40);
        EXPECT_EQ(window.SiteAmberLimit, QString(c.defaultAfter) == "MALL" ? 70 : 0);
        // The opening does not write the site it chose (an empty value reads as missing).
        EXPECT_EQ(readReporting("DefaultSite"), *c.stored ? c.stored : "<none>");
    }
}

// The limit dialog writes the keys with the site id upper-cased and trimmed; a site whose id the counters
// give in lower case still finds its limits.
TEST_F(LiveWindow, LimitsOfALowerCaseSite)
{
    addCounters("C1", "mall2", "Mall Two", { "D1" });
    // The keys are built as OccupancyLimit plus the upper-cased id plus X, so site "mall2" reads
    // MALL2X.
    writeReporting("OccupancyLimitMALL2X", "55");
    writeReporting("OccupancyAmberLimitMALL2X", "45");
    auto& window = makeForm();
    ASSERT_TRUE(open(1, "CTLA"));
    EXPECT_EQ(window.SiteOccupancyLimit, 55);
    EXPECT_EQ(window.SiteAmberLimit, 45);
    // Zeroing the limit and then changing the selection shows that SitesComboBoxChange reads the
    // limits again.
    window.SiteOccupancyLimit = 0;
    window.SitesComboBoxChange();
    EXPECT_EQ(window.SiteOccupancyLimit, 55);
}

TEST_F(LiveWindow, OpeningFailures)
{
    struct Case {
        std::optional<int> handler;
        const char* connection;
        bool counters;
        const char* error;
        QStringList periods;
    };
    const QStringList six { "Day by Hour", "Week by Day", "Month by Day", "Month by Week", "Year by Month",
        "Custom Range" };
    // Handler 1 without counters fails for lack of count data. Handlers 0 and 5 have no store at
    // all. Handler 2 needs a connection string before it tries the database. Every failure leaves
    // the site list empty, and the period list follows the handler kind.
    const Case cases[] = {
        { 1, "", false, "There is currently no count data present.\nPlease configure one or more counters.",
            { "Day by Hour", "Week by Day" } },
        { 0, "", true, "No IO configured", {} },
        { 5, "", true, "No IO configured", {} },
        { 2, "", true, "No database connection string present.", six },
        // With a connection string the database fill adds nothing; the error text is what the checks left:
        // here the calendar, which no server answers.
        { 2, "Server=db;Database=pelm", true, "Unable to get the calendar iformation", six },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.handler.value_or(-1)) + " " + c.connection);
        // The folder is emptied and made again, so no counters or settings carry over from the
        // previous case.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        writeGlobal(c.handler, QString::fromLatin1(c.connection));
        if (c.counters)
            addCounters("C1", "MALL", "Mall", { "D1" });
        auto& window = makeForm();
        QString error;
        EXPECT_FALSE(open(1, "CTLA", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(window.SitesComboBox->count(), 0);
        EXPECT_EQ(items("ReportPeriodComboBox"), c.periods);
    }
}

TEST_F(LiveWindow, SaveDefaultsWritesTheReportingKeys)
{
    addCounters("C1", "NORTH", "North", { "D1" });
    addCounters("C2", "MALL", "Mall", { "D2" });
    auto& window = makeForm();
    ASSERT_TRUE(open(2, "CTLA"));
    window.SitesComboBox->setCurrentIndex(1);
    window.StartHourCSpinEdit->setValue(8);
    window.EndHourCSpinEdit->setValue(20);
    window.OccupancyRadioButton->setChecked(true);
    window.SaveDefaultsButton->click();
    EXPECT_TRUE(errorBoxes.isEmpty());
    // "O" stands for the occupancy report and "T" for the Table page opened with 2. The
    // entry-control site follows the chosen site.
    const std::map<QString, QString> expected { { "DefaultSite", "MALL" }, { "StartHour", "8" }, { "EndHour", "20" },
        { "DefaultReport", "O" }, { "DefaultPage", "T" }, { "EntryControlSiteID", "MALL" } };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(readReporting(key), value) << key.toStdString();
    // The next opening still starts on the caller's page.
    ASSERT_TRUE(open(1, "CTLA"));
    EXPECT_EQ(activePageName(), "ChartTabSheet");
    EXPECT_EQ(window.SitesComboBox->currentIndex(), 1);

    // No location selected: the site is written empty, the entry-control site stays.
    window.SitesComboBox->setCurrentIndex(-1);
    window.SaveDefaultsButtonClick();
    EXPECT_TRUE(testsupport::readFile(folder.file("PelmControl.xml")).contains("DefaultSite"));
    EXPECT_EQ(readReporting("DefaultSite"), "<none>");
    EXPECT_EQ(readReporting("EntryControlSiteID"), "MALL");
    // DefaultPage is now "C" because the last opening was on the Chart page.
    EXPECT_EQ(readReporting("DefaultPage"), "C");
}

TEST_F(LiveWindow, SaveDefaultsThatCannotWriteSaysSo)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    ASSERT_TRUE(open(1, "CTLA"));
    // A settings file that is no settings document: nothing can be set in it, and it stays as it was.
    const QByteArray broken = "not a settings document";
    ASSERT_TRUE(testsupport::writeFile(folder.file("PelmControl.xml"), broken));
    window.SaveDefaultsButtonClick();
    ASSERT_EQ(errorBoxes.size(), 1);
    // The message names the key that could not be set, as Section:Key.
    EXPECT_TRUE(errorBoxes[0].startsWith("Error saving the reporting options. ")) << errorBoxes[0].toStdString();
    EXPECT_TRUE(errorBoxes[0].contains("Reporting:DefaultSite")) << errorBoxes[0].toStdString();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmControl.xml")), broken);
}

// A folder that cannot be written: the values are set but the file cannot be replaced. That is said too,
// rather than lost when the settings object goes.
TEST_F(LiveWindow, SaveDefaultsThatCannotReplaceTheFileSaysSo)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    ASSERT_TRUE(open(1, "CTLA"));
    if (::geteuid() == 0)
        GTEST_SKIP() << "the super-user writes into read-only folders";
    QFile::remove(folder.file("PelmControl.xml"));
    writeReporting("StartHour", "3");
    // Read and execute only, so the file can be read but not replaced.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    errorBoxes.clear();
    window.SaveDefaultsButtonClick();
    // Write permission is restored before any assertion, so a failing ASSERT still leaves the
    // folder removable.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].startsWith("Error saving the reporting options. "));
    // The file on disk keeps its earlier StartHour of 3.
    EXPECT_EQ(readReporting("StartHour"), "3");
}

TEST_F(LiveWindow, SettingsPanelToggles)
{
    auto& window = makeForm();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.SettingsPanelOpen());
    QTest::mouseClick(window.imgMenu, Qt::LeftButton);
    EXPECT_TRUE(window.SettingsPanelOpen());
    // The open settings panel is 313 pixels wide.
    EXPECT_EQ(window.LiveReportingSplitView->width(), 313);
    // While the panel is open the access-control message stays hidden, even when it is to be shown.
    window.ShowWelcomeMessage = true;
    window.LiveReportingSplitViewOpened();
    EXPECT_TRUE(window.AccessRightPanel->isHidden());
    QTest::mouseClick(window.imgMenu, Qt::LeftButton);
    EXPECT_FALSE(window.SettingsPanelOpen());
    // Closing the panel lets the pending access-control message show.
    EXPECT_FALSE(window.AccessRightPanel->isHidden());
}

TEST_F(LiveWindow, ClockRunsWhileShown)
{
    auto& window = makeForm();
    window.show();
    // Showing the window starts the clock timer, and hiding it stops the timer again.
    EXPECT_TRUE(window.ClockTimer->isActive());
    clock.set(at(16, 7, 5, 9));
    // Calling the timer slot directly updates both clocks from the manual clock without waiting
    // for a tick.
    window.ClockTimerTimer();
    EXPECT_EQ(window.LiveTimeLabel->text(), "07:05:09");
    EXPECT_EQ(window.AccessTimeLabel->text(), "07:05:09");
    EXPECT_EQ(window.AccessDateLabel->text(), "Saturday 16 March 2024");
    window.hide();
    EXPECT_FALSE(window.ClockTimer->isActive());
}

TEST_F(LiveWindow, CaptionsFollowTheLanguage)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage("fr"));
    ASSERT_TRUE(open(1, "CTLA"));
    EXPECT_EQ(window.windowTitle(), "Rapports en direct");
    EXPECT_EQ(window.LocationLabel->text(), "Emplacement");
    EXPECT_EQ(window.LiveOccLabel->text(), "Occupation");
    EXPECT_EQ(window.LiveMaxOccLabel->text(), "Max Occupation");
    EXPECT_EQ(window.SaveDefaultsButton->text(), "Enregistrer par défaut");
    EXPECT_EQ(visibleTabs(), QStringList({ "Graphique", "Tableau", "Direct", "Contrôle d'accès" }));
    EXPECT_EQ(items("ReportPeriodComboBox"), QStringList({ "Jour par heure", "Semaine par jour" }));
    // Saved on the Table page in French, the page letter is that of the French caption.
    window.SetActivePage(TReportingLiveForm::TablePage);
    window.SaveDefaultsButtonClick();
    EXPECT_EQ(readReporting("DefaultPage"), "T");
    LanguageManagerClass::GetInstance()->SetLanguage("en");
    // ApplyLanguage retranslates the captions of the window that is already open.
    window.ApplyLanguage();
    EXPECT_EQ(window.windowTitle(), "Live Reporting");
    EXPECT_EQ(window.LiveMaxOccLabel->text(), "Max Occupancy");
    EXPECT_EQ(visibleTabs(), QStringList({ "Chart", "Table", "Live", "Access Control" }));
}

TEST_F(LiveWindow, SelectionChangeByLevelWord)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    ASSERT_TRUE(open(1, "CTLA"));
    QComboBox* sites = window.SitesComboBox;
    struct Case {
        const char* text;
        QStringList choices;
        bool listShown;
        const char* title;
    };
    // The level goes by the first word found, so a site named after a group is handled as a group.
    const Case cases[] = {
        { "Group Hall[Site]", { "Group Total" }, true, "Group Hall" },
        { "Door 1[Entrance]", { "Group Total" }, false, "Door 1" },
        { "Mall[Site]", { "Site Total" }, true, "Mall" },
        { "Upper Floor[Zone]", { "Zone Total" }, true, "Upper Floor" },
        { "Nothing here", { "Zone Total" }, true, "Nothing here" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only the entry text changes here. The level word in it decides the grouping choices and
        // whether their list shows. The title is the text before "[", or the whole text when there
        // is no bracket.
        sites->setItemText(0, QString::fromLatin1(c.text));
        window.SitesComboBoxChange();
        EXPECT_EQ(items("GroupByComboBox"), c.choices);
        EXPECT_EQ(!window.GroupByComboBox->isHidden(), c.listShown);
        EXPECT_EQ(window.LocationTopLabel->text(), c.title);
    }
}

TEST_F(LiveWindow, GroupByChoicesOfTheDatabaseStore)
{
    writeGlobal(2);
    auto& window = makeForm();
    // A blank site and an entry whose data is index 0 are added by hand, since no opening runs
    // against the database store here.
    window.SiteList.push_back(DBSitesClass());
    window.SitesComboBox->addItem("A[Group]", 0);
    window.SitesComboBoxChange();
    EXPECT_EQ(items("GroupByComboBox"),
        QStringList({ "Group Total", "Group by Site", "Group by Zone", "Group by Entrance" }));
    // With the database store each level offers several groupings and preselects one of them. A
    // Group defaults to "Group by Site", a Site to "Site by Entrance" and a Zone to "Zone Total".
    EXPECT_EQ(window.GroupByComboBox->currentText(), "Group by Site");
    window.SitesComboBox->setItemText(0, "A[Site]");
    window.SitesComboBoxChange();
    EXPECT_EQ(window.GroupByComboBox->currentText(), "Site by Entrance");
    window.SitesComboBox->setItemText(0, "A[Zone]");
    window.SitesComboBoxChange();
    EXPECT_EQ(items("GroupByComboBox"), QStringList({ "Zone Total", "Zone by Entrance" }));
    EXPECT_EQ(window.GroupByComboBox->currentText(), "Zone Total");
}

TEST_F(LiveWindow, SiteMaximumOccupancyFromTheSiteModel)
{
    auto& window = makeForm();
    auto model = std::make_unique<ScriptedSiteModel>();
    ScriptedSiteModel* sites = model.get();
    window.SiteModel = std::move(model);
    DBSitesClass mall;
    mall.SiteKey = 4;
    mall.SiteID = "MALL";
    DBSitesClass park;
    park.SiteKey = 5;
    park.SiteID = "PARK";
    sites->sites = { mall, park };
    // The sites are looked up without regard to case ("mall" finds MALL). An empty id returns -1
    // without reading the sites at all. PARK, with only zone Z2, and an unknown id also return -1.
    sites->zones = { { "Z1", 4, 10 }, { "EXT", 4, 250 }, { "X", 4, 300 }, { "Z2", 5, 20 } };
    QString error;
    EXPECT_EQ(window.GetSiteMaxOccupancy("", error), -1);
    EXPECT_EQ(sites->siteReads, 0);
    EXPECT_EQ(window.GetSiteMaxOccupancy("mall", error), 250);
    EXPECT_EQ(window.GetSiteMaxOccupancy("PARK", error), -1);
    EXPECT_EQ(window.GetSiteMaxOccupancy("GONE", error), -1);
    sites->failReads = true;
    sites->sites.clear();
    // A failing read returns -1 and passes the model's message out in error.
    EXPECT_EQ(window.GetSiteMaxOccupancy("MALL", error), -1);
    EXPECT_EQ(error, "no connection");
}

TEST_F(LiveWindow, LocationEntriesDrawnWithTheirLevel)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    addCounters("C2", "LONG", QString(60, QLatin1Char('W')), { "D2" });
    auto& window = makeForm();
    ASSERT_TRUE(open(1, "CTLA"));
    const QRect rect(0, 0, 280, 40);
    // Each entry is drawn onto a magenta image, so any pixel the drawing never touched stays
    // magenta.
    auto draw = [&](int index) {
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        window.SitesComboBoxDrawItem(&painter, index, rect, false);
        return image;
    };
    // Counts the dark pixels (lightness under 128) in an area, as the ink left by the icon or the
    // text.
    auto inkIn = [](const QImage& image, const QRect& area) {
        int ink = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                ink += QColor(image.pixel(x, y)).lightness() < 128;
        return ink;
    };
    const QImage shortName = draw(0);
    const QImage longName = draw(1);
    // White background, the site icon at left + 20, the name from left + 65.
    EXPECT_EQ(QColor(shortName.pixel(2, 38)), QColor(Qt::white));
    EXPECT_GT(inkIn(shortName, QRect(20, 2, 37, 37)), 0);
    EXPECT_GT(inkIn(shortName, QRect(65, 11, 40, 21)), 0);
    // The long name stops 20 pixels before the right edge, where ".." follows.
    EXPECT_EQ(inkIn(longName, QRect(rect.right() - 19, 11, 9, 21)) > 0, true);
    EXPECT_EQ(inkIn(longName, QRect(rect.right() - 8, 0, 9, 40)), 0);
    EXPECT_EQ(inkIn(shortName, QRect(rect.right() - 19, 0, 20, 40)), 0);
    // An index past the entries draws nothing.
    EXPECT_EQ(draw(5).pixel(5, 5), QColor(Qt::magenta).rgb());
}

// Opened on a monitor whose work area is 600 pixels high, the window fits: the minimum height gives way.
// The screen comes from the offscreen platform's configuration, so the case runs in a process of its own.
TEST_F(LiveWindow, FitsASmallWorkArea)
{
    // The child process runs only this test under the small screen and takes this branch.
    if (qEnvironmentVariableIsSet("PELM_SMALL_SCREEN_CHILD")) {
        addCounters("C1", "MALL", "Mall", { "D1" });
        auto& window = makeForm();
        // Confirms that the offscreen configuration really gave a work area 600 pixels high.
        ASSERT_EQ(window.screen()->availableGeometry().height(), 600);
        ASSERT_TRUE(open(1, "CTLA"));
        EXPECT_EQ(window.height(), 600);
        EXPECT_EQ(window.minimumHeight(), 600);
        return;
    }
    const QString config = folder.file("screens.json");
    // A single 1280x600 screen for the offscreen platform to report.
    ASSERT_TRUE(testsupport::writeFile(config,
        R"({"screens":[{"name":"Small","x":0,"y":0,"width":1280,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    environment.insert("PELM_SMALL_SCREEN_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program, filtered to this test. Its exit code and gtest's passed line
    // decide the outcome.
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=LiveWindow.FitsASmallWorkArea" });
    // Waits up to 120000 ms for the child to finish.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The Live page and the open settings panel at the opening size, in English and French. With
// PELM_SCREENSHOT_DIR set the pictures are kept there for a look.
TEST_F(LiveWindow, DrawsWithoutClipping)
{
    // A long site name and four-digit live counts give the widest texts the Live page has to fit.
    addCounters("C1", "MALL", "Riverside Shopping Centre", { "D1" });
    addCounters("C2", "PARK", "Car Park", { "D2" });
    store()->AddRealTimeCounts("MALL", "D1", 1287, 1149, at(15, 10, 29, 58));
    auto& window = makeForm();
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    for (const char* code : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code)));
        ASSERT_TRUE(open(3, "CTLA"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (bool panel : { false, true }) {
            // Clicks the menu only when the panel is not yet in the wanted state, so both states
            // get drawn.
            if (window.SettingsPanelOpen() != panel)
                window.imgMenuClick();
            QCoreApplication::processEvents();
            EXPECT_GE(window.width(), window.minimumSizeHint().width()) << code;
            EXPECT_GE(window.height(), window.minimumSizeHint().height()) << code;
            // The smallest size the window allows still holds everything.
            EXPECT_LE(window.minimumSizeHint().width(), 1024) << code;
            EXPECT_LE(window.minimumSizeHint().height(), 679) << code;
            // Every shown label and button of the page and the panel has the room its text needs.
            for (QWidget* area : { window.LiveTabSheet, static_cast<QWidget*>(window.LiveReportingSplitView) }) {
                // The panel area is skipped while it is hidden, which is the case in the first
                // state.
                if (!area->isVisible())
                    continue;
                for (QWidget* widget : area->findChildren<QWidget*>()) {
                    if (!widget->isVisible()
                        || !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)))
                        continue;
                    EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
                        << code << " " << widget->objectName().toStdString();
                    EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
                        << code << " " << widget->objectName().toStdString();
                }
            }
            const QPixmap picture = window.grab();
            EXPECT_EQ(picture.size(), window.size());
            if (!keep.isEmpty()) {
                QDir().mkpath(keep);
                picture.save(keep
                    + QStringLiteral("/ReportingLiveForm-%1-%2.png")
                          .arg(panel ? QStringLiteral("settings") : QStringLiteral("live"), QLatin1String(code)));
            }
        }
        // Closes the panel and hides the window, so the next language starts from the same closed
        // state.
        window.imgMenuClick();
        window.hide();
    }
}

// With the SQL Server store the opening takes the default site's limit zone from the site model over the
// database (here a scripted server): the site matched without regard to letter case, its zone "X".
TEST_F(LiveWindow, DatabaseOpeningTakesTheSitesLimitZone)
{
    pelm::ScriptedServer server;
    // Store kind 2, pointed at the scripted server.
    writeGlobal(2, server.connectionString());
    writeReporting("DefaultSite", "mall");
    // Both procedures report success in their error outputs, as the database's do.
    const pelm::ScriptedReply succeeded
        = pelm::ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "");
    // SitesGet lists "park" with key 3 and "Mall" with key 4. The stored "mall" matches Mall
    // despite the different case.
    server.on("SitesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "ReportingKey",
                "Active", "ResetHour", "Weather" })
            .row({ 3, "park", "Car Park", "Park", "", "N", 1, "Y", 0, -1 })
            .row({ 4, "Mall", "Mall", "Mall", "", "N", 1, "Y", 0, -1 }));
    // Zone "x" of site 4 matches "X" without regard to case and gives 120. The zone named exactly
    // "X" belongs to site 3 and gives 90.
    server.on("ZonesGet",
        pelm::ScriptedReply(succeeded)
            .columns({ "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName", "Reportable",
                "FloorAreaSqM", "Active", "OccupancyLimit" })
            .row({ 1, 1, "Z1", "Upper", 4, "N", "Upper", "Y", 0, "Y", 40 })
            .row({ 2, 1, "X", "Whole", 3, "N", "Whole", "Y", 0, "Y", 90 })
            .row({ 3, 1, "x", "Whole", 4, "N", "Whole", "Y", 0, "Y", 120 }));
    auto& window = makeForm();
    QString error;
    // The opening returns false, yet both maximum-occupancy fields are already filled with the
    // site's limit.
    EXPECT_FALSE(window.OpenReporting(1, "CTLA", error));
    EXPECT_EQ(window.EditEntryControlMaxOccEdit->text(), "120");
    EXPECT_EQ(window.EditEntryControlMaxOccUpDown->value(), 120);
    error.clear();
    // PARK, key 3, reaches its zone X and gives 90.
    EXPECT_EQ(window.GetSiteMaxOccupancy("PARK", error), 90) << error.toStdString();

    // A site the model does not hold: 0 is shown.
    writeReporting("DefaultSite", "GONE");
    EXPECT_FALSE(window.OpenReporting(1, "CTLA", error));
    EXPECT_EQ(window.EditEntryControlMaxOccEdit->text(), "0");
    EXPECT_EQ(window.EditEntryControlMaxOccUpDown->value(), 0);
}
