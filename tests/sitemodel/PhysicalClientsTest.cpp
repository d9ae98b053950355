/*
 * Tests how physical device clients are read from and written to the scripted database server, and
 * two text helpers the reading relies on. Fixture tests load a model, script the
 * PhysicalDeviceClientsGetAll reply with rows built by authRow and authorisation, then check how
 * ReadPhysicalDevicesAuthorisation folds rows into one record per client key. They also check how
 * it keeps a list it was given across calls and how it drops a client whose device step fails.
 * ReadPhysicalDeviceClients is checked for removing case-only duplicates and sorting by key, and
 * SetPhysicalDeviceClientAuthorised for the parameters it sends. Several tests end by checking
 * that every command the server handed out was released.
 */
#include "SiteModelFixture.h"
#include "support/tds/TdsRunChecks.h"

#include "platform/DateTime.h"
#include "platform/TextUtils.h"
#include "sitemodel/PhysicalClientTexts.h"

using namespace pelm;

namespace {

// Adds nothing to SiteModelFixture; it only gives these tests their own name.
class PhysicalClientsTest : public SiteModelFixture { };

// The order here must match the value order authRow returns, because OptionalColumnsMissing
// removes columns by name but erases values by index 21, 14 and 13; moving a column breaks that
// test.
const QStringList authorisationColumns { "ClientKey", "ClientID", "ClientType", "ClientAuthorised",
    "ClientCreatedDateTimeStamp", "ClientEndPoint", "ClientSerialNumber", "ClientVersion", "ClientConnectionDuration",
    "ClientConnectionBytes", "ClientConnectionCount", "ClientConnectionTimeStamp", "ClientLastDataStamp",
    "ClientDetails", "ClientBlacklisted", "DeviceKey", "SiteID", "SiteName", "DeviceName", "DeviceID", "Active",
    "DayTotalIn" };

// The defaults describe an active, authorised, not blacklisted client without details. Tests name
// only the fields they vary with designated initialisers, which must follow this declaration
// order.
struct AuthRow {
    int clientKey;
    QString clientID;
    // A DbValue so a row can carry a null key (client 2) or 0 (client 4), each giving a client
    // with no devices.
    DbValue deviceKey;
    QString active = "Y";
    QString authorised = "Y";
    QString blacklisted = "N";
    QString details = QString();
    // A DbValue so a test can put text such as "many" or "x" here and make the device step fail.
    DbValue dayTotalIn = 0;
    // The two-letter bracket prefix is removed from the site name the device carries; see
    // SiteNameBracketRule for the rule.
    QString siteName = "[AB]High Street";
    int connectionCount = 1;
};

// Values follow authorisationColumns one for one. The fixed ones (type 13, the end point, "SN-"
// plus the id, stamps 45000.5 and 45002.0) are what the merge test checks on the first client.
std::vector<DbValue> authRow(const AuthRow& r)
{
    return { r.clientKey, r.clientID, 13, r.authorised, DbValue::dateTime(45000.5), "10.0.0.5:4000", "SN-" + r.clientID,
        "2.1", 60, 1024, r.connectionCount, DbValue::dateTime(45001.0), DbValue::dateTime(45002.0), r.details,
        r.blacklisted, r.deviceKey, "SITE1", r.siteName, "Device", "DEV", r.active, r.dayTotalIn };
}

// Builds a reply with authorisationColumns and one row per AuthRow; callers chain outputs or
// failures onto the returned reply.
ScriptedReply authorisation(const std::vector<AuthRow>& rows)
{
    ScriptedReply reply = answer();
    reply.columns(authorisationColumns);
    for (const AuthRow& r : rows)
        reply.row(authRow(r));
    return reply;
}

// Gives a client's device keys in list order, which is the order in which rows first named each
// device.
std::vector<int> deviceKeys(const DBPhysicalDevicesAuthorisedClass& client)
{
    std::vector<int> keys;
    for (const auto& d : client.Devices)
        keys.push_back(d->DeviceKey);
    return keys;
}

} // namespace

