#pragma once

#include <QHeaderView>
#include <functional>

// The header row of an owner-drawn grid: each section goes to the window's draw function as the cell of grid
// row 0.
class OwnerDrawnGridHeader : public QHeaderView {
    Q_OBJECT
public:
    using DrawFunction = std::function<void(QPainter* painter, const QRect& rect, int column, int gridRow)>;

    explicit OwnerDrawnGridHeader(DrawFunction draw, QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    DrawFunction m_draw;
};
