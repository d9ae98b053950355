/*
 * Tests how the collection config manager reads and writes the FTP server section and its white
 * list in the program folder's pull file. Each test sets up a ProgramFolder, writes a pull
 * document when it needs one, constructs a manager, and checks both the values returned and the
 * error state reported through Failed() and LastError().code. Read calls return true on success.
 * Write calls return false on success and true on failure, and set Saved on the settings they were
 * given. When the file is foreign, malformed or cannot be written, the bytes already on disk stay
 * exactly as they were.
 */
#include "CollectTestSupport.h"

#include "collection/CollectionDefaults.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace collecttest;

// These are the ten keys in the order a fresh write lays them out in the FTPServer element. The
// write test compares the written children against this list, and then against a copy with Port
// moved to the end.
const QStringList FtpKeys = { "Active", "Address", "Port", "Username", "Password", "SslCertFile", "SslPrivKeyFile",
    "SslPassPhrase", "RootDirectory", "DateConfigAdded" };

// Wraps the given key elements in an FTPServer element and passes them to pullDocument, which
// yields a whole pull file holding only that section.
QString ftpSection(const QString& keys)
{
    return pullDocument(QStringLiteral("<Brindlecot:FTPServer>") + keys + QStringLiteral("</Brindlecot:FTPServer>"));
}

TEST(PelmCollectConfigManager, FirstManagerMakesAFileHoldingOnlyTheRoot)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    ASSERT_TRUE(QFileInfo::exists(folder.pullFile()));
    const ParsedFile file(folder.pullFile());
    ASSERT_TRUE(file.ok);
    EXPECT_STREQ(file.document.document_element().name(), "Brindlecot:PelmConfig");
    EXPECT_TRUE(childNames(file.document.document_element()).isEmpty());

    FTPServerSettingsClass settings;
    EXPECT_FALSE(manager.ReadFTPServerSettings(settings));
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_EQ(settings.Address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(settings.Password, CollectionDefaults::FtpPassword());
}

// The fixture file exercises every field. The white list starts as "stale" to show that the read
// replaces the list rather than appending to it. The entry holding quotes and a comma comes back
// as one item.
TEST(PelmCollectConfigManager, ReadsTheFixtureFtpSectionFieldByField)
{
    ProgramFolder folder;
    folder.writePull(fixtureText(QStringLiteral("PelmPull.xml")));
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    ASSERT_TRUE(manager.ReadFTPServerSettings(settings));
    EXPECT_FALSE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_TRUE(settings.Active);
    EXPECT_EQ(settings.Address, QStringLiteral("192.168.10.5"));
    EXPECT_EQ(settings.Port, QStringLiteral("2121"));
    EXPECT_EQ(settings.Username, QStringLiteral("abc"));
    EXPECT_EQ(settings.Password, QStringLiteral("Up load#7"));
    EXPECT_EQ(settings.SslCertFile, QStringLiteral("SiteCert.pem"));
    EXPECT_EQ(settings.SslPrivKeyFile, QStringLiteral("SiteKey.pem"));
    EXPECT_TRUE(settings.SslPassPhrase.isEmpty());
    // The stored root comes back as a path under the program folder, and the read has created that
    // folder.
    EXPECT_EQ(settings.RootDirectory, folder.path() + QStringLiteral("Uploads/Inbox"));
    EXPECT_TRUE(QFileInfo(settings.RootDirectory).isDir());
    EXPECT_EQ(settings.DateConfigAdded.value(), pelm::DateTime::encodeDateTime(2023, 11, 24, 16, 30, 39).value());

    QStringList whiteList { QStringLiteral("stale") };
    ASSERT_TRUE(manager.ReadFTPServerWhiteList(whiteList));
    EXPECT_EQ(whiteList, QStringList({ "10.0.0.1-10.0.0.20", "Gate \"B\", north", "192.168.1.*" }));
}

