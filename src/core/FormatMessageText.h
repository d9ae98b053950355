#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Fills the placeholders "{0}", "{1}" … of a message with the items of an argument text and turns every
// "{CR}" into a line feed. The items are cut at the separator and at line breaks; a stretch between two
// equal quotes (single or double) is kept whole, quotes included, while a quote without a partner is a
// plain character; empty items are dropped and take no number. A placeholder past the last item, or one that is not a
// whole number, makes the answer an error text in place of the message. Text inserted from an item is not scanned
// again, so an item may hold braces or even its own placeholder.
QString FormatMessageText(const QString& text, const QString& arguments, QChar separator);

namespace pelm {

// Fills the placeholders "{0}" … "{999}" of a message with the arguments of that number. A placeholder with
// no argument, or one that is not a whole number, stays as written; inserted text is not scanned again.
QString fillPlaceholders(const QString& text, const QStringList& arguments);

// The item split of FormatMessageText, open for its callers' tests.
QStringList splitMessageArguments(const QString& arguments, QChar separator);

} // namespace pelm
