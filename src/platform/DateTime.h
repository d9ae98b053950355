#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace pelm {

// A point in time as the stored formats keep it: days since 1899-12-30 with the time of day as the
// fraction. Values of this type are written into settings, archives and the database unchanged,
// so the arithmetic deliberately stays on the double rather than on QDateTime.
class DateTime {
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double value)
        : m_value(value)
    {
    }

    constexpr double value() const { return m_value; }
    constexpr operator double() const { return m_value; }

    static constexpr double UnixEpochDays = 25569.0; // 1970-01-01
    static constexpr int64_t MSecsPerDay = 86400000;

    // Encoding answers false for parts that do not form a valid date or time and leaves the result alone.
    static bool tryEncodeDate(int year, int month, int day, DateTime& result);
    static bool tryEncodeTime(int hour, int minute, int second, int msec, DateTime& result);
    static bool tryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
        DateTime& result);
    // Invalid parts give 0 (1899-12-30 00:00).
    static DateTime encodeDate(int year, int month, int day);
    static DateTime encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
        int msec = 0);

    struct Parts {
        int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
        int dayOfWeek = 7; // ISO: 1 Monday .. 7 Sunday
    };
    // Rounds to the nearest millisecond first, so 23:59:59.9996 decodes as the next day's midnight.
    Parts decode() const;

    static bool isLeapYear(int year);
    static int daysInMonth(int year, int month);

    DateTime datePart() const; // whole days; for negative values the day the value falls in
    DateTime timePart() const; // the fraction of the day, always 0 <= t < 1
    int isoDayOfWeek() const { return decode().dayOfWeek; }
    int year() const { return decode().year; }

    DateTime addDays(double days) const { return DateTime(m_value + days); }
    DateTime addHours(double h) const { return DateTime(m_value + h / 24.0); }
    DateTime addMinutes(double m) const { return DateTime(m_value + m / 1440.0); }
    DateTime addSeconds(double s) const { return DateTime(m_value + s / 86400.0); }
    DateTime addMSecs(double ms) const { return DateTime(m_value + ms / double(MSecsPerDay)); }
    DateTime addMonths(int months) const;

    // Seconds since 1970-01-01 00:00:00 of the same wall-clock reading (no zone shift).
    int64_t toUnixTime() const;
    static DateTime fromUnixTime(int64_t seconds);

    // Wall-clock conversions; the QDateTime is taken as it reads, without a zone shift.
    QDateTime toQDateTime() const;
    static DateTime fromQDateTime(const QDateTime& dt);

    // Format masks as the stored texts use them: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz,
    // "m" right after an hour means minutes, text in single or double quotes is copied, letter case of
    // the mask letters does not matter, every other character is copied. "/" and ":" stay as they are.
    QString format(const QString& mask) const;

    // "yyyy-mm-dd hh:nn:ss", the settings-file form.
    QString toSettingsText() const { return format(QStringLiteral("yyyy-mm-dd hh:nn:ss")); }

private:
    double m_value = 0.0;
};

// Milliseconds of a value rounded the way decoding rounds them.
int64_t toMilliseconds(DateTime dt);
DateTime fromMilliseconds(int64_t ms);

} // namespace pelm
