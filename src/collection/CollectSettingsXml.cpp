/*
 * Handles the element-level work of the settings file on pugixml nodes: names qualified through
 * Configuration, value elements marked plain or scrambled by their Encryption attribute, dates and
 * times read by character position, and the schedule subtree of an owner element. Readers pair
 * with writers: readValue decodes what writeSecretValue encodes, and readSchedule parses the
 * layout that writeSchedule emits. Readers raise ReadError for input the rules reject.
 */
#include "collection/CollectSettingsXml.h"

#include "core/Configuration.h"
#include "platform/TextUtils.h"

#include <cstring>

namespace collectxml {

namespace {
    const char* const EncryptionAttribute = "Encryption";

    // All digits, at least one: the parts of a stored date or time have no sign and no blanks.
    std::optional<int> digitsAt(const QString& text, qsizetype position, qsizetype length)
    {
        // mid clips at the end of the text, so a part cut short still counts: in "2024-1", month
        // position 5 gives "1" and reads as 1. A position past the end gives an empty part and
        // fails.
        const QString part = text.mid(position, length);
        if (part.isEmpty())
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            // Builds the number digit by digit, so "07" gives 0 and then 7. At most four digits
            // are asked for, so the value cannot overflow.
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    }

    QString elementName(const pugi::xml_node& element) { return Configuration::NodeName(element); }

    // An attribute that the rules require: missing (or, where it must hold text, empty) ends the read.
    QString requiredAttribute(const pugi::xml_node& element, const char* attribute, bool mayBeEmpty)
    {
        const pugi::xml_attribute found = element.attribute(attribute);
        if (!found)
            throw ReadError(elementName(element) + QStringLiteral(" has no ") + QLatin1String(attribute));
        const QString value = QString::fromUtf8(found.value());
        if (!mayBeEmpty && value.isEmpty())
            throw ReadError(
                elementName(element) + QStringLiteral(": ") + QLatin1String(attribute) + QStringLiteral(" is empty"));
        return value;
    }

