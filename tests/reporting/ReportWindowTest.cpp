#include "LiveWindowFixture.h"

#include "core/PelmStyleClass.h"
#include "reporting/WeekTitle.h"
#include "storage/PelmCalendarDayClass.h"
#include "ui/ShellWindowSupport.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QLegend>
#include <QLegendMarker>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplineSeries>
#include <QTableWidget>
#include <QValueAxis>

namespace {

class ReportWindow : public LiveWindowFixture {
protected:
    RecordingLiveForm& open()
    {
        addCounters("C1", "MALL", "Mall", { "D1" });
        auto& window = makeForm();
        QString error;
        EXPECT_TRUE(window.OpenReporting(1, "CTLEA", error)) << error.toStdString();
        window.resize(1200, 760);
        return window;
    }

    QString cell(int column, int row)
    {
        const QTableWidgetItem* item = form->ReportingAdvStringGrid->item(row, column);
        return item ? item->text() : QString();
    }

    QChart* chart() { return form->MainChart->chart(); }

    // The value axis drawn on that side; the chart keeps a dwell axis out of sight between reports that need it.
    QValueAxis* axis(Qt::Alignment alignment)
    {
        for (QAbstractAxis* a : chart()->axes(Qt::Vertical))
            if (a->alignment() == alignment && a->isVisible())
                return qobject_cast<QValueAxis*>(a);
        return nullptr;
    }

    void generate(int period, const QDate& start)
    {
        form->ReportPeriodComboBox->setCurrentIndex(period);
        form->StartDateTimePicker->setDate(start);
        form->GenertateAdvGlassButton->click();
    }

    // Pictures of what a user sees, kept when PELM_SCREENSHOT_DIR names a folder.
    void shot(QWidget* widget, const QString& name)
    {
        // The chart lays out its axes and titles from posted layout requests, and the items of removed
        // series go at the next return to the event loop.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const QPixmap picture = widget->grab();
        EXPECT_FALSE(picture.isNull());
        const QString folder = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    static QColor colour(int32_t stored) { return pelm::fromWindowsColour(stored); }

    const QString Fill0 = QStringLiteral("<fill=%1>").arg(0xECD2B8);
};

} // namespace

// Day by Hour from the file store: one bar series of the site's hourly visitors, the value axis scaled from
// the largest hour, and the table of the same hours.
TEST_F(ReportWindow, DayByHourVisitors)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(15, 8, 0), 4, 0 }, { at(15, 8, 15), 3, 0 }, { at(15, 9, 0), 2, 1 }, { at(15, 13, 45), 60, 0 },
            { at(14, 8, 0), 50, 0 } });
    auto& window = open();
    ASSERT_EQ(window.CurrentSeries.size(), 1u);
    EXPECT_EQ(window.ReportPeriodCode, "D");
    EXPECT_EQ(window.ReportIntervalCode, "H");
    EXPECT_EQ(window.ReportPeriodText, "Friday 15 Mar 2024");

    const auto all = chart()->series();
    ASSERT_EQ(all.size(), 1);
    auto* bars = qobject_cast<QBarSeries*>(all[0]);
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->count(), 1);
    QBarSet* set = bars->barSets()[0];
    EXPECT_EQ(set->label(), "Mall");
    ASSERT_EQ(set->count(), 24);
    EXPECT_EQ(set->at(8), 7);
    EXPECT_EQ(set->at(9), 2);
    EXPECT_EQ(set->at(13), 60);
    EXPECT_EQ(set->at(10), 0);
    EXPECT_EQ(set->color(), colour(0xD49B5A));
    EXPECT_TRUE(bars->isLabelsVisible());
    EXPECT_EQ(window.CurrentSeries[0]->ChartSeries.data(), set);
    EXPECT_EQ(window.CurrentSeries[0]->ChartType, CollatedDataClass::BarChart);
    QValueAxis* left = axis(Qt::AlignLeft);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->min(), 0);
    EXPECT_EQ(left->max(), 80); // 60 + a step of 20
    EXPECT_EQ(left->titleText(), "Visitors");
    EXPECT_EQ(axis(Qt::AlignRight), nullptr);
    auto* bottom = qobject_cast<QBarCategoryAxis*>(chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->at(0), "00:00");
    EXPECT_EQ(bottom->at(23), "23:00");
    EXPECT_EQ(chart()->title(), "Daily Visitors Report for Mall<br>Friday 15 Mar 2024");
    EXPECT_TRUE(chart()->legend()->isVisible());

    auto* grid = window.ReportingAdvStringGrid;
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 26);
    EXPECT_EQ(cell(0, 0), "Time");
    EXPECT_EQ(cell(9, 0), "08:00");
    EXPECT_EQ(cell(25, 0), "Total");
    EXPECT_EQ(cell(0, 1), Fill0 + "Mall");
    EXPECT_EQ(cell(9, 1), Fill0 + "7");
    EXPECT_EQ(cell(14, 1), Fill0 + "60");
    EXPECT_EQ(cell(25, 1), "<fill=0><fontcolour=16777215>69");
    ASSERT_EQ(window.ReportLines.size(), 2);
    EXPECT_TRUE(window.ReportLines[1].startsWith("Mall,0,0,0,0,0,0,0,0,7,2,0,0,0,60,"));
    EXPECT_TRUE(window.ReportLines[1].endsWith(",69"));
    EXPECT_GT(grid->columnWidth(0), 15);
    window.show();
    shot(&window, "day-by-hour-bars");
    window.ReportingTabBar->setCurrentIndex(TReportingLiveForm::TablePage);
    shot(&window, "day-by-hour-table");
}

