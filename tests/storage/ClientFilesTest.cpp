/*
 * Tests the file store's client records. Each PhysicalDeviceClientFileClass is written as an XML
 * document in the Clients folder under dataPath(), named after its identity with colons turned
 * into underscores, and is read back, listed or changed through a FileHandler. The ClientFiles
 * fixture writes the default global configuration and builds one store per test, and sampleClient
 * gives a record with every stored field set and two devices. The tests pin the exact bytes
 * written, how hand-written and damaged files are read, the scrambled value form, and owner-only
 * rewrites. In KeptClientRecords they also check that a store's kept copies follow every change of
 * the file, including changes made by another store or thread.
 */
#include "StoreFixture.h"

#include "platform/DateTime.h"
#include "storage/FileSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class ClientFiles : public StoreFixture {
protected:
    // The base SetUp runs first so its folders exist; then the default global configuration is
    // written before the store each test uses is made.
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    // The name must already be the file name, such as "AB_CD_12.pelmclient" for the identity
    // "AB:CD:12".
    QString clientFile(const QString& name) const { return dataPath() + "Clients/" + name; }

    // The values are picked to exercise the writer: markup in Serial, a negative TotalDuration,
    // non-ASCII Details, an empty ConfigurationString, and devices with a negative LastOut.
    static PhysicalDeviceClientFileClass sampleClient()
    {
        PhysicalDeviceClientFileClass client;
        client.CreatedDateTime = DateTime::encodeDateTime(2023, 1, 2, 3, 4, 5);
        client.UpdatedDateTime = DateTime::encodeDateTime(2024, 12, 31, 23, 59, 58);
        client.Identity = "AB:CD:12";
        client.Version = "1.2.3";
        client.Serial = "SN<01>&";
        client.Endpoint = "192.168.1.20:21";
        client.ClientType = 13;
        client.TotalDuration = -5;
        client.TotalBytes = 123456;
        client.ConnectionCount = 7;
        client.LastDataStamp = DateTime::encodeDateTime(2024, 6, 1, 12, 0, 0);
        client.Details = QString::fromUtf8("Entrée nord");
        client.ConfigurationString = "";
        FileDeviceClass device;
        device.SiteID = "SITE1";
        device.SiteName = "High Street";
        device.DeviceID = "DEV1";
        device.DeviceName = "Door 1";
        device.LinkID = "E1";
        device.PrimaryZone = "A";
        device.SecondaryZone = "X";
        device.LastCountDt = DateTime::encodeDateTime(2024, 6, 1, 11, 45, 0);
        device.LastIn = 10;
        device.LastOut = -2;
        device.InColumn = 3;
        device.OutColumn = 4;
        client.Devices.push_back(device);
        // The second device copies the first, changing only its ID and emptying its name, so the
        // expected document repeats the shared fields and shows the empty-element form.
        device.DeviceID = "DEV2";
        device.DeviceName = "";
        client.Devices.push_back(device);
        return client;
    }

    // The store built in SetUp; the KeptClientRecords tests make further stores over the same
    // folder.
    std::unique_ptr<FileHandler> store;
};

}

