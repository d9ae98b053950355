/*
 * Implements the tagged value of a row or parameter: the kind picks which of the integer, float or
 * text members is live, and date-times are kept in the float as a day number. Each read switches
 * on the kind, converts where it can, and raises DbError naming the field on NULL, on text it
 * cannot parse or on a number out of range. DbParameter's reads check a stored read error before
 * any of this. The name helpers and PrintTo turn values and enumerators into text for messages.
 */
#include "platform/db/DbValue.h"

#include "platform/DateTime.h"
#include "platform/db/DbError.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace pelm {

namespace {

    QString subject(const QString& what)
    {
        // Names the field in quotes for error texts, or says "value" when the caller gave no name.
        return what.isEmpty() ? QStringLiteral("value") : QStringLiteral("\"%1\"").arg(what);
    }

    [[noreturn]] void raiseNull(const QString& what, const char* target)
    {
        throw DbError(
            QStringLiteral("The %1 is NULL and cannot be read as %2.").arg(subject(what), QLatin1String(target)));
    }

    bool parseDateTimeText(const QString& text, double& result)
    {
        const QString t = text.trimmed();
        // Tried in order: the first format that matches the whole trimmed text wins. A text
        // holding only a date matches the last format and reads as midnight of that day.
        static const char* const formats[] = { "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
            "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd" };
        for (const char* format : formats) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid()) {
                result = DateTime::fromQDateTime(dt).value();
                return true;
            }
        }
        return false;
    }

} // namespace

DbValue::DbValue(int value)
    : m_kind(Kind::Integer)
    , m_int(value)
{
}

DbValue::DbValue(qint64 value)
    : m_kind(Kind::Integer)
    , m_int(value)
{
}

DbValue::DbValue(double value)
    : m_kind(Kind::Float)
    , m_float(value)
{
}

DbValue::DbValue(const QString& text)
    : m_kind(Kind::Text)
    , m_text(text)
{
}

DbValue::DbValue(const char* text)
    : m_kind(Kind::Text)
    , m_text(QString::fromUtf8(text))
{
}

DbValue DbValue::dateTime(double dayNumber)
{
    DbValue v;
    v.m_kind = Kind::DateTime;
    v.m_float = dayNumber;
    return v;
}

qint64 DbValue::toInt64(const QString& what) const
{
    switch (m_kind) {
    case Kind::Null:
        raiseNull(what, "a number");
    case Kind::Integer:
        return m_int;
    case Kind::Float:
    case Kind::DateTime:
        // 9.2e18 stays just under the largest qint64 (about 9.22e18), so llround cannot overflow.
        // NaN and infinities are refused as well.
        if (!std::isfinite(m_float) || std::fabs(m_float) > 9.2e18)
            throw DbError(QStringLiteral("The %1 is out of the range of an integer.").arg(subject(what)));
        // Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5
        // gives -3.
        return qint64(std::llround(m_float));
    case Kind::Text: {
        bool ok = false;
        // Only integer text passes, so "12.0" or "1e3" raise, while surrounding spaces are trimmed
        // first.
        const qint64 v = m_text.trimmed().toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' of the %2 is not a valid integer value.").arg(m_text, subject(what)));
        return v;
    }
    }
    return 0;
}

int DbValue::toInt(const QString& what) const
{
    const qint64 v = toInt64(what);
    // Narrows after the 64-bit read: 3000000000 passes toInt64 but raises here.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw DbError(QStringLiteral("The %1 is out of the range of an integer.").arg(subject(what)));
    return int(v);
}

double DbValue::toFloat(const QString& what) const
{
    switch (m_kind) {
    case Kind::Null:
        raiseNull(what, "a number");
    case Kind::Integer:
        // Integers beyond 2^53 lose their lowest digits in this conversion.
        return double(m_int);
    case Kind::Float:
    case Kind::DateTime:
        return m_float;
    case Kind::Text: {
        bool ok = false;
        const double v = m_text.trimmed().toDouble(&ok);
        if (!ok)
            throw DbError(QStringLiteral("'%1' of the %2 is not a valid number.").arg(m_text, subject(what)));
        return v;
    }
    }
    return 0.0;
}

QString DbValue::toText(const QString& what) const
{
    switch (m_kind) {
    case Kind::Null:
        raiseNull(what, "a text");
    case Kind::Integer:
        return QString::number(m_int);
    case Kind::Float:
        // Fifteen significant digits: 1.0/3 gives "0.333333333333333", and 0.1 gives "0.1".
        return QString::number(m_float, 'g', 15);
    case Kind::DateTime:
        return DateTime(m_float).toSettingsText();
    case Kind::Text:
        return m_text;
    }
    // Reached only for a Kind outside the enumerators, since each case above either returns or
    // raises.
    return {};
}

double DbValue::toDateTime(const QString& what) const
{
    switch (m_kind) {
    case Kind::Null:
        raiseNull(what, "a date-time");
    case Kind::Integer:
        // An integer is taken as a whole day number, that is, midnight of that day.
        return double(m_int);
    case Kind::Float:
    case Kind::DateTime:
        return m_float;
    case Kind::Text: {
        double v = 0.0;
        if (!parseDateTimeText(m_text, v))
            throw DbError(QStringLiteral("'%1' of the %2 is not a valid date and time.").arg(m_text, subject(what)));
        return v;
    }
    }
    return 0.0;
}

QString DbValue::display() const { return isNull() ? QStringLiteral("NULL") : toText(); }

bool DbValue::operator==(const DbValue& other) const
{
    // The kinds must match, so Integer 1 differs from Float 1.0, and a DateTime differs from a
    // Float holding the same number. A NaN never equals itself.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Integer:
        return m_int == other.m_int;
    case Kind::Float:
    case Kind::DateTime:
        return m_float == other.m_float;
    case Kind::Text:
        return m_text == other.m_text;
    }
    return false;
}

bool DbParameter::isNull() const
{
    // The stored read error comes before everything else, so even isNull raises for a value the
    // back-end could not read.
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.isNull();
}

int DbParameter::asInt() const
{
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.toInt(name);
}

qint64 DbParameter::asInt64() const
{
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.toInt64(name);
}

double DbParameter::asFloat() const
{
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.toFloat(name);
}

QString DbParameter::asText() const
{
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.toText(name);
}

double DbParameter::asDateTime() const
{
    if (!readError.isEmpty())
        throw DbError(readError);
    return value.toDateTime(name);
}

void PrintTo(const DbValue& value, std::ostream* out)
{
    // Indexed by Kind, so this order must follow the enumerators of DbValue::Kind.
    static const char* const kinds[] = { "Null", "Integer", "Float", "Text", "DateTime" };
    *out << kinds[int(value.kind())];
    if (!value.isNull())
        *out << "(" << value.display().toStdString() << ")";
}

QString dbTypeName(DbType type)
{
    switch (type) {
    case DbType::Integer:
        return QStringLiteral("Integer");
    case DbType::Text:
        return QStringLiteral("Text");
    case DbType::WideText:
        return QStringLiteral("WideText");
    case DbType::DateTime:
        return QStringLiteral("DateTime");
    case DbType::Float:
        return QStringLiteral("Float");
    }
    // Empty for a value outside the enumerators.
    return {};
}

QString dbDirectionName(DbDirection direction)
{
    switch (direction) {
    case DbDirection::Input:
        return QStringLiteral("Input");
    case DbDirection::Output:
        return QStringLiteral("Output");
    case DbDirection::InputOutput:
        return QStringLiteral("InputOutput");
    }
    return {};
}

} // namespace pelm
