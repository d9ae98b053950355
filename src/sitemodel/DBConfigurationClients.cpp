// Physical device clients: the authorisation list of the callers, the model's own client list and the
// authorised state written back.

#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/PhysicalClientTexts.h"
#include "sitemodel/SiteModelFields.h"

#include "platform/TextUtils.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"

#include <algorithm>

using pelm::DbCommand;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbRecordSet;
using pelm::DbType;
using namespace SiteModelFields;

namespace {

// True only when the value that upper gives back for the column is exactly "Y"; every other value
// counts as false.
bool upperIsY(const DbRecordSet& rows, const QString& column) { return upper(rows, column) == QLatin1String("Y"); }

// Compares the column's text with exactly "Y" and "y" and nothing else, so any other spelling
// gives false.
bool yesEitherCase(const DbRecordSet& rows, const QString& column)
{
    const QString value = text(rows, column);
    return value == QLatin1String("Y") || value == QLatin1String("y");
}

// The device part of an authorisation row: the client's device of that key, added when it is new and active.
void readAuthorisedDevice(const DbRecordSet& rows, DBPhysicalDevicesAuthorisedClass& client)
{
    // Finds the client's device by a linear search on the row's DeviceKey, taking the first device
    // with that key.
    const int deviceKey = number(rows, QStringLiteral("DeviceKey"));
    DBPhysicalClientAssociatedDeviceClass* device = nullptr;
    for (const auto& existing : client.Devices) {
        if (existing->DeviceKey == deviceKey) {
            device = existing.get();
            break;
        }
    }
    // A device is created only for a nonzero key whose row says Active. A device the client
    // already holds is updated whatever the row's Active value is, so its Active can turn false at
    // the end. Example: key 0 with no device of key 0 returns at once; key 5, inactive and
    // unknown, is skipped.
    if (!device && deviceKey != 0 && upperIsY(rows, QStringLiteral("Active"))) {
        client.Devices.push_back(std::make_unique<DBPhysicalClientAssociatedDeviceClass>());
        device = client.Devices.back().get();
    }
    if (!device)
        return;
    device->DeviceKey = deviceKey;
    device->SiteID = text(rows, QStringLiteral("SiteID"));
    device->SiteName = PhysicalClientTexts::siteNameWithoutPrefix(text(rows, QStringLiteral("SiteName")));
    device->DeviceName = text(rows, QStringLiteral("DeviceName"));
    device->DeviceID = text(rows, QStringLiteral("DeviceID"));
    // Optional columns are read only when the result set carries them; otherwise the device keeps
    // the values it already had.
    if (rows.hasField(QStringLiteral("Timezone")))
        device->Timezone = text(rows, QStringLiteral("Timezone"));
    if (rows.hasField(QStringLiteral("DayTotalIn")))
        device->DayTotalIn = number(rows, QStringLiteral("DayTotalIn"));
    if (rows.hasField(QStringLiteral("DayTotalOut")))
        device->DayTotalOut = number(rows, QStringLiteral("DayTotalOut"));
    if (rows.hasField(QStringLiteral("DayTotalLastReset")))
        device->DayTotalLastReset = dateTime(rows, QStringLiteral("DayTotalLastReset"));
    if (rows.hasField(QStringLiteral("DayTotalLastUpdate")))
        device->DayTotalLastUpdate = dateTime(rows, QStringLiteral("DayTotalLastUpdate"));
    if (rows.hasField(QStringLiteral("DayTotalResetTime")))
        device->DayTotalResetTime = dateTime(rows, QStringLiteral("DayTotalResetTime"));
    device->Active = upperIsY(rows, QStringLiteral("Active"));
}

// The columns the client list and the authorisation list share, in the order the client list reads them.
template <typename Client> void readSharedClientFields(const DbRecordSet& rows, Client& client)
{
    // Names only members that both client classes have. If one column read throws, the fields
    // assigned before it keep their new values and the later ones keep their old values.
    client.ClientKey = number(rows, QStringLiteral("ClientKey"));
    client.ClientID = text(rows, QStringLiteral("ClientID"));
    client.ClientType = number(rows, QStringLiteral("ClientType"));
    client.ClientSerialNumber = text(rows, QStringLiteral("ClientSerialNumber"));
    client.ClientVersion = text(rows, QStringLiteral("ClientVersion"));
    client.ClientConnectionDuration = number(rows, QStringLiteral("ClientConnectionDuration"));
    client.ClientConnectionBytes = number(rows, QStringLiteral("ClientConnectionBytes"));
    client.ClientConnectionCount = number(rows, QStringLiteral("ClientConnectionCount"));
    client.ClientLastDataStamp = dateTime(rows, QStringLiteral("ClientLastDataStamp"));
    client.ClientCreatedDateTimeStamp = dateTime(rows, QStringLiteral("ClientCreatedDateTimeStamp"));
    client.ClientEndPoint = text(rows, QStringLiteral("ClientEndPoint"));
}

// Called after readAuthorisedDevice, so a row's device is already added or updated before these
// client columns are read.
void readAuthorisedClientFields(const DbRecordSet& rows, DBPhysicalDevicesAuthorisedClass& client)
{
    readSharedClientFields(rows, client);
    client.ClientAuthorised = upperIsY(rows, QStringLiteral("ClientAuthorised"));
    client.ClientConnectionTimeStamp = dateTime(rows, QStringLiteral("ClientConnectionTimeStamp"));
}

void readClientDetails(const DbRecordSet& rows, DBPhysicalDevicesAuthorisedClass& client)
{
    client.ClientDetails = text(rows, QStringLiteral("ClientDetails"));
    const auto period = PhysicalClientTexts::detailValue(client.ClientDetails, QStringLiteral("CountPeriodLength"));
    // With no CountPeriodLength entry the period is 900; with one, parseIntOr decides and is given
    // 900 as its fallback.
    client.CountPeriodLength = period ? pelm::parseIntOr(*period, 900) : 900;
    const auto locale = PhysicalClientTexts::detailValue(client.ClientDetails, QStringLiteral("Locale"));
    // Locale is only overwritten by a present, non-empty value, so a client met on several rows
    // keeps the last such value seen.
    if (locale && !locale->isEmpty())
        client.Locale = *locale;
}

} // namespace

