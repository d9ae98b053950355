/*
 * Tests for the report code. collateCounts groups count rows into series and per-label totals, and
 * sortSeries orders those series. Formatting helpers turn labels, axis maxima, marks, legend names
 * and percentages into text. buildReportCells lays current, performance, total and previous rows
 * into a grid of tagged strings. The helpers row and series build rows whose outs are half their
 * ins, and the ReportTableCells fixture holds both periods' lists and totals plus the palette for
 * build to wire into a ReportTableInput. Cells are compared as "<fill=...>" style prefixes before
 * the text, and reportTextLines gives the same grid as comma-joined lines without the tags.
 */
#include "reporting/ReportTable.h"
#include "reporting/CollatedDataClass.h"

#include "platform/DateTime.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

using Row = Brindlecot::TemporaryCountClass;

// Ins go to Counts[0][0] and outs to Counts[0][1] as in / 2 by integer division, so 5 gives 2
// outs, 3 gives 1 and 1 gives 0; the outs expectations below rely on this.
Row row(const QString& id, int32_t key, const QString& name, const QString& label, int in, bool complete = true)
{
    Row r;
    r.LocationID = id;
    r.LocationKey = key;
    r.LocationName = name;
    r.DisplayText = label;
    r.Counts[0][0] = in;
    r.Counts[0][1] = in / 2;
    r.Complete = complete;
    return r;
}

// One series of the given counts, labelled "00:00", "01:00" and so on; a negative count is an incomplete
// interval of that many visitors.
std::unique_ptr<CollatedDataClass> series(const QString& id, const QString& name, const std::vector<int>& counts)
{
    CollatedSeriesList list;
    std::vector<Row> rows;
    std::vector<Row> totals;
    for (size_t k = 0; k < counts.size(); ++k)
        rows.push_back(row(
            id, 0, name, QStringLiteral("%1:00").arg(k, 2, 10, QLatin1Char('0')), std::abs(counts[k]), counts[k] >= 0));
    reports::collateCounts(list, rows, totals);
    return std::move(list.front());
}

// Fill0 and Fill1 are the fills of the first and second series; palette[0].LineColour is 0xECD2B8,
// so table rows take the line colour, not the bar colour.
const QString Fill0 = QStringLiteral("<fill=%1>").arg(0xECD2B8);
const QString Fill1 = QStringLiteral("<fill=%1>").arg(0xADAFF2);
// Prefix of total cells: fill 0 with the font colour 16777215.
const QString Total = QStringLiteral("<fill=0><fontcolour=16777215>");
const QString Grey = QStringLiteral("<fill=13882323>");

} // namespace

// Series group by LocationID together with LocationKey in first-seen order, giving MALL/1, MALL/2
// and dWeLl-MALL/0; interval totals group by DisplayText across all series.
TEST(CollateCounts, GroupsByIdentifierAndKeyAndTotalsByLabel)
{
    CollatedSeriesList list;
    std::vector<Row> totals;
    const std::vector<Row> rows = {
        row("MALL", 1, "Mall", "08:00", 5),
        row("MALL", 2, "Mall two", "08:00", 7),
        row("MALL", 1, "Mall renamed", "09:00", 3, false),
        row("dWeLl-MALL", 0, "Dwell", "09:00", 120),
        row("MALL", 1, "Mall", "08:00", 1),
    };
    reports::collateCounts(list, rows, totals);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->KeyText, "MALL");
    EXPECT_EQ(list[0]->SeriesNumber, 1);
    EXPECT_EQ(list[0]->DisplayName, "Mall"); // the first row's name
    // MALL/1 takes the two 08:00 rows and the incomplete 09:00 row; its series total of ins is 5 +
    // 1 = 6.
    EXPECT_EQ(list[0]->Rows.size(), 3u);
    EXPECT_EQ(list[0]->Totals.ins(), 6); // the incomplete row is not in the series total
    EXPECT_EQ(list[0]->Totals.outs(), 2 + 0);
    EXPECT_EQ(list[0]->SeriesKind, CollatedDataClass::CountSeries);
    EXPECT_EQ(list[0]->ChartType, CollatedDataClass::BarChart);
    EXPECT_EQ(list[1]->SeriesNumber, 2);
    // The mixed-case identifier is still collated as a dwell series.
    EXPECT_EQ(list[2]->SeriesKind, CollatedDataClass::DwellSeries);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].DisplayText, "08:00");
    // The 08:00 total is 5 + 7 + 1 = 13, drawn from two different series.
    EXPECT_EQ(totals[0].ins(), 13);
    EXPECT_EQ(totals[1].DisplayText, "09:00");
    // The 09:00 total is 3 + 120 = 123.
    EXPECT_EQ(totals[1].ins(), 123); // incomplete rows count in the interval totals
    EXPECT_EQ(totals[1].outs(), 1 + 60);

    // A second batch joins the existing series.
    reports::collateCounts(list, { row("MALL", 2, "x", "10:00", 4) }, totals);
    // MALL/2 already exists, so the batch grows list[1], and the new label 10:00 adds a third
    // interval total.
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->Rows.size(), 2u);
    EXPECT_EQ(totals.size(), 3u);
}

