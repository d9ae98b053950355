/*
 * Tests how PelmCollectConfigManagerClass reads, adds, updates and deletes counter directions: the
 * BC11Device elements under BC11Devices in PelmPull.xml in the test's program folder. Each test
 * writes the file through ProgramFolder, calls the manager, then checks the records or the
 * returned flag. It also checks the saved XML, parsed on its own with pugixml. Add, Update and
 * Delete return false when they changed the file and true otherwise, and LastError and Failed give
 * the detail. FailingWrites makes saves fail, so the tests can check that the file bytes stay the
 * same. The last two tests use several managers on one file, two of them on separate threads.
 */
#include "CollectTestSupport.h"

#include "collection/CollectSettingsXml.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace collecttest;
using pelm::DateTime;

// The fifteen value elements in the order AddBC11Device writes them. The update tests compare
// against it too, with LocalIPSchedule added last when the record has a schedule.
const QStringList AddOrder = { "FileName", "UniqueID", "BC11SiteID", "BC11DeviceID", "BC11SerialNumber",
    "DefaultDataIntervalSecs", "PelmSiteName", "PelmEntranceName", "PelmSiteID", "PelmDeviceID", "PelmZoneID",
    "BC11InCol", "BC11OutCol", "DateConfigAdded", "LastDataDate" };

// Wraps device elements in BC11Devices, then in a whole settings document through pullDocument.
QString devices(const QString& content)
{
    return pullDocument(
        QStringLiteral("<Brindlecot:BC11Devices>") + content + QStringLiteral("</Brindlecot:BC11Devices>"));
}

QString device(const QString& content)
{
    return QStringLiteral("<Brindlecot:BC11Device>") + content + QStringLiteral("</Brindlecot:BC11Device>");
}

// A direction as the program writes it, keyed by site, device and columns.
QString storedDirection(const QString& site, const QString& dev, int in, int out, const QString& pelmSite,
    const QString& pelmDevice, const QString& extra = QString())
{
    // UniqueID is the site followed by the device, the same join AddBC11Device makes (ABC and 01
    // give ABC01). The file name follows the C_site_device_date_n.txt pattern. Any extra elements
    // go last.
    return device(value("FileName", "/srv/C_" + site + "_" + dev + "_20231124_1.txt") + value("UniqueID", site + dev)
        + value("BC11SiteID", site) + value("BC11DeviceID", dev) + value("PelmSiteID", pelmSite)
        + value("PelmDeviceID", pelmDevice) + value("BC11InCol", QString::number(in))
        + value("BC11OutCol", QString::number(out)) + extra);
}

// Gives the index-th BC11Device under BC11Devices. The delete test's loop stops at the first index
// whose node is empty.
pugi::xml_node deviceElement(const ParsedFile& file, int index)
{
    return childNamed(childNamed(file.collect(), "BC11Devices"), "BC11Device", index);
}

// One expected fixture record, in the field order of the table below. scheduleEntries and
// frequency are checked against LocalIPSchedule's size and IPScheduleFrequency.
struct Expected {
    QString fileName, uniqueId, site, dev, serial;
    int interval;
    QString siteName, entrance, pelmSite, pelmDevice, zone;
    int in, out;
    DateTime added, lastData;
    size_t scheduleEntries;
    int frequency;
};

// DateTime values are compared through value(), a double. Dates the reader cannot take, such as
// month 13, read as DateTime(1.0).
DateTime at(int y, int mo, int d, int h, int mi, int s) { return DateTime::encodeDateTime(y, mo, d, h, mi, s); }

