#include "LiveWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace {

class LivePage : public LiveWindowFixture {
protected:
    // The window opened on the Live page with every tab shown, so the tab bar can switch to each page.
    RecordingLiveForm& openOnLive()
    {
        auto& window = makeForm();
        QString error;
        EXPECT_TRUE(window.OpenReporting(3, "CTLEA", error)) << error.toStdString();
        return window;
    }

    void realTimeTotals(FileHandler& handler, int& in, int& out, int& occupancy)
    {
        double latest = 0;
        int counters = 0, today = 0;
        QString name;
        in = out = occupancy = 0;
        handler.GetRealTimeCounts("S", "", "MALL", "", "", in, out, occupancy, latest, counters, today, name);
    }
};

} // namespace

// Outs above the ins: the store's totals are put right so that the occupancy is 0, and the visitors stay
// the ins.
TEST_F(LivePage, RealTimeOutsAboveInsResetTheSite)
{
    addCounters("C1", "MALL", "Mall", { "D1", "D2" });
    auto handler = store();
    handler->AddRealTimeCounts("MALL", "D1", 12, 5, at(15, 10, 29, 0));
    handler->AddRealTimeCounts("MALL", "D2", 0, 10, at(15, 10, 20, 0));
    auto& window = openOnLive();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "12");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");
    EXPECT_FALSE(window.LiveMaxOccLabel->isVisibleTo(&window));
    EXPECT_FALSE(window.LiveMaxOccValueLabel->isVisibleTo(&window));
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Last activity: Fri 10:29:00");
    ASSERT_EQ(window.handedOver.size(), 1u);
    EXPECT_EQ(window.handedOver[0].occupancy, 0);
    EXPECT_EQ(window.handedOver[0].in, 12);
    EXPECT_EQ(window.handedOver[0].out, 12);
    EXPECT_DOUBLE_EQ(window.handedOver[0].latest, at(15, 10, 29, 0).value());
    int in = 0, out = 0, occupancy = 0;
    realTimeTotals(*handler, in, out, occupancy);
    EXPECT_EQ(in, 12);
    EXPECT_EQ(out, 12);

    // More ins than outs: shown as they are, nothing reset.
    clock.set(at(15, 10, 31, 10));
    handler->AddRealTimeCounts("MALL", "D1", 3, 0, at(15, 10, 31, 10));
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "15");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "3");
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Last activity: Fri 10:31:10");
    realTimeTotals(*handler, in, out, occupancy);
    EXPECT_EQ(out, 12);
}

