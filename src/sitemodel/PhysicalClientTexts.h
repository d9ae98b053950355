#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The texts of a physical device client as the database keeps them.
namespace PhysicalClientTexts {

// The items of a details text: separated by commas and line breaks, empty ones skipped; a part in single
// or double quotes may hold commas and keeps its quotes. Blanks stay where they are.
QStringList detailItems(const QString& details);

// The value of the first item named so (letter case aside): everything after its first "=".
std::optional<QString> detailValue(const QString& details, const QString& name);

// A site name without a short bracketed prefix: when the name starts with "[" and its first "]" is at
// character 5 or before and is not the last character, the text after that "]".
QString siteNameWithoutPrefix(const QString& siteName);

} // namespace PhysicalClientTexts
