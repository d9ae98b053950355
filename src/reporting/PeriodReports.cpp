// The weekly and monthly reports of the selected site: visitors as a table of this period against the
// previous one, and occupancy, which scales the chart's dwell axis.
#include "platform/Clock.h"
#include "reporting/OccupancyAlgorithms.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/WeekTitle.h"
#include "storage/PelmCalendarDayClass.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellPrompter.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>

namespace {

// Both lines are HTML-escaped because the title is drawn as rich text, and they are joined by a
// break only when a second line is given; a null second line gives a one-line title. Every
// horizontal axis title is also blanked, so a fixed report does not keep the bottom-axis caption
// of an earlier report.
void setChartTitle(QChart* chart, const QString& first, const QString& second = QString())
{
    chart->setTitle(second.isNull() ? first.toHtmlEscaped()
                                    : first.toHtmlEscaped() + QStringLiteral("<br>") + second.toHtmlEscaped());
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal))
        axis->setTitleText(QString());
}

// The grid grows before the item is placed, so callers can write cells in any order without sizing
// it first. The column comes before the row here, the reverse of QTableWidget's own argument
// order.
void setCell(QTableWidget* grid, int column, int row, const QString& text)
{
    if (row >= grid->rowCount())
        grid->setRowCount(row + 1);
    if (column >= grid->columnCount())
        grid->setColumnCount(column + 1);
    grid->setItem(row, column, new QTableWidgetItem(text));
}

} // namespace

// The auto-update timer is stopped so a live refresh cannot redraw over the fixed report, and
// nothing here restarts it. With neither radio button checked no report is built, but the form is
// still resized.
void TReportingLiveForm::WeeklyAdvGlowButtonClick()
{
    ReportingTimer->stop();
    QString errorText;
    const pelm::DateTime date = pelm::DateTime::fromQDateTime(QDateTime(StartDateTimePicker->date(), QTime(0, 0)));
    if (VisitorsRadioButton->isChecked())
        BuildWeeklyVisitorsReport(Reader, errorText, date);
    else if (OccupancyRadioButton->isChecked())
        BuildWeeklyOccupancyReport(Reader, errorText, date);
    FormResize();
}

// Mirrors the weekly handler with the monthly builders; the date is again the start picker's day
// at midnight.
void TReportingLiveForm::MonthlyAdvGlowButtonClick()
{
    ReportingTimer->stop();
    QString errorText;
    const pelm::DateTime date = pelm::DateTime::fromQDateTime(QDateTime(StartDateTimePicker->date(), QTime(0, 0)));
    if (VisitorsRadioButton->isChecked())
        BuildMonthlyVisitorsReport(Reader, errorText, date);
    else if (OccupancyRadioButton->isChecked())
        BuildMonthlyOccupancyReport(Reader, errorText, date);
    FormResize();
}

namespace {

// One visitors request of a fixed report: site totals by day. The database store needs a report reader,
// which the window never holds, so there the request fails.
bool requestSiteDays(TReportingLiveForm& form, const DBSitesClass& site, const QString& period, double from, double to,
    int number, int numberYear, CountRowList& rows, QString& errorText)
{
    // Only the file store with a storage object answers; any other handler kind returns false and
    // leaves rows and errorText untouched.
    if (form.HandlerKind != StorageFactory::FileStore || !form.Storage)
        return false;
    // The same interval number and year are passed as both start and end, so one request covers
    // exactly one week or month. The hour window comes from the form's spin boxes.
    return form.Storage->GetReportCounts(QStringLiteral("0"), site.SiteID, QString(), QString(), from, to,
        QStringLiteral("S"), QStringLiteral("S"), period, QStringLiteral("D"), QStringLiteral("1234567"),
        form.StartHourCSpinEdit->value(), form.EndHourCSpinEdit->value(), number, numberYear, number, numberYear, rows,
        errorText);
}

} // namespace