// Without real-time totals of today the day's stored counts give the figures, with the day's maximum and
// the end of the first interval that reached it.
TEST_F(LivePage, FallbackFromStoredCounts)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(15, 8, 0), 4, 0 }, { at(15, 8, 30), 3, 0 }, { at(15, 9, 15), 1, 1 }, { at(15, 10, 0), 0, 3 } });
    auto& window = openOnLive();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "8");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "4");
    EXPECT_TRUE(window.LiveMaxOccLabel->isVisibleTo(&window));
    EXPECT_TRUE(window.LiveMaxOccValueLabel->isVisibleTo(&window));
    EXPECT_EQ(window.LiveMaxOccValueLabel->text(), "7");
    // Hours 8 and 9 both end at 7: the time is the end of hour 8.
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Friday 15 Mar 2024 09:00");
    ASSERT_EQ(window.handedOver.size(), 1u);
    EXPECT_EQ(window.handedOver[0].in, 8);
    EXPECT_EQ(window.handedOver[0].out, 4);
    EXPECT_EQ(window.handedOver[0].occupancy, 4);

    // The store's totals query leaves each counter without totals a file of zeros stamped now. The next
    // ticks still show the stored counts: those zeros are no count event of the day.
    for (int second = 1; second <= 2; ++second) {
        clock.set(at(15, 12, 0, second));
        window.LiveTabTimerTimer();
        EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "8") << "tick " << second;
        EXPECT_EQ(window.LiveOccValueLabel->text(), "4") << "tick " << second;
        EXPECT_TRUE(window.LiveMaxOccLabel->isVisibleTo(&window)) << "tick " << second;
        EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Friday 15 Mar 2024 09:00") << "tick " << second;
    }
    ASSERT_EQ(window.handedOver.size(), 3u);
    EXPECT_EQ(window.handedOver[2].in, 8);
    EXPECT_EQ(window.handedOver[2].occupancy, 4);
    // The first count event of the day makes the real-time totals the figures.
    store()->AddRealTimeCounts("MALL", "D1", 1, 0, at(15, 12, 0, 5));
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "1");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "1");
    EXPECT_FALSE(window.LiveMaxOccLabel->isVisibleTo(&window));
    window.handedOver.resize(1);

    int32_t occupancy = 0, maximum = 0, in = 0, out = 0;
    double timeOfMaximum = 0, latest = 0;
    QString error;
    EXPECT_TRUE(
        window.ComputeDayOccupancy("MALL", 0, at(15, 0), occupancy, maximum, timeOfMaximum, in, out, latest, error));
    EXPECT_DOUBLE_EQ(timeOfMaximum, at(15, 9, 0).value());
    // No rows at all (here: nothing to ask): false, the figures keep the caller's values, and a tick
    // leaves the labels as they are.
    window.Storage.reset();
    occupancy = maximum = in = out = -5;
    EXPECT_FALSE(
        window.ComputeDayOccupancy("MALL", 0, at(15, 0), occupancy, maximum, timeOfMaximum, in, out, latest, error));
    EXPECT_EQ(occupancy, -5);
    EXPECT_EQ(in, -5);
    window.LiveVisitorsCountLabel->setText("-");
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "-");
    EXPECT_EQ(window.handedOver.size(), 1u);
}

// The store answers a day without counts with its hours, all 0: the page shows a quiet day, not the
// figures of another one.
TEST_F(LivePage, NothingCountedTodayShowsAQuietDay)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    storeCounts("C1", "MALL", "Mall", "D1", { { at(14, 9, 0), 5, 0 } });
    auto& window = openOnLive();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "0");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");
    EXPECT_EQ(window.LiveMaxOccValueLabel->text(), "0");
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Friday 15 Mar 2024 00:00");
}

// Real-time totals of yesterday do not count today: the counter starts the new day at 0.
TEST_F(LivePage, DayRollOver)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto handler = store();
    clock.set(at(15, 23, 50));
    handler->AddRealTimeCounts("MALL", "D1", 40, 10, at(15, 23, 50));
    auto& window = openOnLive();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "40");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "30");

    clock.set(at(16, 0, 20));
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "0");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");

    clock.set(at(16, 0, 21));
    handler->AddRealTimeCounts("MALL", "D1", 1, 0, at(16, 0, 21));
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "1");
    EXPECT_EQ(window.LiveOccValueLabel->text(), "1");
    EXPECT_FALSE(window.LiveMaxOccLabel->isVisibleTo(&window));
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Last activity: Sat 00:21:00");
}

TEST_F(LivePage, TimersByPage)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = openOnLive();
    QTabBar* tabs = window.ReportingTabBar;
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    tabs->setCurrentIndex(TReportingLiveForm::ChartPage);
    EXPECT_FALSE(window.LiveTabTimer->isActive());
    tabs->setCurrentIndex(TReportingLiveForm::LivePage);
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    // From the Live page to access control the timer keeps running.
    tabs->setCurrentIndex(TReportingLiveForm::AccessControlPage);
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    tabs->setCurrentIndex(TReportingLiveForm::TablePage);
    EXPECT_FALSE(window.LiveTabTimer->isActive());
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    window.EntryControlAutomaticCheckBox->setChecked(true);
    tabs->setCurrentIndex(TReportingLiveForm::EntryControlPage);
    EXPECT_TRUE(window.EntryControlTimer->isActive());
    EXPECT_FALSE(window.LiveTabTimer->isActive());
    tabs->setCurrentIndex(TReportingLiveForm::AccessControlPage);
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    // A tick on another page changes nothing, also not the timer.
    window.SetActivePage(TReportingLiveForm::ChartPage);
    const size_t before = window.handedOver.size();
    window.LiveTabTimerTimer();
    EXPECT_TRUE(window.LiveTabTimer->isActive());
    EXPECT_EQ(window.handedOver.size(), before);
    // Closing stops the page timers; hiding stops the clock.
    window.show();
    window.close();
    EXPECT_FALSE(window.LiveTabTimer->isActive());
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    EXPECT_FALSE(window.ClockTimer->isActive());
}