// The order follows code points, so upper case sorts first: 'B' (66) and 'Z' (90) before 'a' (97)
// and 'b' (98). The comparator returns -1, 0 or 1.
TEST(CollateCounts, SortIsOrdinalAndCaseSensitive)
{
    CollatedSeriesList list;
    std::vector<Row> totals;
    reports::collateCounts(list,
        { row("1", 0, "beta", "a", 1), row("2", 0, "Beta", "a", 1), row("3", 0, "alpha", "a", 1),
            row("4", 0, "Zulu", "a", 1) },
        totals);
    reports::sortSeries(list);
    QStringList names;
    for (const auto& entry : list)
        names << entry->DisplayName;
    EXPECT_EQ(names.join(','), "Beta,Zulu,alpha,beta");
    EXPECT_EQ(CompareCollatedSeries(*list[0], *list[1]), -1);
    EXPECT_EQ(CompareCollatedSeries(*list[1], *list[0]), 1);
    EXPECT_EQ(CompareCollatedSeries(*list[2], *list[2]), 0);
}

TEST(FormatIntervalLabel, Rules)
{
    // 13 March 2024 is a Wednesday; this date supplies the day of month for the "M","D" case and
    // the ISO date for the "D","D" case.
    const double wednesday = pelm::DateTime::encodeDateTime(2024, 3, 13, 9, 0);
    struct Case {
        const char* label;
        const char* period;
        const char* interval;
        QString expected;
    } cases[] = {
        { "2024-03-13 09:00", "D", "H", "09:00" },
        { "2024-03-13 9:00", "D", "H", "2024-03-13 9:00" },
        { "09:00", "D", "H", "09:00" },
        { "{D}3", "W", "D", "Wednesday " },
        { "Wed", "W", "D", "Wed" },
        { "anything", "M", "D", "13" },
        { "{W}2", "M", "W", "Week 2" },
        { "W2", "M", "W", "W2" },
        { "{M}03", "Y", "M", QLocale().monthName(3, QLocale::ShortFormat) },
        { "{M} 9", "Y", "M", QLocale().monthName(9, QLocale::ShortFormat) },
        { "{M}13", "Y", "M", "Month 13" },
        { "{M}xx", "Y", "M", "Month xx" },
        { "March", "Y", "M", "March" },
        { "whatever", "D", "D", "2024-03-13" },
        { "kept", "W", "H", "kept" },
    };
    // For hours in a day, a zero-padded "date hh:mm" label keeps only its time, while "9:00" is
    // kept whole. "{D}3" becomes a weekday name with a trailing space, "{W}n" becomes "Week n",
    // and "{M}" followed by 1 to 12 becomes the locale's short month name. Any other "{M}" value
    // becomes "Month" plus its text. Labels with no matching rule are returned unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(reports::formatIntervalLabel(c.label, c.period, wednesday, c.interval), c.expected)
            << c.label << " " << c.period << c.interval;
}

TEST(ReportChartScale, AxisMaximumAddsOneRoundStep)
{
    // The steps added are 3 for 10, 400 for 1234, 10 for 40 and 30 for 100.
    EXPECT_DOUBLE_EQ(reports::axisMaximum(10), 13);
    EXPECT_DOUBLE_EQ(reports::axisMaximum(1234), 1634);
    EXPECT_DOUBLE_EQ(reports::axisMaximum(40), 50);
    EXPECT_DOUBLE_EQ(reports::axisMaximum(100), 130);
}

