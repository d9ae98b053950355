/*
 * Builds Windows-style zone keys by reading the world entries of windowsZones.xml, turning each
 * listed tzdata zone's changes in one year into a Windows yearly rule, and pairing each with a
 * display resource number from a fixed table. fromTzdata drives it: for each mapZone it looks up
 * the number, resolves the IANA names to a QTimeZone, calls informationFromTzdata and fills the
 * key's text fields from the result. informationFromTzdata relies on changesInYear for the UTC
 * moments and offsets, and on ruleFor with weekOfMonth to express each change as month, weekday,
 * week and wall-clock time. Keys end up sorted by name, case-insensitively.
 */
#include "core/TimeZoneRegistry.h"

#include <QFile>
#include <algorithm>
#include <pugixml.hpp>

namespace pelm {

namespace {

    // Pairs a Windows zone key name with its resource number; displayResourceNumber scans these in
    // order.
    struct ResourceNumber {
        const char* keyName;
        int number;
    };

    // The display resource number of each Windows zone as the Windows releases that the legacy index
    // table was made from give it. Zones that have no number here get none and are left out.
    constexpr ResourceNumber ResourceNumbers[] = {
        { "Afghanistan Standard Time", 460 },
        { "Alaskan Standard Time", 220 },
        { "Aleutian Standard Time", 2390 },
        { "Altai Standard Time", 2160 },
        { "Arab Standard Time", 390 },
        { "Arabian Standard Time", 440 },
        { "Arabic Standard Time", 400 },
        { "Argentina Standard Time", 2080 },
        { "Astrakhan Standard Time", 2180 },
        { "Atlantic Standard Time", 80 },
        { "AUS Central Standard Time", 650 },
        { "Aus Central W. Standard Time", 2490 },
        { "AUS Eastern Standard Time", 670 },
        { "Azerbaijan Standard Time", 447 },
        { "Azores Standard Time", 10 },
        { "Bahia Standard Time", 1660 },
        { "Bangladesh Standard Time", 1020 },
        { "Belarus Standard Time", 1970 },
        { "Bougainville Standard Time", 2610 },
        { "Canada Central Standard Time", 140 },
        { "Cape Verde Standard Time", 2000 },
        { "Caucasus Standard Time", 450 },
        { "Cen. Australia Standard Time", 660 },
        { "Central America Standard Time", 150 },
        { "Central Asia Standard Time", 1010 },
        { "Central Brazilian Standard Time", 1120 },
        { "Central Europe Standard Time", 280 },
        { "Central European Standard Time", 290 },
        { "Central Pacific Standard Time", 720 },
        { "Central Standard Time", 160 },
        { "Central Standard Time (Mexico)", 170 },
        { "Chatham Islands Standard Time", 2530 },
        { "China Standard Time", 570 },
        { "Cuba Standard Time", 2430 },
        { "Dateline Standard Time", 250 },
        { "E. Africa Standard Time", 410 },
        { "E. Australia Standard Time", 680 },
        { "E. Europe Standard Time", 2710 },
        { "E. South America Standard Time", 40 },
        { "Easter Island Standard Time", 2370 },
        { "Eastern Standard Time", 110 },
        { "Eastern Standard Time (Mexico)", 2040 },
        { "Egypt Standard Time", 340 },
        { "Ekaterinburg Standard Time", 2190 },
        { "Fiji Standard Time", 1140 },
        { "FLE Standard Time", 350 },
        { "Georgian Standard Time", 1070 },
        { "GMT Standard Time", 2670 },
        { "Greenland Standard Time", 50 },
        { "Greenwich Standard Time", 2690 },
        { "GTB Standard Time", 360 },
        { "Haiti Standard Time", 2340 },
        { "Hawaiian Standard Time", 230 },
        { "India Standard Time", 490 },
        { "Iran Standard Time", 430 },
        { "Israel Standard Time", 370 },
        { "Jordan Standard Time", 333 },
        { "Kaliningrad Standard Time", 2200 },
        { "Korea Standard Time", 620 },
        { "Libya Standard Time", 1780 },
        { "Line Islands Standard Time", 1800 },
        { "Lord Howe Standard Time", 2510 },
        { "Magadan Standard Time", 1470 },
        { "Magallanes Standard Time", 2870 },
        { "Marquesas Standard Time", 2410 },
        { "Mauritius Standard Time", 910 },
        { "Middle East Standard Time", 363 },
        { "Montevideo Standard Time", 770 },
        { "Morocco Standard Time", 2650 },
        { "Mountain Standard Time", 190 },
        { "Mountain Standard Time (Mexico)", 180 },
        { "Myanmar Standard Time", 540 },
        { "N. Central Asia Standard Time", 2790 },
        { "Namibia Standard Time", 383 },
        { "Nepal Standard Time", 500 },
        { "New Zealand Standard Time", 740 },
        { "Newfoundland Standard Time", 70 },
        { "Norfolk Standard Time", 2630 },
        { "North Asia East Standard Time", 2230 },
        { "North Asia Standard Time", 2240 },
        { "North Korea Standard Time", 2060 },
        { "Omsk Standard Time", 2770 },
        { "Pacific SA Standard Time", 90 },
        { "Pacific Standard Time", 210 },
        { "Pacific Standard Time (Mexico)", 1100 },
        { "Pakistan Standard Time", 870 },
        { "Paraguay Standard Time", 960 },
        { "Romance Standard Time", 300 },
        { "Russia Time Zone 10", 2250 },
        { "Russia Time Zone 11", 2260 },
        { "Russia Time Zone 3", 2270 },
        { "Russian Standard Time", 2280 },
        { "SA Eastern Standard Time", 1110 },
        { "SA Pacific Standard Time", 120 },
        { "SA Western Standard Time", 1130 },
        { "Saint Pierre Standard Time", 2450 },
        { "Sakhalin Standard Time", 2320 },
        { "Samoa Standard Time", 1640 },
        { "Sao Tome Standard Time", 2940 },
        { "Saratov Standard Time", 2840 },
        { "SE Asia Standard Time", 560 },
        { "Singapore Standard Time", 590 },
        { "South Africa Standard Time", 380 },
        { "Sri Lanka Standard Time", 530 },
        { "Sudan Standard Time", 2890 },
        { "Syria Standard Time", 1410 },
        { "Taipei Standard Time", 600 },
        { "Tasmania Standard Time", 690 },
        { "Tocantins Standard Time", 2590 },
        { "Tokyo Standard Time", 630 },
        { "Tomsk Standard Time", 2750 },
        { "Tonga Standard Time", 750 },
        { "Transbaikal Standard Time", 2140 },
        { "Turkey Standard Time", 2810 },
        { "Turks And Caicos Standard Time", 2570 },
        { "Ulaanbaatar Standard Time", 1040 },
        { "US Eastern Standard Time", 130 },
        { "US Mountain Standard Time", 200 },
        { "UTC", 930 },
        { "UTC+12", 1380 },
        { "UTC+13", 1390 },
        { "UTC-02", 1160 },
        { "UTC-08", 1220 },
        { "UTC-09", 1230 },
        { "UTC-11", 1250 },
        { "Venezuela Standard Time", 2730 },
        { "Vladivostok Standard Time", 2120 },
        { "Volgograd Standard Time", 2990 },
        { "W. Australia Standard Time", 610 },
        { "W. Central Africa Standard Time", 310 },
        { "W. Europe Standard Time", 320 },
        { "W. Mongolia Standard Time", 2550 },
        { "West Asia Standard Time", 1740 },
        { "West Bank Standard Time", 2470 },
        { "West Pacific Standard Time", 710 },
        { "Yakutsk Standard Time", 2290 },
    };

