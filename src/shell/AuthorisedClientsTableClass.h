#pragma once

#include <QString>
#include <memory>
#include <vector>

// One row of the authorised counters grid: a counter's own fields with one of its active devices, or with
// no device at all when it has none. Date-times are day counts from 1899-12-30.
class AuthorisedClientsTableClass {
public:
    int ClientKey = 0;
    int ClientType = 0;
    bool ClientAuthorised = false;
    bool ClientBlacklisted = false;
    QString ClientID;
    double ClientCreatedDateTimeStamp = 0.0;
    QString ClientEndPoint;
    QString ClientSerialNumber;
    QString ClientVersion;
    int ClientConnectionDuration = 0;
    int ClientConnectionBytes = 0;
    int ClientConnectionCount = 0;
    double ClientConnectionTimeStamp = 0.0; // shown as "Last Connection"
    double ClientLastDataStamp = 0.0; // shown as "Last Data"
    QString Locale;
    int CountPeriodLength = 0; // shown as "Interval"
    QString ClientDetails;
    QString SiteName;
    QString SiteID;
    QString DeviceName;
    QString DeviceID;
    int DeviceKey = 0;
    bool FirstRow = false; // the counter's own cells are drawn on this row only
    bool Shaded = false; // every row of the counters at odd places of the list
};

using AuthorisedClientsTableList = std::vector<std::unique_ptr<AuthorisedClientsTableClass>>;
