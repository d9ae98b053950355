/*
 * Checks topic names and filters byte by byte and matches a filter against a name. Both validators
 * check length and wildcard placement first and then run isValidUtf8(); matches() walks filter and
 * name level by level with two positions that always stand at the same level boundary.
 */
#include "net/mqtt/MqttTopic.h"

namespace pelm::mqtt {

bool MqttTopic::isValidUtf8(const QByteArray& text)
{
    const auto* p = reinterpret_cast<const quint8*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 c = p[i];
        // A NUL byte is refused even though it is valid UTF-8.
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        quint32 cp = 0;
        // The lead byte gives the count of continuation bytes and the first bits of the code
        // point; a stray continuation byte or 0xF8 and above is refused.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off at the end of the text is refused.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const quint8 cc = p[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Each length has a smallest code point it may encode; e.g. C0 80 decodes to 0, below
        // 0x80, so the overlong form is refused.
        static const quint32 minimum[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool MqttTopic::isValidName(const QByteArray& topic, int maxLength)
{
    if (topic.isEmpty() || topic.size() > maxLength)
        return false;
    // A name may contain neither wildcard anywhere.
    if (topic.contains('+') || topic.contains('#'))
        return false;
    return isValidUtf8(topic);
}

bool MqttTopic::isValidFilter(const QByteArray& filter, int maxLength)
{
    if (filter.isEmpty() || filter.size() > maxLength)
        return false;
    const qsizetype n = filter.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = filter[i];
        if (c != '+' && c != '#')
            continue;
        // A wildcard must fill its whole level: "a/+/b" passes, "a+/b" does not.
        const bool startsLevel = i == 0 || filter[i - 1] == '/';
        const bool endsLevel = i + 1 == n || filter[i + 1] == '/';
        if (!startsLevel || !endsLevel)
            return false;
        // "#" is allowed only as the last character, so "a/#/b" fails.
        if (c == '#' && i + 1 != n)
            return false;
    }
    return isValidUtf8(filter);
}

bool MqttTopic::matches(const QByteArray& filter, const QByteArray& topic)
{
    const char* f = filter.constData();
    const char* t = topic.constData();
    const qsizetype fn = filter.size();
    const qsizetype tn = topic.size();
    // A name starting with "$" is never matched by a leading "+" or "#".
    if (tn > 0 && t[0] == '$' && fn > 0 && (f[0] == '+' || f[0] == '#'))
        return false;
    qsizetype i = 0;
    qsizetype j = 0;
    while (true) {
        // Both stand at the start of a level.
        if (i < fn && f[i] == '#')
            return true;
        // "+" consumes exactly one level of the name, which may be empty.
        if (i < fn && f[i] == '+') {
            ++i;
            while (j < tn && t[j] != '/')
                ++j;
        } else {
            // Literal level: every byte must match and the name may not run out first.
            while (i < fn && f[i] != '/') {
                if (j >= tn || t[j] != f[i])
                    return false;
                ++i;
                ++j;
            }
            // The name's level is longer than the filter's, e.g. filter "ab" against name "abc".
            if (j < tn && t[j] != '/')
                return false;
        }
        // Both stand at the end of a level.
        if (i == fn)
            return j == tn;
        // E.g. filter "a/#" against name "a": after "a" i is 1 and j is 1, the length of the name,
        // and i + 2 equals the filter length 3 with f[2] being "#", so it matches.
        if (j == tn) {
            // The name has no more levels: only a trailing "/#" still matches (it covers the parent).
            return i + 2 == fn && f[i + 1] == '#';
        }
        // Step over the "/" in both.
        ++i;
        ++j;
    }
}

} // namespace pelm::mqtt
