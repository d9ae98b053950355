#pragma once

#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

#include <QString>

namespace sqlstore {

// A text column read the way the store's callers expect it: a NULL value is the empty text. Columns that
// the database may leave empty (a setting written as NULL, an optional user field) would otherwise fail a
// whole read over one missing value.
inline QString textOrEmpty(const pelm::DbField& field) { return field.isNull() ? QString() : field.asText(); }

inline QString textOrEmpty(const pelm::DbRecordSet& rows, const QString& column)
{
    return textOrEmpty(rows.field(column));
}

// A key that the interface carries as text, converted for an integer parameter. A text that is not a
// whole number in the range of an integer fails the call like any other database error.
inline int keyFromText(const QString& key)
{
    bool ok = false;
    const int value = key.trimmed().toInt(&ok, 10);
    if (!ok)
        throw pelm::DbError(QStringLiteral("'%1' is not a valid integer value.").arg(key));
    return value;
}

} // namespace sqlstore
