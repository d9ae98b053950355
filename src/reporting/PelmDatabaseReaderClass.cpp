/*
 * Reads people-flow counts from a database through stored procedures into TemporaryCountClass rows
 * for the reports. The constructor resolves the configuration folder, builds the site model from
 * it and reads the connection string; Connect loads the site model and opens the shared
 * Connection. Each query reopens that connection if it is closed, binds its parameters in the
 * order the procedure declares, and copies the record set into rows. A DbError is caught inside
 * each method and turned into error text, with -1 as the result where the method returns a code.
 * ReadFlowForSiteOrZone builds on ReadFlowByDeviceDate, summing device rows into shared time
 * buckets.
 */
#include "reporting/PelmDatabaseReaderClass.h"

#include "core/Configuration.h"
#include "core/InternationalTimeController.h"
#include "core/NameTables.h"
#include "platform/TextUtils.h"
#include "storage/DBDevicesClass.h"

#include "platform/Clock.h"
#include "platform/db/DbCommand.h"
#include "platform/db/DbError.h"
#include "platform/db/DbIdentifier.h"
#include "platform/db/DbRecordSet.h"
#include "sitemodel/DBConfigurationClass.h"
#include "storage/GlobalSettings.h"
#include <algorithm>

using Brindlecot::TemporaryCountClass;
using pelm::DateTime;
using pelm::DbCommand;
using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

// The size given to a key parameter that goes as NULL, since an empty value has no length of its
// own.
constexpr int NullTextSize = 16;

// Key texts: an empty key goes as NULL, so the procedure reads it as "any".
void addKey(DbCommand& command, const QString& name, const QString& value)
{
    // A non-empty key is sized by its character count.
    if (value.isEmpty())
        command.addParameter(name, DbType::Text, DbDirection::Input, NullTextSize, DbValue());
    else
        command.addParameter(name, DbType::Text, DbDirection::Input, int(value.size()), DbValue(value));
}

// Unlike addKey, an empty text is still passed through DbValue(value) with size 0 rather than as
// DbValue().
void addText(DbCommand& command, const QString& name, const QString& value)
{
    command.addParameter(name, DbType::Text, DbDirection::Input, int(value.size()), DbValue(value));
}

void addInteger(DbCommand& command, const QString& name, int32_t value)
{
    // Four bytes for the 32-bit value.
    command.addParameter(name, DbType::Integer, DbDirection::Input, 4, DbValue(int(value)));
}

void addDateTime(DbCommand& command, const QString& name, double value)
{
    // Eight bytes; the value is the double form of a DateTime.
    command.addParameter(name, DbType::DateTime, DbDirection::Input, 8, DbValue::dateTime(value));
}

// The leading parameters both report procedures declare, in their order.
void addLocationAndPeriod(DbCommand& command, int32_t groupKey, const QString& siteKey, const QString& zoneKey,
    const QString& entranceKey, double start, double end, const QString& level)
{
    // A group key of 0 or below goes as NULL, the same as an empty key.
    command.addParameter(QStringLiteral("@int_GroupKey"), DbType::Integer, DbDirection::Input, 4,
        groupKey < 1 ? DbValue() : DbValue(int(groupKey)));
    addKey(command, QStringLiteral("@vc_SiteKey"), siteKey);
    addKey(command, QStringLiteral("@vc_ZoneKey"), zoneKey);
    addKey(command, QStringLiteral("@vc_EntranceKey"), entranceKey);
    addDateTime(command, QStringLiteral("@dt_StartTimeStamp"), start);
    addDateTime(command, QStringLiteral("@dt_EndTimeStamp"), end);
    addText(command, QStringLiteral("@vc_Level"), level);
}

void setTimes(TemporaryCountClass& row, double start, double end)
{
    row.StartDateTime = start;
    // Each time is kept twice, as the DateTime value and as Unix time.
    row.StartUnixTime = DateTime(start).toUnixTime();
    row.EndDateTime = end;
    row.EndUnixTime = DateTime(end).toUnixTime();
}

