/*
 * Checks and mends text for XML 1.0 one UTF-16 unit at a time; only units below 0x20 other than
 * tab, line feed and carriage return count as forbidden.
 */
#include "core/XmlText.h"

namespace pelm {

namespace {
    bool forbidden(char16_t c) { return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; }
}

bool xmlCanHold(const QString& text)
{
    for (const QChar c : text) {
        if (forbidden(c.unicode()))
            return false;
    }
    return true;
}

QString xmlSafeText(const QString& text)
{
    if (xmlCanHold(text))
        return text;
    QString safe = text;
    for (QChar& c : safe) {
        if (forbidden(c.unicode()))
            c = QLatin1Char(' ');
    }
    return safe;
}

} // namespace pelm
