// The report table of the live reports window: its cells, column widths and the cell painter.
#include "core/PelmStyleClass.h"
#include "reporting/MarkupCellDelegate.h"
#include "reporting/TReportingLiveForm.h"
#include "ui/ShellLook.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRadioButton>
#include <QTableWidget>

// Keeps the form pointer so that paint can pass each cell to the form's own drawing.
MarkupCellDelegate::MarkupCellDelegate(TReportingLiveForm* form, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_form(form)
{
}

// Saves and restores the painter around DrawMarkupCell, which changes its font, pen and brush. The
// row picks the header style, and the display text carries the mark-up.
void MarkupCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    m_form->DrawMarkupCell(painter, index.row(), index.data(Qt::DisplayRole).toString(), option.rect);
    painter->restore();
}

QString TReportingLiveForm::FormatIntervalLabel(
    const QString& label, const QString& periodCode, double startTime, const QString& intervalCode) const
{
    return reports::formatIntervalLabel(label, periodCode, startTime, intervalCode);
}

// Only non-empty cells get an item, which the grid then owns. Empty cells have none, and
// AutoSizeTableColumn skips them.
void TReportingLiveForm::writeTableCells(QTableWidget* grid, const reports::ReportTableCells& cells)
{
    grid->clearSelection();
    grid->clearContents();
    grid->setRowCount(cells.rowCount());
    grid->setColumnCount(cells.columnCount());
    for (int row = 0; row < cells.rowCount(); ++row) {
        for (int column = 0; column < cells.columnCount(); ++column) {
            const QString text = cells.at(column, row);
            if (!text.isEmpty())
                grid->setItem(row, column, new QTableWidgetItem(text));
        }
    }
}

// Builds the cells from the form's current choices, shows them and sizes each column. It then
// appends the same cells as text lines to lines, keeping what lines already held.
void TReportingLiveForm::BuildTable(QTableWidget* grid, const CollatedSeriesList& current,
    const CountRowList& currentTotals, const CollatedSeriesList& previous, const CountRowList& previousTotals,
    const QString& firstColumnTitle, const QString& periodCode, const QString& intervalCode, QStringList& lines)
{
    reports::ReportTableInput input;
    input.current = &current;
    input.currentTotals = &currentTotals;
    input.previous = &previous;
    input.previousTotals = &previousTotals;
    input.firstColumnTitle = firstColumnTitle;
    input.periodCode = periodCode;
    input.intervalCode = intervalCode;
    input.visitors = VisitorsRadioButton->isChecked();
    input.palette = &SeriesPalette;
    const reports::ReportTableCells cells = reports::buildReportCells(input);
    writeTableCells(grid, cells);
    for (int column = 0; column < grid->columnCount(); ++column)
        AutoSizeTableColumn(grid, column);
    lines << reports::reportTextLines(cells);
}

// Measures each item's text without its tags, in a bold copy of the grid font so that header cells
// fit, and adds 15 pixels. A column with no items gets width 15.
void TReportingLiveForm::AutoSizeTableColumn(QTableWidget* grid, int column)
{
    QFont bold = grid->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* item = grid->item(row, column);
        if (!item)
            continue;
        widest = std::max(widest, metrics.horizontalAdvance(reports::stripMarkup(item->text())));
    }
    grid->setColumnWidth(column, widest + 15);
}

namespace {

// The decimal colour of a tag: the digits from `from` up to the first ">"; the fallback when no number.
int32_t tagColour(const QString& text, int from, int32_t fallback)
{
    // For "<fill=123>text", starting at 6 takes the three digits before the '>' at 9. Text with no
    // '>' parses the rest of the string.
    const int end = int(text.indexOf(QLatin1Char('>')));
    bool ok = false;
    const int32_t value = text.mid(from, end < 0 ? -1 : end - from).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// Row 0 is a header: bold white text on the shell picture. Other rows take an optional leading
// fill tag, then an optional font-colour tag. Each tag is parsed as a decimal colour value and cut
// off before drawing, and a default is used when a tag is absent.
void TReportingLiveForm::DrawMarkupCell(QPainter* canvas, int row, const QString& cellText, const QRect& rect)
{
    QString text = cellText;
    QFont font = ReportingAdvStringGrid->font();
    if (row == 0) {
        canvas->drawPixmap(rect, pelm::shellPicture(QStringLiteral("scan-header"), rect.size()));
        font.setBold(true);
        canvas->setFont(font);
        canvas->setPen(Qt::white);
    } else {
        int32_t fill = 16777215;
        if (text.contains(QLatin1String("<fill="))) {
            fill = tagColour(text, 6, 16777215);
            text = text.mid(text.indexOf(QLatin1Char('>')) + 1);
        }
        int32_t fontColour = 0;
        if (text.contains(QLatin1String("<fontcolour="))) {
            fontColour = tagColour(text, 12, 0);
            text = text.mid(text.indexOf(QLatin1Char('>')) + 1);
        }
        canvas->fillRect(rect, pelm::fromWindowsColour(fill));
        font.setBold(false);
        canvas->setFont(font);
        canvas->setPen(pelm::fromWindowsColour(fontColour));
    }
    canvas->setBrush(Qt::NoBrush);
    const QFontMetrics metrics(canvas->font());
    // Text starts 6 pixels in and 5 below the top. The white lines along the bottom and right
    // edges draw the grid between cells.
    canvas->drawText(QPoint(rect.left() + 6, rect.top() + 5 + metrics.ascent()), text);
    canvas->setPen(QPen(Qt::white, 1));
    canvas->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    canvas->drawLine(rect.right(), rect.bottom(), rect.right(), rect.top());
}
