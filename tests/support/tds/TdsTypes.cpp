/*
 * Converts between the program's DbValue and the TDS encodings of type descriptions and values.
 * readTypeInfo and readValue decode what a client sends, while writeTypeInfo and writeValue encode
 * columns and return values; a value is always read or written with the TdsTypeInfo that described
 * it. Texts go through readText and writeText, which pick UTF-16 for wide types or
 * collation-dependent narrow bytes. typeInfoOf and columnTypeFor choose a wire type for script
 * values, and dbTypeOf and dbSizeOf map a type description back to the program's types. Integers
 * on the wire are little-endian, and the date types count days from fixed Julian-day bases.
 */
#include "support/tds/TdsTypes.h"

#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <QDate>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace tdstest {

namespace {

    // Type bytes of the wire format that the readers and writers below accept.
    enum : uint8_t {
        NullType = 0x1F,
        Int1 = 0x30,
        Bit = 0x32,
        Int2 = 0x34,
        Int4 = 0x38,
        DateTime4 = 0x3A,
        Flt4 = 0x3B,
        Money = 0x3C,
        DateTimeFixed = 0x3D,
        Flt8 = 0x3E,
        Money4 = 0x7A,
        Int8 = 0x7F,
        Guid = 0x24,
        IntN = 0x26,
        DateN = 0x28,
        TimeN = 0x29,
        DateTime2N = 0x2A,
        DecimalN = 0x6A,
        NumericN = 0x6C,
        BitN = 0x68,
        FltN = 0x6D,
        MoneyN = 0x6E,
        DateTimeN = 0x6F,
        BigVarChar = 0xA7,
        BigChar = 0xAF,
        NVarChar = 0xE7,
        NChar = 0xEF,
        Text = 0x23,
        NText = 0x63,
    };

    bool isLongText(uint8_t type) { return type == Text || type == NText; }

    // Returns the data size of a type whose values have no length prefix; -1 means the length
    // comes from the type info or precedes each value.
    int fixedLength(uint8_t type)
    {
        switch (type) {
        case NullType:
            return 0;
        case Int1:
        case Bit:
            return 1;
        case Int2:
            return 2;
        case Int4:
        case DateTime4:
        case Flt4:
        case Money4:
            return 4;
        case Money:
        case DateTimeFixed:
        case Flt8:
        case Int8:
            return 8;
        default:
            return -1;
        }
    }

    // Julian day numbers of 0001-01-01 and 1900-01-01, the bases the date types and the datetime
    // types count their days from.
    const qint64 FirstDay = QDate(1, 1, 1).toJulianDay();
    const qint64 DatetimeEpoch = QDate(1900, 1, 1).toJulianDay();

