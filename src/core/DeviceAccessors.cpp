/*
 * Reads and updates the device attributes and count records of a data message's Counts section.
 * Devices are the element children of Counts, addressed by a zero-based index among elements only.
 * A missing section, device or attribute throws MessageFormatError. GetMessageCounts appends the
 * readable Count records of one device to a list. SetMessageCounts finds the Count whose start and
 * end times equal a record's and rewrites its values.
 */
#include "core/DeviceAccessors.h"

#include "core/DateHelpers.h"
#include "core/MessageFormatError.h"
#include "core/PelmXMLMessage.h"
#include "platform/DateTime.h"
#include "platform/TextUtils.h"

#include <cstring>

namespace {

// 19 characters long; timeOfAttribute's byte reading relies on its field positions 0-3, 5-6, 8-9,
// 11-12, 14-15 and 17-18.
const QString TimeMask = QStringLiteral("YYYY-MM-DD HH:NN:SS");

pugi::xml_node countsOf(const PelmXMLMessage& message)
{
    const pugi::xml_node counts = message.counts();
    if (!counts)
        throw MessageFormatError(QStringLiteral("The data message has no Counts section."));
    return counts;
}

int deviceCount(pugi::xml_node counts)
{
    int n = 0;
    // Only element children are counted, so text or comment nodes between devices do not shift the
    // indexes deviceAt uses.
    for (pugi::xml_node child = counts.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            ++n;
    return n;
}

pugi::xml_node deviceAt(const PelmXMLMessage& message, int index)
{
    const pugi::xml_node counts = countsOf(message);
    // A negative index, or one at or past the number of device elements, ends at the throw below.
    if (index >= 0) {
        int i = 0;
        for (pugi::xml_node child = counts.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (i++ == index)
                return child;
        }
    }
    throw MessageFormatError(QStringLiteral("The data message has no device %1.").arg(index));
}

QString attributeText(pugi::xml_node element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    // A present but empty attribute is not missing: it answers the empty text.
    if (!attribute)
        throw MessageFormatError(QStringLiteral("The attribute \"%1\" of \"%2\" is missing.")
                                     .arg(QLatin1String(name), QString::fromUtf8(element.name())));
    return QString::fromUtf8(attribute.value());
}

QString deviceAttribute(const PelmXMLMessage& message, int index, const char* name)
{
    return attributeText(deviceAt(message, index), name);
}

int integerOf(const QString& text, const char* name)
{
    // "12" gives 12, while "" or "1x" throws with the attribute's name in the message.
    const auto value = pelm::tryParseInt(text);
    if (!value)
        throw MessageFormatError(
            QStringLiteral("\"%1\" of %2 is not a valid integer value.").arg(text, QLatin1String(name)));
    return *value;
}

// A time text of another length, or one that is no valid date, reads as 0; non-digits in the date
// part throw.
double timeOf(const QString& text)
{
    double value = 0;
    // The answer is ignored on purpose: on false the result is left untouched, so value stays 0.
    StringToDateTimeByMask(text, TimeMask, value);
    return value;
}

// timeOf of an attribute's text. A report reads two times of every stored count, so the usual form, digits
// in every field of the mask, is read here straight from the bytes; it gives what the mask reading gives.
// Any other text goes the general way.
double timeOfAttribute(pugi::xml_node element, const char* name)
{
    const pugi::xml_attribute attribute = element.attribute(name);
    const char* text = attribute ? attribute.value() : nullptr;
    // A missing attribute gives a null text and falls through to attributeText, which throws. The
    // separators are not checked, just as the mask reading skips non-letter positions. "2024-05-17
    // 08:30:00" reads as year 2024, month 5, day 17, 8:30:00.
    if (text && std::strlen(text) == 19) {
        const auto digits = [text](int from, int count, int& value) {
            value = 0;
            for (int i = from; i < from + count; ++i) {
                if (text[i] < '0' || text[i] > '9')
                    return false;
                value = value * 10 + (text[i] - '0');
            }
            return true;
        };
        int year, month, day, hour, minute, second;
        if (digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) && digits(11, 2, hour)
            && digits(14, 2, minute) && digits(17, 2, second)) {
            pelm::DateTime value;
            // An impossible date such as month 13 gives 0, as timeOf would.
            if (!pelm::DateTime::tryEncodeDateTime(year, month, day, hour, minute, second, 0, value))
                return 0;
            return value.value();
        }
    }
    return timeOf(attributeText(element, name));
}

void setAttribute(pugi::xml_node element, const char* name, const QString& value)
{
    pugi::xml_attribute attribute = element.attribute(name);
    // A new attribute is appended after the existing ones.
    if (!attribute)
        attribute = element.append_attribute(name);
    attribute.set_value(value.toUtf8().constData());
}

}

