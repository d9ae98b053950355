/*
 * Exercises PelmFTPServerClass end to end. The fixture stores FTP server settings and a whitelist
 * through the collection config manager. It builds the server with handlers that collect every
 * event and debug text, then drives real curl, python ftplib and lftp clients against it on a free
 * loopback port. runPeer runs each client as a child process and polls for its end, so the server
 * on this thread can answer in the meantime. Assertions read back the uploaded files, the uploader
 * list file and the collected events, whose message prefixes show what the server did. Settings
 * must be written before Start, Restart or Configure, because the server picks them up at those
 * calls.
 */
#include "collection/PelmFTPServerClass.h"

#include "CollectTestSupport.h"
#include "collection/CollectionDefaults.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/FtpServerNotice.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/UploaderListFile.h"
#include "core/Configuration.h"
#include "net/ftp/FtpServer.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <pugixml.hpp>

namespace {

// One login is used for every session. The password mixes letter case so that an upper-cased
// attempt in RefusedLogins must fail, and expectNoPasswordAnywhere searches event texts for it
// verbatim.
const QString kUser = QStringLiteral("root");
const QString kPassword = QStringLiteral("Secret-Pass1");

// exitCode stays -1 when the child fails to start, times out or crashes, so every test that
// compares it with 0 treats all three as a failed client.
struct PeerResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs a real client while the GUI thread keeps serving the server; bounded by its own time-out.
PeerResult runPeer(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    PeerResult result;
    // A child that never starts yields -1 and empty output without waiting for the time-out.
    if (!process.waitForStarted(10000))
        return result;
    // On time-out the child is killed and briefly reaped so no client outlives the test, and the
    // result keeps its -1.
    if (!testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // Merged channels put stderr in output too, so assertion messages carry the client's own error
    // text.
    result.output = process.readAll();
    // A crash is mapped to -1 so it can never pass for success, whatever exit code the platform
    // reports.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// Each test gets a fresh port, root folder and settings. server, events and debugTexts are shared
// between the helpers and the handlers installed by make.
class FtpThreadTest : public ::testing::Test {
protected:
    // The upload source is 300 lines of "1,2,3\r\n" (2100 bytes), named like a counter file so
    // that uploads under its own name classify as kind 30. The settings start active with an empty
    // whitelist, which admits any address.
    void SetUp() override
    {
        port = testsupport::freePort();
        rootFolder = program.file(QStringLiteral("upload root"));
        uploadSource = program.file(QStringLiteral("C_SITE1_DEV2_20231124_1.txt"));
        ASSERT_TRUE(testsupport::writeFile(uploadSource, QByteArray("1,2,3\r\n").repeated(300)));
        writeSettings(true, {});
    }

    // Members are destroyed in reverse order, so events and debugTexts would go before server.
    // Resetting the server here stops it while its handlers still have live containers to write
    // the stopping events into.
    void TearDown() override { server.reset(); }

    // Each call replaces the stored settings and whitelist; the server only sees them on its next
    // Start, Restart or Configure.
    void writeSettings(bool active, const QStringList& whiteList, const QString& passPhrase = QString(),
        const QString& password = kPassword)
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = active;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(port);
        settings.Username = kUser;
        settings.Password = password;
        settings.RootDirectory = rootFolder;
        // These are bare names; the TLS fixture writes files of exactly these names into the
        // program folder, where the server must find them.
        settings.SslCertFile = certFile;
        settings.SslPrivKeyFile = keyFile;
        // An empty pass phrase is what lets the TLS tests rely on the install's default pass
        // phrase.
        settings.SslPassPhrase = passPhrase;
        // The test expects both write methods to return false here.
        ASSERT_FALSE(manager.WriteFTPServerSettings(settings));
        ASSERT_FALSE(manager.WriteFTPServerWhiteList(whiteList));
    }

    // Builds the server without starting it. Every event is checked to come from this very object
    // with Code 2025 and Source 1301 before it is kept.
    void make()
    {
        server = std::make_unique<PelmFTPServerClass>(QStringLiteral("PelmView"));
        PelmFTPServerClass* made = server.get();
        // The raw pointer is captured so the handler can compare identities without owning the
        // server.
        server->OnEvent = [this, made](PelmFTPServerClass& sender, const PelmFTPServerEvent& event) {
            EXPECT_EQ(&sender, made);
            EXPECT_EQ(event.Code, 2025);
            EXPECT_EQ(event.Source, 1301);
            events.push_back(event);
        };
        // Debug texts are appended in arrival order, which
        // AcceptedUploadIsAnnouncedAndRecordsTheUploader compares one by one with events.
        server->OnDebugText = [this](PelmFTPServerClass&, const QString& text) { debugTexts.append(text); };
    }

    // Start returns before the worker is up, so Running is polled for up to 10 s. isActive is
    // checked as well because a running thread can have its listener off, as
    // InactiveSettingKeepsTheThreadRunningWithTheServerOff shows.
    void startAndWaitListening()
    {
        make();
        server->Start();
        ASSERT_TRUE(testsupport::waitFor([&] { return server->Running.load(); }, 10000));
        ASSERT_TRUE(server->Server().isActive());
    }

    // Returns the first event whose message starts with prefix. The pointer addresses an element
    // of events, so it is only usable until events is next appended to or cleared.
    const PelmFTPServerEvent* find(const QString& prefix) const
    {
        for (const auto& event : events) {
            if (event.Message.startsWith(prefix))
                return &event;
        }
        return nullptr;
    }

    bool hasEvent(const QString& prefix) const { return find(prefix) != nullptr; }

    PeerResult curlUpload(const QString& password, const QStringList& extra = {}, const QString& name = QString())
    {
        QStringList args { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
            QStringLiteral("--user"), kUser + QLatin1Char(':') + password, QStringLiteral("-T"), uploadSource };
        // Extra options go before the URL so they apply to this transfer.
        args += extra;
        args << QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(name);
        return runPeer(QStringLiteral("curl"), args);
    }

    // This is where an upload under the source's own name lands in the current root folder.
    QString uploadedPath() const { return QDir(rootFolder).filePath(QStringLiteral("C_SITE1_DEV2_20231124_1.txt")); }

    // Both texts a handler receives are searched; the PASS command must appear only as "PASS
    // ****".
    void expectNoPasswordAnywhere() const
    {
        for (const auto& event : events) {
            EXPECT_FALSE(event.Message.contains(kPassword)) << event.Message.toStdString();
            EXPECT_FALSE(event.ClientText.contains(kPassword));
        }
    }

    // What the server's notices for the message log said, in order.
    QStringList notices() const
    {
        // Only events carrying the notice prefix count, and the prefix is cut off so tests compare
        // the bare sentence.
        QStringList texts;
        for (const auto& event : events) {
            if (event.Message.startsWith(FtpServerNotice::EventPrefix))
                texts << event.Message.mid(FtpServerNotice::EventPrefix.size());
        }
        return texts;
    }

    // Per-test program folder; the default and fallback root, the pull file and the defaults file
    // are all derived from it.
    collecttest::ProgramFolder program;
    // Chosen in SetUp. RestartFollowsTheSettings changes it before rewriting the settings so that
    // Restart moves to a new port.
    quint16 port = 0;
    QString rootFolder;
    QString certFile = QStringLiteral("PelmCert.pem");
    QString keyFile = QStringLiteral("PelmKey.pem");
    QString uploadSource;
    std::unique_ptr<PelmFTPServerClass> server;
    // Filled only through OnEvent, in the order the server sent the events.
    std::vector<PelmFTPServerEvent> events;
    QStringList debugTexts;
};

} // namespace

// GetFileType returns the kind and fills site and device through the out-parameters. Starting them
// at "old" proves they are overwritten with empty strings when the name is not a counter file.
TEST(PelmFTPServerClassStatic, FileKindsAndIds)
{
    struct Case {
        const char* name;
        int kind;
        const char* site;
        const char* device;
    };
    // Expected kinds, with 0 for anything rejected. The counter prefix and the DF prefix must be
    // upper case, the date must be plain digits, and a DF name needs its ".txt" suffix.
    const Case cases[] = {
        { "C_SITE1_DEV2_20231124_1.txt", 30, "SITE1", "DEV2" },
        { "C_SITE1_DEV2_2023_11_24.txt", 0, "", "" },
        { "C_S_D_20231124_1.txt", 0, "", "" },
        { "c_SITE1_DEV2_20231124_1.txt", 0, "", "" },
        { "C_A_B_123456789012345_1.txt", 30, "A", "B" },
        { "DF12345678.txt", 36, "", "" },
        { "DF1234567", 0, "", "" },
        { "df12345678.txt", 0, "", "" },
        { "readme.txt", 0, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString site = QStringLiteral("old");
        QString device = QStringLiteral("old");
        // Trace: "C_SITE1_DEV2_20231124_1.txt" gives 30 with site "SITE1" and device "DEV2";
        // "DF12345678.txt" gives 36 with both ids empty.
        EXPECT_EQ(PelmFTPServerClass::GetFileType(QString::fromLatin1(c.name), site, device), c.kind);
        EXPECT_EQ(site, QString::fromLatin1(c.site));
        EXPECT_EQ(device, QString::fromLatin1(c.device));
    }
}

// Checks IsWhiteListed directly, without a client. Empty lists admit all, wildcard and plain parts
// compare as numbers, ranges include both ends, and the client address is trimmed and may be
// IPv4-mapped IPv6.
TEST_F(FtpThreadTest, WhiteListEntriesOfTheThreeKinds)
{
    struct Case {
        QStringList list;
        const char* address;
        bool passes;
    };
    const QList<Case> cases = {
        { {}, "8.8.8.8", true },
        { { "", "" }, "8.8.8.8", true },
        { { "192.168.1.*" }, "192.168.1.77", true },
        { { "192.168.1.*" }, "192.168.2.77", false },
        { { "192.168.1.*" }, "192.168.001.77", true },
        { { "192.168.1.*" }, " 192.168.1.77 ", true },
        { { "192.168.x.*" }, "192.168.1.77", false },
        { { "10.0.0.1-10.0.0.20" }, "10.0.0.20", true },
        { { "10.0.0.1-10.0.0.20" }, "10.0.0.21", false },
        { { "10.0.0.1-10.0.0.20" }, "10.0.0.0", false },
        { { "200.1.1.1-200.1.1.9" }, "200.1.1.5", true },
        { { "10.0.0.*-20" }, "10.0.0.5", false },
        { { "10.0.0.*-20" }, "10.0.0.*-20", true },
        { { "127.0.0.1" }, "127.0.0.1", true },
        { { "", "127.0.0.2" }, "127.0.0.1", false },
        { { "1.2.3.4", "127.0.0.*" }, "127.0.0.1", true },
        // A range written high end first means the addresses between its ends.
        { { "127.0.0.20-127.0.0.1" }, "127.0.0.1", true },
        { { "127.0.0.20-127.0.0.1" }, "127.0.0.20", true },
        { { "127.0.0.20-127.0.0.1" }, "127.0.0.21", false },
        // Parts compare as numbers in a plain address too.
        { { "010.1.1.1" }, "10.1.1.1", true },
        { { "010.1.1.1" }, "10.1.1.2", false },
        // A wildcard has no meaning in a range: such an entry matches nothing (and is said at start).
        { { "127.0.0.*-127.0.0.9" }, "127.0.0.5", false },
        // An IPv4 client of a server that listens on IPv6 and IPv4 alike.
        { { "127.0.0.1" }, "::ffff:127.0.0.1", true },
        { { "127.0.0.*" }, "::ffff:127.0.0.9", true },
    };
    // One server serves all cases; Configure after each write is what makes the new list take
    // effect.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        writeSettings(true, c.list);
        server->Configure();
        EXPECT_EQ(server->IsWhiteListed(QString::fromLatin1(c.address)), c.passes) << c.list.join(u'|').toStdString();
    }
}

// The server is constructed after SetUp stored another root, yet RootDirectory shows the program's
// default. So construction alone does not read the FTP settings, and Username stays empty.
TEST_F(FtpThreadTest, ConstructionKeepsDefaultsAndMakesTheConfiguredStorage)
{
    make();
    EXPECT_EQ(server->RootDirectory(), program.path() + QStringLiteral("FTP Server Root"));
    EXPECT_TRUE(server->Username().isEmpty());
    EXPECT_FALSE(server->Running.load());
    EXPECT_EQ(server->Storage(), nullptr);
    EXPECT_EQ(server->ApplicationName(), QStringLiteral("PelmView"));
    server.reset();

    {
        // Storage exists only when the global configuration's General/Handler is 1; the block ends
        // the Configuration object before the second server is built.
        Configuration global(-1, program.path());
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 1);
    }
    make();
    EXPECT_NE(server->Storage(), nullptr);
}