TEST(ReportChartTexts, MarksAndLegend)
{
    // Only the exact text "0.0" is blanked; "0" and "0.00" are kept.
    EXPECT_EQ(reports::markText("0.0"), "");
    EXPECT_EQ(reports::markText("0"), "0");
    EXPECT_EQ(reports::markText("0.00"), "0.00");
    // Up to 14 characters are kept as they are; a 15-character name is cut to 14 and followed by
    // "...".
    EXPECT_EQ(reports::legendText("12345678901234"), "12345678901234");
    EXPECT_EQ(reports::legendText("123456789012345"), "12345678901234...");
}

TEST(ReportPalette, FifteenEntriesThenWhite)
{
    const auto palette = reports::buildSeriesPalette();
    ASSERT_EQ(palette.size(), 15u);
    EXPECT_EQ(palette[0].BarColour, 0xD49B5A);
    EXPECT_EQ(palette[0].LineColour, 0xECD2B8);
    EXPECT_EQ(palette[14].BarColour, 0x478585);
    EXPECT_EQ(palette[14].LineColour, 0x6FB3B3);
    EXPECT_EQ(reports::beyondPaletteColour(15), 0xF0CAA6 - 900);

    // A series beyond the palette gets a white row in the table.
    CollatedSeriesList current;
    // Sixteen series S100 to S115, one beyond the 15 palette entries.
    for (int i = 0; i < 16; ++i)
        current.push_back(series(QString::number(100 + i), QStringLiteral("S%1").arg(100 + i), { 1 }));
    reports::ReportTableInput input;
    input.current = &current;
    input.palette = &palette;
    input.firstColumnTitle = "Time";
    const auto cells = reports::buildReportCells(input);
    // Series i has its title at column 0, row 2 * i + 1. Series 14 is the last palette entry and
    // takes its line colour 0x6FB3B3.
    EXPECT_EQ(cells.at(0, 2 * 14 + 1), QStringLiteral("<fill=%1>S114").arg(0x6FB3B3));
    EXPECT_EQ(cells.at(0, 2 * 15 + 1), "<fill=16777215>S115");
}

TEST(ReportPerformance, SignedGroupedOneDecimal)
{
    // The C locale makes the grouping separator a comma and the decimal mark a point, so the
    // expected strings do not depend on the machine.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(reports::formatPerformance(150, 100), "+50.0%");
    EXPECT_EQ(reports::formatPerformance(50, 100), "-50.0%");
    EXPECT_EQ(reports::formatPerformance(100, 100), "+0.0%");
    // The result is signed and rounded to one decimal: 2669 / 200 = 13.345, and (13.345 - 1) * 100
    // gives +1,234.5%.
    EXPECT_EQ(reports::formatPerformance(2669, 200), "+1,234.5%");
    EXPECT_EQ(reports::formatPerformance(1, 3), "-66.7%");
    EXPECT_EQ(reports::formatSignedOneDecimal(1234567.5f), "+1,234,567.5");
    EXPECT_EQ(reports::formatSignedOneDecimal(-999.94f), "-999.9");
}

class ReportTableCells : public ::testing::Test {
protected:
    // Each cell test gets the C locale, so grouped numbers such as "+1,234.5%" keep their form.
    void SetUp() override { QLocale::setDefault(QLocale::c()); }

    reports::ReportTableCells build(bool visitors = true)
    {
        reports::ReportTableInput input;
        input.current = &current;
        input.currentTotals = &currentTotals;
        input.previous = &previous;
        input.previousTotals = &previousTotals;
        input.firstColumnTitle = "Time";
        input.periodCode = "D";
        input.intervalCode = "H";
        // false selects occupancy, which drops the Total column; see NoSeries and
        // OccupancyHasNoTotalColumn.
        input.visitors = visitors;
        input.palette = &palette;
        return reports::buildReportCells(input);
    }

    // Labels start at "08:00". A negative count is written as its absolute value and marked
    // incomplete.
    void add(CollatedSeriesList& list, std::vector<Row>& totals, const QString& id, const QString& name,
        const std::vector<int>& counts)
    {
        std::vector<Row> rows;
        for (size_t k = 0; k < counts.size(); ++k)
            rows.push_back(row(id, 0, name, QStringLiteral("%1:00").arg(k + 8, 2, 10, QLatin1Char('0')),
                std::abs(counts[k]), counts[k] >= 0));
        reports::collateCounts(list, rows, totals);
    }

    std::vector<SeriesColourClass> palette = reports::buildSeriesPalette();
    CollatedSeriesList current, previous;
    std::vector<Row> currentTotals, previousTotals;
};

