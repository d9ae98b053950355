/*
 * Tests how FileHandler registers message clients and keeps their .pelmclient files under the data
 * folder's Clients directory. A first registration creates the record. Later ones add up
 * connections, duration and bytes, take the new version, serial and details, and keep the creation
 * time, devices, stamps and configuration. Some changes, such as a registration with nothing new
 * or a new data stamp, are held in memory and reach the file only with the next rewrite, a flush
 * or the store's destruction. The tests also cover damaged and empty files, unknown ids, blank
 * serials, control characters, failed writes that log an event line, concurrent stores and file
 * permissions.
 */
#include "StoreFixture.h"

#include "platform/DateTime.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <thread>

using pelm::DateTime;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Keeps blacklisted and error as members so that tests can read what the last registerClient call
// left in them.
class Registration : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        writeDefaultGlobal();
        store = makeStore();
    }

    // Serial and details are built from the version, so a new version also means a changed serial
    // and changed details.
    bool registerClient(
        const QString& id, double creation = 0.0, int duration = 10, int bytes = 1000, const QString& version = "1.0")
    {
        bool authorised = false;
        return store->RegisterMessageClient(13, version, id, "SER-" + version, "10.0.0.5", "details " + version,
            duration, bytes, false, creation, authorised, blacklisted, error);
    }

    // A failed read is recorded as a test failure, but the empty record is still returned.
    PhysicalDeviceClientFileClass read(const QString& id)
    {
        PhysicalDeviceClientFileClass record;
        EXPECT_TRUE(store->ReadClientFile(id, record));
        return record;
    }

    // Gives the client one device with only its site and device ids set.
    void addDevice(const QString& id, const QString& site, const QString& device)
    {
        FileDeviceClass d;
        d.SiteID = site;
        d.DeviceID = device;
        ASSERT_TRUE(store->SetDevices(id, { d }));
    }

    std::unique_ptr<FileHandler> store;
    bool blacklisted = false;
    QString error;
};

}

TEST_F(Registration, FirstRegistrationCreatesTheClient)
{
    bool authorised = false;
    blacklisted = true;
    ASSERT_TRUE(store->RegisterMessageClient(
        13, "1.0", "AB:01", "SER", "10.0.0.5", "first", 12, 3456, true, 0.0, authorised, blacklisted, error));
    // The call sets authorised, while error stays empty on success.
    EXPECT_TRUE(authorised);
    EXPECT_TRUE(blacklisted); // left as the caller set it
    EXPECT_TRUE(error.isEmpty());
    const auto client = read("AB:01");
    EXPECT_EQ(client.Identity, "AB:01");
    // Creation and update times both take the fixture clock's time, because the creation argument
    // is 0.0.
    EXPECT_EQ(client.CreatedDateTime, m_clock.now().value());
    EXPECT_EQ(client.UpdatedDateTime, m_clock.now().value());
    EXPECT_EQ(client.ConnectionCount, 1);
    EXPECT_EQ(client.TotalDuration, 12);
    EXPECT_EQ(client.TotalBytes, 3456);
    EXPECT_EQ(client.Version, "1.0");
    EXPECT_EQ(client.Serial, "SER");
    EXPECT_EQ(client.Endpoint, "10.0.0.5");
    EXPECT_EQ(client.ClientType, 13);
    EXPECT_EQ(client.Details, "first");
    EXPECT_TRUE(client.Devices.empty());
}

TEST_F(Registration, CreationTimeOfANewClient)
{
    // Both 0.0 and 1.0 are replaced by the clock's time, while a real time is stored as given.
    const double given = DateTime::encodeDateTime(2020, 5, 6, 7, 8, 9).value();
    const struct {
        const char* id;
        double creation;
        double expected;
    } cases[] = {
        { "ZERO", 0.0, m_clock.now().value() },
        { "ONE", 1.0, m_clock.now().value() },
        { "GIVEN", given, given },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(registerClient(c.id, c.creation)) << c.id;
        EXPECT_EQ(read(c.id).CreatedDateTime, c.expected) << c.id;
    }
}

