#pragma once

#include "collection/IPScheduleClass.h"
#include "platform/DateTime.h"

#include <QString>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <vector>

// Element work shared by the readers and writers of "PelmPull.xml".
namespace collectxml {

// A value that ends a read (an element without the text it must hold, a schedule entry without its
// attributes). Raised and caught inside the settings manager; it never leaves it.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString& message);
    QString Message() const;
};

// The first child element of that name, "Brindlecot:" added.
pugi::xml_node child(const pugi::xml_node& parent, const char* name);
QString name(const char* name);
// True for an element of that name, "Brindlecot:" added.
bool isNamed(const pugi::xml_node& node, const char* localName);

// True when the element's "Encryption" attribute is exactly "1".
bool isScrambled(const pugi::xml_node& element);
// The element's text; an element that holds elements instead of text ends the read.
QString valueText(const pugi::xml_node& element);
// The element's value: its text, decoded when it is scrambled. A scrambled element without text ends the
// read; so does one without text when the value may not be empty.
QString readValue(const pugi::xml_node& element, bool mayBeEmpty);
// A value whose element may be empty in any form: the empty text, or the text decoded when scrambled.
QString lenientValue(const pugi::xml_node& element);

// Sets "Encryption" to "0", then the text: how every value element is written.
void writeValue(pugi::xml_node element, const QString& text);
void writeSecretValue(pugi::xml_node element, const QString& text);
// The first child of that name, or a new one appended as the last child.
pugi::xml_node findOrAppend(pugi::xml_node parent, const char* name);

// "yyyy-mm-dd hh:nn:ss" read by position: year from characters 1-4, month 6-7, day 9-10, hour 12-13,
// minute 15-16, second 18-19, each all digits; the characters between them may be anything. Nothing when
// a part is not a number or the parts give no valid date and time.
std::optional<pelm::DateTime> dateTimeByPosition(const QString& text);
QString dateTimeText(pelm::DateTime value);

// "hh:nn" read by position: hour from characters 1-2, minute 4-5; nothing for an hour above 23, a minute
// above 59 or a part that is not a number.
std::optional<pelm::DateTime> timeOfDayByPosition(const QString& text);
QString timeOfDayText(pelm::DateTime value);

// How a schedule entry's attributes are held to account: the counter directions require all five and
// let the day name and the use flag be empty; the web relay counters require the first three to hold
// text and read a missing time like an unreadable one.
enum class ScheduleRules { CounterDirection, WebRelayCounter };

// Reads "Brindlecot:LocalIPSchedule" of the owner element into the list (emptied first) and the frequency
// (left alone when there is no schedule). Raises ReadError where the rules end the read; the entry being
// read is then not appended.
void readSchedule(
    const pugi::xml_node& owner, std::vector<IPScheduleClass>& entries, int& frequency, ScheduleRules rules);

// The schedule in its canonical form: the owner's first "Brindlecot:LocalIPSchedule" removed and, when
// there are entries, a new one appended as the owner's last child (frequency, then one day per entry).
void writeSchedule(pugi::xml_node owner, const std::vector<IPScheduleClass>& entries, int frequency);

} // namespace collectxml
