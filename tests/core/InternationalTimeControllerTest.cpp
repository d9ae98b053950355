/*
 * Tests InternationalTimeController by building controllers over fake registries, supplied as a
 * RegistrySource callback, and over windowsZones.xml files that the tests write themselves. The
 * checks cover which registry keys become zones, how the zone table is ordered, how IANA names map
 * to Windows zone names, and how NowInZone and FormatZoneTime turn a local time into a zone's
 * time. Tests that replace the clock through setClock must reset it to nullptr before they return,
 * because the clock is shared by every later test. The last tests use the machine's own registry
 * and zone data and compare the results with Qt's tzdata.
 */
#include "core/InternationalTimeController.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pelm;

namespace {

using Controller = InternationalTimeController;

// Time parts default to midnight, so at(2024, 5, 1) is the start of that day.
DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return DateTime::encodeDateTime(year, month, day, hour, minute, second);
}

// Turns a time into text such as 2024-07-01 14:00:00, so a failing comparison prints a readable
// time.
QString text(DateTime value) { return value.format(QStringLiteral("yyyy-mm-dd hh:nn:ss")); }

// The Day field holds the week of the month, where 5 means the last week, and DayOfWeek 0 is
// Sunday, as londonRule uses them.
SystemTime rule(int month, int dayOfWeek, int week, int hour)
{
    SystemTime st;
    st.Month = uint16_t(month);
    st.DayOfWeek = uint16_t(dayOfWeek);
    st.Day = uint16_t(week);
    st.Hour = uint16_t(hour);
    return st;
}

// Only Bias is set, so the zone has no daylight dates and keeps one offset all year. UTC is local
// time plus Bias in minutes, so -330 is UTC+05:30 and turns 12:00 UTC into 17:30.
TimeZoneInformation fixedRule(int bias)
{
    TimeZoneInformation info;
    info.Bias = bias;
    return info;
}

// Bias 0, one hour of daylight time from the last Sunday of March 01:00 to the last Sunday of October 02:00.
TimeZoneInformation londonRule()
{
    // Bias stays 0, and DaylightBias -60 moves summer times one hour ahead, so 12:00 UTC in July
    // reads 13:00.
    TimeZoneInformation info;
    info.DaylightBias = -60;
    info.DaylightDate = rule(3, 0, 5, 1);
    info.StandardDate = rule(10, 0, 5, 2);
    return info;
}

// Builds a key in the newer layout. Std and Dlt reuse the key name, and the default rule gives
// bias 0 with no daylight time.
TimeZoneRegistryKey modernKey(const QString& name, const QString& display, const QString& mui,
    const TimeZoneInformation& info = TimeZoneInformation())
{
    TimeZoneRegistryKey key;
    key.Name = name;
    key.Display = display;
    key.MuiDisplay = mui;
    key.Tzi = info.toTziBytes();
    key.Std = name;
    key.Dlt = name;
    return key;
}

// The lambda captures the keys by value, so every call returns a fresh opened registry. The older
// layout test passes version 5 instead of the default 10.
Controller::RegistrySource registryOf(std::vector<TimeZoneRegistryKey> keys, int layoutMajorVersion = 10)
{
    return [keys, layoutMajorVersion] {
        TimeZoneRegistry registry;
        registry.Opened = true;
        registry.LayoutMajorVersion = layoutMajorVersion;
        registry.Keys = keys;
        return registry;
    };
}

// The root element name can be swapped, and a lower-case root maps nothing, so the root name is
// matched with case.
QByteArray windowsZonesXml(const QByteArray& mapZones, const QByteArray& root = "supplementalData")
{
    return "<?xml version=\"1.0\"?>\n<" + root + "><windowsZones><mapTimezones>" + mapZones
        + "</mapTimezones></windowsZones></" + root + ">";
}

// A controller over a few zones whose names are mapped by a windowsZones.xml of the test's own.
struct SmallTable {
    // Declared before the controller, so the folder and its file outlive the controller.
    testsupport::TempFolder folder;
    std::unique_ptr<Controller> controller;