TEST_F(Registration, SecondRegistrationUpdatesAndAddsUp)
{
    // The second registration passes a different creation value, but the first one's is kept.
    const double created = DateTime::encodeDateTime(2020, 1, 1).value();
    ASSERT_TRUE(registerClient("C1", created, 10, 1000, "1.0"));
    addDevice("C1", "SITE", "DEV");
    ASSERT_TRUE(store->SetLastDataStamp("C1", 45000.5));
    ASSERT_TRUE(store->SetConfigurationString("C1", "cfg"));

    // This later clock time becomes UpdatedDateTime.
    m_clock.set(DateTime::encodeDateTime(2024, 3, 16, 8, 0, 0));
    ASSERT_TRUE(registerClient("C1", 12345.0, 5, 24, "2.0"));
    const auto client = read("C1");
    EXPECT_EQ(client.CreatedDateTime, created);
    EXPECT_EQ(client.UpdatedDateTime, m_clock.now().value());
    EXPECT_EQ(client.Identity, "C1");
    EXPECT_EQ(client.LastDataStamp, 45000.5);
    EXPECT_EQ(client.ConfigurationString, "cfg");
    ASSERT_EQ(client.Devices.size(), 1u);
    EXPECT_EQ(client.Version, "2.0");
    EXPECT_EQ(client.Serial, "SER-2.0");
    EXPECT_EQ(client.Details, "details 2.0");
    // Totals add up: duration 10 + 5, bytes 1000 + 24, and 2 connections.
    EXPECT_EQ(client.TotalDuration, 15);
    EXPECT_EQ(client.TotalBytes, 1024);
    EXPECT_EQ(client.ConnectionCount, 2);
}

TEST_F(Registration, UnreadableClientFileIsKeptNotWiped)
{
    ASSERT_TRUE(registerClient("C1"));
    const QString path = dataPath() + "Clients/C1.pelmclient";
    // Cutting the file to its first 200 bytes leaves it unreadable but not empty, unlike the
    // empty-file case below.
    const QByteArray damaged = readFile(path).left(200);
    ASSERT_TRUE(writeFile(path, damaged));

    EXPECT_FALSE(registerClient("C1"));
    EXPECT_TRUE(error.contains("RegisterMessageClient error")) << error.toStdString();
    // The damaged bytes stay on disk rather than being replaced by a new record, and one event
    // line records the failure.
    EXPECT_EQ(readFile(path), damaged);
    const auto lines = eventLines("20240315");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("\xAC"
                                  "142\xAC"
                                  "3\xAC"
                                  "1066\xAC"));
}

// A client file left empty by a power cut before its sync holds nothing: the client registers anew.
TEST_F(Registration, EmptyClientFileIsRegisteredAnew)
{
    ASSERT_TRUE(registerClient("C1"));
    const QString path = dataPath() + "Clients/C1.pelmclient";
    ASSERT_TRUE(writeFile(path, QByteArray()));

    // An empty file counts as no record, so the count restarts at 1 and version 3.0 is taken.
    ASSERT_TRUE(registerClient("C1", 0.0, 10, 1000, "3.0")) << error.toStdString();
    const auto client = read("C1");
    EXPECT_EQ(client.Identity, "C1");
    EXPECT_EQ(client.Version, "3.0");
    EXPECT_EQ(client.ConnectionCount, 1);
}

TEST_F(Registration, EmptyClientIdWritesNothing)
{
    error = "before";
    // An empty id fails without touching error and without creating any client file.
    EXPECT_FALSE(registerClient(""));
    EXPECT_EQ(error, "before");
    EXPECT_TRUE(QDir(dataPath() + "Clients").entryList(QDir::Files).isEmpty());
}

TEST_F(Registration, LastDataStamp)
{
    double stamp = 0;
    // For an unknown client the stamp is not written, no client file appears, and no Events folder
    // is created either.
    EXPECT_FALSE(store->SetLastDataStamp("NOFILE", 45000.0));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "Clients/NOFILE.pelmclient"));
    EXPECT_FALSE(QFileInfo::exists(dataPath() + "Events"));
    EXPECT_FALSE(store->GetLastDataStamp("NOFILE", stamp));
    // A failed get still sets the stamp, to 25569.0, rather than leaving the 0 it was given.
    EXPECT_EQ(stamp, 25569.0);

    ASSERT_TRUE(registerClient("C1"));
    ASSERT_TRUE(store->SetLastDataStamp("C1", DateTime::encodeDateTime(2024, 3, 15, 9, 0, 0)));
    EXPECT_TRUE(store->GetLastDataStamp("C1", stamp));
    EXPECT_EQ(stamp, DateTime::encodeDateTime(2024, 3, 15, 9, 0, 0).value());
}

