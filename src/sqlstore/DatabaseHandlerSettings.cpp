// The named settings kept in the database.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {
// The timeout for all three settings procedures.
constexpr int SettingsTimeout = 30;
// The buffer size given for the @Value output parameter.
constexpr int SettingValueSize = 4096;
}

bool DatabaseHandler::GetSetting(const QString& name, QString& value)
{
    // GetSetting has no error text of its own, so connection failures write into scratch.
    QString scratch;
    if (!EnsureConnected(scratch))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SettingsGet"), SettingsTimeout);
        AddText(*command, QStringLiteral("@Parameter"), name);
        // The output parameter is seeded with the caller's current value.
        command->addParameter(
            QStringLiteral("@Value"), DbType::Text, DbDirection::Output, SettingValueSize, DbValue(value));
        command->execute();
        // A NULL output raises here, so the value is only replaced by a real one.
        value = command->parameter(QStringLiteral("@Value")).asText();
        return true;
    } catch (const DbError&) {
        // scratch is emptied and handed to DropConnection, so a failure here drops the connection,
        // unlike GetAllSettings and SetSetting, which go through FailCall. value keeps what the
        // caller passed.
        scratch.clear();
        DropConnection(scratch);
    }
    return false;
}

bool DatabaseHandler::GetAllSettings(ParameterList& settings, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SettingsGetAll"), SettingsTimeout);
        // Bound as in-out, but not read back after open().
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        pelm::DbRecordSet& rows = command->open();
        for (rows.first(); !rows.eof(); rows.next()) {
            settings.emplace_back();
            ParameterClass& setting = settings.back();
            setting.Parameter = rows.field(QStringLiteral("Parameter")).asText();
            // An empty value is stored as NULL.
            setting.Value = sqlstore::textOrEmpty(rows, QStringLiteral("Value"));
        }
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::SetSetting(const QString& name, const QString& value, int& errorCode, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("SettingsSet"), SettingsTimeout);
        AddText(*command, QStringLiteral("@Parameter"), name);
        // An empty value is sent as NULL, the stored form GetAllSettings maps back to an empty
        // text.
        if (value.isEmpty())
            command->addParameter(QStringLiteral("@Value"), DbType::Text, DbDirection::Input, 0, DbValue());
        else
            AddText(*command, QStringLiteral("@Value"), value);
        AddErrorParameters(*command, errorText, DbDirection::InputOutput);
        command->execute();
        // True means the procedure ran; whether it stored the value is its own verdict in the code.
        errorCode = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        errorText = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        return true;
    } catch (const DbError& e) {
        // errorCode is handed to FailCall here; GetAllSettings has no code to pass.
        FailCall(e, errorText, &errorCode);
    }
    return false;
}
