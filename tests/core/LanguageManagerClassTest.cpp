/*
 * Tests LanguageManagerClass against language files written into a temporary Languages folder. The
 * manager reads every file of that folder whose extension is xml, in file-name order, and keeps
 * the files that parse as a language. SetLanguage then picks the first file whose code matches
 * without regard to case, and Translate and TranslateFormat use that file's texts or fall back to
 * the caller's English. LastError and Failed report only the latest load call. They are reset at
 * each call, while the list of loaded languages is kept.
 */
#include "core/LanguageManagerClass.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <set>

using testsupport::TempFolder;

namespace {

// Header and Footer wrap every generated file in the XML declaration and the Language root element
// with its namespace declaration.
const char* const Header = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<Brindlecot:Language xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n";
const char* const Footer = "</Brindlecot:Language>\n";

// Builds a complete file: the name "Name <code>", the code, optional extra description elements
// before the strings, the general strings, and empty event and report sections. A file therefore
// has all three sections unless a test edits one out.
QByteArray languageFile(const QByteArray& code, const QByteArray& strings, const QByteArray& extra = {})
{
    return QByteArray(Header) + "<Brindlecot:LanguageName>Name " + code + "</Brindlecot:LanguageName>\n"
        + "<Brindlecot:LanguageCode>" + code + "</Brindlecot:LanguageCode>\n" + extra + "<Brindlecot:LanguageStrings>"
        + strings + "</Brindlecot:LanguageStrings>\n"
        + "<Brindlecot:LanguageEventStrings/>\n<Brindlecot:LanguageReportStrings/>\n" + Footer;
}

// Makes a temporary root with a Languages subfolder, which is where the manager looks for files.
// path() concatenates without a separator, so root.path() ends with a slash.
class LanguageFolder {
public:
    LanguageFolder() { QDir(root.path()).mkdir("Languages"); }
    void write(const QString& name, const QByteArray& content) const
    {
        // ASSERT_TRUE inside a void member returns only from write, not from the test; the
        // caller's later checks catch a missing file.
        ASSERT_TRUE(testsupport::writeFile(path(name), content));
    }
    QString path(const QString& name) const { return root.path() + "Languages/" + name; }
    TempFolder root;
};

// English defines codes 100 and 101. French adds 102 and 103 to compare the two spellings of the
// line-break marker, and repeats 104 to show that the first entry wins.
const QByteArray EnglishStrings = "<Brindlecot:String Code=\"100\">Hello</Brindlecot:String>"
                                  "<Brindlecot:String Code=\"101\">{0} of {1}</Brindlecot:String>";
const QByteArray FrenchStrings = "<Brindlecot:String Code=\"100\">Bonjour</Brindlecot:String>"
                                 "<Brindlecot:String Code=\"101\">{1} sur {0}</Brindlecot:String>"
                                 "<Brindlecot:String Code=\"102\">Ligne un{CR}ligne deux</Brindlecot:String>"
                                 "<Brindlecot:String Code=\"103\">Ligne un{cr}ligne deux</Brindlecot:String>"
                                 "<Brindlecot:String Code=\"104\">D’abord</Brindlecot:String>"
                                 "<Brindlecot:String Code=\"104\">Ensuite</Brindlecot:String>";

} // namespace

TEST(LanguageManagerClass, WithoutLanguageFolderEverythingIsEnglish)
{
    TempFolder dir;
    LanguageManagerClass manager(dir.path());
    EXPECT_TRUE(manager.Languages().empty());
    EXPECT_EQ(manager.LoadLanguages(), 0);
    EXPECT_EQ(manager.Translate(100, "Hello"), "Hello");
    // With no language current, formatting still works on the caller's pattern: "{0} of {1}{CR}"
    // with "3|7" gives "3 of 7" and a line break.
    EXPECT_EQ(manager.TranslateFormat(101, "{0} of {1}{CR}", "3|7"), "3 of 7\n");
    // {2} asks for a third argument, but "3|7" supplies only two, so the fixed error text comes
    // back.
    EXPECT_EQ(manager.TranslateFormat(101, "{2}", "3|7"), "Error formatting string. Array bounds check failure.");
    EXPECT_FALSE(manager.SetLanguage("en"));
    // GetLanguageCode returns its argument while no language is current.
    EXPECT_EQ(manager.GetLanguageCode("en"), "en");
    EXPECT_EQ(manager.CurrentLanguage(), nullptr);
}

