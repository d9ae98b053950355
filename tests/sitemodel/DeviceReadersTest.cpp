/*
 * Tests the site model's readers for devices, entrance and zone links, entrances, bio-device links
 * and age bands against the scripted server. Row helpers fill fixed name, display and type
 * patterns, and client answers take a blacklist flag, so each test states only keys and the values
 * under check. The tests cover how text, flag, number, date and NULL columns become record fields,
 * and optional columns. They also cover merging on a repeated read, what stays after a failed call
 * or row, and how each reader reports failure in its result and error text.
 */
#include "SiteModelFixture.h"
#include "support/tds/TdsRunChecks.h"

#include "platform/DateTime.h"

using namespace pelm;

namespace {

class DeviceReadersTest : public SiteModelFixture { };

// The seven columns every DevicesGet answer carries; optional columns come after them.
const QStringList deviceColumns { "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType",
    "PhysicalDeviceClientKey", "Active" };

// The name is "Name " plus the id, the display is "Display " plus the id, and the type is always
// 13; the active flag defaults to "Y".
std::vector<DbValue> device(int key, const QString& id, int clientKey = 0, const QString& active = "Y")
{
    return { key, id, "Name " + id, "Display " + id, 13, clientKey, active };
}

// The extra values follow Active, in the order of the optional columns a test adds.
std::vector<DbValue> device(
    int key, const QString& id, int clientKey, const DbValue& active, const std::vector<DbValue>& extra)
{
    std::vector<DbValue> values { key, id, "Name " + id, "Display " + id, 13, clientKey, active };
    values.insert(values.end(), extra.begin(), extra.end());
    return values;
}

// Each pair gives a client key and its ClientBlacklisted text; the ClientID is "C" followed by the
// key.
ScriptedReply clients(const std::vector<std::pair<int, QString>>& keysAndBlacklisted)
{
    ScriptedReply reply = answer();
    reply.columns({ "ClientKey", "ClientID", "ClientType", "ClientSerialNumber", "ClientVersion",
        "ClientConnectionDuration", "ClientConnectionBytes", "ClientConnectionCount", "ClientLastDataStamp",
        "ClientCreatedDateTimeStamp", "ClientEndPoint", "ClientBlacklisted", "ClientDetails" });
    for (const auto& [key, blacklisted] : keysAndBlacklisted)
        reply.row({ key, QStringLiteral("C%1").arg(key), 13, "S", "V", 0, 0, 0, 0.0, 0.0, "", blacklisted, "" });
    return reply;
}

} // namespace

