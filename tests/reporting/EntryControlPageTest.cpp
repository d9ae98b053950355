#include "FakeRelayBox.h"
#include "LiveWindowFixture.h"

#include "platform/db/ScriptedServer.h"
#include "reporting/ShapeWidget.h"
#include "reporting/TOccupancyFactoringForm.h"
#include "reporting/TWebRelayConfigForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

namespace {

const QString NoAddress = QStringLiteral("Error\nHTTP Get exception: No usable relay box address");

// The entry-control page over a file store holding the site MALL (entry "Mall[Site]"), its two dialogs and a
// relay box of the test on 127.0.0.1. The page is reached as the system leaves it: hidden tab, start page 4.
class EntryPage : public LiveWindowFixture {
protected:
    void SetUp() override
    {
        LiveWindowFixture::SetUp();
        addCounters("C1", "MALL", "Mall", { "D1" });
        factorDialog = std::make_unique<TOccupancyFactoringForm>();
        factorDialog->ShowMessage = [](QWidget*, const QString&) {};
        relayDialog = std::make_unique<TWebRelayConfigForm>();
    }

    void TearDown() override
    {
        pelm::setModalHandler({});
        relayDialog.reset();
        factorDialog.reset();
        LiveWindowFixture::TearDown();
    }

    // Opens the window on the entry-control page with the model given (the program's own otherwise). The
    // automatic mode is switched off afterwards so that only the test runs ticks.
    RecordingLiveForm& openPage(std::unique_ptr<ReportingSiteModel> model = nullptr, bool automatic = false)
    {
        auto& window = makeForm();
        window.RelayPort = box.port();
        if (model)
            window.SiteModel = std::move(model);
        QString error;
        EXPECT_TRUE(window.OpenReporting(4, "CTLA", error)) << error.toStdString();
        window.EntryControlAutomaticCheckBox->setChecked(automatic);
        return window;
    }

    // A scripted site model whose site MALL has the key 4, as the window's selected record has too.
    ScriptedSiteModel* scriptedModel(RecordingLiveForm& window)
    {
        auto model = std::make_unique<ScriptedSiteModel>();
        ScriptedSiteModel* scripted = model.get();
        window.SiteModel = std::move(model);
        window.SiteList[0].SiteKey = 4;
        return scripted;
    }

    void captions(const QString& first, const QString& second = QString())
    {
        form->TrafficLight1IPLabel->setText(first);
        form->TrafficLight2IPLabel->setText(second);
    }

    QStringList lines(const FakeRelayBox& relayBox, int from = 0) const
    {
        QStringList result;
        for (int i = from; i < relayBox.requests().size(); ++i)
            result.append(QString::fromLatin1(relayBox.requests()[i].line));
        return result;
    }

    QString message() const { return form->EntryControlEntryMsgLabel->text(); }
    QColor messageColour() const { return form->EntryControlEntryMsgLabel->palette().color(QPalette::WindowText); }
    int messageSize() const { return form->EntryControlEntryMsgLabel->font().pointSize(); }
    bool lightShown() const
    {
        return form->TrafficLightShape->isVisibleTo(form.get()) && form->EntryControlRedShape->isVisibleTo(form.get())
            && form->EntryControlGreenShape->isVisibleTo(form.get());
    }

    static QColor colour(int stored) { return QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF); }

    FakeRelayBox box;
    std::unique_ptr<TOccupancyFactoringForm> factorDialog;
    std::unique_ptr<TWebRelayConfigForm> relayDialog;
};

const QString ReadLine = QStringLiteral("GET /state.xml HTTP/1.1");
// A read that the procedure answers with success.
pelm::ScriptedReply answered()
{
    return pelm::ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "");
}

QString switchLine(int relay, int state)
{
    return QStringLiteral("GET /state.xml?relay%1State=%2 HTTP/1.1").arg(relay).arg(state);
}

} // namespace

// ---- Occupancy ----

TEST_F(EntryPage, FactoredOccupancyFromTheDeviceTotals)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    struct Case {
        int in1, out1, in2, out2;
        float inFactor, outFactor;
        const char* shown;
    };
    const Case cases[] = {
        { 60, 10, 41, 20, 1.0f, 1.0f, "71" },
        // 151.5 and 22.5 round up to 152 and 23.
        { 60, 0, 41, 0, 1.5f, 1.0f, "152" },
        { 100, 10, 0, 20, 1.0f, 0.75f, "77" },
        { 60, 10, 41, 20, 1.5f, 0.75f, "129" },
        // 0.95 as a 32-bit float is a little below 0.95: 10 × it is 9.4999999, which rounds down.
        { 10, 0, 0, 0, 0.95f, 1.0f, "9" },
        { 20, 0, 0, 0, 0.95f, 1.0f, "19" },
        { 3, 0, 0, 0, 0.5f, 1.0f, "2" },
        { 30, 0, 0, 0, 0.0f, 1.0f, "0" },
    };
    for (const Case& c : cases) {
        model->devices["MALL"] = { { 1, c.in1, c.out1 }, { 2, c.in2, c.out2 } };
        window.InFactor = c.inFactor;
        window.OutFactor = c.outFactor;
        window.UpdateEntryControlOccupancy(window.SiteList[0]);
        EXPECT_EQ(window.EntryControlOccupancyEdit->text(), c.shown)
            << c.in1 << "+" << c.in2 << " × " << c.inFactor << ", " << c.out1 << "+" << c.out2 << " × " << c.outFactor;
    }

    // Totals count only with a storage object; a model that cannot read its devices gives 0.
    window.InFactor = window.OutFactor = 1.0f;
    model->devices["MALL"] = { { 1, 80, 10 } };
    model->failReads = true;
    window.UpdateEntryControlOccupancy(window.SiteList[0]);
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "0");
    model->failReads = false;
    window.Storage.reset();
    window.UpdateEntryControlOccupancy(window.SiteList[0]);
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "0");
}

