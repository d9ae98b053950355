/*
 * Holds the site model's connection, storage back-end and record lists, and fills the lists
 * through stored-procedure readers. The constructor fixes the folder, the back-end and the stored
 * connection string. Load swaps the connection string when it differs, empties the hierarchy, then
 * calls CheckConnection and ReadAll. Each reader goes through runProcedureRead, which builds the
 * command with newProcedure and addErrorParameters, opens it, reads the error outputs and passes
 * every row to the reader's callback. Database errors are caught and turned into error text; a
 * failed open or write releases its command and calls CheckConnection to reopen the link.
 */
#include "sitemodel/DBConfigurationClass.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/ComInit.h"
#include "platform/TextUtils.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbRecordSet.h"
#include "storage/GlobalSettings.h"
#include "storagefactory/StorageFactory.h"

using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;

DBConfigurationClass::DBConfigurationClass(const QString& folder)
    : Folder(pelm::configurationFolderOrProgram(folder))
{
    // Kept so the destructor uninitialises COM only when this initialise succeeded.
    ComInitialised = pelm::ComInit::initialise();
    // The connection's own statement is the probe, which runs under the model's time-out like every call.
    Connection.setCommandTimeout(CommandTimeoutSeconds);

    // The back-end is fixed for the model's life; a later change of the setting does not reach it.
    HandlerType = StorageFactory::ReadHandler(Folder, StorageFactory::NoStorage);
    QString ignored; // building the model reports nothing
    // Create's message goes into a local that is then dropped.
    DataHandler = StorageFactory::Create(HandlerType, Folder, ApplicationType::PelmView, ignored);

    Configuration settings(ApplicationType::Global, Folder);
    // Empty when the global settings hold no such key; Load replaces it with whatever string its
    // caller passes.
    ConnectionString = settings.ReadString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), QString());
}

DBConfigurationClass::~DBConfigurationClass()
{
    clearHierarchy();
    ClearSalesGroups();
    ClearSalesItemTypes();
    ClearBioAgeBands();
    try {
        Connection.close();
    } catch (const DbError&) {
        // The connection is closed all the same; a server that fails the goodbye changes nothing here.
    }
    // The back-end goes while COM is still initialised, the reverse of the construction order.
    DataHandler.reset();
    if (ComInitialised)
        pelm::ComInit::uninitialise();
}

void DBConfigurationClass::ClearDevices() { DeviceList.clear(); }
void DBConfigurationClass::ClearEntranceDevices() { EntranceDeviceList.clear(); }
void DBConfigurationClass::ClearEntranceBioDevices() { EntranceBioDeviceList.clear(); }
void DBConfigurationClass::ClearEntrances() { EntranceList.clear(); }
void DBConfigurationClass::ClearZoneEntrances() { ZoneEntranceList.clear(); }
void DBConfigurationClass::ClearZones() { ZoneList.clear(); }
void DBConfigurationClass::ClearCarParks() { CarParkList.clear(); }
void DBConfigurationClass::ClearSites() { SiteList.clear(); }
void DBConfigurationClass::ClearGroupSites() { GroupSiteList.clear(); }
void DBConfigurationClass::ClearGroups() { GroupList.clear(); }
void DBConfigurationClass::ClearSalesGroups() { SalesGroupList.clear(); }
void DBConfigurationClass::ClearSalesItemTypes() { SalesItemTypeList.clear(); }
void DBConfigurationClass::ClearPhysicalDeviceClients() { PhysicalDeviceClientList.clear(); }
void DBConfigurationClass::ClearCalendars() { CalendarList.clear(); }
void DBConfigurationClass::ClearTradingHours() { TradingHoursList.clear(); }
void DBConfigurationClass::ClearZoneTradingHours() { ZoneTradingHoursList.clear(); }
void DBConfigurationClass::ClearBioAgeBands() { BioAgeBandList.clear(); }

bool DBConfigurationClass::CheckConnection(QString& errorText)
{
    try {
        // Only an open connection is probed; a closed one goes straight to open().
        if (Connection.isOpen()) {
            try {
                Connection.execute(QStringLiteral("SELECT 1 FROM Information"));
            } catch (const DbError&) {
                // A server that went away shows here; the connection is opened again below, so the probe's
                // own failure is nobody's concern.
                Connection.close();
            }
        }
        // Example: a dropped server makes the probe throw, the connection closes, and open()
        // either reconnects or throws into the outer catch.
        if (!Connection.isOpen())
            Connection.open();
    } catch (const DbError& e) {
        // Appended rather than assigned, so a write's or reader's error text stays in front of the
        // reason.
        errorText += e.message();
        return false;
    }
    // The answer comes from the connection's state, not from open() itself.
    return Connection.isOpen();
}

std::unique_ptr<DbCommand> DBConfigurationClass::newProcedure(const QString& procedure)
{
    auto command = std::make_unique<DbCommand>(Connection, DbCommandKind::StoredProcedure, procedure);
    command->setTimeout(CommandTimeoutSeconds);
    command->clearParameters();
    return command;
}

