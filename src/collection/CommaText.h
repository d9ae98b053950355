#pragma once

#include <QString>
#include <QStringList>

namespace pelm {

// The comma-text form in which "PelmPull.xml" keeps a list in one element (the FTP server's whitelist).
//
// Writing joins the items with ","; an item holding a blank, a control character, a comma or a double
// quote is put in double quotes, a double quote inside it doubled. A list of one empty item is written
// as two double quotes, an empty list as the empty text.
//
// Reading splits at commas and, outside double quotes, also at blanks and control characters; blanks
// around items are dropped, a quoted item loses its quotes (a doubled quote becomes one), and a comma
// at the very end adds an empty item.
QString toCommaText(const QStringList& items);
QStringList fromCommaText(const QString& text);

} // namespace pelm