// Replays how a client's details text yields CountPeriodLength and Locale. The first item of a
// repeated name wins, a value that is no integer leaves 900, and a name with a leading blank does
// not match.
TEST(PhysicalClientTextsTest, DetailItems)
{
    const struct {
        const char* details;
        int period;
        const char* locale;
    } cases[] = {
        { "CountPeriodLength=300,Locale=fr-FR", 300, "fr-FR" }, { "locale=de-DE,countperiodlength=60", 60, "de-DE" },
        { "", 900, "DefaultLocale" }, { "CountPeriodLength=abc,Locale=", 900, "DefaultLocale" },
        { "CountPeriodLength=120,CountPeriodLength=240", 120, "DefaultLocale" },
        { " CountPeriodLength=300, Locale=fr-FR", 900, "DefaultLocale" }, // a blank before the name
        { "Name=\"a,b\",Locale=en-GB", 900, "en-GB" },
        { "Name='x,Locale=it-IT',CountPeriodLength=15", 15, "DefaultLocale" }, // quoted commas do not split
        { "CountPeriodLength=600\r\nLocale=nl-NL", 600, "nl-NL" },
        { ",,Locale=a=b,,", 900, "a=b" }, // the value is everything after the first "="
        { "Locale=\"es-ES\"", 900, "\"es-ES\"" }, // quotes are kept
    };
    for (const auto& c : cases) {
        DBPhysicalDevicesAuthorisedClass client;
        const QString details = QString::fromLatin1(c.details);
        // parseIntOr falls back to 900 when the text is no integer, as with "abc"; an absent item
        // also gives 900.
        const auto period = PhysicalClientTexts::detailValue(details, "CountPeriodLength");
        client.CountPeriodLength = period ? parseIntOr(*period, 900) : 900;
        const auto locale = PhysicalClientTexts::detailValue(details, "Locale");
        // An empty value counts as absent, so "Locale=" leaves DefaultLocale in place.
        if (locale && !locale->isEmpty())
            client.Locale = *locale;
        EXPECT_EQ(client.CountPeriodLength, c.period) << c.details;
        EXPECT_EQ(client.Locale, QString::fromLatin1(c.locale)) << c.details;
    }
    // Empty items between commas are dropped, a quoted comma stays inside its item with the
    // quotes, and a line break splits the way a comma does.
    EXPECT_EQ(PhysicalClientTexts::detailItems("a=1,,\"b,c\"\nd"), QStringList({ "a=1", "\"b,c\"", "d" }));
}