// Week by Day chosen on a Wednesday asks for the week from its Monday; the store gives seven days.
TEST_F(ReportWindow, WeekByDayVisitors)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(11, 9, 0), 5, 0 }, { at(13, 9, 0), 8, 0 }, { at(13, 10, 0), 1, 0 }, { at(17, 12, 0), 3, 0 },
            { at(10, 12, 0), 99, 0 } });
    auto& window = open();
    generate(1, QDate(2024, 3, 13));
    EXPECT_EQ(window.ReportPeriodText, "Week 11 2024");
    ASSERT_EQ(window.CurrentSeries.size(), 1u);
    const auto& rows = window.CurrentSeries[0]->Rows;
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_DOUBLE_EQ(rows[0].StartDateTime, pelm::DateTime::encodeDate(2024, 3, 11).value());
    EXPECT_EQ(cell(0, 0), "Day");
    const QStringList days = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(cell(d + 1, 0), days[d]);
    EXPECT_EQ(cell(1, 1), Fill0 + "5");
    EXPECT_EQ(cell(3, 1), Fill0 + "9");
    EXPECT_EQ(cell(7, 1), Fill0 + "3");
    EXPECT_EQ(cell(8, 1), "<fill=0><fontcolour=16777215>17");
    auto* bars = qobject_cast<QBarSeries*>(chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->barSets()[0]->at(2), 9);
    EXPECT_EQ(qobject_cast<QValueAxis*>(axis(Qt::AlignLeft))->max(), 13);
    EXPECT_EQ(chart()->title(), "Weekly Visitors Report for Mall<br>Week 11 2024");

    // The series type forced to lines rebuilds the chart from the same series.
    window.SeriesTypeComboBox->setCurrentIndex(2);
    window.SeriesTypeComboBoxChange();
    ASSERT_EQ(chart()->series().size(), 1);
    auto* line = qobject_cast<QSplineSeries*>(chart()->series()[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->count(), 7);
    EXPECT_EQ(line->at(2), QPointF(2, 9));
    EXPECT_EQ(line->color(), colour(0xECD2B8));
    EXPECT_EQ(window.CurrentSeries[0]->ChartSeries.data(), line);
}

