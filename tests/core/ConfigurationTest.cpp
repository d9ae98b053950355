/*
 * Tests Configuration, a settings XML document with the root Brindlecot:PelmConfig. The root holds
 * sections of key elements, and each key carries an Encryption attribute that marks its text as
 * plain or scrambled. Reads return typed values or the caller's default, and writes change the
 * document in memory and set Changed, which makes the destructor save. Save, Load and Open return
 * true on failure and leave a code in LastError. A malformed file gives an inactive document that
 * is never written over, and saved files get mode 0600 with nothing left beside them. Helpers
 * build the expected file bytes and run permission checks as an unprivileged user.
 */
#include "core/Configuration.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Settings files compare as text in failure messages.
void PrintTo(const QByteArray& bytes, std::ostream* os) { *os << '"' << bytes.toStdString() << '"'; }

using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeFile;

namespace {

// The exact bytes a saved file starts with: a standalone declaration, then the root with its
// namespace.
const QByteArray Header = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                          "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n";
const QByteArray Footer = "</Brindlecot:PelmConfig>\n";

// A settings file with one section and the given key lines (already indented).
QByteArray settingsFile(const QByteArray& section, const QByteArray& keys)
{
    // Two blanks indent the section, in the same layout the saver writes, so the results compare
    // byte for byte.
    return Header + "  <Brindlecot:" + section + ">\n" + keys + "  </Brindlecot:" + section + ">\n" + Footer;
}

QByteArray keyLine(const QByteArray& key, const QByteArray& attributes, const QByteArray& text)
{
    // attributes must start with a blank, for example " Encryption=\"0\"", or be empty.
    return "    <Brindlecot:" + key + attributes + ">" + text + "</Brindlecot:" + key + ">\n";
}

mode_t permissionsOf(const QString& path)
{
    struct stat info { };
    // If stat fails this returns 0, so a missing file fails every 0600 check.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Root may write anywhere, so a permission check needs an ordinary user: as root the check runs in a
// forked child that becomes "nobody". The child reports through its exit code only.
bool runUnprivileged(const std::function<bool()>& check)
{
    // A user other than root is already restricted, so the check runs in this process.
    if (::geteuid() != 0)
        return check();
    const pid_t child = ::fork();
    // If fork fails, the check counts as failed.
    if (child < 0)
        return false;
    if (child == 0) {
        // The group is changed before the user, because after dropping to uid 65534 the process
        // may no longer change its group. Exit code 2 reports this, and the parent treats it as
        // failure.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    // Polls every 10 ms up to 3000 times, about 30 seconds. A child still running after that is
    // killed and reaped, and the check reports failure.
    for (int i = 0; i < 3000; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

}

TEST(Configuration, FileNameOfAnApplicationType)
{
    // A trailing slash on the folder does not double the separator, and type 20 falls back to
    // "unknown.xml".
    EXPECT_EQ(Configuration::SettingsFilePath(-1, "/srv/Site"), "/srv/Site/PelmGlobal.xml");
    EXPECT_EQ(Configuration::SettingsFilePath(3, "/srv/Site/"), "/srv/Site/PelmControl.xml");
    EXPECT_EQ(Configuration::SettingsFilePath(20, "/srv/Site"), "/srv/Site/unknown.xml");
    // A folder stored by the Windows version still names the same place.
    EXPECT_EQ(Configuration::SettingsFilePath(0, "C:\\Site\\"), "C:/Site/PelmPush.xml");
}

TEST(Configuration, MissingFileReadsDefaultsAndLeavesNoFile)
{
    TempFolder dir;
    {
        // A missing file is not a failure, but it leaves code 20001. The document is still active
        // and every read returns its default.
        Configuration config(-1, dir.path());
        EXPECT_FALSE(config.Failed());
        EXPECT_EQ(config.LastError().code, 20001);
        EXPECT_TRUE(config.DocumentActive());
        EXPECT_EQ(config.ReadString("General", "Handler", "dflt"), "dflt");
        EXPECT_EQ(config.ReadInteger("General", "Handler", 7), 7);
        EXPECT_TRUE(config.ReadBool("General", "Flag", true));
        EXPECT_FALSE(config.Failed());
        EXPECT_FALSE(config.Changed());
    }
    // Nothing was written, so Changed stays false and the destructor creates no file.
    EXPECT_FALSE(QFileInfo::exists(dir.file("PelmGlobal.xml")));
}

TEST(Configuration, WrittenFileHasTheExpectedBytes)
{
    TempFolder dir;
    {
        Configuration config(-1, dir.path());
        config.WriteInteger("General", "Handler", 1);
        config.WriteInteger("General", "MinimumLogLevel", -5);
        config.WriteBool("File", "StoreDataMessages", false);
        config.WriteString("File", "Path", "/opt/pelm/DataStore/");
        config.WriteString("Database", "ConnectionString", "abc", true);
        config.WriteString("General", "Note", "a<b & \"c\"");
        config.WriteString("General", "Empty", "");
        EXPECT_FALSE(config.Failed());
        EXPECT_TRUE(config.Changed());
    }
    // Sections appear in the order of their first write, bools are written as 0 or 1, and each
    // written key gets an Encryption attribute. '<' and '&' are escaped but quotes are not, an
    // empty value becomes a self-closed element, and "abc" scrambled is stored as "jJWY".
    const QByteArray expected = Header
        + "  <Brindlecot:General>\n"
          "    <Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler>\n"
          "    <Brindlecot:MinimumLogLevel Encryption=\"0\">-5</Brindlecot:MinimumLogLevel>\n"
          "    <Brindlecot:Note Encryption=\"0\">a&lt;b &amp; \"c\"</Brindlecot:Note>\n"
          "    <Brindlecot:Empty Encryption=\"0\" />\n"
          "  </Brindlecot:General>\n"
          "  <Brindlecot:File>\n"
          "    <Brindlecot:StoreDataMessages Encryption=\"0\">0</Brindlecot:StoreDataMessages>\n"
          "    <Brindlecot:Path Encryption=\"0\">/opt/pelm/DataStore/</Brindlecot:Path>\n"
          "  </Brindlecot:File>\n"
          "  <Brindlecot:Database>\n"
          "    <Brindlecot:ConnectionString Encryption=\"1\">jJWY</Brindlecot:ConnectionString>\n"
          "  </Brindlecot:Database>\n"
        + Footer;
    EXPECT_EQ(readFile(dir.file("PelmGlobal.xml")), expected);
}

TEST(Configuration, SecondObjectReadsBackWhatTheFirstWrote)
{
    TempFolder dir;
    const QString values[]
        = { "abc", "Zürich café 12€", "  blanks kept  ", "line one\nline two", "<tag attr='1'>&amp;", "]]>", "x" };
    for (const bool scrambled : { false, true }) {
        {
            Configuration config(2, dir.path());
            int i = 0;
            for (const auto& value : values)
                config.WriteString("Values", QStringLiteral("K%1").arg(i++), value, scrambled);
            // Spelled this way because 2147483648 does not fit in an int literal, so -2147483648
            // would not be an int.
            config.WriteInteger("Numbers", "Negative", -2147483647 - 1, scrambled);
            config.WriteBool("Numbers", "Flag", true, scrambled);
        }
        Configuration config(2, dir.path());
        int i = 0;
        for (const auto& value : values)
            EXPECT_EQ(config.ReadString("Values", QStringLiteral("K%1").arg(i++), "dflt"), value) << scrambled;
        EXPECT_EQ(config.ReadInteger("Numbers", "Negative", 0), -2147483647 - 1);
        EXPECT_TRUE(config.ReadBool("Numbers", "Flag", false));
        EXPECT_FALSE(config.Failed());
    }
}

TEST(Configuration, ScrambledValueIsBase64WrittenBackwards)
{
    // "abc" is "YWJj" in base64, written backwards as "jJWY". "ab" gives "YWI=", stored as "=IWY".
    EXPECT_EQ(Configuration::EncodeValue("abc"), "jJWY");
    EXPECT_EQ(Configuration::EncodeValue("ab"), "=IWY");
    EXPECT_EQ(Configuration::EncodeValue(""), "");
    EXPECT_EQ(Configuration::DecodeValue("jJWY"), "abc");
    EXPECT_EQ(Configuration::DecodeValue("=IWY"), "ab");
    EXPECT_EQ(Configuration::DecodeValue(""), "");
    // The ANSI code page holds the bytes: "é" is one byte 0xE9.
    EXPECT_EQ(Configuration::EncodeValue(QString::fromUtf8("é")), "==Q6");
    EXPECT_EQ(Configuration::DecodeValue("==Q6"), QString::fromUtf8("é"));
    // Decoding never fails, and the value ends at the first zero byte.
    EXPECT_EQ(Configuration::DecodeValue("=AAAQQ"), "A");
    // The result is not checked; the call only has to return.
    Configuration::DecodeValue("*&%$ not base64 at all");
}

TEST(Configuration, EncryptionAttributeDecidesHowTheTextIsRead)
{
    TempFolder dir;
    const QString path = dir.file("PelmControl.xml");
    writeFile(path,
        settingsFile("General",
            keyLine("Absent", "", "jJWY") + keyLine("Zero", " Encryption=\"0\"", "jJWY")
                + keyLine("One", " Encryption=\"1\"", "jJWY") + keyLine("Empty", " Encryption=\"\"", "jJWY")
                + keyLine("Other", " Encryption=\"yes\"", "jJWY")
                + keyLine("ZeroBlank", " Encryption=\" 0\"", "jJWY")));
    Configuration config(path);
    // Only an absent attribute or exactly "0" reads as plain text. Any other value, even empty,
    // "yes" or " 0", means the text is decoded.
    EXPECT_EQ(config.ReadString("General", "Absent", ""), "jJWY");
    EXPECT_EQ(config.ReadString("General", "Zero", ""), "jJWY");
    EXPECT_EQ(config.ReadString("General", "One", ""), "abc");
    EXPECT_EQ(config.ReadString("General", "Empty", ""), "abc");
    EXPECT_EQ(config.ReadString("General", "Other", ""), "abc");
    EXPECT_EQ(config.ReadString("General", "ZeroBlank", ""), "abc");
}

TEST(Configuration, TypedReadsConvertOrFallBackToTheDefault)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    const struct {
        const char* text;
        int asInteger; // with default 99
        bool asBoolTrueDefault;
        bool asBoolFalseDefault;
    } cases[] = {
        { "12abc", 99, true, false },
        { "-7", -7, true, true },
        { " 42", 42, true, true },
        { "$1F", 31, true, true },
        { "0x10", 16, true, true },
        { "2", 2, true, true },
        { "1", 1, true, true },
        { "0", 0, false, false },
        { "Y", 99, true, false },
        { "", 99, true, false },
        { "2147483648", 99, true, false },
    };
    QByteArray keys;
    int i = 0;
    // The keys are K0, K1 and so on, in the order of the cases.
    for (const auto& c : cases)
        keys += keyLine("K" + QByteArray::number(i++), " Encryption=\"0\"", c.text);
    writeFile(path, settingsFile("S", keys));
    Configuration config(path);
    i = 0;
    for (const auto& c : cases) {
        const QString key = QStringLiteral("K%1").arg(i++);
        // Integers accept a leading blank and the hex prefixes '$' and "0x", so "$1F" is 31.
        // Trailing text, empty text and values past the int range give 99. A bool is true for any
        // nonzero integer and false for 0, and non-numbers such as "Y" give the default.
        EXPECT_EQ(config.ReadInteger("S", key, 99), c.asInteger) << c.text;
        EXPECT_EQ(config.ReadBool("S", key, true), c.asBoolTrueDefault) << c.text;
        EXPECT_EQ(config.ReadBool("S", key, false), c.asBoolFalseDefault) << c.text;
        EXPECT_EQ(config.ReadString("S", key, "dflt"), *c.text ? QString(c.text) : QString("dflt")) << c.text;
        EXPECT_FALSE(config.Failed());
    }
}

TEST(Configuration, NamesMatchExactlyAndTheFirstOfTwinsCounts)
{
    TempFolder dir;
    const QString path = dir.file("PelmControl.xml");
    // Two General sections, "Code" given twice, and a lower-case "code" beside them.
    writeFile(path,
        Header + "  <Brindlecot:General>\n" + keyLine("Code", "", "first") + keyLine("Code", "", "second")
            + keyLine("code", "", "lower") + "  </Brindlecot:General>\n  <Brindlecot:General>\n"
            + keyLine("Other", "", "in the second section") + "  </Brindlecot:General>\n" + Footer);
    Configuration config(path);
    // The first of two equal keys wins, names match with case, and a key in a second section of
    // the same name is never found.
    EXPECT_EQ(config.ReadString("General", "Code", ""), "first");
    EXPECT_EQ(config.ReadString("General", "code", ""), "lower");
    EXPECT_EQ(config.ReadString("general", "Code", "none"), "none");
    EXPECT_EQ(config.ReadString("General", "Other", "none"), "none");
    config.WriteString("General", "Code", "new");
    // The write went to the first "Code" element, which the read then finds.
    EXPECT_EQ(config.ReadString("General", "Code", ""), "new");
    EXPECT_EQ(config.ReadString("General", "code", ""), "lower");
}

TEST(Configuration, NewSectionsAndKeysAreAppendedAndOrderIsKept)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    // Existing elements keep their place and their attributes' order; a comment survives the rewrite.
    writeFile(path,
        Header + "  <!-- kept -->\n  <Brindlecot:Old>\n"
            + keyLine("Z", " Note=\"n\" Encryption=\"1\" Tail=\"t\"", "jJWY") + keyLine("A", "", "plain")
            + "  </Brindlecot:Old>\n" + Footer);
    {
        Configuration config(path);
        config.WriteString("New", "B", "b");
        config.WriteString("New", "A", "a");
        config.WriteString("Old", "Z", "abc", false);
        config.WriteString("Old", "M", "m");
    }
    // Z keeps its place and its attribute order, with Encryption switched to "0" in place. M goes
    // to the end of Old, and the new section follows with its keys in write order.
    const QByteArray expected = Header + "  <!-- kept -->\n  <Brindlecot:Old>\n"
        + keyLine("Z", " Note=\"n\" Encryption=\"0\" Tail=\"t\"", "abc") + keyLine("A", "", "plain")
        + keyLine("M", " Encryption=\"0\"", "m") + "  </Brindlecot:Old>\n  <Brindlecot:New>\n"
        + keyLine("B", " Encryption=\"0\"", "b") + keyLine("A", " Encryption=\"0\"", "a") + "  </Brindlecot:New>\n"
        + Footer;
    EXPECT_EQ(readFile(path), expected);
}

TEST(Configuration, HandWrittenFileIsReformattedWithTwoBlanksPerLevel)
{
    TempFolder dir;
    const QString path = dir.file("PelmPush.xml");
    writeFile(path,
        "<?xml version=\"1.0\" standalone=\"yes\"?><Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:x\">"
        "<Brindlecot:Server>\r\n\t<Brindlecot:UseMQTT Encryption=\"0\">Y</Brindlecot:UseMQTT>"
        "</Brindlecot:Server></Brindlecot:PelmConfig>");
    {
        Configuration config(path);
        EXPECT_EQ(config.ReadString("Server", "UseMQTT", ""), "Y");
        config.WriteInteger("Server", "MQTTport", 1883);
    }
    // Saving puts the declaration on its own line, drops the CRLF and tab whitespace, and indents
    // two blanks per level.
    EXPECT_EQ(readFile(path),
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:x\">\n"
        "  <Brindlecot:Server>\n"
        "    <Brindlecot:UseMQTT Encryption=\"0\">Y</Brindlecot:UseMQTT>\n"
        "    <Brindlecot:MQTTport Encryption=\"0\">1883</Brindlecot:MQTTport>\n"
        "  </Brindlecot:Server>\n"
        "</Brindlecot:PelmConfig>\n");
}

TEST(Configuration, BlankEmptySectionTakesNewKeysWithCleanIndentation)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    writeFile(path, Header + "  <Brindlecot:General>\n  </Brindlecot:General>\n" + Footer);
    {
        Configuration config(path);
        config.WriteInteger("General", "Handler", 1);
    }
    // A section holding only blanks takes the new key without a stray empty line.
    EXPECT_EQ(readFile(path), settingsFile("General", keyLine("Handler", " Encryption=\"0\"", "1")));
}

TEST(Configuration, ComIsUndoneOnlyByTheObjectThatDidIt)
{
    // depth counts nested COM initialisations, and each block checks that it returns to its
    // earlier value.
    ASSERT_EQ(pelm::ComInit::depth(), 0);
    {
        Configuration config;
        EXPECT_EQ(pelm::ComInit::depth(), 1);
    }
    EXPECT_EQ(pelm::ComInit::depth(), 0);
    {
        // The owner raises the depth first, and destroying the inner Configuration must leave it
        // at 1.
        pelm::ComScope owner;
        {
            Configuration config;
        }
        EXPECT_EQ(pelm::ComInit::depth(), 1);
    }
    EXPECT_EQ(pelm::ComInit::depth(), 0);
}

TEST(Configuration, EmptyTextReadsAsTheDefault)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    writeFile(path,
        settingsFile("General", keyLine("Name", " Encryption=\"0\"", "") + keyLine("Scr", " Encryption=\"1\"", "")));
    Configuration config(path);
    EXPECT_EQ(config.ReadString("General", "Name", "dflt"), "dflt");
    EXPECT_EQ(config.ReadString("General", "Scr", "dflt"), "dflt");
    // ReadValue gives the raw empty text, while ReadString puts the default in its place.
    EXPECT_EQ(config.ReadValue("General", "Name"), "");
    EXPECT_FALSE(config.Failed());
}

