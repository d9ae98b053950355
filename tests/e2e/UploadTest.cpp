#include "ProgramUnderTest.h"
#include "UploadSupport.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/UploaderListFile.h"
#include "core/Configuration.h"
#include "core/MonthlyArchive.h"
#include "core/NameTables.h"
#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "support/SmallFileSystem.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <iterator>
#include <pugixml.hpp>
#include <vector>

using namespace e2eupload;

// A counter uploads a count file over FTP with explicit TLS; the program's main loop registers the counter
// in "PelmPull.xml" from the server's upload notice, and the file lies in the FTP root.
TEST(Upload, CountFileOverTlsRegistersTheCounter)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));

    const QString name = QStringLiteral("C_ABC_01_20200101_123456.txt");
    const QString source = program.File(QStringLiteral("upload-") + name);
    ASSERT_TRUE(testsupport::writeFile(source, "2020-01-01 00:00:00,1,2\r\n"));
    QByteArray curlOutput;
    ASSERT_TRUE(run(QStringLiteral("curl"),
        { "--silent", "--show-error", "--ssl-reqd", "--cacert", program.File("PelmCert.pem"), "--max-time", "30",
            "--user", "counter:" + setup.password, "-T", source,
            QStringLiteral("ftp://127.0.0.1:%1/%2").arg(setup.ftpPort).arg(name) },
        &curlOutput))
        << curlOutput.toStdString();

    const QString pull = program.File("PelmPull.xml");
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const QByteArray text = testsupport::readFile(pull);
            return text.contains("<Brindlecot:UniqueID Encryption=\"0\">ABC01</Brindlecot:UniqueID>");
        },
        30000))
        << testsupport::readFile(pull).toStdString();
    const QByteArray text = testsupport::readFile(pull);
    EXPECT_TRUE(text.contains("<Brindlecot:PelmZoneID Encryption=\"0\">AX</Brindlecot:PelmZoneID>"));
    EXPECT_TRUE(
        text.contains("<Brindlecot:PelmEntranceName Encryption=\"0\">Entrance 01</Brindlecot:PelmEntranceName>"));
    EXPECT_TRUE(QFileInfo::exists(program.File("FTP Server Root/" + name))
        || QFileInfo::exists(program.File("FTP Server Root/BC11Archive")));

    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

