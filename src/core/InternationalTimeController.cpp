/*
 * Converts date-times between UTC, this machine's local zone and a list of zones read from a
 * registry source in Windows time-zone form, and maps IANA zone names onto those zones from a CLDR
 * windowsZones.xml file. Construction reads the kernel version, loads and sorts the zones, then
 * builds the name map; the map holds raw pointers into the zone list, so it is cleared before the
 * list each time. Conversions run on a linear millisecond scale so that dates before 1899-12-30
 * add up correctly, and a failed conversion in the public helpers falls back to the time passed
 * in. GetInstance hands out one shared controller.
 */
#include "core/InternationalTimeController.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <pugixml.hpp>

namespace pelm {

namespace {

    // The controller GetInstance created; that controller's destructor sets it back to null.
    InternationalTimeController* s_instance = nullptr;

    constexpr int64_t MSecsPerMinute = 60000;
    constexpr int FirstSystemTimeYear = 1601;
    constexpr int LastDateTimeYear = 9999;

    struct LegacyIndex {
        int resourceNumber;
        int index;
    };

    // Display resource number of a zone to the zone index stored by sites and counters, in ascending
    // order of resource number. Indexes 1 to 360 are the zone numbers of the older Windows releases.
    constexpr LegacyIndex LegacyIndexTable[] = { { 10, 80 }, { 30, 75 }, { 40, 65 }, { 50, 73 }, { 70, 60 }, { 80, 50 },
        { 90, 56 }, { 110, 35 }, { 120, 45 }, { 130, 40 }, { 140, 25 }, { 150, 33 }, { 160, 20 }, { 170, 30 },
        { 180, 938 }, { 190, 10 }, { 200, 15 }, { 210, 4 }, { 213, 4 }, { 220, 3 }, { 230, 2 }, { 240, 1 }, { 260, 85 },
        { 280, 95 }, { 290, 100 }, { 300, 105 }, { 310, 113 }, { 320, 110 }, { 330, 115 }, { 333, 984 }, { 340, 120 },
        { 350, 125 }, { 360, 130 }, { 363, 985 }, { 370, 135 }, { 380, 140 }, { 383, 140 }, { 390, 150 }, { 400, 158 },
        { 410, 155 }, { 420, 145 }, { 430, 160 }, { 433, 145 }, { 440, 165 }, { 447, 986 }, { 450, 170 }, { 460, 175 },
        { 470, 180 }, { 490, 190 }, { 500, 193 }, { 510, 195 }, { 520, 201 }, { 530, 200 }, { 540, 203 }, { 550, 207 },
        { 560, 205 }, { 570, 210 }, { 580, 227 }, { 590, 215 }, { 600, 220 }, { 610, 225 }, { 620, 230 }, { 630, 235 },
        { 640, 240 }, { 650, 245 }, { 660, 250 }, { 670, 255 }, { 680, 260 }, { 690, 265 }, { 700, 270 }, { 710, 275 },
        { 720, 280 }, { 740, 290 }, { 750, 300 }, { 770, 983 }, { 790, 55 }, { 810, 1000 }, { 830, 70 }, { 840, 70 },
        { 860, 185 }, { 870, 185 }, { 880, 90 }, { 890, 90 }, { 910, 987 }, { 930, 360 }, { 960, 919 }, { 990, 922 },
        { 1010, 904 }, { 1020, 903 }, { 1040, 928 }, { 1070, 910 }, { 1100, 918 }, { 1110, 921 }, { 1120, 905 },
        { 1130, 923 }, { 1140, 285 }, { 1160, 930 }, { 1220, 937 }, { 1230, 936 }, { 1250, 931 }, { 1380, 929 },
        { 1410, 926 }, { 1420, 980 }, { 1440, 915 }, { 1460, 906 }, { 1470, 976 }, { 1490, 130 }, { 1500, 901 },
        { 1520, 920 }, { 1530, 908 }, { 1540, 914 }, { 1550, 917 }, { 1560, 916 }, { 1570, 933 }, { 1580, 932 },
        { 1590, 913 }, { 1620, 912 }, { 1640, 924 }, { 1660, 902 }, { 1680, 907 }, { 1700, 911 }, { 1740, 959 },
        { 1760, 948 }, { 1780, 954 }, { 1800, 982 }, { 1970, 955 }, { 2000, 83 }, { 2001, 13 }, { 2040, 940 },
        { 2060, 968 }, { 2080, 946 }, { 2120, 972 }, { 2140, 970 }, { 2160, 962 }, { 2180, 957 }, { 2190, 960 },
        { 2200, 953 }, { 2230, 967 }, { 2240, 964 }, { 2250, 975 }, { 2260, 979 }, { 2270, 958 }, { 2280, 956 },
        { 2290, 971 }, { 2320, 978 }, { 2340, 941 }, { 2370, 939 }, { 2390, 934 }, { 2410, 935 }, { 2430, 942 },
        { 2450, 947 }, { 2470, 952 }, { 2490, 969 }, { 2510, 973 }, { 2530, 981 }, { 2550, 963 }, { 2570, 944 },
        { 2590, 945 }, { 2610, 974 }, { 2630, 977 }, { 2650, 949 }, { 2670, 950 }, { 2690, 951 }, { 2710, 115 },
        { 2730, 943 }, { 2750, 966 }, { 2770, 961 }, { 2790, 965 }, { 2810, 901 } };
    // Stops the build when the entry count changes; LegacyZoneIndex searches the table by halves,
    // so entries must also stay in ascending resource-number order.
    static_assert(std::size(LegacyIndexTable) == 169);

