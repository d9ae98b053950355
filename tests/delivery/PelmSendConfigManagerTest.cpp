/*
 * Tests PelmSendConfigManagerClass, which adds and updates FTP sites in PelmSend.xml under a
 * folder, and PelmSendManagerClass, which keeps the site names on top of it. A SendFile writes a
 * starting document and reads the written file back with pugixml, so every check is made against
 * the bytes on disk. AddFTPSite and UpdateFTPSite answer false when they succeed and true when
 * they fail, and Failed and LastError tell the rest. Secrets are stored encoded, with
 * Encryption="1".
 */
#include "core/Configuration.h"
#include "delivery/PelmSendConfigManagerClass.h"
#include "delivery/PelmSendManagerClass.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// The twenty child elements, in the order AddFTPSite writes them to a new site.
const QStringList AllFields = { "Name", "Address", "Port", "Username", "Password", "Passive", "Directory", "SSLTLS",
    "EncryptDataChannel", "AuthenticationType", "SSL2", "SSL3", "TLS1", "TLS11", "CertificateFilename",
    "CertificatePassword", "ImplicitSSL", "UseSFTP", "SSHPrivateKeyFile", "Passphrase" };

// Opening of the root element. Head + body + Tail gives the whole document, so a body is the
// content of the root.
const QString Head = QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                                    "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">");
const QString Tail = QStringLiteral("</Brindlecot:PelmConfig>\n");

// Owns a temporary folder holding PelmSend.xml. Its document must outlive the nodes that sites()
// hands out.
struct SendFile {
    testsupport::TempFolder folder;
    QString path() const { return folder.file(QStringLiteral("PelmSend.xml")); }
    void write(const QString& body) const
    {
        ASSERT_TRUE(testsupport::writeFile(path(), (Head + body + Tail).toUtf8()));
    }
    // The sites of the file as it is on disk.
    std::vector<pugi::xml_node> sites()
    {
        // Each call reloads from disk, so nodes from an earlier call no longer belong to the
        // loaded document.
        document.reset();
        const QByteArray bytes = testsupport::readFile(path());
        EXPECT_TRUE(document.load_buffer(bytes.constData(), size_t(bytes.size())));
        std::vector<pugi::xml_node> found;
        // A missing PelmSend or FTPSites element gives an empty list here instead of an error.
        for (pugi::xml_node site :
            document.document_element().child("Brindlecot:PelmSend").child("Brindlecot:FTPSites").children())
            found.push_back(site);
        return found;
    }
    pugi::xml_document document;
};

// Child element names with the namespace prefix dropped, in document order, to compare against
// AllFields.
QStringList childNames(const pugi::xml_node& site)
{
    QStringList names;
    for (const pugi::xml_node& child : site.children())
        names.append(QString::fromUtf8(child.name()).remove(QStringLiteral("Brindlecot:")));
    return names;
}

// Text of one child; pugixml gives an empty string when the child is missing.
QString childText(const pugi::xml_node& site, const char* field)
{
    return QString::fromUtf8(site.child((std::string("Brindlecot:") + field).c_str()).text().get());
}

// Value of the Encryption attribute of one child, empty when the child or the attribute is
// missing.
QString encryption(const pugi::xml_node& site, const char* field)
{
    return QString::fromUtf8(site.child((std::string("Brindlecot:") + field).c_str()).attribute("Encryption").value());
}

// A site with only name, address and password set. The password holds a blank and XML special
// characters, so the stored text must survive both escaping and encoding. The other fields keep
// their defaults, which the first test reads back as port 21, passive on, SSL/TLS off and
// directory "/".
FTPSettingsClass namedSite(const QString& name)
{
    FTPSettingsClass site;
    site.Name = name;
    site.Address = QStringLiteral("files.example.org");
    site.Password = QStringLiteral("pa ss<&>word");
    return site;
}

