/*
 * Builds the counter list's sort entries. Build keeps the first non-null direction of each
 * counter, as CounterKey tells counters apart, pairs it with the text EntryText makes for the
 * chosen sort, and stable-sorts the pairs by that text.
 */
#include "shell/CounterListEntries.h"

#include "platform/TextUtils.h"

#include <QSet>
#include <algorithm>

QString CounterListEntries::EntryText(const BC11ItemClass& direction, SortKind sort)
{
    switch (sort) {
    case SiteNameDeviceName:
        return direction.PelmSiteName + QStringLiteral(" ~ ") + direction.PelmEntranceName;
    case IPAddress:
        return direction.IPAddress;
    case DateAdded:
        // The mask keeps its colons whatever the locale's time separator.
        return direction.DateConfigAdded.format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    case UniqueID:
        return direction.UniqueID;
    case SiteIDDeviceID:
    case None:
        break;
    }
    // SiteIDDeviceID and None both order by site id and device id, for example "12 ~ 3".
    return direction.PelmSiteID + QStringLiteral(" ~ ") + direction.PelmDeviceID;
}

QString CounterListEntries::CounterKey(const BC11ItemClass& direction)
{
    // A serial of spaces alone counts as none. The "S:" and "C:" prefixes keep a serial key from
    // ever matching a site and device key.
    const QString serial = direction.BC11SerialNumber.trimmed();
    if (!serial.isEmpty())
        return QStringLiteral("S:") + serial.toCaseFolded();
    // Ids hold no control character, so the line feed cannot be part of either.
    return QStringLiteral("C:") + pelm::upperFull(direction.BC11SiteID) + QLatin1Char('\n')
        + pelm::upperFull(direction.BC11DeviceID);
}

std::vector<CounterListEntries::Entry> CounterListEntries::Build(const BC11ItemList& directions, SortKind sort)
{
    std::vector<Entry> entries;
    QSet<QString> countersMet;
    for (const auto& direction : directions) {
        if (!direction)
            continue;
        const QString counter = CounterKey(*direction);
        if (countersMet.contains(counter))
            continue;
        countersMet.insert(counter);
        entries.push_back(Entry { EntryText(*direction, sort), direction.get() });
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return pelm::compareText(a.Text, b.Text) < 0; });
    return entries;
}