    // A change between standard and daylight time: the moment in UTC, the offsets before and after.
    struct Change {
        QDateTime atUtc;
        int offsetBefore = 0; // seconds east of UTC
        // weekOfMonth reads offsetAfter greater than offsetBefore as a change into daylight time.
        int offsetAfter = 0;
    };

    // Collects the year's offset changes, with the year bounded in UTC. QTimeZone reports only the
    // offset after each transition, so the offset before is read one second earlier, and a
    // transition that keeps the offset is skipped. The range stops one millisecond short of the
    // next year.
    std::vector<Change> changesInYear(const QTimeZone& zone, int year)
    {
        const QDateTime from(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc());
        const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), QTimeZone::utc());
        std::vector<Change> changes;
        for (const QTimeZone::OffsetData& data : zone.transitions(from, to.addMSecs(-1))) {
            const int before = zone.offsetFromUtc(data.atUtc.addSecs(-1));
            if (before == data.offsetFromUtc)
                continue; // a change of names or flags only
            changes.push_back({ data.atUtc, before, data.offsetFromUtc });
        }
        return changes;
    }

    // The wall clock just before a change, which is the reading a yearly rule gives for it.
    QDateTime wallClockBefore(const Change& change)
    {
        // Adds the old offset to the UTC moment and relabels the result as UTC, so that date() and
        // time() give the wall reading unconverted: a change at 01:00 UTC in a zone at +3600 reads
        // 02:00.
        QDateTime wall = change.atUtc.addSecs(change.offsetBefore);
        return QDateTime(wall.date(), wall.time(), QTimeZone::utc());
    }

    // True when no same weekday follows in the month: the 25th of a 31-day month gives 32 > 31, so
    // it is the last; the 24th gives 31, which is not greater.
    bool isLastWeekdayOfMonth(const QDate& date) { return date.day() + 7 > date.daysInMonth(); }

    // The day field of a rule: the week of the month, or 5 for "the last". A change on the 22nd to
    // 28th that is the month's last such weekday reads as "last" unless a following year shows a
    // fourth-weekday rule.
    int weekOfMonth(const QTimeZone& zone, const QDate& date, bool toDaylight)
    {
        // Days 1 to 7 are week 1, 8 to 14 week 2, and so on; the 29th gives (28 / 7) + 1 = 5.
        const int week = (date.day() - 1) / 7 + 1;
        if (!isLastWeekdayOfMonth(date))
            return week;
        if (week == 5)
            return 5;
        // Looks through the next six years for a change in the same direction and month; if any
        // lands before the month's last week, this year's date was a fixed week that happened to
        // be last, and that week number is kept.
        for (int year = date.year() + 1; year <= date.year() + 6; ++year) {
            for (const Change& change : changesInYear(zone, year)) {
                if ((change.offsetAfter > change.offsetBefore) != toDaylight)
                    continue;
                const QDate later = wallClockBefore(change).date();
                if (later.month() == date.month() && !isLastWeekdayOfMonth(later))
                    return week;
            }
        }
        return 5;
    }

    // Reads the rule from the wall clock before the change; Year stays 0.
    SystemTime ruleFor(const QTimeZone& zone, const Change& change, bool toDaylight)
    {
        const QDateTime wall = wallClockBefore(change);
        SystemTime rule;
        rule.Month = uint16_t(wall.date().month());
        rule.DayOfWeek = uint16_t(wall.date().dayOfWeek() % 7); // Qt's Sunday is 7
        rule.Day = uint16_t(weekOfMonth(zone, wall.date(), toDaylight));
        rule.Hour = uint16_t(wall.time().hour());
        rule.Minute = uint16_t(wall.time().minute());
        rule.Second = uint16_t(wall.time().second());
        rule.Milliseconds = uint16_t(wall.time().msec());
        return rule;
    }

    // Formats minutes east as a sign and two-digit hours and minutes: 330 gives (UTC+05:30), -210
    // gives (UTC-03:30).
    QString offsetText(int minutesEast)
    {
        const int magnitude = std::abs(minutesEast);
        return QStringLiteral("(UTC%1%2:%3)")
            .arg(minutesEast < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
            .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    }

    // The type attribute lists IANA names separated by blanks; the first that Qt knows wins, and
    // an invalid zone comes back when none does.
    QTimeZone zoneOf(const QString& ianaNames)
    {
        for (const QString& name : ianaNames.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QTimeZone zone(name.toUtf8());
            if (zone.isValid())
                return zone;
        }
        return QTimeZone();
    }

} // namespace