namespace {

// The counter of the full road: one site, one door, two intervals of one day.
const QString RoadSite = QStringLiteral("E2ESITE");
const QString RoadDevice = QStringLiteral("DOOR01");
const QString RoadSerial = QStringLiteral("SN4711");
const QString RoadFile = QStringLiteral("C_E2ESITE_DOOR01_20231124_163000.txt");
const QByteArray RoadLines = "E2ESITE,DOOR01,SN4711,2023-11-24,16:30,g,5,3\r\n"
                             "E2ESITE,DOOR01,SN4711,2023-11-24,16:45,g,7,2\r\n";

// One count event of the counter as it publishes it.
QByteArray countEvent(const char* direction)
{
    return QStringLiteral("{\"serialid\":\"%1\",\"time\":\"%2\",\"direction\":\"%3\",\"inside\":\"A\","
                          "\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"P1\",\"manufacturer\":\"Maker\"}")
        .arg(RoadSerial, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
            QLatin1String(direction))
        .toUtf8();
}

// Uploads the counter's count file with curl over explicit TLS, as the counter does.
bool uploadRoadFile(const ProgramUnderTest& program, const UploadSetup& setup)
{
    const QString source = program.File(QStringLiteral("upload-") + RoadFile);
    if (!testsupport::writeFile(source, RoadLines))
        return false;
    QByteArray curlOutput;
    const bool ok = run(QStringLiteral("curl"),
        { "--silent", "--show-error", "--ssl-reqd", "--cacert", program.File("PelmCert.pem"), "--max-time", "30",
            "--user", "counter:" + setup.password, "-T", source,
            QStringLiteral("ftp://127.0.0.1:%1/%2").arg(setup.ftpPort).arg(RoadFile) },
        &curlOutput);
    EXPECT_TRUE(ok) << curlOutput.toStdString();
    return ok;
}

// The two intervals of the count file, stored as they were counted. The program answers a count as stored
// once it is in its journal and brings it into the month archive a few seconds later.
void expectRoadCounts(const QString& dataFolder, const QString& site = RoadSite, const QString& device = RoadDevice)
{
    QString errorText;
    std::vector<StoredCount> counts;
    testsupport::waitFor(
        [&] {
            errorText.clear();
            counts = storedCounts(dataFolder, errorText, site, device);
            return counts.size() >= 2;
        },
        30000);
    ASSERT_EQ(counts.size(), 2u) << errorText.toStdString();
    EXPECT_EQ(counts[0].start, "2023-11-24T16:30:00");
    EXPECT_EQ(counts[0].end, "2023-11-24T16:45:00");
    EXPECT_EQ(counts[0].in, 5);
    EXPECT_EQ(counts[0].out, 3);
    EXPECT_EQ(counts[1].start, "2023-11-24T16:45:00");
    EXPECT_EQ(counts[1].end, "2023-11-24T17:00:00");
    EXPECT_EQ(counts[1].in, 7);
    EXPECT_EQ(counts[1].out, 2);
}

// Where the import puts the road file once its counts are stored.
QString roadMonthArchive(const ProgramUnderTest& program)
{
    return program.File(QStringLiteral("FTP Server Root/BC11Archive/C_E2ESITE_DOOR01_202311.zip"));
}

// The main loop's import of the road file: every tenth tick, then up to ten seconds for the uploads to settle.
// Once it is done, the counter's client file (which count events are counted against) is written.
testing::AssertionResult roadFileImported(const ProgramUnderTest& program)
{
    const QString uploaded = program.File(QStringLiteral("FTP Server Root/") + RoadFile);
    if (testsupport::waitFor(
            [&] { return !QFileInfo::exists(uploaded) && QFileInfo::exists(roadMonthArchive(program)); }, 90000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << program.Output().toStdString();
}

// The events, one a line, from one connection of mosquitto_pub with QoS 1: true when every one was
// acknowledged.
testing::AssertionResult publishBurst(
    const ProgramUnderTest& program, const UploadSetup& setup, const QByteArray& events)
{
    const QString burstFile = program.File(QStringLiteral("burst.txt"));
    if (!testsupport::writeFile(burstFile, events))
        return testing::AssertionFailure() << "cannot write " << burstFile.toStdString();
    QByteArray output;
    if (run(QStringLiteral("sh"),
            { "-c",
                QStringLiteral("mosquitto_pub -h 127.0.0.1 -p %1 -q 1 -t /GikenTrastem/PassernetAIO/%2/count -l < '%3'")
                    .arg(setup.mqttPort)
                    .arg(RoadSerial, burstFile) },
            &output))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << output.toStdString();
}

}

// The whole road of a counter's data through the running program: a count file uploaded over FTP with
// explicit TLS is registered, imported by the main loop into the day document of the month archive and
// moved into "BC11Archive"; count events published to the program's broker reach the counter's real-time
// totals; SIGTERM then ends the program cleanly.
TEST(Upload, CountFileAndCountEventsReachTheStore)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup, true));

    ASSERT_TRUE(uploadRoadFile(program, setup));

    ASSERT_TRUE(roadFileImported(program));
    const QString monthArchive = roadMonthArchive(program);

    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    expectRoadCounts(dataFolder);
    QString errorText;

    // The archive holds the file under its own name.
    {
        MonthlyArchive archive;
        ASSERT_TRUE(archive.open(monthArchive, false, errorText)) << errorText.toStdString();
        const auto entry = archive.find(RoadFile);
        ASSERT_TRUE(entry.has_value());
        QByteArray archived;
        ASSERT_TRUE(archive.read(*entry, archived, errorText)) << errorText.toStdString();
        EXPECT_EQ(archived, RoadLines);
    }

    const QByteArray pull = testsupport::readFile(program.File("PelmPull.xml"));
    EXPECT_TRUE(pull.contains("<Brindlecot:UniqueID Encryption=\"0\">E2ESITEDOOR01</Brindlecot:UniqueID>"))
        << pull.toStdString();
    EXPECT_TRUE(pull.contains("<Brindlecot:BC11SiteID Encryption=\"0\">E2ESITE</Brindlecot:BC11SiteID>"));
    EXPECT_TRUE(pull.contains("<Brindlecot:BC11DeviceID Encryption=\"0\">DOOR01</Brindlecot:BC11DeviceID>"));

    // Three crossings in and one out, published as the counter publishes them.
    const QDate firstDay = QDate::currentDate();
    for (const char* direction : { "IN", "IN", "OUT", "IN" }) {
        QByteArray output;
        ASSERT_TRUE(run(QStringLiteral("mosquitto_pub"),
            { "-h", "127.0.0.1", "-p", QString::number(setup.mqttPort), "-q", "1", "-t",
                QStringLiteral("/GikenTrastem/PassernetAIO/%1/count").arg(RoadSerial), "-m",
                QString::fromUtf8(countEvent(direction)) },
            &output))
            << output.toStdString();
    }
    const QString totals = dataFolder + QStringLiteral("RealTime/E2ESITE-DOOR01.pelmrt");
    EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(totals).trimmed().endsWith(",3,1"); }, 30000))
        << testsupport::readFile(totals).toStdString() << program.Output().toStdString();
    const QList<QByteArray> fields = testsupport::readFile(totals).trimmed().split(',');
    ASSERT_EQ(fields.size(), 3);
    // The stamp is of the day the events came (a run across midnight may see either day).
    const auto dayText = [](const QDate& day) { return day.toString(QStringLiteral("yyyyMMdd")).toLatin1(); };
    EXPECT_TRUE(fields[0].startsWith(dayText(firstDay)) || fields[0].startsWith(dayText(QDate::currentDate())))
        << fields[0].toStdString();

    // A burst from one connection: every event reaches the file exactly once, and the file stays so when
    // the program ends.
    QByteArray burst;
    for (int i = 0; i < 400; ++i)
        burst += countEvent(i % 2 == 0 ? "IN" : "OUT") + "\n";
    ASSERT_TRUE(publishBurst(program, setup, burst));
    EXPECT_TRUE(
        testsupport::waitFor([&] { return testsupport::readFile(totals).trimmed().endsWith(",203,201"); }, 30000))
        << testsupport::readFile(totals).toStdString();

    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
    EXPECT_TRUE(testsupport::readFile(totals).trimmed().endsWith(",203,201"))
        << testsupport::readFile(totals).toStdString();
    // What the program wrote reads in a strict reader of another program: settings, the backup, client
    // files, data messages and their month archives.
    QStringList written { dataFolder };
    for (const char* name : { "PelmPull.xml", "PelmPullBackup.xml", "PelmPush.xml", "PelmGlobal.xml" })
        written << program.File(QLatin1String(name));
    EXPECT_EQ(testsupport::strictXmlProblems(written), QString());
}

