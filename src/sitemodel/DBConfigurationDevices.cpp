// The lower half of the hierarchy: devices, entrances, their links and the age bands.

#include "sitemodel/DBConfigurationClass.h"
#include "sitemodel/SiteModelFields.h"

#include "platform/TextUtils.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbIdentifier.h"
#include "platform/db/DbRecordSet.h"

using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbError;
using pelm::DbRecordSet;
using namespace SiteModelFields;

// Reads the client list first, if the model has none, because blacklisting is decided from it;
// that read's result is not checked and its errorText is handed on to the device read. With merge
// false the device list is rebuilt. With merge true, rows update the existing devices of the same
// key, new keys are appended, and devices missing from the result stay in the list.
int DBConfigurationClass::ReadDBDevices(bool merge, QString& errorText)
{
    // If the client list is still empty after this call, no device is marked blacklisted by the
    // loop below.
    if (PhysicalDeviceClientList.empty())
        ReadPhysicalDeviceClients(errorText);
    if (!merge)
        ClearDevices();

    ProcedureRead read;
    read.procedure = QStringLiteral("DevicesGet");
    read.readerName = QStringLiteral("ReadDBDevices");
    read.readRow = [this, merge](const DbRecordSet& rows) {
        const int key = number(rows, QStringLiteral("DeviceKey"));
        DBDevicesClass* device = nullptr;
        // Linear search, taking the first device with the row's key.
        if (merge) {
            // Records keep their identity: whoever holds one sees it updated.
            for (const auto& existing : DeviceList) {
                if (existing->DeviceKey == key) {
                    device = existing.get();
                    break;
                }
            }
        }
        if (!device) {
            DeviceList.push_back(std::make_unique<DBDevicesClass>());
            device = DeviceList.back().get();
        }
        device->DeviceKey = key;
        // DeviceID is stored through upper, so lookups by ID should compare against that form.
        device->DeviceID = upper(rows, QStringLiteral("DeviceID"));
        device->DeviceName = text(rows, QStringLiteral("DeviceName"));
        device->DisplayName = text(rows, QStringLiteral("DisplayName"));
        device->DeviceType = number(rows, QStringLiteral("DeviceType"));
        device->PhysicalDeviceClientKey = number(rows, QStringLiteral("PhysicalDeviceClientKey"));
        device->Active = flag(rows, QStringLiteral("Active"));
        // Only ever set: a merged device that was blacklisted stays so.
        for (const auto& client : PhysicalDeviceClientList) {
            if (client->ClientBlacklisted && client->ClientKey == device->PhysicalDeviceClientKey)
                device->Blacklisted = true;
        }
        // Optional columns are read only when present; when one is absent, a merged device keeps
        // its earlier value.
        if (rows.hasField(QStringLiteral("Orphan")))
            device->Orphan = flag(rows, QStringLiteral("Orphan"));
        if (rows.hasField(QStringLiteral("TotalIn")))
            device->TotalIn = number(rows, QStringLiteral("TotalIn"));
        if (rows.hasField(QStringLiteral("TotalOut")))
            device->TotalOut = number(rows, QStringLiteral("TotalOut"));
        if (rows.hasField(QStringLiteral("DayTotalIn")))
            device->DayTotalIn = number(rows, QStringLiteral("DayTotalIn"));
        if (rows.hasField(QStringLiteral("DayTotalOut")))
            device->DayTotalOut = number(rows, QStringLiteral("DayTotalOut"));
        if (rows.hasField(QStringLiteral("TotalDateTimeStamp")))
            device->TotalDateTimeStamp = dateTime(rows, QStringLiteral("TotalDateTimeStamp"));
        if (rows.hasField(QStringLiteral("DayTotalLastReset")))
            device->DayTotalLastReset = dateTime(rows, QStringLiteral("DayTotalLastReset"));
        if (rows.hasField(QStringLiteral("DayTotalLastUpdate")))
            device->DayTotalLastUpdate = dateTime(rows, QStringLiteral("DayTotalLastUpdate"));
        if (rows.hasField(QStringLiteral("DayTotalResetTime")))
            device->DayTotalResetTime = dateTime(rows, QStringLiteral("DayTotalResetTime"));
        if (rows.hasField(QStringLiteral("Timezone"))) {
            const pelm::DbField zone = rows.field(QStringLiteral("Timezone"));
            // A null Timezone becomes "default"; without the column, the device keeps its previous
            // zone.
            device->Timezone = zone.isNull() ? QStringLiteral("default") : zone.asText();
        }
    };
    return runProcedureRead(read, errorText);
}

