/*
 * Sends every cell paint to the window's draw function, moving the rows down by one so that grid
 * row 0 stays the header's.
 */
#include "shell/OwnerDrawnGridDelegate.h"

#include <QPainter>

OwnerDrawnGridDelegate::OwnerDrawnGridDelegate(DrawFunction draw, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_draw(std::move(draw))
{
}

void OwnerDrawnGridDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without a draw function the cell is left unpainted.
    if (!m_draw)
        return;
    // Saving and restoring keep the draw function's pen, font and clip out of the next cell.
    painter->save();
    m_draw(painter, option.rect, index.column(), index.row() + 1);
    painter->restore();
}
