// The counter directions of "PelmPull.xml": "Brindlecot:BC11Devices" with one "Brindlecot:BC11Device"
// per direction.
#include "collection/CollectSettingsXml.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Clock.h"
#include "platform/TextUtils.h"

#include <algorithm>

using namespace collectxml;

namespace {

// A key element matches when it holds text equal to the wanted text, compared as stored (a scrambled
// value in its scrambled form). An element without text matches nothing, not even an empty field.
bool keyMatches(const pugi::xml_node& element, const QString& wanted)
{
    const QString text = valueText(element);
    return !text.isEmpty() && text == wanted;
}

// The first direction entry with the record's key that is not among the taken ones; a null node when none.
pugi::xml_node findByKey(
    const pugi::xml_node& devices, const BC11ItemClass& key, const std::vector<pugi::xml_node>& taken)
{
    // Columns are compared as decimal text, so BC11InCol 3 matches a stored "3" but not a stored
    // "03" or " 3".
    const QString inColumn = QString::number(key.BC11InCol);
    const QString outColumn = QString::number(key.BC11OutCol);
    for (pugi::xml_node device = devices.first_child(); device; device = device.next_sibling()) {
        // An entry already claimed in taken is passed over: if two changes both carry key
        // S1/D7/3/4, the first gets the first such entry and the second gets the next one in file
        // order.
        if (!isNamed(device, "BC11Device") || std::find(taken.begin(), taken.end(), device) != taken.end())
            continue;
        const pugi::xml_node siteId = child(device, "BC11SiteID");
        const pugi::xml_node deviceId = child(device, "BC11DeviceID");
        const pugi::xml_node inCol = child(device, "BC11InCol");
        const pugi::xml_node outCol = child(device, "BC11OutCol");
        // An entry that lacks any of the four key elements can never be found here, so no update
        // can reach it.
        if (!siteId || !deviceId || !inCol || !outCol)
            continue;
        if (keyMatches(siteId, key.BC11SiteID) && keyMatches(deviceId, key.BC11DeviceID) && keyMatches(inCol, inColumn)
            && keyMatches(outCol, outColumn))
            return device;
    }
    return pugi::xml_node();
}

// Rewrites an element when it is there; answers whether it was.
bool rewriteIfPresent(pugi::xml_node device, const char* key, const QString& text)
{
    const pugi::xml_node element = child(device, key);
    if (element)
        writeValue(element, text);
    return static_cast<bool>(element);
}

}

// When a value ends the read with an exception, operation catches it and the loop stops there. The
// record being read stays in the list but is not counted, so the list can grow by one more than
// the answer.
int PelmCollectConfigManagerClass::ReadBC11Devices(BC11ItemList& list)
{
    int count = 0;
    operation(ErrorRead, [&] {
        const pugi::xml_node section
            = sectionToRead(ErrorRead, QStringLiteral("Failed to open pelmpull xml config file."));
        if (!section)
            return;
        const pugi::xml_node devices = child(section, "BC11Devices");
        // A section without the directions element sets the failed flag with no error code and
        // leaves the list untouched.
        if (!devices) {
            SetFailed(true);
            return;
        }
        for (const pugi::xml_node& device : devices.children()) {
            if (!isNamed(device, "BC11Device"))
                continue;
            const pugi::xml_node fileName = child(device, "FileName");
            // An entry without a FileName, or with an empty one, is skipped: it is neither added
            // to the list nor counted.
            if (!fileName)
                continue;
            auto item = std::make_unique<BC11ItemClass>();
            item->Stored = true;
            item->FileName = readValue(fileName, true);
            if (item->FileName.isEmpty())
                continue;
            // From here the record belongs to the list, also when a later value ends the read.
            list.push_back(std::move(item));
            BC11ItemClass& record = *list.back();
            readBC11Device(device, record);
            readSchedule(device, record.LocalIPSchedule, record.IPScheduleFrequency, ScheduleRules::CounterDirection);
            // readSchedule applies the counter-direction rules, and writeSchedule then puts the
            // record's schedule back on the entry in the loaded document.
            writeSchedule(device, record.LocalIPSchedule, record.IPScheduleFrequency);
            ++count;
        }
    });
    return count;
}

