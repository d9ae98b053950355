// The report chart and the chart's handlers of the live reports window.
#include "core/PelmStyleClass.h"
#include "reporting/MarkupCellDelegate.h"
#include "reporting/TReportingLiveForm.h"
#include "ui/ShellWindowSupport.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplineSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <cmath>

namespace {

using shellwin::translate;

// Bar sets have no visibility of their own, so these dynamic properties record the hidden state,
// the colour to restore, and whether a click has hidden the value labels.
const char* const HiddenProperty = "pelmHidden";
const char* const ColourProperty = "pelmColour";
const char* const MarksHiddenProperty = "pelmMarksHidden";

// A white circle edged in the line colour, drawn large and scaled down to the marker size.
QImage pointMarker(const QColor& colour)
{
    // The pen is 8 pixels wide and centred on the ellipse edge, which runs from 4 to 24, so the
    // stroke spans 0 to 28 and exactly fills the image.
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 8));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(4, 4, 20, 20));
    return image;
}

bool seriesShown(QObject* object)
{
    // Real series report their own visibility. A bar set counts as shown unless its hidden
    // property is set, and a missing property reads as false.
    if (auto* series = qobject_cast<QAbstractSeries*>(object))
        return series->isVisible();
    return !object->property(HiddenProperty).toBool();
}

QString seriesName(QObject* object)
{
    // A series gives its name and a bar set its label; any other object gives an empty string.
    if (auto* series = qobject_cast<QAbstractSeries*>(object))
        return series->name();
    if (auto* set = qobject_cast<QBarSet*>(object))
        return set->label();
    return QString();
}

QObject* markerObject(QLegendMarker* marker)
{
    // A bar marker stands for one set inside a shared bar series, so it is mapped to that set;
    // every other marker maps to its series.
    if (auto* bar = qobject_cast<QBarLegendMarker*>(marker))
        return bar->barset();
    return marker->series();
}

// The chart keeps its axes for its whole life and every report sets them up anew. An axis taken off the chart
// leaves its labels, grid lines and title in the scene until a deferred delete, and that delete never comes
// for a report built before the main loop runs, as the "/ACCESS" start builds its first one: the empty
// chart's axis then stayed drawn over every later report, and in its PDF and print copies.
QValueAxis* valueAxis(QChart* chart, Qt::Alignment side)
{
    // Returns the first vertical value axis on the given side, or nullptr; it never creates one.
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical))
        if (axis->alignment() == side)
            if (auto* value = qobject_cast<QValueAxis*>(axis))
                return value;
    return nullptr;
}

QBarCategoryAxis* categoryAxis(QChart* chart)
{
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories;
    // The bottom axis is created once with its title hidden, and every later call reuses it.
    auto* bottom = new QBarCategoryAxis;
    bottom->setTitleVisible(false);
    chart->addAxis(bottom, Qt::AlignBottom);
    return bottom;
}

QValueAxis* dwellAxis(QChart* chart)
{
    if (QValueAxis* right = valueAxis(chart, Qt::AlignRight))
        return right;
    // The dwell axis is created on first need, with a minutes caption and whole-number labels, and
    // then stays on the chart.
    auto* right = new QValueAxis;
    right->setTitleText(QStringLiteral("Time in minutes"));
    right->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(right, Qt::AlignRight);
    return right;
}

} // namespace

QChart* TReportingLiveForm::chart() const { return MainChart->chart(); }