void TReportingLiveForm::BuildWeeklyVisitorsReport(PelmDatabaseReaderClass*, QString& errorText, pelm::DateTime date)
{
    // Lines, title and grid are reset first, so any early return leaves an empty table under the
    // generic title rather than the previous report.
    ReportLines.clear();
    setChartTitle(chart(), QStringLiteral("Weekly Report"));
    ReportingAdvStringGrid->clearContents();
    ReportingAdvStringGrid->setRowCount(0);
    ReportingAdvStringGrid->setColumnCount(0);

    PelmCalendarDayClass day;
    const DBSitesClass* site = SelectedSite();
    // The calendar day supplies the week number, year and day of week. A failed lookup or no
    // selected site stops the report with only the generic title shown.
    if (!Storage || !Storage->GetCalendarDay(ReportCalendarKey, day, date.datePart(), errorText) || !site)
        return;
    setChartTitle(chart(), QStringLiteral("Weekly Report for ") + site->DisplayName,
        WeekTitle(day.WeekOfYear, day.MonthOfYear, day.Year));

    // Steps back to day 1 of the report calendar's week. For example, DayOfWeek 3 steps back 2
    // days, and the request then spans that day plus 7 days.
    const double from = pelm::DateTime(day.CalendarDateKey).addDays(-(day.DayOfWeek - 1));
    CountRowList rows;
    if (!requestSiteDays(*this, *site, QStringLiteral("W"), from, from + 7, day.WeekOfYear, day.Year, rows, errorText))
        return;
    QTableWidget* grid = ReportingAdvStringGrid;
    // Days run across the table: row 0 holds the dates, row 1 the counts, and column 0 the
    // captions, so result row k lands in column k+1.
    grid->setRowCount(2);
    grid->setColumnCount(int(rows.size()) + 1);
    setCell(grid, 0, 0, QStringLiteral("Date"));
    setCell(grid, 0, 1, QStringLiteral("Selected Week"));
    for (size_t k = 0; k < rows.size(); ++k) {
        setCell(grid, int(k) + 1, 0, pelm::DateTime(rows[k].StartDateTime).format(QStringLiteral("ddd yyyy/mm/dd")));
        setCell(grid, int(k) + 1, 1, QString::number(rows[k].ins()));
    }

    // The previous week comes from the calendar day seven days earlier rather than from week
    // number minus one, so a week that crosses a year boundary gets the calendar's own week and
    // year.
    PelmCalendarDayClass before;
    if (!Storage->GetCalendarDay(ReportCalendarKey, before, date.datePart().addDays(-7), errorText))
        return;
    const double previousFrom = pelm::DateTime(before.CalendarDateKey).addDays(-(before.DayOfWeek - 1));
    CountRowList previous;
    if (!requestSiteDays(*this, *site, QStringLiteral("W"), previousFrom, previousFrom + 7, before.WeekOfYear,
            before.Year, previous, errorText))
        return;
    // The third row appears only after the previous week's request succeeds. Its counts line up
    // with this week's columns by position, not by date.
    grid->setRowCount(3);
    setCell(grid, 0, 2, QStringLiteral("Previous Week"));
    for (size_t k = 0; k < previous.size(); ++k)
        setCell(grid, int(k) + 1, 2, QString::number(previous[k].ins()));
}