TEST(LanguageManagerClass, TranslatesInTheChosenLanguage)
{
    LanguageFolder folder;
    folder.write("en.xml", languageFile("en", EnglishStrings));
    folder.write("fr.xml", languageFile("fr", FrenchStrings));
    LanguageManagerClass manager(folder.root.path());
    ASSERT_EQ(manager.Languages().size(), 2u);
    // 20001 is the code seen whenever Failed() is false, as after this clean load of both files.
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_FALSE(manager.Failed());

    // Until a language is chosen the English texts answer.
    EXPECT_EQ(manager.Translate(100, "Hello there"), "Hello there");

    // "FR" selects the file whose code is "fr", and GetLanguageCode then returns the file's own
    // spelling.
    ASSERT_TRUE(manager.SetLanguage("FR"));
    EXPECT_EQ(manager.GetLanguageCode("en"), "fr");
    EXPECT_EQ(manager.Translate(100, "Hello"), "Bonjour");
    EXPECT_EQ(manager.Translate(102, "Line one"), "Ligne un\nligne deux");
    EXPECT_EQ(manager.Translate(103, "Line one"), "Ligne un{cr}ligne deux");
    // Two entries carry 104; the first in file order answers.
    EXPECT_EQ(manager.Translate(104, "First"), "D’abord");
    // The French pattern swaps the placeholders, so "3|7" yields "7 sur 3".
    EXPECT_EQ(manager.TranslateFormat(101, "{0} of {1}", "3|7"), "7 sur 3");
    // A number the French file lacks falls back to the caller's English text.
    EXPECT_EQ(manager.Translate(999, "Only English"), "Only English");
    // The fallback to the caller's pattern still turns {CR} into a line break.
    EXPECT_EQ(manager.TranslateFormat(998, "{0} left{CR}", "5"), "5 left\n");

    // An unknown code keeps the current language.
    EXPECT_FALSE(manager.SetLanguage("de"));
    // The failed switch left French current.
    EXPECT_EQ(manager.GetLanguageCode("en"), "fr");

    ASSERT_TRUE(manager.SetLanguage("en"));
    // With English current, its file's text replaces the caller's "Hi". Code 102 exists only in
    // French, so the caller's text answers.
    EXPECT_EQ(manager.Translate(100, "Hi"), "Hello");
    EXPECT_EQ(manager.Translate(102, "Line one"), "Line one");
}

TEST(LanguageManagerClass, FirstFileByNameWinsForACode)
{
    LanguageFolder folder;
    // The files are written out of name order and carry codes that differ only in case.
    folder.write("b.xml", languageFile("xx", "<Brindlecot:S Code=\"1\">from b</Brindlecot:S>"));
    folder.write("a.xml", languageFile("XX", "<Brindlecot:S Code=\"1\">from a</Brindlecot:S>"));
    folder.write("c.xml", languageFile("xx", "<Brindlecot:S Code=\"1\">from c</Brindlecot:S>"));
    LanguageManagerClass manager(folder.root.path());
    ASSERT_EQ(manager.Languages().size(), 3u);
    // Languages() is ordered by file name, not by writing order.
    EXPECT_EQ(manager.Languages()[0]->FileName(), folder.path("a.xml"));
    EXPECT_EQ(manager.Languages()[1]->FileName(), folder.path("b.xml"));
    ASSERT_TRUE(manager.SetLanguage("Xx"));
    // a.xml sorts first, so its entry answers for the shared code, and GetLanguageCode gives its
    // upper-case spelling.
    EXPECT_EQ(manager.Translate(1, "English"), "from a");
    EXPECT_EQ(manager.GetLanguageCode(""), "XX");
}