// A tick asked for while one runs, as a click served while the access-control page's relay request pumps
// messages asks for one, returns at once; the running tick ends as usual and the timer runs again.
TEST_F(LivePage, TickAskedForDuringATick)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    store()->AddRealTimeCounts("MALL", "D1", 5, 1, at(15, 10, 0));
    auto& window = openOnLive();
    ASSERT_EQ(window.handedOver.size(), 1u);
    bool timerDuringTick = true;
    window.duringHandOver = [&] {
        timerDuringTick = window.LiveTabTimer->isActive();
        window.duringHandOver = nullptr;
        window.LiveTabTimerTimer();
        // The page switch runs a tick too.
        window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::AccessControlPage);
        QCoreApplication::processEvents();
    };
    window.LiveTabTimerTimer();
    EXPECT_FALSE(timerDuringTick);
    EXPECT_EQ(window.handedOver.size(), 2u);
    EXPECT_TRUE(window.LiveTabTimer->isActive());

    // A switch to the Chart page served during a tick leaves the timer off when the tick ends.
    window.duringHandOver = [&] {
        window.duringHandOver = nullptr;
        window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::ChartPage);
    };
    window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::LivePage);
    EXPECT_FALSE(window.LiveTabTimer->isActive());
}

TEST_F(LivePage, OnlySiteEntriesCount)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    store()->AddRealTimeCounts("MALL", "D1", 5, 1, at(15, 10, 0));
    auto& window = openOnLive();
    window.handedOver.clear();
    window.LiveVisitorsCountLabel->setText("-");
    for (const char* text : { "Mall Site", "Mall[Zone]", "Mall[Group]" }) {
        window.SitesComboBox->setItemText(0, text);
        window.LiveTabTimerTimer();
        EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "-") << text;
    }
    window.SitesComboBox->setCurrentIndex(-1);
    window.LiveTabTimerTimer();
    EXPECT_TRUE(window.handedOver.empty());
    EXPECT_TRUE(window.LiveTabTimer->isActive());
}

TEST_F(LivePage, FindLocation)
{
    auto& window = makeForm();
    DBSitesClass a;
    a.SiteKey = 0;
    a.SiteID = "MALL";
    a.DisplayName = "Mall";
    DBSitesClass b;
    b.SiteKey = 7;
    b.SiteID = "Park";
    b.DisplayName = "Car Park";
    window.SiteList = { a, b };
    window.ZoneList = { { 3, "Z1", "Upper", 7, 0 } };
    struct Case {
        int level;
        const char* key;
        int32_t id;
        bool found;
        const char* keyAfter;
        const char* nameAfter;
        int32_t idAfter;
    };
    const Case cases[] = {
        { 1, "MALL", 0, true, "MALL", "Mall", 0 },
        { 1, "PARK", 0, false, "PARK", "-", 0 }, // keys compare case-sensitively
        { 1, "", 7, true, "Park", "Car Park", 7 },
        { 1, "MALL", 9, false, "MALL", "-", 9 },
        { 2, "Z1", 0, true, "Z1", "Upper", 3 },
        { 0, "Z1", 0, false, "Z1", "-", 0 },
        { 4, "MALL", 0, false, "MALL", "-", 0 },
        { -1, "MALL", 0, false, "MALL", "-", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.key + " " + std::to_string(c.id));
        QString key = QString::fromLatin1(c.key);
        QString name = "-";
        int32_t id = c.id;
        EXPECT_EQ(window.FindLocation(c.level, key, name, id), c.found);
        EXPECT_EQ(key, c.keyAfter);
        EXPECT_EQ(name, c.nameAfter);
        EXPECT_EQ(id, c.idAfter);
    }
}

