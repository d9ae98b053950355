/*
 * Sends each section of a horizontal header to the window's draw function as grid row 0.
 */
#include "shell/OwnerDrawnGridHeader.h"

#include <QPainter>

OwnerDrawnGridHeader::OwnerDrawnGridHeader(DrawFunction draw, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_draw(std::move(draw))
{
}

void OwnerDrawnGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // An invalid rectangle, such as a section of zero width, draws nothing.
    if (!m_draw || !rect.isValid())
        return;
    painter->save();
    // The clip keeps a wide drawing inside its own section.
    painter->setClipRect(rect);
    m_draw(painter, rect, logicalIndex, 0);
    painter->restore();
}