TEST_F(Registration, LatestCumulativeCountsMatchIdsIgnoringCase)
{
    ASSERT_TRUE(registerClient("C1"));
    addDevice("C1", "SITE", "DEV");
    const QString path = dataPath() + "Clients/C1.pelmclient";

    EXPECT_TRUE(store->SetLatestCumulativeRealTimeCounts("C1", "site", "dev", 45001.25, 120, 80));
    const QByteArray before = readFile(path);
    // An unknown device answers false, and the file stays byte for byte as it was.
    EXPECT_FALSE(store->SetLatestCumulativeRealTimeCounts("C1", "SITE", "OTHER", 45002.0, 1, 1));
    EXPECT_EQ(readFile(path), before);

    double time = 0;
    int in = -1, out = -1;
    EXPECT_TRUE(store->GetLatestCumulativeRealTimeCounts("C1", "Site", "Dev", time, in, out));
    EXPECT_EQ(time, 45001.25);
    EXPECT_EQ(in, 120);
    EXPECT_EQ(out, 80);

    time = 7;
    in = out = 7;
    // An unknown device on a known client answers true but leaves time and counts untouched, while
    // an unknown client answers false.
    EXPECT_TRUE(store->GetLatestCumulativeRealTimeCounts("C1", "SITE", "NONE", time, in, out));
    EXPECT_EQ(time, 7);
    EXPECT_EQ(in, 7);
    EXPECT_FALSE(store->GetLatestCumulativeRealTimeCounts("NOFILE", "SITE", "DEV", time, in, out));
}

TEST_F(Registration, BlacklistingLastsOnlyInTheRecord)
{
    ASSERT_TRUE(registerClient("C1"));
    EXPECT_TRUE(store->BlacklistPhysicalDeviceClient("C1", true, error));
    // The call succeeds, yet the record read back is not blacklisted.
    EXPECT_FALSE(read("C1").Blacklisted);
    EXPECT_FALSE(store->BlacklistPhysicalDeviceClient("NOFILE", true, error));
}

TEST_F(Registration, FailedWriteOfAnUpdateWritesAnEvent)
{
    // A file that reads but names another identity whose path cannot take a file.
    QDir().mkpath(dataPath() + "Clients/BLOCKED.pelmclient/inside");
    PhysicalDeviceClientFileClass record;
    record.Identity = "C1";
    ASSERT_TRUE(store->WriteClientFile(record, error));
    QByteArray xml = readFile(dataPath() + "Clients/C1.pelmclient");
    xml.replace(">C1<", ">BLOCKED<");
    ASSERT_TRUE(writeFile(dataPath() + "Clients/C1.pelmclient", xml));

    EXPECT_FALSE(store->SetConfigurationString("C1", "new"));
    const auto lines = eventLines("20240315");
    ASSERT_EQ(lines.size(), 1);
    // An event line is split on the byte \xAC into seven fields: the sixth is the error text with
    // its source, and the seventh is the store's instance id.
    const QList<QByteArray> fields = lines[0].split('\xAC');
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[2], "142");
    EXPECT_EQ(fields[3], "3");
    EXPECT_EQ(fields[4], "1066");
    EXPECT_TRUE(fields[5].startsWith("SetConfigurationString error:  WriteClientFile exception: ")) << fields[5].data();
    EXPECT_EQ(QString::fromLatin1(fields[6]), store->InstanceId());
}

TEST_F(Registration, ConcurrentChangesFromTwoStoresAreNotLost)
{
    ASSERT_TRUE(registerClient("SHARED"));
    const int rounds = 60;
    // One thread registers 60 times while the other sets 60 distinct devices, each through its own
    // FileHandler on the same configuration.
    auto work = [this](bool registerRounds) {
        FileHandler own(configPath(), 0, 14);
        for (int i = 0; i < rounds; ++i) {
            if (registerRounds) {
                bool authorised = false, black = false;
                QString text;
                own.RegisterMessageClient(13, "v", "SHARED", "s", "e", "", 1, 1, false, 0, authorised, black, text);
            } else {
                FileDeviceClass device;
                device.SiteID = "S";
                device.DeviceID = QString::number(i);
                own.SetDevices("SHARED", { device });
            }
        }
    };
    std::thread first(work, true);
    std::thread second(work, false);
    first.join();
    second.join();
    const auto client = read("SHARED");
    // One first registration plus 60 more. Each SetDevices device is kept beside the earlier ones,
    // so 60 devices remain.
    EXPECT_EQ(client.ConnectionCount, rounds + 1);
    EXPECT_EQ(client.Devices.size(), size_t(rounds));
}

