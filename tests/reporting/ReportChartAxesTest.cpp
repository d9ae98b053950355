#include "LiveWindowFixture.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QRadioButton>
#include <QValueAxis>

namespace {

// What the chart draws, counted in its scene rather than in its list of axes: an axis that has left the
// list can still leave its title, labels and grid lines drawn over the plot.
class ReportChartAxes : public LiveWindowFixture {
protected:
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The texts drawn in the chart's scene that read exactly as given.
    int drawnTexts(const QString& text) const
    {
        int count = 0;
        for (QGraphicsItem* item : form->MainChart->scene()->items()) {
            auto* textItem = dynamic_cast<QGraphicsTextItem*>(item);
            if (textItem && textItem->isVisible() && textItem->toPlainText() == text)
                ++count;
        }
        return count;
    }

    // The value labels of the empty chart's axis (0 to 13 in four steps); no report of these tests has them.
    int emptyAxisLabels() const
    {
        int count = 0;
        for (const char* label : { "3.3", "6.5", "9.8", "13.0" })
            count += drawnTexts(QString::fromLatin1(label));
        return count;
    }

    // The value axes the chart shows; one it keeps out of sight is not drawn.
    int valueAxes() const
    {
        int count = 0;
        for (QAbstractAxis* axis : form->MainChart->chart()->axes(Qt::Vertical))
            count += axis->isVisible() ? 1 : 0;
        return count;
    }

    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            form->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace

// The window opened on a page other than the chart (the Entry Control page of start page 4, the Access
// Control page of "/ACCESS"), then the Chart tab and Generate, other intervals and the occupancy report:
// one value axis with one title every time, and none of the empty chart's labels.
TEST_F(ReportChartAxes, OneValueAxisWhateverPageTheWindowOpenedOn)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    storeCounts(
        "C1", "MALL", "Mall", "D1", { { at(15, 8, 0), 40, 2 }, { at(15, 9, 15), 25, 30 }, { at(13, 10, 0), 12, 5 } });
    for (const int startPage : { 1, 4, 5 }) {
        SCOPED_TRACE(startPage);
        auto& window = makeForm();
        QString error;
        ASSERT_TRUE(window.OpenReporting(startPage, "CTLA", error)) << error.toStdString();
        window.resize(1200, 760);
        window.show();
        settle();
        window.SetActivePage(TReportingLiveForm::ChartPage);
        settle();
        EXPECT_EQ(drawnTexts("Visitors"), 1);
        EXPECT_EQ(emptyAxisLabels(), 0);

        struct Step {
            int period;
            bool occupancy;
        };
        for (const Step step : { Step { 0, false }, Step { 1, false }, Step { 0, true }, Step { 1, true } }) {
            SCOPED_TRACE(step.period * 10 + int(step.occupancy));
            window.ReportPeriodComboBox->setCurrentIndex(step.period);
            (step.occupancy ? window.OccupancyRadioButton : window.VisitorsRadioButton)->setChecked(true);
            window.GenertateAdvGlassButton->click();
            settle();
            EXPECT_EQ(valueAxes(), 1);
            EXPECT_EQ(drawnTexts("Visitors"), 1);
            EXPECT_EQ(emptyAxisLabels(), 0);
        }
        shot(QStringLiteral("chart-after-start-page-%1").arg(startPage));
        form.reset();
    }
}

// An empty report and one with a dwell series in between: the value axis keeps one title, and the right axis
// comes and goes with the dwell series.
TEST_F(ReportChartAxes, DwellAxisComesAndGoes)
{
    addCounters("C1", "MALL", "Mall", { "D1" });
    auto& window = makeForm();
    QString error;
    window.OpenReporting(5, "CTLA", error);
    window.resize(1200, 760);
    window.show();
    settle();
    window.SetActivePage(TReportingLiveForm::ChartPage);

    auto build = [&](bool dwell) {
        CollatedSeriesList list;
        CountRowList totals, rows;
        for (int s = 0; s < (dwell ? 2 : 1); ++s) {
            for (int h = 0; h < 4; ++h) {
                Brindlecot::TemporaryCountClass row;
                row.LocationID = s == 1 ? QStringLiteral("DWELL-1") : QStringLiteral("Z1");
                row.LocationName = s == 1 ? QStringLiteral("Dwell") : QStringLiteral("Zone 1");
                row.DisplayText = QStringLiteral("%1:00").arg(h + 8, 2, 10, QLatin1Char('0'));
                row.Counts[0][0] = s == 1 ? 600 + 60 * h : 10 + h;
                rows.push_back(row);
            }
        }
        window.CollateCounts(list, rows, totals);
        window.BuildChart(window.MainChart, false, list, "Time of day", "Mall", "Daily", "Friday 15 Mar 2024", "D", "H",
            0, true, true, true);
        settle();
    };
    for (const bool dwell : { true, false, true, false }) {
        SCOPED_TRACE(dwell);
        build(dwell);
        EXPECT_EQ(valueAxes(), dwell ? 2 : 1);
        EXPECT_EQ(drawnTexts("Visitors"), 1);
        EXPECT_EQ(drawnTexts("Time in minutes"), dwell ? 1 : 0);
    }
}