TEST_F(EntryPage, MoreOutsThanInsShowZeroAndResetTheSite)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    model->devices["MALL"] = { { 1, 10, 12 } };
    writeReporting("EntryControlManualOccResetValue", "7");
    writeReporting("EntryControlManualOccResetTime", "earlier");
    window.DayMaxOccupancy = 5;
    window.UpdateEntryControlOccupancy(window.SiteList[0]);
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "0");
    EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), "0");
    EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), "2024-03-15 10:30:45");
    EXPECT_EQ(window.EntryControlManualResetOccLabel->text(), "2024-03-15 10:30:45");
    EXPECT_EQ(window.DayMaxOccupancy, 5);
    EXPECT_EQ(window.EntryControlLastUpdate, at(15, 10, 30, 45).value());
}

// The day's maximum is the Live page's: raised by a higher figure, shown there with its time; the first
// update of a new day starts it again and resets the site.
TEST_F(EntryPage, DayMaximumSharedWithTheLivePage)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    window.DayMaxOccupancy = 0;
    window.LiveMaxOccValueLabel->setText("-");
    struct Step {
        int in;
        pelm::DateTime now;
        int maximum;
        const char* label;
        const char* time;
    };
    const Step steps[] = {
        { 40, at(15, 10, 31), 40, "40", "Friday 15 Mar 2024 10:31:00" },
        { 55, at(15, 10, 32), 55, "55", "Friday 15 Mar 2024 10:32:00" },
        { 30, at(15, 10, 33), 55, "55", "Friday 15 Mar 2024 10:32:00" },
        // Next day: the maximum starts at 0, so 12 is the new one.
        { 12, at(16, 0, 0, 5), 12, "12", "Saturday 16 Mar 2024 00:00:05" },
    };
    for (const Step& step : steps) {
        clock.set(step.now);
        model->devices["MALL"] = { { 1, step.in, 0 } };
        window.UpdateEntryControlOccupancy(window.SiteList[0]);
        EXPECT_EQ(window.DayMaxOccupancy, step.maximum) << step.in;
        EXPECT_EQ(window.LiveMaxOccValueLabel->text(), step.label) << step.in;
        EXPECT_EQ(window.LiveMaxOccTimeLabel->text(), step.time) << step.in;
        EXPECT_EQ(window.EntryControlLastUpdate, step.now.value());
    }
    EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), "2024-03-16 00:00:05");
}

// The tick works on the selected entry when its text names a site; the timer is off while it runs and on
// again afterwards only while the window shows the page in automatic mode.
TEST_F(EntryPage, TimerTick)
{
    auto& window = openPage(nullptr, true);
    window.show();
    ScriptedSiteModel* model = scriptedModel(window);
    model->devices["MALL"] = { { 1, 9, 2 } };
    captions("127.0.0.1");
    box.simulateRelays(1, 0);
    QList<bool> timerDuringRequests;
    box.onRequest
        = [&](const FakeRelayBox::Request&) { timerDuringRequests.append(window.EntryControlTimer->isActive()); };
    ASSERT_TRUE(window.EntryControlTimer->isActive());
    window.EntryControlTimerTimer();
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "7");
    EXPECT_EQ(timerDuringRequests, QList<bool>({ false }));
    EXPECT_EQ(message(), "GO");
    EXPECT_TRUE(window.EntryControlTimer->isActive());

    // The operator leaves the page while the box answers: the timer stays off.
    box.onRequest = [&](const FakeRelayBox::Request&) {
        window.SetActivePage(TReportingLiveForm::ChartPage);
        window.ReportingPageControlChange();
    };
    window.EntryControlTimerTimer();
    EXPECT_FALSE(window.EntryControlTimer->isActive());

    // No site selected: nothing is computed, the timer runs on.
    box.onRequest = nullptr;
    window.SetActivePage(TReportingLiveForm::EntryControlPage);
    window.ReportingPageControlChange();
    window.EntryControlOccupancyEdit->setText("untouched");
    window.SitesComboBox->setCurrentIndex(-1);
    const int before = int(box.requests().size());
    window.EntryControlTimerTimer();
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "untouched");
    EXPECT_EQ(int(box.requests().size()), before);
    EXPECT_TRUE(window.EntryControlTimer->isActive());

    // The automatic mode is the timer.
    window.EntryControlAutomaticCheckBox->setChecked(false);
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    window.EntryControlAutomaticCheckBox->setChecked(true);
    EXPECT_TRUE(window.EntryControlTimer->isActive());

    // The window closed while the box answers: the timer stays off.
    window.SitesComboBox->setCurrentIndex(0);
    box.onRequest = [&](const FakeRelayBox::Request&) { window.close(); };
    window.EntryControlTimerTimer();
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "7");
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.EntryControlTimer->isActive());
}

// ---- The light ----

