// Two read-only lookups that start from a counting client's id: the client's first device that is linked
// through an entrance and a zone to a site, and one interval row of a device's flow table. Neither drops
// the connection after a failure.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "core/TemporaryCountClass.h"
#include "platform/DateTime.h"
#include "storage/DBDevicesClass.h"

using pelm::DbCommandKind;
using pelm::DbError;
using pelm::DbRecordSet;

namespace {

// Both lookups share the same 60-second time-out.
constexpr int LookupTimeout = 60;

// A device shows up only when it is linked to a site through an entrance and a zone. With no ORDER
// BY, the server decides which device comes first when several qualify.
const QString DeviceByClientQuery = QStringLiteral(
    "SELECT DISTINCT TOP 1 d.*, p.ClientKey, p.ClientBlacklisted, s.SiteID, s.SiteName\t"
    "FROM [Devices] d, [PhysicalDeviceClients] p, [EntranceDevices] ed, [Entrances] e, [ZoneEntrances] ze, "
    "[Zones] z, [Sites] s\t"
    "WHERE d.PhysicalDeviceClientKey = p.ClientKey\tAND p.ClientID = ?\tAND ed.DeviceKey = d.DeviceKey\t"
    "AND e.EntranceKey = ed.EntranceKey\tAND ze.EntranceKey = e.EntranceKey\tAND ze.ZoneKey = z.ZoneKey\t"
    "AND z.SiteKey = s.SiteKey");

// This subquery replaces the device key's "?" when no key is given; its own "?" takes the client
// id.
const QString FirstDeviceOfClient = QStringLiteral("(SELECT DISTINCT TOP 1 d.DeviceKey FROM Devices d, "
                                                   "PhysicalDeviceClients p\tWHERE d.PhysicalDeviceClientKey = "
                                                   "p.ClientKey\tAND p.ClientID = ?)");

// A missing column raises DbError, and both lookups catch it around their reads.
int numberOrZero(const DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? 0 : field.asInt();
}

QString textOrEmpty(const DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? QString() : field.asText();
}

double timeOrZero(const DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? 0.0 : field.asDateTime();
}

// Only an upper-case "Y" means yes in these columns.
bool exactlyYes(const DbRecordSet& rows, const QString& column) { return textOrEmpty(rows, column) == u"Y"; }

} // namespace

bool DatabaseHandler::GetDeviceByClient(
    const QString& clientId, DBDevicesClass& device, QString& siteId, QString& siteName, QString& errorText)
{
    // On failure, EnsureConnected has already filled errorText with the reason.
    if (!EnsureConnected(errorText))
        return false;
    std::unique_ptr<pelm::DbCommand> query;
    DbRecordSet* rows = nullptr;
    try {
        query = NewCommand(MainConnection, DbCommandKind::Text, DeviceByClientQuery, LookupTimeout);
        AddText(*query, QStringLiteral("ClientID"), clientId);
        // A failure here is reported in errorText, but the main connection stays open.
        rows = &query->open();
    } catch (const DbError& e) {
        errorText = e.message();
        return false;
    }
    // No matching device gives false with an empty error text, because EnsureConnected cleared it.
    if (rows->recordCount() == 0)
        return false;
    try {
        rows->first();
        siteId = textOrEmpty(*rows, QStringLiteral("SiteID"));
        siteName = textOrEmpty(*rows, QStringLiteral("SiteName"));
        device.DeviceKey = numberOrZero(*rows, QStringLiteral("DeviceKey"));
        device.DeviceID = textOrEmpty(*rows, QStringLiteral("DeviceID"));
        device.DeviceName = textOrEmpty(*rows, QStringLiteral("DeviceName"));
        device.DisplayName = textOrEmpty(*rows, QStringLiteral("DisplayName"));
        device.DeviceType = numberOrZero(*rows, QStringLiteral("DeviceType"));
        device.PhysicalDeviceClientKey = numberOrZero(*rows, QStringLiteral("ClientKey"));
        device.Active = exactlyYes(*rows, QStringLiteral("Active"));
        device.Blacklisted = exactlyYes(*rows, QStringLiteral("ClientBlacklisted"));
        device.Orphan = exactlyYes(*rows, QStringLiteral("Orphan"));
        device.TotalIn = numberOrZero(*rows, QStringLiteral("TotalIn"));
        device.TotalOut = numberOrZero(*rows, QStringLiteral("TotalOut"));
        device.TotalDateTimeStamp = timeOrZero(*rows, QStringLiteral("TotalDateTimeStamp"));
        device.DayTotalIn = numberOrZero(*rows, QStringLiteral("DayTotalIn"));
        device.DayTotalOut = numberOrZero(*rows, QStringLiteral("DayTotalOut"));
        device.DayTotalLastReset = timeOrZero(*rows, QStringLiteral("DayTotalLastReset"));
        device.DayTotalLastUpdate = timeOrZero(*rows, QStringLiteral("DayTotalLastUpdate"));
        device.DayTotalResetTime = timeOrZero(*rows, QStringLiteral("DayTotalResetTime"));
        // Databases older than the time-zone column leave the caller's zone in place.
        if (rows->hasField(QStringLiteral("Timezone"))) {
            const pelm::DbField zone = rows->field(QStringLiteral("Timezone"));
            // A NULL zone becomes "default"; a database without the column leaves the caller's
            // value untouched.
            device.Timezone = zone.isNull() ? QStringLiteral("default") : zone.asText();
        }
        return true;
    } catch (const DbError&) {
        // What was read before the failing column stays; the caller hears only the result.
    }
    // Fields read before the failing column keep their new values, so the device may be partly
    // filled.
    return false;
}

