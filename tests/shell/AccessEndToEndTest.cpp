#include "core/Configuration.h"
#include "reporting/AlarmPlayer.h"
#include "reporting/FakeRelayBox.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/TAIOViewForm.h"
#include "shell/WholeProgramFixture.h"
#include "support/TestSupport.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int g_alarmPlays = 0;
class CountingAlarm final : public AlarmPlayer {
public:
    void Play(const QString&) override { ++g_alarmPlays; }
};
std::unique_ptr<AlarmPlayer> makeCountingAlarm() { return std::make_unique<CountingAlarm>(); }

const QString Serial = QStringLiteral("SN7151");
const QString CountFile = QStringLiteral("C_DOORSITE_D1E1AX_20231124_163000.txt");
const QByteArray CountLines = "DOORSITE,D1E1AX,SN7151,2023-11-24,16:30,g,5,3\r\n";

// The whole program in this process from a program folder of its own: a first run registers the counter
// from its count file, a second run is started with "/ACCESS".
class AccessEndToEnd : public wholeprogram::ProgramFolderTest {
protected:
    AccessEndToEnd()
        : ProgramFolderTest(QStringLiteral("e2e-access-secret"))
    {
    }

    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::copy(
            testsupport::programDir() + QStringLiteral("/occupancyalarm.mp3"), folder.file("occupancyalarm.mp3")));
        g_alarmPlays = 0;
        AlarmPlayer::SetFactory(&makeCountingAlarm);
    }

    void TearDown() override
    {
        AlarmPlayer::SetFactory(nullptr);
        ProgramFolderTest::TearDown();
    }

    // One run of the program that uploads the door's count file and waits until the import has archived it.
    bool importCountFile()
    {
        bool registered = false;
        EXPECT_TRUE(runProgram({ "pelmview" }, [&] {
            ASSERT_TRUE(upload(CountFile, CountLines));
            registered = testsupport::waitFor(
                [&] {
                    return QFileInfo::exists(folder.file("FTP Server Root/BC11Archive/C_DOORSITE_D1E1AX_202311.zip"));
                },
                120000);
        }));
        return registered;
    }

    bool publish(const char* direction) { return ProgramFolderTest::publish(Serial, direction); }
};

} // namespace

// "/ACCESS" opens the door display; count events push the occupancy to the limit, the light turns red, the
// relay box is switched over HTTP and the alarm sounds once.
TEST_F(AccessEndToEnd, AccessPageSwitchesTheRelayAndSoundsTheAlarm)
{
    ASSERT_TRUE(importCountFile()) << "the count file was not imported";

    {
        Configuration control(3, folder.path());
        control.WriteString(
            QStringLiteral("Reporting"), QStringLiteral("OccupancyLimitDOORSITEX"), QStringLiteral("2"));
    }
    FakeRelayBox box;
    box.answer("200 OK", "<datavalues><relay1state>1</relay1state></datavalues>");
    bool shown = false;
    QString page, before, after;
    QList<QByteArray> lines;
    EXPECT_TRUE(runProgram({ "pelmview", "/access" }, [&] {
        TReportingLiveForm* window = ReportingLiveForm;
        shown = window && window->isVisible();
        if (!shown)
            return;
        page = window->ReportingPageControl->currentWidget()->objectName();
        before = window->LightState;
        // The relay comes into play now: its keys are read at every switching.
        window->RelayPort = box.port();
        {
            Configuration control(3, folder.path());
            control.WriteString(
                QStringLiteral("Reporting"), QStringLiteral("WebRelay1IP"), QStringLiteral("127.0.0.1"));
            control.WriteString(
                QStringLiteral("Reporting"), QStringLiteral("WebRelay1RelayNumber"), QStringLiteral("1"));
        }
        for (const char* direction : { "IN", "IN" })
            publish(direction);
        testsupport::waitFor(
            [&] { return window->LightState == QLatin1String("RED") && !box.requests().isEmpty(); }, 20000);
        after = window->LightState;
        // A few more ticks in the red: nothing more is sent or sounded.
        QTest::qWait(2500);
        for (const auto& request : box.requests())
            lines.append(request.line);
    }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(page, "AccessControlTabSheet");
    EXPECT_EQ(before, "GREEN");
    EXPECT_EQ(after, "RED");
    EXPECT_EQ(lines, QList<QByteArray>({ "GET /state.xml?relay1State=1 HTTP/1.1" }));
    EXPECT_EQ(g_alarmPlays, 1);
}

namespace {

// The texts drawn in the report chart's scene that read exactly as given; an axis that has left the chart can
// still leave its title and labels drawn over the plot, so the scene is counted, not the chart's axis list.
int drawnChartTexts(TReportingLiveForm* window, const QString& text)
{
    int count = 0;
    for (QGraphicsItem* item : window->MainChart->scene()->items()) {
        auto* textItem = dynamic_cast<QGraphicsTextItem*>(item);
        if (textItem && textItem->isVisible() && textItem->toPlainText() == text)
            ++count;
    }
    return count;
}

} // namespace

// Started with "/ACCESS", the window opens on the door display; the Chart tab and Generate then show one value
// axis with one title, and nothing of the empty chart's axis (0 to 13 in four steps).
TEST_F(AccessEndToEnd, TheChartAfterTheDoorDisplayHasOneValueAxis)
{
    ASSERT_TRUE(importCountFile()) << "the count file was not imported";

    struct Look {
        int axes = -1;
        int titles = -1;
        int emptyAxisLabels = -1;
    };
    std::vector<Look> looks;
    EXPECT_TRUE(runProgram({ "pelmview", "/ACCESS" }, [&] {
        TReportingLiveForm* window = ReportingLiveForm;
        if (!window || !window->isVisible())
            return;
        auto look = [&] {
            QTest::qWait(200);
            Look seen;
            seen.axes = 0;
            for (QAbstractAxis* axis : window->MainChart->chart()->axes(Qt::Vertical))
                seen.axes += axis->isVisible() ? 1 : 0;
            seen.titles = drawnChartTexts(window, QStringLiteral("Visitors"));
            seen.emptyAxisLabels = 0;
            for (const char* label : { "3.3", "6.5", "9.8", "13.0" })
                seen.emptyAxisLabels += drawnChartTexts(window, QString::fromLatin1(label));
            looks.push_back(seen);
        };
        window->ReportingTabBar->setCurrentIndex(TReportingLiveForm::ChartPage);
        look();
        window->GenertateAdvGlassButton->click();
        look();
        window->OccupancyRadioButton->setChecked(true);
        window->GenertateAdvGlassButton->click();
        look();
    }));
    ASSERT_EQ(looks.size(), 3u);
    for (size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(looks[i].axes, 1);
        EXPECT_EQ(looks[i].titles, 1);
        EXPECT_EQ(looks[i].emptyAxisLabels, 0);
    }
}
