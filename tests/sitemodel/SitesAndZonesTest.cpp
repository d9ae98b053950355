/*
 * Tests of reading zones, sites and groups from scripted procedure replies. The zone and site
 * helpers build one row in the order of zoneColumns or siteBase, with optional trailing values for
 * columns a test appends. Each test scripts a reply, calls a ReadDB method and checks several
 * things: the parsed records, the returned code, the error text and the statements sent. A later
 * read on the same model replaces the list it fills.
 */
#include "SiteModelFixture.h"

#include "platform/DateTime.h"

using namespace pelm;

namespace {

class SitesAndZonesTest : public SiteModelFixture { };

// Column names in the order zone() fills its values; tests append optional columns after these.
const QStringList zoneColumns { "ZoneKey", "ZoneType", "ZoneID", "ZoneName", "SiteKey", "Virtual", "DisplayName",
    "Reportable", "FloorAreaSqM", "Active" };

// One zone row: ZoneID zone-<key>, ZoneType 2, SiteKey 100 and FloorAreaSqM 250, with the three
// flag texts as given and extra values for appended columns.
std::vector<DbValue> zone(int key, const DbValue& virtualText = "N", const DbValue& reportable = "Y",
    const DbValue& active = "Y", const std::vector<DbValue>& extra = {})
{
    std::vector<DbValue> values { key, 2, QStringLiteral("zone-%1").arg(key), "Zone", 100, virtualText, "Display",
        reportable, 250, active };
    values.insert(values.end(), extra.begin(), extra.end());
    return values;
}

// Column names in the order site() fills its values.
const QStringList siteBase { "SiteKey", "SiteID", "DisplayName", "SiteName", "ExternalID", "UseTradingHours",
    "ReportingKey", "Active", "ResetHour", "Weather" };

// One site row: SiteID site-<key>, UseTradingHours "Y", ReportingKey 4, Active "y" in lower case,
// ResetHour 3 and Weather 9, then the extra values.
std::vector<DbValue> site(int key, const std::vector<DbValue>& extra = {})
{
    std::vector<DbValue> values { key, QStringLiteral("site-%1").arg(key), "Display", "Name", "EXT", "Y", 4, "y", 3,
        9 };
    values.insert(values.end(), extra.begin(), extra.end());
    return values;
}

} // namespace