TEST(CounterDirections, ReadsTheFixtureFieldByField)
{
    ProgramFolder folder;
    folder.writePull(fixtureText(QStringLiteral("PelmPull.xml")));
    PelmCollectConfigManagerClass manager;
    BC11ItemList list;
    list.push_back(std::make_unique<BC11ItemClass>()); // the reader appends
    // ReadBC11Devices returns the number of records it read, 8, not the list size. The placeholder
    // keeps index 0, so the records are list[1] to list[8].
    EXPECT_EQ(manager.ReadBC11Devices(list), 8);
    EXPECT_FALSE(manager.Failed());
    // After this successful read, Failed() is false and the code is 20001.
    EXPECT_EQ(manager.LastError().code, 20001);
    ASSERT_EQ(list.size(), 9u);

    const QString f1 = QStringLiteral("/srv/ftp/C_SITE1_DEV2_20231124_1.txt");
    const QString f2 = QStringLiteral("/srv/ftp/C_SITE9_DEV1_20231124_3.txt");
    // Each row follows Expected's field order. Side door is the only row with a schedule: two
    // entries and frequency 600.
    const Expected expected[] = {
        { f1, "SITE1DEV2", "SITE1", "DEV2", "AIO-0001", 900, "North Mall", "Main door", "MALL01", "D01", "AX", 1, 2,
            at(2023, 11, 20, 9, 15, 0), at(2023, 11, 24, 16, 15, 0), 0, 900 },
        { f1, "SITE1DEV2", "SITE1", "DEV2", "AIO-0001", 900, "North Mall", "Side door", "MALL01", "D02", "BX", 3, 4,
            at(2023, 11, 20, 9, 15, 1), at(2023, 11, 24, 16, 15, 0), 2, 600 },
        { f1, "SITE1DEV2", "SITE1", "DEV2", "AIO-0001", 900, "North Mall", "Car park lift", "MALL01", "D03", "CB", 5, 6,
            at(2023, 11, 20, 9, 15, 2), at(2023, 11, 24, 16, 0, 0), 0, 900 },
        { f1, "SITE1DEV2", "SITE1", "DEV2", "AIO-0001", 900, "North Mall", "Staff door", "MALL01", "D04", "AC", 7, 8,
            at(2023, 11, 20, 9, 15, 3), DateTime(1.0), 0, 900 },
        { f2, "SITE9DEV1", "SITE9", "DEV1", "AIO-0002", 300, "Riverside Park", "East gate", "PARK01", "P01", "AX", 1, 2,
            at(2023, 10, 2, 12, 0, 0), at(2023, 11, 24, 15, 55, 0), 0, 900 },
        // Elements in another order, no interval and no zone: new-record values.
        { f2, "SITE9DEV1", "SITE9", "DEV1", "AIO-0002", 900, "Riverside Park", "West gate", "PARK01", "P02", "AX", 3, 4,
            at(2023, 10, 2, 12, 0, 1), at(2023, 11, 24, 15, 55, 0), 0, 900 },
        // Empty serial, an interval that is no number, month 13.
        { f2, "SITE9DEV1", "SITE9", "DEV1", " ", 60, "Riverside Park", "Boat house", "PARK01", "P03", "DX", 5, 6,
            DateTime(1.0), at(2023, 11, 24, 15, 55, 0), 0, 900 },
        { f2, "SITE9DEV1", "SITE9", "DEV1", "AIO-0002", 300, "Riverside Park", "Kiosk", "PARK01", "P04", "XD", 7, 8,
            at(2023, 10, 2, 12, 0, 3), at(2023, 11, 24, 15, 55, 0), 0, 900 },
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // i + 1 skips the placeholder.
        const BC11ItemClass& r = *list[i + 1];
        const Expected& e = expected[i];
        EXPECT_TRUE(r.Stored);
        EXPECT_TRUE(r.Active);
        EXPECT_EQ(r.FileName, e.fileName);
        EXPECT_EQ(r.UniqueID, e.uniqueId);
        EXPECT_EQ(r.BC11SiteID, e.site);
        EXPECT_EQ(r.BC11DeviceID, e.dev);
        EXPECT_EQ(r.BC11SerialNumber, e.serial);
        EXPECT_EQ(r.DefaultDataIntervalSecs, e.interval);
        EXPECT_EQ(r.PelmSiteName, e.siteName);
        EXPECT_EQ(r.PelmEntranceName, e.entrance);
        EXPECT_EQ(r.PelmSiteID, e.pelmSite);
        EXPECT_EQ(r.PelmDeviceID, e.pelmDevice);
        EXPECT_EQ(r.PelmZoneID, e.zone);
        EXPECT_EQ(r.BC11InCol, e.in);
        EXPECT_EQ(r.BC11OutCol, e.out);
        EXPECT_EQ(r.DateConfigAdded.value(), e.added.value());
        EXPECT_EQ(r.LastDataDate.value(), e.lastData.value());
        EXPECT_EQ(r.LocalIPSchedule.size(), e.scheduleEntries);
        EXPECT_EQ(r.IPScheduleFrequency, e.frequency);
        // Every record read has RegisteredTime 1.0 and CountColumns 0.
        EXPECT_EQ(r.RegisteredTime.value(), 1.0);
        EXPECT_EQ(r.CountColumns, 0);
    }
    // list[2] is the second record read, Side door. Times are fractions of a day, so value() times
    // 1440 gives minutes: 08:30 is 510 and 17:45 is 1065.
    const auto& schedule = list[2]->LocalIPSchedule;
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[0].DayName, QStringLiteral("Monday"));
    EXPECT_EQ(schedule[0].DayOfTheWeek, 1);
    EXPECT_TRUE(schedule[0].UseSchedule);
    EXPECT_NEAR(schedule[0].StartTime.value() * 1440, 8 * 60 + 30, 1e-6);
    EXPECT_NEAR(schedule[0].EndTime.value() * 1440, 17 * 60 + 45, 1e-6);
    // The second entry reads with an empty DayName, day 0 and UseSchedule false. Its end, 360
    // minutes, comes before its start, 1320, and both are read as they are.
    EXPECT_TRUE(schedule[1].DayName.isEmpty());
    EXPECT_EQ(schedule[1].DayOfTheWeek, 0);
    EXPECT_FALSE(schedule[1].UseSchedule);
    EXPECT_NEAR(schedule[1].StartTime.value() * 1440, 22 * 60, 1e-6);
    EXPECT_NEAR(schedule[1].EndTime.value() * 1440, 6 * 60, 1e-6);
}

// result is what ReadBC11Devices returns and records is the list size afterwards. The two differ
// when a read ends early inside a record that was already added: that record stays in the list but
// is not counted.
struct ReadCase {
    const char* what;
    QString content;
    int result;
    size_t records;
    int code;
    std::function<void(const BC11ItemList&)> check;
};