TEST(PelmSendConfigManager, AddToABareDocumentWritesTheSectionAndAllTwentyFieldsOwnerOnly)
{
    SendFile file;
    PelmSendConfigManagerClass manager(file.folder.path());
    FTPSettingsClass site = namedSite(QStringLiteral("Depot"));
    site.CertificatePassword = QStringLiteral("cert-secret");
    site.Passphrase = QStringLiteral("ssh-secret");
    EXPECT_FALSE(manager.AddFTPSite(site));
    EXPECT_FALSE(manager.Failed());
    // A success still leaves code 20001 as the last error.
    EXPECT_EQ(manager.LastError().code, 20001);

    const auto sites = file.sites();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_STREQ(sites[0].name(), "Brindlecot:FTPSite");
    EXPECT_EQ(childNames(sites[0]), AllFields);
    EXPECT_EQ(childText(sites[0], "Name"), QStringLiteral("Depot"));
    EXPECT_EQ(childText(sites[0], "Port"), QStringLiteral("21"));
    EXPECT_EQ(childText(sites[0], "Passive"), QStringLiteral("1"));
    EXPECT_EQ(childText(sites[0], "SSLTLS"), QStringLiteral("0"));
    EXPECT_EQ(childText(sites[0], "Directory"), QStringLiteral("/"));
    EXPECT_EQ(childText(sites[0], "AuthenticationType"), QStringLiteral("0"));
    for (const char* secret : { "Password", "CertificatePassword", "Passphrase" }) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(encryption(sites[0], secret), QStringLiteral("1"));
    }
    // Encoding gives the same text for the same value, so the stored password can be compared with
    // a fresh EncodeValue.
    EXPECT_EQ(childText(sites[0], "Password"), Configuration::EncodeValue(site.Password));
    EXPECT_EQ(Configuration::DecodeValue(childText(sites[0], "CertificatePassword")), site.CertificatePassword);
    EXPECT_EQ(Configuration::DecodeValue(childText(sites[0], "Passphrase")), site.Passphrase);
    EXPECT_FALSE(testsupport::readFile(file.path()).contains("cert-secret"));
    EXPECT_EQ(encryption(sites[0], "Address"), QStringLiteral("0"));
    EXPECT_EQ(encryption(sites[0], "Port"), QStringLiteral("0"));
    // 0x0077 holds the group and other bits of Qt's permission flags, so no right is given to
    // group or others.
    EXPECT_EQ(QFileInfo(file.path()).permissions() & 0x0077, 0);
}

TEST(PelmSendConfigManager, ASecondSiteFollowsTheFirst)
{
    SendFile file;
    PelmSendConfigManagerClass manager(file.folder.path());
    ASSERT_FALSE(manager.AddFTPSite(namedSite(QStringLiteral("First"))));
    FTPSettingsClass second = namedSite(QStringLiteral("Second"));
    second.Port = 990;
    second.SSLTLS = true;
    second.Passive = false;
    ASSERT_FALSE(manager.AddFTPSite(second));
    const auto sites = file.sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(childText(sites[0], "Name"), QStringLiteral("First"));
    EXPECT_EQ(childText(sites[1], "Name"), QStringLiteral("Second"));
    EXPECT_EQ(childText(sites[1], "Port"), QStringLiteral("990"));
    EXPECT_EQ(childText(sites[1], "SSLTLS"), QStringLiteral("1"));
    EXPECT_EQ(childText(sites[1], "Passive"), QStringLiteral("0"));
    // The second add reuses the FTPSites list instead of adding another.
    EXPECT_EQ(
        file.document.document_element().child("Brindlecot:PelmSend").select_nodes("Brindlecot:FTPSites").size(), 1u);
}

