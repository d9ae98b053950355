#pragma once

#include "core/TimeZoneInformation.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace pelm {

// The values of one zone key, each absent when the key does not hold it.
struct TimeZoneRegistryKey {
    QString Name;
    std::optional<QString> Display;
    std::optional<QString> MuiDisplay; // "@<resource file>,-<number>"
    std::optional<int> Index;
    std::optional<QString> MapID;
    std::optional<QByteArray> Tzi; // 44 bytes when well formed
    std::optional<QString> Std;
    std::optional<QString> Dlt;
};

// The zone keys the zone table is built from, in the order a reader lists them. Linux keeps no
// Windows zone registry, so the keys are made from what the machine has: the Windows zone names of
// windowsZones.xml, each zone's rules of the year from tzdata, and the display resource numbers that
// Windows gives its zones (kept here, since they decide the zone indexes that sites and counters store).
struct TimeZoneRegistry {
    bool Opened = false;
    // The Windows version whose key layout the keys follow: 6 and later carry "MUI_Display",
    // older ones "Index" and "MapID".
    int LayoutMajorVersion = 10;
    std::vector<TimeZoneRegistryKey> Keys;

    // Builds the keys from windowsZones.xml and tzdata, with each zone's rules as they stand at
    // referenceUtc. Not opened when the file cannot be read.
    static TimeZoneRegistry fromTzdata(const QString& windowsZonesPath, const QDateTime& referenceUtc);

    // The yearly rule of a tzdata zone in the year of referenceUtc: two changes in that year between
    // two offsets make a daylight rule (the larger offset is daylight time); otherwise the zone has
    // no daylight rule and its Bias is the offset at referenceUtc. Names are left empty.
    static TimeZoneInformation informationFromTzdata(const QTimeZone& zone, const QDateTime& referenceUtc);

    // The display resource number Windows gives a zone name, 0 for a name it does not know.
    static int displayResourceNumber(const QString& keyName);
};

} // namespace pelm