TEST(CounterDirections, ReadingRules)
{
    // A complete direction, used as the well-formed record around the broken ones.
    const QString plain = storedDirection("A", "1", 1, 2, "S", "D");
    // In the first case, the device without a FileName and the one with an empty FileName are both
    // passed over quietly, so only the plain record is read (1, code 20001). An empty FileName
    // marked Encryption 1 instead ends the read before the plain record, so nothing is added.
    const ReadCase cases[] = {
        { "no FileName or an empty one is passed over",
            device(value("BC11SiteID", "X")) + device(value("FileName", "")) + plain, 1, 1, 20001,
            [](const auto& l) { EXPECT_EQ(l[0]->BC11SiteID, QStringLiteral("A")); } },
        { "scrambled empty FileName ends the read", device(value("FileName", "", "1")) + plain, 0, 0, 20043,
            [](const auto&) {} },
        { "empty site id ends the read; the record stays",
            plain + device(value("FileName", "f") + value("UniqueID", "U") + value("BC11SiteID", "")) + plain, 1, 2,
            20043,
            [](const auto& l) {
                // The record cut off at its empty BC11SiteID keeps the values read before that
                // point. PelmZoneID keeps AX, its new-record value.
                EXPECT_EQ(l[1]->UniqueID, QStringLiteral("U"));
                EXPECT_EQ(l[1]->PelmZoneID, QStringLiteral("AX"));
            } },
        { "columns: no number gives 0, empty 0, missing keeps 1 and 2",
            device(value("FileName", "f") + value("BC11InCol", "x") + value("BC11OutCol", ""))
                + device(value("FileName", "g")),
            2, 2, 20001,
            [](const auto& l) {
                EXPECT_EQ(l[0]->BC11InCol, 0);
                EXPECT_EQ(l[0]->BC11OutCol, 0);
                EXPECT_EQ(l[1]->BC11InCol, 1);
                EXPECT_EQ(l[1]->BC11OutCol, 2);
            } },
        { "empty zone, interval and serial",
            device(value("FileName", "f") + value("PelmZoneID", "") + value("DefaultDataIntervalSecs", "")
                + value("BC11SerialNumber", "")),
            1, 1, 20001,
            [](const auto& l) {
                // An empty PelmZoneID stays empty, while an empty interval falls back to 900 and
                // an empty serial becomes one blank.
                EXPECT_TRUE(l[0]->PelmZoneID.isEmpty());
                EXPECT_EQ(l[0]->DefaultDataIntervalSecs, 900);
                EXPECT_EQ(l[0]->BC11SerialNumber, QStringLiteral(" "));
            } },
        { "Encryption other than 1 is plain; 1 is decoded",
            device(value("FileName", "f") + value("PelmSiteID", "jJWY", "") + value("PelmDeviceID", "jJWY", "1")
                + value("UniqueID", "jJWY", "yes")),
            1, 1, 20001,
            [](const auto& l) {
                // Only an Encryption of exactly "1" is decoded. The empty attribute and "yes"
                // leave the text as it is.
                EXPECT_EQ(l[0]->PelmSiteID, QStringLiteral("jJWY"));
                EXPECT_EQ(l[0]->PelmDeviceID, QStringLiteral("abc"));
                EXPECT_EQ(l[0]->UniqueID, QStringLiteral("jJWY"));
            } },
        { "scrambled empty site name ends the read", device(value("FileName", "f") + value("PelmSiteName", "", "1")), 0,
            1, 20043, [](const auto&) {} },
        { "a value holding elements ends the read",
            device(value("FileName", "f") + value("PelmSiteID", "<Brindlecot:X/>")), 0, 1, 20043, [](const auto&) {} },
        { "schedule times and flags",
            device(value("FileName", "f")
                + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleFrequency></Brindlecot:IPScheduleFrequency>"
                  "<Brindlecot:IPScheduleDay DayName=\"a\" DayOfTheWeek=\"2\" UseSchedule=\"YES\" StartTime=\"7:30\" "
                  "EndTime=\"09:00\"/>"
                  "<Brindlecot:IPScheduleDay DayName=\"b\" DayOfTheWeek=\"3\" UseSchedule=\"yes\" StartTime=\"\" "
                  "EndTime=\"10:00\"/>"
                  "<Brindlecot:IPScheduleDay DayName=\"c\" DayOfTheWeek=\"4\" UseSchedule=\"y\" StartTime=\"01:00\" "
                  "EndTime=\"02:00\"/>"
                  "<Brindlecot:IPScheduleDay DayName=\"d\" DayOfTheWeek=\"5\" UseSchedule=\"Yes\" "
                  "StartTime=\"01:00\" EndTime=\"02:00\"/></Brindlecot:LocalIPSchedule>"),
            1, 1, 20001,
            [](const auto& l) {
                // Only the spelling "Yes" turns UseSchedule on; "YES", "yes" and "y" all read as
                // false. A StartTime of "7:30", without the leading zero, reads as 0, while
                // "09:00" reads as 9/24 of a day. An empty IPScheduleFrequency reads as 0.
                const auto& s = l[0]->LocalIPSchedule;
                ASSERT_EQ(s.size(), 4u);
                EXPECT_EQ(l[0]->IPScheduleFrequency, 0);
                EXPECT_FALSE(s[0].UseSchedule);
                EXPECT_EQ(s[0].StartTime.value(), 0.0);
                EXPECT_NEAR(s[0].EndTime.value() * 24, 9, 1e-9);
                EXPECT_FALSE(s[1].UseSchedule);
                EXPECT_FALSE(s[2].UseSchedule);
                EXPECT_TRUE(s[3].UseSchedule);
                EXPECT_EQ(s[3].DayOfTheWeek, 5);
            } },
        { "a day without DayName ends the read; records so far stay",
            plain
                + device(value("FileName", "f")
                    + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleDay DayName=\"a\" DayOfTheWeek=\"1\" "
                      "UseSchedule=\"Yes\" StartTime=\"01:00\" EndTime=\"02:00\"/><Brindlecot:IPScheduleDay "
                      "DayOfTheWeek=\"1\" UseSchedule=\"Yes\" StartTime=\"01:00\" "
                      "EndTime=\"02:00\"/></Brindlecot:LocalIPSchedule>")
                + plain,
            1, 2, 20043, [](const auto& l) { EXPECT_EQ(l[1]->LocalIPSchedule.size(), 1u); } },
        { "a day whose DayOfTheWeek is no number ends the read",
            device(value("FileName", "f")
                + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleDay DayName=\"a\" DayOfTheWeek=\"Mon\" "
                  "UseSchedule=\"Yes\" StartTime=\"01:00\" EndTime=\"02:00\"/></Brindlecot:LocalIPSchedule>"),
            0, 1, 20043, [](const auto&) {} },
    };
    // Each case gets a fresh program folder and manager. In this table Failed() must be true
    // exactly when the code is not 20001. In the DayName case, the second record keeps the one day
    // read before the bad one.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        folder.writePull(devices(c.content));
        PelmCollectConfigManagerClass manager;
        BC11ItemList list;
        EXPECT_EQ(manager.ReadBC11Devices(list), c.result);
        ASSERT_EQ(list.size(), c.records);
        EXPECT_EQ(manager.LastError().code, c.code);
        EXPECT_EQ(manager.Failed(), c.code != 20001);
        c.check(list);
    }
}

