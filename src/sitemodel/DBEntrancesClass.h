#pragma once

#include <QString>

// One entrance of a zone.
class DBEntrancesClass {
public:
    int EntranceKey = 0;
    QString EntranceID; // kept in upper case
    QString EntranceName;
    QString EntranceType = QStringLiteral("I"); // kept in upper case
    QString DisplayName;
    bool Reportable = true;
    bool Active = true;
    // Kept for the record's shape; no reader fills them and nothing reads them.
    bool ReservedFlag = false;
    QString ReservedText1;
    int ReservedNumber1 = 0;
    QString ReservedText2;
    int ReservedNumber2 = 0;
    int ReservedNumber3 = 0;
    float InFactor = 1.0f;
    float OutFactor = 1.0f;
    QString VirtualCalc;
    double Earliest = 0.0;
    double Latest = 0.0;
    int Items = 0;
};
