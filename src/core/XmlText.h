#pragma once

#include <QString>

// XML 1.0 has no way to hold the control characters other than tab, line feed and carriage return, not
// even as a character reference: a file that carries one is refused whole by strict readers. Every
// writer of the program's XML files goes through these two helpers.
namespace pelm {

// True when text holds no character that an XML 1.0 document cannot carry.
bool xmlCanHold(const QString& text);

// Text with every character that an XML 1.0 document cannot carry written as a blank; text without one
// comes back unchanged.
QString xmlSafeText(const QString& text);

} // namespace pelm