// This must run once before any report is built. It creates the chart, axes, grid settings and
// signal connections. The legend is detached so placeLegend can position it by hand, and the
// legend is placed again on every chart resize.
void TReportingLiveForm::setUpReports()
{
    BuildSeriesPalette();
    auto* reportChart = new QChart;
    reportChart->setBackgroundRoundness(0);
    reportChart->setAnimationOptions(QChart::NoAnimation);
    reportChart->legend()->detachFromChart();
    reportChart->legend()->setAlignment(Qt::AlignRight);
    reportChart->legend()->setBackgroundVisible(true);
    reportChart->legend()->setBrush(Qt::white);
    reportChart->legend()->setPen(QPen(QColor(0xC0, 0xC0, 0xC0)));
    // Shown by the first report that has series; until then it would be an empty framed box.
    reportChart->legend()->setVisible(false);
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    reportChart->setTitleFont(titleFont);
    MainChart->setChart(reportChart);
    MainChart->setRenderHint(QPainter::Antialiasing);
    MainChart->setRubberBand(QChartView::RectangleRubberBand);
    connect(reportChart, &QGraphicsWidget::geometryChanged, this, &TReportingLiveForm::placeLegend);
    // An empty chart still shows its value axis; the category axis waits, hidden, for the first series.
    auto* left = new QValueAxis;
    left->setTitleText(QStringLiteral("Visitors"));
    // The starting range matches BuildChart's floor of 10, so the empty chart has the same scale
    // as a report with small counts.
    left->setRange(0, reports::axisMaximum(10));
    reportChart->addAxis(left, Qt::AlignLeft);
    categoryAxis(reportChart)->setVisible(false);

    ReportingAdvStringGrid->horizontalHeader()->hide();
    ReportingAdvStringGrid->setShowGrid(false);
    ReportingAdvStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid is read-only, with no header or grid lines, and its cells are drawn through
    // MarkupCellDelegate.
    ReportingAdvStringGrid->setItemDelegate(new MarkupCellDelegate(this, ReportingAdvStringGrid));

    connect(
        ReportPeriodComboBox, &QComboBox::currentIndexChanged, this, &TReportingLiveForm::ReportPeriodComboBoxChange);
    connect(DateEqualsAdvGlowButton, &QPushButton::clicked, this, &TReportingLiveForm::DateEqualsAdvGlowButtonClick);
    connect(WeeklyAdvGlowButton, &QPushButton::clicked, this, &TReportingLiveForm::WeeklyAdvGlowButtonClick);
    connect(MonthlyAdvGlowButton, &QPushButton::clicked, this, &TReportingLiveForm::MonthlyAdvGlowButtonClick);
    connect(ResetZoomAdvGlowButton, &QPushButton::clicked, this, &TReportingLiveForm::ResetZoomAdvGlowButtonClick);
    connect(ResetZoom1, &QAction::triggered, this, &TReportingLiveForm::ResetZoomAdvGlowButtonClick);
    // activated fires even when the same type is chosen again, so picking a type always redraws
    // the chart.
    connect(SeriesTypeComboBox, &QComboBox::activated, this, &TReportingLiveForm::SeriesTypeComboBoxChange);
    connect(ValueMarkers1, &QAction::triggered, this, &TReportingLiveForm::ValueMarkers1Click);
    connect(Legend1, &QAction::triggered, this, &TReportingLiveForm::Legend1Click);
    // Series marks stay on: the item shows its tick and does not take it away.
    connect(SeriesMarks1, &QAction::triggered, SeriesMarks1, [this] { SeriesMarks1->setChecked(true); });
    setUpPdfOutputs();
}

void TReportingLiveForm::BuildSeriesPalette() { SeriesPalette = reports::buildSeriesPalette(); }

QValueAxis* TReportingLiveForm::RightAxis()
{
    // Creates the dwell axis if it does not exist yet and makes it visible, even when it has no
    // series attached.
    QValueAxis* right = dwellAxis(chart());
    right->setVisible(true);
    return right;
}