// An uploader that writes a temporary name and renames the file when it is complete: the program registers
// the counter and imports the file under its final name.
TEST(Upload, CountFileRenamedAfterUploadIsRegisteredAndImportedUnderItsFinalName)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));

    const QString source = program.File(QStringLiteral("upload-road.part"));
    ASSERT_TRUE(testsupport::writeFile(source, RoadLines));
    QByteArray curlOutput;
    ASSERT_TRUE(run(QStringLiteral("curl"),
        { "--silent", "--show-error", "--ssl-reqd", "--cacert", program.File("PelmCert.pem"), "--max-time", "30",
            "--user", "counter:" + setup.password, "-T", source, "-Q", "-RNFR road.part", "-Q", "-RNTO " + RoadFile,
            QStringLiteral("ftp://127.0.0.1:%1/road.part").arg(setup.ftpPort) },
        &curlOutput))
        << curlOutput.toStdString();

    ASSERT_TRUE(roadFileImported(program));
    EXPECT_FALSE(QFileInfo::exists(program.File(QStringLiteral("FTP Server Root/road.part"))));
    expectRoadCounts(program.File(QStringLiteral("DataStore/")));
    EXPECT_TRUE(testsupport::readFile(program.File("PelmPull.xml"))
                    .contains("<Brindlecot:UniqueID Encryption=\"0\">E2ESITEDOOR01</Brindlecot:UniqueID>"));
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// Closed while the main loop imports the count file (the import still lets the upload settle), the program
// ends cleanly without sitting out the import, and loses nothing: the file is either stored and archived
// or still waiting, and the next start imports it.
TEST(Upload, CloseDuringTheImportLosesNoCount)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));
    ASSERT_TRUE(uploadRoadFile(program, setup));

    // Registered by the tick that then looks for count files and starts the import.
    const QString pull = program.File("PelmPull.xml");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(pull).contains("E2ESITEDOOR01</Brindlecot:UniqueID>"); }, 30000));
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();

    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    if (!QFileInfo::exists(program.File(QStringLiteral("FTP Server Root/") + RoadFile))) {
        // The import had already begun to store: it finished before the program ended.
        EXPECT_TRUE(QFileInfo::exists(roadMonthArchive(program)));
        expectRoadCounts(dataFolder);
    }

    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(roadFileImported(program));
    expectRoadCounts(dataFolder);
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

