// Single zones and devices written back, and the parameter catalogue that tells which optional
// parameters a procedure takes.

#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/SiteModelFields.h"

#include "platform/TextUtils.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbRecordSet;
using pelm::DbType;
using pelm::DbValue;
using namespace SiteModelFields;

namespace {

// A site id travels as NULL when there is none.
void addSiteID(DbCommand& command, const QString& siteID)
{
    // An empty id goes as a NULL text of size 16; any other id goes with its length in characters
    // as the size.
    if (siteID.isEmpty())
        command.addParameter(QStringLiteral("@vc_SiteID"), DbType::Text, DbDirection::Input, 16, DbValue());
    else
        command.addParameter(
            QStringLiteral("@vc_SiteID"), DbType::Text, DbDirection::Input, int(siteID.size()), siteID);
}

void addText(DbCommand& command, const QString& name, const QString& value)
{
    command.addParameter(name, DbType::Text, DbDirection::Input, int(value.size()), value);
}

void addWideText(DbCommand& command, const QString& name, const QString& value)
{
    // The size is twice the character count, the byte length when each character takes two bytes.
    command.addParameter(name, DbType::WideText, DbDirection::Input, 2 * int(value.size()), value);
}

// A factor of exactly 1 is the database's default and goes as NULL.
DbValue factorValue(float factor) { return factor == 1.0f ? DbValue() : DbValue(double(factor)); }

QString virtualText(const DBZonesClass& zone)
{
    // Both flags give "Y", a single flag gives its own letter, and neither gives "N".
    if (zone.VirtualO && zone.VirtualD)
        return QStringLiteral("Y");
    if (zone.VirtualO)
        return QStringLiteral("O");
    return zone.VirtualD ? QStringLiteral("D") : QStringLiteral("N");
}

} // namespace

