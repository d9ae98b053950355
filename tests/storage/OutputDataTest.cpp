/*
 * Tests how the file store builds per-device, per-day output records from registered clients,
 * their device lists and stored quarter-hour counts. Each test registers clients and devices
 * through addClient, stores counts through storeCount as processed XML messages, then reads them
 * back through output. output wraps GetOutputData and resets the shared error text first. The
 * cases cover zero filling, gaps, merging into records the caller already holds, site filters,
 * marking counts processed, and the operations that give fixed answers and write nothing.
 */
#include "StoreFixture.h"

#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"

#include <QFileInfo>
#include <functional>

using pelm::DateTime;

namespace {

// Times are fractional days from DateTime::encodeDateTime, all in one month so tests name only the
// day; at(11, 10) is 10:00 on the 11th.
double at(int day, int hour = 0, int minute = 0)
{
    return DateTime::encodeDateTime(2024, 3, day, hour, minute).value();
}

// One quarter hour as a fraction of a day: 15 / 1440 ≈ 0.0104, the length of each stored count and
// each zero-filled slot.
const double Quarter = 15.0 / 1440.0;

// Builds a device whose names derive from its ids, so device "D1" on site "S" is named "Door D1"
// on "Site S", which the output tests then expect back.
FileDeviceClass device(const QString& site, const QString& id)
{
    FileDeviceClass d;
    d.SiteID = site;
    d.DeviceID = id;
    d.DeviceName = "Door " + id;
    d.SiteName = "Site " + site;
    d.LinkID = "E1";
    d.PrimaryZone = "Z1";
    d.SecondaryZone = "Z2";
    return d;
}

class OutputData : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The store is made only after the default global file is written, so it starts from that
        // configuration.
        writeDefaultGlobal();
        store = makeStore();
    }

    // Registers a client, then gives it its device list; an ASSERT failing here ends only this
    // helper, so the calling test still runs its later steps.
    void addClient(const QString& id, const QString& serial, const FileDeviceList& devices)
    {
        bool authorised = false, blacklisted = false;
        QString error;
        ASSERT_TRUE(
            store->RegisterMessageClient(13, "1", id, serial, "", "", 0, 0, false, 0, authorised, blacklisted, error));
        ASSERT_TRUE(store->SetDevices(id, devices));
    }

    // Stores one count lasting one quarter from start; the device entry goes into the message
    // before the count that refers to it.
    void storeCount(const QString& site, const QString& id, double start, int in, int out)
    {
        PelmXMLMessage m;
        m.AddDevice(site, "", id, "", "", "", "", 0, "");
        m.AddCount(site, id, start, start + Quarter, in, out, "0", 0, 0);
        int result = 0;
        QString error;
        ASSERT_TRUE(store->ProcessXMLMessage("C", m, result, error)) << error.toStdString();
    }

    // Clears error before each call so every check reads what this call wrote; the text lines
    // GetOutputData also fills are dropped, only the day records are checked.
    bool output(OutputDeviceDayList& days, double start, double end, bool unprocessedOnly, bool zeroFill,
        const QStringList& sites = {})
    {
        QStringList lines;
        error.clear();
        return store->GetOutputData("out", sites, lines, days, start, end, unprocessedOnly, zeroFill, 0, 0, error);
    }

    std::unique_ptr<FileHandler> store;
    QString error;
};

// Compares times in whole milliseconds, since a start plus i quarters need not equal the stored
// double exactly.
int64_t ms(double value) { return pelm::toMilliseconds(DateTime(value)); }

}