namespace {

// One crossing in with QoS 1; true when the broker acknowledged it (mosquitto_pub ends well only after its PUBACK).
bool publishAcknowledged(const UploadSetup& setup)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
        { "-h", "127.0.0.1", "-p", QString::number(setup.mqttPort), "-q", "1", "-t",
            QStringLiteral("/GikenTrastem/PassernetAIO/%1/count").arg(RoadSerial), "-m",
            QString::fromUtf8(countEvent("IN")) });
    if (!pub.waitForFinished(30000)) {
        pub.kill();
        pub.waitForFinished(5000);
        return false;
    }
    return pub.exitStatus() == QProcess::NormalExit && pub.exitCode() == 0;
}

void switchMqtt(const ProgramUnderTest& program, bool on)
{
    Configuration push(ApplicationType::Push, program.Folder().path());
    push.WriteString(
        QStringLiteral("Server"), QStringLiteral("UseMQTT"), on ? QStringLiteral("Y") : QStringLiteral("N"));
    EXPECT_FALSE(push.Save());
}

}

// The file store, where a sensor meets it: every count event the broker acknowledged is in the counter's
// real-time totals exactly once, across MQTT switched off and on in PelmPush.xml (the counters loaded again)
// while a sensor keeps publishing, and across SIGTERM right after a burst was acknowledged.
TEST(Upload, CountEventsAcknowledgedAcrossAnMqttRestartAndTheExitAreCountedOnce)
{
    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup, true));
    ASSERT_TRUE(uploadRoadFile(program, setup));
    ASSERT_TRUE(roadFileImported(program));

    const QString totals = program.File(QStringLiteral("DataStore/RealTime/E2ESITE-DOOR01.pelmrt"));
    const auto totalIn = [&] {
        const QList<QByteArray> fields = testsupport::readFile(totals).trimmed().split(',');
        return fields.size() == 3 ? fields[1].toInt() : 0;
    };
    int acknowledged = 0;
    const auto publish = [&] {
        const bool taken = publishAcknowledged(setup);
        acknowledged += taken ? 1 : 0;
        return taken;
    };
    // The first event loads the counter the import registered.
    ASSERT_TRUE(testsupport::waitFor(publish, 30000));
    ASSERT_TRUE(testsupport::waitFor([&] { return totalIn() == acknowledged; }, 30000))
        << program.Output().toStdString();

    // The sensor publishes without a pause while the main loop stops MQTT and starts it again.
    switchMqtt(program, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return !publish(); }, 60000)) << program.Output().toStdString();
    switchMqtt(program, true);
    ASSERT_TRUE(testsupport::waitFor(publish, 60000)) << program.Output().toStdString();
    for (int i = 0; i < 10; ++i)
        publish();
    ASSERT_TRUE(testsupport::waitFor([&] { return totalIn() >= acknowledged; }, 30000));
    EXPECT_EQ(totalIn(), acknowledged);

    // A burst, all of it acknowledged when mosquitto_pub ends, and the program told to end at once.
    QByteArray burst;
    for (int i = 0; i < 300; ++i)
        burst += countEvent("IN") + "\n";
    ASSERT_TRUE(publishBurst(program, setup, burst));
    acknowledged += 300;
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
    EXPECT_EQ(totalIn(), acknowledged) << testsupport::readFile(totals).toStdString();
    const QList<QByteArray> fields = testsupport::readFile(totals).trimmed().split(',');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[2].toInt(), 0);
}

