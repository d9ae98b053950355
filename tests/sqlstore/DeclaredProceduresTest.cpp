/*
 * Runs operations against procedures declared on a ScriptedServer together with their parameter
 * lists, so a call that passes the wrong parameters is refused the way a server would refuse it.
 * The first test declares each procedure and leaves every output NULL. It compares a one-line
 * rendering of what the caller got and whether the main connection survived. The second test
 * scripts the sys.parameters answer and checks that GetOutputData sends the optional @vc_Action
 * only when the catalogue lists it. Each case uses its own server and handler, with the settings
 * rewritten to point at that server, and ends by checking that every command was released.
 */
#include "SqlStoreFixture.h"

#include "platform/DateTime.h"

#include <functional>

using namespace pelm;

namespace {

class DeclaredProceduresTest : public SqlStoreFixture { };

// The second field is true here and false in required(), marking the one parameter a caller may
// leave out.
ScriptedParameter optional(const char* name) { return { QString::fromLatin1(name), true }; }

std::vector<ScriptedParameter> required(std::initializer_list<const char*> names)
{
    std::vector<ScriptedParameter> list;
    for (const char* name : names)
        list.push_back({ QString::fromLatin1(name), false });
    return list;
}

// Results are rendered as words so each case compares a single string such as "true false false".
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Each procedure is declared as the database has it and runs without setting a single output, so every
// output-only parameter comes back NULL as a server leaves it. Each reader then takes the way its operation
// gives for NULL: a default where it names one, its failure path where it reads the value.
TEST_F(DeclaredProceduresTest, EachReaderMeetsANullOutputAsItsOperationSays)
{
    // The time the GetLastDataStamp case seeds and expects back unchanged.
    const double kept = DateTime::encodeDate(2024, 5, 6).value();
    struct Case {
        const char* label;
        const char* procedure;
        std::vector<ScriptedParameter> declared;
        std::function<QString(DatabaseHandler&)> run; // what the caller got, in words
        const char* expected;
        // Whether the operation's NULL handling goes through its failure path, which closes the
        // main connection; compared with isOpen afterwards.
        bool dropsConnection;
    };
    const Case cases[] = {
        { "a setting left NULL is not read: false, the value kept", "SettingsGet", required({ "@Parameter", "@Value" }),
            [](DatabaseHandler& store) {
                QString value = QStringLiteral("kept");
                // A NULL @Value gives false and leaves the caller's "kept" in place.
                const bool ok = store.GetSetting(QStringLiteral("Language"), value);
                return flag(ok) + u' ' + value;
            },
            "false kept", true },
        { "the authorised answer NULL counts as N", "PhysicalDeviceClientsUpdate",
            required({ "@vc_ClientID", "@int_ClientType", "@vc_ClientSerialNumber", "@vc_ClientVersion",
                "@vc_ClientEndPoint", "@vc_ClientDetails", "@int_ClientDuration", "@int_ClientBytes",
                "@vc_RegisterOnly", "@vc_Authorised", "@intErrorCode", "@strErrorMessage" }),
            [](DatabaseHandler& store) {
                bool authorised = true;
                bool blacklisted = true;
                QString error;
                // With @vc_Authorised NULL the call still succeeds, and both flags come back false
                // although they were seeded true.
                const bool ok = store.RegisterMessageClient(13, QString(), QStringLiteral("C1"), QString(), QString(),
                    QString(), 0, 0, true, 0, authorised, blacklisted, error);
                return flag(ok) + u' ' + flag(authorised) + u' ' + flag(blacklisted);
            },
            "true false false", false },
        { "duplicate check without answers fails: not valid, with siblings", "DuplicateDeviceCheck",
            required({ "@vc_SiteID", "@vc_DeviceID", "@vc_PhysicalClientID", "@vc_Valid", "@vc_Siblings" }),
            [](DatabaseHandler& store) {
                bool valid = true;
                bool siblings = false;
                // With no answers, the duplicate check reports the device as not valid and as
                // having siblings, the reverse of the seeds.
                store.CheckDuplicateDevice(
                    QStringLiteral("S1"), QStringLiteral("D1"), QStringLiteral("C1"), valid, siblings);
                return flag(valid) + u' ' + flag(siblings);
            },
            "false true", true },
        { "a blacklisting the procedure did not refuse stands", "PhysicalDeviceClientsBlacklistedSet",
            required({ "@str_UniqueID", "@vc_Blacklisted", "@intErrorCode", "@strErrorMessage" }),
            [](DatabaseHandler& store) {
                QString error = QStringLiteral("old");
                // A NULL error code and message count as no refusal: true, with the caller's "old"
                // text cleared.
                const bool ok = store.BlacklistPhysicalDeviceClient(QStringLiteral("C1"), true, error);
                return flag(ok) + u'|' + error;
            },
            "true|", false },
        { "a client that never delivered keeps the caller's time", "PhysicalDeviceClientsGetLastDataStamp",
            required({ "@vc_ClientID", "@dt_LastDataTimeStamp" }),
            [kept](DatabaseHandler& store) {
                double time = kept;
                const bool ok = store.GetLastDataStamp(QStringLiteral("C1"), time);
                // The unchanged seed formats back as "2024-05-06".
                return flag(ok) + u' ' + DateTime(time).format(QStringLiteral("yyyy-mm-dd"));
            },
            "true 2024-05-06", false },
        { "a backup whose message is NULL takes the failure path", "BackupDB",
            required({ "@vc_DatabaseName", "@vc_FileName", "@intErrorCode", "@strErrorMessage" }),
            [](DatabaseHandler& store) {
                int code = 0;
                QString error;
                // A NULL message sends the backup down its failure path, with the code set to -1.
                const bool ok = store.BackupDatabase(QStringLiteral("Pelm"), QStringLiteral("p.bak"), code, error);
                return flag(ok) + u' ' + QString::number(code);
            },
            "false -1", true },
        { "a password change with a NULL code was tried and failed", "UserChangePassword",
            required({ "@int_UserKey", "@nvc_OldPassword", "@nvc_NewPassword", "@intErrorCode", "@strErrorMessage" }),
            [](DatabaseHandler& store) {
                int code = 0;
                QString error;
                const int tried
                    = store.ChangeUserPassword(7, QStringLiteral("old"), QStringLiteral("new"), code, error);
                return QString::number(tried) + u' ' + QString::number(code);
            },
            "1 -1", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        // Declaring the procedure makes the server check each call against this parameter list.
        server.declare(QString::fromLatin1(c.procedure), c.declared);
        writeGlobal(configPath(), server.connectionString(), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            EXPECT_EQ(c.run(handler), QString::fromUtf8(c.expected));
            // The call reached the procedure and passed the server's parameter check.
            EXPECT_EQ(server.calls(ScriptedCall::Kind::Procedure).size(), 1u);
            // The operations that took their failure path have dropped the main connection; the
            // others keep it open.
            EXPECT_EQ(handler.MainConnection.isOpen(), !c.dropsConnection);
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}

// The store passes an optional parameter of the output procedures only when the catalogue lists it; a
// procedure without it refuses the call outright, as a server does, so a parameter sent by mistake shows.
TEST_F(DeclaredProceduresTest, OptionalParametersReachOnlyTheProceduresThatDeclareThem)
{
    const QString catalogue = QStringLiteral(
        "select * from sys.parameters where object_id in (select object_id from sys.procedures where name = ?)");
    struct Case {
        const char* label;
        QStringList listed; // what the catalogue answers
        std::vector<ScriptedParameter> declared;
        bool ok;
    };
    // The three parameters every variant of the output procedure takes.
    const std::vector<ScriptedParameter> base = required({ "@vc_SiteIDs", "@dt_StartDateTime", "@dt_EndDateTime" });
    // Builds a declaration that extends the base list with the given extra parameters.
    auto with = [&base](std::vector<ScriptedParameter> more) {
        std::vector<ScriptedParameter> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        { "without the action", {}, base, true },
        { "with the action, as listed", { QStringLiteral("@vc_Action") }, with({ optional("@vc_Action") }), true },
        // A catalogue that lists what the procedure lacks: the server's refusal reaches the caller.
        { "listed but not there", { QStringLiteral("@vc_Action") }, base, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedServer server;
        // The catalogue answer has one name column with a row per listed parameter; an empty list
        // yields a reply with no rows.
        ScriptedReply names = ScriptedReply().columns({ QStringLiteral("name") });
        for (const QString& name : c.listed)
            names.row({ name });
        server.on(catalogue, names);
        // GetOutputData calls the procedure named by its first argument, so this declaration is
        // the one the call is checked against.
        server.declare(QStringLiteral("ProdcoTraffic"), c.declared);
        writeGlobal(configPath(), server.connectionString(), QString());
        {
            DatabaseHandler handler(configPath(), 0, 14);
            QStringList lines;
            OutputDeviceDayList days;
            QString error;
            // The query spans from this day to the next, one day of data.
            const double day = DateTime::encodeDate(2024, 11, 24).value();
            // The streamed error text shows the server's refusal whenever the result differs from
            // the expected outcome.
            EXPECT_EQ(handler.GetOutputData(
                          QStringLiteral("ProdcoTraffic"), {}, lines, days, day, day + 1, true, false, 0, 1, error),
                c.ok)
                << error.toStdString();
            if (!c.ok) {
                // The server's refusal comes back behind the "Output SP Exception: " prefix.
                EXPECT_EQ(error,
                    QStringLiteral(
                        "Output SP Exception: Procedure or function ProdcoTraffic has too many arguments specified."));
            }
        }
        EXPECT_EQ(server.unreleasedCommands(), 0);
    }
}
