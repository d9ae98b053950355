/*
 * Parses integer text into int and qint64 through one shared scanner, and offers ASCII-only and Qt
 * case-insensitive upper-casing and comparison. scanInt reads blanks, a sign, a hexadecimal prefix
 * and digits into an unsigned 64-bit magnitude with flags; the two tryParse functions then apply
 * their own range rules, letting hexadecimal fill the whole width as a bit pattern. Malformed or
 * overflowing text yields an empty optional, never an exception.
 */
#include "platform/TextUtils.h"

namespace pelm {

namespace {
    // Sign and base are kept apart from the digits' value so each caller can apply its own range
    // rule.
    struct ParsedInt {
        quint64 magnitude = 0;
        bool negative = false;
        bool hex = false;
    };

    std::optional<ParsedInt> scanInt(const QString& text)
    {
        ParsedInt r;
        qsizetype i = 0;
        const qsizetype n = text.size();
        // Only spaces are skipped here; a tab, or any blank after the digits, makes the text fail.
        while (i < n && text[i] == QLatin1Char(' '))
            ++i;
        if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
            r.negative = text[i] == QLatin1Char('-');
            ++i;
        }
        // The prefix comes after the sign, so "-$10" reads as negative 16, while "$-10" fails in
        // the digit loop.
        if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
            r.hex = true;
            ++i;
        } else if (i + 1 < n && text[i] == QLatin1Char('0')
            && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
            r.hex = true;
            i += 2;
        }
        // Empty text, or text that ends after the blanks, sign or prefix, has no digits and fails.
        if (i >= n)
            return std::nullopt;
        const unsigned base = r.hex ? 16 : 10;
        for (; i < n; ++i) {
            const char16_t c = text[i].unicode();
            unsigned digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (r.hex && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (r.hex && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return std::nullopt;
            // Rejects a digit that would carry past 64 bits: with magnitude 1844674407370955161 in
            // base 10, digit 5 passes (giving 2^64-1) but digit 6 fails, since (2^64-1-6)/10 is
            // 1844674407370955160.
            if (r.magnitude > (0xFFFFFFFFFFFFFFFFull - digit) / base)
                return std::nullopt;
            r.magnitude = r.magnitude * base + digit;
        }
        return r;
    }
}

std::optional<qint64> tryParseInt64(const QString& text)
{
    const auto r = scanInt(text);
    if (!r)
        return std::nullopt;
    // Hexadecimal is a 64-bit pattern, so "$FFFFFFFFFFFFFFFF" gives -1.
    if (r->hex) {
        const qint64 v = static_cast<qint64>(r->magnitude);
        return r->negative ? -v : v;
    }
    // A negative decimal may reach 2^63, whose wrapped negation is the lowest qint64.
    if (r->magnitude > (r->negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull))
        return std::nullopt;
    return r->negative ? static_cast<qint64>(0 - r->magnitude) : static_cast<qint64>(r->magnitude);
}

std::optional<int> tryParseInt(const QString& text)
{
    const auto r = scanInt(text);
    if (!r)
        return std::nullopt;
    if (r->hex) {
        // Hexadecimal may fill all 32 bits: FFFFFFFF is -1.
        if (r->magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        // Example: "$FFFFFFFF" keeps bits 0xFFFFFFFF and gives -1; "-$1" negates 1 in 32 bits to
        // the same pattern.
        const quint32 bits = static_cast<quint32>(r->magnitude);
        return static_cast<int>(r->negative ? 0u - bits : bits);
    }
    // Negation goes through qint64 so that -2147483648 converts without overflowing int.
    if (r->magnitude > (r->negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return r->negative ? static_cast<int>(0 - static_cast<qint64>(r->magnitude)) : static_cast<int>(r->magnitude);
}

int parseIntOr(const QString& text, int defaultValue)
{
    // Malformed or out-of-range text gives the default.
    return tryParseInt(text).value_or(defaultValue);
}

QString upperAscii(const QString& text)
{
    QString out = text;
    // Subtracting 32 moves a..z to A..Z; accented and other non-ASCII letters stay as they are.
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    }
    return out;
}

QString upperFull(const QString& text)
{
    return text.toUpper();
}

bool sameTextAscii(const QString& a, const QString& b)
{
    // The length test only skips work, since upperAscii never changes a string's length.
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

bool sameText(const QString& a, const QString& b)
{
    // Qt's case-insensitive compare also folds non-ASCII letters, unlike sameTextAscii.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int compareText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace pelm
