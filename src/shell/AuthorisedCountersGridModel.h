#pragma once

#include "shell/AuthorisedClientsTableClass.h"

#include <QAbstractTableModel>
#include <QStringList>

// The authorised counters grid as a table: the header texts as the header, and below it as many data rows
// as the grid's row count leaves (a row without a record stays empty). The window draws every cell
// itself; the model's texts are what those cells show, for readers such as tests and screen readers.
class AuthorisedCountersGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The rows stay the window's.
    explicit AuthorisedCountersGridModel(const AuthorisedClientsTableList& rows, QObject* parent = nullptr);

    // The number of grid rows, the header row included, as the window sets it.
    void SetGridRowCount(int count);
    int GridRowCount() const { return m_gridRowCount; }
    void SetHeaderTexts(const QStringList& texts);
    QString HeaderText(int column) const { return m_headers.value(column); }
    // The rows or the sort changed: every view redraws.
    void Reset();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The picture of the authorised column (DecorationRole): its number, on a counter's first row.
    static constexpr int PictureRole = Qt::UserRole + 1;

private:
    const AuthorisedClientsTableList& m_rows;
    QStringList m_headers;
    int m_gridRowCount = 2;
};
