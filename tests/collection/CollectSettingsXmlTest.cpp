/*
 * Checks that collectxml reads date-time and time-of-day text by fixed character positions rather
 * than by separators. It rejects fields out of range, text that is too short and single-digit
 * hours, and checks formatting back to text. Each case table is looped, and a failing case prints
 * its input.
 */
#include "collection/CollectSettingsXml.h"

#include <gtest/gtest.h>

namespace {

TEST(CollectSettingsXml, DateTimeIsReadByPosition)
{
    // Rows that should not parse leave expected default-constructed; 2023-02-29 fails because 2023
    // is not a leap year.
    const struct {
        QString text;
        bool valid;
        pelm::DateTime expected;
    } cases[] = {
        { QStringLiteral("2023-11-24 16:30:39"), true, pelm::DateTime::encodeDateTime(2023, 11, 24, 16, 30, 39) },
        // The characters between the parts may be anything.
        { QStringLiteral("2023/11/24T16.30.39"), true, pelm::DateTime::encodeDateTime(2023, 11, 24, 16, 30, 39) },
        { QStringLiteral("1899-12-31 00:00:00"), true, pelm::DateTime(1.0) },
        { QStringLiteral("2023-13-02 12:00:02"), false, {} },
        { QStringLiteral("2023-02-29 12:00:00"), false, {} },
        { QStringLiteral("2023-11-24 24:00:00"), false, {} },
        { QStringLiteral("2023-11-24"), false, {} },
        { QStringLiteral("2023-11-24 1:30:39"), false, {} },
        { QStringLiteral("no date at all here"), false, {} },
        { QString(), false, {} },
    };
    for (const auto& c : cases) {
        const auto parsed = collectxml::dateTimeByPosition(c.text);
        // ASSERT ends the test on a mismatch, so parsed is never dereferenced when empty.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text.toStdString();
        if (c.valid) {
            EXPECT_EQ(parsed->value(), c.expected.value()) << c.text.toStdString();
        }
    }
    // A value of 1.0 is 1899-12-31 at midnight in both directions, matching the parse row above.
    EXPECT_EQ(collectxml::dateTimeText(pelm::DateTime(1.0)), QStringLiteral("1899-12-31 00:00:00"));
}

TEST(CollectSettingsXml, TimeOfDayIsReadByPosition)
{
    const struct {
        QString text;
        int minutes; // -1: not readable
    } cases[] = {
        { QStringLiteral("08:30"), 8 * 60 + 30 },
        { QStringLiteral("23:59"), 23 * 60 + 59 },
        { QStringLiteral("00:00"), 0 },
        { QStringLiteral("7:30"), -1 },
        { QStringLiteral("24:00"), -1 },
        { QStringLiteral("12:60"), -1 },
        { QStringLiteral("ab:cd"), -1 },
        { QString(), -1 },
    };
    for (const auto& c : cases) {
        const auto parsed = collectxml::timeOfDayByPosition(c.text);
        ASSERT_EQ(parsed.has_value(), c.minutes >= 0) << c.text.toStdString();
        if (parsed) {
            // value() is a fraction of a day, so times 1440 gives minutes; for example, 08:30 is
            // 510/1440, about 0.354.
            EXPECT_NEAR(parsed->value() * 1440.0, c.minutes, 1e-6);
            // Every readable case is two-digit and zero-padded, so formatting must reproduce the
            // input exactly.
            EXPECT_EQ(collectxml::timeOfDayText(*parsed), c.text);
        }
    }
}

} // namespace
