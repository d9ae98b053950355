/*
 * Checks pelm::DateTime, which stores a moment as a double: whole days counted from 1899-12-30,
 * plus the time of day as a fraction. The tests encode parts into that value and decode it back,
 * format it with masks, convert it to Unix time and QDateTime, and step it by months.
 */
#include "platform/DateTime.h"
#include <QLocale>

#include <gtest/gtest.h>

using pelm::DateTime;

TEST(DateTime, EncodesKnownDayNumbers)
{
    EXPECT_DOUBLE_EQ(DateTime::encodeDate(1899, 12, 30).value(), 0.0);
    // 1899-12-31 is day 1, so 1900-01-01 is day 2; noon adds 0.5, as the last line shows.
    EXPECT_DOUBLE_EQ(DateTime::encodeDate(1900, 1, 1).value(), 2.0);
    EXPECT_DOUBLE_EQ(DateTime::encodeDate(1970, 1, 1).value(), 25569.0);
    EXPECT_DOUBLE_EQ(DateTime::encodeDate(2000, 2, 29).value(), 36585.0);
    EXPECT_DOUBLE_EQ(DateTime::encodeDateTime(2023, 11, 24, 12).value(), 45254.5);
}

TEST(DateTime, RejectsInvalidParts)
{
    struct Case {
        int y, m, d, h, n, s, z;
    };
    // 1900 is not a leap year, and only years 1 to 9999 are valid. Hour, minute, second and
    // millisecond must stay below 24, 60, 60 and 1000.
    const Case cases[] = { { 2023, 2, 29, 0, 0, 0, 0 }, { 2023, 13, 1, 0, 0, 0, 0 }, { 2023, 0, 1, 0, 0, 0, 0 },
        { 2023, 4, 31, 0, 0, 0, 0 }, { 1900, 2, 29, 0, 0, 0, 0 }, { 2023, 1, 1, 24, 0, 0, 0 },
        { 2023, 1, 1, 0, 60, 0, 0 }, { 2023, 1, 1, 0, 0, 60, 0 }, { 2023, 1, 1, 0, 0, 0, 1000 },
        { 0, 1, 1, 0, 0, 0, 0 }, { 10000, 1, 1, 0, 0, 0, 0 } };
    for (const auto& c : cases) {
        // The output starts at 7.0, so each failed call can be seen to leave it unchanged.
        DateTime r(7.0);
        EXPECT_FALSE(DateTime::tryEncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z, r)) << c.y << "-" << c.m;
        EXPECT_DOUBLE_EQ(r.value(), 7.0);
    }
}

TEST(DateTime, DecodeRoundsMillisecondsWithCarry)
{
    // 0.4 ms before the end of 2023-12-31 rounds up to a whole day of milliseconds, and the carry
    // moves the date and year on to 2024-01-01 00:00:00.000.
    const DateTime almostMidnight(DateTime::encodeDate(2023, 12, 31).value() + (86400000.0 - 0.4) / 86400000.0);
    const auto p = almostMidnight.decode();
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.hour, 0);
    EXPECT_EQ(p.msec, 0);

    const auto q = DateTime::encodeDateTime(2023, 11, 24, 8, 5, 0, 1).decode();
    EXPECT_EQ(q.hour, 8);
    EXPECT_EQ(q.minute, 5);
    EXPECT_EQ(q.second, 0);
    EXPECT_EQ(q.msec, 1);
    EXPECT_EQ(q.dayOfWeek, 5); // a Friday
}

TEST(DateTime, NegativeValuesCountTheTimeForward)
{
    // -1.25 is 1899-12-29 06:00 in the stored form.
    const auto p = DateTime(-1.25).decode();
    EXPECT_EQ(p.year, 1899);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 6);
    DateTime r;
    // The integer part gives the day and the fraction the time after that day's midnight, so day
    // -1 plus 0.25 of a day (6 h) encodes as -1.25, where plain addition would give -0.75.
    ASSERT_TRUE(DateTime::tryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, r));
    EXPECT_DOUBLE_EQ(r.value(), -1.25);
}

TEST(DateTime, FormatsMasks)
{
    const DateTime dt = DateTime::encodeDateTime(2023, 1, 5, 7, 8, 9, 45);
    // Mask letters match in either case. "mm" after an hour part means minutes, "zzz" is
    // three-digit milliseconds, a single "d" or "m" drops the leading zero, "yy" keeps two digits,
    // and text in either kind of quote is copied as it stands.
    EXPECT_EQ(dt.format("yyyy-mm-dd hh:nn:ss"), "2023-01-05 07:08:09");
    EXPECT_EQ(dt.format("YYYYMMDDHHNNSS"), "20230105070809");
    EXPECT_EQ(dt.format("yyyymmddhhnnsszzz"), "20230105070809045");
    EXPECT_EQ(dt.format("yyyymm"), "202301");
    EXPECT_EQ(dt.format("hh:mm"), "07:08");
    EXPECT_EQ(dt.format("d/m/yy"), "5/1/23");
    EXPECT_EQ(dt.format("'T'hh\"h\""), "T07h");
}

// Day and month names follow the language of the system the program runs on; numbers never do.
TEST(DateTime, NamesFollowTheSystemLanguage)
{
    const QLocale before;
    struct Case {
        QLocale locale;
        const char* expected;
    };
    const DateTime dt = DateTime::encodeDateTime(2023, 1, 5, 7, 8, 9, 45);
    for (const Case& c : { Case { QLocale::c(), "Thursday 05 January 2023 / Thu Jan" },
             Case { QLocale(QLocale::English, QLocale::UnitedKingdom), "Thursday 05 January 2023 / Thu Jan" },
             Case { QLocale(QLocale::French, QLocale::France), "jeudi 05 janvier 2023 / jeu. janv." } }) {
        // The default locale is switched for each case and restored after the loop, so later tests
        // see the locale they started with.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(dt.format("dddd dd mmmm yyyy / ddd mmm"), QString::fromUtf8(c.expected))
            << c.locale.name().toStdString();
        EXPECT_EQ(dt.format("yyyy-mm-dd hh:nn:ss"), "2023-01-05 07:08:09");
    }
    QLocale::setDefault(before);
}

TEST(DateTime, UnixTimeHasNoZoneShift)
{
    // One day after the epoch is 86400 seconds, whatever the local zone.
    EXPECT_EQ(DateTime::encodeDate(1970, 1, 2).toUnixTime(), 86400);
    EXPECT_EQ(DateTime::fromUnixTime(1700000000).format("yyyy-mm-dd hh:nn:ss"), "2023-11-14 22:13:20");
}

TEST(DateTime, AddMonthsClampsToTheMonthEnd)
{
    // 2024 is a leap year, so 31 January plus one month clamps to 29 February.
    EXPECT_EQ(DateTime::encodeDate(2024, 1, 31).addMonths(1).format("yyyy-mm-dd"), "2024-02-29");
    EXPECT_EQ(DateTime::encodeDate(2024, 12, 15).addMonths(1).format("yyyy-mm-dd"), "2025-01-15");
    EXPECT_EQ(DateTime::encodeDate(2024, 1, 15).addMonths(-1).format("yyyy-mm-dd"), "2023-12-15");
}

TEST(DateTime, QDateTimeRoundTrip)
{
    const DateTime dt = DateTime::encodeDateTime(2024, 3, 31, 2, 30, 15, 500);
    EXPECT_DOUBLE_EQ(DateTime::fromQDateTime(dt.toQDateTime()).value(), dt.value());
}