TEST_F(OutputData, ADeviceWithoutCountsIsZeroFilledByQuarterHours)
{
    addClient("C1", "SER1", { device("site", "D1") });
    OutputDeviceDayList days;
    // One hour from 10:00 to 11:00 holds 60 / 15 = 4 quarters, so zero fill gives four slots.
    ASSERT_TRUE(output(days, at(11, 10), at(11, 11), false, true));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(days.size(), 1u);
    const OutputDeviceDayClass& day = days[0];
    EXPECT_EQ(day.Day, at(11));
    // The site id comes back upper-cased while the display name keeps the spelling given at
    // registration.
    EXPECT_EQ(day.SiteID, "SITE");
    EXPECT_EQ(day.SiteDisplayName, "site");
    EXPECT_EQ(day.ExternalID, "SITE");
    EXPECT_EQ(day.SiteName, "Site site");
    EXPECT_EQ(day.EntranceName, "Door D1");
    EXPECT_EQ(day.EntranceDisplayName, "Door D1");
    EXPECT_EQ(day.DeviceID, "D1");
    EXPECT_EQ(day.LinkID, "E1");
    EXPECT_EQ(day.PrimaryZone, "Z1");
    EXPECT_EQ(day.SecondaryZone, "Z2");
    // The serial number is the client's, taken from the registration rather than from the device
    // list.
    EXPECT_EQ(day.SerialNumber, "SER1");
    EXPECT_EQ(day.EntranceKey, 0);
    EXPECT_TRUE(day.DeviceName.isEmpty());
    EXPECT_TRUE(day.HourlyTraffic.empty());
    ASSERT_EQ(day.Traffic.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Slot i runs from 10:00 plus i quarters to the next quarter; slot 3 is 10:45 to 11:00.
        EXPECT_EQ(ms(day.Traffic[i].StartTime), ms(at(11, 10) + double(i) * Quarter));
        EXPECT_EQ(ms(day.Traffic[i].EndTime), ms(at(11, 10) + double(i + 1) * Quarter));
        EXPECT_EQ(day.Traffic[i].In, 0);
        EXPECT_EQ(day.Traffic[i].Out, 0);
        EXPECT_EQ(day.Traffic[i].LastUpdated, 0);
    }

    // A period whose end is not after its start fills nothing.
    days.clear();
    EXPECT_FALSE(output(days, at(11, 10), at(11, 10), false, true));
    EXPECT_EQ(error, "No data present");
    EXPECT_TRUE(days.empty());
    // Without zero fill a device without counts gives nothing.
    EXPECT_FALSE(output(days, at(11, 10), at(11, 11), false, false));
    EXPECT_EQ(error, "No data present");
}

TEST_F(OutputData, GapsAroundStoredCountsStayEmpty)
{
    addClient("C1", "SER1", { device("SITE", "D1") });
    // One count at 10:15 inside a 10:00 to 11:00 window.
    storeCount("SITE", "D1", at(11, 10, 15), 5, 3);
    // Once a device has any stored count in the window, zero fill leaves the 10:00, 10:30 and
    // 10:45 quarters absent, so both settings give the same single entry.
    for (const bool zeroFill : { false, true }) {
        SCOPED_TRACE(zeroFill);
        OutputDeviceDayList days;
        ASSERT_TRUE(output(days, at(11, 10), at(11, 11), false, zeroFill));
        ASSERT_EQ(days.size(), 1u);
        ASSERT_EQ(days[0].Traffic.size(), 1u);
        EXPECT_EQ(ms(days[0].Traffic[0].StartTime), ms(at(11, 10, 15)));
        EXPECT_EQ(days[0].Traffic[0].In, 5);
        EXPECT_EQ(days[0].Traffic[0].Out, 3);
    }
}

TEST_F(OutputData, OneRecordPerDeviceAndDayAddedToTheCallersList)
{
    addClient("C1", "SER1", { device("SITE", "D1"), device("SITE", "D2") });
    addClient("C2", "SER2", { device("OTHER", "D9") });
    // The 23:45 count falls on the 11th and the others on the 12th, so D1 yields two day records;
    // D9 is on another site.
    storeCount("SITE", "D1", at(11, 23, 45), 1, 1);
    storeCount("SITE", "D1", at(12, 0, 0), 2, 2);
    storeCount("SITE", "D2", at(12, 0, 15), 3, 3);
    storeCount("OTHER", "D9", at(12, 1, 0), 4, 4);

    // A record the caller held before is found and added to.
    OutputDeviceDayList days(1);
    days[0].Day = at(12);
    days[0].SiteID = "site";
    days[0].DeviceID = "d1";
    // The held record is matched despite its lower-case site and device ids and gets D1's midnight
    // count; the two new records are appended after it, so the list grows from 1 to 3.
    ASSERT_TRUE(output(days, at(11, 20), at(12, 2), false, false, { "site" }));
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].Traffic.size(), 1u);
    EXPECT_EQ(days[0].Traffic[0].In, 2);
    EXPECT_EQ(days[1].Day, at(11));
    EXPECT_EQ(days[1].DeviceID, "D1");
    EXPECT_EQ(days[1].Traffic.size(), 1u);
    EXPECT_EQ(days[2].Day, at(12));
    EXPECT_EQ(days[2].DeviceID, "D2");
    EXPECT_EQ(days[2].Traffic.size(), 1u);

    // No list or an empty list selects every device.
    OutputDeviceDayList all;
    ASSERT_TRUE(output(all, at(11, 20), at(12, 2), false, false));
    // Four records: D1 on the 11th and 12th, D2 on the 12th and D9 on the 12th.
    EXPECT_EQ(all.size(), 4u);
    OutputDeviceDayList none;
    // A filter that matches no site fails like an empty store.
    EXPECT_FALSE(output(none, at(11, 20), at(12, 2), false, false, { "NOWHERE" }));
    EXPECT_EQ(error, "No data present");
}

