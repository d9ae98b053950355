/*
 * Splits a client's details text into items at commas and line breaks, keeping quoted runs whole,
 * and looks up one item's value by name. It also strips a short bracketed prefix from a site name.
 * detailValue works on detailItems' output, so a separator inside quotes never splits a pair.
 * Empty items are dropped.
 */
#include "sitemodel/PhysicalClientTexts.h"

#include "platform/TextUtils.h"

namespace PhysicalClientTexts {

QStringList detailItems(const QString& details)
{
    QStringList items;
    QString current;
    QChar quote;
    const auto finish = [&] {
        if (!current.isEmpty())
            items.append(current);
        current.clear();
    };
    for (const QChar c : details) {
        if (!quote.isNull()) {
            current.append(c);
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            finish();
            continue;
        }
        // A quote stays in the item and holds until the same quote character comes back. For
        // example, a="x,y",b=2 gives the items a="x,y" and b=2, and an unclosed quote runs to the
        // end of the text.
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        current.append(c);
    }
    finish();
    return items;
}

std::optional<QString> detailValue(const QString& details, const QString& name)
{
    for (const QString& item : detailItems(details)) {
        const int equals = item.indexOf(QLatin1Char('='));
        // The split is at the first '=', so a value may itself contain '='. The first matching
        // item wins.
        if (equals >= 0 && pelm::sameText(item.left(equals), name))
            return item.mid(equals + 1);
    }
    return std::nullopt;
}

QString siteNameWithoutPrefix(const QString& siteName)
{
    if (!siteName.startsWith(QLatin1Char('[')))
        return siteName;
    const int close = siteName.indexOf(QLatin1Char(']'));
    // "[AB]Shop" has its close at 3 and gives "Shop". A bracket past index 4, a missing one, or
    // one that ends the name leaves the name unchanged.
    if (close < 0 || close > 4 || close == siteName.size() - 1)
        return siteName;
    return siteName.mid(close + 1);
}

} // namespace PhysicalClientTexts
