/*
 * Tests the handler's information, language-text and settings calls against a scripted server that
 * records every procedure call it receives. Each test scripts a reply for a named procedure:
 * columns, rows, output parameters or a failure. It then builds a handler or store whose config
 * points at that server and calls the method. Afterwards it checks the returned values, the
 * recorded call's timeout, parameter names, sizes and directions, and whether the main connection
 * is still open. Table-driven tests use a fresh server per case and require every command to be
 * released once the handler is gone.
 */
#include "SqlStoreFixture.h"
#include "StoreCallChecks.h"

using namespace pelm;
using Kind = ScriptedCall::Kind;

namespace {

// Adds nothing of its own: the main scripted server, store, makeStore and configPath all come from
// SqlStoreFixture.
class InformationSettingsTest : public SqlStoreFixture { };

} // namespace

TEST_F(InformationSettingsTest, InformationRowsAreAppendedInOrder)
{
    // The third row's Value is NULL, and the test expects it to come back as an empty string
    // rather than being skipped.
    main.on(QStringLiteral("InformationGetAll"),
        ScriptedReply()
            .columns({ QStringLiteral("Name"), QStringLiteral("Value") })
            .row({ "Version", "4.2" })
            .row({ "Site", "North" })
            .row({ "Empty", DbValue() }));
    store = makeStore(false);
    // The lists are pre-filled so the test can show that GetInformation appends rows after
    // existing entries instead of replacing them.
    QStringList names { QStringLiteral("earlier") };
    QStringList values { QStringLiteral("e") };
    ASSERT_TRUE(store->GetInformation(names, values));
    EXPECT_EQ(names, QStringList({ "earlier", "Version", "Site", "Empty" }));
    EXPECT_EQ(values, QStringList({ "e", "4.2", "North", "" }));
    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 1u);
    // The single call must be prepared, use a 30 second timeout and carry no parameters.
    EXPECT_TIMEOUT(calls[0], 30);
    EXPECT_PREPARED(calls[0]);
    EXPECT_TRUE(calls[0].parameters.empty());
}

