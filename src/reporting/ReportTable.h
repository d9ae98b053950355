#pragma once

#include "reporting/CollatedDataClass.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// One entry of the series palette; colours are stored colour values 0x00BBGGRR.
class SeriesColourClass {
public:
    QString Text;
    int32_t BarColour = 0x999999;
    int32_t LineColour = 0xFFFFFF;
    int32_t ThirdColour = 0;
};

namespace reports {

// Colours of the cells' mark-up.
constexpr int32_t TotalFill = 0;
constexpr int32_t TotalFont = 16777215;
constexpr int32_t NoComparisonFill = 13882323;
constexpr int32_t IncompleteFont = 5131854;
// The colour of a series beyond the palette: the series number taken from a fixed colour value.
constexpr int32_t beyondPaletteColour(int j) { return 0xF0CAA6 - 60 * j; }

std::vector<SeriesColourClass> buildSeriesPalette();

// The label an interval shows on the chart and in the table.
QString formatIntervalLabel(
    const QString& label, const QString& periodCode, double startTime, const QString& intervalCode);

// (current - previous) / previous * 100, signed, thousands grouped, one decimal, followed by "%".
QString formatPerformance(double current, double previous);
// A signed number with thousands separators and one decimal, the separators of the default locale.
QString formatSignedOneDecimal(float value);

// The cell text without its mark-up: everything up to each ">" cut off, at most 100 times.
QString stripMarkup(QString text);

// The cells of a report table, (column, row) from 0; writing beyond the size grows it.
class ReportTableCells {
public:
    void resize(int columns, int rows);
    void set(int column, int row, const QString& text);
    QString at(int column, int row) const;
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }

private:
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::vector<QString>> m_cells; // [row][column]
};

struct ReportTableInput {
    const CollatedSeriesList* current = nullptr;
    const std::vector<Brindlecot::TemporaryCountClass>* currentTotals = nullptr;
    const CollatedSeriesList* previous = nullptr;
    const std::vector<Brindlecot::TemporaryCountClass>* previousTotals = nullptr;
    QString firstColumnTitle;
    QString periodCode;
    QString intervalCode;
    bool visitors = true;
    const std::vector<SeriesColourClass>* palette = nullptr;
};

// The cells of a report: series rows, performance and previous-period rows, totals.
ReportTableCells buildReportCells(const ReportTableInput& input);

// One line per table row: the cells without commas and mark-up, joined with ",".
QStringList reportTextLines(const ReportTableCells& cells);

// The highest value the left axis shows for a largest value m: m plus one round step of about m / 4.
double axisMaximum(double highest);

// The value labels of the chart: "0.0" shows nothing.
QString markText(const QString& text);
// A legend entry longer than 14 characters is cut to 14 and "...".
QString legendText(const QString& text);

} // namespace reports