TEST(PelmSendConfigManager, UpdateRewritesInPlaceAndAddsOnlySomeMissingFields)
{
    SendFile file;
    // An older site: no Directory, SSLTLS, UseSFTP, SSHPrivateKeyFile or Passphrase; Port stands last.
    file.write(
        QStringLiteral("<Brindlecot:PelmSend><Brindlecot:FTPSites>"
                       "<Brindlecot:FTPSite><Brindlecot:Name Encryption=\"0\">Other</Brindlecot:Name>"
                       "<Brindlecot:Address Encryption=\"0\">keep.example.org</Brindlecot:Address></Brindlecot:FTPSite>"
                       "<Brindlecot:FTPSite><Brindlecot:Name Encryption=\"0\">Depot</Brindlecot:Name>"
                       "<Brindlecot:Address Encryption=\"0\">old.example.org</Brindlecot:Address>"
                       "<Brindlecot:Password>plain</Brindlecot:Password>"
                       "<Brindlecot:Port Encryption=\"0\">21</Brindlecot:Port></Brindlecot:FTPSite>"
                       "</Brindlecot:FTPSites></Brindlecot:PelmSend>"));
    PelmSendConfigManagerClass manager(file.folder.path());
    FTPSettingsClass site = namedSite(QStringLiteral("Depot"));
    site.Address = QStringLiteral("new.example.org");
    site.Port = 2121;
    site.Directory = QStringLiteral("/in");
    site.SSLTLS = true;
    site.Passphrase = QStringLiteral("ssh");
    // The site is found by name and its elements are rewritten where they stand. Of the missing
    // ones, only Directory, UseSFTP, SSHPrivateKeyFile and Passphrase are appended, so SSLTLS
    // stays absent though set, and the other site is left alone.
    EXPECT_FALSE(manager.UpdateFTPSite(site));
    EXPECT_FALSE(manager.Failed());

    const auto sites = file.sites();
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(childText(sites[0], "Address"), QStringLiteral("keep.example.org"));
    EXPECT_EQ(childNames(sites[1]),
        QStringList(
            { "Name", "Address", "Password", "Port", "Directory", "UseSFTP", "SSHPrivateKeyFile", "Passphrase" }));
    EXPECT_EQ(childText(sites[1], "Address"), QStringLiteral("new.example.org"));
    EXPECT_EQ(childText(sites[1], "Port"), QStringLiteral("2121"));
    EXPECT_EQ(childText(sites[1], "Directory"), QStringLiteral("/in"));
    // The plain password of the old file is rewritten encoded, with Encryption="1" added.
    EXPECT_EQ(encryption(sites[1], "Password"), QStringLiteral("1"));
    EXPECT_EQ(Configuration::DecodeValue(childText(sites[1], "Password")), site.Password);
    EXPECT_EQ(encryption(sites[1], "Directory"), QStringLiteral("0"));
    EXPECT_EQ(encryption(sites[1], "Passphrase"), QStringLiteral("1"));
}

TEST(PelmSendConfigManager, UpdateOfAnUnknownNameChangesNothing)
{
    SendFile file;
    file.write(QStringLiteral("<Brindlecot:PelmSend><Brindlecot:FTPSites><Brindlecot:FTPSite>"
                              "<Brindlecot:Name Encryption=\"0\">Depot</Brindlecot:Name>"
                              "</Brindlecot:FTPSite></Brindlecot:FTPSites></Brindlecot:PelmSend>"));
    // Bytes before the call, to show that the miss writes nothing at all.
    const QByteArray before = testsupport::readFile(file.path());
    PelmSendConfigManagerClass manager(file.folder.path());
    // Names are matched exactly: another letter case is another site.
    EXPECT_FALSE(manager.UpdateFTPSite(namedSite(QStringLiteral("depot"))));
    EXPECT_FALSE(manager.Failed());
    EXPECT_EQ(manager.LastError().code, 20001);
    EXPECT_EQ(testsupport::readFile(file.path()), before);
}

