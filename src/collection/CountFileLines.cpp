/*
 * Turns count-file bytes into lines and finds where the complete lines end, so the import can hold
 * back a last line without a break and the FTP server can trim a broken-off upload. Split decodes
 * the whole text first when a byte-order mark is present; otherwise it splits the raw bytes and
 * decodes each line alone. CompleteLength scans backwards for the last break, in the unit width
 * that the mark implies. KeepCompleteLines then uses that length to shorten the file on disk or
 * remove it.
 */
#include "collection/CountFileLines.h"

#include "platform/AnsiText.h"

#include <QFile>
#include <algorithm>

namespace {

bool isBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

char16_t unitAt(const QString& text, qsizetype i) { return text.at(i).unicode(); }
char16_t unitAt(const QByteArray& text, qsizetype i) { return char16_t(uchar(text.at(i))); }

// Splits at CR, LF or CR LF; a final line break adds no empty line. Each piece goes through decode.
template <typename Text, typename Decode>
CountFileLines::Result splitLines(const Text& text, bool takeOpenLastLine, Decode decode)
{
    CountFileLines::Result result;
    const qsizetype length = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = unitAt(text, i);
        if (!isBreak(c))
            continue;
        result.lines.append(decode(text.mid(start, i - start)));
        // CR LF counts as one break: for "a\r\nb" the break at index 1 skips the LF at 2, so start
        // becomes 3 and no empty line comes between.
        if (c == u'\r' && i + 1 < length && unitAt(text, i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < length) {
        if (takeOpenLastLine) {
            result.lines.append(decode(text.mid(start)));
        } else {
            result.lastLineOpen = true;
            result.openLine = decode(text.mid(start));
        }
    }
    return result;
}

// The index just past the last line break of a text of two-byte units (little or big endian) after the mark.
qsizetype completeLengthUtf16(const QByteArray& bytes, bool littleEndian)
{
    // Counting down from the last whole unit, only even offsets past the two-byte mark are unit
    // starts: for 8 bytes, i takes 6, 4 and 2, and odd offsets are skipped.
    for (qsizetype i = bytes.size() - 2; i >= 2; i -= 1) {
        if ((i - 2) % 2 != 0)
            continue;
        const uchar low = uchar(bytes[littleEndian ? i : i + 1]);
        const uchar high = uchar(bytes[littleEndian ? i + 1 : i]);
        // A high byte of zero is required, so a CR or LF byte that is half of another character is
        // not taken for a break.
        if (high == 0 && (low == '\r' || low == '\n'))
            return i + 2;
    }
    return 0;
}

} // namespace

CountFileLines::Result CountFileLines::Split(const QByteArray& bytes, bool takeOpenLastLine)
{
    // With a mark the whole file is decoded before splitting; without one the bytes are split
    // first, so each line picks its own encoding.
    if (pelm::detectBom(bytes) != pelm::TextBom::None) {
        const QString text = pelm::decodeSensorText(bytes);
        return splitLines(text, takeOpenLastLine, [](const QString& line) { return line; });
    }
    return splitLines(bytes, takeOpenLastLine, [](const QByteArray& line) { return pelm::fromUtf8OrAnsi(line); });
}

qsizetype CountFileLines::CompleteLength(const QByteArray& bytes)
{
    switch (pelm::detectBom(bytes)) {
    case pelm::TextBom::Utf16LE:
        return completeLengthUtf16(bytes, true);
    case pelm::TextBom::Utf16BE:
        return completeLengthUtf16(bytes, false);
    case pelm::TextBom::Utf8:
    case pelm::TextBom::None:
        break;
    }
    // A CR or LF byte never occurs inside a UTF-8 multi-byte sequence or a Windows-1252 character,
    // so a plain byte scan finds the real breaks.
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i + 1;
    }
    return 0;
}

bool CountFileLines::KeepCompleteLines(const QString& path, QString& errorText, qint64 keepFrom)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        errorText = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // keepFrom raises the cut point: complete length 40, keepFrom 55 and a 60-byte file give keep
    // 55, so the earlier bytes stay.
    const qint64 keep = std::max<qint64>(CompleteLength(bytes), keepFrom);
    // Nothing follows the kept part (or the file is shorter than keepFrom), so the file is left
    // untouched.
    if (keep >= bytes.size())
        return true;
    // keep is 0 only when the file has no line break and keepFrom is 0; the whole file then goes.
    if (keep == 0) {
        file.close();
        if (!QFile::remove(path)) {
            errorText = QStringLiteral("cannot remove ") + path;
            return false;
        }
        return true;
    }
    if (!file.resize(keep)) {
        errorText = file.errorString();
        return false;
    }
    return true;
}