TEST(CounterDirections, ScheduleIsPutInCanonicalFormInMemoryOnly)
{
    ProgramFolder folder;
    folder.writePull(
        devices(device(value("FileName", "f")
                    + "<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleFrequency>5</Brindlecot:IPScheduleFrequency>"
                      "</Brindlecot:LocalIPSchedule>"
                    + value("PelmSiteID", "S"))
            + device("<Brindlecot:LocalIPSchedule><Brindlecot:IPScheduleDay DayName=\"Mo\" DayOfTheWeek=\"1\" "
                     "UseSchedule=\"yes\" StartTime=\"01:00\" EndTime=\"02:00\" Extra=\"x\"/>"
                     "</Brindlecot:LocalIPSchedule>"
                + value("FileName", "g"))));
    // The raw bytes are kept so the last check can compare them after the read.
    const QByteArray before = folder.pullBytes();
    PelmCollectConfigManagerClass manager;
    BC11ItemList list;
    EXPECT_EQ(manager.ReadBC11Devices(list), 2);
    EXPECT_EQ(list[0]->IPScheduleFrequency, 5);
    EXPECT_TRUE(list[0]->LocalIPSchedule.empty());

    // RootElement gives the document the manager holds after the read. In the first device, the
    // schedule with a frequency but no days is gone from the element, though the record still read
    // frequency 5. In the second, the schedule moves after FileName and gains IPScheduleFrequency
    // 900 ahead of its day. The day loses Extra, and UseSchedule is spelled Yes.
    const pugi::xml_node devicesNode
        = manager.RootElement().child("Brindlecot:PelmCollect").child("Brindlecot:BC11Devices");
    EXPECT_EQ(childNames(childNamed(devicesNode, "BC11Device", 0)), QStringList({ "FileName", "PelmSiteID" }));
    const pugi::xml_node second = childNamed(devicesNode, "BC11Device", 1);
    EXPECT_EQ(childNames(second), QStringList({ "FileName", "LocalIPSchedule" }));
    const pugi::xml_node schedule = childNamed(second, "LocalIPSchedule");
    EXPECT_EQ(childNames(schedule), QStringList({ "IPScheduleFrequency", "IPScheduleDay" }));
    EXPECT_EQ(textOf(childNamed(schedule, "IPScheduleFrequency")), QStringLiteral("900"));
    const pugi::xml_node day = childNamed(schedule, "IPScheduleDay");
    QStringList attributes;
    for (const pugi::xml_attribute& a : day.attributes())
        attributes << QString::fromUtf8(a.name()) + "=" + QString::fromUtf8(a.value());
    EXPECT_EQ(attributes,
        QStringList({ "DayName=Mo", "DayOfTheWeek=1", "UseSchedule=Yes", "StartTime=01:00", "EndTime=02:00" }));
    // The reader never saves.
    EXPECT_EQ(folder.pullBytes(), before);
}

// With the section missing, the read returns 0 and Failed() is true, yet the code stays 20001. The
// same manager then reads a document cut off after its root start tag and gets 20043 and no
// records, so each read goes back to the file.
TEST(CounterDirections, MissingSectionOrUnreadableFile)
{
    ProgramFolder folder;
    folder.writePull(pullDocument(QString()));
    PelmCollectConfigManagerClass manager;
    BC11ItemList list;
    EXPECT_EQ(manager.ReadBC11Devices(list), 0);
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);

    testsupport::writeFile(folder.pullFile(), "<Brindlecot:PelmConfig>");
    EXPECT_EQ(manager.ReadBC11Devices(list), 0);
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20043);
    EXPECT_TRUE(list.empty());
}