// siteNameWithoutPrefix strips a leading bracket of one to three characters, but only when
// something follows the closing bracket.
TEST(PhysicalClientTextsTest, SiteNameBracketRule)
{
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        { "[AB]High Street", "High Street" },
        { "[ABC] Market", " Market" }, // the blank after the prefix stays
        { "[A]x", "x" },
        { "[ABCD]Mall", "[ABCD]Mall" }, // four characters in brackets stay
        { "[AB]", "[AB]" }, // the "]" is the last character
        { "AB]Street", "AB]Street" },
        { "[AB Street", "[AB Street" },
        { "", "" },
        { "Plain [AB]", "Plain [AB]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            PhysicalClientTexts::siteNameWithoutPrefix(QString::fromLatin1(c.name)), QString::fromLatin1(c.result))
            << c.name;
}

// One client serving several devices returns one row per device under the same client key; the
// reader folds them into one record per key, in first-appearance order.
TEST_F(PhysicalClientsTest, RowsOfOneClientMergeIntoOneRecordWithItsActiveDevices)
{
    auto model = loadedModel();
    server.on("PhysicalDeviceClientsGetAll",
        authorisation(
            {
                { .clientKey = 1, .clientID = "aio-1", .deviceKey = 7, .dayTotalIn = 5, .connectionCount = 1 },
                { .clientKey = 1, .clientID = "aio-1", .deviceKey = 8, .active = "y", .connectionCount = 2 },
                { .clientKey = 1,
                    .clientID = "aio-1",
                    .deviceKey = 7,
                    .dayTotalIn = 9,
                    .siteName = "[ABCD]Mall",
                    .connectionCount = 3 },
                { .clientKey = 2, .clientID = "aio-2", .deviceKey = DbValue(), .authorised = "y", .blacklisted = "1" },
                { .clientKey = 3, .clientID = "aio-3", .deviceKey = 30, .active = "N", .blacklisted = "y" },
                { .clientKey = 3,
                    .clientID = "aio-3",
                    .deviceKey = 31,
                    .active = "1",
                    .authorised = "N",
                    .details = "CountPeriodLength=300,Locale=fr-FR" },
                { .clientKey = 4, .clientID = "aio-4", .deviceKey = 0 },
            })
            .output("@strErrorMessage", "done"));
    DBPhysicalDevicesAuthorisedList clients;
    QString error;
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), 0);
    // The error text is the returned code, a blank and the @strErrorMessage output: code 0 and
    // "done" give "0 done".
    EXPECT_EQ(error, QStringLiteral("0 done"));
    ASSERT_EQ(clients.size(), 4u);

    const DBPhysicalDevicesAuthorisedClass& first = *clients[0];
    EXPECT_EQ(deviceKeys(first), std::vector<int>({ 7, 8 }));
    EXPECT_EQ(first.ClientConnectionCount, 3); // the client's last row wins
    EXPECT_EQ(first.ClientID, QStringLiteral("aio-1"));
    EXPECT_EQ(first.ClientType, 13);
    EXPECT_TRUE(first.ClientAuthorised);
    EXPECT_FALSE(first.ClientBlacklisted);
    EXPECT_FALSE(first.AuthorisationChanged);
    EXPECT_EQ(first.ClientEndPoint, QStringLiteral("10.0.0.5:4000"));
    EXPECT_EQ(first.ClientSerialNumber, QStringLiteral("SN-aio-1"));
    EXPECT_DOUBLE_EQ(first.ClientCreatedDateTimeStamp, 45000.5);
    EXPECT_DOUBLE_EQ(first.ClientLastDataStamp, 45002.0);
    // No row of aio-1 carries details, so the 900 and DefaultLocale defaults stay.
    EXPECT_EQ(first.CountPeriodLength, 900);
    EXPECT_EQ(first.Locale, QStringLiteral("DefaultLocale"));
    EXPECT_EQ(first.Devices[0]->DayTotalIn, 9); // device 7 from the last row naming it
    EXPECT_EQ(first.Devices[0]->SiteName, QStringLiteral("[ABCD]Mall"));
    EXPECT_EQ(first.Devices[1]->SiteName, QStringLiteral("High Street"));
    EXPECT_EQ(first.Devices[1]->SiteID, QStringLiteral("SITE1"));
    EXPECT_TRUE(first.Devices[1]->Active); // "y" counts as active
    // The reply has no column for either value; the reader supplies 1 and 2 for each device.
    EXPECT_EQ(first.Devices[1]->InColumn, 1);
    EXPECT_EQ(first.Devices[1]->OutColumn, 2);

    const DBPhysicalDevicesAuthorisedClass& second = *clients[1];
    EXPECT_TRUE(second.Devices.empty());
    EXPECT_TRUE(second.ClientAuthorised); // "y"
    EXPECT_FALSE(second.ClientBlacklisted); // "1" is not blacklisted

    const DBPhysicalDevicesAuthorisedClass& third = *clients[2];
    EXPECT_TRUE(third.Devices.empty()); // inactive devices ("N", "1") are not added
    EXPECT_FALSE(third.ClientAuthorised);
    EXPECT_FALSE(third.ClientBlacklisted); // the last row said "N"
    // The details come from the row for device 31, although that device itself is not added.
    EXPECT_EQ(third.CountPeriodLength, 300);
    EXPECT_EQ(third.Locale, QStringLiteral("fr-FR"));
    EXPECT_TRUE(clients[3]->Devices.empty()); // device key 0

    // The list is not emptied: a second read matches the clients by key, and a device that became
    // inactive stays with Active false.
    server.on("PhysicalDeviceClientsGetAll",
        authorisation({ { .clientKey = 1, .clientID = "aio-1", .deviceKey = 8, .active = "N", .blacklisted = "Y" },
            { .clientKey = 5, .clientID = "aio-5", .deviceKey = 50 } }));
    // The pointer is kept to prove that the second read updates the same record in place and does
    // not rebuild it.
    DBPhysicalDevicesAuthorisedClass* held = clients[0].get();
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), 0);
    // Client 5 is new and goes at the end; clients 2 to 4 stay although this reply no longer names
    // them.
    ASSERT_EQ(clients.size(), 5u);
    EXPECT_EQ(clients[0].get(), held);
    EXPECT_EQ(deviceKeys(*held), std::vector<int>({ 7, 8 }));
    EXPECT_FALSE(held->Devices[1]->Active);
    EXPECT_TRUE(held->ClientBlacklisted);
    EXPECT_EQ(clients[4]->ClientKey, 5);
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

