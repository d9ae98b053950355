#include "StoreFixture.h"

using pelm::DateTime;

namespace {

class CalendarDay : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    PelmCalendarDayClass dayOf(int year, int month, int day)
    {
        PelmCalendarDayClass result;
        QString error;
        EXPECT_TRUE(store->GetCalendarDay(1, result, DateTime::encodeDate(year, month, day), error));
        EXPECT_TRUE(error.isEmpty());
        return result;
    }

    std::unique_ptr<FileHandler> store;
};

}

TEST_F(CalendarDay, WeekNumbersAroundTheTurnOfTheYear)
{
    struct Case {
        int year, month, day;
        int dayOfWeek, weekOfYear, weekOfMonth;
    };
    const Case cases[] = {
        { 2020, 12, 31, 4, 53, 5 }, // a Thursday: last week of 2020
        { 2021, 1, 1, 5, 53, 5 }, // a Friday, still in that week and in December's last week
        { 2021, 1, 3, 7, 53, 5 }, { 2021, 1, 4, 1, 1, 1 }, { 2024, 12, 29, 7, 52, 4 },
        { 2024, 12, 30, 1, 1, 1 }, // the month ends on a Tuesday: its last days belong to January's week 1
        { 2024, 12, 31, 2, 1, 1 }, { 2025, 1, 1, 3, 1, 1 }, { 2015, 12, 31, 4, 53, 5 }, { 2016, 1, 3, 7, 53, 5 },
        { 2026, 1, 1, 4, 1, 1 }, // a Thursday starts week 1
        { 2027, 1, 1, 5, 53, 5 }, { 2018, 12, 31, 1, 1, 1 }, // a Monday at the month's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1-%2-%3").arg(c.year).arg(c.month).arg(c.day).toStdString());
        const PelmCalendarDayClass d = dayOf(c.year, c.month, c.day);
        EXPECT_EQ(d.DayOfWeek, c.dayOfWeek);
        EXPECT_EQ(d.WeekOfYear, c.weekOfYear);
        EXPECT_EQ(d.WeekOfMonth, c.weekOfMonth);
        EXPECT_EQ(d.MonthOfYear, c.month);
        EXPECT_EQ(d.Year, c.year);
        EXPECT_EQ(d.MonthYear, c.year);
    }
}

TEST_F(CalendarDay, WeekOfMonthRule)
{
    // Each week belongs to the month that holds its Thursday.
    struct Case {
        int year, month, day, week;
    };
    const Case cases[] = {
        { 2024, 5, 1, 1 }, // Wednesday 1 May: its week's Thursday is 2 May
        { 2024, 5, 5, 1 },
        { 2024, 5, 6, 2 },
        { 2024, 5, 31, 5 }, // Friday; the month ends on a Friday, so no hand-over
        { 2024, 6, 1, 5 }, // Saturday 1 June lies in May's last week
        { 2024, 6, 2, 5 },
        { 2024, 6, 3, 1 },
        { 2024, 9, 30, 1 }, // Monday 30 September: October's week 1
        { 2024, 9, 29, 4 },
        { 2024, 2, 1, 1 }, // Thursday 1 February
        { 2024, 2, 29, 5 }, // leap day, a Thursday
        { 2021, 2, 28, 4 }, // February of 2021: four whole weeks
        { 2021, 3, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1-%2-%3").arg(c.year).arg(c.month).arg(c.day).toStdString());
        EXPECT_EQ(dayOf(c.year, c.month, c.day).WeekOfMonth, c.week);
    }
}

TEST_F(CalendarDay, OtherNumbers)
{
    const PelmCalendarDayClass may = dayOf(2023, 5, 15);
    EXPECT_EQ(may.DayOfQuarter, 45);
    EXPECT_EQ(may.DayOfMonthYear, 135);
    EXPECT_EQ(may.QuarterOfYear, 2);
    EXPECT_EQ(may.DayOfMonth, 15);
    EXPECT_EQ(may.DayOfWeek, 1);
    EXPECT_EQ(may.WeekDay, "Y");
    EXPECT_EQ(may.QuarterYear, 2023);
    EXPECT_EQ(may.CalendarKey, 1);
    for (const int zero : { may.DayOfPeriod, may.DayOfWeekYear, may.DayOfPeriodYear, may.DayOfQuarterYear,
             may.WeekOfPeriod, may.WeekOfQuarter, may.PeriodOfYear, may.WeekYear, may.PeriodYear, may.WeekYearIndex,
             may.MonthYearIndex, may.PeriodYearIndex, may.QuarterYearIndex })
        EXPECT_EQ(zero, 0);

    EXPECT_EQ(dayOf(2024, 5, 15).DayOfQuarter, 45); // leap years count from 1 April too
    EXPECT_EQ(dayOf(2024, 12, 31).DayOfMonthYear, 366);
    EXPECT_EQ(dayOf(2024, 12, 31).QuarterOfYear, 4);
    EXPECT_EQ(dayOf(2024, 1, 1).DayOfQuarter, 1);

    const PelmCalendarDayClass saturday = dayOf(2024, 3, 16);
    EXPECT_EQ(saturday.DayOfWeek, 6);
    EXPECT_EQ(saturday.WeekDay, "N");
    const PelmCalendarDayClass friday = dayOf(2024, 3, 15);
    EXPECT_EQ(friday.DayOfWeek, 5);
    EXPECT_EQ(friday.WeekDay, "Y");
}

TEST_F(CalendarDay, TimeOfDayAndOtherCalendars)
{
    const double noon = DateTime::encodeDateTime(2021, 1, 1, 12, 30).value();
    PelmCalendarDayClass day;
    QString error;
    ASSERT_TRUE(store->GetCalendarDay(1, day, noon, error));
    EXPECT_DOUBLE_EQ(day.CalendarDateKey, noon);
    EXPECT_EQ(day.WeekOfYear, 53);
    EXPECT_EQ(day.DayOfMonth, 1);

    PelmCalendarDayClass other;
    other.DayOfWeek = 9;
    other.WeekDay = "?";
    ASSERT_TRUE(store->GetCalendarDay(2, other, noon, error));
    EXPECT_EQ(other.CalendarKey, 2);
    EXPECT_DOUBLE_EQ(other.CalendarDateKey, noon);
    EXPECT_EQ(other.DayOfWeek, 9);
    EXPECT_EQ(other.WeekDay, "?");
    EXPECT_EQ(other.Year, 0);
    EXPECT_TRUE(error.isEmpty());
}