// A linear, case-insensitive scan of the table; the first matching entry gives the number.
int TimeZoneRegistry::displayResourceNumber(const QString& keyName)
{
    for (const ResourceNumber& entry : ResourceNumbers) {
        if (keyName.compare(QLatin1String(entry.keyName), Qt::CaseInsensitive) == 0)
            return entry.number;
    }
    return 0;
}

TimeZoneInformation TimeZoneRegistry::informationFromTzdata(const QTimeZone& zone, const QDateTime& referenceUtc)
{
    TimeZoneInformation info;
    // The year is that of referenceUtc in UTC, which near the turn of the year can differ from the
    // zone's local year.
    const std::vector<Change> changes = changesInYear(zone, referenceUtc.toUTC().date().year());
    // Only two changes that swap the same pair of offsets count as a daylight rule; none, one, or
    // more than two leave the zone without one.
    const bool toggles = changes.size() == 2 && changes[0].offsetBefore == changes[1].offsetAfter
        && changes[0].offsetAfter == changes[1].offsetBefore;
    if (!toggles) {
        // Without a rule, Bias is the minutes west at referenceUtc: an offset of +19800 seconds
        // gives -330.
        info.Bias = -zone.offsetFromUtc(referenceUtc) / 60;
        return info;
    }
    // The larger offset is daylight time: standard +3600 and daylight +7200 give Bias -60 and
    // DaylightBias -60.
    const int daylightOffset = std::max(changes[0].offsetAfter, changes[1].offsetAfter);
    const int standardOffset = std::min(changes[0].offsetAfter, changes[1].offsetAfter);
    info.Bias = -standardOffset / 60;
    info.StandardBias = 0;
    info.DaylightBias = -(daylightOffset - standardOffset) / 60;
    // Each change is filed by its direction, so the order within the year does not matter; in a
    // southern zone the first change of the year is the one back to standard time.
    for (const Change& change : changes) {
        const bool toDaylight = change.offsetAfter == daylightOffset;
        (toDaylight ? info.DaylightDate : info.StandardDate) = ruleFor(zone, change, toDaylight);
    }
    return info;
}