// Any store other than the file store: the occupancy is the sum of the site's device totals.
TEST_F(LivePage, SiteModelPath)
{
    auto& window = makeForm();
    window.HandlerKind = 2;
    window.Storage = store();
    auto model = std::make_unique<ScriptedSiteModel>();
    ScriptedSiteModel* sites = model.get();
    window.SiteModel = std::move(model);
    DBSitesClass mall;
    mall.SiteKey = 4;
    mall.SiteID = "MALL";
    mall.DisplayName = "Mall";
    window.SiteList = { mall };
    window.SitesComboBox->addItem("Mall[Site]", 0);
    window.SetActivePage(TReportingLiveForm::LivePage);
    sites->devices["MALL"] = { { 1, 10, 3, "default" }, { 2, 5, 4, "default" } };

    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveOccValueLabel->text(), "8");
    EXPECT_EQ(window.DayMaxOccupancy, 8);
    EXPECT_EQ(window.LiveMaxOccValueLabel->text(), "8");
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Friday 15 Mar 2024 10:30:45");
    EXPECT_EQ(window.LiveVisitorsCountLabel->text(), "-");
    EXPECT_TRUE(window.handedOver.empty());
    EXPECT_TRUE(window.LiveTabTimer->isActive());

    // Lower, not a new maximum.
    sites->devices["MALL"] = { { 1, 10, 6 } };
    clock.advanceMs(60000);
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveOccValueLabel->text(), "4");
    EXPECT_EQ(window.LiveMaxOccValueLabel->text(), "8");
    EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), "Friday 15 Mar 2024 10:30:45");

    // Below 0: 0 is shown and the site's occupancy is reset.
    sites->devices["MALL"] = { { 1, 2, 6 } };
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");
    EXPECT_EQ(window.EntryControlManualResetOccLabel->text(), "2024-03-15 10:31:45");
    EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), "2024-03-15 10:31:45");
    EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), "0");

    // A new day starts its maximum afresh.
    clock.set(at(16, 8, 0));
    sites->devices["MALL"] = { { 1, 3, 1 } };
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.DayMaxOccupancy, 2);
    EXPECT_EQ(window.LiveMaxOccValueLabel->text(), "2");
    EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), "2024-03-16 08:00:00");

    // The model cannot read its devices: 0.
    sites->failReads = true;
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");
    // Without a storage object nothing is summed either.
    sites->failReads = false;
    window.Storage.reset();
    window.LiveTabTimerTimer();
    EXPECT_EQ(window.LiveOccValueLabel->text(), "0");
}

TEST_F(LivePage, ResetSiteOccupancyWritesTheResetKeys)
{
    auto& window = makeForm();
    DBSitesClass mall;
    mall.SiteID = "MALL";
    window.ResetSiteOccupancy(mall, 17);
    EXPECT_EQ(window.EntryControlManualResetOccLabel->text(), "2024-03-15 10:30:45");
    EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), "17");
    EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), "2024-03-15 10:30:45");
}

// Opened on the Entry Control page with its tab hidden, the bar still marks the Chart tab; a click on it
// goes to the Chart page all the same.
TEST_F(LivePage, ClickOnTheMarkedTabWhileAHiddenPageIsActive)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    QString error;
    ASSERT_TRUE(window.OpenReporting(4, "CTLA", error));
    ASSERT_EQ(window.ActivePage(), TReportingLiveForm::EntryControlPage);
    window.show();
    const QRect chartTab = window.ReportingTabBar->tabRect(TReportingLiveForm::ChartPage);
    QTest::mouseClick(window.ReportingTabBar, Qt::LeftButton, {}, chartTab.center());
    EXPECT_EQ(window.ActivePage(), TReportingLiveForm::ChartPage);
    const QRect liveTab = window.ReportingTabBar->tabRect(TReportingLiveForm::LivePage);
    QTest::mouseClick(window.ReportingTabBar, Qt::LeftButton, {}, liveTab.center());
    EXPECT_EQ(window.ActivePage(), TReportingLiveForm::LivePage);
    EXPECT_TRUE(window.LiveTabTimer->isActive());
}