int DBConfigurationClass::ReadDBEntranceDevices(QString& errorText)
{
    // The list is cleared first, so every call rebuilds the entrance-device links from scratch.
    ClearEntranceDevices();
    ProcedureRead read;
    read.procedure = QStringLiteral("EntranceDevicesGet");
    read.readerName = QStringLiteral("ReadDBEntranceDevices");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        EntranceDeviceList.push_back(std::make_unique<DBEntranceDevicesClass>());
        DBEntranceDevicesClass& link = *EntranceDeviceList.back();
        link.EntranceKey = number(rows, QStringLiteral("EntranceKey"));
        link.DeviceKey = number(rows, QStringLiteral("DeviceKey"));
        // ReverseDirection is true only for text exactly "Y"; GetZoneDevices combines it with the
        // zone entrance's own flag.
        link.ReverseDirection = text(rows, QStringLiteral("ReverseDirection")) == QLatin1String("Y");
    };
    return runProcedureRead(read, errorText);
}

int DBConfigurationClass::ReadDBEntranceBioDevices(QString& errorText)
{
    // The list is cleared before the existence check, so both early returns leave it empty.
    ClearEntranceBioDevices();
    const QString procedure = QStringLiteral("EntranceBioDevicesGet");
    bool present = false;
    try {
        // The server lists its procedures with their group number ("Name;1").
        for (const QString& name : Connection.procedureNames()) {
            // The listed name has its number suffix removed before the sameText comparison, so
            // "EntranceBioDevicesGet;1" matches.
            if (pelm::sameText(pelm::DbIdentifier::withoutNumberSuffix(name), procedure)) {
                present = true;
                break;
            }
        }
    } catch (const DbError& e) {
        errorText = QStringLiteral("ReadDBEntranceBioDevices: ") + e.message();
        // A failure to list the procedures also returns 0, with the prefixed message in errorText.
        return 0;
    }
    if (!present) {
        // Older databases have no bio devices; that is no failure.
        errorText = QStringLiteral("Stored Procedure EntranceBioDevicesGet does not exist");
        return 0;
    }
    ProcedureRead read;
    read.procedure = procedure;
    read.readerName = QStringLiteral("ReadDBEntranceBioDevices");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        EntranceBioDeviceList.push_back(std::make_unique<DBEntranceBioDevicesClass>());
        DBEntranceBioDevicesClass& link = *EntranceBioDeviceList.back();
        link.EntranceKey = number(rows, QStringLiteral("EntranceKey"));
        link.BioDeviceKey = number(rows, QStringLiteral("BioDeviceKey"));
    };
    return runProcedureRead(read, errorText);
}