TEST(PelmCollectConfigManager, WriteCreatesTheSectionWithTenKeysInOrder)
{
    ProgramFolder folder;
    // The manual clock fixes the time the write stamps into DateConfigAdded. The 40000.0 set on
    // the settings below is not what gets written.
    pelm::ManualClock clock(pelm::DateTime::encodeDateTime(2024, 3, 5, 7, 8, 9));
    pelm::setClock(&clock);
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    settings.Active = true;
    settings.Port = QStringLiteral("2121");
    // This mixes separators and dot segments. It is written as "Up/loads\In", with the dot
    // segments dropped and each separator kept as given, and read back as "Up/loads/In".
    settings.RootDirectory = folder.path() + QStringLiteral("Up/./loads\\.\\In");
    settings.DateConfigAdded = pelm::DateTime(40000.0);
    // False means the write succeeded, and Saved is set on the settings passed in.
    EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
    EXPECT_TRUE(settings.Saved);

    {
        const ParsedFile file(folder.pullFile());
        EXPECT_EQ(childNames(file.document.document_element()), QStringList({ "PelmCollect" }));
        EXPECT_EQ(childNames(file.collect()), QStringList({ "FTPServer" }));
        const pugi::xml_node server = childNamed(file.collect(), "FTPServer");
        EXPECT_EQ(childNames(server), FtpKeys);
        for (const pugi::xml_node& k : server.children()) {
            // Only a non-empty secret is scrambled.
            const bool secret = QString::fromUtf8(k.name()).endsWith("Password")
                || (QString::fromUtf8(k.name()).endsWith("SslPassPhrase") && !settings.SslPassPhrase.isEmpty());
            EXPECT_EQ(attributeOf(k, "Encryption"), secret ? QStringLiteral("1") : QStringLiteral("0")) << k.name();
        }
        EXPECT_EQ(textOf(childNamed(server, "Active")), QStringLiteral("Y"));
        EXPECT_EQ(textOf(childNamed(server, "Port")), QStringLiteral("2121"));
        // The password never stands in the file in clear.
        EXPECT_EQ(
            Configuration::DecodeValue(textOf(childNamed(server, "Password"))), CollectionDefaults::FtpPassword());
        EXPECT_FALSE(testsupport::readFile(folder.pullFile()).contains(CollectionDefaults::FtpPassword().toUtf8()));
        EXPECT_EQ(textOf(childNamed(server, "RootDirectory")), folder.path() + QStringLiteral("Up/loads\\In"));
        // The written date is the manual clock's time in "yyyy-MM-dd hh:mm:ss" form, not the
        // caller's DateConfigAdded.
        EXPECT_EQ(textOf(childNamed(server, "DateConfigAdded")), QStringLiteral("2024-03-05 07:08:09"));
    }
    // The saved file has neither group nor other read permission.
    EXPECT_EQ(QFileInfo(folder.pullFile()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // Written again: no new element. A key missing from the section is appended at its end.
    EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
    QString text = QString::fromUtf8(folder.pullBytes());
    // The pattern matches the Port element with any attributes and any text, so the file on disk
    // is left with a section that lacks Port.
    text.remove(QRegularExpression(QStringLiteral("<Brindlecot:Port[^>]*>[^<]*</Brindlecot:Port>")));
    folder.writePull(text);
    settings.Active = false;
    // Active is changed so that the file shows the rewrite updated an existing element, rather
    // than adding a second Active.
    EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
    const ParsedFile file(folder.pullFile());
    const pugi::xml_node server = childNamed(file.collect(), "FTPServer");
    // The expected order is FtpKeys with Port removed from its place and appended last.
    QStringList expected = FtpKeys;
    expected.removeOne(QStringLiteral("Port"));
    expected.append(QStringLiteral("Port"));
    EXPECT_EQ(childNames(server), expected);
    EXPECT_EQ(textOf(childNamed(server, "Active")), QStringLiteral("N"));

    FTPServerSettingsClass back;
    EXPECT_TRUE(manager.ReadFTPServerSettings(back));
    EXPECT_EQ(back.Port, QStringLiteral("2121"));
    EXPECT_FALSE(back.Active);
    EXPECT_EQ(back.RootDirectory, folder.path() + QStringLiteral("Up/loads/In"));
    // The date read back is the clock's time, because every write stamps it.
    EXPECT_EQ(back.DateConfigAdded.value(), clock.now().value());
}

// Describes one FTP-section scenario: a label, the key elements, the expected read result and
// error code, and a check. The check receives the settings that were read and a
// default-constructed settings object, so it can compare the fields that should keep their
// defaults.
struct ReadCase {
    const char* what;
    QString keys;
    bool result;
    int code;
    std::function<void(const FTPServerSettingsClass&, const FTPServerSettingsClass&)> check;
};

TEST(PelmCollectConfigManager, FtpReadRules)
{
    // In value(name, text, enc), the third argument is the Encryption attribute. "1" marks a
    // scrambled value, and any other value is read as plain text.
    const ReadCase cases[] = {
        { "lower-case y is off", value("Active", "y"), true, 20001,
            [](const auto& s, const auto&) { EXPECT_FALSE(s.Active); } },
        { "empty Active is off", value("Active", ""), true, 20001,
            [](const auto& s, const auto&) { EXPECT_FALSE(s.Active); } },
        { "scrambled Y is on", value("Active", "==QW", "1"), true, 20001,
            [](const auto& s, const auto&) { EXPECT_TRUE(s.Active); } },
        { "other Encryption values are plain", value("Username", "jJWY", "2") + value("Port", "21", ""), true, 20001,
            [](const auto& s, const auto&) {
                EXPECT_EQ(s.Username, QStringLiteral("jJWY"));
                EXPECT_EQ(s.Port, QStringLiteral("21"));
            } },
        { "scrambled user name", value("Username", "jJWY", "1"), true, 20001,
            [](const auto& s, const auto&) { EXPECT_EQ(s.Username, QStringLiteral("abc")); } },
        { "empty password stops the read",
            value("Address", "10.1.1.1") + value("Port", "990") + value("Username", "u") + value("Password", "")
                + value("SslCertFile", "c.pem") + value("SslPassPhrase", "pp") + value("RootDirectory", "{PROGRAM}R"),
            false, 20043,
            [](const auto& s, const auto& d) {
                // Keys ahead of the empty Password are read. From Password onward every field
                // keeps its default, so the read stops at the first bad key instead of skipping
                // it.
                EXPECT_EQ(s.Address, QStringLiteral("10.1.1.1"));
                EXPECT_EQ(s.Port, QStringLiteral("990"));
                EXPECT_EQ(s.Username, QStringLiteral("u"));
                EXPECT_EQ(s.Password, d.Password);
                EXPECT_FALSE(s.Password.isEmpty());
                EXPECT_EQ(s.SslCertFile, d.SslCertFile);
                EXPECT_EQ(s.SslPassPhrase, d.SslPassPhrase);
                EXPECT_EQ(s.RootDirectory, d.RootDirectory);
            } },
        { "scrambled empty pass phrase stops the read", value("SslPassPhrase", "", "1"), false, 20043,
            [](const auto&, const auto&) {} },
        { "value holding elements stops the read", value("Port", "<Brindlecot:X/>"), false, 20043,
            [](const auto& s, const auto& d) { EXPECT_EQ(s.Port, d.Port); } },
        { "empty pass phrase is read", value("SslPassPhrase", ""), true, 20001,
            [](const auto& s, const auto&) { EXPECT_TRUE(s.SslPassPhrase.isEmpty()); } },
        // Both are optional: empty means the default file, and the keys after them are read.
        { "empty certificate and key files are read, and the keys after them",
            value("SslCertFile", "") + value("SslPrivKeyFile", "") + value("SslPassPhrase", "pp")
                + value("RootDirectory", "{PROGRAM}R"),
            true, 20001,
            [](const auto& s, const auto&) {
                EXPECT_TRUE(s.SslCertFile.isEmpty());
                EXPECT_TRUE(s.SslPrivKeyFile.isEmpty());
                EXPECT_EQ(s.SslPassPhrase, QStringLiteral("pp"));
                // {PROGRAM} in a stored path is replaced by the program folder.
                EXPECT_EQ(s.RootDirectory, pelm::programFolder() + QStringLiteral("R"));
            } },
        { "scrambled empty certificate file stops the read", value("SslCertFile", "", "1"), false, 20043,
            [](const auto& s, const auto& d) { EXPECT_EQ(s.SslCertFile, d.SslCertFile); } },
        { "no date keeps the caller's", value("DateConfigAdded", "soon"), true, 20001,
            [](const auto& s, const auto& d) { EXPECT_EQ(s.DateConfigAdded.value(), d.DateConfigAdded.value()); } },
        { "scrambled empty date is no error", value("DateConfigAdded", "", "1"), true, 20001,
            [](const auto&, const auto&) {} },
        { "empty root folder falls back", value("RootDirectory", ""), true, 20001,
            [](const auto& s, const auto&) {
                EXPECT_EQ(s.RootDirectory, pelm::programFolder() + QStringLiteral("FTP Server Root"));
                // A fallback root is only computed, not created. A stored root that is usable does
                // get created, as the last case shows.
                EXPECT_FALSE(QFileInfo::exists(s.RootDirectory));
            } },
        { "root folder that cannot be made falls back", value("RootDirectory", "{PROGRAM}PelmDefaults.xml\\sub"), true,
            20001,
            [](const auto& s, const auto&) {
                // The path runs through PelmDefaults.xml, which is a file, so the folder cannot be
                // made and the read falls back.
                EXPECT_EQ(s.RootDirectory, pelm::programFolder() + QStringLiteral("FTP Server Root"));
            } },
        { "a drive of the Windows version falls back", value("RootDirectory", "Q:\\Data\\.\\Uploads"), true, 20001,
            [](const auto& s, const auto&) {
                // A drive-letter path is not used on this platform and falls back the same way.
                EXPECT_EQ(s.RootDirectory, pelm::programFolder() + QStringLiteral("FTP Server Root"));
            } },
        { "root folder is made with its parents", value("RootDirectory", "{PROGRAM}D\\.\\a\\b"), true, 20001,
            [](const auto& s, const auto&) {
                // Backslashes become slashes, the dot segment is dropped, and every missing parent
                // folder is created.
                EXPECT_EQ(s.RootDirectory, pelm::programFolder() + QStringLiteral("D/a/b"));
                EXPECT_TRUE(QFileInfo(s.RootDirectory).isDir());
            } },
    };
    // Each case gets a fresh folder and a fresh manager, so no file or error state carries over
    // between cases.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder;
        folder.writePull(ftpSection(c.keys));
        PelmCollectConfigManagerClass manager;
        const FTPServerSettingsClass defaults;
        FTPServerSettingsClass settings;
        EXPECT_EQ(manager.ReadFTPServerSettings(settings), c.result);
        // In every case Failed() is the inverse of what the read returned.
        EXPECT_EQ(manager.Failed(), !c.result);
        EXPECT_EQ(manager.LastError().code, c.code);
        c.check(settings, defaults);
    }
}

// The server takes a folder it can use; a window shows the folder the file holds, so that OK keeps a share
// that is down for now.
TEST(PelmCollectConfigManager, StoredReadKeepsTheRootFolderAsStored)
{
    // Each case pairs a stored RootDirectory with the folder ReadFTPServerSettings should use and
    // the text ReadStoredFTPServerSettings should return.
    struct Case {
        const char* stored;
        const char* used; // relative to the program folder
        const char* shown; // null: as stored, the program folder put in
    };
    // The first two cases fall back for use yet are shown as stored. The third is cleaned of its
    // dot segment but keeps its backslash. The fourth, empty, is shown as the fallback path in its
    // {PROGRAM} form.
    const Case cases[] = {
        { "{PROGRAM}a file/share/uploads", "FTP Server Root", nullptr },
        { "Q:\\Data\\Uploads", "FTP Server Root", nullptr },
        { "{PROGRAM}up\\.\\loads", "up/loads", "{PROGRAM}up\\loads" },
        { "", "FTP Server Root", "{PROGRAM}FTP Server Root" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ProgramFolder folder;
        // This plain file named "a file" makes the first case's path under it impossible to
        // create.
        ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("a file")), "not a folder"));
        folder.writePull(ftpSection(value("Password", "p") + value("RootDirectory", QString::fromLatin1(c.stored))));
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass used;
        ASSERT_TRUE(manager.ReadFTPServerSettings(used));
        EXPECT_EQ(used.RootDirectory, folder.path() + QLatin1String(c.used));
        FTPServerSettingsClass shown;
        ASSERT_TRUE(manager.ReadStoredFTPServerSettings(shown));
        QString expected = QString::fromLatin1(c.shown ? c.shown : c.stored);
        // The expected shown value uses {PROGRAM} as a marker, so it is replaced here with this
        // folder's path.
        expected.replace(QStringLiteral("{PROGRAM}"), folder.path());
        EXPECT_EQ(shown.RootDirectory, expected);
    }
}