// The FileRX notice has the form "FileRX,<client>,<full stored path>,<kind>" at level 0. The
// uploader list gets one CRLF-ended line beginning "<client>,<site>,<device>,".
TEST_F(FtpThreadTest, AcceptedUploadIsAnnouncedAndRecordsTheUploader)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    EXPECT_TRUE(hasEvent(QStringLiteral("FTP Server is starting on port %1").arg(port)));
    const PeerResult result = curlUpload(kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();

    EXPECT_EQ(testsupport::readFile(uploadedPath()), testsupport::readFile(uploadSource));
    const PelmFTPServerEvent* notice = find(QStringLiteral("FileRX,"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->Message, QStringLiteral("FileRX,127.0.0.1,") + uploadedPath() + QStringLiteral(",30"));
    EXPECT_EQ(notice->Level, 0);
    EXPECT_TRUE(notice->ClientText.contains(QStringLiteral("127.0.0.1")));

    // The list is checked byte for byte, so exactly one "\n" proves one line was added for one
    // upload.
    const QByteArray list = testsupport::readFile(UploaderListFile::FilePath());
    EXPECT_TRUE(list.startsWith("127.0.0.1,SITE1,DEV2,")) << list.toStdString();
    EXPECT_TRUE(list.endsWith("\r\n"));
    EXPECT_EQ(list.count('\n'), 1);

    EXPECT_TRUE(hasEvent(QStringLiteral("Client Connect: 127.0.0.1")));
    EXPECT_TRUE(hasEvent(QStringLiteral("Client Command: PASS **** = ")));
    EXPECT_TRUE(hasEvent(QStringLiteral("Answer To Client: 127.0.0.1 220 Pelm FTP Server Ready")));
    expectNoPasswordAnywhere();
    // The viewer's log gets every event's text, in the same order.
    ASSERT_EQ(debugTexts.size(), qsizetype(events.size()));
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(debugTexts.at(qsizetype(i)), events[i].Message);
}

// Only counter files touch the uploader list. A DF file is announced as kind 36, and any other
// name gives a level 3 UnknownFileType event with the bare name, although the file is still
// stored.
TEST_F(FtpThreadTest, OtherUploadsAreAnnouncedByKindAndLeaveTheListAlone)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    ASSERT_EQ(curlUpload(kPassword, {}, QStringLiteral("DF12345678.txt")).exitCode, 0);
    ASSERT_EQ(curlUpload(kPassword, {}, QStringLiteral("notes.txt")).exitCode, 0);
    const QString df = QDir(rootFolder).filePath(QStringLiteral("DF12345678.txt"));
    EXPECT_TRUE(hasEvent(QStringLiteral("FileRX,127.0.0.1,") + df + QStringLiteral(",36")));
    const PelmFTPServerEvent* unknown = find(QStringLiteral("UnknownFileType,"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Message, QStringLiteral("UnknownFileType,127.0.0.1,notes.txt"));
    EXPECT_EQ(unknown->Level, 3);
    EXPECT_TRUE(QFileInfo::exists(QDir(rootFolder).filePath(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(QFileInfo::exists(UploaderListFile::FilePath()));
}

// Many uploaders write a temporary name and rename the file when it is complete: the notice and the uploader
// list see the final name, so the main loop registers and imports the file under it.
TEST_F(FtpThreadTest, UploadRenamedWhenCompleteIsAnnouncedUnderItsFinalName)
{
    // The upload goes in as upload.part, classified as unknown, and RNTO then produces the FileRX
    // notice and the list line under the final counter name.
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // curl's "-Q -CMD" commands go after the transfer.
    const PeerResult result = curlUpload(kPassword,
        { QStringLiteral("-Q"), QStringLiteral("-RNFR upload.part"), QStringLiteral("-Q"),
            QStringLiteral("-RNTO C_SITE1_DEV2_20231124_1.txt") },
        QStringLiteral("upload.part"));
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();

    EXPECT_EQ(testsupport::readFile(uploadedPath()), testsupport::readFile(uploadSource));
    EXPECT_FALSE(QFileInfo::exists(QDir(rootFolder).filePath(QStringLiteral("upload.part"))));
    // The temporary name is announced as what it is; the final one as the count file it is.
    EXPECT_TRUE(hasEvent(QStringLiteral("UnknownFileType,127.0.0.1,upload.part")));
    const PelmFTPServerEvent* notice = find(QStringLiteral("FileRX,"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->Message, QStringLiteral("FileRX,127.0.0.1,") + uploadedPath() + QStringLiteral(",30"));
    EXPECT_TRUE(testsupport::readFile(UploaderListFile::FilePath()).startsWith("127.0.0.1,SITE1,DEV2,"));
    EXPECT_TRUE(hasEvent(QStringLiteral("Client Command: RNTO C_SITE1_DEV2_20231124_1.txt = ")));

    // A folder renamed is no upload.
    const std::size_t before = events.size();
    ASSERT_EQ(
        runPeer(QStringLiteral("curl"),
            { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("--user"),
                kUser + QLatin1Char(':') + kPassword, QStringLiteral("-Q"),
                QStringLiteral("MKD C_SITE1_DEV3_20231124_1"), QStringLiteral("-Q"),
                QStringLiteral("RNFR C_SITE1_DEV3_20231124_1"), QStringLiteral("-Q"),
                QStringLiteral("RNTO C_SITE1_DEV3_20231124_2.txt"), QStringLiteral("ftp://127.0.0.1:%1/").arg(port) })
            .exitCode,
        0);
    for (std::size_t i = before; i < events.size(); ++i)
        EXPECT_FALSE(events[i].Message.startsWith(QLatin1String("FileRX,"))) << events[i].Message.toStdString();
}

// The name still counts as a counter upload and is announced, but the ids are refused at level 3
// and no list line is written.
TEST_F(FtpThreadTest, CounterIdsThatCannotServeInAPathAreNotRecorded)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // A comma in the site id would add a field to the list's line.
    ASSERT_EQ(curlUpload(kPassword, {}, QStringLiteral("C_S,X_DEV2_20231124_1.txt")).exitCode, 0);
    EXPECT_TRUE(hasEvent(QStringLiteral("FileRX,127.0.0.1,")));
    const PelmFTPServerEvent* refusal = find(QStringLiteral("Counter id refused"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->Level, 3);
    EXPECT_FALSE(QFileInfo::exists(UploaderListFile::FilePath()));
}

// Each case rewrites the settings, restarts and clears events, so find sees only this case's
// refusal. Refusals carry level 3 and no client text, and the password check is case sensitive.
TEST_F(FtpThreadTest, RefusedLogins)
{
    struct Case {
        const char* name;
        QStringList whiteList;
        QString password;
        QString expected;
    };
    const QList<Case> cases = {
        { "not whitelisted", { QStringLiteral("10.1.1.*") }, kPassword,
            QStringLiteral("Excluded by whitelist: 127.0.0.1 user=root") },
        { "wrong password", {}, QStringLiteral("wrong"), QStringLiteral("Incorrect user/pass: 127.0.0.1 user=root") },
        { "password in other letter case", {}, kPassword.toUpper(),
            QStringLiteral("Incorrect user/pass: 127.0.0.1 user=root") },
    };
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        writeSettings(true, c.whiteList);
        // Restart returns whether the server came back on; it is expected to be true for each
        // active setting.
        ASSERT_TRUE(server->Restart());
        const PeerResult result = curlUpload(c.password);
        EXPECT_NE(result.exitCode, 0);
        const PelmFTPServerEvent* refusal = find(c.expected);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->Message, c.expected);
        EXPECT_EQ(refusal->Level, 3);
        EXPECT_TRUE(refusal->ClientText.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(uploadedPath()));
        EXPECT_FALSE(QFileInfo::exists(UploaderListFile::FilePath()));
        expectNoPasswordAnywhere();
    }
}

// The whitelist forms against a real client on 127.0.0.1: a range written high end first and a plain address
// with leading zeros admit it; a range with a wildcard admits nobody, and the server says so when it starts.
TEST_F(FtpThreadTest, WhiteListFormsAgainstARealClient)
{
    struct Case {
        const char* entry;
        bool admitted;
    };
    const Case cases[] = {
        { "127.0.0.20-127.0.0.1", true },
        { "127.000.000.001", true },
        { "127.0.0.2-127.0.0.9", false },
        { "127.0.0.*-127.0.0.9", false },
    };
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // Each case restarts with one entry and deletes the previous upload, so that file existence
    // reflects this case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        events.clear();
        QFile::remove(uploadedPath());
        writeSettings(true, { QString::fromLatin1(c.entry) });
        ASSERT_TRUE(server->Restart());
        const PeerResult result = curlUpload(kPassword);
        EXPECT_EQ(result.exitCode == 0, c.admitted) << result.output.toStdString();
        EXPECT_EQ(QFileInfo::exists(uploadedPath()), c.admitted);
        // Only the wildcard range must raise the start notice, exactly once per restart.
        const bool matchesNothing = QLatin1String(c.entry).contains(u'*');
        EXPECT_EQ(notices().filter(QStringLiteral("can match no address")).size(), matchesNothing ? 1 : 0)
            << notices().join(u'|').toStdString();
        if (matchesNothing) {
            EXPECT_TRUE(notices().value(0).startsWith(
                QStringLiteral("The FTP whitelist entry 127.0.0.*-127.0.0.9 can match no address")));
        }
    }
}

// A sensor tries again and again; the message log hears of a refused address once, and again only after the
// whitelist changed. The FTP/MQTT debug window still sees every attempt.
TEST_F(FtpThreadTest, WhiteListRefusalIsSaidOncePerAddressUntilTheWhiteListChanges)
{
    // attempts counts the per-login refusal events, while countSaid counts the notice. Trace: 3
    // refused uploads give 3 attempts and 1 notice; a restart with the same list adds an attempt
    // but no notice; a new list plus 2 uploads brings the notice count to 2 and attempts to 6.
    writeSettings(true, { QStringLiteral("10.1.1.*") });
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    const QString said = QStringLiteral("The FTP Server turned away a login from 127.0.0.1 (user root): the address is "
                                        "not on the FTP whitelist");
    const auto countSaid = [&] { return notices().filter(said).size(); };
    const auto attempts = [&] {
        return std::count_if(events.begin(), events.end(), [](const PelmFTPServerEvent& e) {
            return e.Message == QStringLiteral("Excluded by whitelist: 127.0.0.1 user=root");
        });
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(curlUpload(kPassword).exitCode, 0);
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(countSaid(), 1);

    // Configured again with the same list: not said again.
    ASSERT_TRUE(server->Restart());
    EXPECT_NE(curlUpload(kPassword).exitCode, 0);
    EXPECT_EQ(countSaid(), 1);

    // Another list that still leaves it out: said once more.
    writeSettings(true, { QStringLiteral("10.2.2.*") });
    ASSERT_TRUE(server->Restart());
    EXPECT_NE(curlUpload(kPassword).exitCode, 0);
    EXPECT_NE(curlUpload(kPassword).exitCode, 0);
    EXPECT_EQ(countSaid(), 2);
    EXPECT_EQ(attempts(), 6);
    expectNoPasswordAnywhere();
}

// What the server cannot take as stored is said when it starts, naming the key or folder and what it runs on
// instead; a password is never shown.
TEST_F(FtpThreadTest, StartSaysWhatItRunsOnInsteadOfWhatIsStored)
{
    // A root folder that can be neither found nor created: uploads go to the program's own root folder.
    ASSERT_TRUE(testsupport::writeFile(program.file(QStringLiteral("not a folder")), "x"));
    // A plain file named "not a folder" sits where a folder would be needed, so "not a
    // folder/share" can be neither found nor created.
    const QString stored = program.path() + QStringLiteral("not a folder/share");
    rootFolder = stored;
    writeSettings(true, {});
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    const QString fallback = program.path() + QStringLiteral("FTP Server Root");
    // Start reports asynchronously, so the notice is awaited before it is compared whole.
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices().isEmpty(); }, 10000));
    EXPECT_EQ(notices(),
        QStringList { QStringLiteral("The FTP root folder ") + stored
            + QStringLiteral(" stored in PelmPull.xml can be neither found nor created. The FTP Server stores uploads "
                             "in ")
            + fallback + QStringLiteral(" instead, until it is started again with the folder in reach.") });
    // RootDirectory reports the fallback actually in use, not the stored path.
    EXPECT_EQ(server->RootDirectory(), fallback);

    // A section emptied by hand at the password: the keys from there on are at their defaults, and named.
    events.clear();
    rootFolder = program.file(QStringLiteral("upload root"));
    writeSettings(true, {});
    {
        // Blanks the stored password in the pull file by hand. The notice then names Password,
        // SslCertFile, SslPrivKeyFile, SslPassPhrase and RootDirectory, but none of Active,
        // Address, Port or Username, and it masks both secrets as ****.
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file(program.pullFile().toLocal8Bit().constData()));
        document.document_element()
            .child("Brindlecot:PelmCollect")
            .child("Brindlecot:FTPServer")
            .child("Brindlecot:Password")
            .text()
            .set("");
        ASSERT_TRUE(document.save_file(program.pullFile().toLocal8Bit().constData()));
    }
    ASSERT_TRUE(server->Restart());
    // Unlike Start, Restart is expected to have sent its notice by the time it returns, so no wait
    // is needed.
    ASSERT_EQ(notices().size(), 1);
    EXPECT_EQ(notices().at(0),
        QStringLiteral("The FTP server settings in PelmPull.xml could not be read whole (Brindlecot:Password holds no "
                       "value). The FTP Server runs on these values instead: Password ****, SslCertFile PelmCert.pem, "
                       "SslPrivKeyFile PelmKey.pem, SslPassPhrase ****, RootDirectory ")
            + fallback + QStringLiteral(". Correct them in the FTP Server settings (Dizuruz Units, FTP Server)."));

    // Settings that read whole say nothing.
    events.clear();
    writeSettings(true, {});
    ASSERT_TRUE(server->Restart());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'|').toStdString();
    EXPECT_EQ(server->RootDirectory(), rootFolder);

    // Switched off, the server stores nothing: a root folder out of reach is not worth a word...
    rootFolder = stored;
    // The stored root is unreachable and the wildcard range would normally be reported, yet an
    // inactive server must stay silent on both.
    writeSettings(false, { QStringLiteral("127.0.0.*-127.0.0.9") });
    EXPECT_FALSE(server->Restart());
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'|').toStdString();
    // ...but a file that cannot be read, which is why it is off, is.
    ASSERT_TRUE(testsupport::writeFile(program.pullFile(), "<Brindlecot:PelmConfig><half"));
    EXPECT_FALSE(server->Restart());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().at(0).startsWith(QStringLiteral("The FTP server settings in PelmPull.xml could not be read "
                                                          "whole (")));
    EXPECT_TRUE(notices().at(0).contains(
        QStringLiteral("The FTP Server runs on these values instead: Active N, Address 0.0.0.0, Port ftp, Username "
                       "root, Password ****,")))
        << notices().at(0).toStdString();
}

