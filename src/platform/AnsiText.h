#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// The single-byte code page that files from the Windows version of this program use: Windows-1252.
QString fromAnsi(const QByteArray& bytes);
QString fromAnsi(const char* data, qsizetype size);
// Characters outside the code page become "?".
QByteArray toAnsi(const QString& text);

enum class TextBom { None, Utf8, Utf16LE, Utf16BE };

TextBom detectBom(const QByteArray& bytes);
int bomLength(TextBom bom);

// Decodes a whole file's bytes: a UTF-8 or UTF-16 byte-order mark selects that encoding (and is dropped),
// anything else is read as the ANSI code page.
QString decodeTextWithBom(const QByteArray& bytes);

} // namespace pelm
