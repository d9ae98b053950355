/*
 * Checks InternationalTimeController's rule-based conversions against Qt's tzdata. Each zone's
 * TimeZoneInformation is built for one year by TimeZoneRegistry::informationFromTzdata.
 * TransitionDate, UtcToZoneLocal and ZoneLocalToUtc are then compared with what QTimeZone reports,
 * every quarter hour of whole years and in fixed cases around the changes. Results are compared as
 * text down to the millisecond. The last tests cover dates before the DateTime epoch, and broken
 * rules or times for which the controller clears its ok flag.
 */
#include "core/InternationalTimeController.h"
#include "core/TimeZoneRegistry.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pelm;

namespace {

using Controller = InternationalTimeController;

// Builds a DateTime from calendar fields, with no zone attached.
DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return DateTime::encodeDateTime(year, month, day, hour, minute, second);
}

// Includes milliseconds, so comparisons are exact and failure messages show the full value.
QString text(DateTime value) { return value.format(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz")); }

// A yearly rule in SystemTime form: Day holds the week of the month (1 to 4, or 5 for the last),
// and DayOfWeek counts from 0 for Sunday, as the cases below confirm.
SystemTime rule(int month, int dayOfWeek, int week, int hour)
{
    SystemTime st;
    st.Month = uint16_t(month);
    st.DayOfWeek = uint16_t(dayOfWeek);
    st.Day = uint16_t(week);
    st.Hour = uint16_t(hour);
    return st;
}

// Reads the zone's rules from tzdata at 1 July UTC of the year.
TimeZoneInformation rulesOf(const char* zone, int year)
{
    return TimeZoneRegistry::informationFromTzdata(
        QTimeZone(zone), QDateTime(QDate(year, 7, 1), QTime(0, 0), QTimeZone::utc()));
}

constexpr int64_t MSecsPerMinute = 60000;

// The zones the conversions are checked on: both hemispheres, a half-hour daylight shift, no daylight.
// A fixed year and the running one, whose rules are the ones the zone table carries.
const int CheckedYears[] = { 2024, QDate::currentDate().year() };

const char* const CheckedZones[]
    = { "Europe/London", "America/New_York", "Australia/Sydney", "Australia/Lord_Howe", "Asia/Kolkata" };

} // namespace

TEST(TimeZoneConversion, TransitionDatesFollowTheWeekRule)
{
    struct Case {
        SystemTime rule;
        int year;
        DateTime expected;
    };
    // The cases work out as follows. September 2024 has Sundays on 1, 8, 15, 22 and 29, so week 4
    // is the 22nd and not the last. February 2024 has five Thursdays, ending on the 29th. February
    // 2023 has only four (2, 9, 16 and 23), so week 5 falls back to the last one, the 23rd.
    const Case cases[] = {
        { rule(3, 0, 5, 1), 2024, at(2024, 3, 31, 1) }, // last Sunday of March
        { rule(10, 0, 1, 2), 2024, at(2024, 10, 6, 2) }, // first Sunday of October
        { rule(3, 0, 2, 2), 2024, at(2024, 3, 10, 2) }, // second Sunday of March
        { rule(9, 0, 4, 0), 2024, at(2024, 9, 22) }, // fourth, not last
        { rule(9, 0, 5, 0), 2024, at(2024, 9, 29) },
        { rule(2, 4, 5, 23), 2024, at(2024, 2, 29, 23) }, // last Thursday of a leap February
        { rule(2, 4, 5, 23), 2023, at(2023, 2, 23, 23) }, { rule(4, 5, 1, 0), 2026, at(2026, 4, 3) }, // first Friday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.expected).toStdString());
        EXPECT_EQ(text(Controller::TransitionDate(c.rule, c.year)), text(c.expected));
    }
    // The rule's minutes, seconds and milliseconds carry into the result.
    SystemTime withTime = rule(3, 0, 5, 1);
    withTime.Minute = 30;
    withTime.Second = 15;
    withTime.Milliseconds = 250;
    EXPECT_EQ(text(Controller::TransitionDate(withTime, 2024)), "2024-03-31 01:30:15.250");
    // Month 13 or day of week 7 is out of range and gives the value 0.0.
    EXPECT_EQ(Controller::TransitionDate(rule(13, 0, 1, 0), 2024).value(), 0.0);
    EXPECT_EQ(Controller::TransitionDate(rule(3, 7, 1, 0), 2024).value(), 0.0);
}

// Every quarter hour of the year (and a day either side), UTC to zone time agrees with tzdata.
TEST(TimeZoneConversion, UtcToZoneTimeAgreesWithTzdataAllYear)
{
    for (const int year : CheckedYears)
        for (const char* name : CheckedZones) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(year));
            const QTimeZone zone(name);
            const TimeZoneInformation info = rulesOf(name, year);
            int failures = 0;
            // The range starts a day before the year and ends a day after it, so changes near the
            // year's ends are covered for zones both ahead of and behind UTC.
            QDateTime utc(QDate(year - 1, 12, 31), QTime(0, 0), QTimeZone::utc());
            const QDateTime end(QDate(year + 1, 1, 2), QTime(0, 0), QTimeZone::utc());
            // Stops after five mismatches per zone and year to keep the output short.
            for (; utc < end && failures < 5; utc = utc.addSecs(15 * 60)) {
                const QDateTime local = utc.toTimeZone(zone);
                // The zone's wall time is relabelled as UTC so that its date and time fields carry
                // into the DateTime unshifted.
                const DateTime expected
                    = DateTime::fromQDateTime(QDateTime(local.date(), local.time(), QTimeZone::utc()));
                bool ok = false;
                const DateTime actual = Controller::UtcToZoneLocal(info, DateTime::fromQDateTime(utc), &ok);
                EXPECT_TRUE(ok);
                if (text(actual) != text(expected)) {
                    ++failures;
                    ADD_FAILURE() << "UTC " << utc.toString(Qt::ISODate).toStdString() << ": "
                                  << text(actual).toStdString() << " instead of " << text(expected).toStdString();
                }
            }
        }
}