TEST_F(DeviceReadersTest, DevicesAreReadWithTheirClientsStateAndOptionalColumns)
{
    auto model = loadedModel();
    // Client 40 is blacklisted and client 41 is not; device a uses 40, and b and c use 41.
    server.on("PhysicalDeviceClientsGetAll", clients({ { 40, "Y" }, { 41, "N" } }));
    QStringList columns = deviceColumns;
    columns << "Orphan"
            << "TotalIn"
            << "DayTotalResetTime"
            << "Timezone";
    // Day zero of the date encoding at 04:30, a time of day only: 4.5 / 24 = 0.1875.
    const double resetTime = DateTime::encodeDateTime(1899, 12, 30, 4, 30).value();
    server.on("DevicesGet",
        answer()
            .columns(columns)
            .row(device(1, "dev-a", 40, "Y", { "y", 17, DbValue::dateTime(resetTime), "Europe/London" }))
            .row(device(2, "dev-b", 41, "1", { "1", DbValue(), DbValue(), DbValue() }))
            .row(device(3, "dev-c", 41, "N", { DbValue(), 5, DbValue::dateTime(0.0), "" }))
            .output("@strErrorMessage", "3 devices"));

    QString error;
    // With false the list is rebuilt from the answer, as the single-device read further down shows
    // by leaving 1 record out of 3.
    EXPECT_EQ(model->ReadDBDevices(false, error), 0);
    EXPECT_EQ(error, QStringLiteral("0 3 devices"));
    // The clients were read first, since the model had none.
    EXPECT_EQ(sentTexts(), QStringList({ "PhysicalDeviceClientsGetAll", "DevicesGet" }));
    ASSERT_EQ(model->DeviceList.size(), 3u);
    const DBDevicesClass& a = *model->DeviceList[0];
    EXPECT_EQ(a.DeviceKey, 1);
    // The id is upper-cased, while the name and display name are kept as sent.
    EXPECT_EQ(a.DeviceID, QStringLiteral("DEV-A"));
    EXPECT_EQ(a.DeviceName, QStringLiteral("Name dev-a"));
    EXPECT_EQ(a.DisplayName, QStringLiteral("Display dev-a"));
    EXPECT_EQ(a.DeviceType, 13);
    EXPECT_EQ(a.PhysicalDeviceClientKey, 40);
    EXPECT_TRUE(a.Active);
    // Blacklisted is not a device column; it comes from client 40's "Y".
    EXPECT_TRUE(a.Blacklisted);
    // Orphan accepts the lower-case "y", unlike the link directions tested further down.
    EXPECT_TRUE(a.Orphan);
    EXPECT_EQ(a.TotalIn, 17);
    EXPECT_DOUBLE_EQ(a.DayTotalResetTime, resetTime);
    EXPECT_EQ(a.Timezone, QStringLiteral("Europe/London"));

    const DBDevicesClass& b = *model->DeviceList[1];
    EXPECT_TRUE(b.Active); // "1" is true for Active
    EXPECT_FALSE(b.Blacklisted);
    EXPECT_TRUE(b.Orphan);
    EXPECT_EQ(b.TotalIn, 0); // NULL
    EXPECT_DOUBLE_EQ(b.DayTotalResetTime, 0.0); // NULL gives 1899-12-30 00:00
    EXPECT_EQ(b.Timezone, QStringLiteral("default")); // NULL
    // Device c: "N" gives an inactive device and a NULL Orphan is false. An empty Timezone stays
    // empty rather than becoming "default".
    EXPECT_FALSE(model->DeviceList[2]->Active);
    EXPECT_FALSE(model->DeviceList[2]->Orphan);
    EXPECT_TRUE(model->DeviceList[2]->Timezone.isEmpty());

    // Without the optional columns a device keeps the values of a new record.
    server.on("DevicesGet", answer().columns(deviceColumns).row(device(9, "x")));
    EXPECT_EQ(model->ReadDBDevices(false, error), 0);
    ASSERT_EQ(model->DeviceList.size(), 1u);
    EXPECT_EQ(model->DeviceList[0]->Timezone, QStringLiteral("default"));
    // A new record's reset time is 2000-01-01, whereas a NULL column gives 0.
    EXPECT_DOUBLE_EQ(model->DeviceList[0]->DayTotalResetTime, DateTime::encodeDate(2000, 1, 1).value());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(DeviceReadersTest, MergeUpdatesHeldRecordsInPlaceAndTheyStayValidWhileDevicesAreAppended)
{
    auto model = loadedModel();
    server.on("PhysicalDeviceClientsGetAll", clients({ { 40, "Y" } }));
    // Two rows share key 2, and the answer is given once only.
    server.once("DevicesGet",
        answer().columns(deviceColumns).row(device(1, "a", 40)).row(device(2, "b")).row(device(2, "b-twin")));
    QString error;
    ASSERT_EQ(model->ReadDBDevices(false, error), 0);
    ASSERT_EQ(model->DeviceList.size(), 3u);
    // Raw pointers to the records, to show after the merge that those records were updated, not
    // replaced.
    DBDevicesClass* held = model->DeviceList[0].get();
    DBDevicesClass* twin = model->DeviceList[2].get();
    ASSERT_TRUE(held->Blacklisted);

    // The client is no longer blacklisted, the device has moved to another client, and many devices are new.
    model->PhysicalDeviceClientList.front()->ClientBlacklisted = false;
    // Key 2 and key 1 come back changed, followed by 300 new keys from 100 to 399.
    ScriptedReply next = answer().columns(deviceColumns).row(device(2, "b2")).row(device(1, "a-renamed", 41, "N"));
    for (int key = 100; key < 400; ++key)
        next.row(device(key, QStringLiteral("n%1").arg(key)));
    server.once("DevicesGet", next);
    // true asks for a merge into the list already held.
    ASSERT_EQ(model->ReadDBDevices(true, error), 0);

    // The 3 held records plus the 300 new keys: 303.
    ASSERT_EQ(model->DeviceList.size(), 303u);
    // The list holds records through unique_ptr, so the first record stays at its address while
    // 300 are appended.
    EXPECT_EQ(model->DeviceList[0].get(), held);
    EXPECT_EQ(held->DeviceID, QStringLiteral("A-RENAMED"));
    EXPECT_EQ(held->PhysicalDeviceClientKey, 41);
    EXPECT_FALSE(held->Active);
    EXPECT_TRUE(held->Blacklisted); // never set back
    // Of two records with one key only the first is updated.
    EXPECT_EQ(model->DeviceList[1]->DeviceID, QStringLiteral("B2"));
    EXPECT_EQ(twin->DeviceID, QStringLiteral("B-TWIN"));
    EXPECT_EQ(model->DeviceList[2].get(), twin);
    // New records are appended in answer order, so the last key is 399.
    EXPECT_EQ(model->DeviceList.back()->DeviceKey, 399);

    // A device the database no longer returns stays.
    server.once("DevicesGet", answer().columns(deviceColumns).row(device(100, "n100")));
    ASSERT_EQ(model->ReadDBDevices(true, error), 0);
    // Nothing is removed: still 303 records.
    EXPECT_EQ(model->DeviceList.size(), 303u);
    EXPECT_EQ(model->DeviceList[0].get(), held);
}

TEST_F(DeviceReadersTest, FailuresGiveTheReadersNameAndKeepWhatWasRead)
{
    auto model = loadedModel();
    // No clients, so no device is blacklisted.
    server.on("PhysicalDeviceClientsGetAll", clients({}));
    QString error;

    // A row the server cannot deliver also makes the outputs unreadable: the call fails before any row.
    server.once("DevicesGet",
        answer().columns(deviceColumns).row(device(1, "a")).row(device(2, "b")).failAtRow(1, "Row 2 lost"));
    EXPECT_EQ(model->ReadDBDevices(false, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBDevices: "))) << error.toStdString();
    EXPECT_TRUE(model->DeviceList.empty());

    // Row 3 cannot be read: the rows before stay, and so does the record being filled, with what it got.
    server.once("DevicesGet",
        answer()
            .columns(deviceColumns)
            .row(device(1, "a"))
            .row(device(2, "b"))
            .row({ 3, "c", "n", "d", "thirteen", 0, "Y" }));
    EXPECT_EQ(model->ReadDBDevices(false, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBDevices: "))) << error.toStdString();
    ASSERT_EQ(model->DeviceList.size(), 3u);
    EXPECT_EQ(model->DeviceList[1]->DeviceType, 13);
    // The id was filled before the type failed, so the record keeps "C" and a type of 0.
    EXPECT_EQ(model->DeviceList[2]->DeviceID, QStringLiteral("C"));
    EXPECT_EQ(model->DeviceList[2]->DeviceType, 0);

    // A NULL output fails the call before any row.
    server.once("DevicesGet", answer().columns(deviceColumns).row(device(1, "a")).output("@intErrorCode", DbValue()));
    EXPECT_EQ(model->ReadDBDevices(false, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBDevices: "))) << error.toStdString();
    EXPECT_TRUE(model->DeviceList.empty());

    // A non-zero code is the result, and the rows are still read.
    server.once("DevicesGet",
        answer()
            .columns(deviceColumns)
            .row(device(1, "a"))
            .output("@intErrorCode", 7)
            .output("@strErrorMessage", "Partial"));
    // Code 7 is both the result and the start of the text, while the row is still read.
    EXPECT_EQ(model->ReadDBDevices(false, error), 7);
    EXPECT_EQ(error, QStringLiteral("7 Partial"));
    EXPECT_EQ(model->DeviceList.size(), 1u);

    // Through TDS a cut link reads as the driver's own text and the reader's probe reopens at once.
    if (throughTds())
        return;
    // The call fails and the link is gone: the probe reopens it for the next call.
    server.once("DevicesGet", answer().fail("Deadlock victim").dropsConnection());
    EXPECT_EQ(model->ReadDBDevices(false, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBDevices: "))) << error.toStdString();
    EXPECT_TRUE(model->DeviceList.empty());
    // One Open: the reader's probe reopened the link before returning.
    EXPECT_TRUE(model->Connection.isOpen());
    EXPECT_EQ(server.calls(ScriptedCall::Kind::Open).size(), 1u);

    // The reopening fails too: its reason follows without separator.
    server.once("DevicesGet", answer().fail("Link lost").dropsConnection());
    // The next open fails with this reason.
    server.failOpen("Server unreachable", 1);
    EXPECT_EQ(model->ReadDBDevices(false, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadDBDevices: "))) << error.toStdString();
    // The reason is appended straight after the word "failure".
    EXPECT_TRUE(error.endsWith(QStringLiteral("failureServer unreachable"))) << error.toStdString();
    EXPECT_FALSE(model->Connection.isOpen());
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

TEST_F(DeviceReadersTest, LinkDirectionsTakeOnlyAnExactY)
{
    auto model = loadedModel();
    // Only an upper-case "Y" gives a reverse direction; "y", "1", "N" and NULL all give false.
    const QList<std::pair<DbValue, bool>> cases { { "Y", true }, { "y", false }, { "1", false }, { "N", false },
        { DbValue(), false } };
    ScriptedReply entranceDevices = answer().columns({ "EntranceKey", "DeviceKey", "ReverseDirection" });
    ScriptedReply zoneEntrances = answer().columns({ "ZoneKey", "EntranceKey", "ReverseDirection" });
    // Keys are offset by the case index, so each record can be matched to its case.
    for (int i = 0; i < cases.size(); ++i) {
        entranceDevices.row({ 10 + i, 20 + i, cases[i].first });
        zoneEntrances.row({ 30 + i, 10 + i, cases[i].first });
    }
    server.on("EntranceDevicesGet", entranceDevices);
    server.on("ZoneEntrancesGet", zoneEntrances);
    QString error;
    EXPECT_EQ(model->ReadDBEntranceDevices(error), 0);
    EXPECT_EQ(model->ReadDBZoneEntrances(error), 0);
    ASSERT_EQ(model->EntranceDeviceList.size(), size_t(cases.size()));
    ASSERT_EQ(model->ZoneEntranceList.size(), size_t(cases.size()));
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(model->EntranceDeviceList[i]->EntranceKey, 10 + i);
        EXPECT_EQ(model->EntranceDeviceList[i]->DeviceKey, 20 + i);
        EXPECT_EQ(model->EntranceDeviceList[i]->ReverseDirection, cases[i].second)
            << cases[i].first.display().toStdString();
        EXPECT_EQ(model->ZoneEntranceList[i]->ZoneKey, 30 + i);
        EXPECT_EQ(model->ZoneEntranceList[i]->ReverseDirection, cases[i].second);
    }

    // These readers report failures only in the text; the list is empty after a failed call.
    server.on("ZoneEntrancesGet", answer().fail("Invalid object name 'ZoneEntrances'."));
    // Failure shows only in the text: the result stays 0, and the text is the reader's name
    // followed by the driver's message.
    EXPECT_EQ(model->ReadDBZoneEntrances(error), 0);
    EXPECT_EQ(error, QStringLiteral("ReadDBZoneEntrances: Invalid object name 'ZoneEntrances'."));
    EXPECT_TRUE(model->ZoneEntranceList.empty());
}

TEST_F(DeviceReadersTest, EntrancesWithAndWithoutTheirOptionalColumns)
{
    auto model = loadedModel();
    const QStringList base { "EntranceKey", "EntranceID", "EntranceName", "EntranceType", "DisplayName", "Reportable",
        "Active" };
    // Door 1 gives "o" for its type, which is upper-cased; "y" and "1" count as true. Door 2 has a
    // NULL type and display, which read as empty, and "N" and "n" count as false.
    server.once("EntrancesGet",
        answer()
            .columns(base)
            .row({ 5, "door-1", "Door", "o", "Front door", "y", "1" })
            .row({ 6, "d2", "D", DbValue(), DbValue(), "N", "n" }));
    QString error;
    EXPECT_EQ(model->ReadDBEntrances(error), 0);
    ASSERT_EQ(model->EntranceList.size(), 2u);
    const DBEntrancesClass& door = *model->EntranceList[0];
    EXPECT_EQ(door.EntranceKey, 5);
    EXPECT_EQ(door.EntranceID, QStringLiteral("DOOR-1"));
    EXPECT_EQ(door.EntranceType, QStringLiteral("O"));
    EXPECT_EQ(door.DisplayName, QStringLiteral("Front door"));
    EXPECT_TRUE(door.Reportable);
    EXPECT_TRUE(door.Active);
    // Without the factor columns both factors stay at 1.0.
    EXPECT_FLOAT_EQ(door.InFactor, 1.0f);
    EXPECT_FLOAT_EQ(door.OutFactor, 1.0f);
    EXPECT_TRUE(model->EntranceList[1]->EntranceType.isEmpty());
    EXPECT_FALSE(model->EntranceList[1]->Reportable);
    EXPECT_FALSE(model->EntranceList[1]->Active);

    QStringList full = base;
    full << "InFactor"
         << "OutFactor"
         << "VirtualCalc"
         << "Earliest"
         << "Latest"
         << "Items";
    // A full date and time, 2024-03-01 06:00, as the earliest value.
    const double earliest = DateTime::encodeDateTime(2024, 3, 1, 6, 0).value();
    server.once("EntrancesGet",
        answer()
            .columns(full)
            .row({ 5, "a", "A", "I", "A", "Y", "Y", 1.25, DbValue(), "A+B", DbValue::dateTime(earliest), DbValue(), 4 })
            .row({ 6, "b", "B", "I", "B", "Y", "Y", DbValue(), 0.5, DbValue(), DbValue(), DbValue(), DbValue() }));
    EXPECT_EQ(model->ReadDBEntrances(error), 0);
    ASSERT_EQ(model->EntranceList.size(), 2u);
    EXPECT_FLOAT_EQ(model->EntranceList[0]->InFactor, 1.25f);
    EXPECT_FLOAT_EQ(model->EntranceList[0]->OutFactor, 1.0f);
    EXPECT_EQ(model->EntranceList[0]->VirtualCalc, QStringLiteral("A+B"));
    EXPECT_DOUBLE_EQ(model->EntranceList[0]->Earliest, earliest);
    EXPECT_EQ(model->EntranceList[0]->Items, 4);
    EXPECT_FLOAT_EQ(model->EntranceList[1]->InFactor, 1.0f);
    EXPECT_FLOAT_EQ(model->EntranceList[1]->OutFactor, 0.5f);
    EXPECT_EQ(model->EntranceList[1]->Items, 0);
}

TEST_F(DeviceReadersTest, BioDeviceLinksOnlyWhereTheDatabaseHasTheProcedure)
{
    auto model = loadedModel();
    // A stale record that must be gone even when the procedure is missing.
    model->EntranceBioDeviceList.push_back(std::make_unique<DBEntranceBioDevicesClass>());
    QString error;
    // Names that only contain or extend EntranceBioDevicesGet do not count as the procedure.
    server.setProcedureNames({ "DevicesGet;1", "EntranceBioDevicesGetAll;1", "xEntranceBioDevicesGet;1" });
    EXPECT_EQ(model->ReadDBEntranceBioDevices(error), 0);
    // A missing procedure gives this fixed text and a result of 0, and the procedure is never
    // called.
    EXPECT_EQ(error, QStringLiteral("Stored Procedure EntranceBioDevicesGet does not exist"));
    EXPECT_TRUE(model->EntranceBioDeviceList.empty());
    EXPECT_TRUE(callsOf("EntranceBioDevicesGet").empty());

    // The whole name in any letter case, with or without its group number.
    for (const QString& listed :
        { QStringLiteral("entrancebiodevicesget;1"), QStringLiteral("EntranceBioDevicesGet") }) {
        server.setProcedureNames({ "DevicesGet;1", listed });
        server.on("EntranceBioDevicesGet",
            answer().columns({ "EntranceKey", "BioDeviceKey" }).row({ 3, 300 }).row({ 4, DbValue() }));
        EXPECT_EQ(model->ReadDBEntranceBioDevices(error), 0) << listed.toStdString();
        // No message in the outputs, so the text is the code followed by a space.
        EXPECT_EQ(error, QStringLiteral("0 "));
        ASSERT_EQ(model->EntranceBioDeviceList.size(), 2u);
        EXPECT_EQ(model->EntranceBioDeviceList[0]->BioDeviceKey, 300);
        EXPECT_EQ(model->EntranceBioDeviceList[1]->BioDeviceKey, 0);
    }

    // The procedure list cannot be read: reported, not thrown.
    server.failProcedureList("Permission denied on sys.procedures");
    EXPECT_EQ(model->ReadDBEntranceBioDevices(error), 0);
    EXPECT_EQ(error, QStringLiteral("ReadDBEntranceBioDevices: Permission denied on sys.procedures"));
    EXPECT_TRUE(model->EntranceBioDeviceList.empty());
}

TEST_F(DeviceReadersTest, AgeBandsAreReplacedOnlyWhenRowsCame)
{
    auto model = loadedModel();
    const QString query = QStringLiteral("SELECT * FROM [BioAgeBands]");
    server.once(query,
        answer()
            .columns({ "BandID", "Label", "StartBand", "EndBand" })
            .row({ 1, "Child", 0, 15 })
            .row({ 2, DbValue(), 16, DbValue() }));
    // Success leaves the error text untouched.
    QString error = QStringLiteral("old");
    EXPECT_TRUE(model->ReadDBBioAgeBands(error));
    EXPECT_EQ(error, QStringLiteral("old"));
    ASSERT_EQ(model->BioAgeBandList.size(), 2u);
    // BandID is held as text, so the integer 1 becomes "1".
    EXPECT_EQ(model->BioAgeBandList[0]->BandID, QStringLiteral("1"));
    EXPECT_EQ(model->BioAgeBandList[0]->Label, QStringLiteral("Child"));
    EXPECT_EQ(model->BioAgeBandList[0]->EndBand, 15);
    EXPECT_TRUE(model->BioAgeBandList[1]->Label.isEmpty());
    const auto calls = callsOf(query);
    ASSERT_EQ(calls.size(), 1u);
    // The bands come from a plain query, not a procedure, prepared and with the 60 s time-out.
    EXPECT_EQ(calls[0].kind, ScriptedCall::Kind::Query);
    EXPECT_TIMEOUT(calls[0], 60);
    EXPECT_PREPARED(calls[0]);

    // An empty table keeps the bands.
    server.once(query, answer().columns({ "BandID", "Label", "StartBand", "EndBand" }));
    EXPECT_FALSE(model->ReadDBBioAgeBands(error));
    EXPECT_EQ(model->BioAgeBandList.size(), 2u);

    // A table that cannot be read: the bare message.
    server.once(query, answer().fail("Invalid object name 'BioAgeBands'."));
    EXPECT_FALSE(model->ReadDBBioAgeBands(error));
    EXPECT_EQ(error, QStringLiteral("Invalid object name 'BioAgeBands'."));
    EXPECT_EQ(model->BioAgeBandList.size(), 2u);

    // A failing row: the bands before it stay, the failing one is not kept.
    server.once(query,
        answer()
            .columns({ "BandID", "Label", "StartBand", "EndBand" })
            .row({ 1, "A", 0, 9 })
            .row({ 2, "B", "ten", 20 }));
    EXPECT_FALSE(model->ReadDBBioAgeBands(error));
    ASSERT_EQ(model->BioAgeBandList.size(), 1u);
    EXPECT_EQ(model->BioAgeBandList[0]->Label, QStringLiteral("A"));
    EXPECT_EQ(server.unreleasedCommands(), 0);
}
