/*
 * Converts a zone rule to and from its 44-byte binary form, little-endian throughout: three 32-bit
 * biases at bytes 0, 4 and 8, then two 16-byte dates at 12 and 28; names are never written or
 * read.
 */
#include "core/TimeZoneInformation.h"

#include <QtEndian>

namespace pelm {

namespace {

    void putInt32(QByteArray& out, int32_t value)
    {
        char bytes[4];
        qToLittleEndian<int32_t>(value, bytes);
        out.append(bytes, 4);
    }

    void putSystemTime(QByteArray& out, const SystemTime& st)
    {
        // Fields go out in struct order, eight times two bytes, which takeSystemTime reads back by
        // the same index.
        for (uint16_t field :
            { st.Year, st.Month, st.DayOfWeek, st.Day, st.Hour, st.Minute, st.Second, st.Milliseconds }) {
            char bytes[2];
            qToLittleEndian<uint16_t>(field, bytes);
            out.append(bytes, 2);
        }
    }

    SystemTime takeSystemTime(const char* data)
    {
        auto field = [data](int i) { return qFromLittleEndian<uint16_t>(data + 2 * i); };
        SystemTime st;
        st.Year = field(0);
        st.Month = field(1);
        st.DayOfWeek = field(2);
        st.Day = field(3);
        st.Hour = field(4);
        st.Minute = field(5);
        st.Second = field(6);
        st.Milliseconds = field(7);
        return st;
    }

} // namespace

QByteArray TimeZoneInformation::toTziBytes() const
{
    QByteArray out;
    out.reserve(TziSize);
    putInt32(out, Bias);
    putInt32(out, StandardBias);
    putInt32(out, DaylightBias);
    putSystemTime(out, StandardDate);
    putSystemTime(out, DaylightDate);
    return out;
}

bool TimeZoneInformation::readTziBytes(const QByteArray& bytes)
{
    // The size check comes before any field is written, so a refused buffer leaves the object as
    // it was.
    if (bytes.size() != TziSize)
        return false;
    const char* data = bytes.constData();
    Bias = qFromLittleEndian<int32_t>(data);
    StandardBias = qFromLittleEndian<int32_t>(data + 4);
    DaylightBias = qFromLittleEndian<int32_t>(data + 8);
    StandardDate = takeSystemTime(data + 12);
    // 12 + 16 = 28: the daylight date follows the standard date directly.
    DaylightDate = takeSystemTime(data + 28);
    return true;
}

} // namespace pelm
