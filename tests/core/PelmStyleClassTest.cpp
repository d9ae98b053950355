/*
 * Tests for PelmStyleClass and for the colour helpers in pelm. PelmStyleClass reads QKStyle.ini
 * from a given folder once, when it is built, and GetColour answers with the stored integer or
 * with the caller's fallback. writeStyle puts the file in place before construction, and the cases
 * fix which lines match a name and which number forms parse. The last tests check the shared
 * instance, the conversion from blue-green-red integers to QColor, and conversion both ways
 * between colour texts and integers.
 */
#include "core/PelmStyleClass.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

using testsupport::TempFolder;

namespace {

// Fallbacks handed to GetColour; fromWindowsColour turns 7358775 into red 55, green 73, blue 112,
// as the WindowsColour cases check.
constexpr int DefaultBackground = 7358775;
constexpr int AuthGrid = 13744299;

// Returns the folder to pass to the constructor; a failed write is recorded as a test failure but
// does not stop the test.
QString writeStyle(const TempFolder& dir, const QByteArray& content)
{
    EXPECT_TRUE(testsupport::writeFile(dir.file("QKStyle.ini"), content));
    return dir.path();
}

} // namespace

TEST(PelmStyleClass, WithoutFileEveryKeyAnswersItsDefault)
{
    TempFolder dir;
    PelmStyleClass style(dir.path());
    EXPECT_EQ(style.GetColour("DefaultBackgroundColour", DefaultBackground), DefaultBackground);
    EXPECT_EQ(style.GetColour("AuthFormGridColour", AuthGrid), AuthGrid);
    EXPECT_EQ(style.Folder, dir.path());
}

// With an empty path, Folder stays empty and every lookup falls back.
TEST(PelmStyleClass, WithoutFolderReadsNothing)
{
    PelmStyleClass style(QString {});
    EXPECT_TRUE(style.Folder.isEmpty());
    EXPECT_EQ(style.GetColour("DefaultBackgroundColour", DefaultBackground), DefaultBackground);
}

TEST(PelmStyleClass, LooksUpLinesByName)
{
    TempFolder dir;
    writeStyle(dir,
        "[Colours]\r\n"
        "defaultbackgroundcolour=255\r\n"
        "DefaultBackgroundColour=1\r\n"
        "AuthFormGridColour = 77\r\n"
        "HexDollar=$FF00\n"
        "HexC=0x10\r"
        "Negative=-5\n"
        "Padded=  42\n"
        "NotANumber=blue\n"
        "Empty=\n"
        "Trailing=12 \n"
        "Extra=1=2\n"
        "NoEquals\n");
    PelmStyleClass style(dir.path());

    struct Case {
        const char* name;
        int expected;
    };
    // Values may be $ or 0x hexadecimal, signed or led by blanks. A trailing blank, a second "=",
    // a missing "=", an empty or non-numeric value, or an absent name all give the fallback.
    const Case cases[] = {
        { "DefaultBackgroundColour", 255 }, // other letter case matches, and the first line counts
        { "AuthFormGridColour", AuthGrid }, // the blank before "=" belongs to the name
        { "AuthFormGridColour ", 77 },
        { "HexDollar", 0xFF00 },
        { "HexC", 16 },
        { "Negative", -5 },
        { "Padded", 42 },
        { "NotANumber", -1 },
        { "Empty", -1 },
        { "Trailing", -1 },
        { "Extra", -1 },
        { "NoEquals", -1 },
        { "Missing", -1 },
    };
    for (const auto& c : cases) {
        // Only the bare "AuthFormGridColour" gets AuthGrid as its fallback, so its miss shows as
        // AuthGrid; every other miss shows as -1.
        const int fallback = QString(c.name) == "AuthFormGridColour" ? AuthGrid : -1;
        EXPECT_EQ(style.GetColour(c.name, fallback), c.expected) << c.name;
    }
}

TEST(PelmStyleClass, ReadsFileWithByteOrderMark)
{
    TempFolder dir;
    writeStyle(dir,
        "\xEF\xBB\xBF"
        "DefaultBackgroundColour=123\r\n");
    PelmStyleClass style(dir.path());
    EXPECT_EQ(style.GetColour("DefaultBackgroundColour", DefaultBackground), 123);
}

