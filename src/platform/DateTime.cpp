/*
 * Converts between the stored day-count value and calendar parts through a Gregorian day number
 * counted from 0001-01-01, so no conversion goes through QDateTime. Encoding turns parts into a
 * day number and subtracts DateDelta. Decoding rounds to whole milliseconds, splits off the day,
 * adds DateDelta back and walks years and then months down to the day. Month arithmetic, the Unix
 * and QDateTime conversions and the mask formatter all build on decode() and the try-encoders.
 */
#include "platform/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace pelm {

namespace {
    // Days from 0001-01-01 (day 1) to 1899-12-30.
    constexpr int64_t DateDelta = 693594;

    int64_t daysBeforeYear(int64_t year)
    {
        // Leap days before the year: every fourth year, except centuries, except every fourth
        // century. For 2000, y is 1999 and the result is 729635 + 499 - 19 + 4 = 730119.
        const int64_t y = year - 1;
        return y * 365 + y / 4 - y / 100 + y / 400;
    }

    // Day number counted from 0001-01-01 as day 1.
    int64_t dayNumber(int year, int month, int day)
    {
        // Days before each month in a common year. The leap day is added below only for months
        // after February.
        static const int cumulative[] = { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
        // Example: 2000-03-01 is 730119 + 59 + 1, plus 1 for the leap day, giving 730180. That
        // minus DateDelta is 36586.
        int64_t days = daysBeforeYear(year) + cumulative[month - 1] + day;
        if (month > 2 && DateTime::isLeapYear(year))
            ++days;
        return days;
    }

    void fromDayNumber(int64_t n, int& year, int& month, int& day)
    {
        // Estimate the year, then correct.
        int64_t y = (n * 400) / 146097 + 1;
        // 146097 days make a 400-year cycle, so the estimate is close. The two loops settle y so
        // that daysBeforeYear(y) < n <= daysBeforeYear(y + 1). For n = 730120 the estimate is
        // already 2000 and rem comes out as 1, which is 1 January.
        while (daysBeforeYear(y) >= n)
            --y;
        while (daysBeforeYear(y + 1) < n)
            ++y;
        int64_t rem = n - daysBeforeYear(y); // 1-based day of year
        int m = 1;
        while (true) {
            // rem stays at least 1 here, and the loop ends within twelve months because rem never
            // exceeds the year's length.
            const int dim = DateTime::daysInMonth(int(y), m);
            if (rem <= dim)
                break;
            rem -= dim;
            ++m;
        }
        year = int(y);
        month = m;
        day = int(rem);
    }
}

bool DateTime::isLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DateTime::daysInMonth(int year, int month)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12)
        return 0;
    return (month == 2 && isLeapYear(year)) ? 29 : days[month - 1];
}

bool DateTime::tryEncodeDate(int year, int month, int day, DateTime& result)
{
    // The range 1..9999 keeps day numbers within what decode() accepts.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    // 1899-12-30 gives day number 693594, which encodes as 0.
    result = DateTime(double(dayNumber(year, month, day) - DateDelta));
    return true;
}

bool DateTime::tryEncodeTime(int hour, int minute, int second, int msec, DateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // Example: 12:00:00.000 is 43200000 ms, which encodes as 0.5.
    const int64_t ms = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    result = DateTime(double(ms) / double(MSecsPerDay));
    return true;
}

bool DateTime::tryEncodeDateTime(
    int year, int month, int day, int hour, int minute, int second, int msec, DateTime& result)
{
    // Example: 1899-12-29 06:00 is -1 combined with 0.25, giving -1.25 rather than -0.75. decode()
    // then truncates this to day -1 and takes 6 hours from the magnitude of the remainder.
    DateTime d, t;
    if (!tryEncodeDate(year, month, day, d) || !tryEncodeTime(hour, minute, second, msec, t))
        return false;
    // Before 1899-12-30 the fraction still counts forward from the start of the day.
    result = DateTime(d.value() >= 0 ? d.value() + t.value() : d.value() - t.value());
    return true;
}

DateTime DateTime::encodeDate(int year, int month, int day)
{
    DateTime r;
    // On invalid parts r keeps its default of 0.
    tryEncodeDate(year, month, day, r);
    return r;
}

DateTime DateTime::encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    DateTime r;
    tryEncodeDateTime(year, month, day, hour, minute, second, msec, r);
    return r;
}

// Rounding keeps 0.5 days exact as 43200000 rather than one millisecond less.
int64_t toMilliseconds(DateTime dt) { return int64_t(std::llround(dt.value() * double(DateTime::MSecsPerDay))); }

DateTime fromMilliseconds(int64_t ms) { return DateTime(double(ms) / double(DateTime::MSecsPerDay)); }

DateTime::Parts DateTime::decode() const
{
    Parts p;
    const int64_t total = toMilliseconds(*this);
    // Truncating division: the sign of the value belongs to the day, the time of day counts forward.
    const int64_t days = total / MSecsPerDay;
    // Example: -1.25 gives total -108000000, so days is -1 and the remainder is -21600000, which
    // becomes 06:00.
    int64_t timeMs = total % MSecsPerDay;
    if (timeMs < 0)
        timeMs = -timeMs;
    const int64_t n = days + DateDelta;
    // 3652059 is the day number of 9999-12-31. Values outside the range return the default parts,
    // which read 1899-12-30 00:00, a Saturday.
    if (n < 1 || n > 3652059)
        return p;
    fromDayNumber(n, p.year, p.month, p.day);
    // Example: 2000-01-01 has n = 730120, and (730119 % 7) + 1 gives 6, a Saturday.
    p.hour = int(timeMs / 3600000);
    p.minute = int(timeMs / 60000 % 60);
    p.second = int(timeMs / 1000 % 60);
    p.msec = int(timeMs % 1000);
    // Day number 1 (0001-01-01) was a Monday.
    p.dayOfWeek = int((n - 1) % 7) + 1;
    return p;
}