TEST_F(EntryPage, LampTableOnNormallyOpenAndClosedBoxes)
{
    auto& window = openPage();
    struct Case {
        const char* caption;
        int relay1, relay2;
        int green, red;
        const char* text;
        int textColour;
    };
    const Case cases[] = {
        { "127.0.0.1-O", 1, 0, 38144, 55, "GO", 38144 },
        { "127.0.0.1-O", 0, 1, 6656, 240, "STOP", 240 },
        { "127.0.0.1-O", 1, 1, 38144, 240, "ERROR", 240 },
        { "127.0.0.1-O", 0, 0, 6656, 55, "OFF", 8421504 },
        // Any non-zero state is energised.
        { "127.0.0.1", 2, 0, 38144, 55, "GO", 38144 },
        // Normally closed: a released relay shines.
        { "127.0.0.1-C", 0, 1, 38144, 55, "GO", 38144 },
        { "127.0.0.1-C", 1, 0, 6656, 240, "STOP", 240 },
        { "127.0.0.1-c", 0, 0, 38144, 240, "ERROR", 240 },
        { "127.0.0.1-closed", 1, 1, 6656, 55, "OFF", 8421504 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + std::to_string(c.relay1) + std::to_string(c.relay2));
        captions(c.caption);
        box.simulateRelays(c.relay1, c.relay2);
        window.ShowTrafficLightState();
        EXPECT_TRUE(lightShown());
        EXPECT_EQ(window.EntryControlGreenShape->brushColour(), colour(c.green));
        EXPECT_EQ(window.EntryControlRedShape->brushColour(), colour(c.red));
        EXPECT_EQ(message(), c.text);
        EXPECT_EQ(messageColour(), colour(c.textColour));
        EXPECT_EQ(messageSize(), 72);
    }
    EXPECT_EQ(lines(box).size(), std::size(cases));
    EXPECT_TRUE(box.requests().back().hasHeader("Pragma: no-cache"));

    // GO and STOP are translated; ERROR and OFF are not.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    captions("127.0.0.1");
    box.simulateRelays(1, 0);
    window.ShowTrafficLightState();
    EXPECT_EQ(message(), "ENTREZ");
    box.simulateRelays(0, 1);
    window.ShowTrafficLightState();
    EXPECT_EQ(message(), QString::fromUtf8("ARRÊT"));
    box.simulateRelays(0, 0);
    window.ShowTrafficLightState();
    EXPECT_EQ(message(), "OFF");

    // A language switch says the shown GO or STOP anew without asking the box; OFF stays as it is.
    const size_t asked = box.requests().size();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en")));
    window.ApplyLanguage();
    EXPECT_EQ(message(), "OFF");
    box.simulateRelays(0, 1);
    window.ShowTrafficLightState();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    window.ApplyLanguage();
    EXPECT_EQ(message(), QString::fromUtf8("ARRÊT"));
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en")));
    window.ApplyLanguage();
    EXPECT_EQ(message(), "STOP");
    EXPECT_EQ(box.requests().size(), asked + 1);
}

// A box that cannot be read hides the light and shows why; a caption that names no usable box changes
// nothing and asks nothing.
TEST_F(EntryPage, ReadFailuresAndUnusableCaptions)
{
    auto& window = openPage();
    captions("127.0.0.1-O");
    struct Case {
        QByteArray status, body;
        QString shown;
    };
    const Case cases[] = {
        { "404 Not Found", "", "Error\nHTTP Get exception: The relay box answered 404 Not Found" },
        { "200 OK", "", "Error\nHTTP Get failed. Status code is 200. OK" },
        { "200 OK", "<datavalues><relay1>on</relay1></datavalues>",
            "Error\nHTTP Get exception: 'on' is not a valid integer value" },
        // Another root: the read fails without a reason.
        { "200 OK", "<DataValues><relay1>1</relay1></DataValues>", "Error\n" },
    };
    for (const Case& c : cases) {
        box.simulateRelays(1, 0);
        window.ShowTrafficLightState();
        ASSERT_EQ(message(), "GO");
        ASSERT_TRUE(lightShown());
        box.answer(c.status, c.body);
        window.ShowTrafficLightState();
        EXPECT_EQ(message(), c.shown) << c.status.toStdString();
        EXPECT_FALSE(lightShown());
        EXPECT_FALSE(window.TrafficLightShape->isVisibleTo(&window));
        EXPECT_EQ(messageColour(), QColor(Qt::black));
        EXPECT_EQ(messageSize(), 10);
    }

    // Not usable: a type other than O or C, a dash with nothing after it, no address, a name.
    box.simulateRelays(1, 0);
    window.ShowTrafficLightState();
    const int before = int(box.requests().size());
    for (const char* caption : { "127.0.0.1-x", "127.0.0.1-", "", "relaybox-O", "127.0.0.1.5-O" }) {
        captions(QString::fromLatin1(caption), "127.0.0.1");
        window.ShowTrafficLightState();
        window.SetTrafficLight(true);
        EXPECT_EQ(message(), "GO") << caption;
        EXPECT_TRUE(lightShown()) << caption;
    }
    // The second box is switched once, then found red already; the first is not even read.
    EXPECT_EQ(lines(box, before),
        QStringList({ ReadLine, switchLine(2, 1), switchLine(1, 0), ReadLine, ReadLine, ReadLine, ReadLine }));
}

// The design caption passes the address test, so a page whose captions were never set tries it and shows
// why it cannot be reached; the manager never connects to 0.0.0.0.
TEST_F(EntryPage, DesignCaptionShowsTheConnectionError)
{
    auto& window = openPage();
    EXPECT_EQ(window.TrafficLight1IPLabel->text(), "000.000.000.000");
    EXPECT_EQ(window.TrafficLight1TimesLabel->text(), "00:00-00:00");
    // The opening's page switch has read the light already.
    EXPECT_EQ(message(), NoAddress);
    EXPECT_FALSE(lightShown());
    window.SetTrafficLight(false);
    EXPECT_EQ(message(), NoAddress);
    // 0.0.0.0 written as such is skipped by the switch and refused by the read.
    captions("0.0.0.0-O", "0.0.0.0");
    window.EntryControlEntryMsgLabel->setText("before");
    window.SetTrafficLight(true);
    EXPECT_EQ(message(), "before");
    window.ShowTrafficLightState();
    EXPECT_EQ(message(), NoAddress);
    EXPECT_TRUE(box.requests().isEmpty());
}

