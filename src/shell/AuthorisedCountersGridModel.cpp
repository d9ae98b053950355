/*
 * Serves the authorised counters window's rows to Qt views: the data row count is the grid's row
 * count less the header row, and cell texts and the authorised picture come from
 * AuthorisedCounterRows for the record at that row. The rows are held by reference, so the window
 * must call Reset after it changes or re-sorts them.
 */
#include "shell/AuthorisedCountersGridModel.h"

#include "shell/AuthorisedCounterRows.h"

AuthorisedCountersGridModel::AuthorisedCountersGridModel(const AuthorisedClientsTableList& rows, QObject* parent)
    : QAbstractTableModel(parent)
    , m_rows(rows)
{
}

void AuthorisedCountersGridModel::SetGridRowCount(int count)
{
    beginResetModel();
    // At least one grid row, the header, so rowCount never goes below zero: a count of 0 gives 1
    // grid row and 0 data rows.
    m_gridRowCount = std::max(1, count);
    endResetModel();
}

void AuthorisedCountersGridModel::SetHeaderTexts(const QStringList& texts)
{
    m_headers = texts;
    emit headerDataChanged(Qt::Horizontal, 0, AuthorisedCounterRows::ColumnCount - 1);
}

void AuthorisedCountersGridModel::Reset()
{
    beginResetModel();
    endResetModel();
}

int AuthorisedCountersGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_gridRowCount - 1;
}

int AuthorisedCountersGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : AuthorisedCounterRows::ColumnCount;
}

QVariant AuthorisedCountersGridModel::data(const QModelIndex& index, int role) const
{
    // Grid rows past the end of the record list, and null records, show nothing.
    if (!index.isValid() || index.row() >= int(m_rows.size()) || !m_rows[index.row()])
        return {};
    const AuthorisedClientsTableClass& row = *m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return AuthorisedCounterRows::CellText(row, index.column());
    if (role == PictureRole && index.column() == AuthorisedCounterRows::Authorised && row.FirstRow)
        return AuthorisedCounterRows::PictureOf(row);
    return {};
}

QVariant AuthorisedCountersGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headers.value(section);
    return {};
}
