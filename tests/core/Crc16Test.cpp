/*
 * Checks Crc16 and Crc16OfString against known check values and against a plain bit-at-a-time
 * reference over random bytes and start values. It also checks that a CRC can be chained across
 * two calls through the start value, and that a string stops at its first zero byte.
 */
#include "core/Crc16.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The textbook bit-by-bit form of CRC-16/ARC.
uint16_t bitwiseCrc(const QByteArray& bytes, uint16_t crc)
{
    // Each byte is XORed into the low end and shifted out LSB first; whenever the bit leaving is
    // set, the constant is XORed in.
    for (const char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

}

TEST(Crc16, KnownValues)
{
    // "123456789" is the standard CRC-16/ARC check string, and 0xBB3D is its standard check value.
    EXPECT_EQ(Crc16OfString("123456789"), 0xBB3D);
    EXPECT_EQ(Crc16OfString(""), 0);
    // Both a null pointer and an empty string give back the start value 0.
    EXPECT_EQ(Crc16OfString(nullptr), 0);
    EXPECT_EQ(Crc16OfString("A"), bitwiseCrc("A", 0));
}

TEST(Crc16, MatchesTheBitwiseFormForAnyBytesAndStart)
{
    // The fixed seed keeps all 500 rounds reproducible; lengths run from 0 to 199, so empty input
    // is included.
    QRandomGenerator random(16);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes(static_cast<int>(random.bounded(200)), Qt::Uninitialized);
        for (auto& b : bytes)
            b = static_cast<char>(random.bounded(256));
        const auto start = static_cast<uint16_t>(random.bounded(65536));
        ASSERT_EQ(
            Crc16(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()), start),
            bitwiseCrc(bytes, start));
    }
}

TEST(Crc16, ChainsThroughTheInitialValue)
{
    const QByteArray text = "Restore the database";
    const auto* data = reinterpret_cast<const uint8_t*>(text.constData());
    // The CRC of the first 7 bytes, passed as the start of the rest, must equal the CRC of the
    // whole string taken in one pass.
    const uint16_t first = Crc16(data, 7, 0);
    EXPECT_EQ(Crc16(data + 7, static_cast<uint32_t>(text.size()) - 7, first), Crc16OfString(text.constData()));
}

TEST(Crc16, StringStopsAtTheFirstZeroByte)
{
    // The explicit length 10 keeps the zero byte, but Crc16OfString reads its argument as a C
    // string, so only "12345" is hashed.
    EXPECT_EQ(Crc16OfString(QByteArray("12345\0"
                                       "6789",
                  10)
                                .constData()),
        Crc16OfString("12345"));
}