void DBConfigurationClass::addErrorParameters(DbCommand& command)
{
    // The code is input-output with a size of 4 and starts at 0; the message is output-only with
    // room for 256 characters.
    command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::InputOutput, 4, 0);
    command.addParameter(QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, QString());
}

bool DBConfigurationClass::executeWrite(std::unique_ptr<DbCommand>& command, QString& errorText)
{
    try {
        command->execute();
        return true;
    } catch (const DbError& e) {
        // Replaced here; CheckConnection may then append the reason a reopen failed.
        errorText = e.message();
        // The command goes before the check, which may reopen the connection under it.
        command.reset();
        CheckConnection(errorText);
        return false;
    }
}

int DBConfigurationClass::runProcedureRead(const ProcedureRead& read, QString& errorText)
{
    // -1 stands until the procedure's code is read, so a failure before that point answers -1.
    // Readers with returnsCode false answer 0.
    int result = read.returnsCode ? -1 : 0;
    const auto failed = [&](const DbError& e) {
        errorText = read.readerName + QStringLiteral(": ") + e.message();
        if (read.returnsCode)
            result = -1;
    };

    std::unique_ptr<DbCommand> command;
    try {
        command = newProcedure(read.procedure);
        addErrorParameters(*command);
        command->setPrepared(true);
    } catch (const DbError& e) {
        failed(e);
        return result;
    }

    pelm::DbRecordSet* rows = nullptr;
    try {
        // open() returns the record set by reference, and rows is used only while command still
        // holds it.
        rows = &command->open();
    } catch (const DbError& e) {
        failed(e);
        // The command is released before the check, as in executeWrite.
        command.reset();
        CheckConnection(errorText);
        return result;
    }

    try {
        const int code = command->parameter(QStringLiteral("@intErrorCode")).asInt();
        const QString message = command->parameter(QStringLiteral("@strErrorMessage")).asText();
        // Set on success too: a procedure reporting 0 leaves "0 " and its message.
        errorText = QString::number(code) + QLatin1Char(' ') + message;
        // Example: a code of 3 is returned as 3, and ReadAll stops at that reader.
        if (read.returnsCode)
            result = code;
        if (read.afterOutputs)
            read.afterOutputs();
        // A non-zero code is the procedure's verdict, not a failure: its rows are read all the same.
        for (int row = 0; row < rows->recordCount(); ++row) {
            rows->moveTo(row);
            read.readRow(*rows);
        }
        if (read.afterRows)
            read.afterRows();
    } catch (const DbError& e) {
        // Rows already passed to readRow stay; afterRows is skipped, and the error text becomes
        // the reader's name and the reason.
        failed(e);
    }
    return result;
}

void DBConfigurationClass::clearHierarchy()
{
    ClearDevices();
    ClearEntranceDevices();
    ClearEntranceBioDevices();
    ClearEntrances();
    ClearZoneEntrances();
    ClearZones();
    ClearCarParks();
    ClearSites();
    ClearGroupSites();
    ClearGroups();
    ClearPhysicalDeviceClients();
    ClearCalendars();
    ClearTradingHours();
    ClearZoneTradingHours();
}

bool DBConfigurationClass::Load(const QString& connectionString, bool readAll, int level, QString& errorText)
{
    ConnectionString = connectionString;
    // Compared in full upper case: a string that differs only in letter case keeps the open
    // connection.
    if (pelm::upperFull(connectionString) != pelm::upperFull(Connection.connectionString())) {
        try {
            Connection.close();
        } catch (const DbError&) {
            // Closed all the same; the new string is what counts from here on.
        }
        Connection.setConnectionString(connectionString);
    }
    // The sales lists and the age bands are not part of the hierarchy a load renews.
    clearHierarchy();
    // An empty string still empties the lists, and answers false without touching errorText.
    if (connectionString.isEmpty())
        return false;
    bool result = CheckConnection(errorText);
    // With readAll false and level 0, the connection is only opened and the lists stay empty.
    if (result && (readAll || level > 0))
        result = ReadAll(errorText);
    return result;
}

bool DBConfigurationClass::ReadAll(QString& errorText)
{
    // Any non-zero code stops the chain, leaving the lists of later readers as they were.
    if (ReadPhysicalDeviceClients(errorText) != 0)
        return false;
    if (ReadDBDevices(false, errorText) != 0)
        return false;
    if (ReadDBEntranceDevices(errorText) != 0)
        return false;
    if (ReadDBEntranceBioDevices(errorText) != 0)
        return false;
    if (ReadDBEntrances(errorText) != 0)
        return false;
    if (ReadDBZoneEntrances(errorText) != 0)
        return false;
    if (ReadDBCalendars(errorText) != 0)
        return false;
    if (ReadDBZones(errorText) != 0)
        return false;
    if (ReadDBSites(errorText) != 0)
        return false;
    if (ReadDBGroupSites(errorText) != 0)
        return false;
    if (ReadDBGroups(errorText) != 0)
        return false;
    // Its result is ignored, so ReadAll answers true even when the age bands fail; errorText may
    // then hold that failure.
    ReadDBBioAgeBands(errorText); // the age bands are optional
    return true;
}
