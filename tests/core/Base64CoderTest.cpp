/*
 * Tests Base64Coder, which holds a plain buffer and an encoded buffer that grow in 4096-byte
 * blocks and are reused across calls. Encode and EncodeString fill the encoded text, and Decode
 * and DecodeString fill the plain bytes through a decode table that the first decode builds. The
 * tests compare the output with standard vectors and with Qt's toBase64. They check how buffer
 * sizes and zero ends hold for any input, including random bytes, and that two threads decoding
 * first in a fresh process both get correct bytes.
 */
#include "core/Base64Coder.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace {

// Decodes text and returns every decoded byte, including the zero bytes that padding produces.
QByteArray decodeText(Base64Coder& coder, const QByteArray& text)
{
    coder.Decode(text.constData(), static_cast<uint32_t>(text.size()));
    return coder.DecodedBytes();
}

QByteArray encodeBytes(Base64Coder& coder, const QByteArray& bytes)
{
    coder.Encode(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()));
    return coder.EncodedText();
}

}

TEST(Base64Coder, EncodesTheStandardVectors)
{
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "abc", "YWJj" },
    };
    for (const auto& c : cases) {
        Base64Coder coder;
        coder.EncodeString(c.plain);
        EXPECT_STREQ(coder.GetEncoded(), c.encoded) << c.plain;
        EXPECT_EQ(coder.EncodedLength(), std::strlen(c.encoded)) << c.plain;
    }
}

TEST(Base64Coder, AgreesWithQtOnRandomBytesBothWays)
{
    // A fixed seed keeps the random bytes the same on every run.
    QRandomGenerator random(20261213);
    for (int size = 0; size < 300; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (auto& b : bytes)
            b = static_cast<char>(random.bounded(256));
        Base64Coder coder;
        const QByteArray encoded = encodeBytes(coder, bytes);
        ASSERT_EQ(encoded, bytes.toBase64()) << size;
        Base64Coder decoder;
        const QByteArray decoded = decodeText(decoder, encoded);
        // Padding decodes to zero bytes after the data, never to anything else.
        ASSERT_EQ(decoded.left(size), bytes) << size;
        // Decoding always yields whole groups. For example, 1 byte encodes to 4 characters, which
        // decode to 3 bytes: the byte and two zeros.
        ASSERT_EQ(decoded.size(), (encoded.size() / 4) * 3) << size;
        ASSERT_EQ(decoded.mid(size), QByteArray(decoded.size() - size, '\0')) << size;
    }
}

TEST(Base64Coder, BuffersGrowInBlocksOf4096AndAreZeroFilled)
{
    Base64Coder coder;
    // A fresh coder has no buffers, yet GetEncoded gives an empty string and GetDecoded points to
    // a zero byte.
    EXPECT_EQ(coder.PlainCapacity(), 0u);
    EXPECT_EQ(coder.EncodedCapacity(), 0u);
    EXPECT_STREQ(coder.GetEncoded(), "");
    EXPECT_EQ(coder.GetDecoded()[0], 0);

    // A request of 100 rounds up to one 4096-byte block.
    coder.AllocPlain(100);
    EXPECT_EQ(coder.PlainCapacity(), 4096u);
    coder.AllocPlain(4096); // not larger than the capacity: the buffer stays
    EXPECT_EQ(coder.PlainCapacity(), 4096u);
    coder.AllocPlain(4097);
    EXPECT_EQ(coder.PlainCapacity(), 8192u);
    coder.AllocPlain(10);
    EXPECT_EQ(coder.PlainCapacity(), 8192u);
    EXPECT_EQ(coder.PlainLength(), 0u);
    Base64Coder fresh;
    // A fresh coder asking for 4096 encoded bytes gets two blocks, unlike AllocPlain(4096) on a
    // coder that already holds 4096.
    fresh.AllocEncoded(4096);
    EXPECT_EQ(fresh.EncodedCapacity(), 8192u);

    coder.EncodeString("abc");
    EXPECT_STREQ(coder.GetEncoded(), "YWJj");
    coder.EncodeString("f"); // reuse: the longer earlier result must not show through
    EXPECT_STREQ(coder.GetEncoded(), "Zg==");
}

TEST(Base64Coder, Encoding3000BytesUsesAn8192ByteBuffer)
{
    Base64Coder coder;
    const QByteArray bytes(3000, 'x');
    encodeBytes(coder, bytes);
    // 3000 bytes make 1000 groups and 4000 characters. The expected capacity is two blocks, as
    // AllocEncoded(4096) also gives above.
    EXPECT_EQ(coder.EncodedCapacity(), 8192u);
    EXPECT_EQ(coder.EncodedLength(), 4000u);
    EXPECT_EQ(std::strlen(coder.GetEncoded()), 4000u);
}

TEST(Base64Coder, DecodingSkipsControlCharactersAndBlanks)
{
    Base64Coder coder;
    EXPECT_EQ(decodeText(coder, "YW\nJ j"), "abc");
    // BEL, BS, TAB, LF, VT, FF, CR and blank are all skipped.
    EXPECT_EQ(decodeText(coder, QByteArray("\a\b\tY\nW\vJ\f\rj ")), "abc");
    // Other control characters are not skipped: they stay in the group.
    decodeText(coder, QByteArray("YW\x01Jj", 5));
    // The \x01 is kept, so all 5 characters count as encoded text.
    EXPECT_EQ(coder.EncodedLength(), 5u);
}