// Without the defaults file the settings hold no password; an empty login must not open the server.
TEST_F(FtpThreadTest, NoPasswordConfiguredRefusesEveryLogin)
{
    // The defaults file is either removed now or was already absent; without it no default
    // password fills the gap.
    ASSERT_TRUE(QFile::remove(CollectionDefaults::FilePath()) || !QFileInfo::exists(CollectionDefaults::FilePath()));
    writeSettings(true, {}, QString(), QString());
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // Both an empty and the usual password are refused with the same reason, and nothing is
    // stored.
    for (const QString& password : { QString(), kPassword }) {
        events.clear();
        EXPECT_NE(curlUpload(password).exitCode, 0);
        EXPECT_TRUE(hasEvent(
            QStringLiteral("Login refused: no password is set in the FTP server settings: 127.0.0.1 user=root")));
        EXPECT_FALSE(QFileInfo::exists(uploadedPath()));
    }
}

// The holder binds the port first, so the worker's listen fails. The thread ends with a level 3
// "SslFtpServerException," event quoting the system's reason.
TEST_F(FtpThreadTest, PortInUseEndsTheThreadWithTheReason)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), port));
    make();
    server->Start();
    ASSERT_TRUE(server->WaitUntilFinished(10000));
    EXPECT_FALSE(server->Running.load());
    const PelmFTPServerEvent* failure = find(QStringLiteral("SslFtpServerException,"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->Message.contains(QStringLiteral("Address already in use"))) << failure->Message.toStdString();
    EXPECT_EQ(failure->Level, 3);
    EXPECT_TRUE(failure->ClientText.isEmpty());

    // A restart from the GUI thread once the port is free switches it on, with the worker gone.
    holder.close();
    EXPECT_TRUE(server->Restart());
    EXPECT_TRUE(server->Running.load());
    EXPECT_EQ(curlUpload(kPassword).exitCode, 0);
}

