// Output procedures: counts handed over to other systems through stored procedures of the database, whose
// rows are shaped by the kind of output that the procedure's name shows.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "platform/db/DbIdentifier.h"

#include <cmath>

using pelm::DbCommandKind;
using pelm::DbDirection;
using pelm::DbError;
using pelm::DbType;
using pelm::DbValue;

namespace {

// Command timeouts for reading output, marking it processed and the ANPR procedure.
// DefaultAnprInterval replaces an interval that is not positive.
constexpr int OutputTimeout = 1800;
constexpr int MarkTimeout = 300;
constexpr int AnprTimeout = 1200;
constexpr int DefaultAnprInterval = 60;
// Milliseconds in a day, used to turn the fractional part of a date into a time of day. Noon is
// 43,200,000.
constexpr qint64 MsPerDay = 86400000;
constexpr qint64 Noon = MsPerDay / 2;

enum class OutputKind { None, Checkpoint, Basro, Prodco, OutputType1, Futura };

// The first kind word found in the upper-cased name decides.
OutputKind outputKind(const QString& upperName)
{
    if (upperName.contains(QStringLiteral("CHECKPOINT")))
        return OutputKind::Checkpoint;
    if (upperName.contains(QStringLiteral("BASRO")))
        return OutputKind::Basro;
    if (upperName.contains(QStringLiteral("PRODCO")))
        return OutputKind::Prodco;
    // The hourly-by-last-update procedures are read as OutputType1 even without OUTPUTTYPE1 in
    // their name.
    if (upperName.contains(QStringLiteral("OUTPUTTYPE1"))
        || upperName.contains(QStringLiteral("OUTPUTFLOWHOURLYBYLASTUPDATE")))
        return OutputKind::OutputType1;
    if (upperName.contains(QStringLiteral("FUTURA")))
        return OutputKind::Futura;
    return OutputKind::None;
}

// The whole part of a date value is its day. trunc rounds toward zero, so the time of day is
// dropped.
double wholeDay(double time) { return std::trunc(time); }

// These are the characters that make siteIdText wrap an id in quotes: space, comma, double quote
// and control characters below 0x20.
bool hasQuotingCharacter(const QString& item)
{
    for (const QChar c : item) {
        if (c == u' ' || c == u',' || c == u'"' || c.unicode() < 0x20)
            return true;
    }
    return false;
}

// The name becomes the procedure the command calls, so it is checked before any command is built.
// When it fails, errorText holds the fixed explanation and the caller returns false.
bool invalidProcedure(const QString& name, QString& errorText)
{
    if (pelm::DbIdentifier::isValid(name, true))
        return false;
    errorText = QStringLiteral("Invalid output procedure name: letters, digits and _ @ # $ only, with an optional ;n.");
    return true;
}

// The procedures take the site ids as one text; NULL for none.
void addSiteIds(pelm::DbCommand& command, const QStringList& siteIds)
{
    if (siteIds.isEmpty()) {
        // An empty list is sent as a NULL text of declared size 16 instead of an empty string.
        command.addParameter(QStringLiteral("@vc_SiteIDs"), DbType::Text, DbDirection::Input, 16, DbValue());
        return;
    }
    DatabaseHandler::AddText(command, QStringLiteral("@vc_SiteIDs"), sqlstore::siteIdText(siteIds));
}

// Days up to 10 January 1900 stand for "no date".
void addPeriodDate(pelm::DbCommand& command, const QString& name, double time)
{
    // For example, 0.0 and 10.9 are both sent as NULL, while 11.0 is sent as given.
    DatabaseHandler::AddDateTime(command, name, wholeDay(time) <= 10 ? DbValue() : DbValue(time), 16);
}

void addCode(pelm::DbCommand& command, const QString& name, const QString& value)
{
    // The one-character action and mark codes such as "R", "X" or the caller's mark value.
    command.addParameter(name, DbType::Text, DbDirection::Input, 1, DbValue(value));
}

bool declares(const QStringList& names, const QString& parameter)
{
    // Declared parameter names are compared without case, so "@INT_ALLDEVICES" matches.
    return names.contains(parameter, Qt::CaseInsensitive);
}

// The last record of the list that the predicate accepts, or a new one appended by make.
template <typename Match, typename Make>
OutputDeviceDayClass& mergeRecord(OutputDeviceDayList& days, Match match, Make make)
{
    // Searching from the back returns the most recently added match. Callers use the returned
    // record before the next merge can append to the list.
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        if (match(*it))
            return *it;
    }
    days.push_back(make());
    return days.back();
}

} // namespace