TEST_F(ClientFiles, WritesTheDocumentByteForByte)
{
    // The error text is pre-filled to show that a successful write leaves it unchanged.
    QString error = "kept";
    ASSERT_TRUE(store->WriteClientFile(sampleClient(), error));
    EXPECT_EQ(error, "kept");
    // Dates are written as yyyyMMddhhmmss, markup is escaped, and empty strings become
    // self-closing elements. Device fields carry no Encryption attribute of their own. The literal
    // is split after \xA9 because otherwise the hex escape would take in the next character, 'e',
    // as another hex digit.
    const QByteArray expected
        = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
          "<Brindlecot:PelmClient xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
          "  <Brindlecot:CreatedDateTime Encryption=\"0\">20230102030405</Brindlecot:CreatedDateTime>\n"
          "  <Brindlecot:UpdatedDateTime Encryption=\"0\">20241231235958</Brindlecot:UpdatedDateTime>\n"
          "  <Brindlecot:Identity Encryption=\"0\">AB:CD:12</Brindlecot:Identity>\n"
          "  <Brindlecot:Version Encryption=\"0\">1.2.3</Brindlecot:Version>\n"
          "  <Brindlecot:Serial Encryption=\"0\">SN&lt;01&gt;&amp;</Brindlecot:Serial>\n"
          "  <Brindlecot:Endpoint Encryption=\"0\">192.168.1.20:21</Brindlecot:Endpoint>\n"
          "  <Brindlecot:ClientType Encryption=\"0\">13</Brindlecot:ClientType>\n"
          "  <Brindlecot:TotalDuration Encryption=\"0\">-5</Brindlecot:TotalDuration>\n"
          "  <Brindlecot:TotalBytes Encryption=\"0\">123456</Brindlecot:TotalBytes>\n"
          "  <Brindlecot:ConnectionCount Encryption=\"0\">7</Brindlecot:ConnectionCount>\n"
          "  <Brindlecot:LastDataStamp Encryption=\"0\">20240601120000</Brindlecot:LastDataStamp>\n"
          "  <Brindlecot:Details Encryption=\"0\">Entr\xC3\xA9"
          "e nord</Brindlecot:Details>\n"
          "  <Brindlecot:ConfigurationString Encryption=\"0\" />\n"
          "  <Brindlecot:Devices>\n"
          "    <Brindlecot:Device Encryption=\"0\">\n"
          "      <Brindlecot:SiteID>SITE1</Brindlecot:SiteID>\n"
          "      <Brindlecot:SiteName>High Street</Brindlecot:SiteName>\n"
          "      <Brindlecot:DeviceID>DEV1</Brindlecot:DeviceID>\n"
          "      <Brindlecot:DeviceName>Door 1</Brindlecot:DeviceName>\n"
          "      <Brindlecot:LinkID>E1</Brindlecot:LinkID>\n"
          "      <Brindlecot:PrimaryZone>A</Brindlecot:PrimaryZone>\n"
          "      <Brindlecot:SecondaryZone>X</Brindlecot:SecondaryZone>\n"
          "      <Brindlecot:LastCountDt>20240601114500</Brindlecot:LastCountDt>\n"
          "      <Brindlecot:LastIn>10</Brindlecot:LastIn>\n"
          "      <Brindlecot:LastOut>-2</Brindlecot:LastOut>\n"
          "      <Brindlecot:InColumn>3</Brindlecot:InColumn>\n"
          "      <Brindlecot:OutColumn>4</Brindlecot:OutColumn>\n"
          "    </Brindlecot:Device>\n"
          "    <Brindlecot:Device Encryption=\"0\">\n"
          "      <Brindlecot:SiteID>SITE1</Brindlecot:SiteID>\n"
          "      <Brindlecot:SiteName>High Street</Brindlecot:SiteName>\n"
          "      <Brindlecot:DeviceID>DEV2</Brindlecot:DeviceID>\n"
          "      <Brindlecot:DeviceName />\n"
          "      <Brindlecot:LinkID>E1</Brindlecot:LinkID>\n"
          "      <Brindlecot:PrimaryZone>A</Brindlecot:PrimaryZone>\n"
          "      <Brindlecot:SecondaryZone>X</Brindlecot:SecondaryZone>\n"
          "      <Brindlecot:LastCountDt>20240601114500</Brindlecot:LastCountDt>\n"
          "      <Brindlecot:LastIn>10</Brindlecot:LastIn>\n"
          "      <Brindlecot:LastOut>-2</Brindlecot:LastOut>\n"
          "      <Brindlecot:InColumn>3</Brindlecot:InColumn>\n"
          "      <Brindlecot:OutColumn>4</Brindlecot:OutColumn>\n"
          "    </Brindlecot:Device>\n"
          "  </Brindlecot:Devices>\n"
          "</Brindlecot:PelmClient>\n";
    // The file name is the identity with each colon replaced by an underscore.
    EXPECT_EQ(readFile(clientFile("AB_CD_12.pelmclient")), expected);
}

