// Signage systems, their players and heartbeat systems: plain statements on three tables, every value
// bound, every time written to the whole second. Failures keep the connection and say which table.
#include "sqlstore/DatabaseHandler.h"
#include "sqlstore/SqlStoreFields.h"

#include "platform/DateTime.h"

#include <cmath>

using pelm::DbCommandKind;
using pelm::DbError;
using pelm::DbValue;

namespace {

// The timeout for every statement in this file.
constexpr int SignageTimeout = 60;

// The binding order for ScalaSystems. SetScalaSystem's ten values follow this order one for one,
// and both statement builders emit markers in it.
const QString SystemColumns[]
    = { QStringLiteral("Name"), QStringLiteral("URL"), QStringLiteral("Username"), QStringLiteral("Password"),
          QStringLiteral("LastConnectionTime"), QStringLiteral("LastConnectionStatus"), QStringLiteral("PlayerCount"),
          QStringLiteral("ScalaName"), QStringLiteral("ScalaVersion"), QStringLiteral("ScalaReleaseDate") };

// Thirty-four columns. SetScalaPlayer's value list must follow this order one for one, with
// PlayerKey added last for an update.
const QString PlayerColumns[] = { QStringLiteral("Name"), QStringLiteral("ID"), QStringLiteral("UUID"),
    QStringLiteral("Enabled"), QStringLiteral("MAC"), QStringLiteral("Type"), QStringLiteral("PlayerActive"),
    QStringLiteral("OverrideStatus"), QStringLiteral("Parent"), QStringLiteral("LastConnection"),
    QStringLiteral("ConnectionCount"), QStringLiteral("LastFailedConnection"), QStringLiteral("LastErrorMessage"),
    QStringLiteral("State"), QStringLiteral("StateActive"), QStringLiteral("LastReportedStr"),
    QStringLiteral("LastBootedStr"), QStringLiteral("LastReported"), QStringLiteral("LastBooted"),
    QStringLiteral("PlanState"), QStringLiteral("InventoryCompleted"), QStringLiteral("IP"), QStringLiteral("Host"),
    QStringLiteral("ReleaseString"), QStringLiteral("BannerName"), QStringLiteral("BuildDate"),
    QStringLiteral("BuildLanguage"), QStringLiteral("MetaData"), QStringLiteral("SiteName"), QStringLiteral("Postcode"),
    QStringLiteral("PhoneNumber"), QStringLiteral("Country"), QStringLiteral("Latitude"), QStringLiteral("Longitude") };

// "INSERT INTO [dbo].[T] ([A], [B]) VALUES (?, ?) SELECT SCOPE_IDENTITY()"
template <size_t N> QString insertStatement(const QString& table, const QString (&columns)[N])
{
    QStringList names;
    QStringList markers;
    for (const QString& column : columns) {
        names << u'[' + column + u']';
        markers << QStringLiteral("?");
    }
    // The trailing SELECT SCOPE_IDENTITY() makes the insert return one row holding the new
    // identity, which is why writeRow opens an insert rather than executing it.
    return QStringLiteral("INSERT INTO [dbo].[") + table + QStringLiteral("] (") + names.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + markers.join(QStringLiteral(", "))
        + QStringLiteral(") SELECT SCOPE_IDENTITY()");
}

// "UPDATE [dbo].[T] SET [A] = ?, [B] = ? WHERE Key = ?"
template <size_t N> QString updateStatement(const QString& table, const QString (&columns)[N], const QString& key)
{
    // The key marker comes after all the column markers, so the caller appends the key value last.
    QStringList sets;
    for (const QString& column : columns)
        sets << u'[' + column + QStringLiteral("] = ?");
    return QStringLiteral("UPDATE [dbo].[") + table + QStringLiteral("] SET ") + sets.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ?");
}

// The time as the tables keep it: to the whole second, the milliseconds dropped.
DbValue wholeSecond(double time)
{
    // The time is a day count with a fraction; times 86400 gives seconds, and 1e-6 lifts a value
    // lying just under a whole second before floor. Example: half a day plus 0.75 s gives
    // 43200.75, which floors to 43200 and then to 0.5; 43199.9999999 becomes 43200.
    const double seconds = std::floor(time * 86400.0 + 1e-6);
    return DbValue::dateTime(seconds / 86400.0);
}

double timeOrZero(const pelm::DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    // A NULL column gives 0.0 without calling asDateTime.
    return field.isNull() ? 0.0 : field.asDateTime();
}

int numberOrZero(const pelm::DbRecordSet& rows, const QString& column)
{
    const pelm::DbField field = rows.field(column);
    return field.isNull() ? 0 : field.asInt();
}

// The metadata list as one text: items separated by "|" only; an item holding "|" or a double quote is
// written in double quotes with its inner quotes doubled.
QString joinMetaData(const QStringList& items)
{
    QStringList parts;
    for (const QString& item : items) {
        // Example: {a, b|c, say "hi"} becomes a|"b|c"|"say ""hi""".
        if (item.contains(u'|') || item.contains(u'"')) {
            QString quoted = item;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << u'"' + quoted + u'"';
        } else {
            parts << item;
        }
    }
    // An empty list gives an empty text. So does a list of one empty item, which therefore reads
    // back as no items.
    return parts.join(u'|');
}

QStringList splitMetaData(const QString& text)
{
    QStringList items;
    // An empty text means no items, not one empty item.
    if (text.isEmpty())
        return items;
    QString item;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        item.clear();
        // A quoted item runs to the next lone quote, and a doubled quote inside it stands for one;
        // a quote left open takes the rest of the text.
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    // Past the closing quote, anything before the next | is appended to the item
                    // unquoted: "a"b|c gives {ab, c}.
                    ++i;
                    break;
                }
                item += text[i++];
            }
        }
        while (i < n && text[i] != u'|')
            item += text[i++];
        items << item;
        // A trailing | yields a final empty item: a| gives {a, empty}.
        if (i >= n)
            break;
        ++i; // the delimiter
    }
    return items;
}