// A registration that does not know the serial (the blank placeholder of a counter registered from an
// upload) keeps the serial already known: count events find their client by it.
TEST_F(Registration, BlankSerialNeverReplacesAKnownOne)
{
    bool authorised = false;
    // Registers the same client each time, varying only the serial.
    const auto registerWith = [&](const QString& serial) {
        return store->RegisterMessageClient(
            13, "1.0", "ABC01", serial, "", "ABC 01", 0, 0, true, 0.0, authorised, blacklisted, error);
    };
    ASSERT_TRUE(registerWith(" "));
    EXPECT_TRUE(read("ABC01").Serial.trimmed().isEmpty());
    ASSERT_TRUE(registerWith("SN100"));
    EXPECT_EQ(read("ABC01").Serial, "SN100");
    for (const QString blank : { " ", "", "   " }) {
        ASSERT_TRUE(registerWith(blank));
        EXPECT_EQ(read("ABC01").Serial, "SN100") << '"' << blank.toStdString() << '"';
    }
    ASSERT_TRUE(registerWith("SN200"));
    EXPECT_EQ(read("ABC01").Serial, "SN200");
    // Six registrations in all: " ", SN100, three blanks and SN200.
    EXPECT_EQ(read("ABC01").ConnectionCount, 6);
}

// What sensors sent goes into the client file; a control character that XML cannot carry is written as
// a blank, so the file stays readable by other programs.
TEST_F(Registration, ControlCharactersInAClientFileAreWrittenAsBlanks)
{
    bool authorised = false;
    // Two control characters around an x; each becomes a blank in the file.
    const QString ctl = QString(QChar(2)) + "x" + QChar(0x1b);
    ASSERT_TRUE(store->RegisterMessageClient(13, "1.0" + ctl, "ABC01", "SN" + ctl, "10.0.0.5", "ABC" + ctl, 0, 0, true,
        0.0, authorised, blacklisted, error));
    FileDeviceClass device;
    device.SiteID = "ABC";
    device.DeviceID = "01";
    device.SiteName = "Site" + ctl;
    device.DeviceName = "Door\tone";
    ASSERT_TRUE(store->SetDevices("ABC01", { device }));
    const QString file = dataPath() + "Clients/ABC01.pelmclient";
    // Strict XML parsing of the written file finds no problem.
    EXPECT_EQ(testsupport::strictXmlProblems({ file }), QString());
    const PhysicalDeviceClientFileClass record = read("ABC01");
    EXPECT_EQ(record.Serial, "SN x ");
    EXPECT_EQ(record.Details, "ABC x ");
    ASSERT_EQ(record.Devices.size(), 1u);
    EXPECT_EQ(record.Devices.front().SiteName, "Site x ");
    // The tab is kept, since XML can carry it.
    EXPECT_EQ(record.Devices.front().DeviceName, "Door\tone");
}

