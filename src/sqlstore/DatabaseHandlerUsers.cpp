// Report users: sign-on, single-sign-on lookup, password change and language preference. Passwords and
// every other value travel only as bound parameters, never inside a statement text or an error text.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

constexpr int UsersTimeout = 60;
constexpr int PasswordChangeTimeout = 600;
constexpr int PasswordSize = 256;

// The single-sign-on tries, first found wins among users with UseSSO 'Y': the user id with a matching name
// or e-mail address, the tenant id with one, the user id alone, the tenant id alone for generic users.
// Names and addresses are compared with "=": a "%" or "_" in them is an ordinary character, so nobody
// reaches another user of the tenant through a pattern. The markers are bound in this order: user id,
// name, name, tenant id, name, name, user id, tenant id.
const QString SsoUserQuery = QStringLiteral(
    "DECLARE @User INTEGER = NULL SELECT @User = UserKey FROM Users WHERE SSOuid = ? AND UseSSO = 'Y' AND "
    "(UserName = ? OR EmailAddress = ?) IF(@User IS NULL) BEGIN SELECT @User = UserKey FROM Users WHERE "
    "SSOutid = ? AND UseSSO = 'Y' AND (UserName = ? OR EmailAddress = ?) END IF(@User IS NULL) BEGIN SELECT "
    "@User = UserKey FROM Users WHERE SSOuid = ? AND UseSSO = 'Y' END IF(@User IS NULL) BEGIN SELECT @User = "
    "UserKey FROM Users WHERE SSOutid = ? AND UseSSO = 'Y' AND SsoGeneric = 'Y' END IF(@User IS NOT NULL) "
    "BEGIN SELECT * FROM Users WHERE UserKey = @User END ELSE BEGIN SELECT TOP 0 * FROM Users END");

// An optional text column of the sign-on row: its text, or the fallback when the row lacks the column.
QString optionalText(const pelm::DbRecordSet& rows, const QString& column, const QString& fallback)
{
    return rows.hasField(column) ? sqlstore::textOrEmpty(rows, column) : fallback;
}

} // namespace

bool DatabaseHandler::ReportUserLogin(const QString& userName, const QString& password, const QString& ipAddress,
    int& userKey, QString& owner, bool& active, double& startDate, double& endDate, int& userLevel, int& reportingKey,
    int& calendarKey, QString& reportingPermission, QString& directions, QString& locale, QString& language,
    const QString& authenticatedUser, QString& passwordRules, bool& mustResetPassword, QString& logoutRedirectAddress,
    QString& errorText)
{
    if (!EnsureConnected(errorText)) {
        errorText = QStringLiteral("Unable to connect to the Brindlecot database");
        return false;
    }
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("ReportUserLogin2"), UsersTimeout);
        AddText(*command, QStringLiteral("@strUserName"), userName);
        AddText(*command, QStringLiteral("@strPassword"), password);
        AddText(*command, QStringLiteral("@strIP"), ipAddress);
        AddTextOrNull(*command, QStringLiteral("@strAuthUser"), authenticatedUser);
        pelm::DbRecordSet& rows = command->open();
        if (rows.recordCount() == 0) {
            errorText = QStringLiteral("Records returned = ") + QString::number(rows.recordCount()) + u'.';
            return false;
        }
        rows.first();
        // Read in this order: outputs read before a failing column keep their new values.
        userKey = rows.field(QStringLiteral("UserKey")).asInt();
        active = rows.field(QStringLiteral("Active")).asText().toUpper() == QStringLiteral("Y");
        startDate = rows.field(QStringLiteral("StartDate")).asDateTime();
        endDate = rows.field(QStringLiteral("EndDate")).asDateTime();
        userLevel = rows.field(QStringLiteral("UserLevel")).asInt();
        reportingKey = rows.field(QStringLiteral("ReportingKey")).asInt();
        if (rows.hasField(QStringLiteral("ReportingPermission")))
            reportingPermission = sqlstore::textOrEmpty(rows, QStringLiteral("ReportingPermission"));
        calendarKey = 1;
        if (rows.hasField(QStringLiteral("CalendarKey"))) {
            bool ok = false;
            const int key = sqlstore::textOrEmpty(rows, QStringLiteral("CalendarKey")).toInt(&ok);
            calendarKey = ok ? key : 1;
        }
        directions = optionalText(rows, QStringLiteral("Directions"), QStringLiteral("I"));
        locale = optionalText(rows, QStringLiteral("Locale"), QStringLiteral("default"));
        language = optionalText(rows, QStringLiteral("Language"), QStringLiteral("en"));
        passwordRules = optionalText(rows, QStringLiteral("PasswordRules"), QStringLiteral("8"));
        mustResetPassword = optionalText(rows, QStringLiteral("UserResetPassword"), QString()) == QStringLiteral("Y");
        owner = optionalText(rows, QStringLiteral("Owner"), QString());
        logoutRedirectAddress = optionalText(rows, QStringLiteral("LogoutRedirectURL"), QString());
        if (reportingPermission.isEmpty())
            reportingPermission = QStringLiteral("VD");
        return true;
    } catch (const DbError& e) {
        // The connection stays open: a refused or unreadable sign-on says nothing about the link.
        errorText = e.message();
    }
    return false;
}