TEST(Configuration, RootOfAnotherNameReadsDefaultsAndIsNeverRewritten)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    // The root is not Brindlecot:PelmConfig, so the file is treated like a missing one.
    const QByteArray original = "<?xml version=\"1.0\"?>\n<Other><Brindlecot:General xmlns:Brindlecot=\"u\">"
                                "<Brindlecot:Handler>2</Brindlecot:Handler></Brindlecot:General></Other>";
    writeFile(path, original);
    {
        Configuration config(path);
        EXPECT_EQ(config.ReadInteger("General", "Handler", 5), 5);
        EXPECT_FALSE(config.Failed());
        EXPECT_EQ(config.LastError().code, 20001);
        // Writes are dropped silently: Failed keeps its earlier value, Changed stays false, and
        // the file is never saved.
        for (const bool failedBefore : { false, true }) {
            config.SetFailed(failedBefore);
            config.WriteInteger("General", "Handler", 1);
            EXPECT_EQ(config.Failed(), failedBefore);
        }
        EXPECT_FALSE(config.Changed());
        EXPECT_EQ(config.LastError().code, 20001);
    }
    EXPECT_EQ(readFile(path), original);
}

TEST(Configuration, MalformedFileGivesAnInactiveDocumentThatNeverOverwritesIt)
{
    // The cases are an unclosed element, a wrong end tag, an empty file and text that is not XML.
    const QByteArray cases[] = {
        "<?xml version=\"1.0\"?>\n<Brindlecot:PelmConfig><Brindlecot:General>",
        Header + "  <Brindlecot:General>\n" + keyLine("Handler", "", "2") + "</Brindlecot:Wrong>\n" + Footer,
        "",
        "not xml at all",
    };
    for (const auto& original : cases) {
        TempFolder dir;
        const QString path = dir.file("PelmGlobal.xml");
        writeFile(path, original);
        {
            Configuration config(-1, dir.path());
            EXPECT_FALSE(config.Failed());
            // As with a missing file the code is 20001, but this time the document is inactive.
            EXPECT_EQ(config.LastError().code, 20001);
            EXPECT_FALSE(config.DocumentActive());
            // pugixml keeps what it read before the error; none of it may stay visible.
            EXPECT_FALSE(config.RootElement());

            // A read fails with 20023 and an empty message.
            EXPECT_EQ(config.ReadInteger("General", "Handler", 7), 7);
            EXPECT_TRUE(config.Failed());
            EXPECT_EQ(config.LastError().code, 20023);
            EXPECT_EQ(config.LastError().message, "");
            EXPECT_EQ(config.ReadString("General", "Handler", "d"), "d");
            EXPECT_EQ(config.LastError().code, 20023);

            // A write fails with 20021, and its message begins "Section:Key|".
            config.WriteInteger("General", "Handler", 1);
            EXPECT_TRUE(config.Failed());
            EXPECT_EQ(config.LastError().code, 20021);
            EXPECT_TRUE(config.LastError().message.startsWith("General:Handler|"));
            EXPECT_FALSE(config.Changed());

            // Save returns true, which means failure, with 20017. The destructor writes nothing
            // either, as the check after the block shows.
            EXPECT_TRUE(config.Save());
            EXPECT_EQ(config.LastError().code, 20017);
        }
        EXPECT_EQ(readFile(path), original);
    }
}