    // Milliseconds on one straight line of time. Before 1899-12-30 the stored value is the day minus
    // the time of day, so plain arithmetic on the value would run backwards there.
    int64_t linearMs(DateTime value)
    {
        const int64_t total = toMilliseconds(value);
        if (total >= 0)
            return total;
        // Worked example: the stored value -1.25 days (day -1, 06:00) gives total -108000000; days
        // is -1 and timeOfDay 21600000, so the linear value is -64800000, which is -0.75 days.
        const int64_t days = total / DateTime::MSecsPerDay;
        const int64_t timeOfDay = -(total % DateTime::MSecsPerDay);
        return days * DateTime::MSecsPerDay + timeOfDay;
    }

    DateTime fromLinearMs(int64_t ms)
    {
        // The inverse of linearMs: days is rounded down, so -64800000 gives days -1 and timeOfDay
        // 21600000, and a negative day is rebuilt as day minus time of day, -108000000.
        int64_t days = ms / DateTime::MSecsPerDay;
        if (ms % DateTime::MSecsPerDay < 0)
            --days;
        const int64_t timeOfDay = ms - days * DateTime::MSecsPerDay;
        if (days >= 0)
            return fromMilliseconds(ms);
        return fromMilliseconds(days * DateTime::MSecsPerDay - timeOfDay);
    }

    bool isValidRule(const SystemTime& rule)
    {
        // Day has no upper bound here because TransitionDate reads any Day of 5 or more as the
        // last such weekday of the month.
        return rule.Month >= 1 && rule.Month <= 12 && rule.DayOfWeek <= 6 && rule.Day >= 1 && rule.Hour < 24
            && rule.Minute < 60 && rule.Second < 60 && rule.Milliseconds < 1000;
    }

    // The zone has a yearly change (both rules set), none (daylight month 0), or a broken rule.
    enum class RuleKind { NoDaylight, Daylight, Invalid };

    RuleKind ruleKind(const TimeZoneInformation& info)
    {
        // Only the daylight month decides "no change"; the standard rule is not checked in that
        // case.
        if (info.DaylightDate.Month == 0)
            return RuleKind::NoDaylight;
        if (!isValidRule(info.DaylightDate) || !isValidRule(info.StandardDate))
            return RuleKind::Invalid;
        return RuleKind::Daylight;
    }

    // The converted calendar starts in 1601; our date-time ends with the year 9999.
    bool inSystemTimeRange(DateTime value)
    {
        // Computed once, on first use; the end is exclusive, the first moment after the year 9999.
        static const int64_t first = linearMs(DateTime::encodeDate(FirstSystemTimeYear, 1, 1));
        static const int64_t end = linearMs(DateTime::encodeDate(LastDateTimeYear, 12, 31)) + DateTime::MSecsPerDay;
        const int64_t at = linearMs(value);
        return at >= first && at < end;
    }

