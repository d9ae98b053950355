/*
 * Paints the shape in its brush colour with a 2-pixel outline drawn darker, and hands each mouse
 * press to OnMouseDown when one is set, accepting the press so it goes no further.
 */
#include "reporting/ShapeWidget.h"

#include <QMouseEvent>
#include <QPainter>

ShapeWidget::ShapeWidget(Kind kind, const QColor& brush, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_brush(brush)
{
}

void ShapeWidget::setBrushColour(const QColor& colour)
{
    // An unchanged colour returns early and skips the repaint.
    if (colour == m_brush)
        return;
    m_brush = colour;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_brush);
    painter.setPen(QPen(m_brush.darker(160), 2));
    // The 1-pixel inset keeps the 2-pixel pen inside the widget: a 60x30 widget gives a 58x28
    // area, so a rounded frame gets corner radius 28 / 6, about 4.7, and a circle a diameter of 28
    // centred in it.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_kind == Kind::Circle) {
        const qreal side = std::min(area.width(), area.height());
        painter.drawEllipse(QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side));
    } else {
        const qreal radius = std::min(area.width(), area.height()) / 6;
        painter.drawRoundedRect(area, radius, radius);
    }
}

void ShapeWidget::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers());
    event->accept();
}