// Blacklisted and one device's ClientSerial are set but aren't part of the file, so they come back
// false and empty.
TEST_F(ClientFiles, WriteThenReadGivesEveryStoredFieldBack)
{
    PhysicalDeviceClientFileClass written = sampleClient();
    written.Blacklisted = true;
    written.Devices[0].ClientSerial = "in memory only";
    QString error;
    ASSERT_TRUE(store->WriteClientFile(written, error));

    PhysicalDeviceClientFileClass read;
    ASSERT_TRUE(store->ReadClientFile("AB:CD:12", read));
    EXPECT_EQ(read.CreatedDateTime, written.CreatedDateTime);
    EXPECT_EQ(read.UpdatedDateTime, written.UpdatedDateTime);
    EXPECT_EQ(read.Identity, "AB:CD:12");
    EXPECT_EQ(read.Version, written.Version);
    EXPECT_EQ(read.Serial, written.Serial);
    EXPECT_EQ(read.Endpoint, written.Endpoint);
    EXPECT_EQ(read.ClientType, 13);
    EXPECT_EQ(read.TotalDuration, -5);
    EXPECT_EQ(read.TotalBytes, 123456);
    EXPECT_EQ(read.ConnectionCount, 7);
    EXPECT_EQ(read.LastDataStamp, written.LastDataStamp);
    EXPECT_EQ(read.Details, written.Details);
    EXPECT_EQ(read.ConfigurationString, "");
    EXPECT_FALSE(read.Blacklisted);
    ASSERT_EQ(read.Devices.size(), 2u);
    // The serial is cleared on the written copy before comparing, since the file never carried it.
    written.Devices[0].ClientSerial.clear();
    EXPECT_EQ(read.Devices[0], written.Devices[0]);
    EXPECT_EQ(read.Devices[1], written.Devices[1]);
}