TEST(LanguageManagerClass, SkipsFilesThatAreNoLanguageFiles)
{
    LanguageFolder folder;
    // Each of these is skipped: unfinished XML, a document with another root, an empty file, a
    // .txt file even though it holds a valid language, binary bytes, and a folder whose name ends
    // in .xml. The extension check ignores case, so 4-good.XML loads.
    folder.write("1-broken.xml", "<Brindlecot:Language><unclosed>");
    folder.write("2-settings.xml",
        "<?xml version=\"1.0\"?><Brindlecot:PelmConfig xmlns:Brindlecot=\"x\"><Brindlecot:General/>"
        "</Brindlecot:PelmConfig>");
    folder.write("3-empty.xml", "");
    folder.write("4-good.XML", languageFile("en", EnglishStrings));
    folder.write("5-notes.txt", languageFile("fr", FrenchStrings));
    folder.write("6-binary.xml", QByteArray("\x00\xff\xfe\x01garbage", 11));
    ASSERT_TRUE(QDir(folder.root.path() + "Languages").mkdir("7-folder.xml"));
    LanguageManagerClass manager(folder.root.path());
    ASSERT_EQ(manager.Languages().size(), 1u);
    EXPECT_EQ(manager.Languages()[0]->Code(), "en");
    // LoadLanguages rereads the folder and returns how many files it loaded.
    EXPECT_EQ(manager.LoadLanguages(), 1);
    // The French content of the .txt file was never read.
    EXPECT_FALSE(manager.SetLanguage("fr"));
    ASSERT_TRUE(manager.SetLanguage("en"));
    EXPECT_EQ(manager.Translate(100, "x"), "Hello");
}

TEST(LanguageManagerClass, ReportsTheLastFailure)
{
    LanguageFolder folder;
    folder.write("broken.xml", "<Brindlecot:Language><unclosed>");
    folder.write("noname.xml",
        QByteArray(Header) + "<Brindlecot:LanguageCode>en</Brindlecot:LanguageCode>"
            + "<Brindlecot:LanguageStrings/><Brindlecot:LanguageEventStrings/><Brindlecot:LanguageReportStrings/>"
            + Footer);
    LanguageManagerClass manager(folder.root.path());
    EXPECT_TRUE(manager.Languages().empty());

    // Each call starts clear; the last failure stays.
    EXPECT_FALSE(manager.LoadLanguageFile(folder.path("broken.xml")));
    EXPECT_EQ(manager.LastError().code, 20063);
    EXPECT_TRUE(manager.LastError().message.startsWith("broken.xml|"));
    EXPECT_TRUE(manager.Failed());

    // A file without LanguageName gives 20065 with the bare file name, and no language is added.
    EXPECT_FALSE(manager.LoadLanguageFile(folder.path("noname.xml")));
    EXPECT_EQ(manager.LastError().code, 20065);
    EXPECT_EQ(manager.LastError().message, "noname.xml");
    EXPECT_TRUE(manager.Languages().empty());

    // A file of another kind is skipped without an error.
    folder.write("other.xml", "<root/>");
    EXPECT_FALSE(manager.LoadLanguageFile(folder.path("other.xml")));
    // The code from noname.xml is gone: this call reset LastError to 20001.
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_FALSE(manager.Failed());

    // A missing file is no language file either.
    EXPECT_FALSE(manager.LoadLanguageFile(folder.path("missing.xml")));
    // The missing file added nothing to the list.
    EXPECT_TRUE(manager.Languages().empty());
}

