#include "reporting/ReportingSiteModel.h"

namespace {
const char* const NoConnection = "No database connection";
// What a failed query answers in place of an error code of the database.
constexpr int NoConnectionCode = -1;
}

bool DisconnectedSiteModel::ReadDBSites(QString& errorText)
{
    m_sites.clear();
    errorText = QString::fromLatin1(NoConnection);
    return false;
}

bool DisconnectedSiteModel::ReadDBZones(QString& errorText)
{
    m_zones.clear();
    errorText = QString::fromLatin1(NoConnection);
    return false;
}

int DisconnectedSiteModel::ReadDBDevices(bool, QString& errorText)
{
    errorText = QString::fromLatin1(NoConnection);
    return NoConnectionCode;
}