TEST(CounterDirections, AddWritesFifteenElementsInOrderAndReadsBack)
{
    ProgramFolder folder;
    // Fixes the clock's time so the DateConfigAdded the add writes can be checked as text.
    // ProgramFolder puts the clock back at the end.
    pelm::ManualClock clock(at(2024, 1, 2, 3, 4, 5));
    pelm::setClock(&clock);
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    item.FileName = QStringLiteral("/srv/C_ABC_01_20240102_1.txt");
    item.BC11SiteID = QStringLiteral("ABC");
    item.BC11DeviceID = QStringLiteral("01");
    item.PelmSiteID = QStringLiteral("SITE");
    item.PelmDeviceID = QStringLiteral("DEV");
    item.PelmSiteName = QStringLiteral(" Spaced name ");
    item.BC11InCol = 3;
    item.BC11OutCol = 4;
    item.DateConfigAdded = at(2000, 1, 1, 0, 0, 0);
    item.LocalIPSchedule.resize(1);
    // The add fills UniqueID from site and device (ABC + 01 = ABC01) and sets Stored. It leaves
    // the item's own DateConfigAdded alone.
    EXPECT_FALSE(manager.AddBC11Device(item));
    EXPECT_FALSE(manager.Failed());
    EXPECT_TRUE(item.Stored);
    EXPECT_EQ(item.UniqueID, QStringLiteral("ABC01"));
    EXPECT_EQ(item.DateConfigAdded.value(), at(2000, 1, 1, 0, 0, 0).value());

    {
        const ParsedFile file(folder.pullFile());
        EXPECT_EQ(childNames(file.collect()), QStringList({ "BC11Devices" }));
        const pugi::xml_node element = deviceElement(file, 0);
        EXPECT_EQ(childNames(element), AddOrder);
        for (const pugi::xml_node& v : element.children())
            EXPECT_EQ(attributeOf(v, "Encryption"), QStringLiteral("0")) << v.name();
        EXPECT_EQ(textOf(childNamed(element, "UniqueID")), QStringLiteral("ABC01"));
        EXPECT_EQ(textOf(childNamed(element, "PelmSiteName")), QStringLiteral(" Spaced name "));
        // The stored added date is the clock's time, not the item's 2000 date. LastDataDate was
        // never set; its value 1.0 is written as 1899-12-31 00:00:00, and a blank serial is
        // written as one space.
        EXPECT_EQ(textOf(childNamed(element, "DateConfigAdded")), QStringLiteral("2024-01-02 03:04:05"));
        EXPECT_EQ(textOf(childNamed(element, "LastDataDate")), QStringLiteral("1899-12-31 00:00:00"));
        EXPECT_EQ(textOf(childNamed(element, "BC11SerialNumber")), QStringLiteral(" "));
    }

    BC11ItemList list;
    // The same manager reads back what its add saved.
    EXPECT_EQ(manager.ReadBC11Devices(list), 1);
    const BC11ItemClass& back = *list[0];
    EXPECT_TRUE(back.Stored);
    EXPECT_EQ(back.FileName, item.FileName);
    EXPECT_EQ(back.UniqueID, QStringLiteral("ABC01"));
    EXPECT_EQ(back.PelmSiteName, item.PelmSiteName);
    EXPECT_EQ(back.BC11SerialNumber, QStringLiteral(" "));
    EXPECT_EQ(back.BC11InCol, 3);
    EXPECT_EQ(back.BC11OutCol, 4);
    EXPECT_EQ(back.DateConfigAdded.value(), clock.now().value());
    EXPECT_EQ(back.LastDataDate.value(), 1.0);
    // The one schedule entry on the item was not written by the add, so none reads back.
    EXPECT_TRUE(back.LocalIPSchedule.empty());

    // Adding checks nothing: the same record twice is two elements.
    EXPECT_FALSE(manager.AddBC11Device(item));
    EXPECT_EQ(childNames(childNamed(ParsedFile(folder.pullFile()).collect(), "BC11Devices")),
        QStringList({ "BC11Device", "BC11Device" }));
}

TEST(CounterDirections, AddRefusesAForeignRootAndReportsAFailedSave)
{
    ProgramFolder folder;
    const QByteArray foreign = "<Other/>\n";
    testsupport::writeFile(folder.pullFile(), foreign);
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    // A root other than the settings root makes the add fail without touching the file. Failed()
    // is true, yet the code is 20001 and the message is empty.
    EXPECT_TRUE(manager.AddBC11Device(item));
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_TRUE(manager.LastError().message.isEmpty());
    EXPECT_EQ(folder.pullBytes(), foreign);

    folder.writePull(devices(QString()));
    const QByteArray before = folder.pullBytes();
    item.Stored = true;
    {
        FailingWrites failing;
        // With FailingWrites alive, the save fails with 20017. Stored is cleared even though it
        // was true before, and the file keeps its earlier bytes.
        EXPECT_TRUE(manager.AddBC11Device(item));
    }
    EXPECT_FALSE(item.Stored);
    EXPECT_EQ(manager.LastError().code, 20017);
    EXPECT_EQ(folder.pullBytes(), before);
}

