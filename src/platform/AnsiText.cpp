#include "platform/AnsiText.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <optional>

namespace pelm {

namespace {
    // 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same value,
    // as Windows itself does, so every byte survives a round trip.
    constexpr std::array<char16_t, 32> HighControls = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

    char encodeChar(char16_t c)
    {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            return char(c);
        for (size_t i = 0; i < HighControls.size(); ++i) {
            if (HighControls[i] == c)
                return char(0x80 + i);
        }
        return '?';
    }
}

QString fromAnsi(const char* data, qsizetype size)
{
    QString out;
    out.resize(size);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(HighControls[b - 0x80]) : QChar(b);
    }
    return out;
}

QString fromAnsi(const QByteArray& bytes) { return fromAnsi(bytes.constData(), bytes.size()); }

QByteArray toAnsi(const QString& text)
{
    QByteArray out;
    out.resize(text.size());
    char* dst = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character that the code page cannot hold.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        dst[n++] = encodeChar(c.unicode());
    }
    out.resize(n);
    return out;
}

QByteArray toAnsiOrMarkedUtf8(const QString& text)
{
    QByteArray bytes = toAnsi(text);
    // Code-page text that happens to begin with the mark's three bytes ("ï»¿") would be read back as UTF-8.
    if (fromAnsi(bytes) == text && detectBom(bytes) == TextBom::None)
        return bytes;
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

TextBom detectBom(const QByteArray& bytes)
{
    if (bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF)
        return TextBom::Utf8;
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE)
        return TextBom::Utf16LE;
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF)
        return TextBom::Utf16BE;
    return TextBom::None;
}

int bomLength(TextBom bom)
{
    switch (bom) {
    case TextBom::Utf8:
        return 3;
    case TextBom::Utf16LE:
    case TextBom::Utf16BE:
        return 2;
    case TextBom::None:
        break;
    }
    return 0;
}

namespace {
    // The body after a byte-order mark, decoded as the mark says; nothing when there is no mark.
    std::optional<QString> decodeByBom(const QByteArray& bytes)
    {
        const TextBom bom = detectBom(bytes);
        switch (bom) {
        case TextBom::Utf8:
            return QString::fromUtf8(bytes.mid(bomLength(bom)));
        case TextBom::Utf16LE:
            return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(bomLength(bom)));
        case TextBom::Utf16BE:
            return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(bomLength(bom)));
        case TextBom::None:
            break;
        }
        return std::nullopt;
    }
}

QString decodeTextWithBom(const QByteArray& bytes)
{
    if (auto text = decodeByBom(bytes))
        return *std::move(text);
    return fromAnsi(bytes);
}

QString fromUtf8OrAnsi(const QByteArray& bytes)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    // Stateless, so a sequence cut off at the end counts as invalid instead of being held back for bytes that
    // never come; a leading EF BB BF stays the character it is, as this text is no file.
    QStringDecoder utf8(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromAnsi(bytes);
}

QString decodeSensorText(const QByteArray& bytes)
{
    if (auto text = decodeByBom(bytes))
        return *std::move(text);
    return fromUtf8OrAnsi(bytes);
}

QString ansiReadingOfUtf8(const QString& text) { return fromAnsi(text.toUtf8()); }

} // namespace pelm