TEST(Configuration, ReloadDropsWritesButStillSavesAtDestruction)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    const QByteArray original = settingsFile("General", keyLine("Handler", " Encryption=\"0\"", "1"));
    // The two blank lines at the end are the only difference from the formatted form.
    writeFile(path, original + "\n\n"); // differs from the formatted form only in the trailing blank lines
    {
        Configuration config(path);
        config.WriteInteger("General", "Handler", 2);
        config.WriteInteger("General", "Other", 3);
        // Load returns false on success. It reads the file again, which drops both writes.
        EXPECT_FALSE(config.Load());
        EXPECT_EQ(config.ReadInteger("General", "Handler", 0), 1);
        EXPECT_EQ(config.ReadInteger("General", "Other", 0), 0);
        // Changed stays set, so the destructor saves the reloaded document formatted, without the
        // blank lines.
        EXPECT_TRUE(config.Changed());
    }
    EXPECT_EQ(readFile(path), original);
}

TEST(Configuration, ReloadOfAFileMadeCorruptMeanwhileKeepsItUnchanged)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    Configuration config(path);
    config.WriteInteger("General", "Handler", 2);
    writeFile(path, "<broken");
    // Reloading a file that is now broken makes the document inactive. Save then refuses with
    // 20017, and the broken bytes stay.
    config.Load();
    EXPECT_FALSE(config.DocumentActive());
    EXPECT_TRUE(config.Save());
    EXPECT_EQ(config.LastError().code, 20017);
    EXPECT_EQ(readFile(path), "<broken");
}