// UpdateBC11Device finds the stored element by key and rewrites its values in place. It keeps the
// stored UniqueID and DateConfigAdded, whatever the item holds, and leaves the item's UniqueID as
// the caller set it.
TEST(CounterDirections, UpdateRewritesInPlaceAndKeepsTheElementOrder)
{
    ProgramFolder folder;
    folder.writePull(fixtureText(QStringLiteral("PelmPull.xml")));
    PelmCollectConfigManagerClass manager;
    BC11ItemList list;
    ASSERT_EQ(manager.ReadBC11Devices(list), 8);

    // The third direction: scrambled site name, no schedule.
    BC11ItemClass& item = *list[2];
    // The characters with XML meaning in these names come back unchanged in the read further down.
    item.PelmSiteName = QStringLiteral("North Mall & Co");
    item.PelmEntranceName = QStringLiteral("Lift <2>");
    item.PelmZoneID = QStringLiteral("CD");
    item.FileName = QStringLiteral("/srv/ftp/C_SITE1_DEV2_20231125_1.txt");
    item.LastDataDate = at(2023, 11, 25, 8, 0, 0);
    item.DefaultDataIntervalSecs = 600;
    item.UniqueID = QStringLiteral("SOMETHINGELSE");
    item.DateConfigAdded = at(2001, 1, 1, 0, 0, 0);
    IPScheduleClass day;
    day.DayName = QStringLiteral("Sunday");
    day.DayOfTheWeek = 7;
    day.UseSchedule = true;
    day.StartTime = *collectxml::timeOfDayByPosition(QStringLiteral("10:00"));
    day.EndTime = *collectxml::timeOfDayByPosition(QStringLiteral("16:30"));
    item.LocalIPSchedule = { day, day };
    item.IPScheduleFrequency = 120;
    // Stored is cleared first so the check after the update shows the update set it again.
    item.Stored = false;
    EXPECT_FALSE(manager.UpdateBC11Device(item));
    EXPECT_FALSE(manager.Failed());
    EXPECT_TRUE(item.Stored);
    EXPECT_EQ(item.UniqueID, QStringLiteral("SOMETHINGELSE"));

    const ParsedFile file(folder.pullFile());
    const pugi::xml_node element = deviceElement(file, 2);
    QStringList order = AddOrder;
    order.append(QStringLiteral("LocalIPSchedule"));
    EXPECT_EQ(childNames(element), order);
    // The file keeps SITE1DEV2 and the 2023 added date; the item's SOMETHINGELSE and its 2001 date
    // are not written.
    EXPECT_EQ(textOf(childNamed(element, "UniqueID")), QStringLiteral("SITE1DEV2"));
    EXPECT_EQ(textOf(childNamed(element, "DateConfigAdded")), QStringLiteral("2023-11-20 09:15:02"));
    EXPECT_EQ(textOf(childNamed(element, "PelmSiteName")), QStringLiteral("North Mall & Co"));
    // The site name was stored in scrambled form but is written back plain, with Encryption 0.
    EXPECT_EQ(attributeOf(childNamed(element, "PelmSiteName"), "Encryption"), QStringLiteral("0"));
    EXPECT_EQ(childNames(childNamed(element, "LocalIPSchedule")),
        QStringList({ "IPScheduleFrequency", "IPScheduleDay", "IPScheduleDay" }));
    // The other directions are untouched.
    EXPECT_EQ(childNames(deviceElement(file, 1)), order);
    EXPECT_EQ(textOf(childNamed(deviceElement(file, 3), "PelmEntranceName")), QStringLiteral("Staff door"));

    BC11ItemList back;
    ASSERT_EQ(manager.ReadBC11Devices(back), 8);
    const BC11ItemClass& r = *back[2];
    EXPECT_EQ(r.PelmSiteName, item.PelmSiteName);
    EXPECT_EQ(r.PelmEntranceName, item.PelmEntranceName);
    EXPECT_EQ(r.PelmZoneID, QStringLiteral("CD"));
    EXPECT_EQ(r.FileName, item.FileName);
    EXPECT_EQ(r.LastDataDate.value(), item.LastDataDate.value());
    EXPECT_EQ(r.DefaultDataIntervalSecs, 600);
    EXPECT_EQ(r.IPScheduleFrequency, 120);
    EXPECT_EQ(r.LocalIPSchedule, item.LocalIPSchedule);
    EXPECT_EQ(r.DateConfigAdded.value(), at(2023, 11, 20, 9, 15, 2).value());

    // A record without schedule entries removes the stored schedule.
    back[1]->LocalIPSchedule.clear();
    EXPECT_FALSE(manager.UpdateBC11Device(*back[1]));
    EXPECT_EQ(childNames(deviceElement(ParsedFile(folder.pullFile()), 1)), AddOrder);
}

// The update rewrites the values it finds. Of the missing ones it adds only PelmZoneID,
// DefaultDataIntervalSecs and UniqueID, in that order, at the end; PelmSiteName is not added. The
// first LocalIPSchedule is removed, the one holding Marker stays where it was, and the new
// schedule goes last. Unknown elements keep their Encryption attribute.
TEST(CounterDirections, UpdateAppendsOnlyZoneIntervalAndMissingUniqueId)
{
    ProgramFolder folder;
    // No PelmZoneID, DefaultDataIntervalSecs, UniqueID or PelmSiteName; a second schedule stays beside the new.
    const QString stored = device(value("FileName", "f") + value("BC11SiteID", "ABC") + value("BC11DeviceID", "01")
        + value("BC11InCol", "1") + value("BC11OutCol", "2") + "<Brindlecot:LocalIPSchedule/>"
        + value("Other", "kept", "7")
        + "<Brindlecot:LocalIPSchedule><Brindlecot:Marker/></Brindlecot:LocalIPSchedule>");
    folder.writePull(devices(stored));
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    item.BC11SiteID = QStringLiteral("ABC");
    item.BC11DeviceID = QStringLiteral("01");
    item.PelmSiteName = QStringLiteral("not written");
    item.LocalIPSchedule.resize(1);
    EXPECT_FALSE(manager.UpdateBC11Device(item));
    // With no stored UniqueID, the update fills the item's UniqueID from site and device and
    // writes it too.
    EXPECT_EQ(item.UniqueID, QStringLiteral("ABC01"));

    const ParsedFile file(folder.pullFile());
    const pugi::xml_node element = deviceElement(file, 0);
    EXPECT_EQ(childNames(element),
        QStringList({ "FileName", "BC11SiteID", "BC11DeviceID", "BC11InCol", "BC11OutCol", "Other", "LocalIPSchedule",
            "PelmZoneID", "DefaultDataIntervalSecs", "UniqueID", "LocalIPSchedule" }));
    EXPECT_EQ(attributeOf(childNamed(element, "Other"), "Encryption"), QStringLiteral("7"));
    EXPECT_EQ(childNames(childNamed(element, "LocalIPSchedule", 0)), QStringList({ "Marker" }));
    EXPECT_EQ(textOf(childNamed(element, "PelmZoneID")), QStringLiteral("AX"));
    EXPECT_EQ(textOf(childNamed(element, "DefaultDataIntervalSecs")), QStringLiteral("900"));
    EXPECT_EQ(textOf(childNamed(element, "UniqueID")), QStringLiteral("ABC01"));
    for (const char* name : { "PelmZoneID", "DefaultDataIntervalSecs", "UniqueID" })
        EXPECT_EQ(attributeOf(childNamed(element, name), "Encryption"), QStringLiteral("0")) << name;
}