TEST_F(EntryPage, SwitchingRedAndGreen)
{
    auto& window = openPage();
    struct Case {
        const char* caption;
        int relay1, relay2;
        bool red;
        QStringList requests;
        int relay1After, relay2After;
        const char* shown;
    };
    const Case cases[] = {
        // Normally open: red energises relay 2 and releases relay 1.
        { "127.0.0.1-O", 1, 0, true, { ReadLine, switchLine(2, 1), switchLine(1, 0), ReadLine }, 0, 1, "STOP" },
        { "127.0.0.1", 0, 1, false, { ReadLine, switchLine(2, 0), switchLine(1, 1), ReadLine }, 1, 0, "GO" },
        // Both lamps dark: the red lamp is dark, so green is left as it is.
        { "127.0.0.1-O", 0, 0, false, { ReadLine }, 0, 0, "before" },
        { "127.0.0.1-O", 0, 0, true, { ReadLine, switchLine(2, 1), switchLine(1, 0), ReadLine }, 0, 1, "STOP" },
        // Normally closed, the second caption empty: only the first box; red sends relay 2 state 0 and
        // relay 1 state 1.
        { "127.0.0.1-C", 0, 1, true, { ReadLine, switchLine(2, 0), switchLine(1, 1), ReadLine }, 1, 0, "STOP" },
        { "127.0.0.1-C", 1, 0, false, { ReadLine, switchLine(2, 1), switchLine(1, 0), ReadLine }, 0, 1, "GO" },
        // Already as asked: the box is read and left alone.
        { "127.0.0.1-O", 0, 1, true, { ReadLine }, 0, 1, "before" },
        { "127.0.0.1-C", 1, 0, true, { ReadLine }, 1, 0, "before" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + (c.red ? " red" : " green"));
        captions(c.caption);
        box.simulateRelays(c.relay1, c.relay2);
        window.EntryControlEntryMsgLabel->setText("before");
        const int before = int(box.requests().size());
        window.SetTrafficLight(c.red);
        EXPECT_EQ(lines(box, before), c.requests);
        EXPECT_EQ(box.relay(1), c.relay1After);
        EXPECT_EQ(box.relay(2), c.relay2After);
        EXPECT_EQ(message(), c.shown);
    }
}

// Two boxes on one port of two loopback addresses: the first already red is only read; the second is
// still read and switched; the light shown is the first box's.
TEST_F(EntryPage, LitLampSkippedWhileTheSecondBoxIsStillRead)
{
    std::unique_ptr<FakeRelayBox> second;
    for (int attempt = 0; attempt < 20 && !(second && second->listening()); ++attempt)
        second = std::make_unique<FakeRelayBox>(QHostAddress(QStringLiteral("127.0.0.2")), box.port());
    if (!second->listening())
        GTEST_SKIP() << "127.0.0.2 cannot listen on the first box's port";
    auto& window = openPage();
    captions("127.0.0.1-O", "127.0.0.2-C");
    box.simulateRelays(0, 1);
    second->simulateRelays(0, 1); // normally closed: green shines
    window.SetTrafficLight(true);
    EXPECT_EQ(lines(box), QStringList({ ReadLine, ReadLine }));
    EXPECT_EQ(lines(*second), QStringList({ ReadLine, switchLine(2, 0), switchLine(1, 1) }));
    EXPECT_EQ(second->relay(2), 0);
    EXPECT_EQ(message(), "STOP");

    // A first box that cannot be read: its reason shows, the second is switched all the same, and the
    // light read afterwards is the first box's again.
    box.answer("404 Not Found", "");
    window.SetTrafficLight(false);
    EXPECT_EQ(lines(*second, 3), QStringList({ ReadLine, switchLine(2, 1), switchLine(1, 0) }));
    EXPECT_EQ(message(), "Error\nHTTP Get exception: The relay box answered 404 Not Found");
    EXPECT_FALSE(lightShown());
}

TEST_F(EntryPage, FailedSwitchShowsTheRequest)
{
    auto& window = openPage();
    captions("127.0.0.1-O");
    const QString base = QStringLiteral("http://127.0.0.1:%1/state.xml?").arg(box.port());
    struct Case {
        const char* failing;
        QStringList requests;
        QString shown;
    };
    const Case cases[] = {
        { "relay2State", { ReadLine, switchLine(2, 1) },
            "Error\n" + base + "relay2State=1 HTTP Get exception: The relay box answered 404 Not Found" },
        // The first relay has been switched already.
        { "relay1State", { ReadLine, switchLine(2, 1), switchLine(1, 0) },
            "Error\n" + base + "relay1State=0 HTTP Get exception: The relay box answered 404 Not Found" },
    };
    for (const Case& c : cases) {
        box.simulateRelays(1, 0);
        box.onRequest = [this, failing = QByteArray(c.failing)](const FakeRelayBox::Request& request) {
            if (request.line.contains(failing))
                box.answer("404 Not Found", "");
        };
        const int before = int(box.requests().size());
        window.SetTrafficLight(true);
        EXPECT_EQ(lines(box, before), c.requests) << c.failing;
        EXPECT_EQ(message(), c.shown) << c.failing;
        EXPECT_EQ(messageColour(), QColor(Qt::black));
        EXPECT_EQ(messageSize(), 10);
    }
}

