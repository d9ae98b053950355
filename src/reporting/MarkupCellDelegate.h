#pragma once

#include <QStyledItemDelegate>

class TReportingLiveForm;

// Paints the report table's cells from their mark-up through the window's cell painter.
class MarkupCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    MarkupCellDelegate(TReportingLiveForm* form, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TReportingLiveForm* m_form;
};