void TReportingLiveForm::BuildMonthlyVisitorsReport(PelmDatabaseReaderClass*, QString& errorText, pelm::DateTime date)
{
    ReportLines.clear();
    setChartTitle(chart(), QStringLiteral("Monthly Report"));
    ReportingAdvStringGrid->clearContents();
    ReportingAdvStringGrid->setRowCount(0);
    ReportingAdvStringGrid->setColumnCount(0);

    // Unlike the weekly report this needs no calendar lookup; month and year come from decoding
    // the picked date.
    const DBSitesClass* site = SelectedSite();
    if (!Storage || !site)
        return;
    const pelm::DateTime::Parts parts = date.decode();
    setChartTitle(chart(), QStringLiteral("Monthly Report for ") + site->DisplayName,
        date.format(QStringLiteral("MMMM")) + QLatin1Char(' ') + QString::number(parts.year));

    // The range runs from the 1st to the 1st of the next month. For example, February 2024 has 29
    // days, so the end is the 1st plus 29.
    const pelm::DateTime first = pelm::DateTime::encodeDate(parts.year, parts.month, 1);
    const int days = pelm::DateTime::daysInMonth(parts.year, parts.month);
    CountRowList rows;
    if (!requestSiteDays(
            *this, *site, QStringLiteral("M"), first, first.addDays(days), parts.month, parts.year, rows, errorText))
        return;
    QTableWidget* grid = ReportingAdvStringGrid;
    grid->setRowCount(2);
    grid->setColumnCount(int(rows.size()) + 1);
    setCell(grid, 0, 0, QStringLiteral("Date"));
    setCell(grid, 0, 1, QStringLiteral("This Month"));
    // ReportLines gets a comma-separated header of the month label, each day number from 1 to the
    // month's length, and Total. The header and the data line line up only when each day yields
    // exactly one row.
    QString header = date.format(QStringLiteral("MMMM YYYY"));
    for (int d = 1; d <= days; ++d)
        header += QLatin1Char(',') + QString::number(d);
    ReportLines << header + QStringLiteral(",Total");
    QString line = site->DisplayName;
    // The 64-bit sum keeps a month of large daily counts from overflowing int.
    int64_t sum = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        setCell(grid, int(k) + 1, 0, pelm::DateTime(rows[k].StartDateTime).format(QStringLiteral("dd")));
        setCell(grid, int(k) + 1, 1, QString::number(rows[k].ins()));
        line += QLatin1Char(',') + QString::number(rows[k].ins());
        sum += rows[k].ins();
    }
    ReportLines << line + QLatin1Char(',') + QString::number(sum);

    // January wraps to December of the year before, so 2024-01 compares with 2023-12, using that
    // month's own length.
    const int previousMonth = parts.month == 1 ? 12 : parts.month - 1;
    const int previousYear = parts.month == 1 ? parts.year - 1 : parts.year;
    const pelm::DateTime previousFirst = pelm::DateTime::encodeDate(previousYear, previousMonth, 1);
    CountRowList previous;
    if (!requestSiteDays(*this, *site, QStringLiteral("M"), previousFirst,
            previousFirst.addDays(pelm::DateTime::daysInMonth(previousYear, previousMonth)), previousMonth,
            previousYear, previous, errorText))
        return;
    grid->setRowCount(3);
    setCell(grid, 0, 2, QStringLiteral("Previous Month"));
    for (size_t k = 0; k < previous.size(); ++k)
        setCell(grid, int(k) + 1, 2, QString::number(previous[k].ins()));
}

namespace {

// The largest first-in-first-out dwell average over the days from `first` up to `last`, stopping at the
// first day that is not before today.
void largestDwell(IDataHandler* storage, PelmDatabaseReaderClass* reader, const DBSitesClass& site,
    pelm::DateTime first, pelm::DateTime last, float& largest, QString& errorText)
{
    // Today is read once, so a run across midnight uses one cutoff. The loop breaks at the first
    // day not before today, so a range wholly in the future leaves largest unchanged.
    const double today = pelm::today();
    const double reference = pelm::DateTime::encodeDate(2000, 1, 1);
    for (pelm::DateTime day = first; day <= last; day = day.addDays(1)) {
        if (day >= today)
            break;
        // A new OccupancyAlgorithms object is made for each day, so each day's counts start from a
        // fresh object. The result of LoadZoneCounts is not checked, so a day that fails to load
        // still goes through both calculations.
        OccupancyAlgorithms algorithms;
        algorithms.LoadZoneCounts(
            storage, reader, site.SiteKey, site.SiteID, 0, QStringLiteral("X"), day, day, false, errorText);
        OccupancyDatumList points;
        algorithms.BuildOccupancySeries(0, site.SiteID, QStringLiteral("X"), day, day.addDays(1), points, nullptr,
            nullptr, nullptr, 0, false, 0, reference);
        OccupancyDatumList dwell;
        float areaAverage = 0;
        float fifoAverage = 0;
        // Only the first-in-first-out average is kept. largest is in/out, so successive calls
        // accumulate one maximum across both periods.
        algorithms.CalculateDwellTime(0, site.SiteID, QStringLiteral("X"), day, day.addDays(1), dwell, 3, areaAverage,
            fifoAverage, true, reference);
        if (fifoAverage > largest)
            largest = fifoAverage;
    }
}

} // namespace