// A switch by hand turns the timer off while the boxes answer and back to how it was; a mouse press on a
// lamp is such a switch.
TEST_F(EntryPage, SwitchByHandHoldsTheTimer)
{
    auto& window = openPage(nullptr, true);
    window.show();
    captions("127.0.0.1-O");
    box.simulateRelays(1, 0);
    QList<bool> during;
    box.onRequest = [&](const FakeRelayBox::Request&) { during.append(window.EntryControlTimer->isActive()); };
    window.EntryControlRedShapeMouseDown(Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(during, QList<bool>({ false, false, false, false }));
    EXPECT_TRUE(window.EntryControlTimer->isActive());
    EXPECT_EQ(box.relay(2), 1);

    window.EntryControlAutomaticCheckBox->setChecked(false);
    during.clear();
    window.EntryControlGreenShapeMouseDown(Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(during.size(), 4);
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    EXPECT_EQ(box.relay(1), 1);

    // The page left while the boxes answer: the timer stays off.
    window.EntryControlAutomaticCheckBox->setChecked(true);
    box.onRequest = [&](const FakeRelayBox::Request&) {
        if (window.ActivePage() == TReportingLiveForm::EntryControlPage) {
            window.SetActivePage(TReportingLiveForm::TablePage);
            window.ReportingPageControlChange();
        }
    };
    window.EntryControlRedShapeMouseDown(Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(window.EntryControlTimer->isActive());
    EXPECT_EQ(box.relay(2), 1);

    // The mouse on the lamps.
    box.onRequest = nullptr;
    window.SetActivePage(TReportingLiveForm::EntryControlPage);
    window.ReportingPageControlChange();
    box.simulateRelays(1, 0);
    QTest::mousePress(window.EntryControlRedShape, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    ASSERT_TRUE(testsupport::waitFor([&] { return box.relay(2) == 1; }));
    EXPECT_EQ(box.relay(1), 0);
    QTest::mousePress(window.EntryControlGreenShape, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    ASSERT_TRUE(testsupport::waitFor([&] { return box.relay(1) == 1; }));
    EXPECT_EQ(box.relay(2), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return message() == "GO"; }));
    window.hide();
}

// The page switch reads the light; leaving the page while the box answers leaves the timer off.
TEST_F(EntryPage, PageSwitchShowsTheLight)
{
    writeReporting("WebRelay1", "127.0.0.1-C");
    box.simulateRelays(1, 0);
    auto& window = makeForm();
    window.RelayPort = box.port();
    QString error;
    ASSERT_TRUE(window.OpenReporting(1, "CTLA", error));
    EXPECT_TRUE(box.requests().isEmpty());
    window.SetActivePage(TReportingLiveForm::EntryControlPage);
    window.ReportingPageControlChange();
    EXPECT_EQ(lines(box), QStringList({ ReadLine }));
    EXPECT_EQ(message(), "STOP");
    EXPECT_TRUE(window.EntryControlTimer->isActive());
    EXPECT_FALSE(window.LiveTabTimer->isActive());

    box.onRequest = [&](const FakeRelayBox::Request&) {
        window.SetActivePage(TReportingLiveForm::ChartPage);
        window.ReportingPageControlChange();
    };
    window.SetActivePage(TReportingLiveForm::EntryControlPage);
    window.ReportingPageControlChange();
    EXPECT_FALSE(window.EntryControlTimer->isActive());
}

// ---- Maximum occupancy, manual reset ----

TEST_F(EntryPage, MaximumOccupancyArrowsStoreTheWholeSiteZone)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    model->zones = { { "Z1", 4, 10 }, { "X", 3, 20 }, { "EXT", 4, 30, 6 }, { "X", 4, 40 } };
    auto* arrows = window.EditEntryControlMaxOccUpDown;
    EXPECT_EQ(arrows->minimum(), 0);
    EXPECT_EQ(arrows->maximum(), 100000);

    // Key up: the position follows the edit and nothing is stored.
    struct KeyUp {
        const char* text;
        int position;
    };
    const KeyUp keyUps[]
        = { { "250", 250 }, { "abc", 250 }, { "12.5", 250 }, { "250000", 100000 }, { "-3", 0 }, { " 99", 99 } };
    for (const KeyUp& k : keyUps) {
        window.EditEntryControlMaxOccEdit->setText(k.text);
        window.EditEntryControlMaxOccEditKeyUp();
        EXPECT_EQ(arrows->value(), k.position) << k.text;
    }
    EXPECT_TRUE(model->writes.empty());

    // Up: the new value is shown and stored in the site's first whole-site zone, the other fields as read.
    arrows->stepBy(1);
    EXPECT_EQ(arrows->value(), 100);
    EXPECT_EQ(window.EditEntryControlMaxOccEdit->text(), "100");
    ASSERT_EQ(model->writes.size(), 1u);
    EXPECT_EQ(model->writes[0].index, 2u);
    EXPECT_EQ(model->writes[0].zone.ZoneID, "EXT");
    EXPECT_EQ(model->writes[0].zone.OccupancyLimit, 100);
    EXPECT_EQ(model->writes[0].zone.Occupancy, 6);
    EXPECT_EQ(model->writes[0].siteId, "MALL");
    arrows->stepBy(-1);
    EXPECT_EQ(model->writes.back().zone.OccupancyLimit, 99);

    // Down from 0 is ignored; up from the top does nothing.
    arrows->setValue(0);
    window.EditEntryControlMaxOccEdit->setText("0");
    model->writes.clear();
    arrows->stepBy(-1);
    EXPECT_EQ(arrows->value(), 0);
    EXPECT_EQ(window.EditEntryControlMaxOccEdit->text(), "0");
    arrows->setValue(100000);
    arrows->stepBy(1);
    EXPECT_TRUE(model->writes.empty());

    // A site without a whole-site zone stores nothing; the number is still shown.
    window.SiteList[0].SiteKey = 9;
    arrows->stepBy(-1);
    EXPECT_EQ(window.EditEntryControlMaxOccEdit->text(), "99999");
    EXPECT_TRUE(model->writes.empty());

    // Typed into the edit, a key release moves the arrows' position.
    window.show();
    window.EditEntryControlMaxOccEdit->clear();
    QTest::keyClicks(window.EditEntryControlMaxOccEdit, "321");
    EXPECT_EQ(arrows->value(), 321);
    // A key released in another edit of the page, or in a figure of the access-control page, does the same.
    const std::pair<QLineEdit*, int> others[] = { { window.EntryControlOccupancyEdit, 55 },
        { window.EntryControlManualOccResetValueEdit, 56 }, { window.AccessOccupancyEdit, 57 },
        { window.AccessInCountEdit, 58 }, { window.AccessOutCountEdit, 59 }, { window.LastUpdateEdit, 60 } };
    for (const auto& [edit, number] : others) {
        window.EditEntryControlMaxOccEdit->setText(QString::number(number));
        QTest::keyRelease(edit, Qt::Key_5);
        EXPECT_EQ(arrows->value(), number) << edit->objectName().toStdString();
    }
    EXPECT_TRUE(model->writes.empty());
    window.hide();
}

TEST_F(EntryPage, ManualResetStoresTheZoneAndResetsTheSite)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    model->zones = { { "X", 3, 20 }, { "X", 4, 40, 2 } };
    model->devices["MALL"] = { { 1, 10, 3 } };
    struct Case {
        const char* typed;
        int value;
        int32_t siteKey;
        bool stored;
    };
    const Case cases[] = { { "17", 17, 4, true }, { "abc", 0, 4, true }, { "5", 5, 9, false } };
    for (const Case& c : cases) {
        model->writes.clear();
        window.SiteList[0].SiteKey = c.siteKey;
        window.EntryControlManualOccResetValueEdit->setText(c.typed);
        clock.advanceMs(60000);
        window.EntryControlResetOccupancyButtonClick();
        ASSERT_EQ(model->writes.size(), c.stored ? 1u : 0u) << c.typed;
        if (c.stored) {
            EXPECT_EQ(model->writes[0].index, 1u);
            EXPECT_EQ(model->writes[0].zone.Occupancy, c.value);
            EXPECT_EQ(model->writes[0].zone.OccupancyLimit, 40);
            EXPECT_EQ(model->writes[0].siteId, "MALL");
        }
        const QString time = pelm::now().format("yyyy-mm-dd hh:nn:ss");
        EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), QString::number(c.value)) << c.typed;
        EXPECT_EQ(readReporting("EntryControlManualOccResetTime"), time);
        EXPECT_EQ(window.EntryControlManualResetOccLabel->text(), time);
    }

    // Nothing selected: nothing happens.
    model->writes.clear();
    writeReporting("EntryControlManualOccResetValue", "kept");
    window.SitesComboBox->setCurrentIndex(-1);
    window.EntryControlResetOccupancyButtonClick();
    window.SetSiteMaxOccupancy(5);
    EXPECT_TRUE(model->writes.empty());
    EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), "kept");
}