// Occupancy by day: one series named after the site, one point per hour inside the hour window.
TEST_F(ReportWindow, DayByHourOccupancy)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(15, 8, 0), 4, 0 }, { at(15, 8, 30), 3, 0 }, { at(15, 9, 15), 1, 2 }, { at(15, 10, 0), 0, 3 } });
    auto& window = open();
    window.OccupancyRadioButton->setChecked(true);
    window.StartHourCSpinEdit->setValue(8);
    window.EndHourCSpinEdit->setValue(10);
    generate(0, QDate(2024, 3, 15));
    ASSERT_EQ(window.CurrentSeries.size(), 1u);
    const auto& rows = window.CurrentSeries[0]->Rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(window.CurrentSeries[0]->DisplayName, "Mall");
    EXPECT_EQ(rows[0].DisplayText, "08:00");
    EXPECT_EQ(rows[0].ins(), 7);
    EXPECT_EQ(rows[1].DisplayText, "09:00");
    EXPECT_EQ(rows[1].ins(), 6);
    EXPECT_EQ(rows[2].DisplayText, "10:00");
    EXPECT_EQ(rows[2].ins(), 3);
    EXPECT_EQ(chart()->title(), "Daily Occupancy Report for Mall<br>Friday 15 Mar 2024");
    // No Total column for occupancy.
    EXPECT_EQ(window.ReportingAdvStringGrid->columnCount(), 4);
    EXPECT_EQ(cell(1, 0), "08:00");
    EXPECT_EQ(cell(2, 1), Fill0 + "6");
}

// Occupancy by week: the peak of each day, labelled with the short day name.
TEST_F(ReportWindow, WeekByDayOccupancy)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(11, 8, 0), 4, 0 }, { at(11, 9, 0), 0, 4 }, { at(13, 14, 0), 9, 0 }, { at(13, 15, 0), 2, 5 } });
    auto& window = open();
    window.OccupancyRadioButton->setChecked(true);
    generate(1, QDate(2024, 3, 14));
    ASSERT_EQ(window.CurrentSeries.size(), 1u);
    const auto& rows = window.CurrentSeries[0]->Rows;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().DisplayText, "Mon");
    EXPECT_EQ(rows.front().ins(), 4);
    const auto wednesday = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.DisplayText == "Wed"; });
    ASSERT_NE(wednesday, rows.end());
    EXPECT_EQ(wednesday->ins(), 9);
    EXPECT_DOUBLE_EQ(wednesday->StartDateTime, at(13, 14, 0).value());
}