    // localRule is this machine's zone. With the default bias of 0, local time and UTC are the
    // same.
    explicit SmallTable(TimeZoneInformation localRule = TimeZoneInformation())
    {
        TimeZoneInformation india = fixedRule(-330);
        TimeZoneInformation newfoundlandWinter = fixedRule(210);
        std::vector<TimeZoneRegistryKey> keys = {
            modernKey("GMT Standard Time", "(UTC+00:00) London", "@tzres.dll,-2670", londonRule()),
            modernKey("India Standard Time", "(UTC+05:30) Kolkata", "@tzres.dll,-490", india),
            modernKey("Newfoundland Standard Time", "(UTC-03:30) Newfoundland", "@tzres.dll,-70", newfoundlandWinter),
        };
        // The file is written before the controller is built, because the constructor loads
        // windowsZones.xml from the folder: this table already has 3 mapped names without a
        // LoadWindowsZones call.
        testsupport::writeFile(folder.file("windowsZones.xml"),
            windowsZonesXml(
                "<mapZone other=\"GMT Standard Time\" territory=\"001\" type=\"Europe/London\"/>"
                "<mapZone other=\"India Standard Time\" territory=\"001\" type=\"Asia/Calcutta\"/>"
                "<mapZone other=\"Newfoundland Standard Time\" territory=\"001\" type=\"America/St_Johns\"/>"));
        controller = std::make_unique<Controller>(folder.path(), registryOf(keys), localRule);
    }
};

} // namespace

// Each pair is a resource number and its stored index. Several numbers share an index (210 and 213
// both give 4), and a number that is missing or negative gives 0.
TEST(InternationalTimeController, LegacyIndexTableGivesTheStoredZoneIndexes)
{
    const std::pair<int, int> cases[] = { { 10, 80 }, { 210, 4 }, { 213, 4 }, { 260, 85 }, { 930, 360 }, { 2001, 13 },
        { 2670, 950 }, { 2810, 901 }, { 810, 1000 }, { 0, 0 }, { 11, 0 }, { 250, 0 }, { 5000, 0 }, { -210, 0 } };
    for (const auto& [number, index] : cases)
        EXPECT_EQ(Controller::LegacyZoneIndex(number), index) << number;
}

// A larger Bias, meaning further west, sorts first. Equal biases fall back to display names
// compared without case, so "alpha" equals "ALPHA".
TEST(InternationalTimeController, ZonesSortByBiasThenDisplayNameIgnoringCase)
{
    PelmTimeZoneClass west, east, alpha, beta;
    west.TimeZoneInfo.Bias = 300;
    east.TimeZoneInfo.Bias = -60;
    alpha.DisplayName = "alpha";
    beta.DisplayName = "BETA";
    EXPECT_LT(CompareByBiasThenName(&west, &east), 0);
    EXPECT_GT(CompareByBiasThenName(&east, &west), 0);
    EXPECT_LT(CompareByBiasThenName(&alpha, &beta), 0);
    EXPECT_GT(CompareByBiasThenName(&beta, &alpha), 0);
    beta.DisplayName = "ALPHA";
    EXPECT_EQ(CompareByBiasThenName(&alpha, &beta), 0);
}