// The program's own site model over the scripted database: the site's device totals through its zones and
// entrances, its whole-site zone "X" or "EXT", and the zone as written back.
TEST_F(EntryPage, SiteModelOverTheDatabase)
{
    pelm::ScriptedServer server;
    writeGlobal(1, server.connectionString());
    server.on("DevicesGet",
        answered()
            .columns({ "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType", "PhysicalDeviceClientKey",
                "Active", "TotalIn", "TotalOut", "Timezone" })
            .row({ 1, "d1", "D", "D", 13, 0, "Y", 60, 10, pelm::DbValue() })
            .row({ 2, "d2", "D", "D", 13, 0, "Y", 41, 20, pelm::DbValue() })
            .row({ 3, "d3", "D", "D", 13, 0, "Y", 900, 1, pelm::DbValue() }));
    server.on("SitesGet",
        answered()
            .columns({ "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours", "Active" })
            .row({ 3, "PARK", "Park", "Park", "", "N", "Y" })
            .row({ 4, "MALL", "Mall", "Mall", "", "N", "Y" }));
    auto zones = [&server](const char* wholeSiteId) {
        server.on("ZonesGet",
            answered()
                .columns({ "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName",
                    "Reportable", "FloorAreaSqM", "Active", "Occupancy", "OccupancyLimit" })
                .row({ 10, 0, "Z1", "Upper", 4, "N", "Upper", "Y", 0, "Y", 1, 5 })
                .row({ 11, 0, "X", "Park", 3, "N", "Park", "Y", 0, "Y", 2, 6 })
                .row({ 12, 0, wholeSiteId, "Whole", 4, "N", "Whole", "Y", 0, "Y", 3, 7 })
                .row({ 13, 0, "X", "Second", 4, "N", "Second", "Y", 0, "Y", 4, 8 }));
    };
    zones("EXT");
    server.on("ZoneEntrancesGet",
        answered()
            .columns({ "ZoneKey", "EntranceKey", "ReverseDirection" })
            .row({ 10, 100, "N" })
            .row({ 11, 101, "N" }));
    server.on("EntrancesGet",
        answered()
            .columns(
                { "EntranceKey", "EntranceID", "EntranceName", "EntranceType", "DisplayName", "Reportable", "Active" })
            .row({ 100, "e0", "E", "I", "E", "Y", "Y" })
            .row({ 101, "e1", "E", "I", "E", "Y", "Y" }));
    server.on("EntranceDevicesGet",
        answered()
            .columns({ "EntranceKey", "DeviceKey", "ReverseDirection" })
            .row({ 100, 1, "N" })
            .row({ 100, 2, "N" })
            .row({ 101, 3, "N" }));
    server.on("ZonesSet",
        pelm::ScriptedReply()
            .output("@int_Return_ZoneKey", 12)
            .output("@intErrorCode", 0)
            .output("@strErrorMessage", "Saved"));

    auto& window = openPage();
    window.SiteList[0].SiteKey = 4;
    window.InFactor = 1.5f;
    window.OutFactor = 0.75f;
    window.UpdateEntryControlOccupancy(window.SiteList[0]);
    EXPECT_EQ(window.EntryControlOccupancyEdit->text(), "129");

    auto zoneCalls = [&server] {
        std::vector<pelm::ScriptedCall> calls;
        for (const pelm::ScriptedCall& call : server.commandCalls()) {
            if (call.text == QLatin1String("ZonesSet"))
                calls.push_back(call);
        }
        return calls;
    };
    window.EditEntryControlMaxOccEdit->setText("250");
    window.EditEntryControlMaxOccEditKeyUp();
    window.EditEntryControlMaxOccUpDown->stepBy(1);
    std::vector<pelm::ScriptedCall> calls = zoneCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter("@int_ZoneKey")->value, pelm::DbValue(12));
    EXPECT_EQ(calls[0].parameter("@vc_ZoneID")->value, pelm::DbValue("EXT"));
    EXPECT_EQ(calls[0].parameter("@vc_SiteID")->value, pelm::DbValue("MALL"));
    EXPECT_EQ(calls[0].parameter("@int_SiteKey")->value, pelm::DbValue(4));
    EXPECT_EQ(calls[0].parameter("@int_OccupancyLimit")->value, pelm::DbValue(251));
    EXPECT_EQ(calls[0].parameter("@int_Occupancy")->value, pelm::DbValue(3));

    // "X" in any case is a whole-site zone too (the model keeps zone ids in upper case).
    zones("x");
    server.clearCalls();
    window.EntryControlManualOccResetValueEdit->setText("42");
    window.EntryControlResetOccupancyButtonClick();
    calls = zoneCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter("@vc_ZoneID")->value, pelm::DbValue("X"));
    EXPECT_EQ(calls[0].parameter("@int_Occupancy")->value, pelm::DbValue(42));
    EXPECT_EQ(calls[0].parameter("@int_OccupancyLimit")->value, pelm::DbValue(7));
    EXPECT_EQ(readReporting("EntryControlManualOccResetValue"), "42");

    // A zone id that only contains X is none.
    zones("XY");
    server.clearCalls();
    window.EditEntryControlMaxOccUpDown->stepBy(1);
    calls = zoneCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameter("@int_ZoneKey")->value, pelm::DbValue(13));
}

