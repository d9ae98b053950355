/*
 * Each reader fetches the named column of the record set's current row once and swaps a NULL for a
 * fixed default, so callers never test for NULL themselves. flag and upper read through text, so a
 * NULL flag is false and a NULL upper-cased text is empty.
 */
#include "sitemodel/SiteModelFields.h"

#include "platform/TextUtils.h"

namespace SiteModelFields {

int number(const pelm::DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? 0 : field.asInt();
}

QString text(const pelm::DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? QString() : field.asText();
}

double dateTime(const pelm::DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? 0.0 : field.asDateTime();
}

float factor(const pelm::DbRecordSet& rows, const QString& column, float whenNull)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? whenNull : float(field.asFloat());
}

bool flag(const pelm::DbRecordSet& rows, const QString& column)
{
    const QString value = text(rows, column);
    // Any other text is false, including "yes", "N" and " Y" with a leading blank.
    return value == QLatin1String("Y") || value == QLatin1String("y") || value == QLatin1String("1");
}

QString upper(const pelm::DbRecordSet& rows, const QString& column) { return pelm::upperFull(text(rows, column)); }

} // namespace SiteModelFields