// In layout 10 a key is dropped when it has no Display, no MuiDisplay, a Mui text with no number
// or with a non-numeric number, or a Tzi shorter than its full size. Missing Std or Dlt names are
// kept as empty text.
TEST(InternationalTimeController, ZoneKeysAreAcceptedByTheirValues)
{
    TimeZoneRegistryKey noDisplay = modernKey("No Display", "", "@tzres.dll,-490");
    noDisplay.Display.reset();
    TimeZoneRegistryKey noMui = modernKey("No Mui", "(UTC) No Mui", "");
    noMui.MuiDisplay.reset();
    TimeZoneRegistryKey shortTzi = modernKey("Short Tzi", "(UTC) Short Tzi", "@tzres.dll,-500");
    // Cutting the Tzi to 43 bytes is enough to reject the key.
    shortTzi.Tzi = shortTzi.Tzi->left(43);
    TimeZoneRegistryKey noNames = modernKey("No Names", "(UTC) No Names", "@tzres.dll,-530");
    noNames.Std.reset();
    noNames.Dlt.reset();
    TimeZoneRegistryKey longNames = modernKey("Long Names", "(UTC) Long Names", "@tzres.dll,-540");
    // The 40-character name is cut to 31 characters when read.
    longNames.Std = QString(40, QLatin1Char('s'));

    Controller controller(QString(),
        registryOf({
            noDisplay,
            noMui,
            modernKey("Short Mui", "(UTC) Short Mui", "@tzres.dll,"), // 12 characters: no number
            modernKey("Unlisted", "(UTC) Unlisted", "@tzres.dll,-4000"),
            modernKey("Not A Number", "(UTC) Not A Number", "@tzres.dll,-abc"),
            shortTzi,
            noNames,
            longNames,
            modernKey("Listed", "(UTC) Listed", "@tzres.dll,-490"),
        }),
        TimeZoneInformation());

    QStringList kept;
    for (const auto& zone : controller.zones())
        kept << zone->KeyName;
    // The zones come back sorted by bias and name, so the key names are sorted here to compare
    // them as a set.
    kept.sort();
    EXPECT_EQ(kept, QStringList({ "Listed", "Long Names", "No Names", "Unlisted" }));

    // Lookup by Windows name ignores case.
    const PelmTimeZoneClass* unlisted = controller.FindZoneByWindowsName("unlisted");
    ASSERT_NE(unlisted, nullptr);
    // 4000 is not in the legacy table, so the zone keeps Index 0 and MapID "0.0" while still
    // recording its resource number.
    EXPECT_EQ(unlisted->Index, 0);
    EXPECT_EQ(unlisted->DisplayResourceNumber, 4000);
    EXPECT_EQ(unlisted->MapID, "0.0");
    const PelmTimeZoneClass* listed = controller.FindZoneByWindowsName("LISTED");
    ASSERT_NE(listed, nullptr);
    // Resource number 490 maps to stored index 190 through the legacy table.
    EXPECT_EQ(listed->Index, 190);
    EXPECT_EQ(listed->DisplayResourceNumber, 490);
    EXPECT_EQ(controller.FindZoneByWindowsName("No Names")->TimeZoneInfo.StandardName, "");
    EXPECT_EQ(controller.FindZoneByWindowsName("Long Names")->TimeZoneInfo.StandardName, QString(31, QLatin1Char('s')));
    EXPECT_EQ(controller.FindZoneByWindowsName("Short Mui"), nullptr);
}

// In layout 5 the Index and MapID come from the key itself, and MuiDisplay is not needed. A key
// without a MapID, or with Index 0, is dropped.
TEST(InternationalTimeController, OlderKeyLayoutReadsIndexAndMapId)
{
    TimeZoneRegistryKey complete = modernKey("Complete", "(UTC) Complete", "");
    complete.MuiDisplay.reset();
    complete.Index = 85;
    complete.MapID = "8,9";
    TimeZoneRegistryKey noMapId = complete;
    noMapId.Name = "No MapID";
    noMapId.MapID.reset();
    TimeZoneRegistryKey zeroIndex = complete;
    zeroIndex.Name = "Zero Index";
    zeroIndex.Index = 0;

    Controller controller(QString(), registryOf({ complete, noMapId, zeroIndex }, 5), TimeZoneInformation());
    ASSERT_EQ(controller.zones().size(), 1u);
    EXPECT_EQ(controller.zones()[0]->KeyName, "Complete");
    EXPECT_EQ(controller.zones()[0]->Index, 85);
    EXPECT_EQ(controller.zones()[0]->MapID, "8,9");
    EXPECT_EQ(controller.zones()[0]->DisplayResourceNumber, 0);
}

