/*
 * Turns collated count series into the text cells of a report table, and holds the formatters that
 * the live chart and table share. buildReportCells lays out the rows: a header, a value row per
 * current series, a performance row under each one when there is a previous period, a total row
 * when there are several series, and one row per previous series. Each cell is written as optional
 * fill and font-colour tags followed by its text. reportTextLines then turns the same cells into
 * comma-joined lines, using stripMarkup to drop the tags.
 */
#include "reporting/ReportTable.h"

#include "platform/DateTime.h"

#include <QLocale>
#include <cmath>

namespace reports {

// Pairs each bar colour with the line colour beside it, 15 entries in a fixed order. Series i
// takes entry i, and Text and ThirdColour keep their defaults.
std::vector<SeriesColourClass> buildSeriesPalette()
{
    const std::pair<int32_t, int32_t> colours[] = {
        { 0xD49B5A, 0xECD2B8 },
        { 0x605AF1, 0xADAFF2 },
        { 0xAB679E, 0xD4B2D5 },
        { 0x5BA7FA, 0xB0D1F3 },
        { 0x6AC37A, 0xAAE4D9 },
        { 0xB47FD7, 0xDAC0EB },
        { 0x5870CE, 0xA9B9DD },
        { 0x737373, 0x929292 },
        { 0x40B5CE, 0x8FD4E3 },
        { 0x717E42, 0xA6B470 },
        { 0x33557F, 0x5582B9 },
        { 0x326851, 0x5BB18C },
        { 0x413C88, 0x5D57B5 },
        { 0x7D4346, 0xCB9FA1 },
        { 0x478585, 0x6FB3B3 },
    };
    std::vector<SeriesColourClass> palette;
    for (const auto& [bar, line] : colours) {
        SeriesColourClass entry;
        entry.BarColour = bar;
        entry.LineColour = line;
        palette.push_back(entry);
    }
    return palette;
}

QString formatIntervalLabel(
    const QString& label, const QString& periodCode, double startTime, const QString& intervalCode)
{
    auto is = [&](const char* period, const char* interval) {
        return periodCode == QLatin1String(period) && intervalCode == QLatin1String(interval);
    };
    const pelm::DateTime start(startTime);
    if (is("D", "H"))
        return label.length() == 16 ? label.mid(11, 5) : label;
    if (is("W", "D"))
        return label.startsWith(QLatin1String("{D}")) ? start.format(QStringLiteral("dddd ")) : label;
    if (is("M", "D"))
        return start.format(QStringLiteral("dd"));
    if (is("M", "W"))
        return label.startsWith(QLatin1String("{W}")) ? QStringLiteral("Week ") + label.mid(3, 1) : label;
    // A "{M}" label carries two month characters after the prefix. "{M}07" parses to 7 and shows
    // the locale's short month name, while "{M}13" shows "Month 13".
    if (is("Y", "M")) {
        if (!label.startsWith(QLatin1String("{M}")))
            return label;
        const QString digits = label.mid(3, 2);
        bool ok = false;
        const int month = digits.trimmed().toInt(&ok);
        if (ok && month >= 1 && month <= 12)
            return QLocale().monthName(month, QLocale::ShortFormat);
        return QStringLiteral("Month ") + digits;
    }
    if (is("D", "D"))
        return start.format(QStringLiteral("yyyy-mm-dd"));
    return label;
}

// Formats by hand: the absolute value is rounded to one decimal, its whole part is grouped in
// threes from the right, and a sign is always written. For -1234.56 the digits are "1234.6". A
// separator goes before index 1 since (4 - 1) % 3 == 0, giving "-1,234.6" where the separator is a
// comma. Zero gives "+0.0".
QString formatSignedOneDecimal(float value)
{
    const double v = double(value);
    const QString digits = QString::number(std::fabs(v), 'f', 1);
    const int point = int(digits.indexOf(QLatin1Char('.')));
    const QString whole = digits.left(point);
    const QLocale locale;
    QString grouped;
    for (int i = 0; i < whole.length(); ++i) {
        if (i > 0 && (whole.length() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += whole[i];
    }
    return (v < 0 ? QStringLiteral("-") : QStringLiteral("+")) + grouped + locale.decimalPoint()
        + digits.mid(point + 1);
}

// Relative change in percent: 120 against 100 gives "+20.0%". buildReportCells calls it only with
// a previous count of at least 1 or a non-zero previous sum.
QString formatPerformance(double current, double previous)
{
    const float performance = float((current - previous) / previous * 100.0);
    return formatSignedOneDecimal(performance) + QLatin1Char('%');
}

// "<fill=1><fontcolour=2>Total" becomes "Total". The loop stops after 100 cuts.
QString stripMarkup(QString text)
{
    for (int i = 0; i < 100 && text.contains(QLatin1Char('>')); ++i)
        text = text.mid(text.indexOf(QLatin1Char('>')) + 1);
    return text;
}

void ReportTableCells::resize(int columns, int rows)
{
    m_columns = std::max(columns, 0);
    m_rows = std::max(rows, 0);
    m_cells.resize(size_t(m_rows));
    for (auto& row : m_cells)
        row.resize(size_t(m_columns));
}

// Negative positions are ignored. A position past the current size grows the table to hold it and
// never shrinks either dimension, so writes beyond buildReportCells' initial counts still land.
void ReportTableCells::set(int column, int row, const QString& text)
{
    if (column < 0 || row < 0)
        return;
    if (column >= m_columns || row >= m_rows)
        resize(std::max(m_columns, column + 1), std::max(m_rows, row + 1));
    m_cells[size_t(row)][size_t(column)] = text;
}

QString ReportTableCells::at(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return QString();
    return m_cells[size_t(row)][size_t(column)];
}

namespace {

    QString fillTag(const std::vector<SeriesColourClass>* palette, size_t i)
    {
        const int32_t colour = palette && i < palette->size() ? (*palette)[i].LineColour : 16777215;
        return QStringLiteral("<fill=%1>").arg(colour);
    }

    const QString TotalMarkup = QStringLiteral("<fill=%1><fontcolour=%2>").arg(TotalFill).arg(TotalFont);

} // namespace

ReportTableCells buildReportCells(const ReportTableInput& input)
{
    static const CollatedSeriesList none;
    static const std::vector<Brindlecot::TemporaryCountClass> noTotals;
    const CollatedSeriesList& current = input.current ? *input.current : none;
    const CollatedSeriesList& previous = input.previous ? *input.previous : none;
    const auto& totals = input.currentTotals ? *input.currentTotals : noTotals;
    const int n = int(current.size());
    const int p = int(previous.size());

    ReportTableCells cells;
    // With n = 2 and p = 2 this is 4 + 1 + 1 + 2 = 8: series at rows 1 and 3, performance at 2 and
    // 4, the total at 5, and previous series at 6 and 7.
    int rowCount = n * (p > 0 ? 2 : 1) + (n > 1 ? 1 : 0) + 1;
    if (p > 0)
        rowCount += p;
    int columnCount = (n > 0 ? int(current.front()->Rows.size()) : 0) + 1;
    if (input.visitors)
        ++columnCount;
    cells.resize(columnCount, rowCount);
    cells.set(0, 0, input.firstColumnTitle);
    if (n > 1)
        cells.set(0, 2 * n + 1, TotalMarkup + QStringLiteral("Total"));
    if (input.visitors)
        cells.set(columnCount - 1, 0, QStringLiteral("Total"));

    // Series i always writes its values at row 2i + 1, and each value cell starts with the series'
    // fill tag.
    for (int i = 0; i < n; ++i) {
        const CollatedDataClass& series = *current[size_t(i)];
        const QString fill = fillTag(input.palette, size_t(i));
        cells.set(0, 2 * i + 1, fill + series.DisplayName);
        if (p > 0)
            cells.set(0, 2 * i + 2, fill + QStringLiteral("Performance"));
        for (size_t k = 0; k < series.Rows.size(); ++k) {
            const Brindlecot::TemporaryCountClass& row = series.Rows[k];
            if (i == 0)
                cells.set(int(k) + 1, 0,
                    formatIntervalLabel(row.DisplayText, input.periodCode, row.StartDateTime, input.intervalCode));
            QString value = fill;
            // A complete interval shows its count even when it is 0. An incomplete one shows its
            // count in the incomplete font colour, or only the fill tag when the count is 0.
            if (row.Complete)
                value += QString::number(row.ins());
            else if (row.ins() != 0)
                value += QStringLiteral("<fontcolour=%1>").arg(IncompleteFont) + QString::number(row.ins());
            cells.set(int(k) + 1, 2 * i + 1, value);
        }
        if (input.visitors)
            cells.set(int(series.Rows.size()) + 1, 2 * i + 1, TotalMarkup + QString::number(series.Totals.ins()));
    }

    if (n > 1) {
        const int totalRow = 2 * n + 1;
        int64_t sum = 0;
        // Column k + 1 takes the k-th interval total, and the running sum goes in the last column.
        for (int k = 0; k < int(totals.size()) && k <= columnCount; ++k) {
            cells.set(k + 1, totalRow, TotalMarkup + QString::number(totals[size_t(k)].ins()));
            sum += totals[size_t(k)].ins();
        }
        cells.set(cells.columnCount() - 1, totalRow, TotalMarkup + QString::number(sum));
    }

    if (p > 0) {
        const int first = 2 * n + (n > 1 ? 1 : 0) + 1;
        const int m = n > 0 ? int(current.front()->Rows.size()) : 0;
        for (int r = 0; r < p; ++r) {
            const CollatedDataClass& before = *previous[size_t(r)];
            const QString fill = fillTag(input.palette, size_t(r));
            cells.set(0, first + r, fill + QStringLiteral("Previous ") + before.DisplayName);
            double sumCurrent = 0;
            double sumPrevious = 0;
            int performanceRow = -1;
            // Each previous interval is compared with the first current series that has the same
            // KeyText and reaches interval k. Its performance therefore lands on that series' row
            // 2c + 2, and an interval with no match stays empty.
            for (int k = 0; k < int(before.Rows.size()) && k < m; ++k) {
                int match = -1;
                for (int c = 0; c < n; ++c) {
                    if (current[size_t(c)]->KeyText == before.KeyText && int(current[size_t(c)]->Rows.size()) > k) {
                        match = c;
                        break;
                    }
                }
                if (match < 0)
                    continue;
                const Brindlecot::TemporaryCountClass& now = current[size_t(match)]->Rows[size_t(k)];
                const Brindlecot::TemporaryCountClass& then = before.Rows[size_t(k)];
                performanceRow = 2 * match + 2;
                // Only complete current intervals enter the running sums. A previous count below 1
                // shows the no-comparison fill instead of a percentage.
                if (now.Complete) {
                    sumCurrent += now.ins();
                    cells.set(k + 1, first + r, fill + QString::number(then.ins()));
                    sumPrevious += then.ins();
                    if (then.ins() < 1)
                        cells.set(k + 1, performanceRow, QStringLiteral("<fill=%1>").arg(NoComparisonFill));
                    else
                        cells.set(k + 1, performanceRow, fill + formatPerformance(now.ins(), then.ins()));
                } else {
                    // An incomplete current interval gets no percentage. Its previous count is
                    // still shown, on the no-comparison fill in the total font colour.
                    cells.set(k + 1, performanceRow, QStringLiteral("<fill=%1>").arg(NoComparisonFill));
                    cells.set(k + 1, first + r,
                        QStringLiteral("<fill=%1><fontcolour=%2>").arg(NoComparisonFill).arg(TotalFont)
                            + QString::number(then.ins()));
                }
            }
            if (input.visitors) {
                // Column m + 1 is the total column. It holds the sum over the compared complete
                // intervals only, and its performance cell is written only when some interval
                // matched, staying bare mark-up when that sum is 0.
                cells.set(m + 1, first + r, TotalMarkup + QString::number(qint64(sumPrevious)));
                if (performanceRow >= 0)
                    cells.set(m + 1, performanceRow,
                        sumPrevious != 0 ? TotalMarkup + formatPerformance(sumCurrent, sumPrevious) : TotalMarkup);
            }
        }
    }
    return cells;
}

// Commas are removed before the tags are stripped, so a grouped number such as "1,234" cannot add
// a field. Empty cells still give empty fields, so each line has columnCount fields.
QStringList reportTextLines(const ReportTableCells& cells)
{
    QStringList lines;
    for (int row = 0; row < cells.rowCount(); ++row) {
        QStringList parts;
        for (int column = 0; column < cells.columnCount(); ++column) {
            QString text = cells.at(column, row);
            text.remove(QLatin1Char(','));
            parts << stripMarkup(text);
        }
        lines << parts.join(QLatin1Char(','));
    }
    return lines;
}

// Rounds a quarter of the value up to one significant step and adds it. For 1000 the quarter is
// 250, ceil(log10 250 - 1) is 2, the step is 100, and 250 rounds up to 300, so the axis ends at
// 1300.
double axisMaximum(double highest)
{
    const double quarter = highest / 4.0;
    const double exponent = std::ceil(std::log10(quarter) - 1.0);
    const double step = std::pow(10.0, exponent);
    const double increment = std::ceil(quarter / step) * step;
    return highest + increment;
}

QString markText(const QString& text) { return text == QLatin1String("0.0") ? QString() : text; }

QString legendText(const QString& text) { return text.length() > 14 ? text.left(14) + QStringLiteral("...") : text; }

} // namespace reports
