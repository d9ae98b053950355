// The web relay counters of "PelmPull.xml": "Brindlecot:WebRelayCounters" with one
// "Brindlecot:WebRelayCounter" per counter. The program only reads them.
#include "collection/CollectSettingsXml.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/TextUtils.h"

using namespace collectxml;

// Reads each WebRelayCounter element under the section's WebRelayCounters child into a new record
// appended to the caller's list, and answers how many it read. readWebRelayCounter fills the
// record's fields element by element; then readSchedule fills the record's schedule fields, which
// writeSchedule is handed with the same element. A section with no WebRelayCounters child marks
// the read failed and adds nothing. Children with other names are skipped, and records already in
// the list stay.
int PelmCollectConfigManagerClass::ReadWebRelayCounters(WebRelayCountingDeviceList& list)
{
    int count = 0;
    operation(ErrorReadWebRelays, [&] {
        const pugi::xml_node section = sectionToRead(ErrorReadWebRelays);
        if (!section)
            return;
        const pugi::xml_node counters = child(section, "WebRelayCounters");
        if (!counters) {
            SetFailed(true);
            return;
        }
        for (const pugi::xml_node& counter : counters.children()) {
            if (!isNamed(counter, "WebRelayCounter"))
                continue;
            // The record belongs to the list at once, also when a value ends the read.
            list.push_back(std::make_unique<WebRelayCountingDeviceClass>());
            WebRelayCountingDeviceClass& record = *list.back();
            readWebRelayCounter(counter, record);
            readSchedule(counter, record.LocalIPSchedule, record.IPScheduleFrequency, ScheduleRules::WebRelayCounter);
            writeSchedule(counter, record.LocalIPSchedule, record.IPScheduleFrequency);
            // Reached only after the schedule calls, so a record whose value ends the read stays
            // in the list but is not counted.
            ++count;
        }
    });
    return count;
}

void PelmCollectConfigManagerClass::readWebRelayCounter(
    const pugi::xml_node& counter, WebRelayCountingDeviceClass& item)
{
    // Values that must hold text, and the ones that may be empty unless scrambled, end the read when they
    // do not; the rest read an empty element as an empty value.
    const auto strict = [&counter](const char* key, bool mayBeEmpty, auto&& apply) {
        // A missing element leaves the field at the value the record already had; only a present
        // element is passed through readValue.
        if (const pugi::xml_node element = child(counter, key))
            apply(readValue(element, mayBeEmpty));
    };
    const auto lenient = [&counter](const char* key, auto&& apply) {
        if (const pugi::xml_node element = child(counter, key))
            apply(lenientValue(element));
    };
    const auto text = [](QString& field) { return [&field](const QString& value) { field = value; }; };
    const auto number = [](int& field, int fallback) {
        // Text that does not parse as an integer gives the fallback: "abc" in InputChannelIn
        // stores 1, in LastInCount 0.
        return [&field, fallback](const QString& value) { field = pelm::tryParseInt(value).value_or(fallback); };
    };
    const auto date = [](pelm::DateTime& field) {
        return [&field](const QString& value) {
            // A text that dateTimeByPosition cannot parse leaves the date as it was.
            if (const auto parsed = dateTimeByPosition(value))
                field = *parsed;
        };
    };

    // Active is compared as written, so "y" reads as false, while UseLoggingMode is upper-cased
    // first and takes "y" as true.
    strict("Active", false, [&item](const QString& value) { item.Active = value == QStringLiteral("Y"); });
    strict("UniqueID", false, text(item.UniqueID));
    strict("IPAddress", false, text(item.IPAddress));
    strict("UseLoggingMode", false,
        [&item](const QString& value) { item.UseLoggingMode = pelm::upperFull(value) == QStringLiteral("Y"); });
    strict("Username", true, text(item.Username));
    strict("Password", true, text(item.Password));
    strict("InputChannelIn", false, number(item.InputChannelIn, 1));
    strict("InputChannelOut", false, number(item.InputChannelOut, 1));
    strict("PelmSiteName", true, text(item.PelmSiteName));
    lenient("PelmEntranceName", text(item.PelmEntranceName));
    lenient("PelmSiteID", text(item.PelmSiteID));
    lenient("PelmDeviceID", text(item.PelmDeviceID));
    lenient("PelmZoneID", text(item.PelmZoneID));
    lenient("LastInCount", number(item.LastInCount, 0));
    lenient("LastOutCount", number(item.LastOutCount, 0));
    lenient("DateConfigAdded", date(item.DateConfigAdded));
    lenient("LastDataDate", date(item.LastDataDate));
}