// Without DayTotalIn, ClientBlacklisted and ClientDetails the read still succeeds, using 0, false
// and the detail defaults.
TEST_F(PhysicalClientsTest, OptionalColumnsMissingAndBlacklistedColumnMissing)
{
    auto model = loadedModel();
    QStringList columns = authorisationColumns;
    columns.removeAll("DayTotalIn");
    columns.removeAll("ClientBlacklisted");
    columns.removeAll("ClientDetails");
    std::vector<DbValue> row = authRow({ .clientKey = 1, .clientID = "a", .deviceKey = 7, .blacklisted = "Y" });
    // Values are erased from the highest index down, so 14 and 13 still point at the right values
    // after 21 is gone.
    row.erase(row.begin() + 21); // DayTotalIn
    row.erase(row.begin() + 14); // ClientBlacklisted
    row.erase(row.begin() + 13); // ClientDetails
    server.on("PhysicalDeviceClientsGetAll", answer().columns(columns).row(row));
    DBPhysicalDevicesAuthorisedList clients;
    QString error;
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), 0);
    // No @strErrorMessage output is scripted, so nothing follows "0 ".
    EXPECT_EQ(error, QStringLiteral("0 "));
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_FALSE(clients[0]->ClientBlacklisted);
    EXPECT_EQ(clients[0]->CountPeriodLength, 900);
    EXPECT_EQ(clients[0]->Devices[0]->DayTotalIn, 0);
    // The reply has no Timezone column, so the field keeps its empty value.
    EXPECT_TRUE(clients[0]->Devices[0]->Timezone.isEmpty());
}

// A device value that cannot be read makes the call return -1 and removes that client's record,
// even though earlier rows already built it.
TEST_F(PhysicalClientsTest, AFailureInTheDeviceStepDropsTheWholeClientAndStops)
{
    auto model = loadedModel();
    // The second client's device total is no number: that client goes, the first stays.
    server.on("PhysicalDeviceClientsGetAll",
        authorisation(
            { { .clientKey = 1, .clientID = "a", .deviceKey = 7 }, { .clientKey = 2, .clientID = "b", .deviceKey = 20 },
                { .clientKey = 2, .clientID = "b", .deviceKey = 21, .dayTotalIn = "many" },
                { .clientKey = 3, .clientID = "c", .deviceKey = 30 } }));
    DBPhysicalDevicesAuthorisedList clients;
    QString error;
    // Client 3 comes after the failing row and is never read, so the read stops at the failure.
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0]->ClientKey, 1);
    EXPECT_FALSE(error.isEmpty());
    // Unlike the reader's own failures, the device step's error carries neither the reader's name
    // nor the "0 " of a success.
    EXPECT_FALSE(error.startsWith(QStringLiteral("ReadPhysicalDevicesAuthorisation"))) << error.toStdString();
    EXPECT_FALSE(error.startsWith(QStringLiteral("0 "))) << error.toStdString();

    // A client that was in the list before the call is dropped too, and the list closes up.
    server.on("PhysicalDeviceClientsGetAll",
        authorisation({ { .clientKey = 1, .clientID = "a", .deviceKey = 7, .dayTotalIn = "x" } }));
    // Client 9 was in the list before the call and must survive, while client 1, added and then
    // dropped in this call, leaves no gap.
    clients.push_back(std::make_unique<DBPhysicalDevicesAuthorisedClass>());
    clients.back()->ClientKey = 9;
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0]->ClientKey, 9);
}

// Failures outside the per-device step are prefixed with "ReadPhysicalDevicesAuthorisation: ", and
// where the failure falls decides what the list keeps.
TEST_F(PhysicalClientsTest, FailuresBeforeAndBetweenRowsCarryTheReadersName)
{
    auto model = loadedModel();
    DBPhysicalDevicesAuthorisedList clients;
    QString error;

    // once scripts a reply for a single call. A null @strErrorMessage output fails the read even
    // though its row was read, and the client from that row is not kept.
    server.once("PhysicalDeviceClientsGetAll",
        authorisation({ { .clientKey = 1, .clientID = "a", .deviceKey = 7 } }).output("@strErrorMessage", DbValue()));
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadPhysicalDevicesAuthorisation: "))) << error.toStdString();
    EXPECT_TRUE(clients.empty());

    // failAtRow lets row 0 through and fails before row 1; client 1 from row 0 is not kept either.
    server.once("PhysicalDeviceClientsGetAll",
        authorisation({ { .clientKey = 1, .clientID = "a", .deviceKey = 7 },
                          { .clientKey = 2, .clientID = "b", .deviceKey = 8 } })
            .failAtRow(1, "Connection reset"));
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadPhysicalDevicesAuthorisation: "))) << error.toStdString();
    EXPECT_TRUE(clients.empty());

    // A client key that cannot be read, once the list holds a client: named, and the read stops there.
    server.once("PhysicalDeviceClientsGetAll",
        authorisation({ { .clientKey = 1, .clientID = "a", .deviceKey = 7 } })
            .row({ "key", "b", 13, "Y", 0.0, "", "", "", 0, 0, 0, 0.0, 0.0, "", "N", 8, "", "", "", "", "Y", 0 })
            .row(authRow({ .clientKey = 3, .clientID = "c", .deviceKey = 9 })));
    // The text "key" in the ClientKey column fails after client 1 is in the list, so client 1
    // stays and client 3 is never read.
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadPhysicalDevicesAuthorisation: "))) << error.toStdString();
    ASSERT_EQ(clients.size(), 1u) << error.toStdString();
    EXPECT_EQ(clients[0]->ClientKey, 1);

    // The call itself fails: the list stays as passed.
    server.once("PhysicalDeviceClientsGetAll", answer().fail("Timeout expired"));
    // The procedure call itself fails before any row, so the error is the reader's name, a colon
    // and the server message alone.
    EXPECT_EQ(model->ReadPhysicalDevicesAuthorisation(clients, error), -1);
    EXPECT_EQ(error, QStringLiteral("ReadPhysicalDevicesAuthorisation: Timeout expired"));
    EXPECT_EQ(clients.size(), 1u);
    EXPECT_EQ(server.unreleasedCommands(), 0);
}

