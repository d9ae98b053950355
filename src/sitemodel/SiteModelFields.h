#pragma once

#include "platform/db/DbRecordSet.h"

#include <QString>

// Column reads of the site model on the current row. A column that is missing raises; a NULL reads as 0,
// the empty text or the day number 0, unless the caller gives another value for it.
namespace SiteModelFields {

int number(const pelm::DbRecordSet& rows, const QString& column);
QString text(const pelm::DbRecordSet& rows, const QString& column);
double dateTime(const pelm::DbRecordSet& rows, const QString& column);
float factor(const pelm::DbRecordSet& rows, const QString& column, float whenNull);
// A flag column: "Y", "y" or "1".
bool flag(const pelm::DbRecordSet& rows, const QString& column);
// The text upper-cased with the locale's rules.
QString upper(const pelm::DbRecordSet& rows, const QString& column);

} // namespace SiteModelFields
