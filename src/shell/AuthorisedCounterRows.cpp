/*
 * Turns the authorised counters list into what the grid shows. Build flattens each counter into
 * one row per active device, and first trims and orders that counter's device list in place. Sort
 * reorders the counters themselves by a column's comparison, so Build has to run again afterwards,
 * because rows are copies and Shaded comes from each counter's place in the list. CellText and
 * PictureOf read a built row back as cell content, and they consult Columns to leave counter
 * fields blank on a counter's later rows. Count tallies the counters, not the rows, by their
 * state.
 */
#include "shell/AuthorisedCounterRows.h"

#include "core/NameTables.h"
#include "platform/DateTime.h"

#include <QLocale>
#include <algorithm>
#include <functional>

namespace AuthorisedCounterRows {

namespace {

    using Client = DBPhysicalDevicesAuthorisedClass;
    using Device = DBPhysicalClientAssociatedDeviceClass;

    // Upper-cases under the application's default QLocale, so the result can vary with the user's
    // locale settings.
    QString upper(const QString& text) { return QLocale().toUpper(text); }

    // Code unit by code unit, as the sorts compare.
    int compareTexts(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

    // Gives a three-way result using only operator<: -1, 1, or 0 when neither value is less. For
    // bool, false comes before true, so the Authorised sort puts unauthorised counters first.
    template <typename T> int compareValues(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

    // Null for a counter without devices. The sorts read that as an empty text or a key of 0,
    // which places such counters before any counter whose first device has a non-empty text or a
    // positive key.
    const Device* firstDevice(const Client& client)
    {
        return client.Devices.empty() ? nullptr : client.Devices.front().get();
    }

    // The member pointer picks which device text to read, so the four device-column sorts share
    // this helper. Only the first device counts; after Build that is the device with the lowest
    // upper-cased DeviceID.
    QString firstDeviceText(const Client& client, QString Device::*field)
    {
        const Device* device = firstDevice(client);
        return device ? upper(device->*field) : QString();
    }

    // The comparison of a column's sort; empty for a column without one.
    std::function<int(const Client&, const Client&)> comparison(int column)
    {
        // Captures the member pointer by value, so the comparison it returns stays valid after
        // comparison() has returned.
        auto byDeviceText = [](QString Device::*field) {
            return [field](const Client& a, const Client& b) {
                return compareTexts(firstDeviceText(a, field), firstDeviceText(b, field));
            };
        };
        switch (column) {
        case Authorised:
            // Gives false before true, so unauthorised counters (blacklisted ones included) sort
            // ahead of authorised ones.
            return
                [](const Client& a, const Client& b) { return compareValues(a.ClientAuthorised, b.ClientAuthorised); };
        case UnitID:
            // Both ids are upper-cased before the code-unit compare, so "ab12" and "AB12" compare
            // equal and the stable sort keeps their current order.
            return [](const Client& a, const Client& b) { return compareTexts(upper(a.ClientID), upper(b.ClientID)); };
        case SiteName:
            return byDeviceText(&Device::SiteName);
        case SiteID:
            return byDeviceText(&Device::SiteID);
        case DeviceName:
            return byDeviceText(&Device::DeviceName);
        case DeviceID:
            return byDeviceText(&Device::DeviceID);
        case CreatedDate:
            return [](const Client& a, const Client& b) {
                return compareValues(a.ClientCreatedDateTimeStamp, b.ClientCreatedDateTimeStamp);
            };
        case Endpoint:
            // Endpoint, Serial and Version are compared as stored, so case matters here: "Z" sorts
            // before "a".
            return [](const Client& a, const Client& b) { return compareTexts(a.ClientEndPoint, b.ClientEndPoint); };
        case Serial:
            return [](const Client& a, const Client& b) {
                return compareTexts(a.ClientSerialNumber, b.ClientSerialNumber);
            };
        case Version:
            return [](const Client& a, const Client& b) { return compareTexts(a.ClientVersion, b.ClientVersion); };
        case DeviceKey:
            return [](const Client& a, const Client& b) {
                const Device* da = firstDevice(a);
                const Device* db = firstDevice(b);
                // A counter without devices counts as DeviceKey 0.
                return compareValues(da ? da->DeviceKey : 0, db ? db->DeviceKey : 0);
            };
        case LastConnection:
            return [](const Client& a, const Client& b) {
                return compareValues(a.ClientConnectionTimeStamp, b.ClientConnectionTimeStamp);
            };
        case LastData:
            return [](const Client& a, const Client& b) {
                return compareValues(a.ClientLastDataStamp, b.ClientLastDataStamp);
            };
        case CounterType:
            return [](const Client& a, const Client& b) {
                // Counters of the same type fall back to ClientKey order, so ties are settled by
                // key and not left to the current order.
                const int byType = compareValues(a.ClientType, b.ClientType);
                return byType != 0 ? byType : compareValues(a.ClientKey, b.ClientKey);
            };
        case ClientKey:
            return [](const Client& a, const Client& b) { return compareValues(a.ClientKey, b.ClientKey); };
        default:
            // The columns that get no comparison here are exactly those whose Columns() entry has
            // Sortable false.
            return {};
        }
    }

    // Copies only the counter's own fields. The device fields keep their defaults (empty texts,
    // key 0) unless the caller sets them.
    void copyClientFields(const Client& client, AuthorisedClientsTableClass& row)
    {
        row.ClientKey = client.ClientKey;
        row.ClientType = client.ClientType;
        row.ClientAuthorised = client.ClientAuthorised;
        row.ClientBlacklisted = client.ClientBlacklisted;
        row.ClientID = client.ClientID;
        row.ClientCreatedDateTimeStamp = client.ClientCreatedDateTimeStamp;
        row.ClientEndPoint = client.ClientEndPoint;
        row.ClientSerialNumber = client.ClientSerialNumber;
        row.ClientVersion = client.ClientVersion;
        row.ClientConnectionDuration = client.ClientConnectionDuration;
        row.ClientConnectionBytes = client.ClientConnectionBytes;
        row.ClientConnectionCount = client.ClientConnectionCount;
        row.ClientConnectionTimeStamp = client.ClientConnectionTimeStamp;
        row.ClientLastDataStamp = client.ClientLastDataStamp;
        row.Locale = client.Locale;
        row.CountPeriodLength = client.CountPeriodLength;
        row.ClientDetails = client.ClientDetails;
    }

    // A stamp of 1.0 or less is treated as never set and shows as an empty cell instead of a date
    // in 1899.
    QString dateAboveOne(double value) { return value > 1.0 ? GridDateTime(value) : QString(); }

} // namespace

// The order must match the Column enum, because CellText indexes this array by column number.
// Being a function-local static, it is built once, on the first call.
const std::array<ColumnInfo, ColumnCount>& Columns()
{
    static const std::array<ColumnInfo, ColumnCount> columns = { {
        { 3103, "Authorised", 96, true, true },
        { 3104, "Unit ID", 159, true, true },
        { 2224, "Site Name", 123, false, true },
        { 2223, "Site ID", 116, false, true },
        { 2226, "Device Name", 166, false, true },
        { 2225, "Device ID", 144, false, true },
        { 2241, "Created Date", 178, true, true },
        { 2242, "Endpoint", 196, true, true },
        { 2243, "Serial", 146, true, true },
        { 2244, "Version", 190, true, true },
        { 2222, "Device Key", 112, false, true },
        { 0, "Connection Duration", 186, false, false },
        { 0, "Connection Bytes", 158, false, false },
        { 0, "Connection Count", 174, false, false },
        { 0, "Last Connection", 192, false, true },
        { 0, "Last Data", 190, false, true },
        { 0, "Locale", 118, false, false },
        { 0, "Interval", 104, false, false },
        { 0, "Counter Type", 210, false, true },
        { 0, "Client Key", 68, false, true },
        { 0, "Details", 359, false, false },
    } };
    return columns;
}

// For example, a counter that is both authorised and blacklisted is classified as Blacklisted.
State Classify(bool authorised, bool blacklisted)
{
    if (blacklisted)
        return State::Blacklisted;
    return authorised ? State::Authorised : State::Unauthorised;
}

int PictureOf(const AuthorisedClientsTableClass& row)
{
    switch (Classify(row.ClientAuthorised, row.ClientBlacklisted)) {
    case State::Blacklisted:
        return BlacklistedPicture;
    case State::Authorised:
        return AuthorisedPicture;
    default:
        return NotAuthorisedPicture;
    }
}

// Null entries are skipped. A counter adds exactly one to one total, however many devices it has.
Totals Count(const DBPhysicalDevicesAuthorisedList& clients)
{
    Totals totals;
    for (const auto& client : clients) {
        if (!client)
            continue;
        switch (Classify(client->ClientAuthorised, client->ClientBlacklisted)) {
        case State::Blacklisted:
            ++totals.Blacklisted;
            break;
        case State::Authorised:
            ++totals.Authorised;
            break;
        case State::Unauthorised:
            ++totals.Unauthorised;
            break;
        }
    }
    return totals;
}

AuthorisedClientsTableList Build(DBPhysicalDevicesAuthorisedList& clients)
{
    AuthorisedClientsTableList rows;
    // Shading uses the index into clients, with null entries included. Counters at places 1, 3, 5
    // and so on get every one of their rows shaded.
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i])
            continue;
        Client& client = *clients[i];
        const bool shaded = i % 2 == 1;