// A field changes only when its element is present. The two BC11 IDs and UniqueID go through
// readValue, which requires a value, while the Pelm fields, columns and dates are read leniently.
void PelmCollectConfigManagerClass::readBC11Device(const pugi::xml_node& device, BC11ItemClass& item)
{
    if (const pugi::xml_node e = child(device, "UniqueID"))
        item.UniqueID = readValue(e, false);
    if (const pugi::xml_node e = child(device, "BC11SiteID"))
        item.BC11SiteID = readValue(e, false);
    if (const pugi::xml_node e = child(device, "BC11DeviceID"))
        item.BC11DeviceID = readValue(e, false);
    if (const pugi::xml_node e = child(device, "BC11SerialNumber")) {
        const QString value = lenientValue(e);
        // An empty serial number becomes a single space, not an empty string.
        item.BC11SerialNumber = value.isEmpty() ? QStringLiteral(" ") : value;
    }
    if (const pugi::xml_node e = child(device, "DefaultDataIntervalSecs")) {
        const QString value = lenientValue(e);
        // Worked cases: "" gives 900, "300" gives 300, and "abc" gives 60, so an empty value and
        // an unparsable one get different defaults.
        item.DefaultDataIntervalSecs = value.isEmpty() ? 900 : pelm::tryParseInt(value).value_or(60);
    }
    if (const pugi::xml_node e = child(device, "PelmSiteName"))
        item.PelmSiteName = readValue(e, true);
    if (const pugi::xml_node e = child(device, "PelmEntranceName"))
        item.PelmEntranceName = lenientValue(e);
    if (const pugi::xml_node e = child(device, "PelmSiteID"))
        item.PelmSiteID = lenientValue(e);
    if (const pugi::xml_node e = child(device, "PelmDeviceID"))
        item.PelmDeviceID = lenientValue(e);
    if (const pugi::xml_node e = child(device, "PelmZoneID"))
        item.PelmZoneID = lenientValue(e);
    if (const pugi::xml_node e = child(device, "BC11InCol"))
        item.BC11InCol = pelm::tryParseInt(lenientValue(e)).value_or(0);
    if (const pugi::xml_node e = child(device, "BC11OutCol"))
        item.BC11OutCol = pelm::tryParseInt(lenientValue(e)).value_or(0);
    if (const pugi::xml_node e = child(device, "DateConfigAdded")) {
        // A date that does not parse leaves the record's existing value.
        if (const auto date = dateTimeByPosition(lenientValue(e)))
            item.DateConfigAdded = *date;
    }
    if (const pugi::xml_node e = child(device, "LastDataDate")) {
        if (const auto date = dateTimeByPosition(lenientValue(e)))
            item.LastDataDate = *date;
    }
}

// No existing entry is looked for, so appending the same direction twice leaves two entries with
// one key. findByKey's taken list and the update loop are what tell such entries apart.
void PelmCollectConfigManagerClass::appendBC11Device(pugi::xml_node devices, BC11ItemClass& item)
{
    const pugi::xml_node device = AppendChild(devices, name("BC11Device"));
    if (item.UniqueID.isEmpty())
        item.UniqueID = item.BC11SiteID + item.BC11DeviceID;
    const auto append
        = [&device](const char* key, const QString& text) { writeValue(AppendChild(device, name(key)), text); };
    append("FileName", item.FileName);
    append("UniqueID", item.UniqueID);
    append("BC11SiteID", item.BC11SiteID);
    append("BC11DeviceID", item.BC11DeviceID);
    append("BC11SerialNumber", item.BC11SerialNumber);
    append("DefaultDataIntervalSecs", QString::number(item.DefaultDataIntervalSecs));
    append("PelmSiteName", item.PelmSiteName);
    append("PelmEntranceName", item.PelmEntranceName);
    append("PelmSiteID", item.PelmSiteID);
    append("PelmDeviceID", item.PelmDeviceID);
    append("PelmZoneID", item.PelmZoneID);
    append("BC11InCol", QString::number(item.BC11InCol));
    append("BC11OutCol", QString::number(item.BC11OutCol));
    // DateConfigAdded records the time of appending, not the record's own date.
    append("DateConfigAdded", dateTimeText(pelm::now()));
    append("LastDataDate", dateTimeText(item.LastDataDate));
}