// No series are drawn; this only titles the chart and scales the dwell axis. It returns 0 when
// storage, the calendar day or the site is missing, and 1 otherwise. Only the first two cases show
// a message box.
int TReportingLiveForm::BuildWeeklyOccupancyReport(
    PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date)
{
    setChartTitle(chart(), QStringLiteral("Weekly Report"));
    if (!Storage) {
        pelm::showErrorBox(this, QStringLiteral("No IO"));
        return 0;
    }
    PelmCalendarDayClass day;
    if (!Storage->GetCalendarDay(ReportCalendarKey, day, date.datePart(), errorText)) {
        pelm::showErrorBox(this, QStringLiteral("Failed to get current calendar day"));
        return 0;
    }
    const DBSitesClass* site = SelectedSite();
    if (!site)
        return 0;
    setChartTitle(chart(), QStringLiteral("Weekly Occupancy Report for ") + site->DisplayName,
        WeekTitle(day.WeekOfYear, day.MonthOfYear, day.Year));
    const pelm::DateTime weekStart = pelm::DateTime(day.CalendarDateKey).addDays(-(day.DayOfWeek - 1));
    float largest = 0;
    // The current week, days 0 to 6, and the seven days before it feed the same maximum, so the
    // axis fits both periods.
    largestDwell(Storage.get(), reader, *site, weekStart, weekStart.addDays(6), largest, errorText);
    largestDwell(Storage.get(), reader, *site, weekStart.addDays(-7), weekStart.addDays(-1), largest, errorText);
    // The axis top is 1.5 times the largest daily average. When every day is in the future or has
    // no dwell, largest stays 0 and the range is 0 to 0.
    RightAxis()->setRange(0, 1.5 * double(largest));
    return 1;
}

int TReportingLiveForm::BuildMonthlyOccupancyReport(
    PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date)
{
    setChartTitle(chart(), QStringLiteral("Monthly Report"));
    if (!Storage) {
        pelm::showErrorBox(this, QStringLiteral("No IO"));
        return 0;
    }
    const DBSitesClass* site = SelectedSite();
    if (!site)
        return 0;
    const pelm::DateTime::Parts parts = date.decode();
    setChartTitle(chart(), QStringLiteral("Monthly Occupancy Report for ") + site->DisplayName,
        date.format(QStringLiteral("MMMM")) + QLatin1Char(' ') + QString::number(parts.year));
    const pelm::DateTime first = pelm::DateTime::encodeDate(parts.year, parts.month, 1);
    // last is inclusive because largestDwell's loop includes its end day. For April this is the
    // 1st plus 29 days.
    const pelm::DateTime last = first.addDays(pelm::DateTime::daysInMonth(parts.year, parts.month) - 1);
    const int previousMonth = parts.month == 1 ? 12 : parts.month - 1;
    const int previousYear = parts.month == 1 ? parts.year - 1 : parts.year;
    const pelm::DateTime previousFirst = pelm::DateTime::encodeDate(previousYear, previousMonth, 1);
    const pelm::DateTime previousLast
        = previousFirst.addDays(pelm::DateTime::daysInMonth(previousYear, previousMonth) - 1);
    float largest = 0;
    largestDwell(Storage.get(), reader, *site, first, last, largest, errorText);
    largestDwell(Storage.get(), reader, *site, previousFirst, previousLast, largest, errorText);
    RightAxis()->setRange(0, 1.5 * double(largest));
    return 1;
}