TEST(PelmCollectConfigManager, WhiteListRoundTrips)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    QStringList list;
    EXPECT_FALSE(manager.ReadFTPServerWhiteList(list));
    EXPECT_TRUE(manager.Failed()); // no section yet

    // The entries are stored as one comma-joined text with Encryption "0".
    EXPECT_FALSE(manager.WriteFTPServerWhiteList({ "10.0.0.1-10.0.0.20", "192.168.1.*" }));
    {
        const ParsedFile file(folder.pullFile());
        const pugi::xml_node element = childNamed(file.collect(), "FTPServerWhiteList");
        EXPECT_EQ(textOf(element), QStringLiteral("10.0.0.1-10.0.0.20,192.168.1.*"));
        EXPECT_EQ(attributeOf(element, "Encryption"), QStringLiteral("0"));
    }
    EXPECT_TRUE(manager.ReadFTPServerWhiteList(list));
    EXPECT_EQ(list, QStringList({ "10.0.0.1-10.0.0.20", "192.168.1.*" }));

    // An empty list writes an empty element. Reading it succeeds and clears the caller's list,
    // which held "x".
    EXPECT_FALSE(manager.WriteFTPServerWhiteList({}));
    EXPECT_TRUE(textOf(childNamed(ParsedFile(folder.pullFile()).collect(), "FTPServerWhiteList")).isEmpty());
    list = QStringList { QStringLiteral("x") };
    EXPECT_TRUE(manager.ReadFTPServerWhiteList(list));
    EXPECT_TRUE(list.isEmpty());

    // A section without the element: false, and no failure.
    folder.writePull(ftpSection(value("Port", "21")));
    EXPECT_FALSE(manager.ReadFTPServerWhiteList(list));
    EXPECT_FALSE(manager.Failed());
    EXPECT_TRUE(list.isEmpty());
}