    // Daylight time holds from its start up to the start of standard time; in the southern hemisphere
    // that period runs across the new year.
    bool inDaylightPeriod(int64_t at, int64_t daylightStart, int64_t standardStart)
    {
        // Example: daylight from October and standard time from April gives daylightStart after
        // standardStart, so a moment counts as daylight when it is at or after October or before
        // April.
        if (daylightStart < standardStart)
            return at >= daylightStart && at < standardStart;
        return at >= daylightStart || at < standardStart;
    }

    int64_t transitionMs(const SystemTime& rule, int year)
    {
        return linearMs(InternationalTimeController::TransitionDate(rule, year));
    }

    // The minutes that turn the zone's local time into UTC at the given UTC moment.
    std::optional<int> biasAtUtc(const TimeZoneInformation& info, DateTime utc)
    {
        switch (ruleKind(info)) {
        case RuleKind::Invalid:
            return std::nullopt;
        case RuleKind::NoDaylight:
            return info.Bias;
        case RuleKind::Daylight:
            break;
        }
        const int64_t at = linearMs(utc);
        // The year is taken on the zone's standard clock, so a UTC moment late on 31 December
        // already belongs to the next year in a zone with a negative bias.
        const int year = fromLinearMs(at - int64_t(info.Bias + info.StandardBias) * MSecsPerMinute).decode().year;
        // Each rule is read on the clock that runs before its change.
        const int64_t daylightStart
            = transitionMs(info.DaylightDate, year) + int64_t(info.Bias + info.StandardBias) * MSecsPerMinute;
        // Example with Bias -60, StandardBias 0 and DaylightBias -60: a daylight rule at 02:00
        // local becomes 01:00 UTC, and a standard rule at 03:00 on the daylight clock also becomes
        // 01:00 UTC.
        const int64_t standardStart
            = transitionMs(info.StandardDate, year) + int64_t(info.Bias + info.DaylightBias) * MSecsPerMinute;
        const bool daylight = inDaylightPeriod(at, daylightStart, standardStart);
        // The answer is the total bias, and local time is UTC minus it: Bias -60 with daylight in
        // force gives -120, two hours ahead of UTC.
        return info.Bias + (daylight ? info.DaylightBias : info.StandardBias);
    }

    QString zoneTimeText(DateTime time) { return time.format(QStringLiteral("yyyy-mm-dd'T'hh:nn:ss")); }

    QString offsetText(int minutes)
    {
        // Example: -330 gives "-05:30" and 90 gives "+01:30"; FormatZoneTime passes the negated
        // bias, so the sign reads as local time minus UTC.
        const int magnitude = std::abs(minutes);
        return QStringLiteral("%1%2:%3")
            .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
            .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
            .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    }

    // Leaves both numbers unchanged when the kernel version text does not start with two
    // dot-separated numbers; "6.5.0-generic" gives 6 and 5.
    void readKernelVersion(int32_t& major, int32_t& minor)
    {
        static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)"));
        const QRegularExpressionMatch match = pattern.match(QSysInfo::kernelVersion());
        if (match.hasMatch()) {
            major = match.captured(1).toInt();
            minor = match.captured(2).toInt();
        }
    }

    // The windowsZones.xml in the given folder if there is one, else the system's copy, else
    // empty.
    QString windowsZonesPathFor(const QString& folder)
    {
        const QString inFolder = joinPath(folder, QStringLiteral("windowsZones.xml"));
        if (QFileInfo(inFolder).isFile())
            return inFolder;
        const QString system = InternationalTimeController::systemWindowsZonesPath();
        return QFileInfo(system).isFile() ? system : QString();
    }

} // namespace

QString InternationalTimeController::systemWindowsZonesPath()
{
    return QStringLiteral("/usr/share/unicode/cldr/common/supplemental/windowsZones.xml");
}

// The folder counts only on the call that creates the controller, with an empty folder meaning the
// program folder; later calls return the same one whatever folder they pass. The static owner
// deletes it at program end.
InternationalTimeController* InternationalTimeController::GetInstance(const QString& folder)
{
    static std::unique_ptr<InternationalTimeController> owner;
    if (!s_instance) {
        owner = std::make_unique<InternationalTimeController>(folder.isEmpty() ? programFolder() : folder);
        s_instance = owner.get();
    }
    return s_instance;
}

InternationalTimeController::InternationalTimeController(const QString& folder)
    : m_registry([folder] {
        const QString path = windowsZonesPathFor(folder);
        return path.isEmpty() ? TimeZoneRegistry()
                              : TimeZoneRegistry::fromTzdata(path, QDateTime::currentDateTimeUtc());
    })
    , m_localRule(systemLocalRule())
{
    construct(folder);
}