TEST_F(ReportTableCells, NoSeries)
{
    auto cells = build();
    // With no series there is only the header row: the first column title and, for visitors,
    // "Total".
    EXPECT_EQ(cells.rowCount(), 1);
    EXPECT_EQ(cells.columnCount(), 2);
    EXPECT_EQ(cells.at(0, 0), "Time");
    EXPECT_EQ(cells.at(1, 0), "Total");
    EXPECT_EQ(reports::reportTextLines(cells), QStringList { "Time,Total" });
    cells = build(false);
    EXPECT_EQ(cells.columnCount(), 1);
}

// One series of visitors: labels, values with the grey font of incomplete intervals, and the total.
TEST_F(ReportTableCells, OneSeriesOfVisitors)
{
    // 08:00 complete 5, 09:00 incomplete 3, 10:00 incomplete 0.
    std::vector<Row> rows = { row("MALL", 0, "Mall", "08:00", 5), row("MALL", 0, "Mall", "09:00", 3, false),
        row("MALL", 0, "Mall", "10:00", 0, false) };
    reports::collateCounts(current, rows, currentTotals);
    const auto cells = build();
    ASSERT_EQ(cells.rowCount(), 2);
    ASSERT_EQ(cells.columnCount(), 5);
    const QStringList header = { "Time", "08:00", "09:00", "10:00", "Total" };
    // The incomplete 09:00 cell carries an extra font colour. The incomplete zero at 10:00 keeps
    // only the fill, with empty text. The total counts only the complete 5.
    const QStringList values = { Fill0 + "Mall", Fill0 + "5", Fill0 + "<fontcolour=5131854>3", Fill0, Total + "5" };
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(cells.at(c, 0), header[c]) << c;
        EXPECT_EQ(cells.at(c, 1), values[c]) << c;
    }
    EXPECT_EQ(reports::reportTextLines(cells), (QStringList { "Time,08:00,09:00,10:00,Total", "Mall,5,3,,5" }));
}

TEST_F(ReportTableCells, OccupancyHasNoTotalColumn)
{
    add(current, currentTotals, "MALL", "Mall", { 4, 9 });
    const auto cells = build(false);
    // The title column plus the two intervals, with no Total column.
    ASSERT_EQ(cells.columnCount(), 3);
    ASSERT_EQ(cells.rowCount(), 2);
    EXPECT_EQ(cells.at(0, 0), "Time");
    EXPECT_EQ(cells.at(1, 0), "08:00");
    EXPECT_EQ(cells.at(2, 0), "09:00");
    EXPECT_EQ(cells.at(2, 1), Fill0 + "9");
}

// Several series without a previous period: the series rows at 1, 3, ... and the total row beyond the
// table's own row count; the table grows to hold them.
TEST_F(ReportTableCells, SeveralSeriesWithoutPreviousPeriod)
{
    add(current, currentTotals, "A", "North", { 1, 2 });
    add(current, currentTotals, "B", "South", { 10, 20 });
    add(current, currentTotals, "C", "West", { 100, 200 });
    const auto cells = build();
    EXPECT_EQ(cells.columnCount(), 4);
    // Rows 1, 3 and 5 are series, rows 2 and 4 are blank because there is no previous period, and
    // row 7 is the total row.
    ASSERT_EQ(cells.rowCount(), 8);
    EXPECT_EQ(cells.at(0, 1), Fill0 + "North");
    EXPECT_EQ(cells.at(0, 2), "");
    EXPECT_EQ(cells.at(0, 3), Fill1 + "South");
    EXPECT_EQ(cells.at(2, 3), Fill1 + "20");
    EXPECT_EQ(cells.at(3, 3), Total + "30");
    EXPECT_EQ(cells.at(0, 5), QStringLiteral("<fill=%1>West").arg(0xD4B2D5));
    EXPECT_EQ(cells.at(0, 7), Total + "Total");
    // The 08:00 total is 1 + 10 + 100 = 111.
    EXPECT_EQ(cells.at(1, 7), Total + "111");
    EXPECT_EQ(cells.at(2, 7), Total + "222");
    EXPECT_EQ(cells.at(3, 7), Total + "333");
    const QStringList lines = reports::reportTextLines(cells);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "Time,08:00,09:00,Total");
    EXPECT_EQ(lines[2], ",,,");
    EXPECT_EQ(lines[7], "Total,111,222,333");
}

