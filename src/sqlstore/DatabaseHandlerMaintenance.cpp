// Backup, restore and upkeep of the database itself.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "core/Scrambler.h"
#include "platform/Paths.h"
#include "platform/db/DbIdentifier.h"
#include "storage/GlobalSettings.h"

#include <cmath>
#include <vector>

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;

namespace {

constexpr int NoTimeout = 0;
constexpr int LogSizeTimeout = 30;
constexpr int ShrinkTimeout = 300;

// The restore script that ships beside the executable, named by the CRC-16 of its plain text.
const QString RestoreScriptFile = QStringLiteral("Restore (0x9E19).sql.enc");
const QString InvalidRestoreFile = QStringLiteral("Invalid restore file.");
const QString PasswordClause = QStringLiteral("WITH MEDIAPASSWORD = '<%PASSWORD%>'");

// The media password of protected backups is a setting, never part of the program: Database/MediaPassword
// of the store's "PelmGlobal.xml" (scrambled), else the one the install lays beside the executable in
// "PelmDefaults.xml". Empty when neither holds one.
QString mediaPassword(const QString& folder)
{
    Configuration settings(ApplicationType::Global, folder);
    const QString value = settings.ReadString(QStringLiteral("Database"), QStringLiteral("MediaPassword"), QString());
    if (!value.isEmpty())
        return value;
    Configuration defaults(pelm::joinPath(pelm::programFolder(), QStringLiteral("PelmDefaults.xml")));
    return defaults.ReadString(QStringLiteral("Database"), QStringLiteral("MediaPassword"), QString());
}

bool lettersAndDigits(const QString& text)
{
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            return false;
    }
    return !text.isEmpty();
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

} // namespace

// The main connection string without its database: its items split at ";" and line breaks, where a ";"
// inside single or double quotes does not split; every item that begins with "Initial Catalog=" goes.
QString sqlstore::restoreConnectionString(const QString& connectionString)
{
    QStringList items;
    QString item;
    QChar quote;
    for (const QChar c : connectionString) {
        if (!quote.isNull()) {
            item += c;
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            item += c;
        } else if (c == u';' || c == u'\r' || c == u'\n') {
            items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    items << item;
    QString result;
    for (const QString& part : items) {
        if (part.isEmpty() || part.startsWith(QStringLiteral("Initial Catalog=")))
            continue;
        result += part + u';';
    }
    return result;
}

bool DatabaseHandler::BackupDatabase(
    const QString& databaseName, const QString& fileName, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command
            = NewCommand(MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("BackupDB"), NoTimeout);
        AddText(*command, QStringLiteral("@vc_DatabaseName"), databaseName);
        AddText(*command, QStringLiteral("@vc_FileName"), fileName);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        errorCode = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        errorText = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        return errorCode == 0;
    } catch (const DbError& e) {
        FailCall(e, errorText, &errorCode);
    }
    return false;
}

bool DatabaseHandler::RestoreDatabase(const QString& databaseName, const QString& backupFileName, bool useMediaPassword,
    int& errorCode, QString& errorText)
{
    const auto refuse = [&](const QString& reason) {
        errorText = reason;
        errorCode = -1;
        return false;
    };
    QString connectionString;
    try {
        connectionString = pelm::readDatabaseSetting(Folder, QStringLiteral("ConnectionString"));
    } catch (...) {
        connectionString.clear();
    }
    QString script = ReadScrambledScriptFile(pelm::joinPath(pelm::programFolder(), RestoreScriptFile));
    if (script.isEmpty())
        return refuse(InvalidRestoreFile);
    // The names go into the script as text: the database name only as a plain identifier (the script
    // writes it in brackets), the file name as a quoted literal with its quotes doubled.
    if (!pelm::DbIdentifier::isValid(databaseName) || databaseName.contains(u'.'))
        return refuse(QStringLiteral("Invalid database name: letters, digits and _ @ # $ only."));
    if (backupFileName.isEmpty() || hasControlCharacter(backupFileName))
        return refuse(QStringLiteral("Invalid backup file name."));
    script.replace(QStringLiteral("<%DATABASE_NAME%>"), databaseName);
    QString quotedFile = backupFileName;
    quotedFile.replace(u'\'', QStringLiteral("''"));
    script.replace(QStringLiteral("<%BACKUP_FILE_NAME%>"), quotedFile);
    if (useMediaPassword) {
        const QString password = mediaPassword(Folder);
        if (!lettersAndDigits(password))
            return refuse(QStringLiteral("No valid media password is set (Database/MediaPassword)."));
        script.replace(QStringLiteral("<%PASSWORD%>"), password);
    } else {
        script.replace(PasswordClause, QStringLiteral(" "));
    }

    // A connection of its own, to the server rather than to the database being replaced; the main
    // connection is left as it is.
    pelm::DbConnection restore(sqlstore::restoreConnectionString(connectionString));
    std::vector<pelm::DbMessage> messages;
    restore.setInfoMessageHandler([&messages](const pelm::DbMessage& m) { messages.push_back(m); });
    try {
        restore.open();
        auto command = NewCommand(restore, DbCommandKind::Text, script, NoTimeout);
        command->execute();
    } catch (const DbError& e) {
        try {
            restore.close();
        } catch (const DbError&) {
        }
        return refuse(e.message());
    }
    try {
        restore.close();
    } catch (const DbError&) {
        // The restore has run; a failing close changes nothing of it.
    }
    if (!sqlstore::appendServerErrors(messages, errorText))
        return true;
    errorCode = -1;
    return false;
}

bool DatabaseHandler::ExecuteSql(const QString& sql, int timeoutSeconds, QString& messages)
{
    if (!EnsureConnected(messages))
        return false;
    // The text names a stored procedure; it becomes call text, so it must be a name and nothing more.
    if (!pelm::DbIdentifier::isValid(sql, true)) {
        messages = QStringLiteral("Invalid procedure name: letters, digits and _ @ # $ only, with an optional ;n.");
        return false;
    }
    ServerMessages.clear();
    MainConnection.setInfoMessageHandler([this](const pelm::DbMessage& m) { OnInfoMessage(m); });
    bool ok = false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, sql, timeoutSeconds);
        command->execute();
        messages.clear();
        for (const QString& line : std::as_const(ServerMessages))
            messages += line + QStringLiteral("\r\n");
        ok = true;
    } catch (const DbError& e) {
        messages = e.message();
        QString scratch;
        DropConnection(scratch);
    }
    MainConnection.setInfoMessageHandler(nullptr);
    ServerMessages.clear();
    return ok;
}

bool DatabaseHandler::GetTransactionLogFileSize(int& sizeKilobytes, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        // The procedure is optional.
        if (!ProcedureExists(QStringLiteral("DatabaseTransactionLogFileSize")))
            return false;
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure,
            QStringLiteral("DatabaseTransactionLogFileSize"), LogSizeTimeout);
        pelm::DbRecordSet& rows = command->open();
        if (rows.recordCount() == 0) {
            errorText = QStringLiteral("No value returned.");
            return false;
        }
        rows.first();
        sizeKilobytes = int(std::trunc(rows.field(QStringLiteral("Size_KB")).asFloat()));
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::ShrinkTransactionLogFile(int maximumSize, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("ShrinkTransactionLogFile"), ShrinkTimeout);
        AddInteger(*command, QStringLiteral("@int_MaxSize"), maximumSize);
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}