QString GetMessageSiteID(const PelmXMLMessage& message, int index) { return deviceAttribute(message, index, "SiteID"); }

QString GetMessageDeviceID(const PelmXMLMessage& message, int index)
{
    return deviceAttribute(message, index, "DeviceID");
}

QString GetMessageSiteName(const PelmXMLMessage& message, int index)
{
    // An index past the last device answers "Unknown" instead of throwing; a negative index or a
    // missing Counts section still throws.
    if (index >= deviceCount(countsOf(message)))
        return QStringLiteral("Unknown");
    return deviceAttribute(message, index, "SiteName");
}

QString GetMessageDeviceName(const PelmXMLMessage& message, int index)
{
    return deviceAttribute(message, index, "DeviceName");
}

QString GetMessageLinkID(const PelmXMLMessage& message, int index) { return deviceAttribute(message, index, "LinkID"); }

QString GetMessagePrimaryZoneID(const PelmXMLMessage& message, int index)
{
    return deviceAttribute(message, index, "PrimaryZoneID");
}

QString GetMessageSecondaryZoneID(const PelmXMLMessage& message, int index)
{
    return deviceAttribute(message, index, "SecondaryZoneID");
}

QString GetMessageSerial(const PelmXMLMessage& message, int index) { return deviceAttribute(message, index, "Serial"); }

int GetMessageCounts(const PelmXMLMessage& message, int index, DeviceCountList& list)
{
    // A missing Counts section or device throws out of this function; only errors within one Count
    // are caught below.
    const pugi::xml_node device = deviceAt(message, index);
    for (pugi::xml_node count : device.children("Count")) {
        try {
            DeviceCountItemClass record;
            record.StartTime = timeOfAttribute(count, "StartTime");
            record.EndTime = timeOfAttribute(count, "EndTime");
            record.In = integerOf(attributeText(count, "In"), "In");
            record.Out = integerOf(attributeText(count, "Out"), "Out");
            record.Status = attributeText(count, "Status");
            // Output and Inserted are optional; when absent, the record keeps its own initial
            // values.
            if (count.attribute("Output"))
                record.Output = integerOf(attributeText(count, "Output"), "Output");
            if (count.attribute("Inserted"))
                record.Inserted = timeOfAttribute(count, "Inserted");
            list.push_back(std::move(record));
        } catch (const std::exception&) {
            // One unreadable count does not spoil the others.
        }
    }
    // The list is appended to, not cleared, so the answer includes entries that were already in
    // it.
    return int(list.size());
}

bool SetMessageCounts(PelmXMLMessage& message, int index, const DeviceCountItemClass& record)
{
    const pugi::xml_node device = deviceAt(message, index);
    for (pugi::xml_node count : device.children("Count")) {
        // A Count without StartTime or EndTime throws here; nothing in this loop catches it.
        const double start = timeOfAttribute(count, "StartTime");
        const double end = timeOfAttribute(count, "EndTime");
        // Exact equality of the doubles, so a record whose times were read from these same texts
        // matches.
        if (start != record.StartTime || end != record.EndTime)
            continue;
        setAttribute(count, "In", QString::number(record.In));
        setAttribute(count, "Out", QString::number(record.Out));
        setAttribute(count, "Status", record.Status);
        // Output and Inserted are always written, even on a Count that did not have them. Only the
        // first matching Count is changed, and the answer is true whether or not one matched.
        setAttribute(count, "Output", QString::number(record.Output));
        setAttribute(count, "Inserted", pelm::DateTime(record.Inserted).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
        break;
    }
    return true;
}