// After Restart with a new port the old port must be free again, which the probe proves by binding
// it.
TEST_F(FtpThreadTest, RestartFollowsTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    const quint16 firstPort = port;

    port = testsupport::freePort();
    writeSettings(true, {});
    EXPECT_TRUE(server->Restart());
    EXPECT_EQ(server->Server().listeningPort(), port);
    EXPECT_TRUE(hasEvent(QStringLiteral("FTP Server is stopping")));
    EXPECT_EQ(curlUpload(kPassword).exitCode, 0);
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), firstPort));
    probe.close();

    // Switched off by the settings: the worker ends by itself, the server stays off.
    writeSettings(false, {});
    // With the settings off, Restart reports false and the worker finishes on its own within 5 s.
    EXPECT_FALSE(server->Restart());
    EXPECT_FALSE(server->Running.load());
    ASSERT_TRUE(server->WaitUntilFinished(5000));
    EXPECT_FALSE(server->Server().isActive());

    // And on again from the GUI thread, without a worker.
    writeSettings(true, {});
    EXPECT_TRUE(server->Restart());
    EXPECT_TRUE(server->Running.load());
    EXPECT_EQ(curlUpload(kPassword).exitCode, 0);
}

// Unlike Restart with the setting off, a Start with it off leaves the thread alive but not
// listening. It is still running after 300 ms and ends only through Terminate.
TEST_F(FtpThreadTest, InactiveSettingKeepsTheThreadRunningWithTheServerOff)
{
    writeSettings(false, {});
    make();
    server->Start();
    ASSERT_TRUE(testsupport::waitFor([&] { return server->Running.load(); }, 10000));
    EXPECT_FALSE(server->Server().isActive());
    EXPECT_FALSE(server->WaitUntilFinished(300));
    server->Terminate();
    EXPECT_TRUE(server->WaitUntilFinished(5000));
    EXPECT_FALSE(server->Running.load());
}