// Five series and a dwell series: smooth lines, the dwell series in minutes against the right axis.
TEST_F(ReportWindow, LineChartWithDwellSeries)
{
    auto& window = open();
    CollatedSeriesList list;
    CountRowList totals;
    CountRowList rows;
    const QStringList names = { "North Entrance Gate", "South", "East", "West", "Centre" };
    for (int s = 0; s < names.size(); ++s) {
        for (int h = 0; h < 10; ++h) {
            Brindlecot::TemporaryCountClass row;
            row.LocationID = QStringLiteral("L%1").arg(s);
            row.LocationName = names[s];
            row.DisplayText = QStringLiteral("%1:00").arg(h + 8, 2, 10, QLatin1Char('0'));
            row.StartDateTime = at(15, h + 8);
            row.Counts[0][0] = 10 * (s + 1) + h * (s + 2);
            rows.push_back(row);
        }
    }
    for (int h = 0; h < 10; ++h) {
        Brindlecot::TemporaryCountClass row;
        row.LocationID = "Dwell-L0";
        row.LocationName = "Dwell time";
        row.DisplayText = QStringLiteral("%1:00").arg(h + 8, 2, 10, QLatin1Char('0'));
        row.Counts[0][0] = h == 0 ? 89 : (h == 1 ? 90 : 600 + 60 * h);
        rows.push_back(row);
    }
    window.CollateCounts(list, rows, totals);
    window.BuildChart(window.MainChart, false, list, "Time of day", "Mall", "Daily", "Friday 15 Mar 2024", "D", "H", 0,
        true, false, true);
    const auto all = chart()->series();
    ASSERT_EQ(all.size(), 6);
    for (QAbstractSeries* s : all)
        EXPECT_EQ(s->type(), QAbstractSeries::SeriesTypeSpline);
    auto* first = qobject_cast<QSplineSeries*>(all[0]);
    EXPECT_EQ(first->name(), "North Entrance Gate");
    EXPECT_EQ(first->color(), colour(0xECD2B8));
    EXPECT_EQ(first->pen().width(), 6);
    EXPECT_TRUE(first->pointsVisible());
    EXPECT_EQ(first->markerSize(), 7);
    EXPECT_FALSE(first->pointLabelsVisible());
    EXPECT_EQ(qobject_cast<QSplineSeries*>(all[4])->color(), colour(0xAAE4D9));
    auto* dwell = qobject_cast<QSplineSeries*>(all[5]);
    EXPECT_EQ(dwell->at(0).y(), 1); // 89 seconds
    EXPECT_EQ(dwell->at(1).y(), 2); // 90 seconds
    EXPECT_EQ(dwell->at(9).y(), 19);
    QValueAxis* right = axis(Qt::AlignRight);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->titleText(), "Time in minutes");
    EXPECT_TRUE(dwell->attachedAxes().contains(right));
    EXPECT_FALSE(first->attachedAxes().contains(right));
    // Dwell values do not raise the visitors axis: the largest count is 50 + 9 * 6 = 104.
    EXPECT_EQ(axis(Qt::AlignLeft)->max(), 104 + 30);
    for (const auto& entry : list)
        EXPECT_EQ(entry->ChartType, CollatedDataClass::LineChart);

    // The legend: entries cut to 14 characters with a box; a click hides and shows the series.
    window.LegendCheckBoxes = true;
    window.BuildChart(window.MainChart, false, list, "Time of day", "Mall", "Daily", "Friday 15 Mar 2024", "D", "H", 0,
        true, false, true);
    auto markers = chart()->legend()->markers();
    ASSERT_EQ(markers.size(), 6);
    EXPECT_EQ(markers[0]->label(), QStringLiteral("\u2611 North Entrance...")); // 14 characters kept
    auto* centre = qobject_cast<QSplineSeries*>(chart()->series()[4]);
    emit markers[4]->clicked();
    EXPECT_FALSE(centre->isVisible());
    EXPECT_EQ(markers[4]->label(), QStringLiteral("\u2610 Centre"));
    emit markers[4]->clicked();
    EXPECT_TRUE(centre->isVisible());
    QLegend* legend = chart()->legend();
    EXPECT_NEAR(legend->geometry().left(), chart()->size().width() * 0.75, 1);
    EXPECT_NEAR(legend->geometry().top(), chart()->size().height() * 0.15, 1);

    // A click on a series shows and hides its value labels.
    window.MainChartClickSeries(centre);
    EXPECT_TRUE(centre->pointLabelsVisible());
    window.MainChartClickSeries(centre);
    EXPECT_FALSE(centre->pointLabelsVisible());

    window.show();
    window.BuildChart(window.MainChart, false, list, "Time of day", "Mall", "Daily", "Friday 15 Mar 2024", "D", "H", 0,
        true, true, true);
    shot(&window, "line-chart-dwell");
}