namespace {

// One counter's upload as its own system writes it: the FTP commands' encoding and that of the count file.
struct SensorUpload {
    const char* site; // UTF-8 here
    const char* device;
    const char* commandEncoding; // as Python names it
    enum class Content { Ansi, Utf8, Utf8WithMark } content;

    QString fileName() const
    {
        return QStringLiteral("C_%1_%2_20231124_163000.txt").arg(QString::fromUtf8(site), QLatin1String(device));
    }
    QByteArray body(int serial) const
    {
        const QString lines
            = QStringLiteral("%1,%2,SN%3,2023-11-24,16:30,g,5,3\r\n%1,%2,SN%3,2023-11-24,16:45,g,7,2\r\n")
                  .arg(QString::fromUtf8(site), QLatin1String(device))
                  .arg(serial);
        switch (content) {
        case Content::Ansi:
            return pelm::toAnsi(lines);
        case Content::Utf8:
            return lines.toUtf8();
        case Content::Utf8WithMark:
            return "\xEF\xBB\xBF" + lines.toUtf8();
        }
        return {};
    }
};

// Logs in once per upload with the upload's command encoding, over explicit TLS with protected data.
const char* const kEncodedUploads = R"PY(
import ftplib, ssl, sys
port, cafile, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rest = sys.argv[4:]
for i in range(0, len(rest), 3):
    encoding, name, path = rest[i:i + 3]
    ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=cafile), timeout=20, encoding=encoding)
    ftp.connect("127.0.0.1", port)
    ftp.login("counter", password)
    ftp.prot_p()
    with open(path, "rb") as body:
        ftp.storbinary("STOR " + name, body)
    ftp.quit()
    print("STORED", name)
)PY";

}