void TReportingLiveForm::BuildChart(QChartView* view, bool occupancy, CollatedSeriesList& series,
    const QString& bottomAxisTitle, const QString& locationName, const QString& kindTitle, const QString& periodText,
    const QString& periodCode, const QString& intervalCode, int seriesType, bool showLegend, bool showValueLabels,
    bool showSeriesMarks)
{
    // The chart is redrawn from the collated series alone, without asking the store for data. This
    // is what lets a series-type change reuse the current report.
    QChart* target = view->chart();
    // Entries release their chart series before removeAllSeries deletes every series on the chart.
    for (const auto& entry : series)
        entry->ReleaseChartSeries();
    target->removeAllSeries();
    target->setTitle(QString());
    // A legend without entries would only be an empty framed box over the plot.
    target->legend()->setVisible(showLegend && !series.empty());

    // The composed title is kept in m_chartTitle, with the rendered text in its shown field.
    m_chartTitle = { occupancy, kindTitle, locationName, periodText, QString() };
    m_chartTitle.shown = reportChartTitle(m_chartTitle);
    target->setTitle(m_chartTitle.shown);

    // highest starts at 10, so an empty or small report still gets the same minimum scale. Only
    // count series raise it, because dwell series use the right axis.
    double highest = 10;
    for (const auto& entry : series) {
        if (entry->SeriesKind != CollatedDataClass::CountSeries)
            continue;
        for (const auto& row : entry->Rows)
            highest = std::max(highest, double(row.ins()));
    }

    // The bottom axis names the intervals of the longest series; a name met twice gets an invisible mark so
    // that both intervals keep their place.
    QStringList categories;
    // The longest series names the categories; on a tie, the first series is kept.
    const CollatedDataClass* longest = nullptr;
    for (const auto& entry : series)
        if (!longest || entry->Rows.size() > longest->Rows.size())
            longest = entry.get();
    if (longest) {
        for (const auto& row : longest->Rows) {
            QString label = FormatIntervalLabel(row.DisplayText, periodCode, row.StartDateTime, intervalCode);
            // Each repeat gets one more mark, so a third "Mon" becomes "Mon" plus two marks.
            while (categories.contains(label))
                label += QChar(0x200B);
            categories << label;
        }
    }

    QValueAxis* left = valueAxis(target, Qt::AlignLeft);
    if (!left) {
        left = new QValueAxis;
        target->addAxis(left, Qt::AlignLeft);
    }
    left->setTitleText(QStringLiteral("Visitors"));
    const double maximum = reports::axisMaximum(highest);
    left->setRange(0, maximum);
    // Ticks are anchored at 0 and spaced by the gap between the axis top and the highest value.
    left->setTickType(QValueAxis::TicksDynamic);
    left->setTickAnchor(0);
    left->setTickInterval(maximum - highest);
    left->setLabelFormat(QStringLiteral("%.0f"));
    QBarCategoryAxis* bottom = categoryAxis(target);
    bottom->clear();
    bottom->setTitleText(bottomAxisTitle);
    bottom->append(categories);
    // Many intervals side by side leave no room for level labels.
    bottom->setLabelsAngle(categories.size() > 12 ? -90 : 0);
    bottom->setVisible(!series.empty());
    QValueAxis* right = nullptr;
    double highestDwell = 0;

    QBarSeries* bars[2] = { nullptr, nullptr }; // against the left and the right axis
    // Type 0 means automatic: a line when there are more than 4 series, more than 24 intervals, or
    // dwell values, and bars otherwise. Any value other than the line type is drawn as bars.
    const bool manySeries = series.size() > 4;
    for (size_t j = 0; j < series.size(); ++j) {
        CollatedDataClass& entry = *series[j];
        const bool dwell = entry.SeriesKind == CollatedDataClass::DwellSeries;
        int type = seriesType;
        if (type == 0)
            type = (manySeries || entry.Rows.size() > 24 || dwell) ? CollatedDataClass::LineChart
                                                                   : CollatedDataClass::BarChart;
        entry.ChartType
            = type == CollatedDataClass::LineChart ? CollatedDataClass::LineChart : CollatedDataClass::BarChart;
        const bool line = entry.ChartType == CollatedDataClass::LineChart;
        // Colours come from the palette by series position, line or bar shade to match the type.
        // Positions beyond the palette use reports::beyondPaletteColour.
        int32_t colourValue = reports::beyondPaletteColour(int(j));
        if (j < SeriesPalette.size())
            colourValue = line ? SeriesPalette[j].LineColour : SeriesPalette[j].BarColour;
        const QColor colour = pelm::fromWindowsColour(colourValue);

        QList<double> values;
        for (const auto& row : entry.Rows) {
            double value = row.ins();
            // Dwell values are divided by 60 and rounded half up to suit the minutes axis, so 150
            // becomes 3.
            if (dwell)
                value = std::floor(value / 60.0 + 0.5);
            values << value;
            if (dwell)
                highestDwell = std::max(highestDwell, value);
        }
        if (dwell && !right)
            right = dwellAxis(target);
        QAbstractAxis* valueAxis = dwell ? static_cast<QAbstractAxis*>(right) : left;

        // A line entry becomes a spline with a round-capped 6-pixel pen. Its points sit at x
        // positions 0, 1, 2 and so on, which line up with the category slots.
        if (line) {
            auto* spline = new QSplineSeries;
            spline->setName(entry.DisplayName);
            QPen pen(colour, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            spline->setPen(pen);
            spline->setColor(colour);
            for (int k = 0; k < values.size(); ++k)
                spline->append(k, values[k]);
            spline->setMarkerSize(7);
            spline->setLightMarker(showSeriesMarks ? pointMarker(colour) : QImage());
            spline->setPointsVisible(showSeriesMarks);
            spline->setPointLabelsFormat(QStringLiteral("@yPoint"));
            spline->setPointLabelsClipping(false);
            spline->setPointLabelsColor(Qt::black);
            spline->setPointLabelsVisible(showValueLabels);
            target->addSeries(spline);
            spline->attachAxis(bottom);
            spline->attachAxis(valueAxis);
            // Each point's label passes through SeriesGetMarkText, and an empty result hides that
            // point's label only.
            for (int k = 0; k < values.size(); ++k) {
                QString mark = QString::number(values[k]);
                SeriesGetMarkText(spline, k, mark);
                if (mark.isEmpty())
                    spline->setPointConfiguration(k, QXYSeries::PointConfiguration::LabelVisibility, false);
            }
            connect(spline, &QXYSeries::clicked, this, [this, spline] { MainChartClickSeries(spline); });
            entry.ChartSeries = spline;
        } else {
            // All bar entries on the same axis share one QBarSeries, so their bars stand side by
            // side. Slot 0 holds the left-axis bars and slot 1 the right-axis bars.
            QBarSeries*& holder = bars[dwell ? 1 : 0];
            if (!holder) {
                holder = new QBarSeries;
                holder->setLabelsVisible(showValueLabels);
                holder->setLabelsFormat(QStringLiteral("@value"));
                holder->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
                target->addSeries(holder);
                holder->attachAxis(bottom);
                holder->attachAxis(valueAxis);
            }
            auto* set = new QBarSet(entry.DisplayName);
            set->append(values);
            set->setColor(colour);
            set->setBorderColor(colour);
            set->setLabelColor(Qt::black);
            holder->append(set);
            connect(set, &QBarSet::clicked, this, [this, set] { MainChartClickSeries(set); });
            entry.ChartSeries = set;
        }
    }
    // The dwell axis gets 10% headroom above the largest minute value, or a 0 to 10 range when no
    // dwell value is positive.
    if (right)
        right->setRange(0, highestDwell > 0 ? highestDwell * 1.1 : 10);
    // The dwell axis of an earlier report stays on the chart, out of sight.
    if (QValueAxis* kept = valueAxis(target, Qt::AlignRight))
        kept->setVisible(right != nullptr);

    // The markers are new on every build because the old series were deleted, so each one gets a
    // fresh handler. A line series toggles its own visibility. A bar set is hidden by making it
    // transparent after saving its colour, and on restore its label colour respects the
    // marks-hidden flag.
    for (QLegendMarker* marker : target->legend()->markers())
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            if (!LegendCheckBoxes)
                return;
            QObject* object = markerObject(marker);
            if (!object)
                return;
            if (auto* drawn = qobject_cast<QAbstractSeries*>(object)) {
                drawn->setVisible(!drawn->isVisible());
            } else if (auto* set = qobject_cast<QBarSet*>(object)) {
                const bool hide = !set->property(HiddenProperty).toBool();
                set->setProperty(HiddenProperty, hide);
                if (hide) {
                    set->setProperty(ColourProperty, set->color());
                    set->setColor(Qt::transparent);
                    set->setBorderColor(Qt::transparent);
                    set->setLabelColor(Qt::transparent);
                } else {
                    const QColor colour = set->property(ColourProperty).value<QColor>();
                    set->setColor(colour);
                    set->setBorderColor(colour);
                    set->setLabelColor(set->property(MarksHiddenProperty).toBool() ? Qt::transparent : Qt::black);
                }
            }
            updateLegendMarkers();
        });
    updateLegendMarkers();
    placeLegend();
}