TEST(LanguageManagerClass, MissingSectionsAreReportedButTheLanguageStays)
{
    LanguageFolder folder;
    // This file has general and report sections but no event section.
    folder.write("a-no-events.xml",
        QByteArray(Header) + "<Brindlecot:LanguageName>A</Brindlecot:LanguageName>"
            + "<Brindlecot:LanguageCode>aa</Brindlecot:LanguageCode>"
            + "<Brindlecot:LanguageStrings><Brindlecot:S Code=\"1\">one</Brindlecot:S></Brindlecot:LanguageStrings>"
            + "<Brindlecot:LanguageReportStrings/>" + Footer);
    LanguageManagerClass manager(folder.root.path());
    ASSERT_EQ(manager.Languages().size(), 1u);
    // It still counts as loaded, and LastError names it with 20064.
    EXPECT_EQ(manager.LoadLanguages(), 1);
    EXPECT_EQ(manager.LastError().code, 20064);
    EXPECT_EQ(manager.LastError().message, "a-no-events.xml");
    EXPECT_TRUE(manager.Failed());
    ASSERT_TRUE(manager.SetLanguage("aa"));
    EXPECT_EQ(manager.Translate(1, "One"), "one");

    // Without any section the file does not count, yet its language is kept.
    folder.write("b-no-sections.xml",
        QByteArray(Header) + "<Brindlecot:LanguageName>B</Brindlecot:LanguageName>"
            + "<Brindlecot:LanguageCode>bb</Brindlecot:LanguageCode>" + Footer);
    // LoadLanguages rereads both files. a still counts and b does not, yet b appears in
    // Languages() and can be chosen. The last error now names b, and b has no texts, so Translate
    // falls back.
    EXPECT_EQ(manager.LoadLanguages(), 1);
    EXPECT_EQ(manager.Languages().size(), 2u);
    EXPECT_EQ(manager.LastError().code, 20064);
    EXPECT_EQ(manager.LastError().message, "b-no-sections.xml");
    EXPECT_TRUE(manager.SetLanguage("bb"));
    EXPECT_EQ(manager.Translate(1, "One"), "One");
}

