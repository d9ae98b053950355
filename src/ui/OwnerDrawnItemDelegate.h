#pragma once

#include <QStyledItemDelegate>
#include <functional>

// A list whose entries the window draws itself, each of one fixed height: the delegate hands every
// paint to the window's draw function.
class OwnerDrawnItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The painter, the entry's rectangle, its row and whether it is selected.
    using DrawFunction = std::function<void(QPainter* painter, const QRect& rect, int row, bool selected)>;

    OwnerDrawnItemDelegate(int itemHeight, DrawFunction draw, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_itemHeight;
    DrawFunction m_draw;
};