// For example, ["A1", "B 2", "C\"D"] becomes A1,"B 2","C""D". An empty list gives an empty text.
QString sqlstore::siteIdText(const QStringList& siteIds)
{
    QStringList parts;
    for (const QString& id : siteIds) {
        if (hasQuotingCharacter(id)) {
            QString quoted = id;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << u'"' + quoted + u'"';
        } else {
            parts << id;
        }
    }
    return parts.join(u',');
}

// Moves a row to the next or previous day when the business day starts at a time other than
// midnight. A dayStartTime of 0 means midnight and changes nothing.
void sqlstore::shiftToDayStart(double dayStartTime, double& startTime, double& endTime)
{
    if (dayStartTime == 0)
        return;
    const qint64 dayStart = std::llround(dayStartTime * MsPerDay);
    const double fraction = startTime - std::trunc(startTime);
    // The row's start reduced to its hour and minute.
    const qint64 t = (std::llround(fraction * MsPerDay) / 60000) * 60000;
    // With a day start before noon, earlier rows belong to the day before. For example, a start of
    // 0.25 is 21,600,000 ms (06:00), and a row at 03:30 has t = 12,600,000 < dayStart, so both
    // times move back one day. With a start of 0.75 (18:00), a row at 19:00 moves forward one day.
    if (dayStart < Noon && t < dayStart) {
        startTime -= 1;
        endTime -= 1;
    } else if (dayStart >= Noon && t >= dayStart) {
        startTime += 1;
        endTime += 1;
    }
}