TEST_F(SitesAndZonesTest, ZoneFlagsVirtualAndReportable)
{
    auto model = loadedModel();
    // Each case gives a Virtual text with the VirtualO and VirtualD flags expected, then
    // Reportable and Active texts with their flags. O and D set one flag each and Y sets both, in
    // either case; N, empty, NULL and OD set neither. Reportable is true only for Y or y, while
    // Active also takes 1.
    const struct {
        DbValue virtualText;
        bool virtualO;
        bool virtualD;
        DbValue reportable;
        bool isReportable;
        DbValue active;
        bool isActive;
    } cases[] = {
        { "Y", true, true, "Y", true, "Y", true },
        { "y", true, true, "y", true, "y", true },
        { "O", true, false, "1", false, "1", true },
        { "o", true, false, "N", false, "N", false },
        { "D", false, true, DbValue(), false, DbValue(), false },
        { "d", false, true, "Yes", false, "n", false },
        { "N", false, false, "Y", true, "Y", true },
        { "", false, false, "Y", true, "Y", true },
        { DbValue(), false, false, "Y", true, "Y", true },
        { "OD", false, false, "Y", true, "Y", true },
    };
    ScriptedReply reply = answer().columns(zoneColumns);
    // Keys start at 1, so ZoneList[i] holds the zone of key i + 1 as long as no row is dropped.
    int key = 1;
    for (const auto& c : cases)
        reply.row(zone(key++, c.virtualText, c.reportable, c.active));
    // The expected error text "0 zones" is the error code, a space and this message.
    server.on("ZonesGet", reply.output("@strErrorMessage", "zones"));
    QString error;
    EXPECT_EQ(model->ReadDBZones(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 zones"));
    // Every row becomes a zone, whatever its flag texts.
    ASSERT_EQ(model->ZoneList.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DBZonesClass& z = *model->ZoneList[i];
        const std::string label
            = cases[i].virtualText.display().toStdString() + "/" + cases[i].reportable.display().toStdString();
        EXPECT_EQ(z.VirtualO, cases[i].virtualO) << label;
        EXPECT_EQ(z.VirtualD, cases[i].virtualD) << label;
        EXPECT_EQ(z.Reportable, cases[i].isReportable) << label;
        EXPECT_EQ(z.Active, cases[i].isActive) << label;
    }
    const DBZonesClass& first = *model->ZoneList[0];
    EXPECT_EQ(first.ZoneKey, 1);
    EXPECT_EQ(first.ZoneType, 2);
    // The row held "zone-1"; the ID is expected in upper case.
    EXPECT_EQ(first.ZoneID, QStringLiteral("ZONE-1"));
    EXPECT_EQ(first.SiteKey, 100);
    EXPECT_EQ(first.FloorAreaSqM, 250);
    // Fields without a column keep their defaults: InFactor 1, OccupancyLimit 0, no trading hours,
    // start 7:00 (7/24 of a day) and 720 minutes per day.
    EXPECT_FLOAT_EQ(first.InFactor, 1.0f);
    EXPECT_EQ(first.OccupancyLimit, 0);
    EXPECT_FALSE(first.UsesTradingHours);
    EXPECT_DOUBLE_EQ(first.StartTime[3], 7.0 / 24.0);
    EXPECT_EQ(first.DurationMinutes[6], 720);
    // The zone hours were read after the zones.
    EXPECT_EQ(sentTexts(), QStringList({ "ZonesGet", "SELECT * FROM ZoneTradingHours" }));
}

TEST_F(SitesAndZonesTest, ZoneOptionalColumns)
{
    auto model = loadedModel();
    QStringList columns = zoneColumns;
    // Appended in the same order as the extra values passed to zone().
    columns << "Occupancy"
            << "OccupancyLimit"
            << "OccupancyResetDateTime"
            << "InFactor"
            << "OutFactor";
    // The reset time as a day-count double, compared directly with OccupancyResetDateTime.
    const double reset = DateTime::encodeDateTime(2024, 5, 1, 3, 0).value();
    // Zone 1 fills four optional columns and leaves OutFactor NULL; zone 2 fills only OutFactor.
    // Each NULL leaves its default: OccupancyLimit 0, InFactor and OutFactor 1.
    server.on("ZonesGet",
        answer()
            .columns(columns)
            .row(zone(1, "N", "Y", "Y", { 12, 300, DbValue::dateTime(reset), 1.5, DbValue() }))
            .row(zone(2, "N", "Y", "Y", { DbValue(), DbValue(), DbValue(), DbValue(), 0.75 })));
    QString error;
    EXPECT_EQ(model->ReadDBZones(error), 0);
    ASSERT_EQ(model->ZoneList.size(), 2u);
    EXPECT_EQ(model->ZoneList[0]->Occupancy, 12);
    EXPECT_EQ(model->ZoneList[0]->OccupancyLimit, 300);
    EXPECT_DOUBLE_EQ(model->ZoneList[0]->OccupancyResetDateTime, reset);
    EXPECT_FLOAT_EQ(model->ZoneList[0]->InFactor, 1.5f);
    EXPECT_FLOAT_EQ(model->ZoneList[0]->OutFactor, 1.0f);
    EXPECT_EQ(model->ZoneList[1]->OccupancyLimit, 0);
    EXPECT_FLOAT_EQ(model->ZoneList[1]->InFactor, 1.0f);
    EXPECT_FLOAT_EQ(model->ZoneList[1]->OutFactor, 0.75f);

    // A failed call leaves no zones; the result stays 0 and the hours are still read.
    server.on("ZonesGet", answer().fail("Could not find stored procedure 'ZonesGet'."));
    // Cleared so callsOf below counts only the hours query of this read.
    server.clearCalls();
    EXPECT_EQ(model->ReadDBZones(error), 0);
    // On a failed call the text is the method name, a colon and the server's message, not code and
    // message.
    EXPECT_EQ(error, QStringLiteral("ReadDBZones: Could not find stored procedure 'ZonesGet'."));
    EXPECT_TRUE(model->ZoneList.empty());
    EXPECT_EQ(callsOf("SELECT * FROM ZoneTradingHours").size(), 1u);
}

TEST_F(SitesAndZonesTest, SiteColumns)
{
    auto model = loadedModel();
    QStringList columns = siteBase;
    columns << "CountryCode"
            << "RealTimeMethod"
            << "UseReportingOpeningHours"
            << "SeriesColour"
            << "UseEntranceFactors"
            << "OccupancyAlgorithm";
    // Site 1 fills every optional column; site 2 has NULLs and lower-case "y" flags.
    server.on("SitesGet",
        answer()
            .columns(columns)
            .row(site(1, { "gb", 2, "Y", "#FF0000", "Y", 21 }))
            .row(site(2, { DbValue(), DbValue(), "y", DbValue(), "y", 3 }))
            .output("@strErrorMessage", "sites"));
    QString error;
    EXPECT_EQ(model->ReadDBSites(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 sites"));
    ASSERT_EQ(model->SiteList.size(), 2u);
    const DBSitesClass& s = *model->SiteList[0];
    EXPECT_EQ(s.SiteKey, 1);
    // SiteID and CountryCode come back upper-cased from "site-1" and "gb".
    EXPECT_EQ(s.SiteID, QStringLiteral("SITE-1"));
    EXPECT_EQ(s.CountryCode, QStringLiteral("GB"));
    EXPECT_EQ(s.DisplayName, QStringLiteral("Display"));
    EXPECT_EQ(s.SiteName, QStringLiteral("Name"));
    EXPECT_EQ(s.ExternalID, QStringLiteral("EXT"));
    // A numeric RealTimeMethod is kept as its text.
    EXPECT_EQ(s.RealTimeMethod, QStringLiteral("2"));
    // Both "Y" and the lower-case "y" of Active count as true.
    EXPECT_TRUE(s.UseTradingHours);
    EXPECT_TRUE(s.UseReportingOpeningHours);
    EXPECT_EQ(s.ReportingKey, 4);
    EXPECT_TRUE(s.Active);
    EXPECT_EQ(s.ResetHour, 3);
    EXPECT_EQ(s.Weather, 9);
    // "#FF0000" gives 255: the first hex pair becomes the low byte, the second the middle, the
    // third the high.
    EXPECT_EQ(s.SeriesColour, 255);
    EXPECT_TRUE(s.UseEntranceFactors);
    // Stored 21 splits into algorithm 21 % 10 = 1 and variant 21 / 10 = 2.
    EXPECT_EQ(s.OccupancyAlgorithm, 1);
    EXPECT_EQ(s.OccupancyAlgorithmVariant, 2);
    const DBSitesClass& t = *model->SiteList[1];
    EXPECT_TRUE(t.CountryCode.isEmpty());
    EXPECT_FALSE(t.UseReportingOpeningHours); // only "Y"
    // A NULL colour gives 16777215, all three bytes 0xFF.
    EXPECT_EQ(t.SeriesColour, 16777215);
    EXPECT_FALSE(t.UseEntranceFactors);
    EXPECT_EQ(t.OccupancyAlgorithm, 3);
    EXPECT_EQ(t.OccupancyAlgorithmVariant, 0);
    // The trading-hours table is read after the sites.
    EXPECT_EQ(sentTexts(), QStringList({ "SitesGet", "SELECT * FROM TradingHours" }));
}

TEST_F(SitesAndZonesTest, SeriesColourAndOccupancyAlgorithm)
{
    auto model = loadedModel();
    const struct {
        DbValue colour;
        int value;
    } colours[] = {
        { "#FF0000", 255 },
        { "#00FF00", 65280 },
        { "#0000FF", 16711680 },
        { "#ff8000", 33023 },
        { "#F00", 16777215 },
        { "", 16777215 },
        { "#GG00ZZ", 255 + 65536 * 255 },
        { "FF00001", 0xF0 + 256 * 0x00 + 65536 * 0x01 }, // any first character
        { DbValue(), 16777215 },
    };
    const struct {
        DbValue stored;
        int algorithm;
        int variant;
    } algorithms[] = { { 21, 1, 2 }, { 3, 3, 0 }, { 0, 0, 0 }, { 130, 0, 13 }, { DbValue(), 0, 0 }, { "fast", 1, 0 } };

    QStringList columns = siteBase;
    columns << "SeriesColour"
            << "OccupancyAlgorithm";
    ScriptedReply reply = answer().columns(columns);
    int key = 1;
    for (const auto& c : colours)
        reply.row(site(key++, { c.colour, 1 }));
    for (const auto& a : algorithms)
        reply.row(site(key++, { "#000000", a.stored }));
    server.on("SitesGet", reply);
    QString error;
    EXPECT_EQ(model->ReadDBSites(error), 0);
    ASSERT_EQ(model->SiteList.size(), std::size(colours) + std::size(algorithms));
    for (size_t i = 0; i < std::size(colours); ++i)
        EXPECT_EQ(model->SiteList[i]->SeriesColour, colours[i].value) << colours[i].colour.display().toStdString();
    for (size_t i = 0; i < std::size(algorithms); ++i) {
        const DBSitesClass& s = *model->SiteList[std::size(colours) + i];
        EXPECT_EQ(s.OccupancyAlgorithm, algorithms[i].algorithm) << algorithms[i].stored.display().toStdString();
        EXPECT_EQ(s.OccupancyAlgorithmVariant, algorithms[i].variant) << algorithms[i].stored.display().toStdString();
    }

    // Without the column the site keeps the values of a new record.
    server.on("SitesGet", answer().columns(siteBase).row(site(1)));
    // The second read replaces the list: one site remains, not ten plus one.
    EXPECT_EQ(model->ReadDBSites(error), 0);
    ASSERT_EQ(model->SiteList.size(), 1u);
    EXPECT_EQ(model->SiteList[0]->OccupancyAlgorithm, 1);
    EXPECT_EQ(model->SiteList[0]->OccupancyAlgorithmVariant, 0);
    EXPECT_EQ(model->SiteList[0]->SeriesColour, 16777215);
}

TEST_F(SitesAndZonesTest, GuardedSiteColumnsNeverEndTheRowsButOthersDo)
{
    auto model = loadedModel();
    // No ReportingKey, ResetHour, Weather; a CountryCode column written in capitals is not taken.
    const QStringList columns { "SiteKey", "COUNTRYCODE", "SiteID", "DisplayName", "SiteName", "ExternalID",
        "UseTradingHours", "Active", "SeriesColour", "UseEntranceFactors" };
    // Site 1 stores a number as colour and site 2 a NULL UseEntranceFactors.
    server.on("SitesGet",
        answer()
            .columns(columns)
            .row({ 1, "fr", "a", "A", "A", "", "N", "Y", 12345, "Y" })
            .row({ 2, "de", "b", "B", "B", "", "N", "Y", "#00FF00", DbValue() }));
    QString error;
    EXPECT_EQ(model->ReadDBSites(error), 0);
    // answer() sets an empty message, so the text is just the code and a space.
    EXPECT_EQ(error, QStringLiteral("0 "));
    ASSERT_EQ(model->SiteList.size(), 2u);
    // Absent columns leave ReportingKey 0, ResetHour 0 and Weather -1. The COUNTRYCODE column
    // leaves CountryCode empty.
    for (const auto& s : model->SiteList) {
        EXPECT_TRUE(s->CountryCode.isEmpty());
        EXPECT_EQ(s->ReportingKey, 0);
        EXPECT_EQ(s->ResetHour, 0);
        EXPECT_EQ(s->Weather, -1);
    }
    EXPECT_EQ(model->SiteList[0]->SeriesColour, 16777215); // "12345" is not seven characters
    EXPECT_TRUE(model->SiteList[0]->UseEntranceFactors);
    EXPECT_EQ(model->SiteList[1]->SeriesColour, 65280);
    // NULL UseEntranceFactors reads as false.
    EXPECT_FALSE(model->SiteList[1]->UseEntranceFactors);

    // Weather NULL gives -1.
    server.on(
        "SitesGet", answer().columns(siteBase).row(site(1)).row({ 2, "b", "B", "B", "", "Y", 0, "Y", 0, DbValue() }));
    EXPECT_EQ(model->ReadDBSites(error), 0);
    ASSERT_EQ(model->SiteList.size(), 2u);
    EXPECT_EQ(model->SiteList[0]->Weather, 9);
    EXPECT_EQ(model->SiteList[1]->Weather, -1);

    // Without UseTradingHours the first row ends the read, the site being filled stays.
    QStringList withoutTradingHours = siteBase;
    // removeAll drops the column name, and each row has one value fewer to match.
    withoutTradingHours.removeAll("UseTradingHours");
    server.on("SitesGet",
        answer()
            .columns(withoutTradingHours)
            .row({ 1, "a", "A", "A", "", 0, "Y", 0, 0 })
            .row({ 2, "b", "B", "B", "", 0, "Y", 0, 0 }));
    // The read still returns 0, but the text names the method and the column that could not be
    // read.
    EXPECT_EQ(model->ReadDBSites(error), 0);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBSites: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("UseTradingHours"))) << error.toStdString();
    ASSERT_EQ(model->SiteList.size(), 1u);
    // The stored "a" comes back as "A", and the second row was never read.
    EXPECT_EQ(model->SiteList[0]->SiteID, QStringLiteral("A"));
}

TEST_F(SitesAndZonesTest, GroupsAndTheirSites)
{
    auto model = loadedModel();
    // Active values Y, N, y, 1 and NULL; only keys 1, 3 and 4 are expected to stay, so N and NULL
    // drop a group.
    server.on("GroupsGet",
        answer()
            .columns({ "GroupKey", "GroupID", "GroupName", "DisplayName", "Active" })
            .row({ 1, "north", "North", "The North", "Y" })
            .row({ 2, "south", "South", "S", "N" })
            .row({ 3, "east", "East", "E", "y" })
            .row({ 4, "west", "West", "W", "1" })
            .row({ 5, "none", "None", "-", DbValue() })
            .output("@intErrorCode", 4)
            .output("@strErrorMessage", "Some groups hidden"));
    server.on("GroupSitesGet",
        answer().columns({ "GroupKey", "SiteKey" }).row({ 1, 10 }).row({ 3, 11 }).output("@intErrorCode", 9));
    QString error;
    // ReadDBGroups returns the procedure's own error code 4, with the text "4 Some groups hidden".
    EXPECT_EQ(model->ReadDBGroups(error), 4);
    EXPECT_EQ(error, QStringLiteral("4 Some groups hidden"));
    ASSERT_EQ(model->GroupList.size(), 3u);
    EXPECT_EQ(model->GroupList[0]->GroupID, QStringLiteral("north")); // kept as it comes
    EXPECT_EQ(model->GroupList[0]->DisplayName, QStringLiteral("The North"));
    // Each group read is expected to be selectable and visible.
    EXPECT_TRUE(model->GroupList[0]->Selectable);
    EXPECT_TRUE(model->GroupList[0]->Visible);
    EXPECT_EQ(model->GroupList[1]->GroupKey, 3);
    EXPECT_EQ(model->GroupList[2]->GroupKey, 4);

    EXPECT_EQ(model->ReadDBGroupSites(error), 0); // the code shows only in the text
    EXPECT_EQ(error, QStringLiteral("9 "));
    ASSERT_EQ(model->GroupSiteList.size(), 2u);
    EXPECT_EQ(model->GroupSiteList[1]->GroupKey, 3);
    EXPECT_EQ(model->GroupSiteList[1]->SiteKey, 11);

    server.on("GroupsGet", answer().fail("Invalid column name 'Active'."));
    // Unlike ReadDBZones, a failed ReadDBGroups returns -1 and leaves GroupList empty.
    EXPECT_EQ(model->ReadDBGroups(error), -1);
    EXPECT_EQ(error, QStringLiteral("ReadDBGroups: Invalid column name 'Active'."));
    EXPECT_TRUE(model->GroupList.empty());
}
