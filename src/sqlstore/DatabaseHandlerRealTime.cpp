// The running in and out totals of devices, kept in the database: the procedures add to them and set
// them, and a client's latest cumulative totals are read and written on its first device.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "platform/DateTime.h"
#include "storage/DBDevicesClass.h"

using pelm::DbCommandKind;
using pelm::DbError;

namespace {

// The timeout for the increment and reset procedures.
constexpr int RealTimeTimeout = 30;
// The timeout for the plain-text cumulative update.
constexpr int CumulativeUpdateTimeout = 60;

// Four ? markers filled by binding order: time, in, out, then the client ID inside the sub-select.
// TOP 1 picks one device of the client that is linked through entrance, zone and site tables. A
// client with no such chain updates no row, and the call still succeeds.
const QString CumulativeUpdate = QStringLiteral(
    "UPDATE Devices SET TotalDateTimeStamp = ?, TotalIn = ?, TotalOut = ?\t"
    "WHERE DeviceKey = (SELECT DISTINCT TOP 1 d.DeviceKey\t"
    "FROM [Devices] d, [PhysicalDeviceClients] p, [EntranceDevices] ed, [Entrances] e, [ZoneEntrances] ze, "
    "[Zones] z, [Sites] s\t"
    "WHERE d.PhysicalDeviceClientKey = p.ClientKey\tAND p.ClientID = ?\tAND ed.DeviceKey = d.DeviceKey\t"
    "AND e.EntranceKey = ed.EntranceKey\tAND ze.EntranceKey = e.EntranceKey\tAND ze.ZoneKey = z.ZoneKey\t"
    "AND z.SiteKey = s.SiteKey)");

} // namespace

bool DatabaseHandler::IncrementRealTimeCounts(
    int deviceKey, int in, int out, double updateTime, double dayTotalResetTime, QString& errorText)
{
    // Connects first, then hands off; a caller that already holds the connection can call the
    // Connected variant directly.
    if (!EnsureConnected(errorText))
        return false;
    return IncrementRealTimeCountsConnected(deviceKey, in, out, updateTime, dayTotalResetTime, errorText);
}

bool DatabaseHandler::IncrementRealTimeCountsConnected(
    int deviceKey, int in, int out, double updateTime, double dayTotalResetTime, QString& errorText)
{
    // A zero key is refused before any call, and errorText is left as it was.
    if (deviceKey == 0)
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("RealTimeIncRegional"), RealTimeTimeout);
        AddInteger(*command, QStringLiteral("@int_DeviceKey"), deviceKey);
        AddInteger(*command, QStringLiteral("@int_In"), in);
        AddInteger(*command, QStringLiteral("@int_Out"), out);
        AddDateTime(*command, QStringLiteral("@dt_UpdateTime"), updateTime);
        AddDateTime(*command, QStringLiteral("@dt_dayTotalResetTime"), dayTotalResetTime);
        // No error parameters are bound, so only a thrown DbError signals failure.
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::ResetRealTimeCounts(int deviceKey, int in, int out, double updateTime, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    // Checked after connecting, so a zero key still opens a connection when none was open.
    if (deviceKey == 0)
        return false;
    try {
        auto command = NewCommand(
            MainConnection, DbCommandKind::StoredProcedure, QStringLiteral("RealTimeResetRegional"), RealTimeTimeout);
        AddInteger(*command, QStringLiteral("@int_DeviceKey"), deviceKey);
        AddInteger(*command, QStringLiteral("@int_In"), in);
        AddInteger(*command, QStringLiteral("@int_Out"), out);
        AddDateTime(*command, QStringLiteral("@dt_UpdateTime"), updateTime);
        command->execute();
        return true;
    } catch (const DbError& e) {
        FailCall(e, errorText);
    }
    return false;
}

bool DatabaseHandler::GetLatestCumulativeRealTimeCounts(
    const QString& clientId, const QString&, const QString&, double& time, int& in, int& out)
{
    // The two unnamed text arguments are not used; siteId, siteName and scratch are filled by
    // GetDeviceByClient and then dropped.
    DBDevicesClass device;
    QString siteId;
    QString siteName;
    QString scratch;
    // On failure, time, in and out keep their earlier values.
    if (!GetDeviceByClient(clientId, device, siteId, siteName, scratch))
        return false;
    time = device.TotalDateTimeStamp;
    in = device.TotalIn;
    out = device.TotalOut;
    return true;
}

bool DatabaseHandler::SetLatestCumulativeRealTimeCounts(
    const QString& clientId, const QString&, const QString&, double time, int in, int out)
{
    // A connection failure's text lands in scratch and is lost; the caller only sees false.
    QString scratch;
    if (!EnsureConnected(scratch))
        return false;
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::Text, CumulativeUpdate, CumulativeUpdateTimeout);
        // Whole seconds, as a text the server converts alike under every login language.
        AddText(*command, QStringLiteral("TotalDateTimeStamp"), sqlstore::dateTimeText(time));
        AddInteger(*command, QStringLiteral("TotalIn"), in);
        AddInteger(*command, QStringLiteral("TotalOut"), out);
        // Fills the fourth marker, the one inside the sub-select, so it must be bound last.
        AddText(*command, QStringLiteral("ClientID"), clientId);
        command->execute();
        return true;
    } catch (const DbError&) {
        // No caller waits for a reason; the connection stays as it is.
    }
    return false;
}
