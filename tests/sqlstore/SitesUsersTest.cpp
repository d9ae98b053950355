/*
 * Tests the store's calls for reporting records, site ids, calendar days, user sign-on, single
 * sign-on, password changes and language settings. Most tests walk a table of cases. Each case
 * gets its own ScriptedServer, writes that server's connection string into the global config, and
 * builds a DatabaseHandler in an inner scope. Once the scope ends, the case checks that the server
 * holds no unreleased commands, so failing paths must release their commands too. Stored procedure
 * calls are checked by parameter name, direction, size, sent value and timeout; plain queries by
 * exact text and bound values. A refusal is expected to report its error code and message joined
 * by a space.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

#include "platform/DateTime.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

class SitesUsersTest : public SqlStoreFixture { };

// Scripted replies match on this exact text, so it must equal what GetCalendarDay sends.
const QString CalendarQuery
    = QStringLiteral("SELECT * FROM CalendarDays WHERE CalendarKey = ? AND CalendarDateKey = ?");

// calendarRow numbers these 24 integer columns 1 to 24 in this order, giving DayOfWeek 1,
// WeekOfYear 12, Year 20 and QuarterYearIndex 24.
const char* const CalendarNumbers[] = { "DayOfWeek", "DayOfMonth", "DayOfPeriod", "DayOfQuarter", "DayOfWeekYear",
    "DayOfMonthYear", "DayOfPeriodYear", "DayOfQuarterYear", "WeekOfMonth", "WeekOfPeriod", "WeekOfQuarter",
    "WeekOfYear", "MonthOfYear", "PeriodOfYear", "QuarterOfYear", "WeekYear", "MonthYear", "PeriodYear", "QuarterYear",
    "Year", "WeekYearIndex", "MonthYearIndex", "PeriodYearIndex", "QuarterYearIndex" };

// Builds one row with CalendarKey 3, the given date key as text, the 24 numbers, and WeekDay "Y".
ScriptedReply calendarRow(const DbValue& dateKey)
{
    QStringList columns { QStringLiteral("CalendarKey"), QStringLiteral("CalendarDateKey") };
    std::vector<DbValue> values { 3, dateKey };
    int n = 1;
    for (const char* name : CalendarNumbers) {
        columns << QString::fromLatin1(name);
        values.push_back(n++);
    }
    columns << QStringLiteral("WeekDay");
    values.push_back("Y");
    return ScriptedReply().columns(columns).row(values);
}

// The sign-on row with every column, values that differ from the defaults.
ScriptedReply loginRow(const QStringList& leaveOut = {}, const std::map<QString, DbValue>& change = {})
{
    // Active is the lower-case "y" and CalendarKey is the text "4", so the cases show how the
    // store converts both. The other values differ from the defaults the store uses when a column
    // is absent.
    const std::vector<std::pair<QString, DbValue>> all {
        { "UserKey", 7 },
        { "Active", "y" },
        { "StartDate", DbValue::dateTime(45000) },
        { "EndDate", DbValue::dateTime(46000) },
        { "UserLevel", 3 },
        { "ReportingKey", 12 },
        { "ReportingPermission", "RW" },
        { "CalendarKey", "4" },
        { "Directions", "IO" },
        { "Locale", "fr-FR" },
        { "Language", "fr" },
        { "PasswordRules", "12" },
        { "UserResetPassword", "Y" },
        { "Owner", "North" },
        { "LogoutRedirectURL", "https://example.test/bye" },
    };
    QStringList columns;
    std::vector<DbValue> values;
    // A left-out name drops its column and its value together, keeping the row aligned. A changed
    // name keeps its column but swaps in the new value.
    for (const auto& [name, value] : all) {
        if (leaveOut.contains(name))
            continue;
        columns << name;
        const auto changed = change.find(name);
        values.push_back(changed == change.end() ? value : changed->second);
    }
    return ScriptedReply().columns(columns).row(values);
}

// Every output starts at a value the server never returns (-1, owner "o", reset true), so a case
// can tell whether the store wrote that output.
struct Login {
    bool result = false;
    int userKey = -1, userLevel = -1, reportingKey = -1, calendarKey = -1;
    QString owner = QStringLiteral("o"), permission, directions, locale, language, rules, logout, error;
    bool active = false, reset = true;
    double start = -1, end = -1;
};

// Permission is seeded from the caller because ReportUserLogin reads it in as well as out: when
// the column is absent, the caller's value survives.
Login signOn(DatabaseHandler& store, const QString& authUser = {}, const QString& permission = {})
{
    Login l;
    l.permission = permission;
    l.result = store.ReportUserLogin(QStringLiteral("ann"), QStringLiteral("S3cret'pw"), QStringLiteral("10.0.0.9"),
        l.userKey, l.owner, l.active, l.start, l.end, l.userLevel, l.reportingKey, l.calendarKey, l.permission,
        l.directions, l.locale, l.language, authUser, l.rules, l.reset, l.logout, l.error);
    return l;
}

} // namespace

TEST_F(SitesUsersTest, SetReportingWritesTheRecordAndLearnsItsKey)
{
    struct Case {
        const char* label;
        int key;
        const char* permission;
        ScriptedReply reply;
        bool result;
        int keyAfter;
        const char* error;
        bool dropped;
    };
    // Key 0 is sent as NULL and the returned 31 is adopted. Key 8 stays 8 when 0 comes back. Code
    // 5 gives "5 Duplicate" and leaves -2 untouched. Both a failed call and a NULL returned key
    // return false and close the connection.
    const Case cases[] = {
        { "new record gets its key, empty permission becomes a blank", 0, "",
            ScriptedReply()
                .output("@int_Return_ReportingKey", 31)
                .output("@intErrorCode", 0)
                .output("@strErrorMessage", "Inserted"),
            true, 31, "", false },
        { "update keeps the key when none comes back", 8, "RW",
            ScriptedReply()
                .output("@int_Return_ReportingKey", 0)
                .output("@intErrorCode", 0)
                .output("@strErrorMessage", ""),
            true, 8, "", false },
        { "refused as duplicate", -2, "R",
            ScriptedReply()
                .output("@int_Return_ReportingKey", 0)
                .output("@intErrorCode", 5)
                .output("@strErrorMessage", "Duplicate"),
            false, -2, "5 Duplicate", false },
        { "call fails and drops", 8, "R", ScriptedReply().fail(QStringLiteral("constraint")), false, 8, "constraint",
            true },
        { "NULL returned key fails", 8, "R",
            ScriptedReply().output("@int_Return_ReportingKey", DbValue()).output("@intErrorCode", 0), false, 8, nullptr,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("ReportingSet"), c.reply);
        // The handler reads its connection string from the config file, so it talks only to this
        // case's server.
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            // The inner scope destroys the handler before the unreleased-command count is checked.
            DatabaseHandler handler(configPath(), 0, 14);
            ReportingPermissionClass record;
            record.ReportingKey = c.key;
            record.Name = QStringLiteral("Retail");
            record.Permission = QString::fromUtf8(c.permission);
            record.StartDate = 45000.75;
            record.EndDate = 45100;
            record.CalendarKey = 2;
            QString error;
            EXPECT_EQ(handler.SetReporting(record, error), c.result);
            EXPECT_EQ(record.ReportingKey, c.keyAfter);
            // A null error means the case does not check the error text.
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            }
            // An empty permission is turned into a single space, both in the record and in the
            // value sent.
            if (!*c.permission) {
                EXPECT_EQ(record.Permission, QStringLiteral(" "));
            }
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TIMEOUT(calls[0], 30);
            const auto& p = calls[0].parameters;
            ASSERT_EQ(p.size(), 9u);
            // The six inputs come first and the three outputs last, in this order.
            const QStringList names { "@int_ReportingKey", "@nvc_Name", "@vc_Permission", "@dt_StartDate",
                "@dt_EndDate", "@int_CalendarKey", "@int_Return_ReportingKey", "@intErrorCode", "@strErrorMessage" };
            for (size_t i = 0; i < p.size(); ++i)
                EXPECT_EQ(p[i].name, names[int(i)]);
            // Keys of 0 or below go out as NULL, so the refused case with key -2 also sends NULL.
            if (c.key > 0) {
                EXPECT_EQ(p[0].value, DbValue(c.key));
            } else {
                EXPECT_TRUE(p[0].value.isNull());
            }
            EXPECT_EQ(p[2].value, DbValue(record.Permission));
            EXPECT_EQ(p[3].value, DbValue::dateTime(45000.75));
            EXPECT_SENT_SIZE(p[3], 16);
            EXPECT_EQ(p[5].value, DbValue(2));
            EXPECT_EQ(p[6].direction, DbDirection::Output);
            EXPECT_EQ(p[7].direction, DbDirection::Output);
            // Only the failed call and the NULL returned key close the connection; a refusal by
            // error code keeps it open.
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, ReportSetWithANullStartDateKeepsItsStartValue)
{
    // ReportingGet;1 is listed as a procedure the server has before the store is made.
    main.setProcedureNames({ QStringLiteral("ReportingGet;1") });
    main.on(QStringLiteral("ReportingGet"),
        ScriptedReply()
            .columns({ QStringLiteral("ReportingKey"), QStringLiteral("Name"), QStringLiteral("Permission"),
                QStringLiteral("StartDate"), QStringLiteral("EndDate"), QStringLiteral("CalendarKey") })
            .row({ 3, "Retail", "RW", DbValue(), DbValue(), 7 }));
    store = makeStore(false);
    ReportingPermissionList records;
    QString error;
    ASSERT_TRUE(store->GetReporting(records, error));
    ASSERT_EQ(records.size(), 1u);
    // With both dates NULL in the row, the test expects StartDate 1.0 and EndDate 2.0.
    EXPECT_DOUBLE_EQ(records[0].StartDate, 1.0);
    EXPECT_DOUBLE_EQ(records[0].EndDate, 2.0);
    EXPECT_EQ(records[0].CalendarKey, 7);
}

TEST_F(SitesUsersTest, SiteIdsAreUpperCasedAndTheVerdictIsAlwaysTheText)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool result;
        QStringList ids;
        const char* error;
    };
    // Each reply copies these two rows and adds its own output values.
    const ScriptedReply rows = ScriptedReply()
                                   .columns({ QStringLiteral("SiteID"), QStringLiteral("Name") })
                                   .row({ "abc", "A" })
                                   .row({ "Def", "D" });
    // Ids are upper-cased and appended after the existing "OLD". The error is "code message" even
    // on success. A refusal still appends the rows but returns false. A failed call leaves the
    // list alone and reports only the server's message.
    const Case cases[] = {
        { "success", ScriptedReply(rows).output("@intErrorCode", 0).output("@strErrorMessage", "OK"), true,
            { "OLD", "ABC", "DEF" }, "0 OK" },
        { "refused still appends", ScriptedReply(rows).output("@intErrorCode", 2).output("@strErrorMessage", "Partial"),
            false, { "OLD", "ABC", "DEF" }, "2 Partial" },
        { "call fails, connection stays", ScriptedReply().fail(QStringLiteral("no access")), false, { "OLD" },
            "no access" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("SitesGet"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QStringList ids { QStringLiteral("OLD") };
            QString error;
            EXPECT_EQ(handler.GetSiteIDs(ids, error), c.result);
            EXPECT_EQ(ids, c.ids);
            EXPECT_EQ(error, QString::fromUtf8(c.error));
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TIMEOUT(calls[0], 60);
            ASSERT_EQ(calls[0].parameters.size(), 2u);
            // The first of the two parameters is sent as InputOutput.
            EXPECT_EQ(calls[0].parameters[0].direction, DbDirection::InputOutput);
            // Unlike SetReporting, a failed call here leaves the connection open.
            EXPECT_TRUE(handler.MainConnection.isOpen());
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, CalendarDayIsSelectedByBoundKeyAndDate)
{
    main.on(CalendarQuery, calendarRow("2024-03-05"));
    store = makeStore(false);
    PelmCalendarDayClass day;
    QString error = QStringLiteral("old");
    // The time of 23:59 is dropped; only the date is bound, as the text "2024-03-05", with the key
    // 3 before it.
    ASSERT_TRUE(store->GetCalendarDay(3, day, DateTime::encodeDateTime(2024, 3, 5, 23, 59).value(), error));
    EXPECT_EQ(day.CalendarKey, 3);
    // The date text read back becomes a whole-day value equal to encodeDate of the same day.
    EXPECT_DOUBLE_EQ(day.CalendarDateKey, DateTime::encodeDate(2024, 3, 5).value());
    EXPECT_EQ(day.DayOfWeek, 1);
    EXPECT_EQ(day.WeekOfYear, 12);
    EXPECT_EQ(day.Year, 20);
    EXPECT_EQ(day.QuarterYearIndex, 24);
    EXPECT_EQ(day.WeekDay, QStringLiteral("Y"));
    const auto calls = main.calls(Kind::Query);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TIMEOUT(calls[0], 60);
    ASSERT_EQ(calls[0].parameters.size(), 2u);
    EXPECT_EQ(calls[0].parameters[0].value, DbValue(3));
    EXPECT_EQ(calls[0].parameters[1].value, DbValue("2024-03-05"));
}

TEST_F(SitesUsersTest, CalendarDayFailures)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        const char* error; // nullptr: the error text is left as it was
    };
    // An empty reply gives its own message and a failed query gives the server's message. A month
    // of 13 or a missing column returns false with the error left empty.
    const Case cases[] = {
        { "date missing", ScriptedReply().columns({ QStringLiteral("CalendarKey") }),
            "No calendar date found. Please request a calendar update." },
        { "query fails", ScriptedReply().fail(QStringLiteral("invalid object")), "invalid object" },
        { "date text is no date", calendarRow("2024-13-05"), nullptr },
        { "column missing", ScriptedReply().columns({ QStringLiteral("CalendarKey") }).row({ 3 }), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(CalendarQuery, c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            PelmCalendarDayClass day;
            QString error;
            // Connecting first means each case tests only how the reply is handled, not the
            // connection.
            ASSERT_TRUE(handler.EnsureConnected(error));
            error = QStringLiteral("before");
            EXPECT_FALSE(handler.GetCalendarDay(1, day, 45000, error));
            // The connection check empties the text; a failing row leaves it so.
            EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QString());
            EXPECT_TRUE(handler.MainConnection.isOpen());
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, SignOnReadsTheRowWithDefaultsForAbsentColumns)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        QString authUser;
        QString permissionBefore;
        int calendarKey;
        const char* directions;
        const char* locale;
        const char* language;
        const char* rules;
        bool reset;
        const char* permission;
        const char* owner;
    };
    // With every column present, each value comes from the row. Without the optional columns, the
    // store uses calendar key 1, directions "I", locale "default", language "en", rules "8", reset
    // false, permission "VD" and an empty owner. A non-numeric calendar key also gives 1, a
    // lower-case "y" reset flag gives false, and an empty permission gives "VD".
    const Case cases[] = {
        { "every column", loginRow(), QStringLiteral("corp\\ann"), QString(), 4, "IO", "fr-FR", "fr", "12", true, "RW",
            "North" },
        { "optional columns absent",
            loginRow({ "ReportingPermission", "CalendarKey", "Directions", "Locale", "Language", "PasswordRules",
                "UserResetPassword", "Owner", "LogoutRedirectURL" }),
            QString(), QString(), 1, "I", "default", "en", "8", false, "VD", "" },
        { "absent permission keeps the callers value", loginRow({ "ReportingPermission" }), QString(),
            QStringLiteral("R"), 4, "IO", "fr-FR", "fr", "12", true, "R", "North" },
        { "calendar key not a number, reset flag lower case, empty permission",
            loginRow({}, { { "CalendarKey", "x1" }, { "UserResetPassword", "y" }, { "ReportingPermission", "" } }),
            QString(), QString(), 1, "IO", "fr-FR", "fr", "12", false, "VD", "North" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("ReportUserLogin2"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            const Login l = signOn(handler, c.authUser, c.permissionBefore);
            EXPECT_TRUE(l.result);
            EXPECT_TRUE(l.error.isEmpty());
            EXPECT_EQ(l.userKey, 7);
            // Active is true for the lower-case "y" in the row, while the reset flag needs an
            // upper-case "Y".
            EXPECT_TRUE(l.active);
            EXPECT_DOUBLE_EQ(l.start, 45000);
            EXPECT_DOUBLE_EQ(l.end, 46000);
            EXPECT_EQ(l.userLevel, 3);
            EXPECT_EQ(l.reportingKey, 12);
            EXPECT_EQ(l.calendarKey, c.calendarKey);
            EXPECT_EQ(l.directions, QString::fromUtf8(c.directions));
            EXPECT_EQ(l.locale, QString::fromUtf8(c.locale));
            EXPECT_EQ(l.language, QString::fromUtf8(c.language));
            EXPECT_EQ(l.rules, QString::fromUtf8(c.rules));
            EXPECT_EQ(l.reset, c.reset);
            EXPECT_EQ(l.permission, QString::fromUtf8(c.permission));
            EXPECT_EQ(l.owner, QString::fromUtf8(c.owner));

            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TIMEOUT(calls[0], 60);
            const auto& p = calls[0].parameters;
            ASSERT_EQ(p.size(), 4u);
            EXPECT_EQ(p[0].name, QStringLiteral("@strUserName"));
            EXPECT_EQ(p[1].name, QStringLiteral("@strPassword"));
            EXPECT_EQ(p[1].value, DbValue("S3cret'pw"));
            // The size equals the password's 9 characters.
            EXPECT_EQ(p[1].size, 9);
            EXPECT_EQ(p[2].value, DbValue("10.0.0.9"));
            EXPECT_EQ(p[3].name, QStringLiteral("@strAuthUser"));
            // An empty auth user is sent as NULL with size 16; any other value is sent as given.
            if (c.authUser.isEmpty()) {
                EXPECT_TRUE(p[3].value.isNull());
                EXPECT_SENT_SIZE(p[3], 16);
            } else {
                EXPECT_EQ(p[3].value, DbValue(c.authUser));
            }
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, SignOnFailures)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool unreachable;
        const char* error;
        int userKey;
    };
    // Without a row, the error reports the count returned. A missing UserLevel fails after UserKey
    // 7 has already been written to the caller.
    const Case cases[] = {
        { "no row", ScriptedReply().columns({ QStringLiteral("UserKey") }), false, "Records returned = 0.", -1 },
        { "unreachable", ScriptedReply(), true, "Unable to connect to the Brindlecot database", -1 },
        { "call fails", ScriptedReply().fail(QStringLiteral("Login procedure failed")), false, "Login procedure failed",
            -1 },
        { "required column missing keeps what was read", loginRow({ "UserLevel" }), false, nullptr, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("ReportUserLogin2"), c.reply);
        if (c.unreachable)
            server.failOpen(QStringLiteral("unreachable"));
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            const Login l = signOn(handler);
            EXPECT_FALSE(l.result);
            if (c.error) {
                EXPECT_EQ(l.error, QString::fromUtf8(c.error));
            }
            // No failure text may carry the password.
            EXPECT_FALSE(l.error.contains(QStringLiteral("S3cret")));
            EXPECT_EQ(l.userKey, c.userKey);
            // A refused sign-on leaves the link as it was.
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.unreachable);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

// The single-sign-on batch played against a small users table: the tries run in their order with the bound
// values, names compared whole.
TEST_F(SitesUsersTest, SingleSignOnTriesInOrderWithBoundValuesAndWholeNames)
{
    // Only users with sso set can be found; generic marks the user that the tenant-only try may
    // return.
    struct User {
        int key;
        const char* name;
        const char* email;
        const char* uid;
        const char* tid;
        bool sso;
        bool generic;
    };
    const std::vector<User> users {
        { 1, "ann", "ann@t.test", "U1", "T1", true, false },
        { 2, "bob", "bob@t.test", "U2", "T1", true, false },
        { 3, "gen", "gen@t.test", "U3", "T1", true, true },
        { 4, "off", "off@t.test", "U4", "T2", false, true },
    };
    std::vector<QString> sent;
    // The lambda stands in for the server's batch. It keeps the eight bound values as text, then
    // tries four matches in order, all by equality. First, user id v0 with name or e-mail equal to
    // v1 or v2. Second, tenant v3 with name or e-mail equal to v4 or v5. Third, user id v6 alone.
    // Fourth, tenant v7's generic user. The first match wins.
    const auto play = [&](const ScriptedCall& call) {
        std::vector<QString> v;
        for (const DbParameter& p : call.parameters)
            v.push_back(p.value.toText());
        sent = v;
        const auto find = [&](auto match) -> const User* {
            for (const User& u : users)
                if (u.sso && match(u))
                    return &u;
            return nullptr;
        };
        const auto named = [](const User& u, const QString& n) {
            return n == QString::fromUtf8(u.name) || n == QString::fromUtf8(u.email);
        };
        const User* found = find([&](const User& u) { return v[0] == u.uid && (named(u, v[1]) || named(u, v[2])); });
        if (!found)
            found = find([&](const User& u) { return v[3] == u.tid && (named(u, v[4]) || named(u, v[5])); });
        if (!found)
            found = find([&](const User& u) { return v[6] == u.uid; });
        if (!found)
            found = find([&](const User& u) { return v[7] == u.tid && u.generic; });
        ScriptedReply reply = ScriptedReply().columns({ QStringLiteral("UserKey"), QStringLiteral("UserName") });
        if (found)
            reply.row({ found->key, found->name });
        return reply;
    };
    store = makeStore(false);
    struct Case {
        const char* label;
        const char* uid;
        const char* tid;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "user id with name", "U2", "T1", "bob", "bob" },
        { "tenant with e-mail", "U9", "T1", "ann@t.test", "ann" },
        { "user id alone", "U1", "T9", "nobody", "ann" },
        { "tenant alone for a generic user", "U9", "T1", "nobody", "gen" },
        { "a % name finds nobody", "U9", "T9", "%", "" },
        // With the tenant known, a pattern would have named its first user; compared whole it reaches only the
        // tenant's generic user.
        { "a % name with a tenant reaches only the generic user", "U9", "T1", "%", "gen" },
        { "user off single sign-on is never found", "U4", "T2", "off", "" },
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        main.clearCalls();
        QString statement;
        if (first) {
            // Learn the statement text the store sends, then script the play for it.
            QString error;
            // The result is ignored; this call only records the statement text so the play can be
            // scripted on it.
            store->GetSsoUser(QStringLiteral("U0"), QStringLiteral("T0"), QStringLiteral("x"), error);
            statement = main.calls(Kind::Query).at(0).text;
            main.onCall(statement, play);
            main.clearCalls();
            first = false;
        }
        QString error;
        const QString found
            = store->GetSsoUser(QString::fromUtf8(c.uid), QString::fromUtf8(c.tid), QString::fromUtf8(c.name), error);
        EXPECT_EQ(found, QString::fromUtf8(c.expected));
        EXPECT_TRUE(error.isEmpty());
        const auto calls = main.calls(Kind::Query);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TIMEOUT(calls[0], 60);
        // Neither LIKE nor the user id appears in the text, so names are compared whole and values
        // are bound.
        EXPECT_FALSE(calls[0].text.contains(QStringLiteral("LIKE")));
        EXPECT_FALSE(calls[0].text.contains(QString::fromUtf8(c.uid)));
        EXPECT_EQ(calls[0].parameters.size(), 8u);
        const QString n = QString::fromUtf8(c.name);
        // Values are bound in the order uid, name, name, tid, name, name, uid, tid, one per place
        // used in the four tries.
        EXPECT_EQ(sent, std::vector<QString>({ c.uid, n, n, c.tid, n, n, c.uid, c.tid }));
    }
    EXPECT_TRUE(store->MainConnection.isOpen());
}

TEST_F(SitesUsersTest, SingleSignOnFailureTexts)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool unreachable;
        const char* error;
    };
    // Each failure returns an empty user name, and the error starts with the text for its kind.
    // The unreadable row lacks UserName.
    const Case cases[] = {
        { "unreachable", ScriptedReply(), true, "Failed to connect to the database" },
        { "batch fails", ScriptedReply().fail(QStringLiteral("bad")), false, "Exception getting SSO users. bad" },
        { "row unreadable", ScriptedReply().columns({ QStringLiteral("UserKey") }).row({ 1 }), false,
            "Exception reading SSO from Users table. " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        writeGlobal(configPath(), connectionStringOf(server), QString());
        if (c.unreachable)
            server.failOpen(QStringLiteral("unreachable"));
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QString error;
            // When the server cannot be reached, no statement would be recorded, so the learning
            // step is skipped.
            if (!c.unreachable) {
                // Learn the statement, then script the reply for it.
                handler.GetSsoUser(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("n"), error);
                server.on(server.calls(Kind::Query).at(0).text, c.reply);
            }
            EXPECT_TRUE(
                handler.GetSsoUser(QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("n"), error).isEmpty());
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.unreachable);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, ChangingAPasswordGivesTheOutcomeInTheCode)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool unreachable;
        int result;
        int code;
        const char* error;
        bool dropped;
    };
    // The result is 1 whenever the procedure was called and 0 when there is no connection. The
    // code is taken from @intErrorCode, is -1 after a failed call, and stays 55 when nothing was
    // sent.
    const Case cases[] = {
        { "changed", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "Changed"), false, 1, 0,
            "0 Changed", false },
        { "refused", ScriptedReply().output("@intErrorCode", 3).output("@strErrorMessage", "Too short"), false, 1, 3,
            "3 Too short", false },
        { "call fails", ScriptedReply().fail(QStringLiteral("deadlock")), false, 1, -1, "deadlock", true },
        { "no connection", ScriptedReply(), true, 0, 55, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("UserChangePassword"), c.reply);
        if (c.unreachable)
            server.failOpen(QStringLiteral("unreachable"));
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            // 55 marks whether the store wrote the code. It is also the value sent in the output
            // parameter.
            int code = 55;
            QString error;
            EXPECT_EQ(handler.ChangeUserPassword(7, QStringLiteral("old-Pw1"), QStringLiteral("new-Pw2"), code, error),
                c.result);
            EXPECT_EQ(code, c.code);
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            }
            EXPECT_FALSE(error.contains(QStringLiteral("Pw")));
            const auto calls = server.calls(Kind::Procedure);
            if (!c.unreachable) {
                ASSERT_EQ(calls.size(), 1u);
                // This procedure gets a 600-second timeout, longer than the 60 or 30 used
                // elsewhere in this document.
                EXPECT_TIMEOUT(calls[0], 600);
                const auto& p = calls[0].parameters;
                ASSERT_EQ(p.size(), 5u);
                EXPECT_EQ(p[0].value, DbValue(7));
                EXPECT_EQ(p[1].name, QStringLiteral("@nvc_OldPassword"));
                EXPECT_EQ(p[1].size, 256);
                EXPECT_EQ(p[1].value, DbValue("old-Pw1"));
                EXPECT_EQ(p[2].value, DbValue("new-Pw2"));
                EXPECT_EQ(p[3].direction, DbDirection::Output);
                EXPECT_SENT_VALUE(p[3], DbValue(55));
            } else {
                EXPECT_TRUE(calls.empty());
            }
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, LanguageAndLocaleStatements)
{
    struct Case {
        const char* label;
        const char* language;
        const char* locale;
        const char* statement; // nullptr: nothing sent
        std::vector<DbValue> values;
    };
    // Only the non-empty settings go into SET, with the key bound last. When both are empty,
    // nothing is sent and the call returns false. The double space after Users is part of the
    // expected text.
    const Case cases[] = {
        { "both", "fr", "fr-FR", "UPDATE Users  SET Language = ?, Locale = ? WHERE UserKey = ?", { "fr", "fr-FR", 7 } },
        { "language only", "fr", "", "UPDATE Users  SET Language = ? WHERE UserKey = ?", { "fr", 7 } },
        { "locale only", "", "en-GB", "UPDATE Users  SET Locale = ? WHERE UserKey = ?", { "en-GB", 7 } },
        { "a quote stays a value", "f'r", "", "UPDATE Users  SET Language = ? WHERE UserKey = ?", { "f'r", 7 } },
        { "neither", "", "", nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QString error;
            EXPECT_EQ(handler.SetUserLanguage(7, QString::fromUtf8(c.language), QString::fromUtf8(c.locale), error),
                c.statement != nullptr);
            if (!c.statement) {
                EXPECT_TRUE(server.calls().empty());
                continue;
            }
            const auto calls = server.calls(Kind::Query);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text, QString::fromUtf8(c.statement));
            EXPECT_TIMEOUT(calls[0], 60);
            ASSERT_EQ(calls[0].parameters.size(), c.values.size());
            for (size_t i = 0; i < c.values.size(); ++i)
                EXPECT_EQ(calls[0].parameters[i].value, c.values[i]);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(SitesUsersTest, LanguageStatementFailureKeepsTheConnection)
{
    // The locale-only statement is scripted to fail. The error is the bare server message, and the
    // connection stays open.
    main.on(QStringLiteral("UPDATE Users  SET Locale = ? WHERE UserKey = ?"),
        ScriptedReply().fail(QStringLiteral("no column")));
    store = makeStore(false);
    QString error;
    EXPECT_FALSE(store->SetUserLanguage(3, QString(), QStringLiteral("de"), error));
    EXPECT_EQ(error, QStringLiteral("no column"));
    EXPECT_TRUE(store->MainConnection.isOpen());
}