// ---- Dialogs, opening and Save Defaults ----

TEST_F(EntryPage, RelayLabelsOpenTheAddressDialog)
{
    auto& window = openPage();
    window.TrafficLight1IPLabel->setText("10.0.0.7-C");
    window.TrafficLight1TimesLabel->setText("07:30-18:00");
    QStringList seen;
    std::function<void(TWebRelayConfigForm*)> user;
    pelm::setModalHandler([&](QDialog* dialog) {
        auto* relay = qobject_cast<TWebRelayConfigForm*>(dialog);
        EXPECT_EQ(relay, relayDialog.get());
        seen.append(relay->IPAddressEdit->text() + (relay->NormallyClosedRadioButton->isChecked() ? " C " : " O ")
            + relay->OperationsTimesStartDateTimePicker->time().toString("HH:mm") + "-"
            + relay->OperationsTimesEndDateTimePicker->time().toString("HH:mm"));
        user(relay);
        return relay->result();
    });
    user = [](TWebRelayConfigForm* relay) {
        relay->IPAddressEdit->setText("10.0.0.9");
        relay->NormallyOpenRadioButton->setChecked(true);
        relay->OperationsTimesEndDateTimePicker->setTime(QTime(20, 15));
        relay->OKAdvGlassButtonClick();
    };
    window.TrafficLight1IPLabelClick();
    EXPECT_EQ(seen, QStringList({ "10.0.0.7 C 07:30-18:00" }));
    EXPECT_EQ(window.TrafficLight1IPLabel->text(), "10.0.0.9-O");
    EXPECT_EQ(window.TrafficLight1TimesLabel->text(), "07:30-20:15");

    // Cancel leaves both captions.
    user = [](TWebRelayConfigForm* relay) {
        relay->IPAddressEdit->setText("changed");
        relay->CloseButtonClick();
    };
    window.TrafficLight2IPLabelClick();
    EXPECT_EQ(seen.last(), "000.000.000.000 O 00:00-00:00");
    EXPECT_EQ(window.TrafficLight2IPLabel->text(), "000.000.000.000");
    EXPECT_EQ(window.TrafficLight2TimesLabel->text(), "00:00-00:00");

    // A click on either label of a light opens the dialog for that light.
    window.show();
    user = [](TWebRelayConfigForm* relay) { relay->OKAdvGlassButtonClick(); };
    QTest::mouseClick(window.TrafficLight2TimesLabel, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(window.TrafficLight2IPLabel->text(), "000.000.000.000-O");
    QTest::mouseClick(window.TrafficLight1IPLabel, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.last(), "10.0.0.9 O 07:30-20:15");
    window.hide();
}

TEST_F(EntryPage, ShiftOnTheLogoOpensTheFactorDialog)
{
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    model->devices["MALL"] = { { 1, 120, 95 }, { 2, 30, 28 } };
    int shown = 0;
    std::function<void()> user;
    pelm::setModalHandler([&](QDialog* dialog) {
        EXPECT_EQ(dialog, factorDialog.get());
        ++shown;
        user();
        return dialog->result();
    });
    user = [&] {
        EXPECT_EQ(factorDialog->TotalINLabel->text(), "150");
        EXPECT_EQ(factorDialog->TotalOUTLabel->text(), "123");
        factorDialog->InDirectionFactorEdit->setText("1.5");
        factorDialog->OutDirectionFactorEdit->setText("0.75");
        factorDialog->OKAdvGlassButtonClick();
    };
    window.Image2MouseDown(Qt::LeftButton, Qt::NoModifier);
    window.Image2MouseDown(Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(shown, 0);
    window.Image2MouseDown(Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(shown, 1);
    EXPECT_FLOAT_EQ(window.InFactor, 1.5f);
    EXPECT_FLOAT_EQ(window.OutFactor, 0.75f);

    // Cancel keeps the factors the window has, whatever the file says meanwhile.
    writeReporting("InOccupancyAdjustmentFactor", "3");
    user = [&] { factorDialog->CloseButtonClick(); };
    window.Image2MouseDown(Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(shown, 2);
    EXPECT_FLOAT_EQ(window.InFactor, 1.5f);

    // No site selected: nothing opens.
    window.SitesComboBox->setCurrentIndex(-1);
    window.Image2MouseDown(Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(shown, 2);

    // The mouse itself, with Shift held.
    window.SitesComboBox->setCurrentIndex(0);
    window.show();
    user = [&] { factorDialog->CloseButtonClick(); };
    QTest::mousePress(window.Image2, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_TRUE(testsupport::waitFor([&] { return shown == 3; }));
    QTest::mousePress(window.Image2, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 3);
    window.hide();
}

// Save Defaults keeps the four relay texts and the opening puts them back, so the boxes survive a restart.
TEST_F(EntryPage, RelayCaptionsKeptBySaveDefaults)
{
    {
        auto& window = openPage();
        EXPECT_EQ(window.TrafficLight2TimesLabel->text(), "00:00-00:00");
        window.TrafficLight1IPLabel->setText("10.0.0.7-C");
        window.TrafficLight1TimesLabel->setText("07:30-18:00");
        window.TrafficLight2IPLabel->setText("10.0.0.8-O");
        window.TrafficLight2TimesLabel->setText("25:00-07:00");
        window.SaveDefaultsButtonClick();
    }
    EXPECT_EQ(readReporting("WebRelay1"), "10.0.0.7-C");
    EXPECT_EQ(readReporting("WebRelay1OpTime"), "07:30-18:00");
    EXPECT_EQ(readReporting("WebRelay2"), "10.0.0.8-O");
    EXPECT_EQ(readReporting("WebRelay2OpTime"), "25:00-07:00");

    form.reset();
    auto& window = makeForm();
    window.EditEntryControlMaxOccEdit->setText("77");
    QString error;
    window.OpenReporting(1, "CTLA", error);
    EXPECT_EQ(window.TrafficLight1IPLabel->text(), "10.0.0.7-C");
    EXPECT_EQ(window.TrafficLight1TimesLabel->text(), "07:30-18:00");
    EXPECT_EQ(window.TrafficLight2IPLabel->text(), "10.0.0.8-O");
    EXPECT_EQ(window.TrafficLight2TimesLabel->text(), "25:00-07:00");
    // The opening's key up has moved the arrows to the edit's number.
    EXPECT_EQ(window.EditEntryControlMaxOccUpDown->value(), 77);

    // A restored hours text out of range opens as midnight.
    QStringList seen;
    pelm::setModalHandler([&](QDialog*) {
        seen.append(relayDialog->OperationsTimesStartDateTimePicker->time().toString("HH:mm") + "-"
            + relayDialog->OperationsTimesEndDateTimePicker->time().toString("HH:mm"));
        return int(QDialog::Rejected);
    });
    window.TrafficLight2IPLabelClick();
    EXPECT_EQ(seen, QStringList({ "00:00-07:00" }));
}

TEST_F(EntryPage, Captions)
{
    auto& window = openPage();
    const std::pair<QWidget*, const char*> english[] = {
        { window.EntryControlPrimaryTitleLabel, "Entry Control" },
        { window.EntryControlSecondaryTitleLabel, "Location" },
        { window.EntryControlResetOccupancyButton, "Reset" },
        { window.EntryControlResetValueMsg2Label, "Reset Occupancy" },
        { window.EntryControlMaxOccMsg2Label, "Maximum occupancy" },
        { window.OccupancyValueMsg2Label, "Live occupancy" },
        { window.EntryControlAutomaticCheckBox, "Automatic" },
        { window.Label3, "Manual Reset:" },
    };
    auto textOf = [](QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        return qobject_cast<QAbstractButton*>(widget)->text();
    };
    for (const auto& [widget, text] : english)
        EXPECT_EQ(textOf(widget), QString::fromUtf8(text)) << widget->objectName().toStdString();
    for (QLabel* empty : { window.EntryControlResetValueMsg1Label, window.EntryControlMaxOccMsg1Label,
             window.OccupancyValueMsg1Label }) {
        EXPECT_TRUE(empty->text().isEmpty());
        EXPECT_FALSE(empty->isVisibleTo(&window));
    }
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    window.ApplyLanguage();
    EXPECT_EQ(window.EntryControlPrimaryTitleLabel->text(), QString::fromUtf8("Contrôle d'entrée"));
    EXPECT_EQ(window.EntryControlMaxOccMsg2Label->text(), "Occupation maximale");
    EXPECT_EQ(window.OccupancyValueMsg2Label->text(), "Occupation en direct");
    EXPECT_EQ(window.EntryControlResetOccupancyButton->text(), QString::fromUtf8("Réinitialiser"));
    EXPECT_EQ(window.EntryControlAutomaticCheckBox->text(), "Automatique");
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

// The page in each state of the light and with a read error, in English and French. With
// PELM_SCREENSHOT_DIR set the pictures are kept there for a look.
TEST_F(EntryPage, Screenshots)
{
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    auto& window = openPage();
    ScriptedSiteModel* model = scriptedModel(window);
    model->devices["MALL"] = { { 1, 187, 45 } };
    window.EditEntryControlMaxOccEdit->setText("250");
    window.EditEntryControlMaxOccEditKeyUp();
    window.EntryControlAutomaticCheckBox->setChecked(true);
    window.EntryControlTimer->stop();
    captions("127.0.0.1-O", "10.0.0.8-C");
    window.TrafficLight1TimesLabel->setText("07:30-18:00");
    window.show();
    struct State {
        const char* name;
        int relay1, relay2;
        bool readError;
    };
    const State states[] = { { "go", 1, 0, false }, { "stop", 0, 1, false }, { "error", 1, 1, false },
        { "off", 0, 0, false }, { "read-error", 0, 0, true } };
    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        window.ApplyLanguage();
        for (bool panel : { false, true }) {
            if (window.SettingsPanelOpen() != panel)
                window.imgMenuClick();
            for (const State& state : states) {
                if (state.readError)
                    box.answer("404 Not Found", "");
                else
                    box.simulateRelays(state.relay1, state.relay2);
                window.UpdateEntryControlOccupancy(window.SiteList[0]);
                QCoreApplication::processEvents();
                // Everything the page shows has the room its text needs.
                for (QWidget* widget : window.EntryControlTabSheet->findChildren<QWidget*>()) {
                    if (!widget->isVisible() || widget == window.EntryControlEntryMsgLabel
                        || !(qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget)))
                        continue;
                    EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
                        << code << " " << widget->objectName().toStdString();
                }
                EXPECT_LE(window.minimumSizeHint().width(), 1024);
                EXPECT_LE(window.minimumSizeHint().height(), 679);
                const QPixmap picture = window.grab();
                EXPECT_FALSE(picture.isNull());
                if (!keep.isEmpty() && !panel)
                    picture.save(QStringLiteral("%1/EntryControl-%2-%3.png")
                                     .arg(keep, QString::fromLatin1(state.name), QLatin1String(code)));
                if (!keep.isEmpty() && panel && state.relay1 == 1 && state.relay2 == 1)
                    picture.save(QStringLiteral("%1/EntryControl-settings-%2.png").arg(keep, QLatin1String(code)));
            }
        }
        window.imgMenuClick();
    }
    window.hide();
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}
