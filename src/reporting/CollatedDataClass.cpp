/*
 * Collects report count rows into per-location series with totals, orders the series by display
 * name, and disposes of each series' chart object. collateCounts finds or appends a series for
 * each row, keeps a copy of the row, adds complete rows to the series totals and adds every row to
 * a totals list kept per label. The destructor calls ReleaseChartSeries, so an entry's chart
 * object is taken off its chart before it is destroyed.
 */
#include "reporting/CollatedDataClass.h"

#include <QAbstractBarSeries>
#include <QAbstractSeries>
#include <QBarSet>
#include <QChart>
#include <algorithm>

CollatedDataClass::~CollatedDataClass() { ReleaseChartSeries(); }

void CollatedDataClass::ReleaseChartSeries()
{
    // The QPointer is cleared before deleting, so a second call, including the one from the
    // destructor, finds null and returns. An object already destroyed elsewhere also reads as
    // null.
    QObject* object = ChartSeries.data();
    ChartSeries.clear();
    if (!object)
        return;
    if (auto* series = qobject_cast<QAbstractSeries*>(object)) {
        // A series still on a chart must leave it before it goes.
        if (QChart* chart = series->chart())
            chart->removeSeries(series);
        delete series;
        return;
    }
    // A bar set is removed through its bar series only when that series still lists it; otherwise,
    // and for any other QObject, it is deleted directly.
    if (auto* set = qobject_cast<QBarSet*>(object)) {
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(set->parent()); bars && bars->barSets().contains(set)) {
            bars->remove(set); // deletes the set
            return;
        }
    }
    delete object;
}

int CompareCollatedSeries(const CollatedDataClass& a, const CollatedDataClass& b)
{
    // The compare is case-sensitive and its sign is folded to -1, 0 or 1. For example, "Atrium"
    // against "atrium" gives -1, because upper-case letters have lower code units.
    const int order = QString::compare(a.DisplayName, b.DisplayName, Qt::CaseSensitive);
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

namespace reports {

namespace {

    // Only the first count array is summed, channel by channel, over ChannelsPerArray channels.
    void addCounts(Brindlecot::TemporaryCountClass& target, const Brindlecot::TemporaryCountClass& row)
    {
        for (int i = 0; i < Brindlecot::TemporaryCountClass::ChannelsPerArray; ++i)
            target.Counts[0][size_t(i)] += row.Counts[0][size_t(i)];
    }

} // namespace

void collateCounts(CollatedSeriesList& series, const std::vector<Brindlecot::TemporaryCountClass>& rows,
    std::vector<Brindlecot::TemporaryCountClass>& totals)
{
    for (const Brindlecot::TemporaryCountClass& row : rows) {
        CollatedDataClass* entry = nullptr;
        for (const auto& candidate : series) {
            // A series is keyed by both identifier and numeric key, so the same LocationID with
            // another LocationKey opens a separate series. The search is linear over the series
            // for each row.
            if (candidate->KeyText == row.LocationID && candidate->SeriesNumber == row.LocationKey) {
                entry = candidate.get();
                break;
            }
        }
        if (!entry) {
            auto made = std::make_unique<CollatedDataClass>();
            made->KeyText = row.LocationID;
            made->DisplayName = row.LocationName;
            made->SeriesNumber = row.LocationKey;
            // An identifier beginning with "DWELL-" in any letter case, such as "dwell-Lobby",
            // marks a dwell series.
            made->SeriesKind = row.LocationID.left(6).toUpper() == QLatin1String("DWELL-")
                ? CollatedDataClass::DwellSeries
                : CollatedDataClass::CountSeries;
            entry = made.get();
            series.push_back(std::move(made));
        }
        entry->Rows.push_back(row);
        // Incomplete rows are still kept in Rows but stay out of the series totals.
        if (row.Complete)
            addCounts(entry->Totals, row);

        // Unlike the series totals, the per-label totals take every row, complete or not; labels
        // must match exactly.
        auto total = std::find_if(totals.begin(), totals.end(),
            [&row](const Brindlecot::TemporaryCountClass& t) { return t.DisplayText == row.DisplayText; });
        if (total != totals.end()) {
            addCounts(*total, row);
        } else {
            // A new label entry copies only the label and the first count array; the row's other
            // fields stay at their defaults.
            Brindlecot::TemporaryCountClass added;
            added.DisplayText = row.DisplayText;
            added.Counts[0] = row.Counts[0];
            totals.push_back(added);
        }
    }
}

void sortSeries(CollatedSeriesList& series)
{
    // std::sort is not stable, so equal names may come out in any order.
    std::sort(
        series.begin(), series.end(), [](const auto& a, const auto& b) { return CompareCollatedSeries(*a, *b) < 0; });
}

} // namespace reports
