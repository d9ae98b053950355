#pragma once

#include "platform/db/DbValue.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace pelm {

// One field of the current row: its column name and value.
class DbField {
public:
    DbField(const QString& name, const DbValue& value)
        : m_name(name)
        , m_value(value)
    {
    }

    const QString& name() const { return m_name; }
    const DbValue& value() const { return m_value; }
    bool isNull() const { return m_value.isNull(); }
    // Each read raises DbError on NULL; test isNull() first where NULL has a meaning.
    int asInt() const { return m_value.toInt(m_name); }
    qint64 asInt64() const { return m_value.toInt64(m_name); }
    double asFloat() const { return m_value.toFloat(m_name); }
    QString asText() const { return m_value.toText(m_name); }
    double asDateTime() const { return m_value.toDateTime(m_name); }

private:
    QString m_name;
    DbValue m_value;
};

// A result set held whole in memory: every row arrived before the command returned, so output parameters
// are readable next to it. Rows are numbered from 0. A row the server could not deliver is kept as a
// failure at its number: moving to it raises, the rows before it read normally.
class DbRecordSet {
public:
    DbRecordSet() = default;
    explicit DbRecordSet(const QStringList& columns);

    // Filled by the back-ends.
    void addRow(const std::vector<DbValue>& values);
    void setFailure(int row, const QString& message);

    const QStringList& columnNames() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // Column names compare without regard to letter case, like the server's.
    bool hasField(const QString& name) const;

    // Rows the server sent, counting a failing row and any scripted after it.
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }

    int row() const { return m_row; }
    bool eof() const { return m_row >= recordCount(); }
    void first() { moveTo(0); }
    void next() { moveTo(m_row + 1); }
    // Moving past the last row leaves eof() true; a negative row or the failing row raises.
    void moveTo(int row);

    // Fields of the current row; raise at eof or for a column that does not exist.
    DbField field(const QString& name) const;
    DbField field(int column) const;

private:
    int columnIndex(const QString& name) const;
    const std::vector<DbValue>& currentRow() const;

    QStringList m_columns;
    std::vector<std::vector<DbValue>> m_rows;
    int m_failRow = -1;
    QString m_failMessage;
    int m_row = 0;
};

} // namespace pelm