TEST(LanguageManagerClass, ReadsTheDescriptionAndEveryEntry)
{
    LanguageFolder folder;
    // Optional description elements, placed after the code.
    const QByteArray extra = "<Brindlecot:LanguageIcon>flag.png</Brindlecot:LanguageIcon>"
                             "<Brindlecot:LanguageNameRoman>Roman</Brindlecot:LanguageNameRoman>"
                             "<Brindlecot:LanguageVersion>2.5</Brindlecot:LanguageVersion>"
                             "<Brindlecot:ControlShowLanguage>yes</Brindlecot:ControlShowLanguage>";
    // The general section mixes a comment, a numbered entry, an unprefixed element whose Code is
    // not a number, an element without Code, a hexadecimal code, escaped characters, and a text
    // node with non-blank content.
    const QByteArray strings = "<!--a note-->"
                               "<Brindlecot:Caption Code=\"7\">Seven</Brindlecot:Caption>"
                               "<Plain Code=\"x\">No number</Plain>"
                               "<Brindlecot:NoCode>Zero too</Brindlecot:NoCode>"
                               "<Brindlecot:Hex Code=\"$10\">Sixteen</Brindlecot:Hex>"
                               "<Brindlecot:Escaped Code=\"8\">a &amp; b &lt;c&gt;</Brindlecot:Escaped>"
                               "\n  stray text\n  ";
    QByteArray file = languageFile("zz", strings, extra);
    // Adds a web report section whose comment, unlike the one in the event section, is not kept as
    // an entry.
    file.replace("</Brindlecot:Language>",
        "<Brindlecot:LanguageWebReportStrings><!--skipped--><Brindlecot:W Code=\"3\">web</Brindlecot:W>"
        "</Brindlecot:LanguageWebReportStrings></Brindlecot:Language>");
    // A report section that holds only whitespace yields no entries.
    file.replace("<Brindlecot:LanguageReportStrings/>",
        "<Brindlecot:LanguageReportStrings>\n    \n  </Brindlecot:LanguageReportStrings>");
    file.replace("<Brindlecot:LanguageEventStrings/>",
        "<Brindlecot:LanguageEventStrings><!--kept--><Brindlecot:E Code=\"2\">event</Brindlecot:E>"
        "</Brindlecot:LanguageEventStrings>");
    folder.write("zz.xml", file);
    LanguageManagerClass manager(folder.root.path());
    ASSERT_EQ(manager.Languages().size(), 1u);
    const LanguageClass& language = *manager.Languages()[0];
    EXPECT_EQ(language.Name(), "Name zz");
    // The icon path is the icon's file name joined to the Languages folder.
    EXPECT_EQ(language.Icon(), folder.path("flag.png"));
    EXPECT_EQ(language.NameRoman(), "Roman");
    EXPECT_EQ(language.Version(), "2.5");
    EXPECT_TRUE(language.ShowLanguage);

    struct Expected {
        int code;
        const char* name;
        const char* text;
    };
    // Every child node becomes an entry in document order. Comments and text nodes take the names
    // #comment and #text, and element names lose their prefix. A missing or non-numeric Code
    // becomes 0, "$10" reads as hexadecimal 16, and entities are decoded.
    const Expected general[] = {
        { 0, "#comment", "a note" },
        { 7, "Caption", "Seven" },
        { 0, "Plain", "No number" },
        { 0, "NoCode", "Zero too" },
        { 16, "Hex", "Sixteen" },
        { 8, "Escaped", "a & b <c>" },
        { 0, "#text", "\n  stray text\n  " },
    };
    ASSERT_EQ(language.GeneralStrings.size(), std::size(general));
    for (size_t i = 0; i < std::size(general); ++i) {
        EXPECT_EQ(language.GeneralStrings[i].Code, general[i].code) << i;
        EXPECT_EQ(language.GeneralStrings[i].Name, general[i].name) << i;
        EXPECT_EQ(language.GeneralStrings[i].Text, general[i].text) << i;
        // DefaultText stays empty until a Translate call finds the entry.
        EXPECT_TRUE(language.GeneralStrings[i].DefaultText.isEmpty()) << i;
    }
    ASSERT_EQ(language.EventStrings.size(), 2u);
    EXPECT_EQ(language.EventStrings[0].Name, "#comment");
    EXPECT_EQ(language.EventStrings[1].Text, "event");
    EXPECT_TRUE(language.ReportStrings.empty());
    ASSERT_EQ(language.WebReportStrings.size(), 1u);
    EXPECT_EQ(language.WebReportStrings[0].Code, 3);

    // A comment among the general texts answers for the number 0.
    ASSERT_TRUE(manager.SetLanguage("zz"));
    // The comment is the first entry with code 0, so it answers before Plain and NoCode.
    EXPECT_EQ(manager.Translate(0, "Zero"), "a note");
}

TEST(LanguageManagerClass, ShowFlagNeedsYes)
{
    // Only "yes" in any letter case sets ShowLanguage; NO, a bare Y, an empty element or no
    // element leave it false.
    const std::pair<QByteArray, bool> cases[] = {
        { "<Brindlecot:ControlShowLanguage>YES</Brindlecot:ControlShowLanguage>", true },
        { "<Brindlecot:ControlShowLanguage>Yes</Brindlecot:ControlShowLanguage>", true },
        { "<Brindlecot:ControlShowLanguage>NO</Brindlecot:ControlShowLanguage>", false },
        { "<Brindlecot:ControlShowLanguage>Y</Brindlecot:ControlShowLanguage>", false },
        { "<Brindlecot:ControlShowLanguage/>", false },
        { "", false },
    };
    for (const auto& [extra, expected] : cases) {
        // Each case gets a fresh folder and a fresh manager.
        LanguageFolder folder;
        folder.write("l.xml", languageFile("l", "", extra));
        LanguageManagerClass manager(folder.root.path());
        ASSERT_EQ(manager.Languages().size(), 1u) << extra.constData();
        EXPECT_EQ(manager.Languages()[0]->ShowLanguage, expected) << extra.constData();
        // Without a LanguageIcon element, Icon stays empty rather than naming the folder.
        EXPECT_TRUE(manager.Languages()[0]->Icon().isEmpty());
    }
}

