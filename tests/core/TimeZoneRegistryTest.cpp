/*
 * Checks TimeZoneRegistry: the yearly rules it reads from tzdata into TimeZoneInformation, the
 * 44-byte binary form of those rules and its read-back, the key list built from a Windows zone
 * mapping file plus tzdata, and the table of display resource numbers. Biases are in minutes west
 * of UTC, and change dates use the SystemTime week form.
 */
#include "core/TimeZoneRegistry.h"
#include "core/InternationalTimeController.h"
#include "support/TestSupport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pelm;

namespace {

// A UTC instant, used as the moment whose rules are read.
QDateTime utcAt(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// The same week-rule shape as in the conversion tests, with minutes added.
SystemTime rule(int month, int dayOfWeek, int week, int hour, int minute = 0)
{
    SystemTime st;
    st.Month = uint16_t(month);
    st.DayOfWeek = uint16_t(dayOfWeek);
    st.Day = uint16_t(week);
    st.Hour = uint16_t(hour);
    st.Minute = uint16_t(minute);
    return st;
}

// The expected biases and change dates of one zone; StandardBias is checked separately as 0 for
// every zone.
struct RuleCase {
    const char* zone;
    int bias;
    int daylightBias;
    SystemTime daylightDate;
    SystemTime standardDate;
};

} // namespace

TEST(TimeZoneRegistry, YearlyRulesAreReadFromTzdata)
{
    // New York's bias is 300 and Sydney's is -600, and Etc/GMT+12 lies twelve hours behind UTC,
    // giving 720. Lord Howe's daylight shift is only 30 minutes. Zones without daylight time leave
    // both dates at their defaults.
    const RuleCase cases[] = {
        { "Europe/London", 0, -60, rule(3, 0, 5, 1), rule(10, 0, 5, 2) },
        { "America/New_York", 300, -60, rule(3, 0, 2, 2), rule(11, 0, 1, 2) },
        { "Australia/Sydney", -600, -60, rule(10, 0, 1, 2), rule(4, 0, 1, 3) },
        { "Australia/Lord_Howe", -630, -30, rule(10, 0, 1, 2), rule(4, 0, 1, 2) },
        { "Asia/Kolkata", -330, 0, SystemTime(), SystemTime() },
        { "Etc/GMT+12", 720, 0, SystemTime(), SystemTime() },
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.zone);
        const TimeZoneInformation info = TimeZoneRegistry::informationFromTzdata(QTimeZone(c.zone), utcAt(2024, 6, 1));
        EXPECT_EQ(info.Bias, c.bias);
        EXPECT_EQ(info.StandardBias, 0);
        EXPECT_EQ(info.DaylightBias, c.daylightBias);
        EXPECT_EQ(info.DaylightDate, c.daylightDate);
        EXPECT_EQ(info.StandardDate, c.standardDate);
    }
}

TEST(TimeZoneRegistry, BinaryRuleHasTheFixedLayout)
{
    TimeZoneInformation info;
    info.Bias = -60;
    info.StandardBias = 0;
    info.DaylightBias = -60;
    info.StandardDate = rule(10, 0, 5, 3);
    info.DaylightDate = rule(3, 0, 5, 2);
    const QByteArray bytes = info.toTziBytes();
    // 44 bytes: three 4-byte biases followed by two 16-byte SystemTime values.
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes.left(12).toHex(), QByteArray("c4ffffff00000000c4ffffff"));
    // Standard date first: year 0, month 10, Sunday, week 5, 03:00.
    EXPECT_EQ(bytes.mid(12, 16).toHex(), QByteArray("00000a00000005000300000000000000"));
    EXPECT_EQ(bytes.mid(28, 16).toHex(), QByteArray("00000300000005000200000000000000"));

    TimeZoneInformation read;
    ASSERT_TRUE(read.readTziBytes(bytes));
    EXPECT_EQ(read, info);
    // Only exactly 44 bytes are accepted; one byte short or one extra fails.
    EXPECT_FALSE(read.readTziBytes(bytes.left(43)));
    EXPECT_FALSE(read.readTziBytes(bytes + '\0'));
}

TEST(TimeZoneRegistry, KeysComeFromWindowsZonesAndTzdata)
{
    // Reads the system's zone mapping file, with the tzdata rules in force now.
    const TimeZoneRegistry registry = TimeZoneRegistry::fromTzdata(
        InternationalTimeController::systemWindowsZonesPath(), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(registry.Opened);
    ASSERT_GT(registry.Keys.size(), 120u);
    // Names ascend strictly when case is ignored, so no two names differ only by case.
    for (size_t i = 1; i < registry.Keys.size(); ++i)
        EXPECT_LT(registry.Keys[i - 1].Name.compare(registry.Keys[i].Name, Qt::CaseInsensitive), 0);

    const auto gmt = std::find_if(registry.Keys.begin(), registry.Keys.end(),
        [](const TimeZoneRegistryKey& key) { return key.Name == QLatin1String("GMT Standard Time"); });
    ASSERT_NE(gmt, registry.Keys.end());
    EXPECT_EQ(gmt->MuiDisplay.value_or(QString()), QStringLiteral("@tzres.dll,-2670"));
    EXPECT_EQ(gmt->Display.value_or(QString()), QStringLiteral("(UTC+00:00) GMT Standard Time"));
    EXPECT_EQ(gmt->Std.value_or(QString()), QStringLiteral("GMT Standard Time"));
    EXPECT_EQ(gmt->Dlt.value_or(QString()), QStringLiteral("GMT Daylight Time"));
    ASSERT_TRUE(gmt->Tzi.has_value());
    // Tzi holds the rules in the 44-byte binary form tested above.
    EXPECT_EQ(gmt->Tzi->size(), 44);
}

TEST(TimeZoneRegistry, UnreadableZoneListOpensNothing)
{
    testsupport::TempFolder folder;
    // A missing file or cut-off XML leaves Opened false.
    EXPECT_FALSE(TimeZoneRegistry::fromTzdata(folder.file("missing.xml"), QDateTime::currentDateTimeUtc()).Opened);
    ASSERT_TRUE(testsupport::writeFile(folder.file("broken.xml"), "<supplementalData><windowsZones>"));
    EXPECT_FALSE(TimeZoneRegistry::fromTzdata(folder.file("broken.xml"), QDateTime::currentDateTimeUtc()).Opened);
}

TEST(TimeZoneRegistry, WindowsNamesWithoutResourceNumberAreUnknown)
{
    // The lookup ignores case, and an unknown name gives 0.
    EXPECT_EQ(TimeZoneRegistry::displayResourceNumber(QStringLiteral("Pacific Standard Time")), 210);
    EXPECT_EQ(TimeZoneRegistry::displayResourceNumber(QStringLiteral("pacific standard time")), 210);
    EXPECT_EQ(TimeZoneRegistry::displayResourceNumber(QStringLiteral("No Such Standard Time")), 0);
}
