#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// One player of a digital-signage system, as its database table holds it.
class ScalaPlayerClass {
public:
    int PlayerKey = 0;
    QString Name;
    QString ID;
    QString UUID;
    bool Enabled = false;
    QString MAC;
    QString Type;
    QString PlayerActive;
    QString OverrideStatus;
    int Parent = 0; // ScalaKey of its system
    // Copied from the parent system.
    QString ParentName;
    QString ParentURL;
    QString ParentUsername;
    QString ParentPassword;
    double LastConnection = 0;
    int ConnectionCount = 0;
    double LastFailedConnection = 0;
    QString LastErrorMessage;
    QString State;
    QString StateActive;
    QString LastReportedStr;
    QString LastBootedStr;
    double LastReported = 0;
    double LastBooted = 0;
    QString PlanState;
    QString InventoryCompleted;
    QString IP;
    QString Host;
    QString ReleaseString;
    QString BannerName;
    QString BuildDate;
    QString BuildLanguage;
    QString PhoneNumber;
    QString Postcode;
    QString SiteName;
    QString Country;
    QString Latitude;
    QString Longitude;
    QStringList MetaData; // filled from a comma-delimited text
};

using ScalaPlayerList = std::vector<ScalaPlayerClass>;
