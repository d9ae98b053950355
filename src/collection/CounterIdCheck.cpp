#include "collection/CounterIdCheck.h"

namespace pelm {

bool isPathSafeCounterId(const QString& id)
{
    if (id.isEmpty() || id == QStringLiteral(".") || id.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace pelm