// Appends one entry per catalogue row for the procedure, without clearing parameters first.
// Returns 0 only when at least one row was read. A procedure with no parameters, or one the
// catalogue does not list, gives -1 with errorText left untouched.
int DBConfigurationClass::GetStoredProcedureParameters(
    const QString& procedure, SiteModelList<DBStoredProcedureParameterClass>& parameters, QString& errorText)
{
    int result = -1;
    // The procedure's name is a value of the query, never part of its text.
    auto query = std::make_unique<DbCommand>(Connection, DbCommandKind::Text,
        QStringLiteral("select * from information_schema.parameters where specific_name = ?"));
    query->setTimeout(CommandTimeoutSeconds);
    query->setPrepared(true);
    DbRecordSet* rows = nullptr;
    try {
        query->addParameter(QStringLiteral("@specific_name"), DbType::WideText, DbDirection::Input, 128, procedure);
        rows = &query->open();
    } catch (const DbError& e) {
        errorText = e.message();
        query.reset();
        // Here the database message is already in errorText when it is handed to CheckConnection,
        // unlike the trading-hours readers, which pass a scratch string.
        CheckConnection(errorText);
        return -1;
    }
    try {
        for (int row = 0; row < rows->recordCount(); ++row) {
            rows->moveTo(row);
            parameters.push_back(std::make_unique<DBStoredProcedureParameterClass>());
            DBStoredProcedureParameterClass& parameter = *parameters.back();
            parameter.PARAMETER_NAME = text(*rows, QStringLiteral("PARAMETER_NAME"));
            parameter.ORDINAL_POSITION = number(*rows, QStringLiteral("ORDINAL_POSITION"));
            // Any mode other than INOUT or OUT, an empty one included, is stored as 1 (input).
            const QString mode = upper(*rows, QStringLiteral("PARAMETER_MODE"));
            if (mode == QLatin1String("INOUT"))
                parameter.PARAMETER_MODE = 2;
            else if (mode == QLatin1String("OUT"))
                parameter.PARAMETER_MODE = 3;
            else
                parameter.PARAMETER_MODE = 1;
            parameter.DATA_TYPE = text(*rows, QStringLiteral("DATA_TYPE"));
            parameter.IS_RESULT = upper(*rows, QStringLiteral("IS_RESULT")) == QLatin1String("YES");
            result = 0;
        }
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

// Sends the zone to ZonesSet. On success it takes the returned key into zone.ZoneKey and returns
// the procedure's error code, with the procedure's message in errorText. It returns -1 when
// building or executing the command fails. The catalogue is queried first, so each zone write
// costs an extra query.
int DBConfigurationClass::WriteDBZone(DBZonesClass& zone, const QString& siteID, QString& errorText)
{
    int result = 0;
    // Older databases have no factor parameters: they are passed only where the procedure declares them.
    bool inFactor = false;
    bool outFactor = false;
    QString lookupMessage;
    {
        SiteModelList<DBStoredProcedureParameterClass> declared;
        // If the lookup fails, neither factor parameter is added and the write still goes ahead.
        if (GetStoredProcedureParameters(QStringLiteral("ZonesSet"), declared, lookupMessage) == 0) {
            for (const auto& parameter : declared) {
                if (parameter->PARAMETER_NAME == QLatin1String("@decInFactor"))
                    inFactor = true;
                if (parameter->PARAMETER_NAME == QLatin1String("@decOutFactor"))
                    outFactor = true;
            }
        } else {
            result = -1;
        }
    }

    std::unique_ptr<DbCommand> command;
    try {
        command = newProcedure(QStringLiteral("ZonesSet"));
        // A ZoneKey of 0 goes as a NULL of size 0, and any other key as a 4-byte integer.
        command->addParameter(QStringLiteral("@int_ZoneKey"), DbType::Integer, DbDirection::Input,
            zone.ZoneKey == 0 ? 0 : 4, zone.ZoneKey == 0 ? DbValue() : DbValue(zone.ZoneKey));
        addSiteID(*command, siteID);
        addText(*command, QStringLiteral("@vc_ZoneID"), zone.ZoneID);
        addWideText(*command, QStringLiteral("@nvc_ZoneName"), zone.ZoneName);
        command->addParameter(QStringLiteral("@int_ZoneType"), DbType::Integer, DbDirection::Input, 4, zone.ZoneType);
        command->addParameter(QStringLiteral("@int_SiteKey"), DbType::Integer, DbDirection::Input, 4, zone.SiteKey);
        command->addParameter(QStringLiteral("@vc_Virtual"), DbType::Text, DbDirection::Input, 1, virtualText(zone));
        command->addParameter(
            QStringLiteral("@vc_Reportable"), DbType::Text, DbDirection::Input, 1, pelm::flagText(zone.Reportable));
        addWideText(*command, QStringLiteral("@nvc_DisplayName"), zone.DisplayName);
        command->addParameter(
            QStringLiteral("@int_FloorAreaSqM"), DbType::Integer, DbDirection::Input, 4, zone.FloorAreaSqM);
        command->addParameter(QStringLiteral("@int_DoUpdate"), DbType::Integer, DbDirection::Input, 4, 1);
        command->addParameter(
            QStringLiteral("@vc_Active"), DbType::Text, DbDirection::Input, 1, pelm::flagText(zone.Active));
        command->addParameter(QStringLiteral("@int_Occupancy"), DbType::Integer, DbDirection::Input, 4, zone.Occupancy);
        command->addParameter(
            QStringLiteral("@int_OccupancyLimit"), DbType::Integer, DbDirection::Input, 4, zone.OccupancyLimit);
        command->addParameter(QStringLiteral("@dt_OccupancyResetDateTime"), DbType::DateTime, DbDirection::Input, 8,
            DbValue::dateTime(zone.OccupancyResetDateTime));
        if (inFactor) {
            command->addParameter(
                QStringLiteral("@decInFactor"), DbType::Float, DbDirection::Input, 16, factorValue(zone.InFactor));
        }
        if (outFactor) {
            command->addParameter(
                QStringLiteral("@decOutFactor"), DbType::Float, DbDirection::Input, 16, factorValue(zone.OutFactor));
        }
        command->addParameter(QStringLiteral("@int_Return_ZoneKey"), DbType::Integer, DbDirection::Output, 4, 0);
        command->addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::Output, 4, 0);
        // The output message starts from lookupMessage, which stays empty unless the catalogue
        // lookup raised a database error.
        command->addParameter(
            QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, lookupMessage);
        command->setPrepared(true);
    } catch (const DbError& e) {
        errorText = e.message();
        return -1;
    }
    // The output parameters are read only once executeWrite reports success.
    if (!executeWrite(command, errorText))
        return -1;
    try {
        // All three are read before any is taken: a NULL among them leaves the zone as it was.
        const int key = command->parameter(QStringLiteral("@int_Return_ZoneKey")).asInt();
        const int code = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        const QString message = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        zone.ZoneKey = key;
        result = code;
        errorText = message;
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

// Builds and runs DevicesSet without a catalogue lookup and returns the procedure's error code, or
// -1 when building or running the command fails. A DeviceKey of 0 goes as NULL.
int DBConfigurationClass::WriteDBDevice(DBDevicesClass& device, const QString& siteID, QString& errorText)
{
    int result = 0;
    std::unique_ptr<DbCommand> command;
    try {
        command = newProcedure(QStringLiteral("DevicesSet"));
        command->addParameter(QStringLiteral("@int_DeviceKey"), DbType::Integer, DbDirection::Input, 4,
            device.DeviceKey == 0 ? DbValue() : DbValue(device.DeviceKey));
        addSiteID(*command, siteID);
        addText(*command, QStringLiteral("@vc_DeviceID"), device.DeviceID);
        addWideText(*command, QStringLiteral("@nvc_DeviceName"), device.DeviceName);
        // An empty display name goes as a NULL plain-text parameter of size 16 instead of a
        // wide-text value.
        if (device.DisplayName.isEmpty()) {
            command->addParameter(QStringLiteral("@nvc_DisplayName"), DbType::Text, DbDirection::Input, 16, DbValue());
        } else {
            addWideText(*command, QStringLiteral("@nvc_DisplayName"), device.DisplayName);
        }
        command->addParameter(
            QStringLiteral("@int_DeviceType"), DbType::Integer, DbDirection::Input, 4, device.DeviceType);
        // Client keys below 1, zero and negatives alike, go as NULL.
        if (device.PhysicalDeviceClientKey < 1) {
            command->addParameter(
                QStringLiteral("@int_PhysicalDeviceKey"), DbType::Integer, DbDirection::Input, 0, DbValue());
        } else {
            command->addParameter(QStringLiteral("@int_PhysicalDeviceKey"), DbType::Integer, DbDirection::Input, 4,
                device.PhysicalDeviceClientKey);
        }
        command->addParameter(QStringLiteral("@int_DoUpdate"), DbType::Integer, DbDirection::Input, 4, 1);
        command->addParameter(
            QStringLiteral("@vc_Active"), DbType::Text, DbDirection::Input, 1, pelm::flagText(device.Active));
        command->addParameter(QStringLiteral("@dt_ResetTime"), DbType::DateTime, DbDirection::Input, 8,
            DbValue::dateTime(device.DayTotalResetTime));
        // The timezone goes as plain text even though its parameter name carries the nvc prefix.
        addText(*command, QStringLiteral("@nvc_Timezone"), device.Timezone);
        command->addParameter(QStringLiteral("@int_ReturnDeviceKey"), DbType::Integer, DbDirection::Output, 0, 0);
        command->addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::Output, 4, 0);
        command->addParameter(QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, QString());
        command->setPrepared(true);
    } catch (const DbError& e) {
        errorText = e.message();
        return -1;
    }
    if (!executeWrite(command, errorText))
        return -1;
    try {
        const pelm::DbParameter& returnedKey = command->parameter(QStringLiteral("@int_ReturnDeviceKey"));
        // Only the key is checked for NULL: when none comes back, DeviceKey keeps its value, and
        // the error code and message are still read.
        if (!returnedKey.isNull())
            device.DeviceKey = returnedKey.asInt();
        result = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        errorText = command->parameter(QStringLiteral("@strErrorMessage")).asText();
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}
