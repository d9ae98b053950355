#pragma once

#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

#include <QString>
#include <QStringList>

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

// The connection string of a restore: the main one without its database, so that the restore reaches the
// server without opening the database it replaces.
QString restoreConnectionString(const QString& connectionString);

// The site ids as the output procedures take them: joined with "," and nothing added; an id holding a
// blank, a control character, a comma or a double quote is written in double quotes, inner quotes doubled.
QString siteIdText(const QStringList& siteIds);

// Moves an output interval to the day it belongs to when days start at dayStartTime (a time of day; 0:
// midnight, nothing moves). A start before a morning day start belongs to the day before; a start at or
// after an evening day start belongs to the next day. The start counts by its hour and minute.
void shiftToDayStart(double dayStartTime, double& startTime, double& endTime);

} // namespace sqlstore