        // Ordered by upper-cased id under the user's locale; an equal key goes before the one already there.
        std::vector<std::pair<QString, std::unique_ptr<Device>>> ordered;
        // Only non-null, active devices are moved into ordered. After ClearDevices the list is
        // refilled from ordered alone.
        for (auto& device : client.Devices) {
            if (!device || !device->Active)
                continue;
            QString key = upper(device->DeviceID);
            // lower_bound finds the first entry not less than the key, so a key equal to an
            // existing one is inserted before it. For example, "x1" followed by "X1" both give the
            // key "X1", and the second lands first. This uses a locale-aware compare, unlike the
            // code-unit compares in the sorts.
            auto place = std::lower_bound(ordered.begin(), ordered.end(), key,
                [](const auto& entry, const QString& k) { return QString::localeAwareCompare(entry.first, k) < 0; });
            ordered.emplace(place, std::move(key), std::move(device));
        }
        client.ClearDevices();
        for (auto& entry : ordered)
            client.Devices.push_back(std::move(entry.second));

        // A counter with no active devices still gets one row, marked FirstRow, so its own cells
        // are drawn.
        if (client.Devices.empty()) {
            auto row = std::make_unique<AuthorisedClientsTableClass>();
            copyClientFields(client, *row);
            row->FirstRow = true;
            row->Shaded = shaded;
            rows.push_back(std::move(row));
            continue;
        }
        // Later rows repeat the counter's fields, but CellText blanks the FirstRowOnly columns on
        // them. Columns such as Connection Count are not FirstRowOnly, so they repeat on every
        // row.
        bool first = true;
        for (const auto& device : client.Devices) {
            auto row = std::make_unique<AuthorisedClientsTableClass>();
            copyClientFields(client, *row);
            row->SiteName = device->SiteName;
            row->SiteID = device->SiteID;
            row->DeviceName = device->DeviceName;
            row->DeviceID = device->DeviceID;
            row->DeviceKey = device->DeviceKey;
            row->FirstRow = first;
            row->Shaded = shaded;
            first = false;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

bool Sort(DBPhysicalDevicesAuthorisedList& clients, int column)
{
    // A column without a sort leaves clients untouched.
    const auto compare = comparison(column);
    if (!compare)
        return false;
    // stable_sort keeps the current order among equal counters, so clicking one column and then
    // another nests the second sort inside the first. The sort is always ascending.
    std::stable_sort(clients.begin(), clients.end(), [&compare](const auto& a, const auto& b) {
        // A null entry counts as less than any counter, so nulls gather at the front. Two nulls
        // compare equal.
        if (!a || !b)
            return bool(b) && !a;
        return compare(*a, *b) < 0;
    });
    return true;
}

// Uses a fixed mask instead of the locale's format. Unlike the Last Connection and Last Data
// cells, the Created Date cell uses this directly, so a stamp of 0 still shows a date.
QString GridDateTime(double value) { return pelm::DateTime(value).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")); }

QString CellText(const AuthorisedClientsTableClass& row, int column)
{
    // The range check guards the Columns() index; an out-of-range column falls through to the
    // empty default.
    if (column >= 0 && column < ColumnCount && Columns()[column].FirstRowOnly && !row.FirstRow)
        return QString();
    switch (column) {
    case UnitID:
        return row.ClientID;
    case SiteName:
        return row.SiteName;
    case SiteID:
        return row.SiteID;
    case DeviceName:
        return row.DeviceName;
    case DeviceID:
        return row.DeviceID;
    case CreatedDate:
        return GridDateTime(row.ClientCreatedDateTimeStamp);
    case Endpoint:
        return row.ClientEndPoint;
    case Serial:
        return row.ClientSerialNumber;
    case Version:
        return row.ClientVersion;
    case DeviceKey:
        // A row without a device has DeviceKey 0, which shows as an empty cell. The connection
        // numbers below show even when they are 0.
        return row.DeviceKey > 0 ? QString::number(row.DeviceKey) : QString();
    case ConnectionDuration:
        return QString::number(row.ClientConnectionDuration);
    case ConnectionBytes:
        return QString::number(row.ClientConnectionBytes);
    case ConnectionCount:
        return QString::number(row.ClientConnectionCount);
    case LastConnection:
        return dateAboveOne(row.ClientConnectionTimeStamp);
    case LastData:
        return dateAboveOne(row.ClientLastDataStamp);
    case Locale:
        return row.Locale;
    case Interval:
        return QString::number(row.CountPeriodLength);
    case CounterType:
        return ClientTypeToString(row.ClientType);
    case ClientKey:
        return QString::number(row.ClientKey);
    case Details:
        return row.ClientDetails;
    default:
        return QString();
    }
}

} // namespace AuthorisedCounterRows