// Merges into the caller's list without clearing it. Each row stands for one client and one
// device, and rows sharing a ClientKey collect their devices on one client, which is matched
// against clients already in the list. Returns the procedure's error code when the rows are read,
// and -1 on any failure.
int DBConfigurationClass::ReadPhysicalDevicesAuthorisation(DBPhysicalDevicesAuthorisedList& clients, QString& errorText)
{
    const QString prefix = QStringLiteral("ReadPhysicalDevicesAuthorisation: ");
    int result = -1;
    std::unique_ptr<DbCommand> command;
    try {
        // A failure while building the command returns -1 without checking the connection; the
        // message carries the reader's prefix.
        command = newProcedure(QStringLiteral("PhysicalDeviceClientsGetAll"));
        addErrorParameters(*command);
        command->setPrepared(true);
    } catch (const DbError& e) {
        errorText = prefix + e.message();
        return -1;
    }
    DbRecordSet* rows = nullptr;
    try {
        rows = &command->open();
    } catch (const DbError& e) {
        errorText = prefix + e.message();
        // The command is released before CheckConnection is given the error text.
        command.reset();
        CheckConnection(errorText);
        return -1;
    }

    try {
        // The output parameters are read before any row. errorText becomes the code and the
        // message joined by a space even on success: code 3 with message M gives "3 M".
        const int code = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        const QString message = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        result = code;
        errorText = QString::number(code) + QLatin1Char(' ') + message;
        for (int row = 0; row < rows->recordCount(); ++row) {
            rows->moveTo(row);
            // place equal to the list's size means no match. Null entries are skipped during the
            // search. Example: the list holds keys 7 and 9; a row with key 9 gives place 1, and a
            // row with key 12 leaves place at 2, so a new client is appended.
            std::size_t place = clients.size();
            if (!clients.empty()) {
                const int clientKey = number(*rows, QStringLiteral("ClientKey"));
                for (std::size_t i = 0; i < clients.size(); ++i) {
                    if (clients[i] && clients[i]->ClientKey == clientKey) {
                        place = i;
                        break;
                    }
                }
            }
            if (place == clients.size())
                clients.push_back(std::make_unique<DBPhysicalDevicesAuthorisedClass>());
            DBPhysicalDevicesAuthorisedClass& client = *clients[place];

            // A DbError from the device or the client columns drops the whole client and stops the
            // row loop. The result becomes -1 and errorText holds the bare message, without the
            // prefix.
            bool rowFailed = false;
            try {
                readAuthorisedDevice(*rows, client);
                readAuthorisedClientFields(*rows, client);
            } catch (const DbError& e) {
                // A client that cannot be read whole is not handed out half read, whatever earlier rows gave it.
                clients[place].reset();
                errorText = e.message();
                result = -1;
                rowFailed = true;
            }
            if (rowFailed)
                break;
            try {
                readClientDetails(*rows, client);
            } catch (const DbError&) {
                // Details are a convenience: what was read before the failure stays.
            }
            // Set on every row, so a client spread over several rows ends with its last row's
            // blacklist value.
            try {
                client.ClientBlacklisted = yesEitherCase(*rows, QStringLiteral("ClientBlacklisted"));
            } catch (const DbError&) {
                client.ClientBlacklisted = false;
            }
        }
    } catch (const DbError& e) {
        // Catches failures outside the per-row guards, such as the output parameters, moveTo or
        // the ClientKey lookup. Clients merged before the failure stay in the list.
        errorText = prefix + e.message();
        result = -1;
    }
    // Removes the null left by a dropped client, and any null the caller passed in, so no null
    // entry is handed back.
    clients.erase(std::remove(clients.begin(), clients.end(), nullptr), clients.end());
    return result;
}