// A read player carries the table's 'Y' or 'N'; a caller may also have set "true".
QString completedFlag(const QString& inventoryCompleted)
{
    // Any other text, empty included, is stored as 'N'.
    return inventoryCompleted == QStringLiteral("true") || inventoryCompleted == QStringLiteral("Y")
        ? QStringLiteral("Y")
        : QStringLiteral("N");
}

// Runs an insert that ends with SELECT SCOPE_IDENTITY() or an update; after an insert the new key goes to
// key. The two failure prefixes name the table.
bool writeRow(DatabaseHandler& store, const QString& statementText, bool inserting, const std::vector<DbValue>& values,
    int& key, const QString& table, QString& errorText)
{
    // rows points into the set that open() returned on command, so command is declared here to
    // outlive the first try.
    std::unique_ptr<pelm::DbCommand> command;
    pelm::DbRecordSet* rows = nullptr;
    try {
        command = DatabaseHandler::NewCommand(store.MainConnection, DbCommandKind::Text, statementText, SignageTimeout);
        int marker = 0;
        for (const DbValue& value : values) {
            // Markers are named p1, p2 and so on in value order; the statement text holds only ?,
            // so order alone matches values to markers.
            const QString name = QStringLiteral("p%1").arg(++marker);
            // Each value's kind chooses the binder, and any kind other than text or time goes to
            // AddInteger.
            if (value.kind() == DbValue::Kind::Text)
                DatabaseHandler::AddText(*command, name, value.toText());
            else if (value.kind() == DbValue::Kind::DateTime)
                DatabaseHandler::AddDateTime(*command, name, value);
            else
                DatabaseHandler::AddInteger(*command, name, value);
        }
        // An insert must be opened to get the identity row; an update only needs execute.
        if (inserting)
            rows = &command->open();
        else
            command->execute();
    } catch (const DbError& e) {
        // The connection is kept, and only the message with the table name is set.
        errorText = QStringLiteral("Exception writing to %1 table. ").arg(table) + e.message();
        return false;
    }
    if (!inserting)
        return true;
    try {
        // With no row or column, key keeps its value (0 for an insert), and the call still answers
        // true.
        if (rows->recordCount() > 0 && rows->columnCount() > 0) {
            rows->first();
            // For an insert this writes the new identity into the caller's ScalaKey or PlayerKey.
            key = rows->field(0).asInt();
        }
        return true;
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception reading identity from %1 table. ").arg(table) + e.message();
    }
    return false;
}

} // namespace