// Lets a caller supply the zone source and the local rule in place of the system's.
InternationalTimeController::InternationalTimeController(
    const QString& folder, RegistrySource registry, TimeZoneInformation localRule)
    : m_registry(std::move(registry))
    , m_localRule(std::move(localRule))
{
    construct(folder);
}

InternationalTimeController::~InternationalTimeController()
{
    ClearTimeZones();
    m_ianaMap.clear();
    // Only the shared controller clears the pointer, so destroying any other instance leaves
    // GetInstance's answer as it was.
    if (s_instance == this)
        s_instance = nullptr;
}

TimeZoneInformation InternationalTimeController::systemLocalRule()
{
    return TimeZoneRegistry::informationFromTzdata(QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
}

void InternationalTimeController::construct(const QString& folder)
{
    readKernelVersion(m_osMajorVersion, m_osMinorVersion);
    // Order matters: LoadWindowsZones finds zones by their key names, so the zones must be loaded
    // before the map.
    LoadRegistryTimeZones();
    // The folder's own copy wins; otherwise the one the system installs.
    const QString path = windowsZonesPathFor(folder);
    if (!path.isEmpty())
        LoadWindowsZones(path);
}

void InternationalTimeController::ClearTimeZones()
{
    // The IANA map points into the zones, so it cannot outlive them.
    m_ianaMap.clear();
    m_zones.clear();
}

void InternationalTimeController::LoadRegistryTimeZones()
{
    ClearTimeZones();
    TimeZoneRegistry registry;
    // A source that throws is treated as a default-built registry.
    try {
        if (m_registry)
            registry = m_registry();
    } catch (...) {
        registry = TimeZoneRegistry();
    }
    if (registry.Opened) {
        for (const TimeZoneRegistryKey& key : registry.Keys) {
            // A zone dropped by any of the checks below is freed when its pointer goes out of
            // scope.
            auto zone = std::make_unique<PelmTimeZoneClass>();
            zone->KeyName = key.Name;
            if (!key.Display)
                continue;
            zone->DisplayName = *key.Display;
            // Newer layouts name the zone by a display resource number, from which the stored
            // index is looked up; older ones store the index and map ID directly.
            if (registry.LayoutMajorVersion > 5) {
                // "@tzres.dll,-260": the number follows the 12-character file reference.
                if (!key.MuiDisplay || key.MuiDisplay->size() < 13)
                    continue;
                bool isNumber = false;
                const int number = key.MuiDisplay->mid(12).toInt(&isNumber, 10);
                // A reference that does not end in a number gives 0, and LegacyZoneIndex maps 0 to
                // 0, so such a zone is dropped at the final check.
                zone->DisplayResourceNumber = isNumber ? number : 0;
                zone->Index = LegacyZoneIndex(zone->DisplayResourceNumber);
            } else {
                if (!key.Index || !key.MapID)
                    continue;
                zone->Index = *key.Index;
                zone->MapID = *key.MapID;
            }
            // Zones whose rule bytes are missing or unreadable are left out.
            if (!key.Tzi || !zone->TimeZoneInfo.readTziBytes(*key.Tzi))
                continue;
            zone->TimeZoneInfo.StandardName = key.Std.value_or(QString()).left(TimeZoneInformation::MaxNameLength);
            zone->TimeZoneInfo.DaylightName = key.Dlt.value_or(QString()).left(TimeZoneInformation::MaxNameLength);
            // A zone with neither an index nor a resource number cannot be addressed and is not
            // kept.
            if (zone->Index != 0 || zone->DisplayResourceNumber != 0)
                m_zones.push_back(std::move(zone));
        }
    }
    // Stable, so zones comparing equal keep the order the source gave them.
    std::stable_sort(m_zones.begin(), m_zones.end(),
        [](const auto& a, const auto& b) { return CompareByBiasThenName(a.get(), b.get()) < 0; });
}

void InternationalTimeController::LoadWindowsZones(const QString& path)
{
    // Cleared first, so a file that fails to load or has the wrong root leaves no mapping at all.
    m_ianaMap.clear();
    pugi::xml_document document;
    if (!document.load_file(path.toLocal8Bit().constData()))
        return;
    const pugi::xml_node root = document.document_element();
    if (std::string_view(root.name()) != "supplementalData")
        return;
    const pugi::xml_node mapTimezones = root.child("windowsZones").child("mapTimezones");
    if (!mapTimezones)
        return;
    for (const pugi::xml_node& child : mapTimezones.children()) {
        if (child.type() != pugi::node_element || !std::string_view(child.name()).starts_with("mapZone"))
            continue;
        const pugi::xml_attribute other = child.attribute("other");
        const pugi::xml_attribute territory = child.attribute("territory");
        const pugi::xml_attribute type = child.attribute("type");
        // A malformed entry ends the reading; what was mapped before it stays.
        if (!other || !territory || !type)
            return;
        // The "other" attribute is matched against zone key names; an entry naming no loaded zone
        // is skipped.
        PelmTimeZoneClass* zone = FindZoneByWindowsName(QString::fromUtf8(other.value()));
        if (!zone)
            continue;
        // "type" may list several IANA names separated by spaces; keys are case-folded so lookups
        // ignore letter case, and an IANA name listed more than once stays with its first entry in
        // file order.
        for (const QString& name : QString::fromUtf8(type.value()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = name.toCaseFolded();
            if (!m_ianaMap.contains(key))
                m_ianaMap.insert(key, zone);
        }
    }
}

PelmTimeZoneClass* InternationalTimeController::FindZoneByWindowsName(const QString& name) const
{
    // Scans in sorted order and returns the first match; null when none matches.
    for (const auto& zone : m_zones) {
        if (sameText(zone->KeyName, name))
            return zone.get();
    }
    return nullptr;
}

PelmTimeZoneClass* InternationalTimeController::FindZoneByIanaName(const QString& ianaName) const
{
    // Null when the name is unmapped or no windowsZones file was loaded.
    return m_ianaMap.value(ianaName.toCaseFolded(), nullptr);
}

DateTime InternationalTimeController::NowInZone(int index) const { return ZoneTime(index, pelm::now(), NowUtc()); }

DateTime InternationalTimeController::NowUtc() const
{
    // The real clock gives UTC directly; a clock set by hand only knows its local reading.
    return dynamic_cast<const SystemClock*>(&activeClock()) ? DateTime::fromQDateTime(QDateTime::currentDateTimeUtc())
                                                            : LocalToUtc(pelm::now());
}

DateTime InternationalTimeController::ZoneTime(int index, DateTime local, DateTime utc) const
{
    // When no loaded zone has index 85, the lookup uses index 950 instead.
    if (index == 85) {
        const bool hasIndex85
            = std::any_of(m_zones.begin(), m_zones.end(), [](const auto& zone) { return zone->Index == 85; });
        if (!hasIndex85)
            index = 950;
    }
    // Several table entries share an index, so the first matching zone in sorted order wins.
    const auto found
        = std::find_if(m_zones.begin(), m_zones.end(), [index](const auto& zone) { return zone->Index == index; });
    // An unknown index, like a failed conversion below, answers the machine's local time
    // unchanged.
    if (found == m_zones.end())
        return local;
    bool ok = false;
    const DateTime zoneTime = UtcToZoneLocal((*found)->TimeZoneInfo, utc, &ok);
    return ok ? zoneTime : local;
}

DateTime InternationalTimeController::LocalToUtc(DateTime local) const
{
    bool ok = false;
    const DateTime utc = ZoneLocalToUtc(m_localRule, local, &ok);
    // Falls back to the time unchanged when the local rule is broken or a time lies outside 1601
    // to 9999.
    return ok ? utc : local;
}

DateTime InternationalTimeController::ZoneLocalToUtc(const TimeZoneInformation& info, DateTime local, bool* ok)
{
    if (ok)
        *ok = false;
    const RuleKind kind = ruleKind(info);
    // Both the input and the result must lie between 1601 and 9999, else the answer is a default
    // DateTime with ok false.
    if (kind == RuleKind::Invalid || !inSystemTimeRange(local))
        return DateTime();
    int bias = info.Bias;
    if (kind == RuleKind::Daylight) {
        // The local clock is compared with both rules as they read: a time in the hour skipped in
        // spring counts as daylight time, and one in the hour repeated in autumn as its first,
        // daylight occurrence.
        const int64_t at = linearMs(local);
        const int year = local.decode().year;
        const bool daylight
            = inDaylightPeriod(at, transitionMs(info.DaylightDate, year), transitionMs(info.StandardDate, year));
        bias += daylight ? info.DaylightBias : info.StandardBias;
    }
    // Example: with Bias -60 and daylight in force the bias is -120, so 14:00 local becomes 12:00
    // UTC.
    const DateTime utc = fromLinearMs(linearMs(local) + int64_t(bias) * MSecsPerMinute);
    if (!inSystemTimeRange(utc))
        return DateTime();
    if (ok)
        *ok = true;
    return utc;
}

DateTime InternationalTimeController::UtcToZoneLocal(const TimeZoneInformation& info, DateTime utc, bool* ok)
{
    if (ok)
        *ok = false;
    if (!inSystemTimeRange(utc))
        return DateTime();
    const std::optional<int> bias = biasAtUtc(info, utc);
    if (!bias)
        return DateTime();
    // The reverse of ZoneLocalToUtc: 12:00 UTC with a bias of -120 gives 14:00 local.
    const DateTime local = fromLinearMs(linearMs(utc) - int64_t(*bias) * MSecsPerMinute);
    if (!inSystemTimeRange(local))
        return DateTime();
    if (ok)
        *ok = true;
    return local;
}

int InternationalTimeController::LegacyZoneIndex(int resourceNumber)
{
    const auto* end = std::end(LegacyIndexTable);
    const auto* found = std::lower_bound(std::begin(LegacyIndexTable), end, resourceNumber,
        [](const LegacyIndex& entry, int number) { return entry.resourceNumber < number; });
    // 0 for a resource number the table lacks.
    return found != end && found->resourceNumber == resourceNumber ? found->index : 0;
}

QString InternationalTimeController::FormatZoneTime(const QString& ianaName, DateTime time) const
{
    // The given time is read as this machine's local time; if that conversion fails it is used as
    // UTC as it stands.
    const DateTime utc = LocalToUtc(time);
    const PelmTimeZoneClass* zone = FindZoneByIanaName(ianaName);
    if (zone) {
        bool ok = false;
        const DateTime zoneTime = UtcToZoneLocal(zone->TimeZoneInfo, utc, &ok);
        if (ok) {
            // The offset is the one the conversion used, so a time in the repeated autumn hour keeps
            // the offset of the occurrence it came from.
            const int offset = -*biasAtUtc(zone->TimeZoneInfo, utc);
            return zoneTimeText(zoneTime) + offsetText(offset);
        }
    }
    // A name that maps to no zone: the time in UTC, marked as such.
    return zoneTimeText(utc) + QLatin1Char('Z');
}

DateTime InternationalTimeController::TransitionDate(const SystemTime& rule, int year)
{
    if (rule.Month < 1 || rule.Month > 12 || rule.DayOfWeek > 6 || rule.Day < 1)
        return DateTime();
    const DateTime first = DateTime::encodeDate(year, rule.Month, 1);
    const int days = DateTime::daysInMonth(year, rule.Month);
    // isoDayOfWeek runs Monday 1 to Sunday 7; modulo 7 turns Sunday into 0 to match the rule's
    // numbering.
    auto weekday = [](DateTime day) { return day.isoDayOfWeek() % 7; }; // Sunday 0 .. Saturday 6
    DateTime day = first;
    // Day 5 or more means the last such weekday, found by stepping back from the month's last day.
    // Example: the last Sunday of March 2024 is the 31st.
    if (rule.Day >= 5) {
        day = first.addDays(days - 1);
        while (weekday(day) != rule.DayOfWeek)
            day = day.addDays(-1);
    } else {
        // Days 1 to 4 count occurrences from the 1st; every weekday occurs at least four times in
        // a month, so the loop always stops on a match. Example: the second Sunday of March 2024
        // is the 10th.
        int count = 0;
        for (int offset = 0; offset < days; ++offset) {
            day = first.addDays(offset);
            if (weekday(day) == rule.DayOfWeek && ++count == rule.Day)
                break;
        }
    }
    // The rule's time of day is added on the linear scale, so dates before 1899-12-30 land
    // correctly too.
    const int64_t timeMs = ((int64_t(rule.Hour) * 60 + rule.Minute) * 60 + rule.Second) * 1000 + rule.Milliseconds;
    return fromLinearMs(linearMs(day) + timeMs);
}

} // namespace pelm