// "yyyy-mm-dd hh:nn", "yyyy-mm-dd" or "yyyymm"; false for any other form.
bool parseStamp(const QString& text, double& value)
{
    // Digits are read at fixed positions only, so the separator characters at positions 4, 7 and
    // 10 are never checked.
    auto number = [&](int from, int length, bool& ok) { return text.mid(from, length).toInt(&ok); };
    // Each flag starts true; every form then checks only the flags of the parts it reads.
    bool ok[5] = { true, true, true, true, true };
    DateTime result;
    // The length picks the form: 16 gives a minute, 10 a day, 6 a month taken as its first day.
    if (text.size() == 16) {
        const int year = number(0, 4, ok[0]), month = number(5, 2, ok[1]), day = number(8, 2, ok[2]);
        const int hour = number(11, 2, ok[3]), minute = number(14, 2, ok[4]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3] && ok[4])
            || !DateTime::tryEncodeDateTime(year, month, day, hour, minute, 0, 0, result))
            return false;
    } else if (text.size() == 10) {
        const int year = number(0, 4, ok[0]), month = number(5, 2, ok[1]), day = number(8, 2, ok[2]);
        if (!(ok[0] && ok[1] && ok[2]) || !DateTime::tryEncodeDate(year, month, day, result))
            return false;
    } else if (text.size() == 6) {
        // The six-character form has no separators, so the month sits at position 4.
        const int year = number(0, 4, ok[0]), month = number(4, 2, ok[1]);
        if (!(ok[0] && ok[1]) || !DateTime::tryEncodeDate(year, month, 1, result))
            return false;
    } else {
        return false;
    }
    // value is written only on success, so on failure the caller's value is left as it was.
    value = result.value();
    return true;
}

} // namespace

PelmDatabaseReaderClass::PelmDatabaseReaderClass(const QString& folder)
    : Folder(pelm::configurationFolderOrProgram(folder))
{
    // Folder is set in the initializer list, so it is already resolved when the site model and the
    // settings read from it.
    SiteModel = std::make_unique<DBConfigurationClass>(Folder);
    Configuration settings(ApplicationType::Global, Folder);
    // With no such entry the string is empty, and OpenConnection then leaves the connection
    // closed.
    ConnectionString = settings.ReadString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), QString());
}

PelmDatabaseReaderClass::~PelmDatabaseReaderClass() { closeQuietly(); }

void PelmDatabaseReaderClass::closeQuietly()
{
    try {
        // A DbError from closing is swallowed, so the destructor and the readers' cleanup never
        // throw.
        Connection.close();
    } catch (const DbError&) {
        // Closed all the same.
    }
}

void PelmDatabaseReaderClass::ensureOpen()
{
    // An open connection is reused across queries; callers run this inside their try blocks, so
    // any DbError here becomes their error text.
    if (!Connection.isOpen())
        Connection.open();
}

bool PelmDatabaseReaderClass::Connect(bool readAll, const QString& text, int32_t level, QString& errorText)
{
    // Success depends only on the connection opening; errorText may still hold a reason left by
    // the configuration load.
    LoadConfiguration(readAll, text, level, errorText);
    return OpenConnection(ConnectionString, errorText);
}

bool PelmDatabaseReaderClass::LoadConfiguration(bool readAll, const QString&, int32_t level, QString& errorText)
{
    // The text argument is unused; the site model loads through the same connection string.
    return SiteModel->Load(ConnectionString, readAll, level, errorText);
}

bool PelmDatabaseReaderClass::OpenConnection(const QString& connectionString, QString& errorText)
{
    try {
        // The strings are compared through upperFull, so a string differing only in case keeps the
        // open connection; any other change closes it so that it reopens on the new string.
        if (pelm::upperFull(connectionString) != pelm::upperFull(Connection.connectionString()) && Connection.isOpen())
            Connection.close();
        if (!Connection.isOpen()) {
            Connection.setConnectionString(connectionString);
            // An empty string leaves the connection closed without setting errorText, so the
            // result is false with the text unchanged.
            if (!connectionString.isEmpty()) {
                Connection.open();
                if (!Connection.isOpen())
                    errorText = QStringLiteral("Failed to Connect to DB");
            }
        }
    } catch (const DbError& e) {
        errorText = e.message();
    }
    // Already open on the same string, this returns true without touching errorText.
    return Connection.isOpen();
}

