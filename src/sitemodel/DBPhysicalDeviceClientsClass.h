#pragma once

#include <QString>

// One physical device client as the model keeps it, without its devices.
class DBPhysicalDeviceClientsClass {
public:
    int ClientKey = 0;
    QString ClientID;
    int ClientType = 0;
    QString ClientSerialNumber;
    QString ClientVersion;
    int ClientConnectionDuration = 0;
    int ClientConnectionBytes = 0;
    int ClientConnectionCount = 0;
    double ClientLastDataStamp = 0.0;
    double ClientCreatedDateTimeStamp = 0.0;
    bool ClientBlacklisted = false;
    QString ClientDetails;
    QString ClientEndPoint;
};

// The order of the model's client list: ascending ClientKey; -1, 0 or 1.
int CompareKeys(const DBPhysicalDeviceClientsClass& first, const DBPhysicalDeviceClientsClass& second);