// Every quarter hour of the zone's wall clock converts to UTC as tzdata says where the reading is
// unique; a reading in the skipped spring hour or the repeated autumn hour is taken as daylight time.
TEST(TimeZoneConversion, ZoneTimeToUtcAgreesWithTzdataAllYear)
{
    for (const int year : CheckedYears)
        for (const char* name : CheckedZones) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(year));
            const QTimeZone zone(name);
            const TimeZoneInformation info = rulesOf(name, year);
            // Biases are minutes west of UTC, so the offsets east in seconds are the negated sums
            // times 60. For New York, Bias 300 gives -18000 for standard time and, with
            // DaylightBias -60, -14400 for daylight time.
            const int standardOffset = -(info.Bias + info.StandardBias) * 60;
            const int daylightOffset = -(info.Bias + info.DaylightBias) * 60;
            int failures = 0;
            int skipped = 0;
            int repeated = 0;
            for (DateTime local = at(year, 1, 1); local < at(year + 1, 1, 1) && failures < 5;
                 local = fromMilliseconds(toMilliseconds(local) + 15 * MSecsPerMinute)) {
                const QDateTime wall = local.toQDateTime();
                const QDateTime asUtc(wall.date(), wall.time(), QTimeZone::utc());
                // Which readings of the wall clock tzdata allows: as standard time, as daylight time.
                const QDateTime standardUtc = asUtc.addSecs(-standardOffset);
                const QDateTime daylightUtc = asUtc.addSecs(-daylightOffset);
                // A reading is valid as standard time when the instant it implies really has the
                // standard offset in tzdata; the same test applies to daylight time.
                const bool standardValid = zone.offsetFromUtc(standardUtc) == standardOffset;
                // In a zone with no shift the two offsets are equal, so daylight never counts as a
                // separate reading there.
                const bool daylightValid
                    = daylightOffset != standardOffset && zone.offsetFromUtc(daylightUtc) == daylightOffset;
                // When both readings are valid (a repeated hour), daylight is chosen; when neither
                // is (a skipped hour), daylight is used as well.
                QDateTime expected = standardValid ? standardUtc : daylightUtc;
                if (daylightValid)
                    expected = daylightUtc;
                skipped += !standardValid && !daylightValid;
                repeated += standardValid && daylightValid;

                bool ok = false;
                const DateTime actual = Controller::ZoneLocalToUtc(info, local, &ok);
                EXPECT_TRUE(ok);
                const DateTime wanted = DateTime::fromQDateTime(expected);
                if (text(actual) != text(wanted)) {
                    ++failures;
                    ADD_FAILURE() << "local " << text(local).toStdString() << ": " << text(actual).toStdString()
                                  << " instead of " << text(wanted).toStdString();
                }
            }
            if (info.hasDaylightRule()) {
                // The year has one skipped and one repeated span of wall-clock time.
                const int shiftQuarters = (daylightOffset - standardOffset) / (15 * 60);
                EXPECT_EQ(skipped, shiftQuarters);
                EXPECT_EQ(repeated, shiftQuarters);
            }
        }
}

TEST(TimeZoneConversion, SkippedAndRepeatedHoursReadAsDaylightTime)
{
    struct Case {
        const char* zone;
        DateTime local;
        DateTime utc;
    };
    // In London, 01:30 on 31 March is skipped and is read as UTC+1, giving 00:30 UTC. 01:30 on 27
    // October occurs twice, and the daylight reading gives 00:30 UTC again. Sydney's summer runs
    // over the new year, so 31 December is still UTC+11.
    const Case cases[] = {
        { "Europe/London", at(2024, 3, 31, 0, 59, 59), at(2024, 3, 31, 0, 59, 59) },
        { "Europe/London", at(2024, 3, 31, 1, 30), at(2024, 3, 31, 0, 30) }, // skipped
        { "Europe/London", at(2024, 3, 31, 2, 0), at(2024, 3, 31, 1, 0) },
        { "Europe/London", at(2024, 10, 27, 1, 30), at(2024, 10, 27, 0, 30) }, // repeated: first occurrence
        { "Europe/London", at(2024, 10, 27, 2, 0), at(2024, 10, 27, 2, 0) },
        { "America/New_York", at(2024, 3, 10, 2, 30), at(2024, 3, 10, 6, 30) }, // skipped
        { "America/New_York", at(2024, 11, 3, 1, 30), at(2024, 11, 3, 5, 30) }, // repeated
        { "Australia/Sydney", at(2024, 10, 6, 2, 30), at(2024, 10, 5, 15, 30) }, // skipped
        { "Australia/Sydney", at(2024, 4, 7, 2, 30), at(2024, 4, 6, 15, 30) }, // repeated
        { "Australia/Sydney", at(2024, 4, 7, 3, 0), at(2024, 4, 6, 17, 0) },
        { "Australia/Sydney", at(2024, 12, 31, 23, 0), at(2024, 12, 31, 12, 0) }, // summer across the new year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + text(c.local).toStdString());
        EXPECT_EQ(text(Controller::ZoneLocalToUtc(rulesOf(c.zone, 2024), c.local)), text(c.utc));
    }
}

