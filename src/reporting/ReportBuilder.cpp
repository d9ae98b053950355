// The report builder of the live reports window: Generate, the period description, fetching the rows
// and the small handlers of the settings panel.
#include "platform/Clock.h"
#include "reporting/OccupancyAlgorithms.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/WeekTitle.h"
#include "storage/PelmCalendarDayClass.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellWindowSupport.h"

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

namespace {

using shellwin::translate;

// This single message replaces whatever error text a store gave whenever a report request fails.
const QString FailedReportData = QStringLiteral("Failed to get report data.");

pelm::DateTime pickerDate(const QDateEdit* picker)
{
    return pelm::DateTime::fromQDateTime(QDateTime(picker->date(), QTime(0, 0)));
}

} // namespace

// The handler remembers whether auto-update was running and restarts it only in that case, so
// Generate never turns the timer on. Setting LegendCheckBoxes makes legend entries act as
// show/hide toggles.
void TReportingLiveForm::GenertateAdvGlassButtonClick()
{
    const bool timerWasOn = ReportingTimer->isActive();
    ReportingTimer->stop();
    LegendCheckBoxes = true;

    // With no item selected nothing is rebuilt, and the chart and table keep what they showed.
    const int index = SitesComboBox->currentIndex();
    if (index >= 0) {
        ReportLocationName.clear();
        int kind = 0;
        int32_t key = 0;
        QString groupBy;
        QString id;
        const QString text = SitesComboBox->itemText(index);
        const int row = SitesComboBox->itemData(index).toInt();
        int found = -1;
        // The level comes from the tag in the item's text. Tags are checked in the order group,
        // site, zone, entrance, and the first match wins. The item's data is the row in that
        // level's list. An untagged item leaves kind, key and groupBy at their initial values.
        for (int level = GroupLevel; level <= EntranceLevel && found < 0; ++level)
            if (text.contains(QLatin1String(level == GroupLevel ? "[Group]"
                        : level == SiteLevel                    ? "[Site]"
                        : level == ZoneLevel                    ? "[Zone]"
                                                                : "[Entrance]")))
                found = level;
        if (found >= 0) {
            kind = found;
            if (found == SiteLevel) {
                // An out-of-range row leaves key 0 and an empty ID and name, but the report is
                // still built.
                if (row >= 0 && row < int(SiteList.size())) {
                    const DBSitesClass& site = SiteList[size_t(row)];
                    key = site.SiteKey;
                    id = site.SiteID;
                    ReportLocationName = site.DisplayName;
                }
            } else {
                const std::vector<LocationRecord>& list
                    = found == GroupLevel ? GroupList : (found == ZoneLevel ? ZoneList : EntranceList);
                if (row >= 0 && row < int(list.size())) {
                    key = list[size_t(row)].Key;
                    id = list[size_t(row)].ID;
                    ReportLocationName = list[size_t(row)].DisplayName;
                }
            }
            // The row is the location's level and the column is the group-by choice. Any choice
            // outside 0 to 3, including -1 for no selection, uses column 4. For example,
            // letters[1][1] is "Z".
            static const char* const letters[4][5] = {
                { "G", "S", "Z", "E", "S" },
                { "S", "Z", "E", "E", "E" },
                { "Z", "E", "E", "E", "E" },
                { "E", "E", "E", "E", "E" },
            };
            const int choice = GroupByComboBox->currentIndex();
            groupBy = QString::fromLatin1(letters[kind][choice >= 0 && choice <= 3 ? choice : 4]);
        }
        QString errorText;
        BuildReport(OccupancyRadioButton->isChecked(), Reader, pickerDate(StartDateTimePicker),
            pickerDate(EndDateTimePicker), ReportPeriodComboBox->currentIndex(), kind, groupBy, ReportLocationName,
            StartHourCSpinEdit->value(), EndHourCSpinEdit->value(), key, id, SeriesTypeComboBox->currentIndex(),
            Legend1->isChecked(), ValueMarkers1->isChecked(), SeriesMarks1->isChecked(), errorText);
    }

    if (timerWasOn)
        ReportingTimer->start();
    FormResize();
}