// West (bias 300) comes first, then Zero (0), then the two -330 zones by name ignoring case, so "A
// East" comes before "b east".
TEST(InternationalTimeController, ZoneTableRunsFromWestToEast)
{
    Controller controller(QString(),
        registryOf({
            modernKey("B East", "b east", "@tzres.dll,-490", fixedRule(-330)),
            modernKey("West", "west", "@tzres.dll,-110", fixedRule(300)),
            modernKey("A East", "A East", "@tzres.dll,-500", fixedRule(-330)),
            modernKey("Zero", "zero", "@tzres.dll,-930", fixedRule(0)),
        }),
        TimeZoneInformation());
    QStringList order;
    for (const auto& zone : controller.zones())
        order << zone->KeyName;
    EXPECT_EQ(order, QStringList({ "West", "Zero", "A East", "B East" }));
}

TEST(InternationalTimeController, ClosedRegistryGivesNoZones)
{
    // A default TimeZoneRegistry is not opened, so no zone is read.
    Controller controller(
        QString(), [] { return TimeZoneRegistry(); }, TimeZoneInformation());
    EXPECT_TRUE(controller.zones().empty());
    ManualClock clock(at(2024, 5, 1, 12));
    setClock(&clock);
    // With no zone for index 85 and a local bias of 0, the clock time comes back unchanged.
    EXPECT_EQ(text(controller.NowInZone(85)), "2024-05-01 12:00:00");
    setClock(nullptr);
    // Without a mapped zone, the time is given in UTC marked with Z.
    EXPECT_EQ(controller.FormatZoneTime("Europe/London", at(2024, 5, 1, 12)), "2024-05-01T12:00:00Z");
}

// Each type attribute is split on whitespace, including double spaces, and mapZoneExtra entries
// are read as well. A Windows name with no zone is skipped. Europe/London stays with GMT because
// the first mapping wins, which gives 5 names: London, Jersey, Guernsey, Berlin and Rome.
TEST(InternationalTimeController, WindowsZonesMapIanaNamesFirstMappingWins)
{
    testsupport::TempFolder folder;
    Controller controller(folder.path(),
        registryOf({
            modernKey("GMT Standard Time", "(UTC+00:00) London", "@tzres.dll,-2670"),
            modernKey("W. Europe Standard Time", "(UTC+01:00) Berlin", "@tzres.dll,-320", fixedRule(-60)),
        }),
        TimeZoneInformation());
    const QString path = folder.file("zones.xml");
    testsupport::writeFile(path,
        windowsZonesXml(
            "<mapZone other=\"GMT Standard Time\" territory=\"GB\" type=\"Europe/London  Europe/Jersey "
            "Europe/Guernsey\"/>"
            "<mapZone other=\"W. Europe Standard Time\" territory=\"GB\" type=\"Europe/London Europe/Berlin\"/>"
            "<mapZone other=\"Unknown Standard Time\" territory=\"001\" type=\"Etc/Unknown\"/>"
            "<mapZoneExtra other=\"W. Europe Standard Time\" territory=\"001\" type=\"Europe/Rome\"/>"));
    controller.LoadWindowsZones(path);
    const PelmTimeZoneClass* gmt = controller.FindZoneByWindowsName("GMT Standard Time");
    EXPECT_EQ(controller.FindZoneByIanaName("Europe/London"), gmt);
    EXPECT_EQ(controller.FindZoneByIanaName("EUROPE/LONDON"), gmt);
    EXPECT_EQ(controller.FindZoneByIanaName("Europe/Jersey"), gmt);
    EXPECT_EQ(controller.FindZoneByIanaName("europe/guernsey"), gmt);
    EXPECT_EQ(
        controller.FindZoneByIanaName("Europe/Berlin"), controller.FindZoneByWindowsName("W. Europe Standard Time"));
    EXPECT_EQ(
        controller.FindZoneByIanaName("Europe/Rome"), controller.FindZoneByWindowsName("W. Europe Standard Time"));
    EXPECT_EQ(controller.FindZoneByIanaName("Etc/Unknown"), nullptr);
    EXPECT_EQ(controller.ianaNameCount(), 5);
}

