#pragma once

#include <QString>

// The Reporting keys of a site's limits. The limit dialog writes them and the live window and the access-
// control page read them; all of them build the key here, so a site id typed in lower case or with
// blanks still finds its limit.
namespace OccupancyLimitKeys {

// The upper-cased, trimmed site id followed by the upper-cased, trimmed zone id ("X" for a whole site).
QString Suffix(const QString& siteId, const QString& zoneId = QStringLiteral("X"));

// "OccupancyLimit" and "OccupancyAmberLimit" with the suffix: OccupancyLimitMALL1X for the site mall1.
QString Limit(const QString& siteId, const QString& zoneId = QStringLiteral("X"));
QString AmberLimit(const QString& siteId, const QString& zoneId = QStringLiteral("X"));

} // namespace OccupancyLimitKeys