// Stored key texts are compared as they are: no letter-case folding, trimming, number reading or
// decoding. Each of these cases therefore finds nothing and leaves the file as it was.
TEST(CounterDirections, UpdateFindsNothingWithoutAnExactKey)
{
    const struct {
        const char* what;
        QString stored;
    } cases[] = {
        { "site id in another letter case", storedDirection("site1", "DEV2", 1, 2, "S", "D") },
        { "column stored as 01", storedDirection("SITE1", "DEV2", 1, 2, "S", "D").replace(">1<", ">01<") },
        { "column stored with a blank", storedDirection("SITE1", "DEV2", 1, 2, "S", "D").replace(">1<", "> 1<") },
        { "other columns", storedDirection("SITE1", "DEV2", 3, 4, "S", "D") },
        { "key stored scrambled",
            device(value("BC11SiteID", "xRVSJlVU", "1") + value("BC11DeviceID", "DEV2") + value("BC11InCol", "1")
                + value("BC11OutCol", "2")) },
        { "a key element missing",
            device(value("BC11SiteID", "SITE1") + value("BC11InCol", "1") + value("BC11OutCol", "2")) },
    };
    // replace changes only the BC11InCol text, the one value that is exactly 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        folder.writePull(devices(c.stored));
        const QByteArray before = folder.pullBytes();
        PelmCollectConfigManagerClass manager;
        BC11ItemClass item;
        item.BC11SiteID = QStringLiteral("SITE1");
        item.BC11DeviceID = QStringLiteral("DEV2");
        item.Stored = true;
        // Not finding the element returns true with code 20040 and leaves Stored as it was. A
        // failed save, by contrast, clears it.
        EXPECT_TRUE(manager.UpdateBC11Device(item));
        EXPECT_EQ(manager.LastError().code, 20040);
        EXPECT_TRUE(item.Stored);
        EXPECT_EQ(folder.pullBytes(), before);
    }

    // An empty key element matches nothing, not even an empty field.
    ProgramFolder folder;
    // Both key values are stored empty, yet an item with an empty site id still matches nothing.
    folder.writePull(devices(storedDirection("", "", 1, 2, "S", "D")));
    PelmCollectConfigManagerClass manager;
    BC11ItemClass empty;
    empty.BC11SiteID.clear();
    EXPECT_TRUE(manager.UpdateBC11Device(empty));
    EXPECT_EQ(manager.LastError().code, 20040);
}

// A root with no PelmCollect section and a foreign root both give 20041, and the update creates no
// section. A section without BC11Devices gives 20040.
TEST(CounterDirections, UpdateErrors)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    folder.writePull(QStringLiteral("<Brindlecot:PelmConfig xmlns:Brindlecot=\"u\"/>"));
    EXPECT_TRUE(manager.UpdateBC11Device(item));
    EXPECT_EQ(manager.LastError().code, 20041);
    EXPECT_EQ(childNames(ParsedFile(folder.pullFile()).document.document_element()), QStringList());

    folder.writePull(QStringLiteral("<Other/>"));
    EXPECT_TRUE(manager.UpdateBC11Device(item));
    EXPECT_EQ(manager.LastError().code, 20041);

    folder.writePull(pullDocument(QString()));
    EXPECT_TRUE(manager.UpdateBC11Device(item));
    EXPECT_EQ(manager.LastError().code, 20040);

    folder.writePull(devices(storedDirection("A", "1", 1, 2, "S", "D")));
    const QByteArray before = folder.pullBytes();
    item.BC11SiteID = QStringLiteral("A");
    item.BC11DeviceID = QStringLiteral("1");
    item.Stored = true;
    {
        FailingWrites failing;
        // The key matches here, so only the failing save stops the update: Stored is cleared and
        // the bytes stay as they were.
        EXPECT_TRUE(manager.UpdateBC11Device(item));
    }
    EXPECT_EQ(manager.LastError().code, 20017);
    EXPECT_FALSE(item.Stored);
    EXPECT_EQ(folder.pullBytes(), before);
}

// When two elements share the key, only the first is rewritten.
TEST(CounterDirections, UpdateRewritesTheFirstOfTwoWithOneKey)
{
    ProgramFolder folder;
    folder.writePull(devices(storedDirection("A", "1", 1, 2, "S", "D1") + storedDirection("A", "1", 1, 2, "S", "D2")));
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    item.BC11SiteID = QStringLiteral("A");
    item.BC11DeviceID = QStringLiteral("1");
    item.PelmDeviceID = QStringLiteral("NEW");
    EXPECT_FALSE(manager.UpdateBC11Device(item));
    const ParsedFile file(folder.pullFile());
    EXPECT_EQ(textOf(childNamed(deviceElement(file, 0), "PelmDeviceID")), QStringLiteral("NEW"));
    EXPECT_EQ(textOf(childNamed(deviceElement(file, 1), "PelmDeviceID")), QStringLiteral("D2"));
}