// A wrong root, broken XML or a missing mapTimezones element maps nothing. An entry without a type
// ends the load, so only the names before it stay mapped, and Dublin, which comes after it, is
// never mapped.
TEST(InternationalTimeController, FaultyWindowsZonesMapNothingOrStopAtTheFault)
{
    testsupport::TempFolder folder;
    Controller controller(folder.path(),
        registryOf({ modernKey("GMT Standard Time", "(UTC+00:00) London", "@tzres.dll,-2670") }),
        TimeZoneInformation());
    const QByteArray good = "<mapZone other=\"GMT Standard Time\" territory=\"001\" type=\"Europe/London\"/>";
    struct Case {
        const char* what;
        QByteArray content;
        int mapped;
    };
    const Case cases[] = {
        { "well formed", windowsZonesXml(good), 1 },
        { "another root", windowsZonesXml(good, "supplementaldata"), 0 },
        { "not XML", "<supplementalData><windowsZones>", 0 },
        { "no mapTimezones", "<supplementalData><windowsZones/></supplementalData>", 0 },
        { "entry without type",
            windowsZonesXml(good + "<mapZone other=\"GMT Standard Time\" territory=\"GB\"/>"
                + "<mapZone other=\"GMT Standard Time\" territory=\"IE\" type=\"Europe/Dublin\"/>"),
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading a missing file empties the map, so each case starts from 0.
        controller.LoadWindowsZones(folder.file("missing.xml")); // empties the map
        EXPECT_EQ(controller.ianaNameCount(), 0);
        testsupport::writeFile(folder.file("zones.xml"), c.content);
        controller.LoadWindowsZones(folder.file("zones.xml"));
        EXPECT_EQ(controller.ianaNameCount(), c.mapped);
    }
    EXPECT_EQ(controller.FindZoneByIanaName("Europe/Dublin"), nullptr);
}

// The clock reads 12:00, and the local rule has bias 0, so this is also 12:00 UTC.
TEST(InternationalTimeController, NowInZoneFallsBackFrom85To950ThenToLocalTime)
{
    ManualClock clock(at(2024, 7, 1, 12, 0));
    setClock(&clock);
    struct Case {
        const char* what;
        std::vector<TimeZoneRegistryKey> keys;
        int index;
        QString expected;
    };
    const TimeZoneRegistryKey gmt85 = modernKey("GMT Old", "(UTC) GMT old", "@tzres.dll,-260", fixedRule(-120));
    const TimeZoneRegistryKey gmt950 = modernKey("GMT New", "(UTC) GMT new", "@tzres.dll,-2670", londonRule());
    const TimeZoneRegistryKey india = modernKey("India", "(UTC+05:30) India", "@tzres.dll,-490", fixedRule(-330));
    // 85 present: bias -120 gives 14:00. Without 85, index 950 with the London rule in July gives
    // 13:00. Without either, or for an unknown index, the local time comes back unchanged.
    const Case cases[] = {
        { "85 present", { gmt85, gmt950 }, 85, "2024-07-01 14:00:00" },
        { "85 missing, 950 present", { gmt950, india }, 85, "2024-07-01 13:00:00" },
        { "85 and 950 missing", { india }, 85, "2024-07-01 12:00:00" },
        { "950 asked directly", { gmt85, gmt950 }, 950, "2024-07-01 13:00:00" },
        { "index found", { india }, 190, "2024-07-01 17:30:00" },
        { "index not found", { india }, 191, "2024-07-01 12:00:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controller controller(QString(), registryOf(c.keys), TimeZoneInformation());
        EXPECT_EQ(text(controller.NowInZone(c.index)), c.expected);
    }
    // This machine's own rule turns its clock into UTC first.
    Controller eastern(QString(), registryOf({ india }), fixedRule(300));
    EXPECT_EQ(text(eastern.NowInZone(190)), "2024-07-01 22:30:00");
    setClock(nullptr);
}

// The real clock and the machine's rule are used. The DateTime values count days, so their
// difference times 86400 gives seconds.
TEST(InternationalTimeController, NowInZoneOnTheRealClockMatchesTzdata)
{
    Controller controller(QString(),
        registryOf({ modernKey("India", "(UTC+05:30) India", "@tzres.dll,-490", fixedRule(-330)) }),
        Controller::systemLocalRule());
    const QDateTime expected = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Asia/Kolkata"));
    const DateTime zoneNow = controller.NowInZone(190);
    const double differenceSeconds
        = std::abs(zoneNow.value() - DateTime::fromQDateTime(QDateTime(expected.date(), expected.time())).value())
        * 86400.0;
    EXPECT_LT(differenceSeconds, 5.0);
}

// Local time equals UTC here, so each case gives a UTC time and the text it reads as in that zone.
TEST(InternationalTimeController, ZoneTimeTextsCarryTheZoneOffset)
{
    SmallTable table;
    struct Case {
        const char* zone;
        DateTime time;
        const char* expected;
    };
    const Case cases[] = {
        { "Asia/Calcutta", at(2024, 1, 15, 10, 0, 5), "2024-01-15T15:30:05+05:30" },
        { "America/St_Johns", at(2024, 1, 15, 10, 0, 5), "2024-01-15T06:30:05-03:30" },
        { "Europe/London", at(2024, 1, 15, 10, 0, 5), "2024-01-15T10:00:05+00:00" },
        { "Europe/London", at(2024, 7, 15, 10, 0, 5), "2024-07-15T11:00:05+01:00" },
        { "EUROPE/LONDON", at(2024, 3, 31, 0, 59, 59), "2024-03-31T00:59:59+00:00" },
        { "Europe/London", at(2024, 3, 31, 1, 0, 0), "2024-03-31T02:00:00+01:00" },
        // Both readings of the repeated hour keep the offset of their own moment.
        { "Europe/London", at(2024, 10, 27, 0, 30), "2024-10-27T01:30:00+01:00" },
        { "Europe/London", at(2024, 10, 27, 1, 30), "2024-10-27T01:30:00+00:00" },
        { "Asia/Tokyo", at(2024, 1, 15, 10, 0, 5), "2024-01-15T10:00:05Z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(table.controller->FormatZoneTime(c.zone, c.time), c.expected);
    }
}

// The time passed in is this machine's local time, which is changed to UTC before the zone rule
// applies: 10:00 plus 300 minutes is 15:00 UTC, and Calcutta adds 5:30, giving 20:30.
TEST(InternationalTimeController, ZoneTimeTextsStartFromThisMachinesLocalTime)
{
    // This machine runs five hours behind UTC.
    SmallTable table(fixedRule(300));
    EXPECT_EQ(table.controller->LocalToUtc(at(2024, 1, 15, 10)).value(), at(2024, 1, 15, 15).value());
    EXPECT_EQ(table.controller->FormatZoneTime("Asia/Calcutta", at(2024, 1, 15, 10)), "2024-01-15T20:30:00+05:30");
    // A name without a zone answers the same moment in UTC.
    EXPECT_EQ(table.controller->FormatZoneTime("Asia/Tokyo", at(2024, 1, 15, 10)), "2024-01-15T15:00:00Z");
}

// The folder's own windowsZones.xml maps exactly its 3 names. With an empty folder the system copy
// is loaded, which maps more names, including Europe/Dublin.
TEST(InternationalTimeController, SettingsFolderCopyOfWindowsZonesWinsOverTheSystemOne)
{
    SmallTable table;
    EXPECT_EQ(table.controller->ianaNameCount(), 3);

    testsupport::TempFolder emptyFolder;
    Controller fallback(emptyFolder.path(),
        registryOf({ modernKey("GMT Standard Time", "(UTC+00:00) London", "@tzres.dll,-2670") }),
        TimeZoneInformation());
    EXPECT_GT(fallback.ianaNameCount(), 5);
    EXPECT_EQ(fallback.FindZoneByIanaName("Europe/Dublin"), fallback.FindZoneByWindowsName("GMT Standard Time"));
}

TEST(InternationalTimeController, MachineTableHasTheWindowsZonesWithTheirIndexes)
{
    testsupport::TempFolder folder;
    // Given only a folder, the controller reads this machine's registry and zone data.
    Controller controller(folder.path());
    ASSERT_GT(controller.zones().size(), 120u);
    // Each neighbouring pair must already be in bias-then-name order.
    for (size_t i = 1; i < controller.zones().size(); ++i)
        EXPECT_LE(CompareByBiasThenName(controller.zones()[i - 1].get(), controller.zones()[i].get()), 0);

    struct Case {
        const char* iana;
        const char* windowsName;
        int index;
    };
    const Case cases[] = {
        { "Europe/London", "GMT Standard Time", 950 },
        { "America/New_York", "Eastern Standard Time", 35 },
        { "America/Los_Angeles", "Pacific Standard Time", 4 },
        { "Australia/Sydney", "AUS Eastern Standard Time", 255 },
        { "Asia/Calcutta", "India Standard Time", 190 },
        { "Europe/Berlin", "W. Europe Standard Time", 110 },
        { "Etc/UTC", "UTC", 360 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iana);
        const PelmTimeZoneClass* zone = controller.FindZoneByIanaName(c.iana);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->KeyName, c.windowsName);
        EXPECT_EQ(zone->Index, c.index);
        EXPECT_EQ(controller.FindZoneByWindowsName(QString(c.windowsName).toUpper()), zone);
    }
    const PelmTimeZoneClass* london = controller.FindZoneByIanaName("Europe/London");
    EXPECT_EQ(london->TimeZoneInfo.Bias, 0);
    EXPECT_EQ(london->TimeZoneInfo.DaylightBias, -60);
    EXPECT_EQ(london->TimeZoneInfo.StandardName, "GMT Standard Time");
    EXPECT_EQ(london->DisplayName, "(UTC+00:00) GMT Standard Time");

    // Times of this year read in a zone as tzdata reads them.
    const int year = QDate::currentDate().year();
    for (const char* iana : { "Europe/London", "America/New_York", "Australia/Sydney", "Asia/Calcutta" }) {
        SCOPED_TRACE(iana);
        for (int month = 1; month <= 12; ++month) {
            const DateTime local = at(year, month, 10, 12);
            // The local time is first changed to UTC by the controller and then read in the zone
            // by Qt.
            const QDateTime utcWall = controller.LocalToUtc(local).toQDateTime();
            const QDateTime zoneTime
                = QDateTime(utcWall.date(), utcWall.time(), QTimeZone::utc()).toTimeZone(QTimeZone(iana));
            const int offset = zoneTime.offsetFromUtc() / 60;
            const QString expected = zoneTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                + QStringLiteral("%1%2:%3")
                      .arg(offset < 0 ? '-' : '+')
                      .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                      .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
            EXPECT_EQ(controller.FormatZoneTime(iana, local), expected);
        }
    }
}

// The first GetInstance call creates the shared service. Later calls return the same object,
// whatever folder they pass or when they pass none.
TEST(InternationalTimeController, OneServiceForTheProcess)
{
    testsupport::TempFolder first;
    testsupport::TempFolder second;
    Controller* service = Controller::GetInstance(first.path());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Controller::GetInstance(second.path()), service);
    EXPECT_EQ(Controller::GetInstance(), service);
    EXPECT_FALSE(service->zones().empty());
}