// The Python client writes the marker only after login, so the test knows a session is open before
// terminating. It exits 0 once a NOOP fails because the server closed the connection, and 3 if the
// connection is still open after 60 s.
TEST_F(FtpThreadTest, TerminationWhileAClientIsConnected)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // A logged-in client that keeps its control connection open until the server closes it.
    const QString script = QStringLiteral("import ftplib, sys, time\n"
                                          "f = ftplib.FTP()\n"
                                          "f.connect('127.0.0.1', %1, timeout=10)\n"
                                          "f.login('%2', '%3')\n"
                                          "open(sys.argv[1], 'w').write('in')\n"
                                          "end = time.monotonic() + 60\n"
                                          "while time.monotonic() < end:\n"
                                          "    try:\n"
                                          "        f.voidcmd('NOOP')\n"
                                          "    except Exception:\n"
                                          "        print('closed'); sys.exit(0)\n"
                                          "    time.sleep(0.05)\n"
                                          "sys.exit(3)\n")
                               .arg(port)
                               .arg(kUser, kPassword);
    const QString marker = program.file(QStringLiteral("logged-in"));
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, marker });
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(marker); }, 15000));
    // Exactly one control connection is open when Terminate is called.
    ASSERT_EQ(server->Server().clientCount(), 1);

    server->Terminate();
    ASSERT_TRUE(server->WaitUntilFinished(5000));
    EXPECT_FALSE(server->Running.load());
    EXPECT_FALSE(server->Server().isActive());
    EXPECT_TRUE(hasEvent(QStringLiteral("FTP Server is stopping")));
    ASSERT_TRUE(testsupport::waitFor([&] { return client.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
}

// Destroying a listening server must return and release the port; the probe binding it proves the
// release.
TEST_F(FtpThreadTest, DestroyingARunningThreadDoesNotHang)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    server.reset();
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), port));
}

