/*
 * Checks small shared helpers: the number-to-name tables, EventErrorCode's start state and Set,
 * TemporaryCountClass defaults, assignment and equality, StringToDateTimeByMask, and the
 * millisecond comparisons of date values. As the mask tests show, date values count days from
 * 1899-12-30, with the time of day as the fraction.
 */
#include "core/DateHelpers.h"
#include "core/EventErrorCode.h"
#include "core/NameTables.h"
#include "core/TemporaryCountClass.h"
#include "platform/ConvertError.h"

#include <gtest/gtest.h>

using pelm::DateTime;

TEST(NameTables, MapNumbersToNames)
{
    // Type -1 is a valid entry, and numbers outside the table on either side give "unknown".
    EXPECT_EQ(ApplicationTypeToString(-1), "PelmGlobal");
    EXPECT_EQ(ApplicationTypeToString(2), "PelmPull");
    EXPECT_EQ(ApplicationTypeToString(14), "PelmView");
    EXPECT_EQ(ApplicationTypeToString(19), "PelmTemp");
    EXPECT_EQ(ApplicationTypeToString(20), "unknown");
    EXPECT_EQ(ApplicationTypeToString(-2), "unknown");
    EXPECT_EQ(MessageStatusToString(4), "Not Authorised");
    // Out of range, MessageStatusToString returns an empty string rather than "unknown".
    EXPECT_EQ(MessageStatusToString(5), "");
    EXPECT_EQ(MessageStatusToString(-1), "");
    EXPECT_EQ(ClientTypeToString(0), "any");
    EXPECT_EQ(ClientTypeToString(13), "Optex AIO");
    EXPECT_EQ(ClientTypeToString(27), "Milesight");
    EXPECT_EQ(ClientTypeToString(28), "unknown");
}

TEST(EventErrorCode, StartsClearAndSetsBothFields)
{
    EventErrorCode e;
    // A fresh record starts with code 20001 and no message; Set replaces both fields.
    EXPECT_EQ(e.code, 20001);
    EXPECT_TRUE(e.message.isEmpty());
    e.Set(20017, "PelmPull.xml|disk full");
    EXPECT_EQ(e.code, 20017);
    EXPECT_EQ(e.message, "PelmPull.xml|disk full");
}

TEST(TemporaryCountClass, NewRowAndCopy)
{
    Brindlecot::TemporaryCountClass row;
    EXPECT_EQ(row.Colour, 0xFFFFFF);
    EXPECT_TRUE(row.Complete);
    EXPECT_TRUE(row.HasReportData);
    EXPECT_FALSE(row.HasCounts);
    // A new row has every count at zero.
    for (const auto& array : row.Counts)
        for (int v : array)
            EXPECT_EQ(v, 0);
    row.Counts[0][0] = 5;
    row.Counts[2][7] = 9;
    row.ReservedValues[3] = 4;
    row.DisplayText = "08:00";
    row.TypeLetter = "X";
    Brindlecot::TemporaryCountClass copy;
    // Assignment carries over every field set above, so == holds.
    copy = row;
    EXPECT_TRUE(copy == row);
    // ins() gives 5, the only nonzero value put into Counts[0].
    EXPECT_EQ(copy.ins(), 5);
}

TEST(StringToDateTimeByMask, ReadsTextsByMask)
{
    struct Case {
        const char* text;
        const char* mask;
        bool ok;
        const char* expected; // yyyy-mm-dd hh:nn:ss.zzz
    };
    // Masks work in either letter case, and a separator in the text need not match the mask's, as
    // "T" against " " shows. "xx" in the minutes reads as 0 instead of failing. An impossible date
    // or hour, a text too short, or a mask longer than the text returns false. An empty text and
    // mask succeed with 0, the epoch itself.
    const Case cases[] = {
        { "20231124080530", "yyyymmddhhnnss", true, "2023-11-24 08:05:30.000" },
        { "2023-11-24T08:05:30", "YYYY-MM-DD HH:NN:SS", true, "2023-11-24 08:05:30.000" },
        { "2023-11-24 08:05:30", "YYYY-MM-DD HH:NN:SS", true, "2023-11-24 08:05:30.000" },
        { "20231124080530123", "YYYYMMDDHHNNSSZZZ", true, "2023-11-24 08:05:30.123" },
        { "2023-11-24", "YYYY-MM-DD", true, "2023-11-24 00:00:00.000" },
        { "2023-11-24 08:xx:30", "YYYY-MM-DD HH:NN:SS", true, "2023-11-24 08:00:30.000" },
        { "2023-02-30", "YYYY-MM-DD", false, nullptr },
        { "2023-11-24 24:00:00", "YYYY-MM-DD HH:NN:SS", false, nullptr }, { "2023-11-2", "YYYY-MM-DD", false, nullptr },
        { "2023-11-24", "YYYY-MM-DDX", false, nullptr },
        { "", "", true, "1899-12-30 00:00:00.000" }, // no letters: the time 00:00 alone
    };
    // result starts at -5 as a marker, because a failed parse must leave it untouched.
    for (const auto& c : cases) {
        double result = -5;
        EXPECT_EQ(StringToDateTimeByMask(c.text, c.mask, result), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(DateTime(result).format("yyyy-mm-dd hh:nn:ss.zzz"), c.expected) << c.text;
        else
            EXPECT_EQ(result, -5) << c.text;
    }
}

TEST(StringToDateTimeByMask, TimeOnlyMaskAndConversionError)
{
    double result = 0;
    ASSERT_TRUE(StringToDateTimeByMask("12:30", "HH:NN", result));
    // 12 hours is half a day, and 30 minutes adds 30 of the day's 1440 minutes.
    EXPECT_DOUBLE_EQ(result, 0.5 + 30.0 / 1440.0);
    // A year with a non-digit inside throws ConvertError instead of returning false.
    EXPECT_THROW(StringToDateTimeByMask("20x3-11-24", "YYYY-MM-DD", result), pelm::ConvertError);
}

TEST(CompareDateTimes, ComparesToTheRoundedMillisecond)
{
    const double a = DateTime::encodeDateTime(2023, 11, 24, 8, 5, 0, 1);
    const double b = DateTime::encodeDateTime(2023, 11, 24, 8, 5, 0, 2);
    EXPECT_EQ(CompareDateTimes(a, b), -1);
    EXPECT_EQ(CompareDateTimes(b, a), 1);
    EXPECT_EQ(CompareDateTimes(a, a), 0);
    // 0.4 ms, in day units, rounds away at the millisecond, so the two values compare equal.
    EXPECT_EQ(CompareDateTimes(a, a + 0.4 / 86400000.0), 0);
    Brindlecot::TemporaryCountClass early, late;
    early.StartDateTime = a;
    late.StartDateTime = b;
    // CompareByDateTime compares the StartDateTime of the two rows and returns a negative number
    // when the first is earlier.
    EXPECT_LT(CompareByDateTime(&early, &late), 0);
}