// A single add shares the batch path, so it costs one reload and one save.
bool PelmCollectConfigManagerClass::AddBC11Device(BC11ItemClass& item) { return AddBC11Devices({ &item }); }

bool PelmCollectConfigManagerClass::AddBC11Devices(const std::vector<BC11ItemClass*>& items)
{
    return operation(ErrorWrite, true, [&] {
        const pugi::xml_node section = sectionToChange(ErrorWrite);
        if (!section)
            return true;
        const pugi::xml_node devices = findOrAppend(section, "BC11Devices");
        for (BC11ItemClass* item : items)
            appendBC11Device(devices, *item);
        // Save answers true on failure, so saved is its negation. Every item gets the same Stored
        // flag, and the answer is true when the save failed.
        const bool saved = !Save();
        for (BC11ItemClass* item : items)
            item->Stored = saved;
        return !saved;
    });
}

pugi::xml_node PelmCollectConfigManagerClass::directionsToUpdate()
{
    // An unreadable file fails with ErrorUpdate, and the document is not touched.
    if (!reloadForChange(ErrorUpdate))
        return pugi::xml_node();
    const pugi::xml_node section = collectSection(false);
    if (!section) {
        failWith(ErrorUpdateNoSection, QString());
        return pugi::xml_node();
    }
    const pugi::xml_node devices = child(section, "BC11Devices");
    // The null node is returned anyway, so callers test the node rather than the error.
    if (!devices)
        failWith(ErrorUpdateNoMatch, QString());
    return devices;
}

bool PelmCollectConfigManagerClass::UpdateBC11Device(BC11ItemClass& item)
{
    return operation(ErrorUpdate, true, [&] {
        const pugi::xml_node devices = directionsToUpdate();
        if (!devices)
            return true;
        // Each direction with the key, in file order, until one is saved.
        std::vector<pugi::xml_node> taken;
        // Because taken grows each round, every pass finds the next entry with the key, and the
        // loop ends when none are left. A rewrite whose save failed stays in the loaded document,
        // so a later successful save writes it too.
        while (const pugi::xml_node device = findByKey(devices, item, taken)) {
            taken.push_back(device);
            rewriteBC11Device(device, item);
            if (!Save()) {
                item.Stored = true;
                // Clearing the flag makes the call answer success even after earlier passes in
                // this loop failed to save.
                SetFailed(false);
                break;
            }
            // Not saved: the next direction with the same key is rewritten and saved the same way.
            item.Stored = false;
        }
        // Entries that were found but never saved do not reach this branch; the answer is then
        // whatever failed state Save left.
        if (taken.empty())
            failWith(ErrorUpdateNoMatch, QString());
        return Failed();
    });
}

// Most elements are rewritten only when present. PelmZoneID and DefaultDataIntervalSecs are
// created when missing, and DateConfigAdded is left alone.
void PelmCollectConfigManagerClass::rewriteBC11Device(pugi::xml_node device, BC11ItemClass& item)
{
    rewriteIfPresent(device, "FileName", item.FileName);
    rewriteIfPresent(device, "PelmSiteID", item.PelmSiteID);
    rewriteIfPresent(device, "PelmDeviceID", item.PelmDeviceID);
    rewriteIfPresent(device, "PelmSiteName", item.PelmSiteName);
    rewriteIfPresent(device, "PelmEntranceName", item.PelmEntranceName);
    writeValue(findOrAppend(device, "PelmZoneID"), item.PelmZoneID);
    rewriteIfPresent(device, "BC11DeviceID", item.BC11DeviceID);
    rewriteIfPresent(device, "BC11SiteID", item.BC11SiteID);
    rewriteIfPresent(device, "BC11SerialNumber", item.BC11SerialNumber);
    writeValue(findOrAppend(device, "DefaultDataIntervalSecs"), QString::number(item.DefaultDataIntervalSecs));
    // The key columns are rewritten too, so afterwards the entry is found by the item's new
    // columns, not its old ones.
    rewriteIfPresent(device, "BC11InCol", QString::number(item.BC11InCol));
    rewriteIfPresent(device, "BC11OutCol", QString::number(item.BC11OutCol));
    // The stored UniqueID is the counter's identity and is never rewritten; it is only filled in when
    // missing.
    if (!child(device, "UniqueID")) {
        if (item.UniqueID.isEmpty())
            item.UniqueID = item.BC11SiteID + item.BC11DeviceID;
        writeValue(AppendChild(device, name("UniqueID")), item.UniqueID);
    }
    rewriteIfPresent(device, "LastDataDate", dateTimeText(item.LastDataDate));
    writeSchedule(device, item.LocalIPSchedule, item.IPScheduleFrequency);
}