bool DatabaseHandler::GetScalaSystems(ScalaSystemList& systems, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    std::unique_ptr<pelm::DbCommand> command;
    pelm::DbRecordSet* rows = nullptr;
    try {
        command = NewCommand(
            MainConnection, DbCommandKind::Text, QStringLiteral("select * from ScalaSystems"), SignageTimeout);
        // Opening and reading are split into two tries so the error text says which step failed.
        rows = &command->open();
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception opening ScalaSystems table. ") + e.message();
        return false;
    }
    try {
        for (rows->first(); !rows->eof(); rows->next()) {
            // Appended only when the whole row was read.
            ScalaSystemClass system;
            system.ScalaKey = rows->field(QStringLiteral("ScalaKey")).asInt();
            system.Name = sqlstore::textOrEmpty(*rows, QStringLiteral("Name"));
            system.URL = sqlstore::textOrEmpty(*rows, QStringLiteral("URL"));
            system.Username = sqlstore::textOrEmpty(*rows, QStringLiteral("Username"));
            system.Password = sqlstore::textOrEmpty(*rows, QStringLiteral("Password"));
            system.LastConnectionTime = timeOrZero(*rows, QStringLiteral("LastConnectionTime"));
            system.LastConnectionStatus = sqlstore::textOrEmpty(*rows, QStringLiteral("LastConnectionStatus"));
            // PlayerCount, ScalaName, ScalaVersion and ScalaReleaseDate are written by
            // SetScalaSystem but not read here. Players stays empty until GetScalaPlayers is
            // called with this list.
            systems.push_back(std::move(system));
        }
        return true;
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception reading from ScalaSystems table. ") + e.message();
    }
    return false;
}

bool DatabaseHandler::SetScalaSystem(ScalaSystemClass& system, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    // A zero key means a new row; writeRow then stores the new identity in system.ScalaKey.
    const bool inserting = system.ScalaKey == 0;
    // PlayerCount comes from the size of the Players list in memory, not from the table.
    std::vector<DbValue> values { system.Name, system.URL, system.Username, system.Password,
        wholeSecond(system.LastConnectionTime), system.LastConnectionStatus, int(system.Players.size()),
        system.ScalaName, system.ScalaVersion, system.ScalaReleaseDate };
    // An update binds the key last, for the WHERE marker.
    if (!inserting)
        values.push_back(system.ScalaKey);
    const QString statement = inserting
        ? insertStatement(QStringLiteral("ScalaSystems"), SystemColumns)
        : updateStatement(QStringLiteral("ScalaSystems"), SystemColumns, QStringLiteral("ScalaKey"));
    return writeRow(*this, statement, inserting, values, system.ScalaKey, QStringLiteral("ScalaSystems"), errorText);
}

