/*
 * Forwards each item's paint to the stored draw function and reports one fixed row height.
 */
#include "ui/OwnerDrawnItemDelegate.h"

#include <QPainter>

OwnerDrawnItemDelegate::OwnerDrawnItemDelegate(int itemHeight, DrawFunction draw, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_itemHeight(itemHeight)
    , m_draw(std::move(draw))
{
}

void OwnerDrawnItemDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_draw)
        return;
    // Saving and restoring the painter keeps pen, brush or clip changes made by the draw function
    // from reaching the next item.
    painter->save();
    m_draw(painter, option.rect, index.row(), option.state.testFlag(QStyle::State_Selected));
    painter->restore();
}

QSize OwnerDrawnItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), m_itemHeight);
}