    // Storage bytes of a time at a given scale: 0–2 take 3, 3–4 take 4, and 5–7 take 5. For
    // example, scale 7 gives 5, so a datetime2 is 8 bytes.
    int timeBytes(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

    // Has no overflow check; the callers pass scales of at most 7 or a decimal's scale byte.
    qint64 pow10(int n)
    {
        qint64 v = 1;
        while (n-- > 0)
            v *= 10;
        return v;
    }

    // Assembles up to 8 bytes, least significant first.
    uint64_t readUnsigned(TdsReader& in, int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(in.u8()) << (8 * i);
        return v;
    }

    void writeUnsigned(TdsWriter& out, uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.u8(uint8_t(v >> (8 * i)));
    }

    // Sign-extends from the top bit of the last byte read. For example, the 2 bytes FE FF read as
    // 0xFFFE, bit 15 is set, and the upper bits are filled to give -2.
    qint64 readSigned(TdsReader& in, int bytes)
    {
        const uint64_t v = readUnsigned(in, bytes);
        if (bytes < 8 && (v >> (8 * bytes - 1)) & 1)
            return qint64(v | (~uint64_t(0) << (8 * bytes)));
        return qint64(v);
    }

    // Milliseconds past a day carry into the date first, so 86400000 ms on day d becomes day d+1
    // at midnight. Dates that tryEncodeDateTime rejects raise TdsProtocolError.
    pelm::DbValue dateTimeOf(qint64 julianDay, qint64 msecOfDay)
    {
        julianDay += msecOfDay / pelm::DateTime::MSecsPerDay;
        msecOfDay %= pelm::DateTime::MSecsPerDay;
        const QDate date = QDate::fromJulianDay(julianDay);
        pelm::DateTime result;
        if (!pelm::DateTime::tryEncodeDateTime(date.year(), date.month(), date.day(), int(msecOfDay / 3600000),
                int(msecOfDay / 60000 % 60), int(msecOfDay / 1000 % 60), int(msecOfDay % 1000), result))
            throw TdsProtocolError("date outside the calendar");
        return pelm::DbValue::dateTime(result.value());
    }

    struct Moment {
        qint64 julianDay;
        qint64 msecOfDay;
    };

    // Breaks a DbValue's date-time into a Julian day and the milliseconds into that day, the form
    // the date writers work from.
    Moment momentOf(const pelm::DbValue& value)
    {
        const pelm::DateTime::Parts p = pelm::DateTime(value.toDateTime()).decode();
        return { QDate(p.year, p.month, p.day).toJulianDay(),
            ((qint64(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.msec };
    }

    // Wide texts must have an even byte count, and raw.size()/2 UTF-16 units are read from them;
    // narrow bytes are decoded by the collation.
    QString textOf(const QByteArray& raw, const TdsTypeInfo& info)
    {
        if (!info.wideText())
            return narrowText(raw, info.collation);
        if (raw.size() % 2)
            throw TdsProtocolError("wide text of an odd number of bytes");
        TdsReader in(raw);
        return in.text(int(raw.size() / 2));
    }

    QByteArray bytesOf(const QString& text, const TdsTypeInfo& info)
    {
        // A narrow type without a collation is encoded as if it had the Latin-1 one, the same
        // default writeTypeInfo announces.
        if (!info.wideText())
            return narrowBytes(text, info.collation.isEmpty() ? latin1Collation() : info.collation);
        TdsWriter out;
        out.text(text);
        return out.data();
    }

    pelm::DbValue readText(TdsReader& in, const TdsTypeInfo& info)
    {
        // Text and NText parameters come with a 32-bit length; any other narrow or wide type has a
        // 16-bit length unless it is the chunked max form.
        if (isLongText(info.type)) {
            // As a parameter: a 32-bit length, all ones for NULL, then the text.
            const uint32_t length = in.u32();
            if (length == 0xFFFFFFFF)
                return {};
            // The length is checked against the bytes left before it is cast to int and read.
            if (length > uint32_t(in.remaining()))
                throw TdsProtocolError("text runs past the end of the message");
            return pelm::DbValue(textOf(in.bytes(int(length)), info));
        }
        if (!info.partial()) {
            const int length = in.u16();
            if (length == 0xFFFF)
                return {};
            return pelm::DbValue(textOf(in.bytes(length), info));
        }
        // The chunked form starts with a 64-bit total, which is used only to spot NULL. Chunks
        // follow, each with its own 32-bit length, until a zero length ends them.
        const uint64_t total = in.u64();
        if (total == ~uint64_t(0))
            return {};
        QByteArray raw;
        for (;;) {
            const uint32_t chunk = in.u32();
            if (chunk == 0)
                break;
            if (chunk > uint32_t(in.remaining()))
                throw TdsProtocolError("text part runs past the end of the message");
            raw += in.bytes(int(chunk));
        }
        return pelm::DbValue(textOf(raw, info));
    }

    void writeText(TdsWriter& out, const TdsTypeInfo& info, const pelm::DbValue& value)
    {
        if (!info.partial()) {
            if (value.isNull()) {
                out.u16(0xFFFF);
                return;
            }
            const QByteArray raw = bytesOf(value.toText(), info);
            // info.length is in bytes, so a wide column of 8000 holds 4000 UTF-16 units.
            if (raw.size() > info.length)
                throw TdsProtocolError("text longer than its column");
            out.u16(uint16_t(raw.size())).bytes(raw);
            return;
        }
        if (value.isNull()) {
            out.u64(~uint64_t(0));
            return;
        }
        // Example: 5 bytes of text give a total of 5, a chunk of 2, a chunk of 3 and the zero
        // terminator. An empty text gives a total of 0 and only the terminator.
        const QByteArray raw = bytesOf(value.toText(), info);
        out.u64(uint64_t(raw.size()));
        // Two parts when there is enough text, as a server sends long values.
        const int half = int(raw.size()) / 2;
        if (half > 0)
            out.u32(uint32_t(half)).bytes(raw.left(half));
        if (raw.size() - half > 0)
            out.u32(uint32_t(raw.size() - half)).bytes(raw.mid(half));
        out.u32(0);
    }

    // SQL Server sends a uniqueidentifier's first three groups least significant byte first.
    QByteArray swapGuid(QByteArray bytes)
    {
        // The first three groups of 4, 2 and 2 bytes are reversed and the last 8 bytes stay in
        // order; the swap is its own inverse, so reading and writing share it.
        std::reverse(bytes.begin(), bytes.begin() + 4);
        std::reverse(bytes.begin() + 4, bytes.begin() + 6);
        std::reverse(bytes.begin() + 6, bytes.begin() + 8);
        return bytes;
    }

    QByteArray guidBytes(const QString& text)
    {
        const QUuid uuid(text);
        // Text that QUuid cannot parse raises an error, except blank text and text with at least
        // 32 zero characters, which pass through as the null UUID.
        if (uuid.isNull() && !text.trimmed().isEmpty() && text.count(u'0') < 32)
            throw TdsProtocolError("not a unique identifier");
        return swapGuid(uuid.toRfc4122());
    }

} // namespace

// A 16-bit length of 0xFFFF marks the chunked max form, which readText and writeText handle; Text
// and NText are excluded because their lengths are 32-bit.
bool TdsTypeInfo::partial() const { return length == 0xFFFF && !isLongText(type); }

bool TdsTypeInfo::wideText() const { return type == NVarChar || type == NChar || type == NText; }

bool TdsTypeInfo::narrowText() const { return type == BigVarChar || type == BigChar || type == Text; }

// The collation put on narrow data whenever none is given.
QByteArray latin1Collation() { return QByteArray::fromHex("0904d00034"); }

// Locale 0x409, case-insensitive, kana- and width-insensitive; the UTF-8 flag and version 2; no SQL sort order.
QByteArray utf8Collation() { return QByteArray::fromHex("0904d02400"); }

// Only a 5-byte collation qualifies; the test reads bit 0x04 of its fourth byte, the flag
// utf8Collation sets.
bool isUtf8Collation(const QByteArray& collation) { return collation.size() == 5 && (uint8_t(collation[3]) & 0x04); }

QByteArray narrowBytes(const QString& text, const QByteArray& collation)
{
    return isUtf8Collation(collation) ? text.toUtf8() : pelm::toAnsi(text);
}

QString narrowText(const QByteArray& bytes, const QByteArray& collation)
{
    return isUtf8Collation(collation) ? QString::fromUtf8(bytes) : pelm::fromAnsi(bytes);
}

// Round-trips the text through the collation's encoding, so characters the code page lacks come
// back as it converts them, then cuts the result to maxBytes; 0 or less means no limit.
QString narrowStored(const QString& text, const QByteArray& collation, int maxBytes)
{
    const QString held = narrowText(narrowBytes(text, collation), collation);
    if (maxBytes <= 0)
        return held;
    const bool utf8 = isUtf8Collation(collation);
    int bytes = 0;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const char16_t c = held[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < held.size();
        // Each character counts as 1 byte outside UTF-8. In UTF-8 it counts 1, 2 or 3 by its code,
        // and a high surrogate with a unit after it counts 4. For example, with "aé€" and a limit
        // of 5 the counts run 1, 3, 6, so "aé" is returned.
        bytes += !utf8 ? 1 : c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
        if (bytes > maxBytes)
            return held.left(i);
        // Skips the low half of a pair already counted.
        i += pair ? 1 : 0;
    }
    return held;
}

// Reads the type byte, then only the fields that type carries. Fixed types return at once with
// their implied length, and unknown types raise an error.
TdsTypeInfo readTypeInfo(TdsReader& in)
{
    TdsTypeInfo info;
    info.type = in.u8();
    const int fixed = fixedLength(info.type);
    if (fixed >= 0) {
        info.length = fixed;
        return info;
    }
    switch (info.type) {
    case Guid:
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
        info.length = in.u8();
        break;
    case DateN:
        info.length = 3;
        break;
    case TimeN:
    case DateTime2N:
        info.scale = in.u8();
        // A time's scale goes into timeBytes and pow10 later, so values above 7 are refused here.
        if (info.scale > 7)
            throw TdsProtocolError("time scale above 7");
        break;
    case DecimalN:
    case NumericN:
        info.length = in.u8();
        info.precision = in.u8();
        info.scale = in.u8();
        break;
    case BigVarChar:
    case BigChar:
    case NVarChar:
    case NChar:
        info.length = in.u16();
        info.collation = in.bytes(5);
        break;
    case Text:
    case NText:
        // Only as a parameter: the maximum length and the collation.
        info.length = int(std::min<uint32_t>(in.u32(), 0x7FFFFFFF));
        info.collation = in.bytes(5);
        break;
    default:
        throw TdsProtocolError("type " + std::to_string(info.type) + " is not one the test server knows");
    }
    return info;
}

// Mirrors readTypeInfo. Text and NText fall to the default branch and raise an error, so they can
// only be read.
void writeTypeInfo(TdsWriter& out, const TdsTypeInfo& info)
{
    out.u8(info.type);
    switch (info.type) {
    case Guid:
    case IntN:
    case BitN:
    case FltN:
    case MoneyN:
    case DateTimeN:
        out.u8(uint8_t(info.length));
        break;
    case DateN:
        break;
    case TimeN:
    case DateTime2N:
        out.u8(info.scale);
        break;
    case DecimalN:
    case NumericN:
        out.u8(uint8_t(info.length)).u8(info.precision).u8(info.scale);
        break;
    case BigVarChar:
    case BigChar:
    case NVarChar:
    case NChar:
        // An empty collation is sent as the Latin-1 one, matching what bytesOf encodes with.
        out.u16(uint16_t(info.length)).bytes(info.collation.isEmpty() ? latin1Collation() : info.collation);
        break;
    default:
        if (fixedLength(info.type) < 0)
            throw TdsProtocolError("cannot write type " + std::to_string(info.type));
    }
}

// Text types read their own length prefixes. Fixed types use their implied size and all others
// take a 1-byte length first, where zero means NULL.
pelm::DbValue readValue(TdsReader& in, const TdsTypeInfo& info)
{
    if (info.wideText() || info.narrowText())
        return readText(in, info);
    int length = fixedLength(info.type);
    if (length < 0)
        length = in.u8();
    if (length == 0)
        return {};
    switch (info.type) {
    case Int1:
    case Bit:
    case BitN:
        return pelm::DbValue(int(readUnsigned(in, length)));
    case Int2:
    case Int4:
    case Int8:
    case IntN:
        // An 8-byte value becomes a 64-bit DbValue, and 1, 2 or 4 bytes become an int.
        return length == 8 ? pelm::DbValue(qint64(readSigned(in, length))) : pelm::DbValue(int(readSigned(in, length)));
    case Flt4:
    case Flt8:
    case FltN:
        // The 4-byte form is a float widened to double.
        if (length == 4) {
            const uint32_t bits = uint32_t(readUnsigned(in, 4));
            float f;
            memcpy(&f, &bits, sizeof f);
            return pelm::DbValue(double(f));
        } else {
            const uint64_t bits = readUnsigned(in, 8);
            double d;
            memcpy(&d, &bits, sizeof d);
            return pelm::DbValue(d);
        }
    case Money4:
    case Money:
    case MoneyN: {
        qint64 units = 0;
        // Money counts ten-thousandths. The 8-byte form sends the signed high half before the low
        // half, so a units value of 1234500 reads back as 123.45.
        if (length == 4) {
            units = readSigned(in, 4);
        } else {
            const qint64 high = readSigned(in, 4);
            units = qint64(uint64_t(high) << 32 | readUnsigned(in, 4));
        }
        return pelm::DbValue(double(units) / 10000.0);
    }
    case DateTime4:
    case DateTimeFixed:
    case DateTimeN:
        // The 4-byte form is unsigned days since 1900 plus minutes into the day.
        if (length == 4) {
            const qint64 days = qint64(readUnsigned(in, 2));
            const qint64 minutes = qint64(readUnsigned(in, 2));
            return dateTimeOf(DatetimeEpoch + days, minutes * 60000);
        } else {
            const qint64 days = readSigned(in, 4);
            const qint64 ticks = qint64(readUnsigned(in, 4));
            // The ticks are 1/300 s, and ×10/3 with +1 rounds to milliseconds: tick 1 gives 3 ms
            // and tick 2 gives 7 ms.
            return dateTimeOf(DatetimeEpoch + days, (ticks * 10 + 1) / 3);
        }
    case DateN:
        return dateTimeOf(FirstDay + qint64(readUnsigned(in, 3)), 0);
    case TimeN:
    case DateTime2N: {
        // The time bytes come first and the 3-byte day count follows for datetime2, so a
        // datetime2's length must equal their sum.
        const int tb = timeBytes(info.scale);
        const qint64 units = qint64(readUnsigned(in, tb));
        qint64 day = FirstDay;
        if (info.type == DateTime2N) {
            if (length != tb + 3)
                throw TdsProtocolError("datetime2 of a wrong length");
            day += qint64(readUnsigned(in, 3));
        } else {
            // A time alone is that time on the day the program counts from.
            day = QDate(1899, 12, 30).toJulianDay();
        }
        const qint64 scaleUnits = pow10(info.scale);
        // Rounds to the nearest millisecond. At scale 7, units of 12345678 give (12345678000 +
        // 5000000) / 10000000 = 1235 ms.
        return dateTimeOf(day, (units * 1000 + scaleUnits / 2) / scaleUnits);
    }
    case DecimalN:
    case NumericN: {
        // A first byte of 1 means positive. The remaining length-1 bytes are the magnitude, least
        // significant first, so the loop starts from the last byte; for example, 01 39 30 00 00 at
        // scale 2 gives 12345 / 100 = 123.45.
        const bool positive = in.u8() == 1;
        double magnitude = 0;
        const QByteArray digits = in.bytes(length - 1);
        for (int i = int(digits.size()) - 1; i >= 0; --i)
            magnitude = magnitude * 256.0 + uint8_t(digits[i]);
        const double v = magnitude / double(pow10(info.scale));
        return pelm::DbValue(positive ? v : -v);
    }
    case Guid:
        if (length != 16)
            throw TdsProtocolError("unique identifier of a wrong length");
        // Returned as upper-case text without braces.
        return pelm::DbValue(QUuid::fromRfc4122(swapGuid(in.bytes(16))).toString(QUuid::WithoutBraces).toUpper());
    default:
        throw TdsProtocolError("cannot read type " + std::to_string(info.type));
    }
}

// Text types write their own prefixes. Other types here write a length byte before the data, and
// only the nullable N types are handled; any other type raises an error.
void writeValue(TdsWriter& out, const TdsTypeInfo& info, const pelm::DbValue& value)
{
    if (info.wideText() || info.narrowText()) {
        writeText(out, info, value);
        return;
    }
    // Fixed types have no length byte in which to signal NULL, so they refuse it.
    if (value.isNull()) {
        if (fixedLength(info.type) >= 0)
            throw TdsProtocolError("NULL in a column that cannot hold one");
        out.u8(0);
        return;
    }
    switch (info.type) {
    case IntN:
        // Writes the low info.length bytes of the 64-bit value, so values too big for the column
        // are truncated.
        out.u8(uint8_t(info.length));
        writeUnsigned(out, uint64_t(value.toInt64()), info.length);
        return;
    case BitN:
        out.u8(1).u8(value.toInt64() != 0 ? 1 : 0);
        return;
    case FltN: {
        // Always sent as 8 bytes, whatever the length in info.
        const double d = value.toFloat();
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        out.u8(8).u64(bits);
        return;
    }
    case MoneyN: {
        // Rounded to the nearest ten-thousandth and sent high half first, as readValue expects.
        const qint64 units = std::llround(value.toFloat() * 10000.0);
        out.u8(8).u32(uint32_t(uint64_t(units) >> 32)).u32(uint32_t(units));
        return;
    }
    case DateTimeN: {
        const Moment m = momentOf(value);
        // 1/300 second ticks: the nearest one, as the server rounds.
        const qint64 ticks = (m.msecOfDay * 3 + 5) / 10;
        // The day count is signed 32-bit from 1900-01-01.
        out.u8(8).u32(uint32_t(int32_t(m.julianDay - DatetimeEpoch))).u32(uint32_t(ticks));
        return;
    }
    case DateN: {
        out.u8(3);
        // A date alone sends its 3-byte day count since 0001-01-01 and drops the time.
        writeUnsigned(out, uint64_t(momentOf(value).julianDay - FirstDay), 3);
        return;
    }
    case TimeN:
    case DateTime2N: {
        const Moment m = momentOf(value);
        const int tb = timeBytes(info.scale);
        out.u8(uint8_t(info.type == DateTime2N ? tb + 3 : tb));
        // Truncates rather than rounds, because milliseconds convert exactly at scales of 3 and
        // more.
        writeUnsigned(out, uint64_t(m.msecOfDay * pow10(info.scale) / 1000), tb);
        if (info.type == DateTime2N)
            writeUnsigned(out, uint64_t(m.julianDay - FirstDay), 3);
        return;
    }
    case Guid:
        out.u8(16).bytes(guidBytes(value.toText()));
        return;
    default:
        throw TdsProtocolError("cannot write type " + std::to_string(info.type));
    }
}

// Maps the kind of column a script asks for to a wire type. Text types of 8000 bytes hold 4000
// UTF-16 units, and the collation is attached only to text types.
TdsTypeInfo typeInfoOf(TdsColumnType type, const QByteArray& collation)
{
    TdsTypeInfo info;
    switch (type) {
    case TdsColumnType::Auto:
    case TdsColumnType::NVarChar:
        info.type = NVarChar;
        info.length = 8000;
        break;
    case TdsColumnType::NVarCharMax:
        info.type = NVarChar;
        // 0xFFFF selects the chunked max form, as partial() reports.
        info.length = 0xFFFF;
        break;
    case TdsColumnType::VarChar:
        info.type = BigVarChar;
        info.length = 8000;
        break;
    case TdsColumnType::VarCharMax:
        info.type = BigVarChar;
        info.length = 0xFFFF;
        break;
    case TdsColumnType::Int:
        info.type = IntN;
        info.length = 4;
        break;
    case TdsColumnType::BigInt:
        info.type = IntN;
        info.length = 8;
        break;
    case TdsColumnType::SmallInt:
        info.type = IntN;
        info.length = 2;
        break;
    case TdsColumnType::TinyInt:
        info.type = IntN;
        info.length = 1;
        break;
    case TdsColumnType::Bit:
        info.type = BitN;
        info.length = 1;
        break;
    case TdsColumnType::Float:
        info.type = FltN;
        info.length = 8;
        break;
    case TdsColumnType::Money:
        info.type = MoneyN;
        info.length = 8;
        break;
    case TdsColumnType::DateTime:
        info.type = DateTimeN;
        info.length = 8;
        break;
    case TdsColumnType::DateTime2:
        info.type = DateTime2N;
        info.scale = 7;
        break;
    case TdsColumnType::Date:
        info.type = DateN;
        info.length = 3;
        break;
    case TdsColumnType::Time:
        info.type = TimeN;
        info.scale = 7;
        break;
    case TdsColumnType::Guid:
        info.type = Guid;
        info.length = 16;
        break;
    }
    if (info.wideText() || info.narrowText())
        info.collation = collation;
    return info;
}

TdsColumnType columnTypeFor(const std::vector<pelm::DbValue>& values)
{
    // A server's column has one type; a script may mix kinds in a column, and then the widest one carries all:
    // a text carries anything, a float carries integers and dates.
    bool text = false, longText = false, floating = false, dateTime = false, wide = false, integer = false;
    // Nulls set no flag, so a column of only nulls or no values falls to Auto.
    for (const pelm::DbValue& v : values) {
        switch (v.kind()) {
        case pelm::DbValue::Kind::Null:
            break;
        case pelm::DbValue::Kind::Integer: {
            const qint64 n = v.toInt64();
            integer = true;
            // One integer outside the int range is enough to make the whole column BigInt.
            wide = wide || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max();
            break;
        }
        case pelm::DbValue::Kind::Float:
            floating = true;
            break;
        case pelm::DbValue::Kind::DateTime:
            dateTime = true;
            break;
        case pelm::DbValue::Kind::Text:
            text = true;
            // More than 4000 UTF-16 units do not fit the 8000-byte NVarChar, so max is chosen. For
            // example, {1, "x"} gives NVarChar and {1, 2.5} gives Float.
            longText = longText || v.toText().size() > 4000;
            break;
        }
    }
    if (text)
        return longText ? TdsColumnType::NVarCharMax : TdsColumnType::NVarChar;
    if (dateTime && !integer && !floating)
        return TdsColumnType::DateTime;
    // Dates mixed with numbers: the program's day numbers.
    if (floating || dateTime)
        return TdsColumnType::Float;
    // For example, {1, 3000000000} gives BigInt and {1, 2} gives Int.
    if (integer)
        return wide ? TdsColumnType::BigInt : TdsColumnType::Int;
    return TdsColumnType::Auto;
}

// Every type not listed as text, float or date-time is reported as Integer.
pelm::DbType dbTypeOf(const TdsTypeInfo& info)
{
    if (info.wideText())
        return pelm::DbType::WideText;
    if (info.narrowText())
        return pelm::DbType::Text;
    switch (info.type) {
    case Flt4:
    case Flt8:
    case FltN:
    case Money:
    case Money4:
    case MoneyN:
    case DecimalN:
    case NumericN:
        return pelm::DbType::Float;
    case DateTime4:
    case DateTimeFixed:
    case DateTimeN:
    case DateN:
    case TimeN:
    case DateTime2N:
        return pelm::DbType::DateTime;
    default:
        return pelm::DbType::Integer;
    }
}

// Gives characters for wide texts (bytes/2) and bytes for narrow ones, so NVarChar 8000 reports
// 4000. Max forms, Text, NText and non-text types report 0.
int dbSizeOf(const TdsTypeInfo& info)
{
    if (info.partial() || isLongText(info.type))
        return 0;
    if (info.wideText())
        return info.length / 2;
    if (info.narrowText())
        return info.length;
    return 0;
}

} // namespace tdstest
