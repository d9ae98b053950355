#pragma once

#include "platform/DateTime.h"
#include "platform/db/DbBackend.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

#include <QString>
#include <QStringList>
#include <vector>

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

// A date-time as statements and text parameters carry it to the server: ISO 8601 with the "T", whole
// seconds. SQL Server reads this form the same way under every login language and DATEFORMAT; it would read
// "2024-03-05 14:20:00" as the 3rd of May under a French or German login, and refuse the 13th of a month.
inline QString dateTimeText(double value)
{
    return pelm::DateTime(value).format(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"));
}

// Appends "number description " for each message of the server that reports an error; true when there was
// one. Information messages (a changed database context, a restore's progress and its closing "successfully
// processed") are the server talking, not failing: they stay out of the error text.
inline bool appendServerErrors(const std::vector<pelm::DbMessage>& messages, QString& errorText)
{
    bool failed = false;
    for (const pelm::DbMessage& m : messages) {
        if (m.isInformation())
            continue;
        errorText += QString::number(m.number) + u' ' + m.description + u' ';
        failed = true;
    }
    return failed;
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