// Terminate directly after Start must stop the worker before it announces starting or opens the
// port.
TEST_F(FtpThreadTest, TerminatedDuringTheStartDelayNeverOpensThePort)
{
    make();
    server->Start();
    server->Terminate();
    ASSERT_TRUE(server->WaitUntilFinished(5000));
    EXPECT_FALSE(hasEvent(QStringLiteral("FTP Server is starting")));
    EXPECT_FALSE(server->Running.load());
}

// Adds a self-signed certificate to the plain fixture for AUTH TLS tests.
class FtpThreadTlsTest : public FtpThreadTest {
protected:
    // A throw-away certificate whose key is locked with the install's default pass phrase.
    void makeCertificate()
    {
        // openssl reads the phrase from the environment through "env:", which keeps it off the
        // command line. It uses the install default because the fixture stores no pass phrase of
        // its own.
        const QString phrase = CollectionDefaults::TlsPassPhrase();
        ASSERT_FALSE(phrase.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELM_TEST_PHRASE"), phrase);
        // The key and certificate get the fixture's certFile and keyFile names in the program
        // folder; key generation gets 60 s instead of the default 30 s.
        const PeerResult result = runPeer(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-keyout"), program.file(QStringLiteral("PelmKey.pem")), QStringLiteral("-out"),
                program.file(QStringLiteral("PelmCert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-passout"),
                QStringLiteral("env:PELM_TEST_PHRASE") },
            60000, environment);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    }
};

// curl with --ssl-reqd insists on TLS and -k accepts the self-signed certificate. ftplib then
// uploads a second counter over protected data, so the list must hold two lines in upload order.
TEST_F(FtpThreadTlsTest, CurlAndFtplibUploadOverAuthTlsWithTheDefaultPassPhrase)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificate());
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    EXPECT_TRUE(server->Server().isTlsAvailable()) << server->Server().tlsError().toStdString();

    const PeerResult curl = curlUpload(kPassword, { QStringLiteral("--ssl-reqd"), QStringLiteral("-k") });
    ASSERT_EQ(curl.exitCode, 0) << curl.output.toStdString();
    EXPECT_TRUE(hasEvent(QStringLiteral("Client Command: AUTH ")));
    EXPECT_TRUE(hasEvent(QStringLiteral("FileRX,127.0.0.1,") + uploadedPath() + QStringLiteral(",30")));

    const QString script = QStringLiteral(
        "import ftplib, ssl, sys\n"
        "ctx = ssl.create_default_context(); ctx.check_hostname = False; ctx.verify_mode = ssl.CERT_NONE\n"
        "f = ftplib.FTP_TLS(context=ctx, timeout=10)\n"
        "f.connect('127.0.0.1', %1)\n"
        "f.login('%2', '%3')\n"
        "f.prot_p()\n"
        "f.storbinary('STOR C_SITE9_DEV9_20231124_1.txt', open(sys.argv[1], 'rb'))\n"
        "f.quit()\n")
                               .arg(port)
                               .arg(kUser, kPassword);
    const PeerResult ftplib = runPeer(QStringLiteral("python3"), { QStringLiteral("-c"), script, uploadSource });
    ASSERT_EQ(ftplib.exitCode, 0) << ftplib.output.toStdString();
    EXPECT_EQ(testsupport::readFile(QDir(rootFolder).filePath(QStringLiteral("C_SITE9_DEV9_20231124_1.txt"))),
        testsupport::readFile(uploadSource));
    QStringList lines;
    QString error;
    ASSERT_TRUE(UploaderListFile::ReadLines(UploaderListFile::FilePath(), lines, error));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("127.0.0.1,SITE1,DEV2,")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("127.0.0.1,SITE9,DEV9,")));
    expectNoPasswordAnywhere();
}

