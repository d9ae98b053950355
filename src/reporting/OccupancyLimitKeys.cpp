/*
 * Builds the Reporting key names for a site's limits; both names end in one normalised suffix, so
 * writers and readers match whatever case or spacing the ids came with.
 */
#include "reporting/OccupancyLimitKeys.h"

#include "platform/TextUtils.h"

namespace OccupancyLimitKeys {

QString Suffix(const QString& siteId, const QString& zoneId)
{
    return pelm::upperFull(siteId.trimmed()) + pelm::upperFull(zoneId.trimmed());
}

QString Limit(const QString& siteId, const QString& zoneId)
{
    return QStringLiteral("OccupancyLimit") + Suffix(siteId, zoneId);
}

QString AmberLimit(const QString& siteId, const QString& zoneId)
{
    return QStringLiteral("OccupancyAmberLimit") + Suffix(siteId, zoneId);
}

} // namespace OccupancyLimitKeys
