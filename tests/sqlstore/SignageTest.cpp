/*
 * Tests how the SQL store reads and writes signage systems, their players and heartbeat rows
 * against a scripted server. Each test gets a store from the fixture, scripts replies on `main`
 * keyed by exact statement text, calls one store method, then checks the recorded calls: statement
 * text, bound parameters in order, and timeout. Inserts are tested in two passes. The first call
 * goes unanswered so its text can be captured. A reply carrying the new identity is then scripted
 * for that exact text and the call is repeated. Failure tests check that the error names the table
 * and that the connection stays open.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "platform/DateTime.h"

#include <optional>

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// Adds no state of its own; it only gives these tests their own suite name over SqlStoreFixture.
class SignageTest : public SqlStoreFixture { };

// Both constants are the same moment, but HeartbeatTime carries 600 ms and HeartbeatSecond does
// not. Tests expect every bound date-time to equal HeartbeatSecond, so the store drops the
// milliseconds when it writes.
const double HeartbeatTime = DateTime::encodeDateTime(2024, 3, 5, 14, 20, 7, 600).value();
const double HeartbeatSecond = DateTime::encodeDateTime(2024, 3, 5, 14, 20, 7).value();

// The text of the statement a writer sent, found by its start.
std::optional<ScriptedCall> sentStatement(const std::vector<ScriptedCall>& calls, const QString& start)
{
    // The first call whose text starts with the prefix wins. Returning the whole call gives tests
    // the parameters and timeout as well as the text, and other calls sent before or after do not
    // matter.
    for (const ScriptedCall& call : calls)
        if (call.text.startsWith(start))
            return call;
    return std::nullopt;
}

// The 35 names are in the same order as the values playerRow fills, so the two lists must change
// together.
QStringList playerColumns()
{
    return { "PlayerKey", "Name", "ID", "UUID", "Enabled", "MAC", "Type", "PlayerActive", "OverrideStatus", "Parent",
        "LastConnection", "ConnectionCount", "LastFailedConnection", "LastErrorMessage", "State", "StateActive",
        "LastReportedStr", "LastBootedStr", "LastReported", "LastBooted", "PlanState", "InventoryCompleted", "IP",
        "Host", "ReleaseString", "BannerName", "BuildDate", "BuildLanguage", "MetaData", "SiteName", "Postcode",
        "PhoneNumber", "Country", "Latitude", "Longitude" };
}

// Name is "P" followed by the key, for example P1. ConnectionCount is 3, LastFailedConnection is
// NULL, and Enabled defaults to "Y", so callers can check how flags, NULL dates and metadata are
// read.
std::vector<DbValue> playerRow(int key, int parent, const DbValue& metaData, const char* enabled = "Y")
{
    std::vector<DbValue> row { key, QStringLiteral("P%1").arg(key), "id", "uuid", enabled, "mac", "type", "act",
        "override", parent, DbValue::dateTime(45000.5), 3, DbValue(), "err", "st", "sa", "lr", "lb",
        DbValue::dateTime(45001), DbValue::dateTime(45002), "plan", "Y", "10.0.0.1", "host", "rel", "banner", "bd",
        "en", metaData, "site", "pc", "phone", "uk", "51.5", "-0.1" };
    return row;
}

} // namespace

TEST_F(SignageTest, SystemInsertThenUpdateWithBoundValues)
{
    store = makeStore(false);
    ScalaSystemClass system;
    // Quotes in the name, user name and password show that values are bound rather than written
    // into the statement; the check that the text lacks "O'Neil" relies on this.
    system.Name = QStringLiteral("O'Neil");
    system.URL = QStringLiteral("http://cm");
    system.Username = QStringLiteral("u'1");
    system.Password = QStringLiteral("p'w");
    system.LastConnectionTime = HeartbeatTime;
    system.LastConnectionStatus = QStringLiteral("OK");
    // Two empty players make PlayerCount, bound at parameter 6, come out as 2, so the count is
    // taken from the list size.
    system.Players.resize(2);
    system.ScalaVersion = QStringLiteral("11");

    // Learn the insert, then answer it with the new identity.
    QString error;
    // A ScalaKey of 0 selects the insert. With no reply scripted, the call still succeeds but no
    // identity comes back, so the key stays 0.
    ASSERT_TRUE(store->SetScalaSystem(system, error));
    EXPECT_EQ(system.ScalaKey, 0);
    const std::optional<ScriptedCall> insert
        = sentStatement(main.calls(Kind::Query), QStringLiteral("INSERT INTO [dbo].[ScalaSystems]"));
    ASSERT_TRUE(insert.has_value());
    EXPECT_TRUE(insert->text.endsWith(QStringLiteral("SELECT SCOPE_IDENTITY()")));
    EXPECT_FALSE(insert->text.contains(QStringLiteral("O'Neil")));
    EXPECT_TIMEOUT(*insert, 60);
    // The insert binds 10 values; the update below binds 11 because the key is added for its WHERE
    // clause.
    ASSERT_EQ(insert->parameters.size(), 10u);
    EXPECT_EQ(insert->parameters[0].value, DbValue("O'Neil"));
    EXPECT_EQ(insert->parameters[3].value, DbValue("p'w"));
    EXPECT_EQ(insert->parameters[4].value, DbValue::dateTime(HeartbeatSecond));
    EXPECT_EQ(insert->parameters[6].value, DbValue(2));
    // An unnamed single column with one row, 41, answers the captured insert, the same shape a
    // SCOPE_IDENTITY result has.
    main.on(insert->text, ScriptedReply().columns({ QString() }).row({ 41 }));
    main.clearCalls();
    ASSERT_TRUE(store->SetScalaSystem(system, error));
    EXPECT_EQ(system.ScalaKey, 41);

    // The same record again updates its row.
    main.clearCalls();
    // ScalaKey is now 41, so this call takes the update path and sends only one statement.
    ASSERT_TRUE(store->SetScalaSystem(system, error));
    const auto queries = main.calls(Kind::Query);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_TRUE(queries[0].text.startsWith(QStringLiteral("UPDATE [dbo].[ScalaSystems] SET [Name] = ?, [URL] = ?")));
    EXPECT_TRUE(queries[0].text.endsWith(QStringLiteral("[ScalaReleaseDate] = ? WHERE ScalaKey = ?")));
    ASSERT_EQ(queries[0].parameters.size(), 11u);
    EXPECT_EQ(queries[0].parameters[10].value, DbValue(41));
    EXPECT_EQ(system.ScalaKey, 41);
}

TEST_F(SignageTest, SystemsAreReadAndTheirPlayersAttached)
{
    // The second system has NULL connection time and status, which the test expects to read back
    // as 0.0.
    main.on(QStringLiteral("select * from ScalaSystems"),
        ScriptedReply()
            .columns(
                { "ScalaKey", "Name", "URL", "Username", "Password", "LastConnectionTime", "LastConnectionStatus" })
            .row({ 5, "North", "http://n", "nu", "np", DbValue::dateTime(45000.25), "OK" })
            .row({ 6, "South", "http://s", "su", "sp", DbValue(), DbValue() }));
    // Player 3 has parent 9, which matches no system, so it is left out. The second row's metadata
    // quotes a field holding a pipe and doubles its inner quotes.
    main.on(QStringLiteral("select * from ScalaPlayers"),
        ScriptedReply()
            .columns(playerColumns())
            .row(playerRow(1, 5, "a=1|b=2"))
            .row(playerRow(2, 6, "\"x|y\"|\"say \"\"hi\"\"\"", "y"))
            .row(playerRow(3, 9, DbValue())));
    main.on(QStringLiteral("select * from ScalaPlayers WHERE Parent = ?"),
        ScriptedReply().columns(playerColumns()).row(playerRow(1, 5, "")));
    store = makeStore(false);
    ScalaSystemList systems;
    QString error;
    ASSERT_TRUE(store->GetScalaSystems(systems, error));
    ASSERT_EQ(systems.size(), 2u);
    EXPECT_EQ(systems[0].ScalaKey, 5);
    EXPECT_DOUBLE_EQ(systems[0].LastConnectionTime, 45000.25);
    EXPECT_DOUBLE_EQ(systems[1].LastConnectionTime, 0.0);
    EXPECT_TRUE(systems[0].Players.empty());

    // A parent key of 0 reads every player and attaches each to the system whose ScalaKey equals
    // its Parent.
    ASSERT_TRUE(store->GetScalaPlayers(systems, 0, error));
    ASSERT_EQ(systems[0].Players.size(), 1u);
    ASSERT_EQ(systems[1].Players.size(), 1u);
    const ScalaPlayerClass& first = systems[0].Players[0];
    EXPECT_EQ(first.PlayerKey, 1);
    EXPECT_TRUE(first.Enabled);
    // The parent's name and password are copied onto each attached player from the matched system.
    EXPECT_EQ(first.ParentName, QStringLiteral("North"));
    EXPECT_EQ(first.ParentPassword, QStringLiteral("np"));
    EXPECT_TRUE(first.OverrideStatus.isEmpty());
    // "a=1|b=2" splits on the pipe into two entries.
    EXPECT_EQ(first.MetaData, QStringList({ "a=1", "b=2" }));
    EXPECT_EQ(first.ConnectionCount, 3);
    EXPECT_DOUBLE_EQ(first.LastFailedConnection, 0.0);
    EXPECT_EQ(first.Latitude, QStringLiteral("51.5"));
    const ScalaPlayerClass& second = systems[1].Players[0];
    EXPECT_FALSE(second.Enabled); // only "Y" counts
    // The quoted field keeps its pipe, and each doubled quote becomes a single quote.
    EXPECT_EQ(second.MetaData, QStringList({ "x|y", "say \"hi\"" }));

    // One parent, and a second read attaches the player again.
    ASSERT_TRUE(store->GetScalaPlayers(systems, 5, error));
    // Players are not cleared before a read, so player 1 is now listed twice under system 5.
    EXPECT_EQ(systems[0].Players.size(), 2u);
    const auto queries = main.calls(Kind::Query);
    // The three queries are the systems select, the unfiltered players select, and the select
    // filtered by parent, which binds 5.
    ASSERT_EQ(queries.size(), 3u);
    ASSERT_EQ(queries[2].parameters.size(), 1u);
    EXPECT_EQ(queries[2].parameters[0].value, DbValue(5));
}

TEST_F(SignageTest, PlayerWriteFlagsAndMetaDataRoundTrip)
{
    store = makeStore(false);
    ScalaPlayerClass player;
    player.PlayerKey = 12;
    player.Name = QStringLiteral("Lobby's");
    player.Enabled = true;
    player.Parent = 5;
    player.LastReported = HeartbeatTime;
    player.Latitude = QStringLiteral("51.5");
    player.MetaData = QStringList { "a=1", "b=2", "c=x|y", "d=\"q\"" };
    QString error;
    const struct {
        const char* inventory;
        const char* written;
    } flags[] = { { "true", "Y" }, { "Y", "Y" }, { "True", "N" }, { "", "N" } };
    for (const auto& f : flags) {
        SCOPED_TRACE(f.inventory);
        main.clearCalls();
        player.InventoryCompleted = QString::fromUtf8(f.inventory);
        ASSERT_TRUE(store->SetScalaPlayer(player, error));
        const auto queries = main.calls(Kind::Query);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_TRUE(queries[0].text.startsWith(QStringLiteral("UPDATE [dbo].[ScalaPlayers] SET [Name] = ?, [ID] = ?")));
        EXPECT_TRUE(queries[0].text.endsWith(QStringLiteral("[Longitude] = ? WHERE PlayerKey = ?")));
        const auto& p = queries[0].parameters;
        // The update binds 34 column values plus the key, which comes last at index 34.
        ASSERT_EQ(p.size(), 35u);
        EXPECT_EQ(p[0].value, DbValue("Lobby's"));
        EXPECT_EQ(p[3].value, DbValue("Y"));
        EXPECT_EQ(p[8].value, DbValue(5));
        EXPECT_EQ(p[17].value, DbValue::dateTime(HeartbeatSecond));
        EXPECT_EQ(p[20].value, DbValue(QString::fromUtf8(f.written)));
        // Entries join with pipes. An entry containing a pipe or a quote is wrapped in quotes,
        // with its inner quotes doubled, so "d=\"q\"" becomes "\"d=\"\"q\"\"\"".
        EXPECT_EQ(p[27].value, DbValue("a=1|b=2|\"c=x|y\"|\"d=\"\"q\"\"\""));
        EXPECT_EQ(p[32].value, DbValue("51.5"));
        EXPECT_EQ(p[34].value, DbValue(12));
    }

    // What was written reads back as the same list.
    main.on(QStringLiteral("select * from ScalaPlayers"),
        ScriptedReply().columns(playerColumns()).row(playerRow(12, 5, "a=1|b=2|\"c=x|y\"|\"d=\"\"q\"\"\"")));
    // A single system with key 5 receives the player whose Parent is 5.
    ScalaSystemList systems(1);
    systems[0].ScalaKey = 5;
    ASSERT_TRUE(store->GetScalaPlayers(systems, 0, error));
    ASSERT_EQ(systems[0].Players.size(), 1u);
    EXPECT_EQ(systems[0].Players[0].MetaData, player.MetaData);

    // A new player learns its key from the insert.
    ScalaPlayerClass fresh;
    main.clearCalls();
    ASSERT_TRUE(store->SetScalaPlayer(fresh, error));
    const std::optional<ScriptedCall> insert
        = sentStatement(main.calls(Kind::Query), QStringLiteral("INSERT INTO [dbo].[ScalaPlayers]"));
    ASSERT_TRUE(insert.has_value());
    // The insert binds 34 values, one fewer than the update because it has no key. A default
    // player's Enabled goes out as "N".
    EXPECT_EQ(insert->parameters.size(), 34u);
    EXPECT_EQ(insert->parameters[3].value, DbValue("N"));
    // As with systems, the insert is answered on its exact text with the identity 88, and the
    // repeat call stores it in PlayerKey.
    main.on(insert->text, ScriptedReply().columns({ QString() }).row({ 88 }));
    ASSERT_TRUE(store->SetScalaPlayer(fresh, error));
    EXPECT_EQ(fresh.PlayerKey, 88);
}

TEST_F(SignageTest, FailuresNameTheTableAndKeepTheConnection)
{
    store = makeStore(false);
    QString error;
    // A failing select is reported as "Exception opening ScalaSystems table." followed by the
    // server's message.
    main.on(QStringLiteral("select * from ScalaSystems"), ScriptedReply().fail(QStringLiteral("no table")));
    ScalaSystemList systems;
    EXPECT_FALSE(store->GetScalaSystems(systems, error));
    EXPECT_EQ(error, QStringLiteral("Exception opening ScalaSystems table. no table"));

    main.on(QStringLiteral("select * from ScalaSystems"),
        ScriptedReply().columns({ "ScalaKey", "Name" }).row({ 1, "a" }).row({ DbValue(), "b" }));
    EXPECT_FALSE(store->GetScalaSystems(systems, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Exception reading from ScalaSystems table. ")));
    EXPECT_TRUE(systems.empty()); // the rows lack columns: nothing half-read is kept

    main.on(QStringLiteral("select * from ScalaPlayers"), ScriptedReply().fail(QStringLiteral("gone")));
    EXPECT_FALSE(store->GetScalaPlayers(systems, 0, error));
    EXPECT_EQ(error, QStringLiteral("Exception opening ScalaPlayers table. gone"));

    ScalaSystemClass system;
    // A nonzero key sends the update, whose exact text is scripted to fail; an update is sent even
    // though every field is empty.
    system.ScalaKey = 3;
    const QString update = QStringLiteral(
        "UPDATE [dbo].[ScalaSystems] SET [Name] = ?, [URL] = ?, [Username] = ?, [Password] = ?, [LastConnectionTime] = "
        "?, [LastConnectionStatus] = ?, [PlayerCount] = ?, [ScalaName] = ?, [ScalaVersion] = ?, [ScalaReleaseDate] = "
        "? WHERE ScalaKey = ?");
    main.on(update, ScriptedReply().fail(QStringLiteral("locked")));
    EXPECT_FALSE(store->SetScalaSystem(system, error));
    EXPECT_EQ(error, QStringLiteral("Exception writing to ScalaSystems table. locked"));

    // None of the three failures closed the connection; the last check finds no recorded call of
    // kind 'C'.
    EXPECT_TRUE(store->MainConnection.isOpen());
    EXPECT_EQ(callKinds(main.calls()).find('C'), std::string::npos);
}

TEST_F(SignageTest, HeartbeatUpdatesOrInsertsByGuidWithBoundValues)
{
    store = makeStore(false);
    QString error;
    ASSERT_TRUE(store->SetHeartbeatSystem(QStringLiteral("{G-1}"), QStringLiteral("Till's PC"), QStringLiteral("{M-1}"),
        QStringLiteral("North"), HeartbeatTime, HeartbeatTime + 1.0 / 24, error));
    const auto queries = main.calls(Kind::Query);
    ASSERT_EQ(queries.size(), 1u);
    const ScriptedCall& call = queries[0];
    EXPECT_TIMEOUT(call, 60);
    EXPECT_FALSE(call.text.contains(QStringLiteral("Till")));
    EXPECT_TRUE(call.text.contains(QStringLiteral("[Message] = ''")));
    // Update and insert go as one batch: an UPDATE keyed by GUID, then a check of @@ROWCOUNT
    // before the insert.
    EXPECT_TRUE(call.text.contains(QStringLiteral("IF(@@ROWCOUNT > 0)")));
    const DbValue time = DbValue::dateTime(HeartbeatSecond);
    const DbValue received = DbValue::dateTime(DateTime::encodeDateTime(2024, 3, 5, 15, 20, 7).value());
    // The 13 values are 6 update columns plus the GUID for its WHERE clause, then the same 6
    // values again for the insert.
    const std::vector<DbValue> expected { "{G-1}", "Till's PC", "{M-1}", time, "North", received, "{G-1}", "{G-1}",
        "Till's PC", "{M-1}", time, "North", received };
    ASSERT_EQ(call.parameters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(call.parameters[i].value, expected[i]) << i;

    // The failure is scripted on the exact text already recorded. It still matches the call below
    // with different arguments, which shows the text carries no values.
    main.on(call.text, ScriptedReply().fail(QStringLiteral("disk full")));
    EXPECT_FALSE(store->SetHeartbeatSystem(QStringLiteral("g"), {}, {}, {}, 1, 1, error));
    EXPECT_EQ(error, QStringLiteral("Exception writing to HeartbeatSystems table. disk full"));
    EXPECT_TRUE(store->MainConnection.isOpen());
}
