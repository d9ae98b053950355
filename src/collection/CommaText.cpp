#include "collection/CommaText.h"

namespace pelm {

namespace {
    constexpr QChar Quote = u'"';
    constexpr QChar Comma = u',';

    // Blanks and control characters separate items outside quotes, as they do when the list is read.
    bool isSeparatorBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; }

    bool needsQuotes(const QString& item)
    {
        for (const QChar c : item) {
            if (c.unicode() <= 0x20 || c == Quote || c == Comma)
                return true;
        }
        return false;
    }

    QString quoted(const QString& item)
    {
        QString result = item;
        result.replace(QString(Quote), QStringLiteral("\"\""));
        return Quote + result + Quote;
    }
}

QString toCommaText(const QStringList& items)
{
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& item : items)
        parts.append(needsQuotes(item) ? quoted(item) : item);
    return parts.join(Comma);
}

QStringList fromCommaText(const QString& text)
{
    QStringList items;
    // A zero character ends the text, as it ends the stored string it came from.
    const qsizetype zero = text.indexOf(QChar(0));
    const qsizetype n = zero < 0 ? text.size() : zero;
    qsizetype i = 0;
    while (i < n && isSeparatorBlank(text[i]))
        ++i;
    while (i < n) {
        QString item;
        if (text[i] == Quote) {
            // A quoted item runs to the next single quote; one that is never closed takes the rest.
            ++i;
            while (i < n) {
                if (text[i] == Quote) {
                    if (i + 1 < n && text[i + 1] == Quote) {
                        item += Quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i];
                ++i;
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > 0x20 && text[i] != Comma)
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        while (i < n && isSeparatorBlank(text[i]))
            ++i;
        if (i < n && text[i] == Comma) {
            if (i + 1 == n)
                items.append(QString());
            do
                ++i;
            while (i < n && isSeparatorBlank(text[i]));
        }
    }
    return items;
}

} // namespace pelm