TEST(LanguageManagerClass, ClearingForgetsTheCurrentLanguage)
{
    LanguageFolder folder;
    folder.write("fr.xml", languageFile("fr", FrenchStrings));
    LanguageManagerClass manager(folder.root.path());
    ASSERT_TRUE(manager.SetLanguage("fr"));
    // ClearLanguages drops the current language along with the list, so lookups fall back to
    // English.
    manager.ClearLanguages();
    EXPECT_EQ(manager.CurrentLanguage(), nullptr);
    EXPECT_EQ(manager.Translate(100, "Hello"), "Hello");
    EXPECT_EQ(manager.GetLanguageCode("en"), "en");

    // Reloading also starts without a current language.
    EXPECT_FALSE(manager.SetLanguage("fr"));
    EXPECT_EQ(manager.LoadLanguages(), 1);
    ASSERT_TRUE(manager.SetLanguage("fr"));
    // A reload while French is current also leaves no current language.
    EXPECT_EQ(manager.LoadLanguages(), 1);
    EXPECT_EQ(manager.CurrentLanguage(), nullptr);
    EXPECT_EQ(manager.Translate(100, "Hello"), "Hello");
}

TEST(LanguageManagerClass, InstanceUsesTheProgramFolder)
{
    // GetInstance returns the same object on every call, rooted at the program folder.
    LanguageManagerClass* manager = LanguageManagerClass::GetInstance();
    EXPECT_EQ(manager, LanguageManagerClass::GetInstance());
    EXPECT_EQ(manager->Folder(), pelm::programFolder());
}

TEST(LanguageManagerClass, ShippedLanguagesLoadWithTheSameNumbers)
{
    // The language files of the source tree, and their copies in the built program folder.
    for (const QString& folder : { testsupport::sourceDir() + "/resources/", testsupport::programDir() + "/" }) {
        // The copy in the source tree and the copy in the built program folder are both checked.
        // Order is by file name, so English comes first.
        ASSERT_TRUE(QFile::exists(folder + "Languages/English.xml")) << folder.toStdString();
        LanguageManagerClass manager(folder);
        EXPECT_EQ(manager.LastError().code, 20001) << manager.LastError().message.toStdString();
        ASSERT_EQ(manager.Languages().size(), 2u) << folder.toStdString();
        const LanguageClass& english = *manager.Languages()[0];
        const LanguageClass& french = *manager.Languages()[1];
        EXPECT_EQ(english.Code(), "en");
        EXPECT_EQ(english.Name(), "English");
        EXPECT_EQ(french.Code(), "fr");
        EXPECT_EQ(french.Name(), "Français");

        std::set<int> englishCodes;
        std::set<int> frenchCodes;
        for (const auto& e : english.GeneralStrings) {
            // A comment or stray text would add an entry with code 0 that answers Translate(0), as
            // ReadsTheDescriptionAndEveryEntry shows, so none may appear.
            EXPECT_NE(e.Code, 0) << "a comment or an unnumbered text in the English texts";
            EXPECT_TRUE(englishCodes.insert(e.Code).second) << "number used twice: " << e.Code;
        }
        for (const auto& e : french.GeneralStrings) {
            EXPECT_NE(e.Code, 0) << "a comment or an unnumbered text in the French texts";
            EXPECT_TRUE(frenchCodes.insert(e.Code).second) << "number used twice: " << e.Code;
        }
        // Both languages must define exactly the same codes, so no code falls back to English in
        // only one of them.
        EXPECT_EQ(englishCodes, frenchCodes);

        ASSERT_TRUE(manager.SetLanguage("fr"));
        // The file's text replaces the caller's "Unknown Error", and only the first argument
        // appears in either language.
        EXPECT_EQ(manager.TranslateFormat(20017, "Unknown Error", "PelmControl.xml|disk full"),
            "Le fichier de paramètres PelmControl.xml n’a pas pu être enregistré.");
        ASSERT_TRUE(manager.SetLanguage("en"));
        EXPECT_EQ(manager.TranslateFormat(20017, "Unknown Error", "PelmControl.xml|disk full"),
            "The settings file PelmControl.xml could not be saved.");
    }
}
