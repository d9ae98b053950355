#pragma once

#include <QStyledItemDelegate>
#include <functional>

// A grid whose cells the window draws itself: every paint goes to the window's draw function with the cell's
// column and its grid row (1 for the first row below the header). The cell's selected or focused state
// changes nothing.
class OwnerDrawnGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using DrawFunction = std::function<void(QPainter* painter, const QRect& rect, int column, int gridRow)>;

    explicit OwnerDrawnGridDelegate(DrawFunction draw, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DrawFunction m_draw;
};