// The automatic type: four series of 24 rows are bars, a series of 25 rows is a line.
TEST_F(ReportWindow, AutomaticSeriesType)
{
    auto& window = open();
    auto build = [&](int seriesCount, int rowCount) {
        CollatedSeriesList list;
        CountRowList totals, rows;
        for (int s = 0; s < seriesCount; ++s)
            for (int k = 0; k < rowCount; ++k) {
                Brindlecot::TemporaryCountClass row;
                row.LocationID = QString::number(s);
                row.LocationName = QStringLiteral("S%1").arg(s);
                row.DisplayText = QString::number(k);
                rows.push_back(row);
            }
        window.CollateCounts(list, rows, totals);
        window.BuildChart(window.MainChart, false, list, "", "", "", "", "D", "H", 0, true, true, true);
        std::vector<int> types;
        for (const auto& entry : list)
            types.push_back(entry->ChartType);
        return types;
    };
    EXPECT_EQ(build(4, 24), std::vector<int>(4, CollatedDataClass::BarChart));
    EXPECT_EQ(chart()->series().size(), 1); // the bar sets share one bar series
    {
        // An entry that goes takes its bar set out of the chart's bar series.
        CollatedSeriesList list;
        CountRowList totals, rows(2);
        rows[0].LocationID = "A";
        rows[1].LocationID = "B";
        window.CollateCounts(list, rows, totals);
        window.BuildChart(window.MainChart, false, list, "", "", "", "", "D", "H", 1, true, true, true);
        auto* bars = qobject_cast<QBarSeries*>(chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars->count(), 2);
        EXPECT_EQ(bars->barSets()[0]->parent(), bars);
        list.erase(list.begin());
        ASSERT_EQ(bars->count(), 1);
        EXPECT_EQ(bars->barSets()[0]->label(), list[0]->DisplayName);
        list.clear();
        EXPECT_EQ(bars->count(), 0);
    }
    EXPECT_EQ(build(5, 2), std::vector<int>(5, CollatedDataClass::LineChart));
    EXPECT_EQ(build(1, 25), std::vector<int>(1, CollatedDataClass::LineChart));
    // No series: titles and a value axis from 0 to 13.
    build(0, 0);
    EXPECT_TRUE(chart()->series().isEmpty());
    EXPECT_EQ(axis(Qt::AlignLeft)->max(), 13);
}

// A location without counts gives a chart of its titles and value axis only: the legend, which has no
// entry to show, is no empty framed box in the corner; it comes back with the next report that has series.
TEST_F(ReportWindow, EmptyReportShowsNoLegendBox)
{
    {
        // A store without any site: the window opens on its empty chart, which has never had a series.
        auto& bare = makeForm();
        QString error;
        bare.OpenReporting(1, "CTLEA", error);
        bare.show();
        EXPECT_FALSE(chart()->legend()->isVisible());
        form.reset();
    }
    auto& window = open();
    window.show();
    auto build = [&](int seriesCount, bool showLegend) {
        CollatedSeriesList list;
        CountRowList totals, rows;
        for (int s = 0; s < seriesCount; ++s) {
            Brindlecot::TemporaryCountClass row;
            row.LocationID = QString::number(s);
            row.LocationName = QStringLiteral("S%1").arg(s);
            row.DisplayText = QStringLiteral("08:00");
            row.Counts[0][0] = 5;
            rows.push_back(row);
        }
        window.CollateCounts(list, rows, totals);
        window.BuildChart(window.MainChart, false, list, "", "Mall", "Daily", "Friday 15 Mar 2024", "D", "H", 0,
            showLegend, true, true);
        return chart()->legend()->isVisible();
    };
    struct Case {
        int series;
        bool showLegend;
        bool legendShown;
    };
    const Case cases[]
        = { { 0, true, false }, { 2, true, true }, { 0, true, false }, { 2, false, false }, { 1, true, true } };
    for (const Case& c : cases)
        EXPECT_EQ(build(c.series, c.showLegend), c.legendShown) << c.series << " series, legend " << c.showLegend;
    build(0, true);
    shot(&window, "empty-report");
}

TEST_F(ReportWindow, PanelHandlers)
{
    auto& window = open();
    for (const char* extra : { "Month by Day", "Month by Week", "Year by Month", "Custom Range" })
        window.ReportPeriodComboBox->addItem(extra);
    window.ReportPeriodComboBox->setCurrentIndex(5);
    EXPECT_FALSE(window.EndDateTimePicker->isHidden());
    EXPECT_FALSE(window.EndDateLabel->isHidden());
    EXPECT_FALSE(window.DateEqualsAdvGlowButton->isHidden());
    window.StartDateTimePicker->setDate(QDate(2024, 2, 1));
    window.DateEqualsAdvGlowButton->click();
    EXPECT_EQ(window.EndDateTimePicker->date(), QDate(2024, 2, 1));
    window.ReportPeriodComboBox->setCurrentIndex(1);
    EXPECT_TRUE(window.EndDateTimePicker->isHidden());
    EXPECT_TRUE(window.DateEqualsAdvGlowButton->isHidden());

    // Generate keeps the timer's state.
    window.ReportingTimer->start();
    window.GenertateAdvGlassButton->click();
    EXPECT_TRUE(window.ReportingTimer->isActive());
    window.ReportingTimer->stop();
    window.GenertateAdvGlassButton->click();
    EXPECT_FALSE(window.ReportingTimer->isActive());
}