bool DatabaseHandler::GetLatestFlow(const QString& clientId, int deviceKey, double time, bool matchStart,
    bool latestOfDay, Brindlecot::TemporaryCountClass& row, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    const pelm::DateTime at(time);
    QString statement = QStringLiteral("SELECT TOP 1 * FROM Flow WHERE ");
    QStringList times;
    if (latestOfDay) {
        // A half-open day range: for a time of 45000.75, datePart gives 45000, and the bound
        // values are 45001 and then 45000, in the order of the two "?".
        statement += QStringLiteral("StartDateTime < ? AND StartDateTime >= ? ");
        const pelm::DateTime day = at.datePart();
        times << sqlstore::dateTimeText(day.value() + 1.0) << sqlstore::dateTimeText(day.value());
    } else {
        // Outside latest-of-day mode, the row must match the interval's start or end exactly.
        statement += matchStart ? QStringLiteral("StartDateTime = ? ") : QStringLiteral("EndDateTime = ? ");
        times << sqlstore::dateTimeText(at.value());
    }
    statement += QStringLiteral(" AND DeviceKey = ");
    statement += deviceKey == 0 ? FirstDeviceOfClient : QStringLiteral("?");
    // Only latest-of-day mode sorts, taking the day's last interval; an exact match takes
    // whichever row the server returns first.
    if (latestOfDay)
        statement += QStringLiteral(" ORDER BY StartDateTime DESC");

    std::unique_ptr<pelm::DbCommand> query;
    DbRecordSet* rows = nullptr;
    try {
        // Parameters are added in the order their "?" marks appear in the statement: the times
        // first, then the device key, or the client id of the subquery.
        query = NewCommand(MainConnection, DbCommandKind::Text, statement, LookupTimeout);
        // The times travel in the statement's own text form, so an interval matches to the second.
        for (int i = 0; i < times.size(); ++i)
            AddText(*query, QStringLiteral("Time%1").arg(i + 1), times[i]);
        if (deviceKey == 0)
            AddText(*query, QStringLiteral("ClientID"), clientId);
        else
            AddInteger(*query, QStringLiteral("DeviceKey"), deviceKey);
        rows = &query->open();
        // No interval row gives false with an empty error text.
        if (rows->recordCount() == 0)
            return false;
        rows->first();
        row.StartDateTime = rows->field(QStringLiteral("StartDateTime")).asDateTime();
        row.StartUnixTime = pelm::DateTime(row.StartDateTime).toUnixTime();
        row.EndDateTime = rows->field(QStringLiteral("EndDateTime")).asDateTime();
        row.EndUnixTime = pelm::DateTime(row.EndDateTime).toUnixTime();
        row.ChannelCount = 2;
        // The reported in and out counts fill the first two cells of the first row of Counts.
        row.Counts[0][0] = rows->field(QStringLiteral("InReported")).asInt();
        row.Counts[0][1] = rows->field(QStringLiteral("OutReported")).asInt();
        row.HasCounts = true;
        // The key comes from the row, so when no device key was given it is the key of the
        // client's first device.
        row.LocationKey = rows->field(QStringLiteral("DeviceKey")).asInt();
        return true;
    } catch (const DbError& e) {
        // The error is reported, but the main connection stays open for the next call.
        errorText = e.message();
    }
    return false;
}