bool PelmCollectConfigManagerClass::UpdateBC11Devices(const std::vector<BC11DeviceChange>& changes)
{
    return operation(ErrorUpdate, true, [&] {
        const pugi::xml_node devices = directionsToUpdate();
        if (!devices)
            return true;
        std::vector<pugi::xml_node> taken;
        std::vector<pugi::xml_node> entries;
        for (const BC11DeviceChange& change : changes) {
            // Lookup uses StoredAs, before any rewrite. Example: A stored at 1/2 moving to 2/1 and
            // B stored at 2/1 moving to 1/2 each find their own entry. Rewriting first could have
            // left A's lookup finding B's rewritten entry.
            const pugi::xml_node entry = findByKey(devices, *change.StoredAs, taken);
            entries.push_back(entry);
            if (entry)
                taken.push_back(entry);
        }
        // Only when no change finds its entry is the call ended without a save.
        if (taken.empty()) {
            failWith(ErrorUpdateNoMatch, QString());
            return true;
        }
        for (size_t i = 0; i < changes.size(); ++i) {
            if (entries[i])
                rewriteBC11Device(entries[i], *changes[i].Item);
        }
        // One save covers every rewritten entry; changes whose entry was not found keep their
        // Stored flag as it was.
        const bool saved = !Save();
        for (size_t i = 0; i < changes.size(); ++i) {
            if (entries[i])
                changes[i].Item->Stored = saved;
        }
        // Missing entries are reported only after a successful save, so a failed save keeps the
        // error it set.
        if (saved && taken.size() < changes.size())
            failWith(ErrorUpdateNoMatch, QString());
        return Failed();
    });
}

// The match is by PelmSiteID and PelmDeviceID, not by the BC11 key that updates use, and only the
// first matching entry is removed.
bool PelmCollectConfigManagerClass::DeleteBC11Device(const BC11ItemClass& item)
{
    return operation(ErrorDelete, true, [&] {
        if (!reloadForChange(ErrorDelete))
            return true;
        const pugi::xml_node section = collectSection(false);
        // A missing section or directions element sets the failed flag alone, with no error code,
        // and answers true.
        pugi::xml_node devices = section ? child(section, "BC11Devices") : pugi::xml_node();
        if (!devices) {
            SetFailed(true);
            return true;
        }
        for (pugi::xml_node device = devices.first_child(); device; device = device.next_sibling()) {
            if (!isNamed(device, "BC11Device"))
                continue;
            const pugi::xml_node siteId = child(device, "PelmSiteID");
            const pugi::xml_node deviceId = child(device, "PelmDeviceID");
            if (!siteId || !deviceId)
                continue;
            if (!keyMatches(siteId, item.PelmSiteID) || !keyMatches(deviceId, item.PelmDeviceID))
                continue;
            // The loop returns straight after the removal, so it never steps on from the removed
            // node.
            devices.remove_child(device);
            // A delete that did not reach the file is a failure: the direction is still there.
            return Save();
        }
        // No matching direction: the answer is true, but no error code or failed flag is set.
        return true;
    });
}