// ReadPhysicalDeviceClients fills the model's own PhysicalDeviceClientList and takes no list
// argument.
TEST_F(PhysicalClientsTest, ModelClientListDropsDuplicateIdentitiesOfAnyCaseAndSortsByKey)
{
    auto model = loadedModel();
    const QStringList columns { "ClientKey", "ClientID", "ClientType", "ClientSerialNumber", "ClientVersion",
        "ClientConnectionDuration", "ClientConnectionBytes", "ClientConnectionCount", "ClientLastDataStamp",
        "ClientCreatedDateTimeStamp", "ClientEndPoint", "ClientBlacklisted", "ClientDetails" };
    // Values follow columns in order; ClientCreatedDateTimeStamp is always null here and reads as
    // 0.0.
    const auto row = [](int key, const QString& id, const DbValue& blacklisted) -> std::vector<DbValue> {
        return { key, id, 13, "SN", "1.0", 1, 2, 3, DbValue::dateTime(45000.0), DbValue(), "ep", blacklisted, "d" };
    };
    server.on("PhysicalDeviceClientsGetAll",
        answer()
            .columns(columns)
            .row(row(5, "counter-x", "y"))
            .row(row(5, "COUNTER-X", "N"))
            .row(row(2, "other", "1"))
            .output("@strErrorMessage", "ok"));
    QString error;
    EXPECT_EQ(model->ReadPhysicalDeviceClients(error), 0);
    EXPECT_EQ(error, QStringLiteral("0 ok"));
    // Key 5 arrives twice with ids that differ only in case; the second is dropped and the first
    // row's values, its "y" included, are kept.
    ASSERT_EQ(model->PhysicalDeviceClientList.size(), 2u);
    // Sorted by key, so key 2 comes first although it arrived last.
    EXPECT_EQ(model->PhysicalDeviceClientList[0]->ClientKey, 2);
    EXPECT_FALSE(model->PhysicalDeviceClientList[0]->ClientBlacklisted); // "1"
    EXPECT_EQ(model->PhysicalDeviceClientList[1]->ClientID, QStringLiteral("counter-x"));
    EXPECT_TRUE(model->PhysicalDeviceClientList[1]->ClientBlacklisted); // the first row's "y"
    EXPECT_EQ(model->PhysicalDeviceClientList[1]->ClientConnectionCount, 3);
    EXPECT_DOUBLE_EQ(model->PhysicalDeviceClientList[1]->ClientCreatedDateTimeStamp, 0.0);
    EXPECT_EQ(model->PhysicalDeviceClientList[1]->ClientDetails, QStringLiteral("d"));

    // Without the blacklisted and details columns the clients are still read.
    QStringList fewer = columns;
    // The last two columns are ClientBlacklisted and ClientDetails; resize(11) below drops their
    // matching values.
    fewer.removeLast();
    fewer.removeLast();
    ScriptedReply reply = answer().columns(fewer);
    auto values = row(1, "a", "Y");
    values.resize(11);
    reply.row(values);
    server.on("PhysicalDeviceClientsGetAll", reply);
    EXPECT_EQ(model->ReadPhysicalDeviceClients(error), 0);
    ASSERT_EQ(model->PhysicalDeviceClientList.size(), 1u);
    EXPECT_FALSE(model->PhysicalDeviceClientList[0]->ClientBlacklisted);
    EXPECT_TRUE(model->PhysicalDeviceClientList[0]->ClientDetails.isEmpty());

    // A failing row keeps what was appended, duplicates and row order included.
    server.on("PhysicalDeviceClientsGetAll",
        answer()
            .columns(columns)
            .row(row(5, "x", "N"))
            .row(row(5, "X", "N"))
            .row(row(2, "y", "N"))
            .row({ 1, "z", "type" }));
    // The fourth row has only three values and text as its ClientType, and the read fails there.
    EXPECT_EQ(model->ReadPhysicalDeviceClients(error), -1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("ReadPhysicalDeviceClients: "))) << error.toStdString();
    // Neither duplicate removal nor sorting happens after the failure: x and X both stay in row
    // order, and the failing row's own record is kept with key 1.
    ASSERT_EQ(model->PhysicalDeviceClientList.size(), 4u);
    EXPECT_EQ(model->PhysicalDeviceClientList[0]->ClientID, QStringLiteral("x"));
    EXPECT_EQ(model->PhysicalDeviceClientList[1]->ClientID, QStringLiteral("X"));
    EXPECT_EQ(model->PhysicalDeviceClientList[3]->ClientKey, 1);
}

