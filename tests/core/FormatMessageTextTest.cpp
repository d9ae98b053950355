#include "core/FormatMessageText.h"

#include <gtest/gtest.h>

namespace {

const QString BoundsError = QStringLiteral("Error formatting string. Array bounds check failure.");

struct FormatCase {
    const char* text;
    const char* arguments;
    QString expected;
};

} // namespace

TEST(FormatMessageText, FillsPlaceholders)
{
    const FormatCase cases[] = {
        { "{0} of {1}", "3|7", "3 of 7" },
        { "{1}", "a||b", "b" }, // the empty item takes no number
        { "{0}{0}", "a", "aa" }, // every occurrence at once
        { "{1} before {0}", "x|y", "y before x" },
        { "no placeholders", "a|b", "no placeholders" },
        { "no placeholders", "", "no placeholders" },
        { "", "a", "" },
        { "line one{CR}line two", "", "line one\nline two" },
        { "{0}{CR}{1}", "a|b", "a\nb" },
        { "lower {cr} stays", "", "Error formatting string. 'cr' is not a valid integer value" },
        { "open { only", "a", "open { only" },
        { "close } only", "a", "close } only" },
        { "{0} and {", "a", "a and {" },
        { "{ 1}", "a|b", "b" }, // leading blanks are allowed in the number
        { "{0}}{0}", "a", "a}a" }, // a stray "}" after the placeholder is plain text
        // Items are cut at line breaks too, and line breaks at the start of an item are skipped.
        { "{0}/{1}/{2}", "a\r\nb|\nc", "a/b/c" },
        // A stretch between two equal quotes is one item, quotes kept.
        { "{0}+{1}", "'a|b'|c", "'a|b'+c" },
        { "{0}+{1}", "\"x|y\"z|w", "\"x|y\"z+w" },
        // A lone apostrophe is a plain character: the following items keep their numbers.
        { "{0} {1} {2}", "it's|fine|here", "it's fine here" },
        { "{0} {1}", "O'Brien|\"quoted", "O'Brien \"quoted" },
        { "{0}|{1}|{2}", "don't|stop|me", "don't|stop|me" },
        // Inserted text is not scanned again, so an item holding its own placeholder or braces is kept.
        { "<{0}>", "{0}", "<{0}>" },
        { "{0}{1}", "{1}|b", "{1}b" },
        { "{0} {1}", "a}|b", "a} b" },
        { "{0}{CR}", "{CR}", "{CR}\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.text, c.arguments, '|'), c.expected) << c.text << " / " << c.arguments;
}

TEST(FormatMessageText, ReportsErrorsInPlaceOfTheMessage)
{
    const FormatCase cases[] = {
        { "{2}", "a|b", BoundsError },
        { "{0}", "", BoundsError },
        { "{1}", "a||", BoundsError },
        { "{x}", "a", "Error formatting string. 'x' is not a valid integer value" },
        { "{}", "a", "Error formatting string. '' is not a valid integer value" },
        { "} then {0}", "a", "Error formatting string. '' is not a valid integer value" },
        { "{-1}", "a", "Error formatting string. List index out of bounds (-1)" },
        { "{0} {99999999999}", "a", "Error formatting string. '99999999999' is not a valid integer value" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.text, c.arguments, '|'), c.expected) << c.text << " / " << c.arguments;
}

TEST(FormatMessageText, OtherSeparator)
{
    EXPECT_EQ(FormatMessageText("{0}-{1}", "a,b|c", ','), "a-b|c");
    EXPECT_EQ(FormatMessageText("{1}", "a;;b", ';'), "b");
}

TEST(FormatMessageText, SplitsArguments)
{
    EXPECT_EQ(pelm::splitMessageArguments("a|b||c|", '|'), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(pelm::splitMessageArguments("\r\n\r\na\rb\n\nc", '|'), QStringList({ "a", "b", "c" }));
    EXPECT_EQ(pelm::splitMessageArguments("'a|b\nc'd|e", '|'), QStringList({ "'a|b\nc'd", "e" }));
    EXPECT_EQ(pelm::splitMessageArguments("x'y|z", '|'), QStringList({ "x'y", "z" }));
    EXPECT_EQ(pelm::splitMessageArguments(" a | b ", '|'), QStringList({ " a ", " b " }));
    EXPECT_TRUE(pelm::splitMessageArguments("", '|').isEmpty());
    EXPECT_TRUE(pelm::splitMessageArguments("||\r\n|", '|').isEmpty());
}