    // A time that cannot be read gives 00:00 and switches the entry off.
    void readTime(const pugi::xml_node& element, const char* attribute, bool mayBeMissing, pelm::DateTime& time,
        bool& useSchedule)
    {
        QString text;
        // A missing attribute yields empty text here, which fails to parse and so lands in the
        // 00:00, switched-off branch.
        if (mayBeMissing)
            text = QString::fromUtf8(element.attribute(attribute).value());
        else
            text = requiredAttribute(element, attribute, true);
        const auto value = timeOfDayByPosition(text);
        if (value) {
            time = *value;
        } else {
            time = pelm::DateTime(0.0);
            // The flag is only ever cleared here, so if StartTime fails the entry stays off even
            // when EndTime reads.
            useSchedule = false;
        }
    }
}

ReadError::ReadError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString ReadError::Message() const { return QString::fromStdString(what()); }

QString name(const char* name) { return Configuration::QualifiedName(QLatin1String(name)); }

pugi::xml_node child(const pugi::xml_node& parent, const char* childName)
{
    return Configuration::FindChild(parent, name(childName));
}

bool isNamed(const pugi::xml_node& node, const char* localName)
{
    // Compares the UTF-8 bytes of the qualified name; text, comment and other non-element nodes
    // never match.
    return node.type() == pugi::node_element && name(localName).toUtf8() == node.name();
}

bool isScrambled(const pugi::xml_node& element)
{
    const pugi::xml_attribute encryption = element.attribute(EncryptionAttribute);
    // Only the exact text "1" counts; "true", " 1" or a missing attribute all read as plain.
    return encryption && std::strcmp(encryption.value(), "1") == 0;
}

QString valueText(const pugi::xml_node& element)
{
    for (const pugi::xml_node& node : element.children()) {
        if (node.type() == pugi::node_element)
            throw ReadError(elementName(element) + QStringLiteral(" holds elements instead of a value"));
    }
    return Configuration::NodeText(element);
}

QString readValue(const pugi::xml_node& element, bool mayBeEmpty)
{
    const QString text = valueText(element);
    const bool scrambled = isScrambled(element);
    // A scrambled value may never be empty, even when mayBeEmpty is set, which is why
    // writeSecretValue writes an empty secret as plain.
    if (text.isEmpty() && (scrambled || !mayBeEmpty))
        throw ReadError(elementName(element) + QStringLiteral(" holds no value"));
    return scrambled ? Configuration::DecodeValue(text) : text;
}

QString lenientValue(const pugi::xml_node& element)
{
    // Unlike readValue it never fails on empty text, but an element holding child elements still
    // raises ReadError through valueText.
    const QString text = valueText(element);
    if (text.isEmpty())
        return text;
    return isScrambled(element) ? Configuration::DecodeValue(text) : text;
}

void writeValue(pugi::xml_node element, const QString& text)
{
    Configuration::SetAttribute(element, EncryptionAttribute, QStringLiteral("0"));
    Configuration::SetNodeText(element, text);
}

void writeSecretValue(pugi::xml_node element, const QString& text)
{
    // Secrets never stand in the file in clear; "1" is the scrambled form every reader of the file decodes.
    // An empty value stays plain: a scrambled element without text reads as an error.
    if (text.isEmpty()) {
        writeValue(element, text);
        return;
    }
    Configuration::SetAttribute(element, EncryptionAttribute, QStringLiteral("1"));
    Configuration::SetNodeText(element, Configuration::EncodeValue(text));
}

pugi::xml_node findOrAppend(pugi::xml_node parent, const char* childName)
{
    pugi::xml_node found = child(parent, childName);
    if (!found)
        found = Configuration::AppendChild(parent, name(childName));
    return found;
}

std::optional<pelm::DateTime> dateTimeByPosition(const QString& text)
{
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    // For "2024-03-05 14:07:09" the parts are 2024, 3, 5, 14, 7 and 9. The separators are never
    // checked, so "2024/03/05T14.07.09" reads the same.
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    pelm::DateTime result;
    // Digit checks alone pass impossible values such as month 13; the encoder rejects parts that
    // make no valid date and time.
    if (!pelm::DateTime::tryEncodeDateTime(*year, *month, *day, *hour, *minute, *second, 0, result))
        return std::nullopt;
    return result;
}

QString dateTimeText(pelm::DateTime value) { return value.toSettingsText(); }

std::optional<pelm::DateTime> timeOfDayByPosition(const QString& text)
{
    const auto hour = digitsAt(text, 0, 2);
    const auto minute = digitsAt(text, 3, 2);
    // Two fixed digits are needed: "7:30" fails because "7:" is not all digits, while "07:30"
    // gives 7 and 30. Seconds and milliseconds are always 0.
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    pelm::DateTime result;
    if (!pelm::DateTime::tryEncodeTime(*hour, *minute, 0, 0, result))
        return std::nullopt;
    return result;
}

QString timeOfDayText(pelm::DateTime value) { return value.format(QStringLiteral("hh:nn")); }

void readSchedule(
    const pugi::xml_node& owner, std::vector<IPScheduleClass>& entries, int& frequency, ScheduleRules rules)
{
    // The list is emptied before the schedule is looked for, so an owner without a schedule ends
    // with no entries but its frequency untouched.
    entries.clear();
    const pugi::xml_node schedule = child(owner, "LocalIPSchedule");
    if (!schedule)
        return;
    const pugi::xml_node frequencyElement = child(schedule, "IPScheduleFrequency");
    if (frequencyElement)
        frequency = pelm::tryParseInt(Configuration::NodeText(frequencyElement)).value_or(0);

    // For web relay counters, DayName and UseSchedule must hold text and the times may be missing.
    // For counter directions the times are required and the other two may be empty.
    const bool relay = rules == ScheduleRules::WebRelayCounter;
    const QByteArray dayName = name("IPScheduleDay").toUtf8();
    for (const pugi::xml_node& day : schedule.children()) {
        if (day.type() != pugi::node_element || dayName != day.name())
            continue;
        IPScheduleClass entry;
        entry.DayName = requiredAttribute(day, "DayName", !relay);
        const QString dayOfTheWeek = requiredAttribute(day, "DayOfTheWeek", false);
        const auto dayNumber = pelm::tryParseInt(dayOfTheWeek);
        if (!dayNumber)
            throw ReadError(elementName(day) + QStringLiteral(": DayOfTheWeek is not a number: ") + dayOfTheWeek);
        entry.DayOfTheWeek = *dayNumber;
        // The comparison ignores case, so "yes" and "Yes" switch the entry on; anything else,
        // including empty, leaves it off. An unreadable time can still switch it off below.
        entry.UseSchedule = pelm::upperFull(requiredAttribute(day, "UseSchedule", !relay)) == QStringLiteral("YES");
        readTime(day, "StartTime", relay, entry.StartTime, entry.UseSchedule);
        readTime(day, "EndTime", relay, entry.EndTime, entry.UseSchedule);
        // Entries are appended only once fully read, so on a ReadError the list keeps the entries
        // before the failing day.
        entries.push_back(entry);
    }
}

void writeSchedule(pugi::xml_node owner, const std::vector<IPScheduleClass>& entries, int frequency)
{
    const pugi::xml_node old = child(owner, "LocalIPSchedule");
    if (old)
        owner.remove_child(old);
    // With no entries nothing is written, and a later readSchedule then leaves the frequency as it
    // was.
    if (entries.empty())
        return;
    pugi::xml_node schedule = Configuration::AppendChild(owner, name("LocalIPSchedule"));
    Configuration::SetNodeText(
        Configuration::AppendChild(schedule, name("IPScheduleFrequency")), QString::number(frequency));
    for (const IPScheduleClass& entry : entries) {
        pugi::xml_node day = Configuration::AppendChild(schedule, name("IPScheduleDay"));
        Configuration::SetAttribute(day, "DayName", entry.DayName);
        Configuration::SetAttribute(day, "DayOfTheWeek", QString::number(entry.DayOfTheWeek));
        Configuration::SetAttribute(
            day, "UseSchedule", entry.UseSchedule ? QStringLiteral("Yes") : QStringLiteral("No"));
        Configuration::SetAttribute(day, "StartTime", timeOfDayText(entry.StartTime));
        Configuration::SetAttribute(day, "EndTime", timeOfDayText(entry.EndTime));
    }
}

} // namespace collectxml