// The hand-written file has CRLF line ends, a different namespace URI, no CreatedDateTime, a
// non-numeric ClientType, a 13-digit date, a non-Device element inside Devices, and empty or
// non-numeric device fields. The test checks how each of these is read.
TEST_F(ClientFiles, ReadsAHandWrittenFileWithScrambledValues)
{
    QDir().mkpath(dataPath() + "Clients");
    // Details "abc" and Version "1.0" scrambled; Serial has no Encryption attribute and is plain.
    const QByteArray xml
        = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
          "<Brindlecot:PelmClient xmlns:Brindlecot=\"urn:any\">\r\n"
          "  <Brindlecot:UpdatedDateTime Encryption=\"0\">20240102030405</Brindlecot:UpdatedDateTime>\r\n"
          "  <Brindlecot:Identity Encryption=\"0\">C1</Brindlecot:Identity>\r\n"
          "  <Brindlecot:Version Encryption=\"1\">w4SM</Brindlecot:Version>\r\n"
          "  <Brindlecot:Serial>S-9</Brindlecot:Serial>\r\n"
          "  <Brindlecot:ClientType Encryption=\"0\">AIO</Brindlecot:ClientType>\r\n"
          "  <Brindlecot:LastDataStamp Encryption=\"0\">2024010203040</Brindlecot:LastDataStamp>\r\n"
          "  <Brindlecot:Details Encryption=\"1\">jJWY</Brindlecot:Details>\r\n"
          "  <Brindlecot:Devices>\r\n"
          "    <Brindlecot:Note>not a device</Brindlecot:Note>\r\n"
          "    <Brindlecot:Device Encryption=\"1\">\r\n"
          "      <Brindlecot:DeviceID>jJWY</Brindlecot:DeviceID>\r\n"
          "      <Brindlecot:InColumn></Brindlecot:InColumn>\r\n"
          "      <Brindlecot:OutColumn/>\r\n"
          "      <Brindlecot:LastIn>x</Brindlecot:LastIn>\r\n"
          "    </Brindlecot:Device>\r\n"
          "  </Brindlecot:Devices>\r\n"
          "</Brindlecot:PelmClient>\r\n";
    ASSERT_TRUE(writeFile(clientFile("C1.pelmclient"), xml));

    PhysicalDeviceClientFileClass client;
    // Pre-set so the test can see that the rejected 13-digit stamp leaves the field as it was.
    client.LastDataStamp = 42.0;
    ASSERT_TRUE(store->ReadClientFile("C1", client));
    // A missing date reads as 1.0, not the 0.0 a fresh record holds.
    EXPECT_EQ(client.CreatedDateTime, 1.0); // element missing
    EXPECT_EQ(client.UpdatedDateTime, DateTime::encodeDateTime(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(client.Version, "1.0");
    EXPECT_EQ(client.Serial, "S-9");
    // "AIO" isn't a number, so ClientType reads as 0.
    EXPECT_EQ(client.ClientType, 0);
    EXPECT_EQ(client.LastDataStamp, 42.0); // 13 digits leave the field as it was
    EXPECT_EQ(client.Details, "abc");
    // The Note element inside Devices is passed over; only Device elements become devices.
    ASSERT_EQ(client.Devices.size(), 1u);
    const FileDeviceClass& device = client.Devices[0];
    EXPECT_EQ(device.DeviceID, "jJWY"); // device values are always plain
    // An empty InColumn and an empty OutColumn read as 1 and 2, and the non-numeric LastIn reads
    // as 0.
    EXPECT_EQ(device.InColumn, 1);
    EXPECT_EQ(device.OutColumn, 2);
    EXPECT_EQ(device.LastIn, 0);
    // A missing LastCountDt gives 1.0, like a missing client date.
    EXPECT_EQ(device.LastCountDt, 1.0);
    EXPECT_TRUE(device.SiteID.isEmpty());
}

TEST_F(ClientFiles, ScrambledFormRoundTrips)
{
    // "abc" scrambles to "jJWY" and back, and the empty string stays empty both ways.
    EXPECT_EQ(FileHandler::EncodeValue("abc"), "jJWY");
    EXPECT_EQ(FileHandler::DecodeValue("jJWY"), "abc");
    EXPECT_EQ(FileHandler::EncodeValue(""), "");
    EXPECT_EQ(FileHandler::DecodeValue(""), "");
    // Decoding must undo encoding for one and two characters, multi-byte UTF-8 text, and
    // characters that are special in XML or in key=value text.
    for (const QString& value :
        { QString("a"), QString("ab"), QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC 1"), QString("pass word=;<>") })
        EXPECT_EQ(FileHandler::DecodeValue(FileHandler::EncodeValue(value)), value) << value.toStdString();
}

// "AB:CD:12" and "AB_CD_12" map to the same file, so the second write replaces the first and the
// listing finds one record with the second's contents.
TEST_F(ClientFiles, ColonIdsShareTheUnderscoreFile)
{
    PhysicalDeviceClientFileClass first;
    first.Identity = "AB:CD:12";
    first.Version = "first";
    PhysicalDeviceClientFileClass second;
    second.Identity = "AB_CD_12";
    second.Version = "second";
    QString error;
    ASSERT_TRUE(store->WriteClientFile(first, error));
    EXPECT_TRUE(QFileInfo::exists(clientFile("AB_CD_12.pelmclient")));
    ASSERT_TRUE(store->WriteClientFile(second, error));

    PhysicalDeviceClientFileList clients;
    EXPECT_EQ(store->LoadClients(clients), 1);
    EXPECT_EQ(clients[0].Identity, "AB_CD_12");
    EXPECT_EQ(clients[0].Version, "second");
}

// A record without devices writes no Devices element at all.
TEST_F(ClientFiles, ClientWithoutDevicesHasNoDevicesElement)
{
    PhysicalDeviceClientFileClass client;
    client.Identity = "NODEV";
    QString error;
    ASSERT_TRUE(store->WriteClientFile(client, error));
    EXPECT_FALSE(readFile(clientFile("NODEV.pelmclient")).contains("Devices"));

    PhysicalDeviceClientFileClass read;
    // Three placeholder devices show that reading empties the list even when the file has no
    // devices.
    read.Devices.resize(3);
    ASSERT_TRUE(store->ReadClientFile("NODEV", read));
    EXPECT_TRUE(read.Devices.empty());
}

// Reading twice into the same record still gives two devices, because each read replaces the list
// instead of appending to it.
TEST_F(ClientFiles, ReadingReplacesDevicesInsteadOfDoublingThem)
{
    QString error;
    ASSERT_TRUE(store->WriteClientFile(sampleClient(), error));
    PhysicalDeviceClientFileClass read;
    ASSERT_TRUE(store->ReadClientFile("AB:CD:12", read));
    ASSERT_TRUE(store->ReadClientFile("AB:CD:12", read));
    EXPECT_EQ(read.Devices.size(), 2u);
}

// An empty identity writes no file and fails without setting an error text; reading an empty
// identity also fails.
TEST_F(ClientFiles, EmptyIdentityIsNotWritten)
{
    PhysicalDeviceClientFileClass client;
    QString error = "before";
    EXPECT_FALSE(store->WriteClientFile(client, error));
    EXPECT_EQ(error, "before");
    // The Clients folder may not exist at all, since nothing was written.
    EXPECT_TRUE(QDir(dataPath() + "Clients").isEmpty() || !QDir(dataPath() + "Clients").exists());
    PhysicalDeviceClientFileClass read;
    EXPECT_FALSE(store->ReadClientFile("", read));
}

TEST_F(ClientFiles, ReadFailuresAnswerFalse)
{
    QDir().mkpath(dataPath() + "Clients");
    // BROKEN is cut off inside an element; OTHER is well-formed but its root is PelmConfig, not
    // PelmClient.
    writeFile(clientFile("BROKEN.pelmclient"), "<Brindlecot:PelmClient><Brindlecot:Identity>");
    writeFile(clientFile("OTHER.pelmclient"), "<?xml version=\"1.0\"?><Brindlecot:PelmConfig/>");
    const struct {
        const char* id;
    } cases[] = { { "MISSING" }, { "BROKEN" }, { "OTHER" } };
    for (const auto& c : cases) {
        PhysicalDeviceClientFileClass read;
        read.Version = "untouched";
        EXPECT_FALSE(store->ReadClientFile(c.id, read)) << c.id;
        EXPECT_EQ(read.Version, "untouched") << c.id;
        // CreatedDateTime is still 0.0, so a failed read doesn't fill in the 1.0 that a missing
        // date gets.
        EXPECT_EQ(read.CreatedDateTime, 0.0) << c.id;
    }
}

// Only GOOD1 and GOOD2 count. The unparsable file, the hidden copy and the .txt copy are passed
// over, even though the last two hold a valid document.
TEST_F(ClientFiles, ListingSkipsUnreadableFilesAndAppends)
{
    QString error;
    PhysicalDeviceClientFileClass client;
    client.Identity = "GOOD1";
    ASSERT_TRUE(store->WriteClientFile(client, error));
    client.Identity = "GOOD2";
    ASSERT_TRUE(store->WriteClientFile(client, error));
    writeFile(clientFile("BROKEN.pelmclient"), "not xml");
    writeFile(clientFile(".hidden.pelmclient"), readFile(clientFile("GOOD1.pelmclient")));
    writeFile(clientFile("GOOD3.txt"), readFile(clientFile("GOOD1.pelmclient")));

    PhysicalDeviceClientFileList clients;
    EXPECT_EQ(store->LoadClients(clients), 2);
    // The list isn't cleared: the second call appends the same two records and returns the list's
    // new size, 4, not the number added.
    EXPECT_EQ(store->LoadClients(clients), 4);
}

// After a rewrite the file must be readable and writable by its owner alone, with no temporary
// file left beside it.
TEST_F(ClientFiles, RewriteIsAtomicAndOwnerOnly)
{
    QString error;
    PhysicalDeviceClientFileClass client = sampleClient();
    ASSERT_TRUE(store->WriteClientFile(client, error));
    client.Version = "2.0";
    ASSERT_TRUE(store->WriteClientFile(client, error));
    const QFileInfo info(clientFile("AB_CD_12.pelmclient"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Every group and other permission bit must be clear.
    EXPECT_EQ(info.permissions() & others, 0);
    EXPECT_TRUE(info.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Nothing but the client file is left in the folder.
    EXPECT_EQ(
        QDir(dataPath() + "Clients").entryList(QDir::Files | QDir::Hidden), QStringList { "AB_CD_12.pelmclient" });
}

// Each case changes one field of an otherwise default record and looks for its exact line. A zero
// date writes as 18991230000000, the lowest 32-bit value is written in full, and quotes stay
// unescaped while <, > and & do not.
TEST_F(ClientFiles, ValueLinesOfTheDocument)
{
    const struct {
        const char* label;
        std::function<void(PhysicalDeviceClientFileClass&)> set;
        QByteArray line;
    } cases[] = {
        { "zero date", [](auto& c) { c.CreatedDateTime = 0.0; },
            "  <Brindlecot:CreatedDateTime Encryption=\"0\">18991230000000</Brindlecot:CreatedDateTime>\n" },
        { "late date", [](auto& c) { c.LastDataStamp = DateTime::encodeDateTime(2099, 12, 31, 23, 59, 59); },
            "  <Brindlecot:LastDataStamp Encryption=\"0\">20991231235959</Brindlecot:LastDataStamp>\n" },
        { "empty text", [](auto& c) { c.Version.clear(); }, "  <Brindlecot:Version Encryption=\"0\" />\n" },
        { "negative", [](auto& c) { c.TotalBytes = -2147483647 - 1; },
            "  <Brindlecot:TotalBytes Encryption=\"0\">-2147483648</Brindlecot:TotalBytes>\n" },
        { "markup", [](auto& c) { c.Details = "a<b & \"c\">"; },
            "  <Brindlecot:Details Encryption=\"0\">a&lt;b &amp; \"c\"&gt;</Brindlecot:Details>\n" },
        { "colons kept", [](auto& c) { c.Identity = "00:11:22"; },
            "  <Brindlecot:Identity Encryption=\"0\">00:11:22</Brindlecot:Identity>\n" },
    };
    for (const auto& c : cases) {
        PhysicalDeviceClientFileClass client;
        client.Identity = "T1";
        c.set(client);
        QString error;
        ASSERT_TRUE(store->WriteClientFile(client, error)) << c.label;
        QString name = client.Identity;
        // Derives the file name the way the writer does; only the local copy is changed, so
        // client.Identity keeps its colons.
        const QByteArray bytes = readFile(clientFile(name.replace(':', '_') + ".pelmclient"));
        EXPECT_TRUE(bytes.contains(c.line)) << c.label << "\n" << bytes.constData();
    }
}

namespace {

// Copies of client records are trusted once the file's last change lies a little (more than a tick of the
// file system's clock) before the read, so that the reads below meet kept copies.
class KeptClientRecords : public ClientFiles {
protected:
    void SetUp() override
    {
        ClientFiles::SetUp();
        // The grain is a global setting, so TearDown puts it back to 0 before the base teardown;
        // otherwise later tests would inherit it.
        pelm::FileSignature::setTimestampGrainMs(20);
    }
    void TearDown() override
    {
        pelm::FileSignature::setTimestampGrainMs(0);
        ClientFiles::TearDown();
    }
    // Longer than a tick of the file system's clock, so that a later write has a later time.
    static void afterATick() { QThread::msleep(50); }

    // EXPECT rather than ASSERT, so a failed read is recorded, an empty record is returned, and
    // the test goes on.
    PhysicalDeviceClientFileClass read(FileHandler& from, const QString& id)
    {
        PhysicalDeviceClientFileClass record;
        EXPECT_TRUE(from.ReadClientFile(id, record)) << id.toStdString();
        return record;
    }
};

}

TEST_F(KeptClientRecords, EveryChangeOfTheFileIsSeen)
{
    QString error;
    PhysicalDeviceClientFileClass client = sampleClient();
    ASSERT_TRUE(store->WriteClientFile(client, error));
    // The wait puts the file's last change more than a grain before the reads, so the two reads
    // that follow can use a kept copy.
    afterATick();
    EXPECT_EQ(read(*store, client.Identity).Serial, client.Serial);
    EXPECT_EQ(read(*store, client.Identity).Devices.size(), 2u);

    // Rewritten by another store.
    auto other = makeStore();
    client.Serial = "CHANGED";
    ASSERT_TRUE(other->WriteClientFile(client, error));
    EXPECT_EQ(read(*store, client.Identity).Serial, "CHANGED");
    afterATick();
    EXPECT_EQ(read(*store, client.Identity).Serial, "CHANGED");

    // Edited in place with a text of the same length, a tick later.
    const QString path = clientFile("AB_CD_12.pelmclient");
    QByteArray bytes = readFile(path);
    // ">CHANGED<" and ">EDITED!<" are both nine characters, so the file keeps its size and only
    // its content and modification time differ.
    bytes.replace(">CHANGED<", ">EDITED!<");
    ASSERT_TRUE(writeFile(path, bytes));
    EXPECT_EQ(read(*store, client.Identity).Serial, "EDITED!");

    // Removed.
    ASSERT_TRUE(QFile::remove(path));
    PhysicalDeviceClientFileClass gone;
    // Once the file is deleted the read fails, even though a copy of the record was kept.
    EXPECT_FALSE(store->ReadClientFile(client.Identity, gone));
}

TEST_F(KeptClientRecords, ACallersOwnValuesAreKeptWhereTheFileHasNone)
{
    // A file without a Details element and without devices.
    QString error;
    PhysicalDeviceClientFileClass client = sampleClient();
    client.Devices.clear();
    ASSERT_TRUE(store->WriteClientFile(client, error));
    const QString path = clientFile("AB_CD_12.pelmclient");
    QByteArray bytes = readFile(path);
    // Cuts out the whole Details element, from the start of its opening tag to the end of its
    // closing tag.
    const qsizetype from = bytes.indexOf("<Brindlecot:Details");
    const qsizetype to = bytes.indexOf("</Brindlecot:Details>") + qsizetype(strlen("</Brindlecot:Details>"));
    // indexOf gives -1 when the element isn't found, so this stops the test before the remove
    // would use a bad range.
    ASSERT_GT(from, 0);
    bytes.remove(from, to - from);
    ASSERT_TRUE(writeFile(path, bytes));
    afterATick();
    // Read twice so that the second read may come from the kept copy; both must give an empty
    // Details.
    EXPECT_EQ(read(*store, client.Identity).Details, "");
    EXPECT_EQ(read(*store, client.Identity).Details, "");

    // A record that already holds Details and Blacklisted keeps both, because the file has no
    // Details and Blacklisted isn't stored, while Serial still comes from the file.
    PhysicalDeviceClientFileClass mine;
    mine.Details = "mine";
    mine.Blacklisted = true;
    ASSERT_TRUE(store->ReadClientFile(client.Identity, mine));
    EXPECT_EQ(mine.Details, "mine");
    EXPECT_TRUE(mine.Blacklisted);
    EXPECT_EQ(mine.Serial, client.Serial);
    // And the kept copy is not touched by it.
    EXPECT_EQ(read(*store, client.Identity).Details, "");
}

TEST_F(KeptClientRecords, StoresInTwoThreadsSeeEachOthersChanges)
{
    QString error;
    ASSERT_TRUE(store->WriteClientFile(sampleClient(), error));
    afterATick();
    const QString id = sampleClient().Identity;
    std::atomic<bool> failed { false };
    // One thread changes the configuration text step by step; after each step the other thread's store must
    // read that step or a later one, never an earlier one.
    std::atomic<int> written { 0 };
    // The writer thread uses its own store, so the reader learns of each step only through the
    // file.
    std::thread writer([&] {
        auto own = makeStore();
        for (int i = 1; i <= 40; ++i) {
            // Each step sets the configuration text to i, from 1 to 40, and only then publishes i;
            // a failed set marks the run as failed.
            if (!own->SetConfigurationString(id, QString::number(i)))
                failed = true;
            written = i;
        }
    });
    auto reader = makeStore();
    int seen = 0;
    while (seen < 40 && !failed) {
        // written is loaded before the file is read, so the value read must be at least that step
        // and never below what this loop saw last time.
        const int before = written.load();
        PhysicalDeviceClientFileClass record;
        if (!reader->ReadClientFile(id, record)) {
            failed = true;
            break;
        }
        const int now = record.ConfigurationString.toInt();
        if (now < before || now < seen)
            failed = true;
        seen = now;
    }
    writer.join();
    EXPECT_FALSE(failed);
    // After the join, a fresh read must give the last step, "40".
    EXPECT_EQ(read(*reader, id).ConfigurationString, "40");
}