// The previous period: previous values, performance against them, the grey cells of intervals without a
// comparison, and the sums of the complete intervals.
TEST_F(ReportTableCells, PreviousPeriodAndPerformance)
{
    // 08:00 150 vs 100; 09:00 40 vs 0; 10:00 incomplete 7 vs 9; 11:00 2669 vs 200.
    add(current, currentTotals, "MALL", "Mall", { 150, 40, -7, 2669 });
    add(previous, previousTotals, "MALL", "Mall", { 100, 0, 9, 200 });
    // The rows are the header, Mall, its Performance row and Previous Mall. The columns are the
    // title, four intervals and Total.
    const auto cells = build();
    // One current and one previous series: series, performance, title row, previous row.
    ASSERT_EQ(cells.rowCount(), 4);
    ASSERT_EQ(cells.columnCount(), 6);
    EXPECT_EQ(cells.at(0, 2), Fill0 + "Performance");
    EXPECT_EQ(cells.at(0, 3), Fill0 + "Previous Mall");
    EXPECT_EQ(cells.at(1, 2), Fill0 + "+50.0%");
    EXPECT_EQ(cells.at(1, 3), Fill0 + "100");
    // 09:00 has a previous value of 0, so it gets no percentage and takes the Grey fill.
    EXPECT_EQ(cells.at(2, 2), Grey);
    EXPECT_EQ(cells.at(2, 3), Fill0 + "0");
    // 10:00 is incomplete, so its performance cell is grey even though a previous value exists;
    // that previous value 9 is drawn grey with its own font colour.
    EXPECT_EQ(cells.at(3, 2), Grey);
    EXPECT_EQ(cells.at(3, 3), Grey + "<fontcolour=16777215>9");
    EXPECT_EQ(cells.at(4, 2), Fill0 + "+1,234.5%");
    EXPECT_EQ(cells.at(4, 3), Fill0 + "200");
    // Sums of the complete intervals: 150 + 40 + 2669 against 100 + 0 + 200.
    EXPECT_EQ(cells.at(5, 3), Total + "300");
    // 2859 against 300 gives a ratio of 9.53, which is +853.0%.
    EXPECT_EQ(cells.at(5, 2), Total + "+853.0%");
    EXPECT_EQ(cells.at(5, 1), Total + "2859");
    const QStringList lines = reports::reportTextLines(cells);
    ASSERT_EQ(lines.size(), 4);
    // The incomplete 7 still shows in the text, but it is left out of the 2859 total.
    EXPECT_EQ(lines[1], "Mall,150,40,7,2669,2859");
    // The text lines drop the grouping comma, so "+1,234.5%" reads as "+1234.5%".
    EXPECT_EQ(lines[2], "Performance,+50.0%,,,+1234.5%,+853.0%");
    EXPECT_EQ(lines[3], "Previous Mall,100,0,9,200,300");
}

// A previous series without a current one of its key writes only its title; the rows stop at the current
// series' length.
TEST_F(ReportTableCells, PreviousSeriesWithoutMatch)
{
    add(current, currentTotals, "A", "North", { 5, 6 });
    add(current, currentTotals, "B", "South", { 7, 8 });
    add(previous, previousTotals, "B", "South", { 1, 2, 3 });
    add(previous, previousTotals, "X", "Gone", { 9 });
    const auto cells = build();
    // 2 series with performance rows, total row, 2 previous rows.
    ASSERT_EQ(cells.rowCount(), 8);
    const int first = 2 * 2 + 1 + 1;
    EXPECT_EQ(cells.at(0, 5), Total + "Total");
    EXPECT_EQ(cells.at(0, first), Fill0 + "Previous South");
    EXPECT_EQ(cells.at(1, first), Fill0 + "1");
    EXPECT_EQ(cells.at(2, first), Fill0 + "2");
    // The previous total is 1 + 2 = 3, because the grid has only the two current intervals.
    EXPECT_EQ(cells.at(3, first), Total + "3"); // the sum; the third previous interval is beyond the current ones
    EXPECT_EQ(cells.at(1, 4), Fill0 + "+600.0%"); // South's performance row, in the first previous series' colour
    EXPECT_EQ(cells.at(3, 4), Total + "+400.0%");
    // Gone matches no current key, so its row has only a title in the second previous fill, empty
    // values and a total of 0.
    EXPECT_EQ(cells.at(0, first + 1), Fill1 + "Previous Gone");
    EXPECT_EQ(cells.at(1, first + 1), "");
    EXPECT_EQ(cells.at(3, first + 1), Total + "0");
}
