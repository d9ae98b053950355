#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// The single-byte code page that files from the Windows version of this program use: Windows-1252.
QString fromAnsi(const QByteArray& bytes);
QString fromAnsi(const char* data, qsizetype size);
// Characters outside the code page become "?".
QByteArray toAnsi(const QString& text);
// A whole file's text for the readers of the program's own files: in the code page without a byte-order mark
// whenever the code page holds every character, as those files always were; otherwise UTF-8 behind a byte-order
// mark, so that no character turns into "?". decodeTextWithBom reads both back.
QByteArray toAnsiOrMarkedUtf8(const QString& text);

enum class TextBom { None, Utf8, Utf16LE, Utf16BE };

TextBom detectBom(const QByteArray& bytes);
int bomLength(TextBom bom);

// Decodes a whole file's bytes: a UTF-8 or UTF-16 byte-order mark selects that encoding (and is dropped),
// anything else is read as the ANSI code page. For the program's own files, which it writes in that code page.
QString decodeTextWithBom(const QByteArray& bytes);

// Text from a sensor or an FTP client, which may write UTF-8 or the ANSI code page and says neither: bytes
// that are valid UTF-8 are read as UTF-8, any others as the ANSI code page, so no byte is ever replaced.
QString fromUtf8OrAnsi(const QByteArray& bytes);
// A whole file of such text: a byte-order mark still selects its encoding (and is dropped).
QString decodeSensorText(const QByteArray& bytes);
// The text that a reader taking every byte as the ANSI code page made of this text sent as UTF-8 ("MÃœNCHEN"
// for "MÜNCHEN"): the name under which earlier versions, and the Windows program, registered such a counter.
// ASCII text reads the same.
QString ansiReadingOfUtf8(const QString& text);

} // namespace pelm