TEST(Configuration, LastObjectDestroyedWins)
{
    TempFolder dir;
    auto first = std::make_unique<Configuration>(-1, dir.path());
    auto second = std::make_unique<Configuration>(-1, dir.path());
    first->WriteString("General", "Owner", "first");
    second->WriteString("General", "Owner", "second");
    // Each object saves its whole document when destroyed, so the one destroyed last, first,
    // overwrites the other's key.
    second.reset();
    first.reset();
    EXPECT_EQ(Configuration(-1, dir.path()).ReadString("General", "Owner", ""), "first");
}

TEST(Configuration, SavedFileIsOwnerOnlyEvenWhenItWasWiderBefore)
{
    TempFolder dir;
    const QString path = dir.file("PelmGlobal.xml");
    {
        Configuration config(path);
        config.WriteString("Database", "ConnectionString", "Password=secret", true);
    }
    EXPECT_EQ(permissionsOf(path), 0600u);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    {
        // The file was 0644 before this save, and the save must narrow it to 0600 again.
        Configuration config(path);
        config.WriteString("Database", "ConnectionString", "Password=other", true);
    }
    EXPECT_EQ(permissionsOf(path), 0600u);
    // Nothing is left behind beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "PelmGlobal.xml" });
}

TEST(Configuration, SaveIntoAFolderThatCannotExistFails)
{
    TempFolder dir;
    writeFile(dir.file("NotAFolder"), "x");
    // The folder path is a regular file, so nothing can be created beneath it.
    Configuration config(-1, dir.file("NotAFolder"));
    config.WriteInteger("General", "Handler", 1);
    // The write only changes memory; the failure shows when Save runs.
    EXPECT_FALSE(config.Failed());
    EXPECT_TRUE(config.Save());
    EXPECT_EQ(config.LastError().code, 20017);
    // The message is the file name, a '|', and then a reason, which the next line checks is not
    // empty.
    EXPECT_TRUE(config.LastError().message.startsWith("PelmGlobal.xml|")) << config.LastError().message.toStdString();
    EXPECT_GT(config.LastError().message.size(), QString("PelmGlobal.xml|").size());
    EXPECT_EQ(readFile(dir.file("NotAFolder")), "x");
}

