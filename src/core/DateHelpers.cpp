/*
 * Reads date-time texts by the positions of letters in a mask, and orders date-times by their
 * decoded parts. Each mask letter's field runs from its first to its last occurrence in the
 * upper-cased mask, and the text under that span is parsed as an integer. Year, month and day are
 * required and throw when unreadable. Hours, minutes, seconds and milliseconds fall back to 0.
 * Without a Y in the mask only a time is encoded.
 */
#include "core/DateHelpers.h"

#include "platform/ConvertError.h"
#include "platform/TextUtils.h"

namespace {

struct Span {
    int first = -1;
    int last = -1;
    bool present() const { return first >= 0; }
};

// Only the first and last occurrence count, so any characters between them belong to the field: in
// "DD.MM.YYYY" the Y span is 6..9.
Span spanOf(const QString& upperMask, QChar letter)
{
    Span s;
    s.first = int(upperMask.indexOf(letter));
    if (s.first >= 0)
        s.last = int(upperMask.lastIndexOf(letter));
    return s;
}

int requiredField(const QString& text, Span s)
{
    // An absent letter yields 0 rather than throwing, so that a mask without Y can still give a
    // time.
    if (!s.present())
        return 0;
    const QString part = text.mid(s.first, s.last - s.first + 1);
    const auto v = pelm::tryParseInt(part);
    if (!v)
        throw pelm::ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
    return *v;
}

int optionalField(const QString& text, Span s)
{
    if (!s.present())
        return 0;
    // Unlike the required fields, a bad hour or minute text silently becomes 0.
    return pelm::parseIntOr(text.mid(s.first, s.last - s.first + 1), 0);
}

}

bool StringToDateTimeByMask(const QString& text, const QString& mask, double& result)
{
    // Positions in the mask map one to one onto the text, so both must have the same length.
    if (text.size() != mask.size())
        return false;
    const QString m = mask.toUpper();
    const Span y = spanOf(m, QLatin1Char('Y'));
    const int year = requiredField(text, y);
    const int month = requiredField(text, spanOf(m, QLatin1Char('M')));
    const int day = requiredField(text, spanOf(m, QLatin1Char('D')));
    const int hour = optionalField(text, spanOf(m, QLatin1Char('H')));
    const int minute = optionalField(text, spanOf(m, QLatin1Char('N')));
    const int second = optionalField(text, spanOf(m, QLatin1Char('S')));
    const int msec = optionalField(text, spanOf(m, QLatin1Char('Z')));
    pelm::DateTime value;
    // The Y span alone decides between a full date-time and a time-only value.
    const bool ok = y.present()
        ? pelm::DateTime::tryEncodeDateTime(year, month, day, hour, minute, second, msec, value)
        : pelm::DateTime::tryEncodeTime(hour, minute, second, msec, value);
    if (!ok)
        return false;
    result = value.value();
    return true;
}

int CompareDateTimes(double a, double b)
{
    // Values whose decoded parts all agree compare as 0 even when the doubles differ slightly.
    const auto pa = pelm::DateTime(a).decode();
    const auto pb = pelm::DateTime(b).decode();
    const int partsA[] = { pa.year, pa.month, pa.day, pa.hour, pa.minute, pa.second, pa.msec };
    const int partsB[] = { pb.year, pb.month, pb.day, pb.hour, pb.minute, pb.second, pb.msec };
    // Parts run from year down to millisecond, so the first differing part decides the order.
    for (int i = 0; i < 7; ++i) {
        if (partsA[i] < partsB[i])
            return -1;
        if (partsA[i] > partsB[i])
            return 1;
    }
    return 0;
}

int CompareByDateTime(const Brindlecot::TemporaryCountClass* a, const Brindlecot::TemporaryCountClass* b)
{
    return CompareDateTimes(a->StartDateTime, b->StartDateTime);
}