// Counters write their names as their system does: Windows-1252 (two sites that differ only outside ASCII),
// UTF-8 without a byte-order mark (inside and outside Windows-1252), and UTF-8 with one. Each counter is
// stored under the name it wrote, registered once, and its raw file is archived under that name.
TEST(Upload, CounterNamesOutsideAsciiArriveAsWritten)
{
    using Content = SensorUpload::Content;
    const SensorUpload uploads[] = {
        { "KÖLN", "K1", "cp1252", Content::Ansi },
        { "KÄLN", "K1", "cp1252", Content::Ansi },
        { "MÜNCHEN", "D1", "utf-8", Content::Utf8 },
        { "ŁÓDŹ", "L1", "utf-8", Content::Utf8 },
        { "МОСКВА", "M1", "utf-8", Content::Utf8 },
        { "ZÜRICH", "Z1", "utf-8", Content::Utf8WithMark },
    };

    ProgramUnderTest program;
    UploadSetup setup;
    ASSERT_TRUE(startServing(program, setup));

    QStringList arguments { QStringLiteral("-c"), QString::fromLatin1(kEncodedUploads), QString::number(setup.ftpPort),
        program.File("PelmCert.pem"), setup.password };
    int serial = 0;
    for (const SensorUpload& upload : uploads) {
        const QString source = program.File(QStringLiteral("upload-%1.txt").arg(++serial));
        ASSERT_TRUE(testsupport::writeFile(source, upload.body(serial)));
        arguments << QLatin1String(upload.commandEncoding) << upload.fileName() << source;
    }
    QByteArray output;
    ASSERT_TRUE(run(QStringLiteral("python3"), arguments, &output)) << output.toStdString();

    const QString root = program.File(QStringLiteral("FTP Server Root/"));
    const auto monthArchive = [&root](const SensorUpload& upload) {
        return root
            + QStringLiteral("BC11Archive/C_%1_%2_202311.zip")
                  .arg(QString::fromUtf8(upload.site), QLatin1String(upload.device));
    };
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return std::all_of(std::begin(uploads), std::end(uploads), [&](const SensorUpload& upload) {
                return !QFileInfo::exists(root + upload.fileName()) && QFileInfo::exists(monthArchive(upload));
            });
        },
        90000))
        << program.Output().toStdString()
        << QDir(root + QStringLiteral("BC11Archive")).entryList().join(' ').toStdString();

    const QString dataFolder = program.File(QStringLiteral("DataStore/"));
    const QByteArray pull = testsupport::readFile(program.File("PelmPull.xml"));
    serial = 0;
    for (const SensorUpload& upload : uploads) {
        ++serial;
        SCOPED_TRACE(upload.site);
        const QString site = QString::fromUtf8(upload.site);
        const QString device = QLatin1String(upload.device);
        expectRoadCounts(dataFolder, site, device);

        // The raw file, byte for byte, under the name the counter wrote.
        QString errorText;
        MonthlyArchive archive;
        ASSERT_TRUE(archive.open(monthArchive(upload), false, errorText)) << errorText.toStdString();
        const auto entry = archive.find(upload.fileName());
        ASSERT_TRUE(entry.has_value());
        QByteArray archived;
        ASSERT_TRUE(archive.read(*entry, archived, errorText)) << errorText.toStdString();
        EXPECT_EQ(archived, upload.body(serial));

        // One counter, with the ids of its lines and its file name alike.
        const QByteArray uniqueId = "<Brindlecot:UniqueID Encryption=\"0\">" + (site + device).toUtf8() + "<";
        EXPECT_EQ(pull.count(uniqueId), 1) << pull.toStdString();
        EXPECT_EQ(pull.count("<Brindlecot:BC11SiteID Encryption=\"0\">" + site.toUtf8() + "<"), 1);
    }
    EXPECT_EQ(pull.count("<Brindlecot:UniqueID "), qsizetype(std::size(uploads))) << pull.toStdString();

    // The uploader list gives each counter its own address line, under its own name.
    QStringList uploaders;
    QString listError;
    ASSERT_TRUE(UploaderListFile::ReadLines(program.File(UploaderListFile::FileName()), uploaders, listError));
    ASSERT_EQ(uploaders.size(), qsizetype(std::size(uploads))) << uploaders.join('\n').toStdString();
    for (const SensorUpload& upload : uploads) {
        const QString prefix
            = QStringLiteral("127.0.0.1,%1,%2,").arg(QString::fromUtf8(upload.site), QLatin1String(upload.device));
        EXPECT_EQ(uploaders.filter(prefix).size(), 1) << upload.site;
    }

    // No name anywhere lost a character to the replacement mark.
    QStringList names;
    for (const QString& folder : { root, dataFolder }) {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next();
    }
    EXPECT_FALSE(names.join(QLatin1Char('\n')).contains(QChar::ReplacementCharacter))
        << names.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// The file store on a data folder that fills up (a small file system of its own): count events the broker