TEST_F(InformationSettingsTest, LanguageTextsTakeTheFirstRowFromTheThirdColumn)
{
    // The report flag selects ReportLanguage or EventLanguageGet. The dropped flag says whether
    // the main connection should be closed after the call.
    struct Case {
        const char* label;
        bool report;
        ScriptedReply reply;
        bool result;
        QStringList texts;
        bool dropped;
    };
    const QStringList earlier { QStringLiteral("old~1") };
    // Worked case: columns from the third onward pair their name with the first row's value,
    // giving "Hello~Bonjour". The NULL under Bye gives "Bye~". The second row is never read.
    const ScriptedReply fourColumns = ScriptedReply()
                                          .columns({ QStringLiteral("LanguageID"), QStringLiteral("Key"),
                                              QStringLiteral("Hello"), QStringLiteral("Bye") })
                                          .row({ "fr", 1, "Bonjour", DbValue() })
                                          .row({ "fr", 2, "second row", "not read" });
    // The expected outcomes differ by reply shape. Columns with no row return true and leave
    // "old~1" alone. Only two columns return true with an empty list. A failed call returns false,
    // keeps the earlier texts and closes the connection.
    const Case cases[] = {
        { "event texts of four columns, NULL ends with ~", false, fourColumns, true, { "Hello~Bonjour", "Bye~" },
            false },
        { "report texts likewise", true, fourColumns, true, { "Hello~Bonjour", "Bye~" }, false },
        { "no row keeps the earlier texts", false,
            ScriptedReply().columns({ QStringLiteral("LanguageID"), QStringLiteral("Key"), QStringLiteral("Hello") }),
            true, earlier, false },
        { "two columns clear the texts", true,
            ScriptedReply().columns({ QStringLiteral("LanguageID"), QStringLiteral("Key") }).row({ "fr", 1 }), true, {},
            false },
        { "failure drops the connection", false, ScriptedReply().fail(QStringLiteral("gone")), false, earlier, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new server per case keeps its recorded calls and unreleased-command count separate
        // from other cases.
        ScriptedServer server;
        const QString procedure = c.report ? QStringLiteral("ReportLanguage") : QStringLiteral("EventLanguageGet");
        server.on(procedure, c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            // The inner block scopes the handler, so its destructor runs before the
            // unreleased-command check below.
            DatabaseHandler handler(configPath(), 0, 14);
            QStringList texts = earlier;
            const bool ok = c.report ? handler.GetReportLanguage(QStringLiteral("fr"), texts)
                                     : handler.GetEventLanguage(QStringLiteral("fr"), texts);
            EXPECT_EQ(ok, c.result);
            EXPECT_EQ(texts, c.texts);
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].text, procedure);
            EXPECT_TIMEOUT(calls[0], 30);
            ASSERT_EQ(calls[0].parameters.size(), 1u);
            EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@vc_LanguageID"));
            // The size 2 matches the two-character language code "fr".
            EXPECT_EQ(calls[0].parameters[0].size, 2);
            EXPECT_EQ(calls[0].parameters[0].value, DbValue("fr"));
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        // This holds for the failing case too: a failed call must still release its command.
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(InformationSettingsTest, GetSettingStartsWithTheCallersValueAndFailsOnNull)
{
    struct Case {
        const char* label;
        ScriptedReply reply;
        bool result;
        const char* value;
        bool dropped;
    };
    // GetSetting returns true only when @Value comes back non-NULL. Otherwise it returns false,
    // leaves the value at "current" and closes the connection.
    const Case cases[] = {
        { "value returned", ScriptedReply().output("@Value", "blue"), true, "blue", false },
        // The caller's value goes in, but an output-only parameter the procedure leaves alone comes back NULL.
        { "output left alone is NULL: fails and drops", ScriptedReply(), false, "current", true },
        { "NULL value fails and drops", ScriptedReply().output("@Value", DbValue()), false, "current", true },
        { "call fails", ScriptedReply().fail(QStringLiteral("no such")), false, "current", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("SettingsGet"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QString value = QStringLiteral("current");
            EXPECT_EQ(handler.GetSetting(QStringLiteral("Colour"), value), c.result);
            EXPECT_EQ(value, QString::fromUtf8(c.value));
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TIMEOUT(calls[0], 30);
            ASSERT_EQ(calls[0].parameters.size(), 2u);
            EXPECT_EQ(calls[0].parameters[0].name, QStringLiteral("@Parameter"));
            // The size 6 is the length of "Colour". The @Value output, by contrast, always gets a
            // 4096 buffer.
            EXPECT_EQ(calls[0].parameters[0].size, 6);
            EXPECT_EQ(calls[0].parameters[1].name, QStringLiteral("@Value"));
            EXPECT_EQ(calls[0].parameters[1].direction, DbDirection::Output);
            EXPECT_EQ(calls[0].parameters[1].size, 4096);
            // The caller's current value is sent in the output parameter, even though the
            // parameter's direction is Output.
            EXPECT_SENT_VALUE(calls[0].parameters[1], DbValue("current"));
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(InformationSettingsTest, GetSettingWithoutADatabaseKeepsTheValueAndReconnectsLater)
{
    // Only the first open is scripted to fail. The second GetSetting therefore reaches the server,
    // which shows that a failed connect does not stop later calls.
    main.failOpen(QStringLiteral("unreachable"), 1);
    main.on(QStringLiteral("SettingsGet"), ScriptedReply().output("@Value", "back"));
    store = makeStore(false);
    QString value = QStringLiteral("kept");
    EXPECT_FALSE(store->GetSetting(QStringLiteral("X"), value));
    EXPECT_EQ(value, QStringLiteral("kept"));
    EXPECT_TRUE(store->GetSetting(QStringLiteral("X"), value));
    EXPECT_EQ(value, QStringLiteral("back"));
}

// The procedure's error code 4 and message "partial" are not reported: the call returns true and
// the error stays empty.
TEST_F(InformationSettingsTest, GetAllSettingsAppendsAndIgnoresTheProceduresVerdict)
{
    main.on(QStringLiteral("SettingsGetAll"),
        ScriptedReply()
            .columns({ QStringLiteral("Parameter"), QStringLiteral("Value") })
            .row({ "A", "1" })
            .row({ "B", DbValue() })
            .output("@intErrorCode", 4)
            .output("@strErrorMessage", "partial"));
    store = makeStore(false);
    // The list starts with one entry. The two returned rows are appended after it, giving three
    // entries.
    ParameterList settings(1);
    settings[0].Parameter = QStringLiteral("earlier");
    QString error;
    ASSERT_TRUE(store->GetAllSettings(settings, error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[0].Parameter, QStringLiteral("earlier"));
    EXPECT_EQ(settings[1].Parameter, QStringLiteral("A"));
    EXPECT_EQ(settings[1].Value, QStringLiteral("1"));
    // A setting written empty is stored as NULL and reads back empty.
    EXPECT_EQ(settings[2].Parameter, QStringLiteral("B"));
    EXPECT_TRUE(settings[2].Value.isEmpty());
    const auto calls = main.calls(Kind::Procedure);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].parameters.size(), 2u);
    // The first parameter is sent as input-output.
    EXPECT_EQ(calls[0].parameters[0].direction, DbDirection::InputOutput);
}

// A row with a NULL Parameter makes the call fail.
TEST_F(InformationSettingsTest, GetAllSettingsFailureKeepsEarlierRowsAndDrops)
{
    main.on(QStringLiteral("SettingsGetAll"),
        ScriptedReply()
            .columns({ QStringLiteral("Parameter"), QStringLiteral("Value") })
            .row({ "A", "1" })
            .row({ DbValue(), "2" }));
    store = makeStore(false);
    ParameterList settings;
    QString error;
    EXPECT_FALSE(store->GetAllSettings(settings, error));
    // Two entries remain in the list, so rows appended before the failure are not rolled back. The
    // error is filled in and the connection is closed.
    EXPECT_EQ(settings.size(), 2u);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(store->MainConnection.isOpen());
}

// SetSetting returns true whenever the procedure runs and returns a non-NULL message, even with a
// nonzero code such as 12. A failed call or a NULL message returns false, sets the code to -1 and
// closes the connection.
TEST_F(InformationSettingsTest, SetSettingReportsTheProceduresVerdict)
{
    struct Case {
        const char* label;
        const char* value;
        ScriptedReply reply;
        bool result;
        int code;
        const char* error;
        bool dropped;
    };
    const Case cases[] = {
        { "stored", "blue", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "Saved"), true, 0,
            "Saved", false },
        { "refused: true with the code", "blue",
            ScriptedReply().output("@intErrorCode", 12).output("@strErrorMessage", "Read only"), true, 12, "Read only",
            false },
        { "empty value goes as NULL", "", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", ""),
            true, 0, "", false },
        { "call fails", "blue", ScriptedReply().fail(QStringLiteral("denied")), false, -1, "denied", true },
        { "NULL message", "blue", ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", DbValue()),
            false, -1, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        server.on(QStringLiteral("SettingsSet"), c.reply);
        writeGlobal(configPath(), connectionStringOf(server), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            // The code starts at 99 so the test can see it overwritten by the procedure's value,
            // or by -1 on failure.
            int code = 99;
            QString error;
            EXPECT_EQ(handler.SetSetting(QStringLiteral("Colour"), QString::fromUtf8(c.value), code, error), c.result);
            EXPECT_EQ(code, c.code);
            // The NULL-message case has no error text to check, so its expected error is left null
            // and skipped.
            if (c.error) {
                EXPECT_EQ(error, QString::fromUtf8(c.error));
            }
            const auto calls = server.calls(Kind::Procedure);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TIMEOUT(calls[0], 30);
            ASSERT_EQ(calls[0].parameters.size(), 4u);
            // The value is the second of the four parameters.
            const DbParameter& value = calls[0].parameters[1];
            EXPECT_EQ(value.name, QStringLiteral("@Value"));
            // A non-empty value is sent with its own length as the size (4 for "blue"). An empty
            // value is sent as NULL with size 0.
            if (*c.value) {
                EXPECT_EQ(value.value, DbValue(QString::fromUtf8(c.value)));
                EXPECT_EQ(value.size, 4);
            } else {
                EXPECT_TRUE(value.value.isNull());
                EXPECT_EQ(value.size, 0);
            }
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropped);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

TEST_F(InformationSettingsTest, SetSettingWithoutAConnectionLeavesTheCode)
{
    // When the connection cannot be opened, SetSetting returns false, leaves the code at 5 and
    // puts the open failure's text into the error.
    main.failOpen(QStringLiteral("unreachable"));
    store = makeStore(false);
    int code = 5;
    QString error;
    EXPECT_FALSE(store->SetSetting(QStringLiteral("A"), QStringLiteral("B"), code, error));
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(error.contains(QStringLiteral("unreachable")));
}
