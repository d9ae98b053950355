/*
 * Checks LanguageClass lookups on hand-built lists. Translate returns the text of the first entry
 * with the asked code, or else the English text it was given. TranslateFormat fills '|'-separated
 * arguments into that text. A found entry remembers the first English text it was asked with.
 */
#include "core/LanguageClass.h"

#include <gtest/gtest.h>

namespace {

// Builds one entry with a fixed Name; only Code and Text differ between the entries of these
// tests.
LanguageElementClass entry(int code, const QString& text)
{
    LanguageElementClass e;
    e.Code = code;
    e.Text = text;
    e.Name = QStringLiteral("String");
    return e;
}

} // namespace

TEST(LanguageClass, TranslatesFirstEntryOfTheCode)
{
    LanguageClass language;
    language.GeneralStrings
        = { entry(100, "Premier"), entry(100, "Second"), entry(101, "un{CR}deux"), entry(102, "un{cr}deux") };
    EXPECT_EQ(language.Translate(100, "First"), "Premier");
    // Only the upper-case {CR} marker becomes a line break; code 102 shows that the lower-case
    // spelling passes through unchanged.
    EXPECT_EQ(language.Translate(101, "one two"), "un\ndeux");
    EXPECT_EQ(language.Translate(102, "one two"), "un{cr}deux");
    EXPECT_EQ(language.Translate(999, "Missing"), "Missing");
    EXPECT_EQ(language.Translate(0, "Zero"), "Zero");
}

TEST(LanguageClass, KeepsTheFirstEnglishTextOfAFoundEntry)
{
    LanguageClass language;
    language.GeneralStrings = { entry(100, "Premier"), entry(100, "Second") };
    language.Translate(100, "First");
    language.Translate(100, "Other");
    language.Translate(5, "Not stored");
    EXPECT_EQ(language.GeneralStrings[0].DefaultText, "First");
    // The second entry with code 100 never answers, so its DefaultText stays empty; code 5 finds
    // no entry and stores nothing.
    EXPECT_TRUE(language.GeneralStrings[1].DefaultText.isEmpty());

    LanguageClass formatted;
    formatted.GeneralStrings = { entry(7, "{0}") };
    formatted.TranslateFormat(7, "English {0}", "x");
    EXPECT_EQ(formatted.GeneralStrings[0].DefaultText, "English {0}");
}

TEST(LanguageClass, TranslateFormatFillsTheTranslatedOrEnglishText)
{
    LanguageClass language;
    language.GeneralStrings = { entry(200, "{1} sur {0}{CR}fin") };
    // The translated text reorders the placeholders: with "3|7", {1} takes 7 and {0} takes 3. Code
    // 201 has no entry, so the English pattern gives "3 of 7". One argument for two placeholders
    // yields the error text.
    EXPECT_EQ(language.TranslateFormat(200, "{0} of {1}", "3|7"), "7 sur 3\nfin");
    EXPECT_EQ(language.TranslateFormat(201, "{0} of {1}", "3|7"), "3 of 7");
    EXPECT_EQ(language.TranslateFormat(201, "{0} of {1}", "3"), "Error formatting string. Array bounds check failure.");
}

TEST(LanguageClass, ClearStringsEmptiesOneList)
{
    LanguageClass language;
    language.GeneralStrings = { entry(1, "a") };
    language.EventStrings = { entry(2, "b") };
    LanguageClass::ClearStrings(language.GeneralStrings);
    EXPECT_TRUE(language.GeneralStrings.empty());
    EXPECT_EQ(language.EventStrings.size(), 1u);
    EXPECT_EQ(language.Translate(1, "a English"), "a English");
}