// acknowledged while it had no room are kept, the operator is told once on standard error, and
// - once there is room again, each is in the counter's real-time totals, once, and that is said once too;
// - when the program is told to end before, its standard error says how many were not stored and why, and its
//   exit status says the exit failed.
TEST(Upload, CountEventsAcknowledgedWhileTheDataFolderIsFullAreStoredOnceOrSaidAtTheExit)
{
    for (const bool roomMade : { true, false }) {
        SCOPED_TRACE(roomMade ? "room made" : "SIGTERM while full");
        ProgramUnderTest program;
        testsupport::SmallFileSystem disk(program.File(QStringLiteral("DataStore")), 8192);
        if (!disk.mounted())
            GTEST_SKIP() << disk.Problem().toStdString();
        UploadSetup setup;
        ASSERT_TRUE(startServing(program, setup, true));
        ASSERT_TRUE(uploadRoadFile(program, setup));
        ASSERT_TRUE(roadFileImported(program));
        // The road file's counts are in their month archive, so the journal has nothing left to write.
        const QDir journal(program.File(QStringLiteral("DataStore/CountJournal")));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return journal.entryList({ QStringLiteral("*.pelmjournal") }, QDir::Files).isEmpty(); }, 60000));

        const QString totals = program.File(QStringLiteral("DataStore/RealTime/E2ESITE-DOOR01.pelmrt"));
        const auto totalIn = [&] {
            const QList<QByteArray> fields = testsupport::readFile(totals).trimmed().split(',');
            return fields.size() == 3 ? fields[1].toInt() : -1;
        };
        // The first event loads the counter the import registered; it has room.
        ASSERT_TRUE(testsupport::waitFor([&] { return publishAcknowledged(setup); }, 30000));
        ASSERT_TRUE(testsupport::waitFor([&] { return totalIn() == 1; }, 30000)) << program.Output().toStdString();

        ASSERT_TRUE(disk.fill(QStringLiteral("filler")));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(publishAcknowledged(setup)) << i;
        QByteArray output;
        const auto said = [&](const char* text) {
            output += program.Output();
            return output.contains(text);
        };
        const char* const cannotWrite = "The real-time totals cannot be written in ";
        EXPECT_TRUE(testsupport::waitFor([&] { return said(cannotWrite); }, 30000)) << output.toStdString();
        EXPECT_TRUE(output.contains("No space left on device")) << output.toStdString();
        EXPECT_EQ(totalIn(), 1);

        if (roomMade) {
            ASSERT_TRUE(QFile::remove(program.File(QStringLiteral("DataStore/filler"))));
            EXPECT_TRUE(testsupport::waitFor([&] { return totalIn() >= 11; }, 30000)) << output.toStdString();
            const char* const writtenAgain = "10 count event(s) that waited are stored.";
            EXPECT_TRUE(testsupport::waitFor([&] { return said(writtenAgain); }, 30000)) << output.toStdString();
            EXPECT_EQ(program.StopWith(SIGTERM), 0);
            output += program.Output();
            EXPECT_EQ(totalIn(), 11) << testsupport::readFile(totals).toStdString();
            // Each said once, however often the write was tried meanwhile; nothing lost at the exit.
            EXPECT_EQ(output.count(cannotWrite), 1) << output.toStdString();
            EXPECT_EQ(output.count(writtenAgain), 1) << output.toStdString();
            EXPECT_FALSE(output.contains("not stored")) << output.toStdString();
        } else {
            EXPECT_EQ(program.StopWith(SIGTERM), 1);
            output += program.Output();
            EXPECT_TRUE(output.contains("10 count event(s) not stored: the real-time totals could not be written in "))
                << output.toStdString();
            EXPECT_TRUE(output.contains("RealTime/: No space left on device")) << output.toStdString();
            EXPECT_EQ(output.count(cannotWrite), 1) << output.toStdString();
            // What the exit said it lost is what the file lacks.
            EXPECT_EQ(totalIn(), 1) << testsupport::readFile(totals).toStdString();
        }
    }
}