bool DatabaseHandler::GetScalaPlayers(ScalaSystemList& systems, int parentKey, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    std::unique_ptr<pelm::DbCommand> command;
    pelm::DbRecordSet* rows = nullptr;
    try {
        // Parent 0 reads every player; any other key reads only that system's players.
        if (parentKey == 0) {
            command = NewCommand(
                MainConnection, DbCommandKind::Text, QStringLiteral("select * from ScalaPlayers"), SignageTimeout);
        } else {
            command = NewCommand(MainConnection, DbCommandKind::Text,
                QStringLiteral("select * from ScalaPlayers WHERE Parent = ?"), SignageTimeout);
            // Bound by order to the single marker; the parameter name does not appear in the text.
            AddInteger(*command, QStringLiteral("Parent"), parentKey);
        }
        rows = &command->open();
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception opening ScalaPlayers table. ") + e.message();
        return false;
    }
    try {
        for (rows->first(); !rows->eof(); rows->next()) {
            const auto text
                = [&](const char* column) { return sqlstore::textOrEmpty(*rows, QString::fromLatin1(column)); };
            // OverrideStatus is written by SetScalaPlayer but not read here, so it keeps its
            // default.
            ScalaPlayerClass player;
            player.Latitude = QStringLiteral("0.0");
            player.Longitude = QStringLiteral("0.0");
            player.PlayerKey = rows->field(QStringLiteral("PlayerKey")).asInt();
            player.Name = text("Name");
            player.ID = text("ID");
            player.UUID = text("UUID");
            // Only an exact 'Y' counts as enabled; SetScalaPlayer writes 'Y' or 'N' back.
            player.Enabled = text("Enabled") == QStringLiteral("Y");
            player.MAC = text("MAC");
            player.Type = text("Type");
            player.PlayerActive = text("PlayerActive");
            player.Parent = rows->field(QStringLiteral("Parent")).asInt();
            player.LastConnection = timeOrZero(*rows, QStringLiteral("LastConnection"));
            player.ConnectionCount = numberOrZero(*rows, QStringLiteral("ConnectionCount"));
            player.LastFailedConnection = timeOrZero(*rows, QStringLiteral("LastFailedConnection"));
            player.LastErrorMessage = text("LastErrorMessage");
            player.State = text("State");
            player.StateActive = text("StateActive");
            player.LastReportedStr = text("LastReportedStr");
            player.LastBootedStr = text("LastBootedStr");
            player.LastReported = timeOrZero(*rows, QStringLiteral("LastReported"));
            player.LastBooted = timeOrZero(*rows, QStringLiteral("LastBooted"));
            player.PlanState = text("PlanState");
            player.InventoryCompleted = text("InventoryCompleted");
            player.IP = text("IP");
            player.Host = text("Host");
            player.ReleaseString = text("ReleaseString");
            player.BannerName = text("BannerName");
            player.BuildDate = text("BuildDate");
            player.BuildLanguage = text("BuildLanguage");
            player.PhoneNumber = text("PhoneNumber");
            player.Postcode = text("Postcode");
            player.SiteName = text("SiteName");
            player.Country = text("Country");
            player.Latitude = text("Latitude");
            player.Longitude = text("Longitude");
            // splitMetaData undoes the quoting of joinMetaData.
            player.MetaData = splitMetaData(text("MetaData"));
            // Attached to the first system of its parent key; a player of no listed system is not kept.
            for (ScalaSystemClass& system : systems) {
                if (system.ScalaKey != player.Parent)
                    continue;
                player.ParentName = system.Name;
                player.ParentURL = system.URL;
                player.ParentUsername = system.Username;
                player.ParentPassword = system.Password;
                // The moved-from player is not touched again, because the loop breaks at once and
                // the next row builds a new one.
                system.Players.push_back(std::move(player));
                break;
            }
        }
        // A row that throws ends the read: it and every later row are dropped, while players
        // attached before it stay in systems.
        return true;
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception reading from ScalaPlayers table. ") + e.message();
    }
    return false;
}

