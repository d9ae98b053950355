#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pelm {

// Integer parsing as the stored texts expect it: leading blanks, an optional sign, decimal or
// hexadecimal after "$", "x" or "0x"; nothing may follow the digits. Decimal must fit a signed 32-bit
// value; hexadecimal may use all 32 bits (FFFFFFFF is -1).
std::optional<int> tryParseInt(const QString& text);
int parseIntOr(const QString& text, int defaultValue);
std::optional<qint64> tryParseInt64(const QString& text);

// Upper-casing of the letters a..z only, leaving every other character as it is.
QString upperAscii(const QString& text);
// Full upper-casing with the locale's case mapping.
QString upperFull(const QString& text);

// Case-insensitive comparison of a..z only, and with full case folding.
bool sameTextAscii(const QString& a, const QString& b);
bool sameText(const QString& a, const QString& b);
int compareText(const QString& a, const QString& b);

// "Y"/"N" flag texts.
inline QString flagText(bool value) { return value ? QStringLiteral("Y") : QStringLiteral("N"); }

} // namespace pelm