// Truncation toward zero matches the encoding: -1.25 gives -1, which is 1899-12-29.
DateTime DateTime::datePart() const { return DateTime(std::trunc(value())); }

// Example: -1.25 gives |-1.25 - (-1)| = 0.25.
DateTime DateTime::timePart() const { return DateTime(std::fabs(value() - std::trunc(value()))); }

DateTime DateTime::addMonths(int months) const
{
    const Parts p = decode();
    // Months are counted from year 0 so that the division carries whole years. Example: 2024-01-31
    // plus 1 gives February 2024, and the day is clamped to 29.
    int total = p.year * 12 + (p.month - 1) + months;
    const int y = total / 12;
    const int m = total % 12 + 1;
    const int d = std::min(p.day, daysInMonth(y, m));
    DateTime r;
    // A result before year 1 or after 9999 leaves the value unchanged.
    if (!tryEncodeDate(y, m, d, r))
        return *this;
    return DateTime(r.value() + timePart().value());
}

// Example: value 25569.5 gives 43200, which is 1970-01-01 12:00.
int64_t DateTime::toUnixTime() const { return int64_t(std::llround((value() - UnixEpochDays) * 86400.0)); }

DateTime DateTime::fromUnixTime(int64_t seconds) { return DateTime(double(seconds) / 86400.0 + UnixEpochDays); }

QDateTime DateTime::toQDateTime() const
{
    const Parts p = decode();
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.msec));
}

DateTime DateTime::fromQDateTime(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QString DateTime::format(const QString& mask) const
{
    const Parts p = decode();
    QString out;
    out.reserve(mask.size() + 8);
    bool lastWasHour = false;
    int i = 0;
    const int n = int(mask.size());
    // The number of consecutive copies of the letter at i, ignoring case. It decides which form a
    // field takes.
    auto runLength = [&](QChar c) {
        int k = i;
        while (k < n && mask[k].toLower() == c)
            ++k;
        return k - i;
    };
    auto pad = [](int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); };
    while (i < n) {
        const QChar raw = mask[i];
        const QChar c = raw.toLower();
        // Text in quotes is copied without its quotes. An unclosed quote copies the rest of the
        // mask.
        if (raw == QLatin1Char('"') || raw == QLatin1Char('\'')) {
            int k = i + 1;
            while (k < n && mask[k] != raw)
                ++k;
            out += mask.mid(i + 1, k - i - 1);
            i = std::min(k + 1, n);
            continue;
        }
        const int len = runLength(c);
        if (c == QLatin1Char('y')) {
            // One or two letters give a two-digit year, and three or more give four digits.
            out += len <= 2 ? pad(p.year % 100, 2) : pad(p.year, 4);
            i += len;
            lastWasHour = false;
        } else if (c == QLatin1Char('m')) {
            // Example: "hh:mm" gives minutes because the ':' branch below keeps lastWasHour set,
            // while "mm" alone gives the month.
            if (lastWasHour && len <= 2) {
                out += len == 1 ? QString::number(p.minute) : pad(p.minute, 2);
            } else if (len == 1) {
                out += QString::number(p.month);
            } else if (len == 2) {
                out += pad(p.month, 2);
            } else if (len == 3) {
                // The names come from the default locale. Qt's dayName below uses 1 for Monday,
                // the same numbering as dayOfWeek.
                out += QLocale().monthName(p.month, QLocale::ShortFormat);
            } else {
                out += QLocale().monthName(p.month, QLocale::LongFormat);
            }
            i += len;
            lastWasHour = false;
        } else if (c == QLatin1Char('d')) {
            if (len == 1)
                out += QString::number(p.day);
            else if (len == 2)
                out += pad(p.day, 2);
            else if (len == 3)
                out += QLocale().dayName(p.dayOfWeek, QLocale::ShortFormat);
            else
                out += QLocale().dayName(p.dayOfWeek, QLocale::LongFormat);
            i += len;
            lastWasHour = false;
        } else if (c == QLatin1Char('h')) {
            out += len == 1 ? QString::number(p.hour) : pad(p.hour, 2);
            i += len;
            lastWasHour = true;
        } else if (c == QLatin1Char('n')) {
            out += len == 1 ? QString::number(p.minute) : pad(p.minute, 2);
            i += len;
            lastWasHour = false;
        } else if (c == QLatin1Char('s')) {
            out += len == 1 ? QString::number(p.second) : pad(p.second, 2);
            i += len;
            lastWasHour = false;
        } else if (c == QLatin1Char('z')) {
            // With one or two letters the milliseconds are not padded. With three or more they are
            // padded to three digits.
            out += len < 3 ? QString::number(p.msec) : pad(p.msec, 3);
            i += len;
            lastWasHour = false;
        } else {
            // Every character that is not a mask letter is copied as it is.
            out += raw;
            ++i;
            // A separator between hour and minutes keeps "hh:mm" meaning minutes.
            if (!(lastWasHour && (raw == QLatin1Char(':') || raw == QLatin1Char(' '))))
                lastWasHour = false;
        }
    }
    return out;
}

} // namespace pelm
