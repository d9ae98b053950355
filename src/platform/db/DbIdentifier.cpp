/*
 * Checks object names and puts them in brackets before they go into statement text. splitName does
 * all the checking: it cuts an optional numeric group suffix at the first ";", splits the rest at
 * "." into at most three parts and tests each part with isValidPart. isValid and quote both build
 * on it, and quote adds brackets only once the check has passed.
 */
#include "platform/db/DbIdentifier.h"

#include "platform/db/DbError.h"

#include <QStringList>

namespace pelm {

namespace {

    bool isValidPart(const QString& part)
    {
        // Empty parts are refused here, so "a..b" or a trailing "." fails. The limit of 128
        // applies to each part, not to the whole name.
        if (part.isEmpty() || part.size() > 128)
            return false;
        const QChar first = part.front();
        // QChar::isLetter and isLetterOrNumber accept any Unicode letter or digit, not only ASCII
        // ones.
        if (!(first.isLetter() || first == u'_' || first == u'@' || first == u'#'))
            return false;
        for (const QChar c : part) {
            if (!(c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'$' || c == u'#'))
                return false;
            if (c.isSpace() || c.unicode() < 0x20)
                return false;
        }
        return true;
    }

    bool splitName(const QString& name, bool allowNumberSuffix, QStringList& parts, QString& suffix)
    {
        QString body = name;
        suffix.clear();
        const qsizetype semicolon = name.indexOf(u';');
        if (semicolon >= 0) {
            if (!allowNumberSuffix)
                return false;
            suffix = name.mid(semicolon + 1);
            body = name.left(semicolon);
            // The group number has one to five digits, so "Sales;" and "Sales;123456" are both
            // refused.
            if (suffix.isEmpty() || suffix.size() > 5)
                return false;
            for (const QChar c : suffix) {
                if (c < u'0' || c > u'9')
                    return false;
            }
        }
        parts = body.split(u'.');
        // A four-part name such as "srv.db.dbo.T" is refused.
        if (parts.size() > 3)
            return false;
        for (const QString& part : parts) {
            if (!isValidPart(part))
                return false;
        }
        return true;
    }

} // namespace

namespace DbIdentifier {

    bool isValid(const QString& name, bool allowNumberSuffix)
    {
        QStringList parts;
        QString suffix;
        return splitName(name, allowNumberSuffix, parts, suffix);
    }

    QString quote(const QString& name, bool allowNumberSuffix)
    {
        QStringList parts;
        QString suffix;
        if (!splitName(name, allowNumberSuffix, parts, suffix))
            throw DbError(QStringLiteral("\"%1\" is not a valid name of a database object.").arg(name));
        QString result;
        for (const QString& part : parts) {
            if (!result.isEmpty())
                result += u'.';
            // A valid part holds no "]", so the brackets need no escaping inside.
            result += u'[' + part + u']';
        }
        if (!suffix.isEmpty())
            result += u';' + suffix;
        return result;
    }

    QString withoutNumberSuffix(const QString& name)
    {
        const qsizetype semicolon = name.indexOf(u';');
        return semicolon >= 0 ? name.left(semicolon) : name;
    }

    bool isValidParameterName(const QString& name)
    {
        return name.size() > 1 && name.front() == u'@' && isValidPart(name.mid(1));
    }

} // namespace DbIdentifier

} // namespace pelm
