#include "core/FormatMessageText.h"

#include "platform/TextUtils.h"

#include <vector>

namespace {

const QString LineBreakMark = QStringLiteral("{CR}");

bool isLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

bool isQuote(QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); }

} // namespace

namespace pelm {

QStringList splitMessageArguments(const QString& arguments, QChar separator)
{
    QStringList items;
    const qsizetype n = arguments.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isLineBreak(arguments[i]))
            ++i;
        const qsizetype head = i;
        while (i < n) {
            const QChar c = arguments[i];
            if (isQuote(c)) {
                // Only a quote with a partner opens a stretch: a lone apostrophe ("it's") is a plain
                // character and must not swallow the separators after it.
                const qsizetype closing = arguments.indexOf(c, i + 1);
                if (closing >= 0) {
                    i = closing + 1;
                    continue;
                }
                ++i;
                continue;
            }
            if (c == separator || isLineBreak(c))
                break;
            ++i;
        }
        if (i > head)
            items.append(arguments.mid(head, i - head));
        ++i; // past the separator or line break that ended the item
    }
    return items;
}

QString fillPlaceholders(const QString& text, const QStringList& arguments)
{
    QString filled;
    filled.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), at + 1);
            const QStringView digits = QStringView(text).mid(at + 1, close - at - 1);
            bool number = close > at + 1 && digits.size() <= 3;
            for (const QChar c : digits)
                number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const int index = number ? digits.toInt() : -1;
            if (index >= 0 && index < arguments.size()) {
                filled += arguments.at(index);
                at = close;
                continue;
            }
        }
        filled += text.at(at);
    }
    return filled;
}

} // namespace pelm

QString FormatMessageText(const QString& text, const QString& arguments, QChar separator)
{
    const QStringList items = pelm::splitMessageArguments(arguments, separator);

    QString result = text;
    result.replace(LineBreakMark, QStringLiteral("\n"));

    // Characters filled in from an item are marked inert: their braces are never taken for a
    // placeholder, so an item holding "{0}" cannot make the loop run for ever. Each round replaces at
    // least one pair of live braces, so the loop ends.
    std::vector<bool> inert(static_cast<size_t>(result.size()), false);
    const auto findLive = [&](QChar c) -> qsizetype {
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (result[i] == c && !inert[static_cast<size_t>(i)])
                return i;
        }
        return -1;
    };

    for (;;) {
        const qsizetype open = findLive(QLatin1Char('{'));
        const qsizetype close = findLive(QLatin1Char('}'));
        if (open < 0 || close < 0)
            break;
        const QString numberText = close > open ? result.mid(open + 1, close - open - 1) : QString();
        const std::optional<int> number = pelm::tryParseInt(numberText);
        if (!number)
            return QStringLiteral("Error formatting string. '%1' is not a valid integer value").arg(numberText);
        if (*number >= items.size())
            return QStringLiteral("Error formatting string. Array bounds check failure.");
        if (*number < 0)
            return QStringLiteral("Error formatting string. List index out of bounds (%1)").arg(*number);

        // Every occurrence of the placeholder whose braces are live gets the item at once.
        const QString placeholder = result.mid(open, close - open + 1);
        const QString& item = items[*number];
        QString next;
        std::vector<bool> nextInert;
        qsizetype from = 0;
        for (qsizetype at = result.indexOf(placeholder, from); at >= 0; at = result.indexOf(placeholder, at + 1)) {
            if (at < from || inert[static_cast<size_t>(at)] || inert[static_cast<size_t>(at + placeholder.size() - 1)])
                continue;
            next += result.mid(from, at - from);
            nextInert.insert(nextInert.end(), inert.begin() + from, inert.begin() + at);
            next += item;
            nextInert.insert(nextInert.end(), static_cast<size_t>(item.size()), true);
            from = at + placeholder.size();
        }
        next += result.mid(from);
        nextInert.insert(nextInert.end(), inert.begin() + from, inert.end());
        result = std::move(next);
        inert = std::move(nextInert);
    }
    return result;
}