// A failure to open, parse or find supplementalData/windowsZones/mapTimezones returns a registry
// with Opened false and no keys.
TimeZoneRegistry TimeZoneRegistry::fromTzdata(const QString& windowsZonesPath, const QDateTime& referenceUtc)
{
    TimeZoneRegistry registry;
    QFile file(windowsZonesPath);
    if (!file.open(QIODevice::ReadOnly))
        return registry;
    const QByteArray content = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(content.constData(), size_t(content.size())))
        return registry;
    const pugi::xml_node mapTimezones = document.child("supplementalData").child("windowsZones").child("mapTimezones");
    if (!mapTimezones)
        return registry;
    // Opened is set once the table is found, even if no entry then yields a key.
    registry.Opened = true;

    // The zone of a Windows name is the one CLDR names for the whole world (territory "001").
    for (const pugi::xml_node& mapZone : mapTimezones.children("mapZone")) {
        if (QLatin1String(mapZone.attribute("territory").value()) != QLatin1String("001"))
            continue;
        const QString name = QString::fromUtf8(mapZone.attribute("other").value());
        const int resourceNumber = displayResourceNumber(name);
        const QTimeZone zone = zoneOf(QString::fromUtf8(mapZone.attribute("type").value()));
        // An entry is dropped when it has no name, its name has no resource number, or none of its
        // IANA names is a valid zone.
        if (name.isEmpty() || resourceNumber == 0 || !zone.isValid())
            continue;
        TimeZoneInformation info = informationFromTzdata(zone, referenceUtc);
        TimeZoneRegistryKey key;
        key.Name = name;
        // Display shows the standard offset, since Bias is taken from it: a Bias of 300 gives
        // "(UTC-05:00) " before the name.
        key.Display = offsetText(-info.Bias) + QLatin1Char(' ') + name;
        // Resource number 110 gives "@tzres.dll,-110".
        key.MuiDisplay = QStringLiteral("@tzres.dll,-%1").arg(resourceNumber);
        key.Tzi = info.toTziBytes();
        key.Std = name;
        // Every "Standard" in the name becomes "Daylight"; a name without it, such as "UTC+12", is
        // kept as is. Index and MapID stay unset, matching layout version 10.
        key.Dlt = QString(name).replace(QStringLiteral("Standard"), QStringLiteral("Daylight"));
        registry.Keys.push_back(std::move(key));
    }
    // A registry lists its keys by name.
    std::sort(registry.Keys.begin(), registry.Keys.end(),
        [](const auto& a, const auto& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; });
    return registry;
}

} // namespace pelm