TEST(Configuration, UnwritableFolderOrFileGives20017AndKeepsTheOldFile)
{
    TempFolder dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QByteArray original = settingsFile("General", keyLine("Handler", " Encryption=\"0\"", "1"));
    // Two setups: a read-only folder holding a writable file, and an open folder holding a
    // read-only file.
    const QString readOnlyFolder = dir.file("ReadOnlyFolder");
    const QString openFolder = dir.file("OpenFolder");
    QDir().mkpath(readOnlyFolder);
    QDir().mkpath(openFolder);
    ASSERT_TRUE(writeFile(readOnlyFolder + "/PelmGlobal.xml", original));
    ASSERT_TRUE(writeFile(openFolder + "/PelmGlobal.xml", original));
    ::chmod(QFile::encodeName(readOnlyFolder).constData(), 0555);
    ::chmod(QFile::encodeName(openFolder).constData(), 0777);
    const QByteArray readOnlyFile = QFile::encodeName(openFolder + "/PelmGlobal.xml");
    ::chmod(readOnlyFile.constData(), 0400);
    // As root, the file is given to uid 65534, so the unprivileged child owns it but still cannot
    // write it.
    if (::geteuid() == 0) {
        // The user owns the file but made it read-only.
        ASSERT_EQ(::chown(readOnlyFile.constData(), 65534, 65534), 0);
    }

    for (const QString& folder : { readOnlyFolder, openFolder }) {
        // The check passes only if the read works, Save fails with 20017 and the file name in the
        // message, and Changed stays true.
        const bool refused = runUnprivileged([&] {
            Configuration config(-1, folder);
            if (config.ReadInteger("General", "Handler", 0) != 1)
                return false;
            config.WriteInteger("General", "Handler", 2);
            const bool failed = config.Save();
            return failed && config.LastError().code == 20017
                && config.LastError().message.startsWith("PelmGlobal.xml|") && config.Changed();
        });
        EXPECT_TRUE(refused) << folder.toStdString();
        // The old bytes stay and no temporary file is left in either folder.
        EXPECT_EQ(readFile(folder + "/PelmGlobal.xml"), original) << folder.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "PelmGlobal.xml" });
    }
    ::chmod(QFile::encodeName(readOnlyFolder).constData(), 0755);
}

