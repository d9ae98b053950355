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

// The program's own files stay in the code page while it holds their text, and go UTF-8 behind a mark only when
// it does not; either way the file reads back as the text written.
TEST(AnsiText, TheCodePageWhileItHoldsTheTextAndMarkedUtf8Otherwise)
{
    const struct {
        const char* text; // UTF-8
        const char* bytes;
    } cases[] = {
        { "plain,ascii\r\n", "plain,ascii\r\n" },
        { "Köln €5 ‰",
            "K\xF6ln \x80"
            "5 \x89" },
        { "", "" },
        { "Łódź",
            "\xEF\xBB\xBF\xC5\x81\xC3\xB3"
            "d\xC5\xBA" },
        { "Köln,Αθήνα", "\xEF\xBB\xBFK\xC3\xB6ln,\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1" },
        // Code-page bytes that would read back as a mark.
        { "ï»¿x", "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFx" },
        { "ÿþx", "\xEF\xBB\xBF\xC3\xBF\xC3\xBEx" },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(toAnsiOrMarkedUtf8(text), QByteArray(c.bytes)) << c.text;
        EXPECT_EQ(decodeTextWithBom(toAnsiOrMarkedUtf8(text)), text) << c.text;
    }
}

// What sensors and FTP clients send carries no word of its encoding: valid UTF-8 is UTF-8, anything else is
// the ANSI code page, byte for byte; a byte-order mark, where a file has one, still decides.
TEST(AnsiText, SensorTextIsUtf8WhenValidAndTheCodePageOtherwise)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* expected; // UTF-8
    };
    const Case cases[] = {
        { "ASCII", "C_ABC_01,SN1", "C_ABC_01,SN1" },
        { "UTF-8 inside the code page", "M\xC3\x9CNCHEN", "MÜNCHEN" },
        { "UTF-8 outside the code page", "\xC5\x81\xC3\x93\x44\xC5\xB9", "ŁÓDŹ" },
        { "Cyrillic", "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "МОСКВА" },
        { "four-byte UTF-8", "a\xF0\x9F\x98\x80", "a😀" },
        { "Windows-1252", "K\xD6LN", "KÖLN" },
        { "Windows-1252 high controls", "\x80\x8A\x9F", "€ŠŸ" },
        { "a lead byte at the very end", "K\xC3", "KÃ" },
        { "a lead byte before ASCII", "\xC3X", "ÃX" },
        { "overlong UTF-8", "\xC0\xAF", "À¯" },
        { "an encoded surrogate", "\xED\xA0\x80", "í\xC2\xA0€" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", "ô\xC2\x90€€" },
        { "valid UTF-8, then a code-page byte", "\xC3\xBC\xD6", "Ã¼Ö" },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromUtf8OrAnsi(c.bytes), QString::fromUtf8(c.expected)) << c.what;
        EXPECT_FALSE(fromUtf8OrAnsi(c.bytes).contains(QChar::ReplacementCharacter)) << c.what;
    }
    // Text that is no file keeps a leading mark as the character it is.
    EXPECT_EQ(fromUtf8OrAnsi("\xEF\xBB\xBF\x41"), QString(QChar(0xFEFF)) + QLatin1Char('A'));

    const Case files[] = {
        { "UTF-8 mark", "\xEF\xBB\xBFZ\xC3\x9CRICH", "ZÜRICH" },
        { "UTF-16LE mark", QByteArray("\xFF\xFEZ\x00\xDC\x00", 6), "ZÜ" },
        { "UTF-16BE mark", QByteArray("\xFE\xFF\x01\x41", 4), "Ł" },
        { "no mark, UTF-8", "M\xC3\x9CNCHEN,D1", "MÜNCHEN,D1" },
        { "no mark, Windows-1252", "K\xD6LN,K1", "KÖLN,K1" },
    };
    for (const Case& c : files)
        EXPECT_EQ(decodeSensorText(c.bytes), QString::fromUtf8(c.expected)) << c.what;

    // The program's own files keep their reading: without a mark they are the code page, even where the
    // bytes would pass as UTF-8.
    EXPECT_EQ(decodeTextWithBom("\xC3\xBC"), QString::fromUtf8("Ã¼"));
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