TEST_F(OutputData, MarkedCountsLeaveDayRecordsWithoutTraffic)
{
    addClient("C1", "SER1", { device("SITE", "D1") });
    storeCount("SITE", "D1", at(11, 8), 1, 1);
    storeCount("SITE", "D1", at(11, 9), 2, 2);
    QString markError;
    // Marks only the count starting at 8:00, the only one inside the 8:00 to 8:15 window.
    ASSERT_TRUE(store->MarkOutputProcessed("out", {}, at(11, 8), at(11, 8, 15), QStringLiteral("Y"), markError));
    EXPECT_TRUE(markError.isEmpty());

    OutputDeviceDayList days;
    // With unprocessedOnly the marked count is left out, yet its device and day still produce a
    // record, with empty traffic.
    ASSERT_TRUE(output(days, at(11, 8), at(11, 8, 15), true, false));
    ASSERT_EQ(days.size(), 1u);
    EXPECT_TRUE(days[0].Traffic.empty());

    // The unmarked count is still handed on, and the mark changed nothing else of the marked one.
    days.clear();
    ASSERT_TRUE(output(days, at(11), at(12), true, false));
    ASSERT_EQ(days[0].Traffic.size(), 1u);
    EXPECT_EQ(days[0].Traffic[0].In, 2);
    days.clear();
    ASSERT_TRUE(output(days, at(11), at(12), false, false));
    // Without the filter both counts return in time order, the 8:00 one first.
    ASSERT_EQ(days[0].Traffic.size(), 2u);
    EXPECT_EQ(days[0].Traffic[0].In, 1);

    // Marking a range with no counts fails with the same text as an empty read.
    EXPECT_FALSE(store->MarkOutputProcessed("out", {}, at(20), at(21), QStringLiteral("Y"), markError));
    EXPECT_EQ(markError, "No data present");
}

TEST_F(OutputData, NoDevicesNoData)
{
    OutputDeviceDayList days;
    // No client was registered, so even zero fill has no device to fill for.
    EXPECT_FALSE(output(days, at(11), at(12), false, true));
    EXPECT_EQ(error, "No data present");
    QString markError;
    EXPECT_FALSE(store->MarkOutputProcessed("out", {}, at(11), at(12), QStringLiteral("Y"), markError));
    EXPECT_EQ(markError, "No data present");
}