TEST(Configuration, StoredPathWithBackslashesIsUnderstood)
{
    TempFolder dir;
    QString stored = dir.file("PelmSettings.xml");
    stored.replace('/', '\\');
    {
        Configuration config(stored);
        // Path() gives the stored backslash path with forward slashes.
        EXPECT_EQ(config.Path(), dir.file("PelmSettings.xml"));
        config.WriteString("General", "Key", "v");
    }
    EXPECT_TRUE(QFileInfo::exists(dir.file("PelmSettings.xml")));
    Configuration again;
    // Open returns false on success and takes the backslash form too.
    EXPECT_FALSE(again.Open(stored));
    EXPECT_EQ(again.ReadString("General", "Key", ""), "v");
}

TEST(Configuration, OpenReplacesTheDocument)
{
    TempFolder dir;
    writeFile(dir.file("a.xml"), settingsFile("S", keyLine("K", "", "from a")));
    writeFile(dir.file("b.xml"), settingsFile("S", keyLine("K", "", "from b")));
    Configuration config;
    // A Configuration built without a path has no document until Open succeeds.
    EXPECT_FALSE(config.DocumentActive());
    EXPECT_EQ(config.ReadString("S", "K", "d"), "d");
    EXPECT_EQ(config.LastError().code, 20023);
    EXPECT_FALSE(config.Open(dir.file("a.xml")));
    EXPECT_EQ(config.ReadString("S", "K", ""), "from a");
    EXPECT_FALSE(config.Open(dir.file("b.xml")));
    EXPECT_EQ(config.ReadString("S", "K", ""), "from b");
    // A success clears the flag but not the last error.
    EXPECT_EQ(config.LastError().code, 20023);
}