QString TReportingLiveForm::reportChartTitle(const ChartTitle& parts)
{
    // The first line reads kind, value word, "Report for" and location; the period goes on the
    // second line. Both lines are escaped because the title is rich text.
    const QString valueWord = parts.occupancy ? translate(6429, "Occupancy") : translate(6428, "Visitors");
    const QString firstLine = parts.kind + QLatin1Char(' ') + valueWord + QLatin1Char(' ')
        + translate(6446, "Report for") + QLatin1Char(' ') + parts.location;
    return firstLine.toHtmlEscaped() + QStringLiteral("<br>") + parts.period.toHtmlEscaped();
}

void TReportingLiveForm::updateLegendMarkers()
{
    // Every marker is kept visible so a hidden series can be clicked back on. With check boxes
    // enabled, each label starts with a ticked or empty box glyph, and hidden entries turn grey.
    for (QLegendMarker* marker : chart()->legend()->markers()) {
        QObject* object = markerObject(marker);
        if (!object)
            continue;
        const bool shown = seriesShown(object);
        marker->setVisible(true);
        QString text = reports::legendText(seriesName(object));
        if (LegendCheckBoxes)
            text = (shown ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")) + text;
        marker->setLabel(text);
        marker->setLabelBrush(shown ? QBrush(Qt::black) : QBrush(QColor(0xA0, 0xA0, 0xA0)));
    }
}

void TReportingLiveForm::placeLegend()
{
    // The legend's top-left corner sits at 75% of the chart's width and 15% of its height. Its
    // width is the widest label plus 60. Its height is one font height plus 12 per entry, plus 24,
    // counting at least one entry. With 3 entries and a 16-pixel font that is 3 × 28 + 24 = 108.
    QChart* target = chart();
    if (!target)
        return;
    QLegend* legend = target->legend();
    const QSizeF size = target->size();
    const QFontMetrics metrics(legend->font());
    int widest = 0;
    for (QLegendMarker* marker : legend->markers())
        widest = std::max(widest, metrics.horizontalAdvance(marker->label()));
    const int entries = int(legend->markers().size());
    const qreal height = std::max(1, entries) * (metrics.height() + 12.0) + 24.0;
    legend->setGeometry(QRectF(size.width() * 0.75, size.height() * 0.15, widest + 60.0, height));
    if (QGraphicsLayout* layout = legend->layout()) {
        layout->invalidate();
        layout->activate();
    }
    legend->update();
}

void TReportingLiveForm::SeriesGetMarkText(QObject*, int, QString& markText) { markText = reports::markText(markText); }

void TReportingLiveForm::MainChartClickSeries(QObject* series)
{
    // Clicking a line toggles its point labels. Clicking a bar set flips its marks flag, but the
    // label colour changes only if the set is not hidden, so a hidden set stays fully transparent.
    if (auto* xy = qobject_cast<QXYSeries*>(series)) {
        xy->setPointLabelsVisible(!xy->pointLabelsVisible());
    } else if (auto* set = qobject_cast<QBarSet*>(series)) {
        const bool hide = !set->property(MarksHiddenProperty).toBool();
        set->setProperty(MarksHiddenProperty, hide);
        if (!set->property(HiddenProperty).toBool())
            set->setLabelColor(hide ? Qt::transparent : Qt::black);
    }
}

void TReportingLiveForm::SeriesTypeComboBoxChange()
{
    // Redraws the kept current series with the newly chosen type, reusing the stored texts and
    // codes, so no data is fetched again.
    BuildChart(MainChart, OccupancyRadioButton->isChecked(), CurrentSeries, ReportAxisTitle, ReportLocationName,
        ReportKindTitle, ReportPeriodText, ReportPeriodCode, ReportIntervalCode, SeriesTypeComboBox->currentIndex(),
        Legend1->isChecked(), ValueMarkers1->isChecked(), SeriesMarks1->isChecked());
}

// Undoes any rubber-band zoom on the chart.
void TReportingLiveForm::ResetZoomAdvGlowButtonClick() { chart()->zoomReset(); }
