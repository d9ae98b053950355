/*
 * Holds a fully fetched result set as rows of values with a cursor. Back-ends fill it with addRow
 * and setFailure, and readers move with moveTo and read fields of the current row. A recorded
 * failure turns every move onto a row from the failing one up to recordCount into that error.
 */
#include "platform/db/DbRecordSet.h"

#include "platform/db/DbError.h"

namespace pelm {

DbRecordSet::DbRecordSet(const QStringList& columns)
    : m_columns(columns)
{
}

void DbRecordSet::addRow(const std::vector<DbValue>& values)
{
    std::vector<DbValue> row = values;
    // Pads a short row with NULLs and drops values beyond the column count, so every row can be
    // indexed by column.
    row.resize(m_columns.size());
    m_rows.push_back(std::move(row));
}

void DbRecordSet::setFailure(int row, const QString& message)
{
    m_failRow = row;
    m_failMessage = message;
}

bool DbRecordSet::hasField(const QString& name) const { return columnIndex(name) >= 0; }

// Example: two rows and a failure at row 2 give 3. moveTo(2) then raises the failure, and
// moveTo(9) sets row 3, which is eof.
int DbRecordSet::recordCount() const { return std::max(int(m_rows.size()), m_failRow + 1); }

void DbRecordSet::moveTo(int row)
{
    if (row < 0)
        throw DbError(QStringLiteral("Row %1 does not exist.").arg(row));
    if (m_failRow >= 0 && row >= m_failRow && row < recordCount())
        throw DbError(m_failMessage);
    m_row = std::min(row, recordCount());
}

int DbRecordSet::columnIndex(const QString& name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const std::vector<DbValue>& DbRecordSet::currentRow() const
{
    if (eof() || m_row >= int(m_rows.size()))
        throw DbError(QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."));
    return m_rows[m_row];
}

DbField DbRecordSet::field(const QString& name) const
{
    const int index = columnIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Field '%1' not found.").arg(name));
    return DbField(m_columns[index], currentRow()[index]);
}

DbField DbRecordSet::field(int column) const
{
    if (column < 0 || column >= m_columns.size())
        throw DbError(QStringLiteral("Field index %1 out of range.").arg(column));
    return DbField(m_columns[column], currentRow()[column]);
}

} // namespace pelm