// SetPhysicalDeviceClientAuthorised calls PhysicalDeviceClientsAuthorisedSet with a 60 second
// timeout, one input parameter per argument and the code and message outputs, in the order checked
// below.
TEST_F(PhysicalClientsTest, SetAuthorisedSendsTheStateAndReportsBareMessages)
{
    auto model = loadedModel();
    server.on("PhysicalDeviceClientsAuthorisedSet", verdict(0, "Client updated"));
    QString error;
    EXPECT_EQ(model->SetPhysicalDeviceClientAuthorised("AIO-0042", 13, false, error), 0);
    EXPECT_EQ(error, QStringLiteral("0 Client updated"));
    const auto calls = callsOf("PhysicalDeviceClientsAuthorisedSet");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 60);
    QStringList names;
    for (const DbParameter& p : calls[0].parameters)
        names << p.name;
    EXPECT_EQ(names,
        QStringList({ "@vc_ClientID", "@int_ClientType", "@vc_Authorised", "@intErrorCode", "@strErrorMessage" }));
    EXPECT_EQ(calls[0].parameter("@vc_ClientID")->value, DbValue("AIO-0042"));
    // The parameter size follows the identity's length: 8 for "AIO-0042".
    EXPECT_EQ(calls[0].parameter("@vc_ClientID")->size, 8);
    EXPECT_EQ(calls[0].parameter("@int_ClientType")->value, DbValue(13));
    // false is sent as "N" with size 1, and true as "Y".
    EXPECT_EQ(calls[0].parameter("@vc_Authorised")->value, DbValue("N"));
    EXPECT_EQ(calls[0].parameter("@vc_Authorised")->size, 1);

    // A client identity that looks like SQL travels as a value.
    server.clearCalls();
    // The identity goes to the server as a parameter value, so its quote and semicolons arrive
    // unchanged.
    EXPECT_EQ(model->SetPhysicalDeviceClientAuthorised("x'; DROP TABLE Clients;--", 13, true, error), 0);
    EXPECT_EQ(callsOf("PhysicalDeviceClientsAuthorisedSet")[0].parameter("@vc_ClientID")->value,
        DbValue("x'; DROP TABLE Clients;--"));
    EXPECT_EQ(callsOf("PhysicalDeviceClientsAuthorisedSet")[0].parameter("@vc_Authorised")->value, DbValue("Y"));

    server.once("PhysicalDeviceClientsAuthorisedSet", verdict(3, DbValue()));
    // A non-zero code with a null message returns -1, and the error is not the plain "3 " form.
    EXPECT_EQ(model->SetPhysicalDeviceClientAuthorised("a", 13, true, error), -1);
    EXPECT_FALSE(error.startsWith(QStringLiteral("3 ")));

    server.once("PhysicalDeviceClientsAuthorisedSet", answer().fail("Procedure expects parameter '@vc_ClientID'"));
    EXPECT_EQ(model->SetPhysicalDeviceClientAuthorised("", 13, true, error), -1);
    // When the call itself fails, the error is the server message alone, without the name prefix
    // the readers add.
    EXPECT_EQ(error, QStringLiteral("Procedure expects parameter '@vc_ClientID'"));
    EXPECT_EQ(server.unreleasedCommands(), 0);
}
