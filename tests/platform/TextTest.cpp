#include "platform/AnsiText.h"
#include "platform/TextUtils.h"

#include <gtest/gtest.h>

using namespace pelm;

TEST(AnsiText, RoundTripsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
    EXPECT_EQ(fromAnsi(QByteArray("\x80\xE9", 2)), QString::fromUtf8("€é"));
    EXPECT_EQ(toAnsi(QString::fromUtf8("a€ő😀")), QByteArray("a\x80??", 4));
}

TEST(AnsiText, ByteOrderMarkPicksTheEncoding)
{
    EXPECT_EQ(decodeTextWithBom(QByteArray("\xEF\xBB\xBF\xC3\xA9")), QString::fromUtf8("é"));
    EXPECT_EQ(decodeTextWithBom(QByteArray("\xFF\xFE\xE9\x00", 4)), QString::fromUtf8("é"));
    EXPECT_EQ(decodeTextWithBom(QByteArray("\xFE\xFF\x00\xE9", 4)), QString::fromUtf8("é"));
    EXPECT_EQ(decodeTextWithBom(QByteArray("\xE9")), QString::fromUtf8("é"));
    EXPECT_EQ(detectBom(QByteArray("\xEF\xBB")), TextBom::None);
}

TEST(TextUtils, ParsesIntegersWithDefault)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = { { "42", 42 }, { "  -17", -17 }, { "+5", 5 }, { "$1F", 31 }, { "0x10", 16 }, { "x10", 16 },
        { "-$10", -16 }, { "$FFFFFFFF", -1 }, { "2147483647", 2147483647 }, { "-2147483648", INT32_MIN },
        { "2147483648", -99 }, { "$100000000", -99 }, { "12 ", -99 }, { "", -99 }, { " ", -99 }, { "-", -99 },
        { "$", -99 }, { "1.5", -99 }, { "abc", -99 }, { "99999999999999999999999", -99 } };
    for (const auto& c : cases)
        EXPECT_EQ(parseIntOr(QString::fromLatin1(c.text), -99), c.expected) << c.text;
}

TEST(TextUtils, UpperCasing)
{
    EXPECT_EQ(upperAscii(QString::fromUtf8("site-é1")), QString::fromUtf8("SITE-é1"));
    EXPECT_EQ(upperFull(QString::fromUtf8("site-é1")), QString::fromUtf8("SITE-É1"));
    EXPECT_TRUE(sameTextAscii("Abc", "aBC"));
    EXPECT_FALSE(sameTextAscii(QString::fromUtf8("é"), QString::fromUtf8("É")));
    EXPECT_TRUE(sameText(QString::fromUtf8("é"), QString::fromUtf8("É")));
}