TEST(PelmSendConfigManager, UpdateWithoutSitesListOrSectionFailsWithItsCode)
{
    struct Case {
        const char* what;
        QString document;
        int code;
    };
    // 20054 when PelmSend has no FTPSites. 20055 when the root has no PelmSend or is not the
    // expected root, even with the section nested below it.
    const std::vector<Case> cases = {
        { "section without the list", Head + QStringLiteral("<Brindlecot:PelmSend/>") + Tail, 20054 },
        { "root without the section", Head + QStringLiteral("<Brindlecot:Other/>") + Tail, 20055 },
        { "another root element",
            QStringLiteral("<?xml version=\"1.0\"?><Other><Brindlecot:PelmSend><Brindlecot:FTPSites/>"
                           "</Brindlecot:PelmSend></Other>"),
            20055 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendFile file;
        ASSERT_TRUE(testsupport::writeFile(file.path(), c.document.toUtf8()));
        PelmSendConfigManagerClass manager(file.folder.path());
        // Update answers true for a failure here, with an empty message, and the file is left byte
        // for byte.
        EXPECT_TRUE(manager.UpdateFTPSite(namedSite(QStringLiteral("Depot"))));
        EXPECT_TRUE(manager.Failed());
        EXPECT_EQ(manager.LastError().code, c.code);
        EXPECT_TRUE(manager.LastError().message.isEmpty());
        EXPECT_EQ(testsupport::readFile(file.path()), c.document.toUtf8());
    }
}

TEST(PelmSendConfigManager, AddToAForeignDocumentFailsWithoutWriting)
{
    SendFile file;
    const QByteArray foreign = "<?xml version=\"1.0\"?><Other/>";
    ASSERT_TRUE(testsupport::writeFile(file.path(), foreign));
    PelmSendConfigManagerClass manager(file.folder.path());
    // A root other than PelmConfig makes Add fail before anything is written.
    EXPECT_TRUE(manager.AddFTPSite(namedSite(QStringLiteral("Depot"))));
    EXPECT_TRUE(manager.Failed());
    EXPECT_EQ(testsupport::readFile(file.path()), foreign);
}

TEST(PelmSendConfigManager, AFailedSaveIsAFailureWithTheSaveError)
{
    testsupport::TempFolder base;
    const QString folder = base.file(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    PelmSendConfigManagerClass manager(folder);
    // The folder disappears before the site is stored, so nothing can be written.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(manager.AddFTPSite(namedSite(QStringLiteral("Depot"))));
    EXPECT_TRUE(manager.Failed());
    // The save fails with Configuration::ErrorSave, and the folder is not made again.
    EXPECT_EQ(manager.LastError().code, Configuration::ErrorSave);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A manager built on the failed configuration forwards the failed add, and the name of a site
    // that was not stored stays free.
    PelmSendManagerClass sender(manager);
    EXPECT_TRUE(sender.AddFTPSite(namedSite(QStringLiteral("Second"))));
    EXPECT_TRUE(sender.IsSiteNameUnique(QStringLiteral("Second")));
}

TEST(PelmSendManager, NamesAreUniqueRegardlessOfLetterCase)
{
    SendFile file;
    file.write(QStringLiteral("<Brindlecot:PelmSend><Brindlecot:FTPSites><Brindlecot:FTPSite>"
                              "<Brindlecot:Name Encryption=\"0\">Depot</Brindlecot:Name>"
                              "</Brindlecot:FTPSite></Brindlecot:FTPSites></Brindlecot:PelmSend>"));
    PelmSendConfigManagerClass configuration(file.folder.path());
    PelmSendManagerClass manager(configuration);
    // Known names come from the file the configuration read.
    EXPECT_EQ(manager.KnownNames(), QStringList({ "Depot" }));
    // Unlike UpdateFTPSite, which matches names exactly, uniqueness ignores letter case, also for
    // letters beyond ASCII as Été shows.
    EXPECT_FALSE(manager.IsSiteNameUnique(QStringLiteral("DEPOT")));
    EXPECT_FALSE(manager.IsSiteNameUnique(QStringLiteral("depot")));
    EXPECT_TRUE(manager.IsSiteNameUnique(QStringLiteral("Depot2")));

    // A site added through the manager takes its name; an update forwards and reports like the document.
    ASSERT_FALSE(manager.AddFTPSite(namedSite(QStringLiteral("Été"))));
    EXPECT_FALSE(manager.IsSiteNameUnique(QStringLiteral("ÉTÉ")));
    FTPSettingsClass changed = namedSite(QStringLiteral("Depot"));
    changed.Directory = QStringLiteral("/in");
    EXPECT_FALSE(manager.UpdateFTPSite(changed));
    // The update made through the manager reaches the file.
    EXPECT_EQ(childText(file.sites()[0], "Directory"), QStringLiteral("/in"));

    SendFile empty;
    PelmSendConfigManagerClass bare(empty.folder.path());
    // A folder without PelmSend.xml gives no known names, so any name is unique.
    EXPECT_TRUE(PelmSendManagerClass(bare).IsSiteNameUnique(QStringLiteral("Anything")));
}

} // namespace
