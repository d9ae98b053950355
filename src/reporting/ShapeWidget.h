#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

// A filled shape of a page: a rounded frame or a circle in one brush colour. The entry-control page draws
// its traffic light with them; a mouse press on one is handed to its owner.
class ShapeWidget : public QWidget {
public:
    enum class Kind { RoundRectangle, Circle };

    ShapeWidget(Kind kind, const QColor& brush, QWidget* parent = nullptr);

    void setBrushColour(const QColor& colour);
    QColor brushColour() const { return m_brush; }
    Kind kind() const { return m_kind; }

    // Called on every mouse press inside the shape, with the button and the keys held.
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Kind m_kind;
    QColor m_brush;
};