// A root other than Brindlecot:PelmConfig makes the read fail with code 20001. Both writes then
// return true (failure), Saved stays false, and the file keeps its exact bytes.
TEST(PelmCollectConfigManager, ForeignRootIsNeitherReadNorWritten)
{
    ProgramFolder folder;
    const QByteArray foreign = "<?xml version=\"1.0\"?>\n<Other><Brindlecot:PelmCollect/></Other>\n";
    testsupport::writeFile(folder.pullFile(), foreign);
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    EXPECT_FALSE(manager.ReadFTPServerSettings(settings));
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_TRUE(manager.WriteFTPServerSettings(settings));
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_FALSE(settings.Saved);
    EXPECT_TRUE(manager.WriteFTPServerWhiteList({ "1.2.3.4" }));
    EXPECT_EQ(folder.pullBytes(), foreign);
}

// A truncated document makes both reads fail with code 20043. A settings write fails with code
// 20038, and the bytes on disk do not change.
TEST(PelmCollectConfigManager, UnreadableFileIsReportedAndLeftAlone)
{
    ProgramFolder folder;
    const QByteArray broken = "<Brindlecot:PelmConfig><Brindlecot:PelmCollect>";
    testsupport::writeFile(folder.pullFile(), broken);
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    EXPECT_FALSE(manager.ReadFTPServerSettings(settings));
    EXPECT_EQ(manager.LastError().code, 20043);
    QStringList list;
    EXPECT_FALSE(manager.ReadFTPServerWhiteList(list));
    EXPECT_EQ(manager.LastError().code, 20043);
    EXPECT_TRUE(manager.WriteFTPServerSettings(settings));
    EXPECT_EQ(manager.LastError().code, 20038);
    EXPECT_TRUE(manager.WriteFTPServerWhiteList({ "1.2.3.4" }));
    EXPECT_EQ(folder.pullBytes(), broken);
}