// A weekly report of a Sunday: Monday to Sunday of that week, columns named by day and date, and the week
// before in a third row.
TEST_F(ReportWindow, WeeklyVisitorsOfASunday)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { at(4, 9, 0), 5, 0 }, { at(10, 9, 0), 8, 0 }, { at(11, 9, 0), 77, 0 }, { at(1, 9, 0), 2, 0 } });
    auto& window = open();
    QString error;
    window.BuildWeeklyVisitorsReport(nullptr, error, pelm::DateTime::encodeDate(2024, 3, 10));
    EXPECT_EQ(chart()->title(), "Weekly Report for Mall<br>Week 10 2024");
    auto* grid = window.ReportingAdvStringGrid;
    ASSERT_EQ(grid->rowCount(), 3);
    ASSERT_EQ(grid->columnCount(), 8);
    EXPECT_EQ(cell(0, 0), "Date");
    EXPECT_EQ(cell(1, 0), "Mon 2024/03/04");
    EXPECT_EQ(cell(7, 0), "Sun 2024/03/10");
    EXPECT_EQ(cell(0, 1), "Selected Week");
    EXPECT_EQ(cell(1, 1), "5");
    EXPECT_EQ(cell(7, 1), "8");
    EXPECT_EQ(cell(0, 2), "Previous Week");
    EXPECT_EQ(cell(5, 2), "2");
}

// A week at the turn of a year is titled with the year it belongs to, on every path that titles a week:
// Generate's period text and chart, the weekly visitors report and the weekly occupancy report.
TEST_F(ReportWindow, WeekTitlesAtTheTurnOfTheYear)
{
    auto& window = open();
    const std::pair<QDate, const char*> cases[] = {
        { QDate(2024, 12, 29), "Week 52 2024" },
        { QDate(2024, 12, 30), "Week 1 2025" },
        { QDate(2024, 12, 31), "Week 1 2025" },
        { QDate(2025, 1, 1), "Week 1 2025" },
        { QDate(2025, 1, 2), "Week 1 2025" },
        { QDate(2025, 1, 3), "Week 1 2025" },
        { QDate(2025, 1, 4), "Week 1 2025" },
        { QDate(2025, 1, 5), "Week 1 2025" },
        { QDate(2020, 12, 28), "Week 53 2020" },
        { QDate(2020, 12, 29), "Week 53 2020" },
        { QDate(2020, 12, 30), "Week 53 2020" },
        { QDate(2020, 12, 31), "Week 53 2020" },
        { QDate(2021, 1, 1), "Week 53 2020" },
        { QDate(2021, 1, 2), "Week 53 2020" },
        { QDate(2021, 1, 3), "Week 53 2020" },
    };
    for (const auto& [date, title] : cases) {
        const std::string name = date.toString(Qt::ISODate).toStdString();
        const QString week = QString::fromLatin1(title);
        generate(1, date);
        EXPECT_EQ(window.ReportPeriodText, week) << name;
        EXPECT_EQ(chart()->title(), "Weekly Visitors Report for Mall<br>" + week) << name;

        const pelm::DateTime day = pelm::DateTime::encodeDate(date.year(), date.month(), date.day());
        QString error;
        window.BuildWeeklyVisitorsReport(nullptr, error, day);
        EXPECT_EQ(chart()->title(), "Weekly Report for Mall<br>" + week) << name;
        EXPECT_EQ(window.BuildWeeklyOccupancyReport(nullptr, error, day), 1) << name;
        EXPECT_EQ(chart()->title(), "Weekly Occupancy Report for Mall<br>" + week) << name;
    }
    // A calendar that cannot say gives its zeros, as before.
    EXPECT_EQ(WeekTitle(0, 0, 0), "Week 0 0");
}