TEST_F(Registration, RepeatedRegistrationAndStampAreHeldUntilTheFileIsWritten)
{
    ASSERT_TRUE(registerClient("C1", 0.0, 10, 1000));
    const QString path = dataPath() + "Clients/C1.pelmclient";
    const QByteArray first = readFile(path);
    const QFileInfo before(path);

    // Nothing new: the file stays as it is, and reads see the new totals and stamp all the same.
    m_clock.set(DateTime::encodeDateTime(2024, 3, 16, 8, 0, 0));
    // With no new version or details, only totals and a time change, so the file is not rewritten.
    ASSERT_TRUE(registerClient("C1", 0.0, 5, 24));
    ASSERT_TRUE(store->SetLastDataStamp("C1", 45000.5));
    EXPECT_EQ(readFile(path), first);
    EXPECT_EQ(QFileInfo(path).lastModified(), before.lastModified());
    auto client = read("C1");
    EXPECT_EQ(client.ConnectionCount, 2);
    EXPECT_EQ(client.TotalDuration, 15);
    EXPECT_EQ(client.UpdatedDateTime, m_clock.now().value());
    EXPECT_EQ(client.LastDataStamp, 45000.5);

    // A rewrite for another reason carries the held values; so does the flush of a store going away.
    addDevice("C1", "SITE", "DEV");
    EXPECT_NE(readFile(path), first);
    ASSERT_TRUE(registerClient("C1", 0.0, 1, 1));
    ASSERT_TRUE(store->SetLastDataStamp("C1", 45001.0));
    // Destroying the store writes its held values, so a fresh store reads from disk 3 connections,
    // duration 10 + 5 + 1 = 16, and the last stamp.
    store.reset();
    store = makeStore();
    PhysicalDeviceClientFileClass fromFile;
    ASSERT_TRUE(store->ReadClientFile("C1", fromFile));
    EXPECT_EQ(fromFile.ConnectionCount, 3);
    EXPECT_EQ(fromFile.TotalDuration, 16);
    EXPECT_EQ(fromFile.LastDataStamp, 45001.0);
    EXPECT_TRUE(readFile(path).contains("<Brindlecot:ConnectionCount Encryption=\"0\">3<"));
}

TEST_F(Registration, ABlankSerialNeverReplacesAKnownOne)
{
    bool authorised = false;
    ASSERT_TRUE(store->RegisterMessageClient(
        13, "1.0", "C1", "REAL", "10.0.0.5", "d", 0, 0, true, 0.0, authorised, blacklisted, error));
    ASSERT_TRUE(store->RegisterMessageClient(
        13, "1.0", "C1", " ", "10.0.0.5", "d", 0, 0, true, 0.0, authorised, blacklisted, error));
    // A known serial survives a blank one, while a new client given only a blank serial stores it
    // blank.
    EXPECT_EQ(read("C1").Serial, "REAL");
    ASSERT_TRUE(store->RegisterMessageClient(
        13, "1.0", "C2", " ", "10.0.0.5", "d", 0, 0, true, 0.0, authorised, blacklisted, error));
    EXPECT_TRUE(read("C2").Serial.trimmed().isEmpty());
}

// Client files the import writes without syncing each one (a new client, changed details, its devices, the
// held values) are replaced whole, for their owner only, and nothing is left beside them.
TEST_F(Registration, ClientFilesWrittenWithMessagesAreWholeAndOwnerOnly)
{
    const QString path = dataPath() + "Clients/C1.pelmclient";
    // All group and other permission bits; none of them may be set on a client file.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const struct {
        const char* label;
        std::function<void()> write;
        const char* inFile;
    } steps[] = {
        { "a new client", [&] { ASSERT_TRUE(registerClient("C1", 0.0, 10, 1000, "1.0")); },
            "<Brindlecot:Version Encryption=\"0\">1.0<" },
        { "changed details", [&] { ASSERT_TRUE(registerClient("C1", 0.0, 10, 1000, "2.0")); },
            "<Brindlecot:Version Encryption=\"0\">2.0<" },
        { "its devices", [&] { addDevice("C1", "SITE", "DEV"); }, "<Brindlecot:DeviceID>DEV<" },
        { "held values flushed",
            [&] {
                ASSERT_TRUE(registerClient("C1", 0.0, 10, 1000, "2.0"));
                QString flushError;
                // The static flush writes the held third connection without the store going away.
                ASSERT_TRUE(FileHandler::FlushHeldClientValues(flushError)) << flushError.toStdString();
            },
            "<Brindlecot:ConnectionCount Encryption=\"0\">3<" },
    };
    // The steps run in order on one file. Each is checked for its new content, a closing root
    // element, owner-only permissions and no companion file.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        step.write();
        const QByteArray bytes = readFile(path);
        EXPECT_TRUE(bytes.contains(step.inFile)) << bytes.toStdString();
        EXPECT_TRUE(bytes.trimmed().endsWith("</Brindlecot:PelmClient>")) << bytes.toStdString();
        const QFileInfo info(path);
        EXPECT_EQ(info.permissions() & others, 0);
        EXPECT_TRUE(info.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(QDir(dataPath() + "Clients").entryList(QDir::Files | QDir::Hidden), QStringList { "C1.pelmclient" });
    }
}