int DBConfigurationClass::ReadDBEntrances(QString& errorText)
{
    // Clears and rebuilds the entrances. Optional columns are read only when present, so without
    // them the class's own values stay.
    ClearEntrances();
    ProcedureRead read;
    read.procedure = QStringLiteral("EntrancesGet");
    read.readerName = QStringLiteral("ReadDBEntrances");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        EntranceList.push_back(std::make_unique<DBEntrancesClass>());
        DBEntrancesClass& entrance = *EntranceList.back();
        entrance.EntranceKey = number(rows, QStringLiteral("EntranceKey"));
        entrance.EntranceID = upper(rows, QStringLiteral("EntranceID"));
        entrance.EntranceName = text(rows, QStringLiteral("EntranceName"));
        entrance.EntranceType = upper(rows, QStringLiteral("EntranceType"));
        entrance.DisplayName = text(rows, QStringLiteral("DisplayName"));
        entrance.Reportable = flag(rows, QStringLiteral("Reportable"));
        entrance.Active = flag(rows, QStringLiteral("Active"));
        if (rows.hasField(QStringLiteral("InFactor")))
            entrance.InFactor = factor(rows, QStringLiteral("InFactor"), 1.0f);
        if (rows.hasField(QStringLiteral("OutFactor")))
            entrance.OutFactor = factor(rows, QStringLiteral("OutFactor"), 1.0f);
        if (rows.hasField(QStringLiteral("VirtualCalc")))
            entrance.VirtualCalc = text(rows, QStringLiteral("VirtualCalc"));
        if (rows.hasField(QStringLiteral("Earliest")))
            entrance.Earliest = dateTime(rows, QStringLiteral("Earliest"));
        if (rows.hasField(QStringLiteral("Latest")))
            entrance.Latest = dateTime(rows, QStringLiteral("Latest"));
        if (rows.hasField(QStringLiteral("Items")))
            entrance.Items = number(rows, QStringLiteral("Items"));
    };
    return runProcedureRead(read, errorText);
}

// Rebuilds the links between zones and entrances; ReverseDirection is true only for exactly "Y".
int DBConfigurationClass::ReadDBZoneEntrances(QString& errorText)
{
    ClearZoneEntrances();
    ProcedureRead read;
    read.procedure = QStringLiteral("ZoneEntrancesGet");
    read.readerName = QStringLiteral("ReadDBZoneEntrances");
    read.returnsCode = false;
    read.readRow = [this](const DbRecordSet& rows) {
        ZoneEntranceList.push_back(std::make_unique<DBZoneEntrancesClass>());
        DBZoneEntrancesClass& link = *ZoneEntranceList.back();
        link.ZoneKey = number(rows, QStringLiteral("ZoneKey"));
        link.EntranceKey = number(rows, QStringLiteral("EntranceKey"));
        link.ReverseDirection = text(rows, QStringLiteral("ReverseDirection")) == QLatin1String("Y");
    };
    return runProcedureRead(read, errorText);
}

// Reads the bands with a plain table query rather than a procedure and reports success as a bool.
// The result is false when the connection check fails, the query fails, the table is empty or a
// row fails.
bool DBConfigurationClass::ReadDBBioAgeBands(QString& errorText)
{
    if (!CheckConnection(errorText))
        return false;
    DbCommand query(Connection, DbCommandKind::Text, QStringLiteral("SELECT * FROM [BioAgeBands]"));
    query.setTimeout(CommandTimeoutSeconds);
    query.setPrepared(true);
    DbRecordSet* rows = nullptr;
    try {
        rows = &query.open();
    } catch (const DbError& e) {
        errorText = e.message();
        return false;
    }
    if (rows->recordCount() == 0)
        return false; // an empty table leaves the bands as they were
    // Clearing only after the query has returned rows keeps the old bands on a failed or empty
    // read. Once cleared, a failing row leaves only the bands read before it.
    ClearBioAgeBands();
    try {
        for (int row = 0; row < rows->recordCount(); ++row) {
            rows->moveTo(row);
            // Appended only once whole: a band that fails half way is not kept.
            auto band = std::make_unique<BioAgeBandClass>();
            band->BandID = text(*rows, QStringLiteral("BandID"));
            band->Label = text(*rows, QStringLiteral("Label"));
            band->StartBand = number(*rows, QStringLiteral("StartBand"));
            band->EndBand = number(*rows, QStringLiteral("EndBand"));
            BioAgeBandList.push_back(std::move(band));
        }
    } catch (const DbError& e) {
        errorText = e.message();
        return false;
    }
    return true;
}