QString DatabaseHandler::GetSsoUser(
    const QString& ssoUid, const QString& ssoUtid, const QString& userNameOrEmail, QString& errorText)
{
    if (!EnsureConnected(errorText)) {
        errorText = QStringLiteral("Failed to connect to the database");
        return QString();
    }
    std::unique_ptr<pelm::DbCommand> command;
    pelm::DbRecordSet* rows = nullptr;
    try {
        command = NewCommand(MainConnection, DbCommandKind::Text, SsoUserQuery, UsersTimeout);
        const QString values[]
            = { ssoUid, userNameOrEmail, userNameOrEmail, ssoUtid, userNameOrEmail, userNameOrEmail, ssoUid, ssoUtid };
        int marker = 0;
        for (const QString& value : values)
            AddText(*command, QStringLiteral("p%1").arg(++marker), value);
        rows = &command->open();
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception getting SSO users. ") + e.message();
        return QString();
    }
    try {
        if (rows->recordCount() > 0) {
            rows->first();
            return rows->field(QStringLiteral("UserName")).asText();
        }
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception reading SSO from Users table. ") + e.message();
    }
    return QString();
}

int DatabaseHandler::ChangeUserPassword(
    int userKey, const QString& oldPassword, const QString& newPassword, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return 0;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("UserChangePassword"),
            PasswordChangeTimeout);
        AddInteger(*command, QStringLiteral("@int_UserKey"), userKey);
        command->addParameter(
            QStringLiteral("@nvc_OldPassword"), DbType::Text, DbDirection::Input, PasswordSize, DbValue(oldPassword));
        command->addParameter(
            QStringLiteral("@nvc_NewPassword"), DbType::Text, DbDirection::Input, PasswordSize, DbValue(newPassword));
        AddInteger(*command, QStringLiteral("@intErrorCode"), errorCode, 4, DbDirection::Output);
        command->addParameter(
            QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, DbValue(errorText));
        command->execute();
        errorText = CodeMessageText(*command, errorCode);
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    // 1 means the change was tried; the error code tells whether the procedure made it (0).
    return 1;
}

bool DatabaseHandler::SetUserLanguage(int userKey, const QString& language, const QString& locale, QString& errorText)
{
    if (language.isEmpty() && locale.isEmpty())
        return false;
    if (!EnsureConnected(errorText))
        return false;
    QString statement = QStringLiteral("UPDATE Users ");
    if (!language.isEmpty()) {
        statement += QStringLiteral(" SET Language = ?");
        if (!locale.isEmpty())
            statement += QStringLiteral(", Locale = ?");
    } else {
        statement += QStringLiteral(" SET Locale = ?");
    }
    statement += QStringLiteral(" WHERE UserKey = ?");
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::Text, statement, UsersTimeout);
        if (!language.isEmpty())
            AddText(*command, QStringLiteral("Language"), language);
        if (!locale.isEmpty())
            AddText(*command, QStringLiteral("Locale"), locale);
        AddInteger(*command, QStringLiteral("UserKey"), userKey);
        command->execute();
        return true;
    } catch (const DbError& e) {
        errorText = e.message();
    }
    return false;
}