TEST(Configuration, ValuesAndNamesThatXmlCannotHoldAreRefused)
{
    TempFolder dir;
    {
        Configuration config(-1, dir.path());
        const struct {
            const char* section;
            const char* key;
        } bad[] = { { "Two words", "K" }, { "S", "a<b" }, { "", "K" }, { "S", "" }, { "1st", "K" }, { "S", "a:b" } };
        // A blank, a '<', an empty name, a leading digit and a colon are each refused with 20021.
        for (const auto& b : bad) {
            config.WriteString(b.section, b.key, "v");
            EXPECT_TRUE(config.Failed()) << b.section << "/" << b.key;
            EXPECT_EQ(config.LastError().code, 20021);
        }
        // Letters, digits, '_', '-' and '.' are accepted after a leading letter.
        config.WriteString("Good_name-1.x", "K", "v");
        EXPECT_FALSE(config.Failed());
        // A plain value with a control character other than tab, LF and CR has no form in XML 1.0.
        for (const int code : { 1, 8, 11, 12, 27, 31 }) {
            config.WriteString("Ctl", "K", QString(QChar(code)) + "ctl");
            EXPECT_TRUE(config.Failed()) << code;
            EXPECT_EQ(config.LastError().code, 20021) << code;
        }
        // Tab, line feed and carriage return are XML's own; a scrambled value is written in base64.
        config.WriteString("Ctl", "Kept", "a\tb\nc\rd");
        EXPECT_FALSE(config.Failed());
        config.WriteString("Ctl", "Scrambled", QString(QChar(1)) + "ctl", true);
        EXPECT_FALSE(config.Failed());
    }
    // Whatever was written must load again, in this program and in a strict reader of another.
    EXPECT_EQ(testsupport::strictXmlProblems({ dir.file("PelmGlobal.xml") }), QString());
    Configuration config(-1, dir.path());
    EXPECT_TRUE(config.DocumentActive());
    EXPECT_EQ(config.ReadString("Good_name-1.x", "K", ""), "v");
    // The refused control-character values were never written, so the key is absent and the
    // default comes back.
    EXPECT_EQ(config.ReadString("Ctl", "K", "none"), "none");
    EXPECT_EQ(config.ReadString("Ctl", "Scrambled", ""), QString(QChar(1)) + "ctl");
    // No character references appear, so control characters are never written as escapes.
    EXPECT_FALSE(testsupport::readFile(dir.file("PelmGlobal.xml")).contains("&#"));
}