TEST_F(FtpThreadTlsTest, LftpUploadsWithProtectedData)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificate());
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    // lftp is forced onto TLS for both control and data, and retries and time-outs are capped so a
    // failure ends well within runPeer's limit.
    const QString commands
        = QStringLiteral("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate no; "
                         "set net:max-retries 1; set net:timeout 10; open -u %1,%2 -p %3 127.0.0.1; put %4; bye")
              .arg(kUser, kPassword)
              .arg(port)
              .arg(uploadSource);
    const PeerResult lftp = runPeer(QStringLiteral("lftp"), { QStringLiteral("-c"), commands });
    ASSERT_EQ(lftp.exitCode, 0) << lftp.output.toStdString();
    EXPECT_EQ(testsupport::readFile(uploadedPath()), testsupport::readFile(uploadSource));
    EXPECT_TRUE(hasEvent(QStringLiteral("Client Command: PROT P = ")));
    EXPECT_TRUE(hasEvent(QStringLiteral("FileRX,127.0.0.1,") + uploadedPath() + QStringLiteral(",30")));
    expectNoPasswordAnywhere();
}

// The certificate and key are optional: left empty they mean the default files in the program folder, and
// the keys after them are still read (uploads land in the operator's root folder, not the default one).
TEST_F(FtpThreadTlsTest, EmptyCertificateAndKeyMeanTheDefaultFiles)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificate());
    certFile.clear();
    keyFile.clear();
    writeSettings(true, {});
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    EXPECT_TRUE(server->Server().isTlsAvailable()) << server->Server().tlsError().toStdString();
    EXPECT_EQ(server->RootDirectory(), rootFolder);
    const PeerResult curl = curlUpload(kPassword, { QStringLiteral("--ssl-reqd"), QStringLiteral("-k") });
    ASSERT_EQ(curl.exitCode, 0) << curl.output.toStdString();
    EXPECT_EQ(testsupport::readFile(uploadedPath()), testsupport::readFile(uploadSource));
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'|').toStdString();
}