// Rebuilds the model's own PhysicalDeviceClientList from the same procedure that the authorisation
// reader uses, and returns whatever runProcedureRead returns.
int DBConfigurationClass::ReadPhysicalDeviceClients(QString& errorText)
{
    ClearPhysicalDeviceClients();
    ProcedureRead read;
    read.procedure = QStringLiteral("PhysicalDeviceClientsGetAll");
    read.readerName = QStringLiteral("ReadPhysicalDeviceClients");
    read.readRow = [this](const DbRecordSet& rows) {
        // The record is appended before any column is read.
        PhysicalDeviceClientList.push_back(std::make_unique<DBPhysicalDeviceClientsClass>());
        DBPhysicalDeviceClientsClass& client = *PhysicalDeviceClientList.back();
        readSharedClientFields(rows, client);
        try {
            client.ClientBlacklisted = yesEitherCase(rows, QStringLiteral("ClientBlacklisted"));
        } catch (const DbError&) {
            client.ClientBlacklisted = false;
        }
        try {
            client.ClientDetails = text(rows, QStringLiteral("ClientDetails"));
        } catch (const DbError&) {
            client.ClientDetails.clear();
        }
    };
    read.afterRows = [this] {
        // One row per client and device: keep the first record of each client identity.
        for (std::size_t i = 0; i < PhysicalDeviceClientList.size(); ++i) {
            // Example: IDs X, Y, X, Z, Y. Pass 0 removes the second X, leaving X, Y, Z, Y, and
            // pass 1 removes the last Y, leaving X, Y, Z. Each pass only sees the survivors of
            // earlier passes, because erase shrinks the list.
            const QString id = PhysicalDeviceClientList[i]->ClientID;
            auto later = std::remove_if(PhysicalDeviceClientList.begin() + i + 1, PhysicalDeviceClientList.end(),
                [&id](const auto& other) { return pelm::sameText(other->ClientID, id); });
            PhysicalDeviceClientList.erase(later, PhysicalDeviceClientList.end());
        }
        // stable_sort keeps the deduplicated order among entries that CompareKeys reports as
        // equal.
        std::stable_sort(PhysicalDeviceClientList.begin(), PhysicalDeviceClientList.end(),
            [](const auto& a, const auto& b) { return CompareKeys(*a, *b) < 0; });
    };
    return runProcedureRead(read, errorText);
}

// Writes the authorised flag for one client ID and client type, and returns the procedure's error
// code or -1.
int DBConfigurationClass::SetPhysicalDeviceClientAuthorised(
    const QString& clientID, int clientType, bool authorised, QString& errorText)
{
    // Unlike the readers, every failure here is reported by its message alone.
    int result = -1;
    std::unique_ptr<DbCommand> command;
    try {
        command = newProcedure(QStringLiteral("PhysicalDeviceClientsAuthorisedSet"));
        // The size of the ID parameter is the length of the ID itself.
        command->addParameter(
            QStringLiteral("@vc_ClientID"), DbType::Text, DbDirection::Input, int(clientID.size()), clientID);
        command->addParameter(QStringLiteral("@int_ClientType"), DbType::Integer, DbDirection::Input, 4, clientType);
        // The flag is sent as one character of text made by flagText.
        command->addParameter(
            QStringLiteral("@vc_Authorised"), DbType::Text, DbDirection::Input, 1, pelm::flagText(authorised));
        addErrorParameters(*command);
        command->setPrepared(true);
    } catch (const DbError& e) {
        errorText = e.message();
        return -1;
    }
    // On failure, -1 is returned and errorText is left as executeWrite set it.
    if (!executeWrite(command, errorText))
        return -1;
    try {
        // As in the readers, errorText becomes the code and the message joined by a space, even on
        // success.
        const int code = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        const QString message = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        result = code;
        errorText = QString::number(code) + QLatin1Char(' ') + message;
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}