// Delete matches on PelmSiteID and PelmDeviceID and removes one element per call, saving each
// time. The third call finds nothing and returns true, but Failed() stays false with code 20001
// and an empty message.
TEST(CounterDirections, DeleteRemovesOneMatchPerCall)
{
    ProgramFolder folder;
    folder.writePull(devices(storedDirection("A", "1", 1, 2, "S", "D") + storedDirection("B", "2", 1, 2, "S", "X")
        + storedDirection("C", "3", 1, 2, "S", "D")));
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    item.PelmSiteID = QStringLiteral("S");
    item.PelmDeviceID = QStringLiteral("D");
    // Parses the file again on each call and lists every device's BC11SiteID in order, so the
    // checks see what was saved.
    const auto sites = [&folder] {
        QStringList result;
        const ParsedFile file(folder.pullFile());
        for (int i = 0; deviceElement(file, i); ++i)
            result << textOf(childNamed(deviceElement(file, i), "BC11SiteID"));
        return result;
    };
    EXPECT_FALSE(manager.DeleteBC11Device(item));
    EXPECT_EQ(sites(), QStringList({ "B", "C" }));
    EXPECT_FALSE(manager.DeleteBC11Device(item));
    EXPECT_EQ(sites(), QStringList({ "B" }));
    EXPECT_TRUE(manager.DeleteBC11Device(item));
    EXPECT_FALSE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_TRUE(manager.LastError().message.isEmpty());

    // Letter case counts.
    item.PelmDeviceID = QStringLiteral("x");
    EXPECT_TRUE(manager.DeleteBC11Device(item));
    EXPECT_EQ(sites(), QStringList({ "B" }));
}

TEST(CounterDirections, DeleteFailures)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    BC11ItemClass item;
    item.PelmSiteID = QStringLiteral("S");
    item.PelmDeviceID = QStringLiteral("D");
    folder.writePull(pullDocument(QString()));
    // A missing section gives Failed() with 20001; a document cut off after its start tag gives
    // 20042.
    EXPECT_TRUE(manager.DeleteBC11Device(item));
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);

    testsupport::writeFile(folder.pullFile(), "<Brindlecot:PelmConfig>");
    EXPECT_TRUE(manager.DeleteBC11Device(item));
    EXPECT_EQ(manager.LastError().code, 20042);

    // A delete that does not reach the file is a failure, and the direction is still there.
    folder.writePull(devices(storedDirection("A", "1", 1, 2, "S", "D")));
    const QByteArray before = folder.pullBytes();
    {
        FailingWrites failing;
        EXPECT_TRUE(manager.DeleteBC11Device(item));
    }
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20017);
    EXPECT_EQ(folder.pullBytes(), before);
    // The manager goes back to the file, so the direction left by the failed save is deleted on
    // the next call, which returns false.
    EXPECT_FALSE(manager.DeleteBC11Device(item));
}

TEST(CounterDirections, ChangesLandOnWhatOtherManagersSaved)
{
    ProgramFolder folder;
    folder.writePull(devices(storedDirection("A", "1", 1, 2, "S", "D")));
    PelmCollectConfigManagerClass processWide;
    PelmCollectConfigManagerClass importThread;
    BC11ItemClass added;
    added.FileName = QStringLiteral("f");
    added.BC11SiteID = QStringLiteral("B");
    added.BC11DeviceID = QStringLiteral("2");
    EXPECT_FALSE(importThread.AddBC11Device(added));
    // The process-wide manager loaded the file before the add; its delete must not drop the new direction.
    BC11ItemClass gone;
    gone.PelmSiteID = QStringLiteral("S");
    gone.PelmDeviceID = QStringLiteral("D");
    // The delete removes only S/D, so the one direction left is B2, its UniqueID joined from B and
    // 2.
    EXPECT_FALSE(processWide.DeleteBC11Device(gone));
    BC11ItemList list;
    ASSERT_EQ(processWide.ReadBC11Devices(list), 1);
    EXPECT_EQ(list[0]->UniqueID, QStringLiteral("B2"));
}

// Two threads each add 25 directions to the same file at the same time, each add on a fresh
// manager. All 50 must be there afterwards, so no add may overwrite another thread's saved
// additions.
TEST(CounterDirections, TwoThreadsAddingDifferentCountersKeepBoth)
{
    ProgramFolder folder;
    constexpr int PerThread = 25;
    const auto addCounters = [](const QString& site) {
        for (int i = 0; i < PerThread; ++i) {
            PelmCollectConfigManagerClass manager;
            BC11ItemClass item;
            item.FileName = QStringLiteral("/srv/C_%1_%2.txt").arg(site).arg(i);
            item.BC11SiteID = site;
            item.BC11DeviceID = QString::number(i);
            // Each add must succeed, which means returning false.
            EXPECT_FALSE(manager.AddBC11Device(item));
        }
    };
    std::thread first(addCounters, QStringLiteral("NORTH"));
    std::thread second(addCounters, QStringLiteral("SOUTH"));
    first.join();
    second.join();

    PelmCollectConfigManagerClass manager;
    BC11ItemList list;
    // The UniqueIDs run NORTH0 to NORTH24 and SOUTH0 to SOUTH24: the site followed by the number
    // used as device id.
    EXPECT_EQ(manager.ReadBC11Devices(list), 2 * PerThread);
    QSet<QString> ids;
    for (const auto& item : list)
        ids.insert(item->UniqueID);
    for (int i = 0; i < PerThread; ++i) {
        EXPECT_TRUE(ids.contains(QStringLiteral("NORTH%1").arg(i))) << i;
        EXPECT_TRUE(ids.contains(QStringLiteral("SOUTH%1").arg(i))) << i;
    }
}

} // namespace