TEST(PelmCollectConfigManager, FailedSaveIsReported)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    // This first write creates the file with a white list, so that "before" holds real content to
    // compare against later.
    EXPECT_FALSE(manager.WriteFTPServerWhiteList({ "10.0.0.*" }));
    const QByteArray before = folder.pullBytes();
    {
        // Writes fail only while this object is alive. Both failed writes leave the file as it was
        // and set code 20017.
        FailingWrites failing;
        EXPECT_TRUE(manager.WriteFTPServerSettings(settings));
    }
    // The old file stays whole.
    EXPECT_EQ(folder.pullBytes(), before);
    EXPECT_FALSE(settings.Saved);
    EXPECT_EQ(manager.LastError().code, 20017);
    // The error message begins with the file name followed by "|".
    EXPECT_TRUE(manager.LastError().message.startsWith(QStringLiteral("PelmPull.xml|")));
    {
        FailingWrites failing;
        EXPECT_TRUE(manager.WriteFTPServerWhiteList({ "1.2.3.4" }));
        EXPECT_EQ(manager.LastError().code, 20017);
    }
    // Once the failing scope has ended, the same manager writes successfully again.
    EXPECT_FALSE(manager.WriteFTPServerSettings(settings));
    EXPECT_TRUE(settings.Saved);
}