// February of a leap year: the header line names the days 1 to 29.
TEST_F(ReportWindow, MonthlyVisitorsOfALeapFebruary)
{
    storeCounts("C1", "MALL", "Mall", "D1",
        { { pelm::DateTime::encodeDateTime(2024, 2, 29, 9), 6, 0 },
            { pelm::DateTime::encodeDateTime(2024, 2, 1, 9), 4, 0 },
            { pelm::DateTime::encodeDateTime(2024, 1, 31, 9), 3, 0 } });
    auto& window = open();
    QString error;
    window.BuildMonthlyVisitorsReport(nullptr, error, pelm::DateTime::encodeDate(2024, 2, 10));
    EXPECT_EQ(chart()->title(), "Monthly Report for Mall<br>February 2024");
    ASSERT_GE(window.ReportLines.size(), 2);
    QStringList days;
    for (int d = 1; d <= 29; ++d)
        days << QString::number(d);
    EXPECT_EQ(window.ReportLines[0], "February 2024," + days.join(',') + ",Total");
    EXPECT_TRUE(window.ReportLines[1].startsWith("Mall,4,0,"));
    EXPECT_TRUE(window.ReportLines[1].endsWith(",10"));
    EXPECT_EQ(cell(0, 1), "This Month");
    EXPECT_EQ(cell(1, 0), "01");
    EXPECT_EQ(cell(29, 0), "29");
    EXPECT_EQ(cell(29, 1), "6");
    EXPECT_EQ(cell(0, 2), "Previous Month");
    EXPECT_EQ(cell(31, 2), "3");
}

// The occupancy reports of the current week stop before today; without storage they say so.
TEST_F(ReportWindow, WeeklyOccupancyStopsAtToday)
{
    // Today only: nothing before today has counts, so the dwell axis gets 0.
    storeCounts("C1", "MALL", "Mall", "D1", { { at(15, 8, 0), 10, 0 }, { at(15, 9, 0), 0, 10 } });
    auto& window = open();
    QString error;
    EXPECT_EQ(window.BuildWeeklyOccupancyReport(nullptr, error, at(15, 0)), 1);
    EXPECT_EQ(chart()->title(), "Weekly Occupancy Report for Mall<br>Week 11 2024");
    ASSERT_NE(axis(Qt::AlignRight), nullptr);
    EXPECT_EQ(axis(Qt::AlignRight)->max(), 0);
    EXPECT_EQ(window.BuildMonthlyOccupancyReport(nullptr, error, at(15, 0)), 1);
    EXPECT_EQ(axis(Qt::AlignRight)->max(), 0);

    // Yesterday's visit counts.
    storeCounts("C1", "MALL", "Mall", "D1", { { at(14, 8, 0), 10, 0 }, { at(14, 9, 0), 0, 10 } });
    EXPECT_EQ(window.BuildWeeklyOccupancyReport(nullptr, error, at(15, 0)), 1);
    const double weekly = axis(Qt::AlignRight)->max();
    EXPECT_GT(weekly, 0);
    EXPECT_EQ(window.BuildMonthlyOccupancyReport(nullptr, error, at(15, 0)), 1);
    EXPECT_EQ(axis(Qt::AlignRight)->max(), weekly);
    EXPECT_TRUE(errorBoxes.isEmpty());

    window.Storage.reset();
    EXPECT_EQ(window.BuildWeeklyOccupancyReport(nullptr, error, at(15, 0)), 0);
    EXPECT_EQ(window.BuildMonthlyOccupancyReport(nullptr, error, at(15, 0)), 0);
    EXPECT_EQ(errorBoxes, (QStringList { "No IO", "No IO" }));
}