int32_t PelmDatabaseReaderClass::ReadFlowByDeviceDate(
    Rows& rows, int32_t deviceKey, double start, double end, QString& errorText)
{
    int32_t result = 0;
    try {
        ensureOpen();
        DbCommand command(Connection, DbCommandKind::StoredProcedure, QStringLiteral("FlowGetByDeviceDate"));
        command.setTimeout(FlowTimeoutSeconds);
        command.clearParameters();
        addInteger(command, QStringLiteral("@int_DeviceKey"), deviceKey);
        addDateTime(command, QStringLiteral("@dt_StartDateTime"), start);
        addDateTime(command, QStringLiteral("@dt_EndDateTime"), end);
        // The code goes in as 0 and is read back after open, together with the output message.
        command.addParameter(QStringLiteral("@intErrorCode"), DbType::Integer, DbDirection::InputOutput, 4, DbValue(0));
        command.addParameter(
            QStringLiteral("@strErrorMessage"), DbType::Text, DbDirection::Output, 256, DbValue(QString()));
        command.setPrepared(true);
        pelm::DbRecordSet& records = command.open();
        const pelm::DbParameter& code = command.parameter(QStringLiteral("@intErrorCode"));
        const pelm::DbParameter& message = command.parameter(QStringLiteral("@strErrorMessage"));
        // A NULL code counts as 0, and errorText is written even then: with code 0 and no message
        // it becomes "0 ".
        result = code.isNull() ? 0 : code.asInt();
        errorText = QString::number(result) + QLatin1Char(' ') + (message.isNull() ? QString() : message.asText());
        for (int i = 0; i < records.recordCount(); ++i) {
            records.moveTo(i);
            TemporaryCountClass row;
            setTimes(row, records.field(QStringLiteral("StartDateTime")).asDateTime(),
                records.field(QStringLiteral("EndDateTime")).asDateTime());
            row.InsertedDateTime = records.field(QStringLiteral("InsertedDateTime")).asDateTime();
            row.StartDay = DateTime(row.StartDateTime).datePart().value();
            // Two channels: in at Counts[0][0], out at Counts[0][1].
            row.ChannelCount = 2;
            row.Counts[0][0] = records.field(QStringLiteral("InReported")).asInt();
            row.Counts[0][1] = records.field(QStringLiteral("OutReported")).asInt();
            row.HasCounts = true;
            row.Level = QStringLiteral("D");
            row.LocationKey = deviceKey;
            rows.push_back(row);
        }
    } catch (const DbError& e) {
        errorText = e.message();
        // Rows appended before the error stay in rows.
        result = -1;
    }
    return result;
}

int32_t PelmDatabaseReaderClass::ReadFlowForSiteOrZone(
    int32_t siteKey, int32_t zoneKey, double start, double end, Rows& rows, QString& errorText)
{
    std::vector<DBDevicesClass*> devices;
    // A site key takes precedence over a zone key; with both 0 there are no devices and the count
    // of the rows passed in is returned.
    if (siteKey != 0)
        SiteModel->GetSiteDevices(QString(), siteKey, devices);
    else if (zoneKey != 0)
        SiteModel->GetZoneDevices(zoneKey, devices);

    for (const DBDevicesClass* device : devices) {
        Rows deviceRows;
        // Each device's call overwrites errorText, and a failing device does not stop the loop, so
        // the text is that of the last device.
        ReadFlowByDeviceDate(deviceRows, device->DeviceKey, start, end, errorText);
        for (const TemporaryCountClass& row : deviceRows) {
            // A device row joins the first existing row whose period covers it, rows passed in by
            // the caller included; a row from 10:00 to 11:00 takes in one from 10:00 to 10:15.
            auto bucket = std::find_if(rows.begin(), rows.end(), [&](const TemporaryCountClass& merged) {
                return merged.StartDateTime <= row.StartDateTime && merged.EndDateTime >= row.EndDateTime;
            });
            if (bucket != rows.end()) {
                for (int bin = 0; bin < TemporaryCountClass::ChannelsPerArray; ++bin)
                    bucket->Counts[0][bin] += row.Counts[0][bin];
            } else {
                // With no covering row, a new bucket takes the device row's times and count array.
                TemporaryCountClass merged;
                setTimes(merged, row.StartDateTime, row.EndDateTime);
                merged.ChannelCount = 1;
                merged.Counts[0] = row.Counts[0];
                merged.HasCounts = true;
                rows.push_back(merged);
            }
        }
    }
    return int32_t(rows.size());
}