TEST(Base64Coder, ASingleBytesFormDecodesToThatByteAndZeros)
{
    Base64Coder coder;
    coder.DecodeString("QQ==");
    // One group decodes to 3 bytes. The zero after "A" lets GetDecoded read as the string "A".
    EXPECT_EQ(coder.DecodedBytes(), QByteArray("A\0\0", 3));
    EXPECT_STREQ(reinterpret_cast<const char*>(coder.GetDecoded()), "A");
}

TEST(Base64Coder, CharactersWithTheTopBitSetDecodeLikeTheirPlainForm)
{
    QByteArray text("YWJj");
    // Sets the top bit of every character, so 'Y' (0x59) becomes 0xD9.
    for (auto& c : text)
        c = static_cast<char>(static_cast<uint8_t>(c) | 0x80);
    Base64Coder coder;
    EXPECT_EQ(decodeText(coder, text), "abc");
    // 0xBD is '=' with the top bit set, and it acts as padding just like '='.
    EXPECT_EQ(decodeText(coder, QByteArray("QQ\xBD\xBD")), QByteArray("A\0\0", 3));
}

TEST(Base64Coder, DecodeTableHoldsAlphabetPaddingAndTheRest)
{
    EXPECT_EQ(Base64Coder::DecodeTableEntry('A'), 0);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('a'), 26);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('0'), 52);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('+'), 62);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('/'), 63);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('/' | 0x80), 63);
    // '=' and its top-bit form 189 map to 255, while bytes outside the alphabet such as '*' and 0
    // map to 254.
    EXPECT_EQ(Base64Coder::DecodeTableEntry('='), 255);
    EXPECT_EQ(Base64Coder::DecodeTableEntry(189), 255);
    EXPECT_EQ(Base64Coder::DecodeTableEntry('*'), 254);
    EXPECT_EQ(Base64Coder::DecodeTableEntry(0), 254);
    EXPECT_TRUE(Base64Coder::DecodeTableBuilt());
}

TEST(Base64Coder, InvalidTextDecodesWithoutFailing)
{
    const QByteArray cases[] = { "YW*j", "=AAA", "A=AA", "*", "**", "===", "====", "Y", "YW", "YWJ" };
    for (const auto& text : cases) {
        Base64Coder coder;
        const QByteArray decoded = decodeText(coder, text);
        // The output size rounds the text up to whole groups: "Y" gives 3 bytes, and "====" gives
        // 3 bytes.
        EXPECT_EQ(decoded.size(), ((text.size() + 3) / 4) * 3) << text.constData();
    }
    Base64Coder coder;
    // A short tail counts its padding as zero bits.
    EXPECT_EQ(decodeText(coder, "YWJjZA="), QByteArray("abcd\0\0", 6));
}

TEST(Base64Coder, HostileInputNeverRunsPastTheBuffers)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 400; ++round) {
        // A fresh coder and a reused one: each decode must size the buffers for its own input.
        static Base64Coder reused;
        Base64Coder fresh;
        Base64Coder& coder = round % 2 ? reused : fresh;
        // The first 50 rounds try sizes 0 to 49, and later rounds try random sizes up to 8999.
        const int size = round < 50 ? round : static_cast<int>(random.bounded(9000));
        QByteArray text(size, Qt::Uninitialized);
        for (auto& c : text)
            c = static_cast<char>(random.bounded(256));
        coder.Decode(text.constData(), static_cast<uint32_t>(text.size()));
        if (size > 0) {
            // Strictly smaller, so there is room for the zero end checked just below.
            ASSERT_LT(coder.PlainLength(), coder.PlainCapacity());
            ASSERT_LT(coder.EncodedLength(), coder.EncodedCapacity());
        }
        ASSERT_EQ(coder.GetDecoded()[coder.PlainLength()], 0);
        ASSERT_EQ(coder.PlainLength(), ((coder.EncodedLength() + 3) / 4) * 3);
    }
}

TEST(Base64Coder, NullTextsChangeNothing)
{
    Base64Coder coder;
    coder.EncodeString("abc");
    // A null pointer leaves the earlier result and lengths as they were.
    coder.EncodeString(nullptr);
    coder.DecodeString(nullptr);
    EXPECT_STREQ(coder.GetEncoded(), "YWJj");
    EXPECT_EQ(coder.PlainLength(), 3u);
}

namespace {

// Two threads decode at the same moment in a process where nothing has decoded yet.
bool twoThreadsDecodeFirst()
{
    // Once the table exists, the race this check needs cannot happen, so it reports failure.
    if (Base64Coder::DecodeTableBuilt())
        return false;
    // The latch releases both threads together, so both reach the first decode at the same moment.
    std::latch start(2);
    std::atomic<int> wrong { 0 };
    auto work = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < 2000; ++i) {
            Base64Coder coder;
            coder.DecodeString("SGVsbG8sIHdvcmxkIQ==");
            if (std::strcmp(reinterpret_cast<const char*>(coder.GetDecoded()), "Hello, world!") != 0)
                ++wrong;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    return wrong == 0 && Base64Coder::DecodeTableBuilt();
}

}

TEST(Base64CoderDeathTest, TwoThreadsDecodingFirstBothGetTheRightBytes)
{
    // A fresh process, so that this really is the process's first decode.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary in a child process, where no decode has run
    // yet. std::_Exit passes the result as the exit code without running destructors.
    EXPECT_EXIT(std::_Exit(twoThreadsDecodeFirst() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