// Rows are merged into whatever days already holds, so records from an earlier call can take new
// traffic. The None kind runs the procedure and returns true while adding nothing.
bool DatabaseHandler::GetOutputData(const QString& outputName, const QStringList& siteIds, QStringList& outputLines,
    OutputDeviceDayList& days, double start, double end, bool unprocessedOnly, bool, double dayStartTime,
    int includeAll, QString& errorText)
{
    if (!EnsureConnected(errorText)) {
        // The text from EnsureConnected is replaced by a fixed message.
        errorText = QStringLiteral("Failed to connect to the database");
        return false;
    }
    Closing = false;
    if (invalidProcedure(outputName, errorText))
        return false;
    const QString upper = outputName.toUpper();
    const OutputKind kind = outputKind(upper);
    const bool hourly = upper.contains(QStringLiteral("OUTPUTFLOWHOURLYBYLASTUPDATE"));
    // R asks for unprocessed rows only and X for all. The code goes out only to names that contain
    // OUTPUTTYPE1 or FUTURA, or to PRODCO procedures that declare @vc_Action.
    const QString action = unprocessedOnly ? QStringLiteral("R") : QStringLiteral("X");
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, outputName, OutputTimeout);
        QStringList declared;
        // The result is not checked here. If the lookup fails, declared stays empty and the
        // optional parameters below are simply not sent.
        GetProcedureParameters(outputName, declared);
        addSiteIds(*command, siteIds);
        addPeriodDate(*command, QStringLiteral("@dt_StartDateTime"), start);
        addPeriodDate(*command, QStringLiteral("@dt_EndDateTime"), end);
        if (upper.contains(QStringLiteral("OUTPUTTYPE1")))
            addCode(*command, QStringLiteral("@vc_Action"), action);
        // includeAll is sent under whichever of the two names the procedure declares, or under
        // both.
        if (declares(declared, QStringLiteral("@int_AllDevices")))
            AddInteger(*command, QStringLiteral("@int_AllDevices"), includeAll);
        if (declares(declared, QStringLiteral("@int_AllEntrances")))
            AddInteger(*command, QStringLiteral("@int_AllEntrances"), includeAll);
        if (upper.contains(QStringLiteral("PRODCO")) && declares(declared, QStringLiteral("@vc_Action")))
            addCode(*command, QStringLiteral("@vc_Action"), action);
        if (upper.contains(QStringLiteral("FUTURA")))
            addCode(*command, QStringLiteral("@vc_Action"), action);

        // Busy covers only the open. The catch below clears it too, so an open that throws does
        // not leave it set.
        Busy = true;
        pelm::DbRecordSet& rows = command->open();
        Busy = false;

        const auto text
            = [&rows](const char* column) { return sqlstore::textOrEmpty(rows, QString::fromLatin1(column)); };
        const auto number = [&rows](const char* column) { return rows.field(QString::fromLatin1(column)).asInt(); };
        const auto time = [&rows](const char* column) { return rows.field(QString::fromLatin1(column)).asDateTime(); };
        const int count = rows.recordCount();
        switch (kind) {
        case OutputKind::None:
            break;
        case OutputKind::Checkpoint:
            // A checkpoint yields at most one line: the first column of the first row.
            if (count > 0 && rows.columnCount() > 0) {
                rows.first();
                outputLines << sqlstore::textOrEmpty(rows.field(0));
            }
            break;
        case OutputKind::Basro:
            for (int row = 0; row < count; ++row) {
                rows.moveTo(row);
                try {
                    const QString stamp = rows.field(QStringLiteral("DateTimeStamp")).asText();
                    const QString site = rows.field(QStringLiteral("SiteID")).asText().toUpper();
                    const int in = number("In");
                    const int out = number("Out");
                    // The stamp text is cut by position, taking characters 0 to 9 as the date and
                    // 11 to 12 as the hour. The line reads date;hour;SITE;0;in;out;0;0;
                    outputLines << stamp.mid(0, 10) + u';' + stamp.mid(11, 2) + u';' + site + QStringLiteral(";0;")
                            + QString::number(in) + u';' + QString::number(out) + QStringLiteral(";0;0;");
                } catch (const DbError&) {
                    // A row that cannot be read is left out; the others still go.
                }
            }
            break;
        case OutputKind::Prodco:
            for (int row = 0; row < count; ++row) {
                rows.moveTo(row);
                // Prodco rows merge by day, site and serial. The device comes from the first row
                // that created the record.
                const QString site = text("SiteID").toUpper();
                const QString serial = text("SerialNumber").toUpper();
                const QString device = text("Device").toUpper();
                const double stamp = time("DateTimeStamp");
                const double day = wholeDay(stamp);
                OutputDeviceDayClass& record = mergeRecord(
                    days,
                    [&](const OutputDeviceDayClass& r) {
                        return r.Day == day && r.SiteID == site && r.SerialNumber == serial;
                    },
                    [&] {
                        OutputDeviceDayClass r;
                        r.Day = day;
                        r.SiteID = site;
                        r.SerialNumber = serial;
                        r.DeviceID = device;
                        return r;
                    });
                // A Prodco name that contains neither TRAFFIC nor EVENT still creates or finds the
                // record but adds nothing to it.
                if (upper.contains(QStringLiteral("PRODCOTRAFFIC"))) {
                    OutputTrafficClass item;
                    item.EndTime = stamp;
                    item.In = number("In");
                    item.Out = number("Out");
                    record.Traffic.push_back(item);
                } else if (upper.contains(QStringLiteral("PRODCOEVENT"))) {
                    OutputEventClass item;
                    item.DateTimeStamp = stamp;
                    item.Type = number("Type");
                    item.Message = text("Message");
                    record.Events.push_back(item);
                }
            }
            break;
        case OutputKind::OutputType1:
            for (int row = 0; row < count; ++row) {
                rows.moveTo(row);
                const QString site = text("SiteID").toUpper();
                const QString siteName = text("SiteName");
                const QString siteDisplayName = text("SiteDisplayName");
                const QString externalId = text("ExternalID");
                const QString entranceName = text("EntranceName");
                const QString entranceDisplayName = text("EntranceDisplayName");
                const int entranceKey = number("EntranceKey");
                OutputTrafficClass item;
                item.StartTime = time("StartTime");
                item.EndTime = time("EndTime");
                item.In = number("In");
                item.Out = number("Out");
                // EntranceID is optional in the result, and an empty id is kept when the column is
                // absent.
                const QString entranceId
                    = rows.hasField(QStringLiteral("EntranceID")) ? text("EntranceID").toUpper() : QString();
                if (hourly)
                    item.LastUpdated = time("LastUpdated");
                // The shift comes before the day is taken. With a 06:00 day start, a 03:30 row
                // counts under the day before.
                sqlstore::shiftToDayStart(dayStartTime, item.StartTime, item.EndTime);
                const double day = wholeDay(item.StartTime);
                OutputDeviceDayClass& record = mergeRecord(
                    days,
                    [&](const OutputDeviceDayClass& r) {
                        // Only a positive entrance key merges. A key of 0 or below gives every
                        // such row a record of its own.
                        return entranceKey > 0 && r.Day == day && r.EntranceKey == entranceKey;
                    },
                    [&] {
                        OutputDeviceDayClass r;
                        r.Day = day;
                        r.SiteID = site;
                        r.SiteName = siteName;
                        r.SiteDisplayName = siteDisplayName;
                        r.ExternalID = externalId;
                        r.EntranceKey = entranceKey;
                        r.EntranceName = entranceName;
                        r.DeviceName = entranceName;
                        r.EntranceDisplayName = entranceDisplayName;
                        r.DeviceDisplayName = entranceDisplayName;
                        r.EntranceID = entranceId;
                        r.DeviceID = entranceId;
                        return r;
                    });
                (hourly ? record.HourlyTraffic : record.Traffic).push_back(item);
            }
            break;
        case OutputKind::Futura:
            for (int row = 0; row < count; ++row) {
                rows.moveTo(row);
                const QString site = text("SiteID").toUpper();
                const QString externalId = text("ExternalSiteID").toUpper();
                const QString displayName = text("DeviceDisplayName").toUpper();
                const QString deviceId = text("DeviceID").toUpper();
                OutputTrafficClass item;
                item.StartTime = time("StartDateTimeStamp");
                item.EndTime = time("EndDateTimeStamp");
                item.In = number("In");
                item.Out = number("Out");
                // All days of one device meet in one record.
                OutputDeviceDayClass& record = mergeRecord(
                    days,
                    [&](const OutputDeviceDayClass& r) {
                        // Futura records are keyed by external site and display name only and
                        // their Day is never set, so one record gathers every day of a device.
                        return r.ExternalID == externalId && r.DeviceDisplayName == displayName;
                    },
                    [&] {
                        OutputDeviceDayClass r;
                        r.ExternalID = externalId;
                        r.SiteID = site;
                        r.DeviceID = deviceId;
                        r.DeviceName = displayName;
                        r.DeviceDisplayName = displayName;
                        return r;
                    });
                record.Traffic.push_back(item);
            }
            break;
        }
        return true;
    } catch (const DbError& e) {
        errorText = QStringLiteral("Output SP Exception: ") + e.message();
        // DropConnection receives the text already built here and may add to it.
        DropConnection(errorText);
        Busy = false;
    }
    return false;
}