double PelmDatabaseReaderClass::referenceTime(const pelm::DbRecordSet& records) const
{
    // With a non-NULL SiteTimeZone in the record, the reference is the current time in that zone;
    // otherwise it is pelm::now().
    if (records.hasField(QStringLiteral("SiteTimeZone"))) {
        const pelm::DbField zone = records.field(QStringLiteral("SiteTimeZone"));
        if (!zone.isNull())
            return pelm::InternationalTimeController::GetInstance(Folder)->NowInZone(zone.asInt()).value();
    }
    return pelm::now().value();
}

int32_t PelmDatabaseReaderClass::ReadReportVisitors(int32_t groupKey, const QString& siteKey, const QString& zoneKey,
    const QString& entranceKey, double start, double end, const QString& level, const QString& levelGrouping,
    const QString& granularity, const QString& granularityGrouping, const QString& daysOfWeek, int32_t startHour,
    int32_t endHour, int32_t startIntervalNo, int32_t startYearNo, int32_t endIntervalNo, int32_t endYearNo, Rows& rows,
    QString& errorText)
{
    // Cleared first, so a successful read leaves it empty.
    errorText.clear();
    int32_t result = 0;
    try {
        ensureOpen();
        DbCommand command(Connection, DbCommandKind::StoredProcedure, QStringLiteral("ReportVisitors"));
        command.setTimeout(ReportTimeoutSeconds);
        command.clearParameters();
        addLocationAndPeriod(command, groupKey, siteKey, zoneKey, entranceKey, start, end, level);
        addText(command, QStringLiteral("@vc_LevelGrouping"), levelGrouping);
        addText(command, QStringLiteral("@vc_Granularity"), granularity);
        addText(command, QStringLiteral("@vc_GranularityGrouping"), granularityGrouping);
        addText(command, QStringLiteral("@vc_DaysOfWeek"), daysOfWeek);
        addInteger(command, QStringLiteral("@int_StartHour"), startHour);
        addInteger(command, QStringLiteral("@int_EndHour"), endHour);
        addInteger(command, QStringLiteral("@int_StartIntervalNo"), startIntervalNo);
        addInteger(command, QStringLiteral("@int_StartYearNo"), startYearNo);
        addInteger(command, QStringLiteral("@int_EndIntervalNo"), endIntervalNo);
        addInteger(command, QStringLiteral("@int_EndYearNo"), endYearNo);
        command.setPrepared(true);
        pelm::DbRecordSet& records = command.open();
        for (int i = 0; i < records.recordCount(); ++i) {
            // Each row has its own try, so a row that fails to read is skipped and the loop goes
            // on.
            try {
                records.moveTo(i);
                TemporaryCountClass row;
                double stamp = 0;
                const pelm::DbField stampField = records.field(QStringLiteral("DateTimeStamp"));
                // A NULL or unparsable stamp leaves the row's times as this step found them.
                if (!stampField.isNull() && parseStamp(stampField.asText(), stamp))
                    setTimes(row, stamp, stamp);
                row.LocationID = records.field(QStringLiteral("ID")).asText();
                row.LocationName = records.field(QStringLiteral("Name")).asText();
                row.DisplayText = records.field(QStringLiteral("Display")).asText();
                row.Level = levelGrouping;
                row.LocationKey = records.field(QStringLiteral("Key")).asInt();
                row.HasReportData = !records.field(QStringLiteral("ReportDateTimeStamp")).isNull();
                // The end moves on by the grouping: with "H" a row stamped 14:00 ends at 15:00,
                // with "D" it ends a day later; any other grouping keeps end equal to start.
                if (granularityGrouping == QStringLiteral("H"))
                    row.EndDateTime = DateTime(row.EndDateTime).addHours(1).value();
                else if (granularityGrouping == QStringLiteral("D"))
                    row.EndDateTime = DateTime(row.EndDateTime).addDays(1).value();
                // Recomputed because setTimes stored the Unix end before the end was moved.
                row.EndUnixTime = DateTime(row.EndDateTime).toUnixTime();
                row.ChannelCount = 2;
                row.Counts[0][0] = records.field(QStringLiteral("In")).asInt();
                row.Counts[0][1] = records.field(QStringLiteral("Out")).asInt();
                // Read per row, since each record carries its own zone.
                const double reference = referenceTime(records);
                // With a reference of 14:30, a row from 14:00 to 15:00 is marked incomplete but
                // still gets HasCounts.
                if (row.EndDateTime > reference)
                    row.Complete = false;
                if (row.StartDateTime < reference)
                    row.HasCounts = true;
                row.StartDay = DateTime(row.StartDateTime).datePart().value();
                rows.push_back(row);
            } catch (const DbError&) {
                // A row that cannot be read is left out; the others still make the report.
            }
        }
        // The connection is closed once the rows are read; the next query reopens it through
        // ensureOpen.
        closeQuietly();
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    return result;
}

int32_t PelmDatabaseReaderClass::ReadFlowHourlyEntranceFast(int32_t groupKey, const QString& siteKey,
    const QString& zoneKey, const QString& entranceKey, double start, double end, const QString& level, Rows& rows,
    int16_t resetHour, int16_t resetMinute, QString& errorText)
{
    errorText.clear();
    int32_t result = 0;
    try {
        ensureOpen();
        DbCommand command(Connection, DbCommandKind::StoredProcedure, QStringLiteral("FlowHourlyEntranceFast"));
        command.setTimeout(FlowTimeoutSeconds);
        command.clearParameters();
        addLocationAndPeriod(command, groupKey, siteKey, zoneKey, entranceKey, start, end, level);
        command.setPrepared(true);
        pelm::DbRecordSet& records = command.open();
        // Every column is checked before any row is read, so a missing one fails the whole call
        // with its name in the error and no rows added.
        const QStringList required = { QStringLiteral("DateTimeStamp"), QStringLiteral("ID"), QStringLiteral("Key"),
            QStringLiteral("Name"), QStringLiteral("In"), QStringLiteral("Out"), QStringLiteral("SiteTimeZone") };
        for (const QString& column : required) {
            if (!records.hasField(column))
                throw DbError(QStringLiteral("Field '%1' not found").arg(column));
        }
        // A reset at 6:30 gives 390 minutes.
        const int resetMinutes = int(resetHour) * 60 + int(resetMinute);
        for (records.first(); !records.eof(); records.next()) {
            TemporaryCountClass row;
            const double startTime = records.field(QStringLiteral("DateTimeStamp")).asDateTime();
            setTimes(row, startTime, DateTime(startTime).addHours(1).value());
            DateTime day = DateTime(startTime).datePart();
            const DateTime::Parts parts = DateTime(startTime).decode();
            // Hours before the reset count toward the previous day: with a reset at 06:30, an hour
            // starting at 05:00 (300 < 390) takes the previous date as StartDay, while a reset at
            // 0:00 never shifts the day.
            if ((resetHour > 0 || resetMinute > 0) && parts.hour * 60 + parts.minute < resetMinutes)
                day = day.addDays(-1);
            row.StartDay = day.value();
            row.LocationKey = records.field(QStringLiteral("Key")).asInt();
            row.LocationID = records.field(QStringLiteral("ID")).asText();
            row.LocationName = records.field(QStringLiteral("Name")).asText();
            row.DisplayText = DateTime(startTime).format(QStringLiteral("yyyy-mm-dd hh:nn"));
            row.Level = level;
            row.HasReportData = true;
            row.ChannelCount = 2;
            row.HasCounts = true;
            // Counts and reference are read in their own try, so a failing hour is left out
            // without ending the loop.
            try {
                row.Counts[0][0] = records.field(QStringLiteral("In")).asInt();
                row.Counts[0][1] = records.field(QStringLiteral("Out")).asInt();
                const double reference = referenceTime(records);
                if (row.EndDateTime > reference)
                    row.Complete = false;
                if (row.StartDateTime < reference)
                    row.HasCounts = true;
                rows.push_back(row);
            } catch (const DbError&) {
                // The hour is left out; the rest of the period still loads.
            }
        }
    } catch (const DbError& e) {
        errorText = e.message();
        result = -1;
    }
    // Outside the try, so the connection is closed whether or not the read failed.
    closeQuietly();
    return result;
}

bool PelmDatabaseReaderClass::RebuildIndexes(const QString& tableName, QString& errorText)
{
    try {
        // The name is checked and quoted: it is the one piece of the statement that cannot be a parameter.
        const QString table = pelm::DbIdentifier::quote(tableName);
        ensureOpen();
        DbCommand command(Connection, DbCommandKind::Text,
            QStringLiteral("ALTER INDEX ALL ON ") + table + QStringLiteral(" REBUILD"));
        command.setTimeout(ReportTimeoutSeconds);
        // The statement returns no records; success means it ran without a DbError.
        command.execute();
        return true;
    } catch (const DbError& e) {
        errorText = e.message();
        return false;
    }
}