TEST(TimeZoneConversion, ChangesHappenAtTheRightUtcMoment)
{
    const TimeZoneInformation london = rulesOf("Europe/London", 2024);
    // London's spring change happens at 01:00 UTC: one second before it, local time equals UTC,
    // and at the change the clock reads 02:00.
    EXPECT_EQ(text(Controller::UtcToZoneLocal(london, at(2024, 3, 31, 0, 59, 59))), "2024-03-31 00:59:59.000");
    EXPECT_EQ(text(Controller::UtcToZoneLocal(london, at(2024, 3, 31, 1, 0))), "2024-03-31 02:00:00.000");
    // In autumn, 00:59:59 UTC is still 01:59:59 daylight time, and 01:00 UTC is 01:00 standard
    // time, so local time steps back an hour.
    EXPECT_EQ(text(Controller::UtcToZoneLocal(london, at(2024, 10, 27, 0, 59, 59))), "2024-10-27 01:59:59.000");
    EXPECT_EQ(text(Controller::UtcToZoneLocal(london, at(2024, 10, 27, 1, 0))), "2024-10-27 01:00:00.000");
    const TimeZoneInformation sydney = rulesOf("Australia/Sydney", 2024);
    // Sydney returns to standard time at 16:00 UTC on 6 April, when 02:59:59 daylight time is
    // followed by 02:00 standard time.
    EXPECT_EQ(text(Controller::UtcToZoneLocal(sydney, at(2024, 4, 6, 15, 59, 59))), "2024-04-07 02:59:59.000");
    EXPECT_EQ(text(Controller::UtcToZoneLocal(sydney, at(2024, 4, 6, 16, 0))), "2024-04-07 02:00:00.000");
}

TEST(TimeZoneConversion, TimesBeforeTheDateTimeEpochConvertForward)
{
    // Before 1899-12-30 the stored value counts the time of day away from zero.
    EXPECT_EQ(text(Controller::UtcToZoneLocal(rulesOf("Asia/Kolkata", 2024), at(1850, 6, 1, 22, 0))),
        "1850-06-02 03:30:00.000");
    // Under the 2024 rules, 1 July is daylight time in New York (UTC-4), so 22:00 local is 02:00
    // UTC on the next day.
    EXPECT_EQ(text(Controller::ZoneLocalToUtc(rulesOf("America/New_York", 2024), at(1850, 7, 1, 22, 0))),
        "1850-07-02 02:00:00.000");
    // The week rule still finds the last Sunday of March in 1850, the 31st.
    EXPECT_EQ(text(Controller::TransitionDate(rule(3, 0, 5, 1), 1850)), "1850-03-31 01:00:00.000");
}

TEST(TimeZoneConversion, BrokenRulesAndOutOfRangeTimesFail)
{
    TimeZoneInformation broken = rulesOf("Europe/London", 2024);
    broken.StandardDate.Month = 0; // daylight start without an end
    bool ok = true;
    // ok is set to true first, so the check passes only if the call clears it.
    Controller::UtcToZoneLocal(broken, at(2024, 6, 1), &ok);
    EXPECT_FALSE(ok);
    ok = true;
    Controller::ZoneLocalToUtc(broken, at(2024, 6, 1), &ok);
    EXPECT_FALSE(ok);

    broken = rulesOf("Europe/London", 2024);
    // A day of week of 7 is out of range, as TransitionDate also shows.
    broken.DaylightDate.DayOfWeek = 7;
    ok = true;
    Controller::UtcToZoneLocal(broken, at(2024, 6, 1), &ok);
    EXPECT_FALSE(ok);

    // Here ok starts false, so the call must set it.
    ok = false;
    // Noon on 1 January 1601 converts, while the day before fails, so the accepted range begins
    // between these two times.
    Controller::UtcToZoneLocal(rulesOf("Asia/Kolkata", 2024), at(1601, 1, 1, 12), &ok);
    EXPECT_TRUE(ok);
    ok = true;
    Controller::UtcToZoneLocal(rulesOf("Asia/Kolkata", 2024), at(1600, 12, 31), &ok);
    EXPECT_FALSE(ok);
}