TEST_F(OutputData, DatabaseOnlyOperationsGiveTheirFixedAnswers)
{
    // Out arguments start with known values so the checks at the end can show none of them was
    // written.
    QString text = "kept";
    int code = 7, number = 9;
    double date = 3;
    bool flag = false, siblings = true;
    QStringList names { "n" }, values { "v" };
    QString xml = "x";
    OutputDeviceDayList days;
    ReportingPermissionList permissions;
    ReportingPermissionClass permission;
    ScalaSystemList systems;
    ScalaSystemClass system;
    ScalaSystemList playerSystems(1);
    ScalaPlayerClass player;
    Brindlecot::TemporaryCountClass row;

    // Each case runs one call and turns its result into an int: bool results become 0 or 1, and
    // GetSsoUser's empty result is checked as 1.
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        { "IncrementRealTimeCounts", [&] { return int(store->IncrementRealTimeCounts(1, 1, 1, 1, 1, text)); }, 0 },
        { "ResetRealTimeCounts", [&] { return int(store->ResetRealTimeCounts(1, 1, 1, 1, text)); }, 0 },
        { "CleanEventLog", [&] { return int(store->CleanEventLog(1, number, code, text)); }, 0 },
        { "CleanEventLogLevel", [&] { return int(store->CleanEventLogLevel(1, 1, number, code, text)); }, 0 },
        { "BackupDatabase", [&] { return int(store->BackupDatabase("d", "f", code, text)); }, 0 },
        { "RestoreDatabase", [&] { return int(store->RestoreDatabase("d", "f", true, code, text)); }, 0 },
        { "GetAnprOutput", [&] { return int(store->GetAnprOutput("p", {}, days, 1, 2, 15, text)); }, 0 },
        { "ExtractFlowXml", [&] { return store->ExtractFlowXml("t", xml, 1, 2, text); }, 0 },
        { "ClearStatusCode", [&] { return int(store->ClearStatusCode("t", 1, text)); }, 0 },
        { "SetStatusCode", [&] { return store->SetStatusCode("t", 1, 1, 2, text); }, 0 },
        { "CountStatusCode", [&] { return store->CountStatusCode("t", 1, text); }, 0 },
        { "GetFlowXml", [&] { return int(store->GetFlowXml("t", 1, xml, text)); }, 0 },
        { "DeleteByStatusCode", [&] { return int(store->DeleteByStatusCode("t", 1, text)); }, 0 },
        { "ProcessQueuedMessages", [&] { return int(store->ProcessQueuedMessages(text)); }, 0 },
        { "ExecuteSql", [&] { return int(store->ExecuteSql("SELECT 1", 1, text)); }, 0 },
        { "GetInformation", [&] { return int(store->GetInformation(names, values)); }, 0 },
        { "GetEventLanguage", [&] { return int(store->GetEventLanguage("en", names)); }, 1 },
        { "GetReportLanguage", [&] { return int(store->GetReportLanguage("en", names)); }, 1 },
        { "GetTransactionLogFileSize", [&] { return int(store->GetTransactionLogFileSize(number, text)); }, 1 },
        { "ShrinkTransactionLogFile", [&] { return int(store->ShrinkTransactionLogFile(1, text)); }, 1 },
        { "GetReporting", [&] { return int(store->GetReporting(permissions, text)); }, 1 },
        { "SetReporting", [&] { return int(store->SetReporting(permission, text)); }, 1 },
        { "ReportUserLogin",
            [&] {
                return int(store->ReportUserLogin("u", "p", "ip", number, text, flag, date, date, number, number,
                    number, text, text, text, text, "a", text, flag, text, text));
            },
            0 },
        { "GetSsoUser", [&] { return int(store->GetSsoUser("a", "b", "c", text).isEmpty()); }, 1 },
        { "GetLatestFlow", [&] { return int(store->GetLatestFlow("c", 1, 1, true, true, row, text)); }, 0 },
        { "ChangeUserPassword", [&] { return store->ChangeUserPassword(1, "a", "b", code, text); }, -1 },
        { "SetUserLanguage", [&] { return int(store->SetUserLanguage(1, "en", "en", text)); }, 1 },
        { "GetScalaSystems", [&] { return int(store->GetScalaSystems(systems, text)); }, 1 },
        { "SetScalaSystem", [&] { return int(store->SetScalaSystem(system, text)); }, 1 },
        { "GetScalaPlayers", [&] { return int(store->GetScalaPlayers(playerSystems, 1, text)); }, 1 },
        { "SetScalaPlayer", [&] { return int(store->SetScalaPlayer(player, text)); }, 1 },
        { "SetHeartbeatSystem", [&] { return int(store->SetHeartbeatSystem("g", "n", "m", "o", 1, 1, text)); }, 1 },
    };
    // The case name is streamed into the failure message so a failing call is named.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    bool valid = false;
    // CheckDuplicateDevice succeeds and reports the device valid; siblings, which started true,
    // still reads true.
    EXPECT_TRUE(store->CheckDuplicateDevice("S", "D", "C", valid, siblings));
    EXPECT_TRUE(valid);
    EXPECT_TRUE(siblings);
    store->SetConnectionString("Server=x");

    // Every out argument stays as the caller passed it; nothing is written.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(code, 7);
    EXPECT_EQ(number, 9);
    EXPECT_EQ(date, 3);
    EXPECT_EQ(xml, "x");
    EXPECT_EQ(names, QStringList { "n" });
    EXPECT_EQ(values, QStringList { "v" });
    EXPECT_TRUE(days.empty());
    EXPECT_TRUE(permissions.empty());
    EXPECT_TRUE(systems.empty());
    EXPECT_TRUE(playerSystems[0].Players.empty());
    // None of the calls created the data file.
    EXPECT_FALSE(QFileInfo::exists(dataPath()));
}
