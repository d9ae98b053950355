#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace pelm {

// A calendar point in the field layout the stored zone rules use (year, month, day of week, day, time).
// In a change rule, month 0 means "no daylight time", day of week is 0 (Sunday) to 6 and day is the
// week of the month, 1 to 5, where 5 means the last such weekday of the month.
struct SystemTime {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t DayOfWeek = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;

    bool operator==(const SystemTime&) const = default;
};

// One zone's yearly rule: UTC = local standard time + Bias (minutes), plus the standard or daylight
// bias in the matching part of the year.
struct TimeZoneInformation {
    static constexpr int TziSize = 44;
    static constexpr int MaxNameLength = 31;

    int32_t Bias = 0;
    QString StandardName;
    SystemTime StandardDate;
    int32_t StandardBias = 0;
    QString DaylightName;
    SystemTime DaylightDate;
    int32_t DaylightBias = 0;

    bool hasDaylightRule() const { return StandardDate.Month > 0 && DaylightDate.Month > 0; }

    // The 44-byte binary form: Bias, standard bias, daylight bias (32-bit little-endian), then the
    // standard date and the daylight date (eight 16-bit little-endian fields each). Names are not part of it.
    QByteArray toTziBytes() const;
    // Fills the biases and dates from the binary form; false (and nothing changed) unless exactly 44 bytes.
    bool readTziBytes(const QByteArray& bytes);

    bool operator==(const TimeZoneInformation&) const = default;
};

} // namespace pelm
