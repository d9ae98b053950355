#pragma once

#include "core/PelmTimeZoneClass.h"
#include "core/TimeZoneInformation.h"
#include "core/TimeZoneRegistry.h"
#include "platform/DateTime.h"

#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pelm {

// The time-zone service: what the time is now in a stored zone index, and how a local time of this
// machine reads in a zone named by its IANA name. Created on first use, used on the GUI thread only.
class InternationalTimeController {
public:
    using RegistrySource = std::function<TimeZoneRegistry()>;

    // Where the Windows zone names come from when the settings folder holds no windowsZones.xml.
    static QString systemWindowsZonesPath();

    // The process-wide service; the first call creates it with the folder, later calls ignore it.
    static InternationalTimeController* GetInstance(const QString& folder = QString());

    explicit InternationalTimeController(const QString& folder);
    // The zone keys and this machine's rule come from the given sources instead of tzdata.
    InternationalTimeController(const QString& folder, RegistrySource registry, TimeZoneInformation localRule);
    ~InternationalTimeController();

    InternationalTimeController(const InternationalTimeController&) = delete;
    InternationalTimeController& operator=(const InternationalTimeController&) = delete;

    void ClearTimeZones();
    void LoadRegistryTimeZones();
    void LoadWindowsZones(const QString& path);

    PelmTimeZoneClass* FindZoneByWindowsName(const QString& name) const;
    PelmTimeZoneClass* FindZoneByIanaName(const QString& ianaName) const;

    DateTime NowInZone(int index) const;
    // This moment in UTC.
    DateTime NowUtc() const;
    // The time in a stored zone index at the moment whose local reading and UTC are given (the local reading when
    // the zone is unknown). It reads only what construction loaded, so another thread may call it once the
    // service exists.
    DateTime ZoneTime(int index, DateTime local, DateTime utc) const;
    DateTime LocalToUtc(DateTime local) const;
    // The Windows conversions; ok (when given) tells whether the rule and the time could be converted.
    static DateTime ZoneLocalToUtc(const TimeZoneInformation& info, DateTime local, bool* ok = nullptr);
    static DateTime UtcToZoneLocal(const TimeZoneInformation& info, DateTime utc, bool* ok = nullptr);

    static int LegacyZoneIndex(int resourceNumber);
    QString FormatZoneTime(const QString& ianaName, DateTime time) const;
    static DateTime TransitionDate(const SystemTime& rule, int year);

    const std::vector<std::unique_ptr<PelmTimeZoneClass>>& zones() const { return m_zones; }
    int ianaNameCount() const { return int(m_ianaMap.size()); }
    int operatingSystemMajorVersion() const { return m_osMajorVersion; }
    int operatingSystemMinorVersion() const { return m_osMinorVersion; }

    // This machine's zone rule as it stands now, read from tzdata.
    static TimeZoneInformation systemLocalRule();

private:
    void construct(const QString& folder);

    std::vector<std::unique_ptr<PelmTimeZoneClass>> m_zones;
    // IANA names, case-folded, to zones of m_zones (not owned).
    QMap<QString, PelmTimeZoneClass*> m_ianaMap;
    int32_t m_osMajorVersion = 0;
    int32_t m_osMinorVersion = 0;
    RegistrySource m_registry;
    TimeZoneInformation m_localRule;
};

} // namespace pelm