bool DatabaseHandler::SetScalaPlayer(ScalaPlayerClass& player, QString& errorText)
{
    if (!EnsureConnected(errorText))
        return false;
    const bool inserting = player.PlayerKey == 0;
    // Enabled is written as 'Y' or 'N', InventoryCompleted through completedFlag and MetaData
    // through joinMetaData, and all four times are cut to the whole second.
    std::vector<DbValue> values { player.Name, player.ID, player.UUID,
        player.Enabled ? QStringLiteral("Y") : QStringLiteral("N"), player.MAC, player.Type, player.PlayerActive,
        player.OverrideStatus, player.Parent, wholeSecond(player.LastConnection), player.ConnectionCount,
        wholeSecond(player.LastFailedConnection), player.LastErrorMessage, player.State, player.StateActive,
        player.LastReportedStr, player.LastBootedStr, wholeSecond(player.LastReported), wholeSecond(player.LastBooted),
        player.PlanState, completedFlag(player.InventoryCompleted), player.IP, player.Host, player.ReleaseString,
        player.BannerName, player.BuildDate, player.BuildLanguage, joinMetaData(player.MetaData), player.SiteName,
        player.Postcode, player.PhoneNumber, player.Country, player.Latitude, player.Longitude };
    if (!inserting)
        values.push_back(player.PlayerKey);
    const QString statement = inserting
        ? insertStatement(QStringLiteral("ScalaPlayers"), PlayerColumns)
        : updateStatement(QStringLiteral("ScalaPlayers"), PlayerColumns, QStringLiteral("PlayerKey"));
    return writeRow(*this, statement, inserting, values, player.PlayerKey, QStringLiteral("ScalaPlayers"), errorText);
}

bool DatabaseHandler::SetHeartbeatSystem(const QString& systemGuid, const QString& systemName,
    const QString& machineGuid, const QString& owner, double timeUtc, double receiveTimeUtc, QString& errorText)
{
    // @@ROWCOUNT of the SELECT picks the branch. Existing rows for the GUID are all updated by the
    // UPDATE's WHERE, and no row leads to one insert.
    if (!EnsureConnected(errorText))
        return false;
    // The row of the system is updated when there is one, inserted otherwise.
    static const QString Batch = QStringLiteral(
        "SELECT TOP(1) [Identity] FROM HeartbeatSystems WHERE SystemGUID = ? IF(@@ROWCOUNT > 0) BEGIN UPDATE "
        "HeartbeatSystems SET SystemName = ?, MachineGUID = ?, TimeUTC = ?, [Message] = '', Owner = ?, ReceiveUTC = ? "
        "WHERE SystemGUID = ? END ELSE BEGIN INSERT INTO HeartbeatSystems (SystemGUID, SystemName, MachineGUID, "
        "TimeUTC, [Message], Owner, ReceiveUTC) VALUES (?, ?, ?, ?, '', ?, ?) END");
    // Both times are cut to the second once and reused in both branches.
    const DbValue time = wholeSecond(timeUtc);
    const DbValue received = wholeSecond(receiveTimeUtc);
    // Thirteen values, one per marker in batch order: the GUID for the SELECT, five for the
    // UPDATE's SET, the GUID for its WHERE, then the GUID and the same five for the INSERT.
    // Message is a literal '' in both branches, not bound.
    const std::vector<DbValue> values { systemGuid, systemName, machineGuid, time, owner, received, systemGuid,
        systemGuid, systemName, machineGuid, time, owner, received };
    try {
        auto command = NewCommand(MainConnection, DbCommandKind::Text, Batch, SignageTimeout);
        int marker = 0;
        for (const DbValue& value : values) {
            const QString name = QStringLiteral("p%1").arg(++marker);
            // Only texts and times occur in this list, so anything that is not a time is bound as
            // text.
            if (value.kind() == DbValue::Kind::DateTime)
                AddDateTime(*command, name, value);
            else
                AddText(*command, name, value.toText());
        }
        command->execute();
        // True whether the batch updated or inserted; which of the two happened is not reported.
        return true;
    } catch (const DbError& e) {
        errorText = QStringLiteral("Exception writing to HeartbeatSystems table. ") + e.message();
    }
    return false;
}