// The site-id list is not used; the mark always goes out with NULL site ids, so it applies to the
// whole period.
bool DatabaseHandler::MarkOutputProcessed(const QString& outputName, const QStringList&, double start, double end,
    const QString& markValue, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    if (invalidProcedure(outputName, errorText))
        return false;
    const QString upper = outputName.toUpper();
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, outputName, MarkTimeout);
        addSiteIds(*command, {});
        addPeriodDate(*command, QStringLiteral("@dt_StartDateTime"), start);
        addPeriodDate(*command, QStringLiteral("@dt_EndDateTime"), end);
        if (upper.contains(QStringLiteral("OUTPUTTYPE1")))
            addCode(*command, QStringLiteral("@vc_MarkAsProcessed"), markValue);
        if (upper.contains(QStringLiteral("PRODCO"))) {
            QStringList declared;
            // Here a failed parameter lookup leaves @vc_Action out of the call.
            if (GetProcedureParameters(outputName, declared) && declares(declared, QStringLiteral("@vc_Action")))
                addCode(*command, QStringLiteral("@vc_Action"), markValue);
        }
        if (upper.contains(QStringLiteral("FUTURA")))
            addCode(*command, QStringLiteral("@vc_Action"), markValue);
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::GetAnprOutput(const QString& procedureName, const QStringList& siteIds, OutputDeviceDayList& days,
    double start, double end, int intervalMinutes, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    if (invalidProcedure(procedureName, errorText))
        return false;
    try {
        // The procedure is optional.
        if (!ProcedureExists(procedureName))
            return false;
        auto command = NewCommand(MainConnection, DbCommandKind::StoredProcedure, procedureName, AnprTimeout);
        addSiteIds(*command, siteIds);
        addPeriodDate(*command, QStringLiteral("@dt_StartDateTime"), start);
        addPeriodDate(*command, QStringLiteral("@dt_EndDateTime"), end);
        // For example, an interval of 0 or -5 is sent as 60.
        AddInteger(*command, QStringLiteral("@Interval"), intervalMinutes > 0 ? intervalMinutes : DefaultAnprInterval);
        pelm::DbRecordSet& rows = command->open();
        // The loop walks to eof instead of using recordCount, and the record set is read without
        // first checking that it has rows.
        for (rows.first(); !rows.eof(); rows.next()) {
            const auto text
                = [&rows](const char* column) { return sqlstore::textOrEmpty(rows, QString::fromLatin1(column)); };
            const QString site = text("SiteID").toUpper();
            const QString siteName = text("SiteName");
            const QString siteDisplayName = text("SiteDisplayName");
            const QString externalId = text("SiteExternalID");
            const QString deviceId = text("DeviceID");
            const QString deviceName = text("AnprDeviceName");
            const QString displayName = text("AnprDisplayName");
            const int deviceKey = rows.field(QStringLiteral("DeviceKey")).asInt();
            OutputTrafficClass item;
            item.StartTime = rows.field(QStringLiteral("StartTime")).asDateTime();
            item.EndTime = rows.field(QStringLiteral("EndTime")).asDateTime();
            // The ANPR Value is counted as In, and Out stays at its default.
            item.In = rows.field(QStringLiteral("Value")).asInt();
            const double day = wholeDay(item.StartTime);
            OutputDeviceDayClass& record = mergeRecord(
                days,
                [&](const OutputDeviceDayClass& r) {
                    // Only a positive device key merges, by key and day. A key of 0 or below gives
                    // each row a record of its own.
                    return deviceKey > 0 && r.Day == day && r.DeviceKey == deviceKey;
                },
                [&] {
                    OutputDeviceDayClass r;
                    r.Day = day;
                    r.SiteID = site;
                    r.SiteName = siteName;
                    r.SiteDisplayName = siteDisplayName;
                    r.ExternalID = externalId;
                    r.DeviceKey = deviceKey;
                    r.EntranceID = deviceId;
                    r.DeviceID = deviceId;
                    r.EntranceName = deviceName;
                    r.DeviceName = deviceName;
                    r.EntranceDisplayName = displayName;
                    r.DeviceDisplayName = displayName;
                    return r;
                });
            record.Traffic.push_back(item);
        }
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}