// The second write comes after construction and is never seen, so the value stays 5.
TEST(PelmStyleClass, FileIsReadOnceAtCreation)
{
    TempFolder dir;
    writeStyle(dir, "DefaultBackgroundColour=5\n");
    PelmStyleClass style(dir.path());
    writeStyle(dir, "DefaultBackgroundColour=6\n");
    EXPECT_EQ(style.GetColour("DefaultBackgroundColour", DefaultBackground), 5);
}

TEST(PelmStyleClass, FolderInPlaceOfFileIsIgnored)
{
    TempFolder dir;
    // A folder of that name is no style file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("QKStyle.ini"));
    PelmStyleClass style(dir.path());
    EXPECT_EQ(style.GetColour("DefaultBackgroundColour", DefaultBackground), DefaultBackground);
}

// GetInstance returns the same pointer on each call, and that instance is built on
// pelm::tempFolder().
TEST(PelmStyleClass, InstanceUsesTempFolderAndStays)
{
    PelmStyleClass* first = PelmStyleClass::GetInstance();
    EXPECT_EQ(first, PelmStyleClass::GetInstance());
    EXPECT_EQ(first->Folder, pelm::tempFolder());
}

TEST(WindowsColour, ConvertsBlueGreenRedLayout)
{
    struct Case {
        int value;
        int r, g, b;
    };
    // The low byte is red, the next green and the third blue; 0x8000000F gives red 15 with nothing
    // from the top byte, and alpha is 255 in every case.
    const Case cases[] = {
        { 7358775, 55, 73, 112 },
        { 13744299, 171, 184, 209 },
        { 0x0000FF, 255, 0, 0 },
        { 0x00FF00, 0, 255, 0 },
        { 0xFF0000, 0, 0, 255 },
        { 0, 0, 0, 0 },
        { static_cast<int>(0x8000000F), 15, 0, 0 },
    };
    for (const auto& c : cases) {
        const QColor colour = pelm::fromWindowsColour(c.value);
        EXPECT_EQ(colour.red(), c.r) << c.value;
        EXPECT_EQ(colour.green(), c.g) << c.value;
        EXPECT_EQ(colour.blue(), c.b) << c.value;
        EXPECT_EQ(colour.alpha(), 255) << c.value;
    }
}

TEST(ColourText, NamesAndHexadecimalBothWays)
{
    struct Case {
        QString text;
        int colour;
        QString written; // what the colour is written back as
    };
    // Names match in any letter case ("CLRED"). colourToText gives the cl name where one exists,
    // so "$00ffff00" and decimal "255" come back as clAqua and clRed; other colours are written as
    // $ and eight uppercase hex digits.
    const Case cases[] = {
        { "clAqua", 0x00FFFF00, "clAqua" },
        { "clWhite", 0x00FFFFFF, "clWhite" },
        { "clCream", 0x00F0FBFF, "clCream" },
        { "clBlack", 0, "clBlack" },
        { "CLRED", 0x000000FF, "clRed" },
        { "$0039322F", 0x0039322F, "$0039322F" },
        { "$000000E6", 0x000000E6, "$000000E6" },
        { "$000080FF", 0x000080FF, "$000080FF" },
        { "$00ffff00", 0x00FFFF00, "clAqua" },
        { "255", 0x000000FF, "clRed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        int colour = -7;
        ASSERT_TRUE(pelm::colourFromText(c.text, colour));
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(pelm::colourToText(colour), c.written);
    }
    // "$0039322F" is red 47, green 50, blue 57 on screen.
    int panel = 0;
    ASSERT_TRUE(pelm::colourFromText("$0039322F", panel));
    EXPECT_EQ(pelm::fromWindowsColour(panel), QColor(47, 50, 57));
}

TEST(ColourText, UnreadableTextsLeaveTheColour)
{
    // Each text fails to parse; colourFromText then returns false and leaves 1234 in place.
    for (const QString& text : { QString(), QString("clNoSuchColour"), QString("$00GG0000"), QString("red") }) {
        SCOPED_TRACE(text.toStdString());
        int colour = 1234;
        EXPECT_FALSE(pelm::colourFromText(text, colour));
        EXPECT_EQ(colour, 1234);
    }
}