TEST(Configuration, KeyHoldingElementsIsAReadError)
{
    TempFolder dir;
    const QString path = dir.file("PelmPull.xml");
    writeFile(path,
        settingsFile(
            "PelmCollect", "    <Brindlecot:FTPServer><Brindlecot:Port>21</Brindlecot:Port></Brindlecot:FTPServer>\n"));
    Configuration config(path);
    // A key element that holds child elements fails with 20022, and the message starts
    // "PelmCollect:FTPServer|".
    EXPECT_EQ(config.ReadString("PelmCollect", "FTPServer", "d"), "d");
    EXPECT_TRUE(config.Failed());
    EXPECT_EQ(config.LastError().code, 20022);
    EXPECT_TRUE(config.LastError().message.startsWith("PelmCollect:FTPServer|"));
}

TEST(Configuration, Latin1DeclaredFileStaysLatin1)
{
    TempFolder dir;
    const QString path = dir.file("PelmControl.xml");
    writeFile(path,
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Brindlecot:PelmConfig xmlns:Brindlecot=\"u\">"
        "<Brindlecot:Site><Brindlecot:Name>Z\xFCrich</Brindlecot:Name></Brindlecot:Site></Brindlecot:PelmConfig>\n");
    {
        Configuration config(path);
        EXPECT_EQ(config.ReadString("Site", "Name", ""), QString::fromUtf8("Zürich"));
        config.WriteString("Site", "Other", QString::fromUtf8("Genève"));
    }
    const QByteArray bytes = readFile(path);
    // The file keeps its Latin-1 declaration, so "è" is stored as the single byte E8.
    EXPECT_TRUE(bytes.contains("Gen\xE8ve"));
    Configuration config(path);
    EXPECT_EQ(config.ReadString("Site", "Name", ""), QString::fromUtf8("Zürich"));
    EXPECT_EQ(config.ReadString("Site", "Other", ""), QString::fromUtf8("Genève"));
}

namespace {

// A derived document that keeps elements of its own, as the collection settings do.
class OwnElements : public Configuration {
public:
    explicit OwnElements(const QString& path)
        : Configuration(path)
    {
    }
    // Returns true on failure, as Save does. ResetError first clears the failed flag, so an
    // earlier failure does not carry into this call.
    bool AddItem(const QString& name)
    {
        ResetError();
        pugi::xml_node root = RootElement();
        if (NodeName(root) != QLatin1String(RootElementName)) {
            SetFailed(true);
            return true;
        }
        // An existing List is reused, and each call appends one more Item to it.
        pugi::xml_node list = FindChild(root, QualifiedName("List"));
        if (!list)
            list = AppendChild(root, QualifiedName("List"));
        pugi::xml_node item = AppendChild(list, QualifiedName("Item"));
        SetAttribute(item, EncryptionAttribute, "1");
        // "one" is "b25l" in base64, stored backwards as "l52b".
        SetNodeText(item, EncodeValue(name));
        // A successful Save returns false and clears Changed, as the check after the two calls
        // shows.
        return Save();
    }
};

}

TEST(Configuration, DerivedClassWorksOnTheDocumentAndSaves)
{
    TempFolder dir;
    const QString path = dir.file("PelmPull.xml");
    {
        OwnElements doc(path);
        EXPECT_FALSE(doc.AddItem("one"));
        EXPECT_FALSE(doc.AddItem("two"));
        EXPECT_FALSE(doc.Changed());
    }
    EXPECT_EQ(readFile(path),
        Header
            + "  <Brindlecot:List>\n    <Brindlecot:Item Encryption=\"1\">l52b</Brindlecot:Item>\n"
              "    <Brindlecot:Item Encryption=\"1\">vdHd</Brindlecot:Item>\n  </Brindlecot:List>\n"
            + Footer);
    EXPECT_EQ(permissionsOf(path), 0600u);
}

TEST(Configuration, StartDocumentBuildsTheCommonShape)
{
    pugi::xml_document document;
    // The leftover child must not survive StartDocument.
    document.append_child("Leftover");
    const pugi::xml_node root = Configuration::StartDocument(document, "Brindlecot:Language");
    EXPECT_EQ(Configuration::NodeName(root), "Brindlecot:Language");
    // A new document is the standard declaration plus a self-closed root that carries the
    // namespace.
    EXPECT_EQ(Configuration::FormatDocument(document),
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<Brindlecot:Language xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\" />\n");
}