void TReportingLiveForm::CollateCounts(CollatedSeriesList& series, const CountRowList& rows, CountRowList& totals)
{
    reports::collateCounts(series, rows, totals);
}

void TReportingLiveForm::BuildReport(bool occupancy, PelmDatabaseReaderClass* reader, pelm::DateTime startDate,
    pelm::DateTime endDate, int period, int locationKind, const QString& groupBy, const QString& locationName,
    int startHour, int endHour, int32_t locationKey, const QString& locationId, int seriesType, bool showLegend,
    bool showValueLabels, bool showSeriesMarks, QString& errorText)
{
    // Every collection is cleared first, so a failed request draws an empty chart and table, never
    // the last report.
    CurrentTotals.clear();
    CurrentSeries.clear();
    PreviousSeries.clear();
    PreviousTotals.clear();
    ReportLines.clear();
    CountRowList currentRows;
    CountRowList previousRows;

    // By default the previous range is the same span one week earlier.
    pelm::DateTime previousStart = startDate.datePart().addDays(-7);
    pelm::DateTime previousEnd = endDate.datePart().addDays(-7);

    int dayOfWeek = 0, week = 0, month = 0, year = 0, previousYear = 0, previousMonth = 0;
    int previousWeek = 0, previousWeekYear = 0, previousMonthYear = 0;
    if (Storage) {
        PelmCalendarDayClass day;
        // If this lookup fails, the week, month, year and day of week stay 0, and those zeros are
        // what get sent. A current month of 1 makes the previous month 12 of the year before.
        if (Storage->GetCalendarDay(ReportCalendarKey, day, startDate.datePart(), errorText)) {
            dayOfWeek = day.DayOfWeek;
            week = day.WeekOfYear;
            month = day.MonthOfYear;
            year = day.Year;
            previousYear = year - 1;
            previousMonth = month - 1;
            previousMonthYear = year;
            if (previousMonth == 0) {
                previousMonth = 12;
                previousMonthYear = year - 1;
            }
        }
        PelmCalendarDayClass before;
        // The previous week is looked up from the day seven days back, so the calendar supplies
        // the right week and year across a year boundary.
        if (Storage->GetCalendarDay(ReportCalendarKey, before, startDate.datePart().addDays(-7), errorText)) {
            previousWeek = before.WeekOfYear;
            previousWeekYear = before.Year;
        }
    }

    // Every period starts from the day's texts; an unknown period keeps them and its dates.
    ReportPeriodCode = QStringLiteral("D");
    ReportIntervalCode = QStringLiteral("H");
    setReportKind(6441, "Daily");
    ReportPeriodText = startDate.format(QStringLiteral("dddd dd mmm yyyy"));
    ReportAxisTitle = QStringLiteral("Time of day");
    QString firstColumn = QStringLiteral("Time");
    // The four numbers are start interval, start year, end interval and end year, with start equal
    // to end so the request covers one period. Yearly sets only the year entries and leaves the
    // interval entries at 0.
    int numbers[4] = { 0, 0, 0, 0 };
    int previousNumbers[4] = { 0, 0, 0, 0 };
    switch (period) {
    case 0:
        // Daily reports always end on the start day, whatever the end picker holds.
        endDate = startDate.datePart();
        break;
    case 1:
        ReportPeriodCode = QStringLiteral("W");
        ReportIntervalCode = QStringLiteral("D");
        setReportKind(6442, "Weekly");
        ReportPeriodText = WeekTitle(week, month, year);
        ReportAxisTitle = QStringLiteral("Day of Week");
        firstColumn = QStringLiteral("Day");
        endDate = startDate;
        numbers[0] = numbers[2] = week;
        numbers[1] = numbers[3] = year;
        previousNumbers[0] = previousNumbers[2] = previousWeek;
        previousNumbers[1] = previousNumbers[3] = previousWeekYear;
        break;
    case 2:
    case 3:
        ReportPeriodCode = QStringLiteral("M");
        // Periods 2 and 3 are both monthly and differ only in the interval (days or weeks) and in
        // their captions.
        ReportIntervalCode = period == 2 ? QStringLiteral("D") : QStringLiteral("W");
        setReportKind(6443, "Monthly");
        ReportPeriodText = startDate.format(QStringLiteral("mmmm yyyy"));
        ReportAxisTitle = period == 2 ? QStringLiteral("Day of Month") : QStringLiteral("Week of Month");
        firstColumn = period == 2 ? QStringLiteral("Day") : QStringLiteral("Week");
        endDate = startDate;
        numbers[0] = numbers[2] = month;
        numbers[1] = numbers[3] = year;
        previousNumbers[0] = previousNumbers[2] = previousMonth;
        previousNumbers[1] = previousNumbers[3] = previousMonthYear;
        break;
    case 4:
        ReportPeriodCode = QStringLiteral("Y");
        ReportIntervalCode = QStringLiteral("M");
        setReportKind(6444, "Yearly");
        ReportPeriodText = startDate.format(QStringLiteral("yyyy"));
        ReportAxisTitle = QStringLiteral("Month of Year");
        firstColumn = QStringLiteral("Month");
        endDate = startDate;
        numbers[1] = numbers[3] = year;
        previousNumbers[1] = previousNumbers[3] = previousYear;
        break;
    case 5:
        // The custom period keeps the daily code, kind, period text and the end picker's date.
        // Only the interval, axis title and first column change.
        ReportIntervalCode = QStringLiteral("D");
        ReportAxisTitle = QStringLiteral("Day of Period");
        firstColumn = QStringLiteral("Day");
        break;
    default:
        break;
    }
    if (period >= 0 && period <= 4)
        previousEnd = previousStart;

    // Site level and any unknown kind keep the letter "S".
    QString letter = QStringLiteral("S");
    QString groupKey = QStringLiteral("0");
    QString siteKey, zoneKey, entranceKey;
    switch (locationKind) {
    case GroupLevel:
        letter = QStringLiteral("G");
        groupKey = QString::number(locationKey);
        break;
    case SiteLevel:
        siteKey = QString::number(locationKey);
        break;
    case ZoneLevel:
        letter = QStringLiteral("Z");
        zoneKey = QString::number(locationKey);
        break;
    case EntranceLevel:
        letter = QStringLiteral("E");
        entranceKey = QString::number(locationKey);
        break;
    default:
        break;
    }
    Q_UNUSED(groupKey);
    Q_UNUSED(siteKey);
    Q_UNUSED(zoneKey);
    Q_UNUSED(entranceKey);
    Q_UNUSED(previousEnd);
    Q_UNUSED(previousNumbers);

    bool success = false;
    if (HandlerKind == StorageFactory::SqlServerStore && !occupancy) {
        // The database store's rows come through a report reader, which this window never holds: the
        // request fails and the report is drawn empty.
        success = false;
    } else if (HandlerKind == StorageFactory::FileStore && Storage && !occupancy) {
        // For a weekly file-store report the start steps back to day 1 of the week; DayOfWeek 4
        // steps back 3 days. If the calendar lookup failed, dayOfWeek is 0 and no step is taken.
        pelm::DateTime from = startDate.datePart();
        if (ReportPeriodCode == QLatin1String("W") && dayOfWeek > 1)
            from = from.addDays(-(dayOfWeek - 1));
        success = Storage->GetReportCounts(QStringLiteral("0"), locationId, QString(), QString(), from,
            endDate.datePart(), letter, groupBy, ReportPeriodCode, ReportIntervalCode, QStringLiteral("1234567"),
            startHour, endHour, numbers[0], numbers[1], numbers[2], numbers[3], currentRows, errorText);
    } else if (Storage && occupancy) {
        pelm::DateTime day = startDate.datePart();
        pelm::DateTime last = day;
        if (ReportPeriodCode == QLatin1String("W")) {
            if (dayOfWeek > 1)
                day = day.addDays(-(dayOfWeek - 1));
            last = day.addDays(6);
        }
        const double reference = pelm::DateTime::encodeDate(2000, 1, 1);
        for (; day <= last; day = day.addDays(1)) {
            OccupancyAlgorithms algorithms;
            // success is overwritten on each pass, so it reflects only the last day's load.
            success = algorithms.LoadZoneCounts(Storage.get(), reader, locationKey, locationId, 0, QStringLiteral("X"),
                          day, day, false, errorText)
                != 0;
            OccupancyDatumList points;
            algorithms.BuildOccupancySeries(0, locationId, QStringLiteral("X"), day, day.addDays(1), points, nullptr,
                nullptr, nullptr, 5, true, 0, reference);
            // The peak is the point with the largest In. The comparison is strict, so the earliest
            // of equal peaks is kept.
            const OccupancyDatumClass* peak = nullptr;
            for (const OccupancyDatumClass& point : points)
                if (!peak || point.In > peak->In)
                    peak = &point;
            // Each row carries the point's In as its first count, plus the point's times, the
            // location's ID and name, and a label formatted with the given mask.
            auto addRow = [&](const OccupancyDatumClass& point, const QString& mask) {
                Brindlecot::TemporaryCountClass row;
                row.StartDateTime = point.StartTime;
                row.EndDateTime = point.EndTime;
                row.Counts[0][0] = point.In;
                row.LocationID = locationId;
                row.LocationName = locationName;
                row.DisplayText = pelm::DateTime(point.StartTime).format(mask);
                currentRows.push_back(row);
            };
            // Daily reports add one row per point whose start hour lies within startHour to
            // endHour inclusive; 8 to 18 keeps points starting from 8:00 through 18:59. Weekly
            // reports add one peak row per day, labelled by weekday. Other periods add no rows.
            if (ReportPeriodCode == QLatin1String("D")) {
                for (const OccupancyDatumClass& point : points) {
                    const int hour = pelm::DateTime(point.StartTime).decode().hour;
                    if (hour >= startHour && hour <= endHour)
                        addRow(point, QStringLiteral("hh:nn"));
                }
            }
            if (ReportPeriodCode == QLatin1String("W") && peak)
                addRow(*peak, QStringLiteral("ddd"));
        }
    }
    if (!success)
        errorText = FailedReportData;

    // Both row sets are collated and sorted before drawing. The chart uses only the current
    // series, while the table receives both.
    CollateCounts(CurrentSeries, currentRows, CurrentTotals);
    CollateCounts(PreviousSeries, previousRows, PreviousTotals);
    reports::sortSeries(CurrentSeries);
    reports::sortSeries(PreviousSeries);

    BuildChart(MainChart, occupancy, CurrentSeries, ReportAxisTitle, locationName, ReportKindTitle, ReportPeriodText,
        ReportPeriodCode, ReportIntervalCode, seriesType, showLegend, showValueLabels, showSeriesMarks);
    BuildTable(ReportingAdvStringGrid, CurrentSeries, CurrentTotals, PreviousSeries, PreviousTotals, firstColumn,
        ReportPeriodCode, ReportIntervalCode, ReportLines);
}

void TReportingLiveForm::ReportPeriodComboBoxChange()
{
    // Only the custom period (index 5) uses an end date, so the end picker, its label and the
    // equals button are shown just then.
    const bool custom = ReportPeriodComboBox->currentIndex() == 5;
    EndDateLabel->setVisible(custom);
    EndDateTimePicker->setVisible(custom);
    DateEqualsAdvGlowButton->setVisible(custom);
}

// Copies the start date into the end picker, so the custom period covers a single day.
void TReportingLiveForm::DateEqualsAdvGlowButtonClick() { EndDateTimePicker->setDate(StartDateTimePicker->date()); }

// The checkbox only starts or stops the timer; no report is built on the click itself.
void TReportingLiveForm::AutoUpdateCheckBoxClick()
{
    if (AutoUpdateCheckBox->isChecked())
        ReportingTimer->start();
    else
        ReportingTimer->stop();
}