// What the operator sees in both languages: a bar chart of a week, and a table with previous-period and
// performance rows.
TEST_F(ReportWindow, PicturesInBothLanguages)
{
    auto& window = open();
    window.resize(1200, 760);
    window.show();
    for (const char* language : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(language));
        window.ApplyLanguage();
        CollatedSeriesList current, previous;
        CountRowList currentTotals, previousTotals, rows, before;
        const QStringList names = { "North Entrance", "South Entrance", "Car Park" };
        const QStringList days = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        for (int s = 0; s < names.size(); ++s) {
            for (int d = 0; d < 7; ++d) {
                Brindlecot::TemporaryCountClass row;
                row.LocationID = QStringLiteral("L%1").arg(s);
                row.LocationName = names[s];
                row.DisplayText = days[d];
                row.StartDateTime = at(11 + d, 0);
                row.Counts[0][0] = 120 * (s + 1) + 35 * d;
                row.Complete = d < 5;
                rows.push_back(row);
                row.StartDateTime = at(4 + d, 0);
                row.Counts[0][0] = d == 2 ? 0 : 100 * (s + 1) + 20 * d;
                before.push_back(row);
            }
        }
        window.CollateCounts(current, rows, currentTotals);
        window.CollateCounts(previous, before, previousTotals);
        reports::sortSeries(current);
        reports::sortSeries(previous);
        window.BuildChart(window.MainChart, false, current, "Day of Week", "Mall",
            shellwin::translate(6442, QStringLiteral("Weekly")), "Week 11 2024", "W", "D", 0, true, true, true);
        ASSERT_EQ(qobject_cast<QBarSeries*>(chart()->series().value(0))->count(), 3);
        window.SetActivePage(TReportingLiveForm::ChartPage);
        shot(&window, QStringLiteral("week-bars-%1").arg(language));
        QStringList lines;
        window.BuildTable(
            window.ReportingAdvStringGrid, current, currentTotals, previous, previousTotals, "Day", "W", "D", lines);
        // Three series with performance rows, the total row and three previous rows.
        EXPECT_EQ(window.ReportingAdvStringGrid->rowCount(), 11);
        // Car Park: 360 against 300, 395 against 320, nothing against 0, and the complete days 2150 against 1360.
        EXPECT_EQ(lines[2], "Performance,+20.0%,+23.4%,,+29.2%,+31.6%,,,+58.1%");
        window.SetActivePage(TReportingLiveForm::TablePage);
        shot(&window, QStringLiteral("week-table-%1").arg(language));

        // Five series and a dwell series: lines, the dwell minutes on the right axis.
        CollatedSeriesList lines5;
        CountRowList lineTotals, lineRows;
        for (int s = 0; s < 6; ++s) {
            for (int h = 0; h < 12; ++h) {
                Brindlecot::TemporaryCountClass row;
                row.LocationID = s == 5 ? QStringLiteral("DWELL-1") : QStringLiteral("Z%1").arg(s);
                row.LocationName = s == 5 ? QStringLiteral("Dwell") : QStringLiteral("Zone %1").arg(s + 1);
                row.DisplayText = QStringLiteral("%1:00").arg(h + 8, 2, 10, QLatin1Char('0'));
                row.Counts[0][0] = s == 5 ? 300 + 45 * h : 20 * (s + 1) + (h % 5) * (s + 3);
                lineRows.push_back(row);
            }
        }
        window.CollateCounts(lines5, lineRows, lineTotals);
        window.BuildChart(window.MainChart, false, lines5, "Time of day", "Mall",
            shellwin::translate(6441, QStringLiteral("Daily")), "Friday 15 Mar 2024", "D", "H", 0, true, true, true);
        EXPECT_EQ(chart()->series().size(), 6);
        window.SetActivePage(TReportingLiveForm::ChartPage);
        shot(&window, QStringLiteral("line-dwell-%1").arg(language));
    }
    if (chart()->title().contains("Quotidien"))
        SUCCEED();
    else
        ADD_FAILURE() << chart()->title().toStdString();
}
