#pragma once

#include "core/TemporaryCountClass.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One series of a report: a location, or a location's dwell series, with copies of its count rows, the
// sums of its complete rows and the chart object drawn for it (a line series, or the bar set of a bar
// chart). The chart object leaves the chart with the entry.
class CollatedDataClass {
public:
    enum Kind { CountSeries = 1, DwellSeries = 2 };
    enum ChartType { BarChart = 1, LineChart = 2 };

    CollatedDataClass() = default;
    ~CollatedDataClass();
    CollatedDataClass(const CollatedDataClass&) = delete;
    CollatedDataClass& operator=(const CollatedDataClass&) = delete;

    // Takes the chart object out of its chart and destroys it.
    void ReleaseChartSeries();

    QString KeyText;
    QString DisplayName;
    std::vector<Brindlecot::TemporaryCountClass> Rows;
    std::vector<Brindlecot::TemporaryCountClass> SecondList; // kept empty
    QPointer<QObject> ChartSeries;
    int32_t ChartType = BarChart;
    Brindlecot::TemporaryCountClass Totals;
    int32_t SeriesNumber = 0;
    int32_t SeriesKind = CountSeries;
};

using CollatedSeriesList = std::vector<std::unique_ptr<CollatedDataClass>>;

// Ordinal comparison of the display names, 16-bit character by character: -1, 0 or 1.
int CompareCollatedSeries(const CollatedDataClass& a, const CollatedDataClass& b);

namespace reports {

// Groups rows into series by identifier and numeric key (new series appended in order of arrival) and
// adds each row to the total of its interval label; totals keep the order in which labels were met.
void collateCounts(CollatedSeriesList& series, const std::vector<Brindlecot::TemporaryCountClass>& rows,
    std::vector<Brindlecot::TemporaryCountClass>& totals);

// Sorts by display name; entries of equal names keep no particular order.
void sortSeries(CollatedSeriesList& series);

} // namespace reports