// Both managers exist before either one writes. The reader sees the second manager's white list
// after the first manager has saved its settings, so the first manager's write keeps what the
// other saved.
TEST(PelmCollectConfigManager, WriterKeepsWhatAnotherManagerSaved)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass first;
    PelmCollectConfigManagerClass second;
    EXPECT_FALSE(second.WriteFTPServerWhiteList({ "10.0.0.*" }));
    FTPServerSettingsClass settings;
    EXPECT_FALSE(first.WriteFTPServerSettings(settings));

    PelmCollectConfigManagerClass reader;
    QStringList list;
    EXPECT_TRUE(reader.ReadFTPServerWhiteList(list));
    EXPECT_EQ(list, QStringList({ "10.0.0.*" }));
    EXPECT_TRUE(reader.ReadFTPServerSettings(settings));
}

// GetInstance returns the same object on every call, and that object's path is the pull file of
// the current program folder.
TEST(PelmCollectConfigManager, ProcessWideManagerIsOne)
{
    ProgramFolder folder;
    PelmCollectConfigManagerClass& instance = PelmCollectConfigManagerClass::GetInstance();
    EXPECT_EQ(&instance, &PelmCollectConfigManagerClass::GetInstance());
    EXPECT_EQ(instance.Path(), folder.pullFile());
}

} // namespace
