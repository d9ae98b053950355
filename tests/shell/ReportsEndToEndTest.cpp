#include "reporting/TReportingLiveForm.h"
#include "shell/TAIOViewForm.h"
#include "shell/WholeProgramFixture.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using wholeprogram::runPeer;

const QString Serial = QStringLiteral("SN5150");
// The device id "D1E1AX" names entrance E1 between zone A and the outside X, so the counter counts for
// the whole site.
const QString CountFile = QStringLiteral("C_LIVESITE_D1E1AX_20231124_163000.txt");
const QByteArray CountLines = "LIVESITE,D1E1AX,SN5150,2023-11-24,16:30,g,5,3\r\n";

class ReportsEndToEnd : public wholeprogram::ProgramFolderTest {
protected:
    ReportsEndToEnd()
        : ProgramFolderTest(QStringLiteral("e2e-live-secret"))
    {
    }

    bool upload() { return ProgramFolderTest::upload(CountFile, CountLines); }
    bool publish(const char* direction) { return ProgramFolderTest::publish(Serial, direction); }
};

} // namespace

// A counter's count file registers it; its count events reach the real-time totals; the Reports tile opens
// the live reports window, whose Live page shows the visitors and the occupancy and follows further events.
TEST_F(ReportsEndToEnd, LivePageFollowsCountEvents)
{
    bool driven = false;
    QString visitorsSeen, occupancySeen, visitorsLater, occupancyLater;
    bool windowShown = false;
    QStringList tabsShown;
    QString pageShown;

    auto drive = [&] {
        if (!upload())
            return;
        // The main loop registers the counter and imports the file into the store.
        const QString archive = folder.file("FTP Server Root/BC11Archive/C_LIVESITE_D1E1AX_202311.zip");
        if (!testsupport::waitFor([&] { return QFileInfo::exists(archive); }, 120000)) {
            ADD_FAILURE() << "the count file was not imported";
            return;
        }
        for (const char* direction : { "IN", "IN", "OUT", "IN" }) {
            if (!publish(direction))
                return;
        }
        const QString totals = folder.file("DataStore/RealTime/LIVESITE-D1E1AX.pelmrt");
        if (!testsupport::waitFor([&] { return testsupport::readFile(totals).trimmed().endsWith(",3,1"); }, 30000)) {
            ADD_FAILURE() << "the count events did not reach the totals: "
                          << testsupport::readFile(totals).toStdString();
            return;
        }

        QTest::mouseClick(AIOViewForm->ReportsLabel, Qt::LeftButton);
        TReportingLiveForm* window = ReportingLiveForm;
        windowShown = window && window->isVisible();
        if (!windowShown)
            return;
        for (int i = 0; i < window->ReportingTabBar->count(); ++i) {
            if (window->ReportingTabBar->isTabVisible(i))
                tabsShown.append(window->ReportingTabBar->tabText(i));
        }
        pageShown = window->ReportingPageControl->currentWidget()->objectName();
        window->ReportingTabBar->setCurrentIndex(TReportingLiveForm::LivePage);
        testsupport::waitFor([&] { return window->LiveVisitorsCountLabel->text() == QLatin1String("3"); }, 10000);
        visitorsSeen = window->LiveVisitorsCountLabel->text();
        occupancySeen = window->LiveOccValueLabel->text();

        // The page's timer follows the next event.
        publish("IN");
        testsupport::waitFor([&] { return window->LiveVisitorsCountLabel->text() == QLatin1String("4"); }, 15000);
        visitorsLater = window->LiveVisitorsCountLabel->text();
        occupancyLater = window->LiveOccValueLabel->text();
        driven = true;
    };

    EXPECT_TRUE(runProgram({ "pelmview" }, drive));
    EXPECT_TRUE(driven);
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(tabsShown, QStringList({ "Chart", "Table", "Live", "Access Control" }));
    EXPECT_EQ(pageShown, "ChartTabSheet");
    EXPECT_EQ(visitorsSeen, "3");
    EXPECT_EQ(occupancySeen, "2");
    EXPECT_EQ(visitorsLater, "4");
    EXPECT_EQ(occupancyLater, "3");
}