// No certificate exists here, so a client that demands TLS fails while a plain one still uploads.
TEST_F(FtpThreadTlsTest, MissingCertificateRefusesTlsAndServesPlainFtp)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    EXPECT_FALSE(server->Server().isTlsAvailable());
    EXPECT_NE(curlUpload(kPassword, { QStringLiteral("--ssl-reqd"), QStringLiteral("-k") }).exitCode, 0);
    EXPECT_EQ(curlUpload(kPassword).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(uploadedPath()));
}

// The import looks where the server stored count files: the root it serves now first, then a root it served
// before the settings changed and any folder below a root that a counter uploaded into.
TEST_F(FtpThreadTest, UploadFoldersFollowTheRootAndTheUploads)
{
    ASSERT_NO_FATAL_FAILURE(startAndWaitListening());
    const QString firstRoot = pelm::includeTrailingDelimiter(rootFolder);
    EXPECT_EQ(server->UploadFolders(), QStringList { firstRoot });
    ASSERT_EQ(curlUpload(kPassword).exitCode, 0);
    EXPECT_EQ(server->UploadFolders(), QStringList { firstRoot });

    rootFolder = program.file(QStringLiteral("second root"));
    writeSettings(true, {});
    ASSERT_TRUE(server->Restart());
    const QString secondRoot = pelm::includeTrailingDelimiter(rootFolder);
    EXPECT_EQ(server->UploadFolders(), QStringList({ secondRoot, firstRoot }));

    const PeerResult result = curlUpload(
        kPassword, { QStringLiteral("--ftp-create-dirs") }, QStringLiteral("sub/C_SITE1_DEV2_20231124_1.txt"));
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_EQ(server->UploadFolders(), QStringList({ secondRoot, secondRoot + QStringLiteral("sub/"), firstRoot }));
}
