// The server's answers to exact command lines from a client driven by the test: login, bounds,
// confinement, data connection rules, the open-upload registry, activation and TLS set-up.
#include "FtpTestSupport.h"

#include "platform/EventPump.h"
#include "platform/OpenUploads.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <iterator>

using namespace ftptest;

namespace {

// One row for runTable: the command line to send and the three-digit reply code expected.
struct CommandCase {
    const char* line;
    const char* code;
};

class FtpServerTest : public ::testing::Test {
protected:
    // Every test needs the shared test certificate. Tests start the server themselves, so they can
    // change settings first.
    void SetUp() override { ASSERT_TRUE(testCertificate().ok); }

    // Starts the harness server, connects, expects the banner and logs in as the harness user. An
    // ASSERT inside this void helper returns only from the helper, so the calling test carries on
    // after a failure here.
    void startAndLogin(RawClient& client)
    {
        ASSERT_TRUE(h.start()) << h.server.lastError().toStdString();
        ASSERT_TRUE(client.connectTo(h.port));
        ASSERT_EQ(client.readAnswer(), QStringLiteral("220 Pelm FTP Server Ready"));
        ASSERT_TRUE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
    }

    // Compares only the reply code, so the wording of a reply may change without failing the test;
    // a failure message shows the full reply.
    void runTable(RawClient& client, const std::vector<CommandCase>& cases)
    {
        for (const auto& c : cases) {
            const QString answer = client.command(c.line);
            EXPECT_EQ(answerCode(answer), QString::fromLatin1(c.code)) << c.line << " -> " << answer.toStdString();
        }
    }

    ServerHarness h;
};

TEST_F(FtpServerTest, BannerFirstAndConnectEvent)
{
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    EXPECT_EQ(client.readAnswer(), QStringLiteral("220 Pelm FTP Server Ready"));
    // By the time the banner has arrived, exactly one connect event has been recorded, naming the
    // client's address. The banner is also the first answer the harness logged.
    ASSERT_EQ(h.connects.size(), 1);
    EXPECT_TRUE(h.connects.first().contains(QStringLiteral("127.0.0.1"))) << h.connects.first().toStdString();
    ASSERT_FALSE(h.answers.isEmpty());
    EXPECT_EQ(h.answers.first(), QStringLiteral("220 Pelm FTP Server Ready"));
}

TEST_F(FtpServerTest, CommandsBeforeLogin)
{
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    // Before login, file commands get 530. Unknown or malformed keywords get 500, including one
    // with digits, an over-long keyword and an empty line. PASS, PBSZ and PROT out of order get
    // 503, and an unsupported AUTH mechanism gets 504. SYST, NOOP in either case, OPTS UTF8 and
    // FEAT work without a login, while OPTS for anything else gets 501.
    runTable(client,
        {
            { "LIST", "530" },
            { "STOR x.txt", "530" },
            { "CWD /", "530" },
            { "XYZZ", "500" },
            { "SITE CHMOD 777 x", "500" },
            { "A1B2", "500" },
            { "TOOLONGKEYWORD x", "500" },
            { "", "500" },
            { "PASS nothing-before", "503" },
            { "PBSZ 0", "503" },
            { "PROT P", "503" },
            { "AUTH KERBEROS_V4", "504" },
            { "SYST", "215" },
            { "NOOP", "200" },
            { "noop", "200" },
            { "OPTS UTF8 ON", "200" },
            { "OPTS MLST type", "501" },
            { "FEAT", "211" },
        });
    // FEAT answers with several lines. Each feature is searched for with its leading space, and
    // the reply must close with the 211 End line.
    const QString feat = client.command("FEAT");
    for (const char* feature :
        { " AUTH TLS", " AUTH SSL", " PBSZ", " PROT", " EPSV", " EPRT", " PASV", " SIZE", " MDTM", " UTF8" })
        EXPECT_TRUE(feat.contains(QLatin1String(feature))) << feature;
    EXPECT_TRUE(feat.endsWith(QLatin1String("211 End")));
}

TEST_F(FtpServerTest, LoginRefusedAndPasswordNeverShown)
{
    const QString wrong = QStringLiteral("Wr0ng-Secret-77");
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    // USER answers 331 for any name, even the upper-case one later, so a wrong name only shows at
    // PASS.
    EXPECT_EQ(answerCode(client.command("USER sensor")), QStringLiteral("331"));
    EXPECT_EQ(client.command("PASS " + wrong.toUtf8()), QStringLiteral("530 Login incorrect."));
    // The password is case sensitive, the name too.
    EXPECT_EQ(answerCode(client.command("USER sensor")), QStringLiteral("331"));
    // The upper-cased password is the second refusal, and LIST after it shows that no session was
    // opened.
    EXPECT_EQ(answerCode(client.command("PASS " + ServerHarness::kPassword.toUpper().toUtf8())), QStringLiteral("530"));
    EXPECT_EQ(answerCode(client.command("LIST")), QStringLiteral("530"));
    // The third refusal ends the connection.
    EXPECT_EQ(answerCode(client.command("USER SENSOR")), QStringLiteral("331"));
    EXPECT_EQ(answerCode(client.command("PASS " + ServerHarness::kPassword.toUtf8())), QStringLiteral("530"));
    EXPECT_TRUE(client.waitDisconnected());

    // Only the masked PASS form appears in the command log.
    EXPECT_TRUE(h.commands.contains(QStringLiteral("PASS ****")));
    // Every recorded line is searched for the wrong password, and case-insensitively for the real
    // one, so neither spelling leaves the server through logs or events.
    for (const QString& line : h.everything()) {
        EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
        EXPECT_FALSE(line.contains(ServerHarness::kPassword, Qt::CaseInsensitive)) << line.toStdString();
    }
    // The disconnect event may arrive after the client has seen the close, hence the wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return h.disconnects.size() == 1; }));
}

TEST_F(FtpServerTest, WithoutAuthenticatorEveryLoginIsRefused)
{
    // With no authenticator set, even the correct name and password are refused.
    h.server.setAuthenticator(nullptr);
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    EXPECT_FALSE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
}

TEST_F(FtpServerTest, AuthenticatorThatThrowsRefusesAndReports)
{
    // An exception from the authenticator turns into a refused login and exactly one error event
    // that carries the exception's message.
    h.server.setAuthenticator(
        [](const pelm::ftp::FtpClientInfo&, const QString&, const QString&) -> pelm::ftp::FtpAuthResult {
            throw std::runtime_error("settings unreadable");
        });
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    EXPECT_FALSE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
    ASSERT_EQ(h.errors.size(), 1);
    EXPECT_TRUE(h.errors.first().contains(QStringLiteral("settings unreadable")));
}

TEST_F(FtpServerTest, LongCommandLinesAreRefusedAndTheSessionGoesOn)
{
    RawClient client;
    startAndLogin(client);
    // 5000 bytes with a line end exceed the bound on line length. The reply is the fixed refusal,
    // and the next command is served normally.
    EXPECT_EQ(client.command(QByteArray(5000, 'A')), QStringLiteral("500 Command line too long."));
    EXPECT_EQ(answerCode(client.command("NOOP")), QStringLiteral("200"));
    // A megabyte without a line end: one refusal, nothing kept, then normal service.
    for (int i = 0; i < 16; ++i)
        client.sendRaw(QByteArray(64 * 1024, 'B'));
    EXPECT_EQ(client.readAnswer(), QStringLiteral("500 Command line too long."));
    // This CRLF ends the over-long line. PWD must then be answered on its own, which shows that
    // none of the megabyte was joined to it.
    client.sendRaw("\r\n");
    EXPECT_EQ(answerCode(client.command("PWD")), QStringLiteral("257"));
    // A line just under the bound is an ordinary (unknown) command.
    EXPECT_EQ(answerCode(client.command("SIZE " + QByteArray(4000, 'c'))), QStringLiteral("550"));
}

TEST_F(FtpServerTest, FoldersAndNames)
{
    RawClient client;
    startAndLogin(client);
    // Names may hold spaces: MKD sub dir makes one folder, and a second MKD fails. CWD into a
    // missing folder fails. The first CDUP returns to the root, and a second CDUP there fails
    // because it would leave home. TYPE E and MODE B are refused with 504.
    runTable(client,
        {
            { "PWD", "257" },
            { "MKD sub dir", "257" },
            { "MKD sub dir", "550" },
            { "CWD sub dir", "250" },
            { "CWD nothing-here", "550" },
            { "CDUP", "250" },
            { "CDUP", "550" },
            { "TYPE I", "200" },
            { "TYPE A", "200" },
            { "TYPE E", "504" },
            { "MODE S", "200" },
            { "MODE B", "504" },
            { "STRU F", "200" },
        });
    EXPECT_TRUE(QFileInfo(h.root + QStringLiteral("sub dir")).isDir());
    // A double quote in a name is doubled inside the quoted path of the 257 reply, so the name a"b
    // is reported as "/a""b".
    EXPECT_EQ(client.command("MKD a\"b"), QStringLiteral("257 \"/a\"\"b\" created."));
    // An absolute path with a trailing slash is accepted, and the slash does not appear in the
    // later PWD.
    EXPECT_EQ(client.command("CWD /sub dir/"), QStringLiteral("250 Directory successfully changed."));
    EXPECT_EQ(client.command("PWD"), QStringLiteral("257 \"/sub dir\" is the current directory."));
    EXPECT_EQ(answerCode(client.command("CWD /")), QStringLiteral("250"));

    // SIZE takes a relative, an absolute and a dotted path alike, and all three resolve to the
    // same 5-byte file.
    testsupport::writeFile(h.root + QStringLiteral("inside.txt"), "12345");
    EXPECT_EQ(client.command("SIZE inside.txt"), QStringLiteral("213 5"));
    EXPECT_EQ(client.command("SIZE /inside.txt"), QStringLiteral("213 5"));
    EXPECT_EQ(client.command("SIZE sub dir/../inside.txt"), QStringLiteral("213 5"));
    // MDTM gives the modification time in UTC as yyyyMMddhhmmss, compared with what QFileInfo
    // reports for the same file.
    const QString mdtm = client.command("MDTM inside.txt");
    EXPECT_EQ(mdtm,
        QStringLiteral("213 ")
            + QFileInfo(h.root + QStringLiteral("inside.txt"))
                  .lastModified()
                  .toUTC()
                  .toString(QStringLiteral("yyyyMMddhhmmss")));
    // SIZE and DELE refuse folders with 550. DELE removes a file, and a second DELE finds nothing.
    EXPECT_EQ(answerCode(client.command("SIZE sub dir")), QStringLiteral("550"));
    EXPECT_EQ(answerCode(client.command("DELE inside.txt")), QStringLiteral("250"));
    EXPECT_FALSE(QFile::exists(h.root + QStringLiteral("inside.txt")));
    EXPECT_EQ(answerCode(client.command("DELE inside.txt")), QStringLiteral("550"));
    EXPECT_EQ(answerCode(client.command("DELE sub dir")), QStringLiteral("550"));
}

// Clients send names in UTF-8 or in the ANSI code page, whatever OPTS UTF8 says: valid UTF-8 is taken as
// UTF-8, anything else byte for byte as Windows-1252, so a name never loses a character to the replacement
// mark. The same holds for the login.
TEST_F(FtpServerTest, NamesAndLoginsInUtf8OrTheAnsiCodePage)
{
    const QString user = QString::fromUtf8("Zähler");
    const QString password = QString::fromUtf8("Pässwort€");
    QStringList logins;
    // The authenticator records each decoded name and accepts only the exact Unicode name and
    // password, so a login passes only when both were decoded as intended.
    h.server.setAuthenticator([&](const pelm::ftp::FtpClientInfo&, const QString& name, const QString& given) {
        logins << name;
        pelm::ftp::FtpAuthResult result;
        result.accepted = name == user && given == password;
        result.homeFolder = h.root;
        return result;
    });
    ASSERT_TRUE(h.start()) << h.server.lastError().toStdString();
    // The same login is sent twice, once as single-byte code page bytes and once as UTF-8, and
    // both must reach the authenticator as the same name.
    for (const QByteArray& login :
        { QByteArray("Z\xE4hler\nP\xE4sswort\x80"), QByteArray("Z\xC3\xA4hler\nP\xC3\xA4sswort\xE2\x82\xAC") }) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(h.port));
        client.readAnswer();
        // The name and the password are split at the newline.
        const QList<QByteArray> parts = login.split('\n');
        EXPECT_EQ(answerCode(client.command("USER " + parts[0])), QStringLiteral("331"));
        EXPECT_EQ(answerCode(client.command("PASS " + parts[1])), QStringLiteral("230")) << login.toHex().toStdString();
    }
    EXPECT_EQ(logins, QStringList({ user, user }));

    RawClient client;
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    ASSERT_TRUE(client.login(user, password));
    struct Case {
        QByteArray sent;
        const char* stored; // UTF-8
    };
    // Each row pairs the bytes sent with the folder name expected on disk, written in UTF-8 in the
    // source. The last row is not valid UTF-8, so its expected name comes from the byte-for-byte
    // fallback.
    const Case cases[] = {
        { "K\xD6LN", "KÖLN" },
        { "K\xC4LN", "KÄLN" },
        { "M\xC3\x9CNCHEN", "MÜNCHEN" },
        { "\xC5\x81\xC3\x93\x44\xC5\xB9", "ŁÓDŹ" },
        { "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "МОСКВА" },
        { "K\xC3", "KÃ" },
    };
    // MKD must create exactly the expected name, and CWD with the same bytes must find it again,
    // so every command decodes names the same way.
    for (const Case& c : cases) {
        EXPECT_EQ(answerCode(client.command("MKD " + c.sent)), QStringLiteral("257")) << c.stored;
        EXPECT_TRUE(QFileInfo(h.root + QString::fromUtf8(c.stored)).isDir()) << c.stored;
        EXPECT_EQ(answerCode(client.command("CWD " + c.sent)), QStringLiteral("250")) << c.stored;
        EXPECT_EQ(answerCode(client.command("CDUP")), QStringLiteral("250")) << c.stored;
    }
    // There is one folder per row, so no two sendings collapsed into the same name.
    EXPECT_EQ(QDir(h.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), qsizetype(std::size(cases)));
    for (const QString& name : QDir(h.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.contains(QChar::ReplacementCharacter)) << name.toStdString();
}

TEST_F(FtpServerTest, PathsNeverLeaveTheHomeFolder)
{
    // link and linkfile lead to the outside folder, dangling points at a path never created, and
    // innerlink leads to a folder inside home.
    ASSERT_TRUE(QFile::link(h.outside, h.root + QStringLiteral("link")));
    ASSERT_TRUE(QFile::link(h.outside + QStringLiteral("secret.txt"), h.root + QStringLiteral("linkfile")));
    ASSERT_TRUE(QFile::link(h.folder.path() + QStringLiteral("nowhere"), h.root + QStringLiteral("dangling")));
    QDir().mkpath(h.root + QStringLiteral("in"));
    ASSERT_TRUE(QFile::link(h.root + QStringLiteral("in"), h.root + QStringLiteral("innerlink")));

    RawClient client;
    startAndLogin(client);
    // From the root, .. and absolute paths outside home are refused. Links that lead out are
    // refused whether used as a folder, a file or a path prefix. A dangling link counts as
    // missing, and a backslash in a name is refused. Every one of these is answered 550.
    runTable(client,
        {
            { "CWD ..", "550" },
            { "CWD ../..", "550" },
            { "CWD /../outside", "550" },
            { "CWD /etc", "550" },
            { "CWD link", "550" },
            { "SIZE ../outside/secret.txt", "550" },
            { "SIZE ../../etc/passwd", "550" },
            { "SIZE /etc/passwd", "550" },
            { "MDTM link/secret.txt", "550" },
            { "SIZE linkfile", "550" },
            { "SIZE dangling", "550" },
            { "MKD ../evil", "550" },
            { "MKD link/evil", "550" },
            { "MKD a\\b", "550" },
            { "DELE ../outside/secret.txt", "550" },
            { "DELE linkfile", "550" },
            { "DELE link/secret.txt", "550" },
            { "PWD", "257" },
            // A link that stays inside is followed.
            { "CWD innerlink", "250" },
            { "CWD /", "250" },
        });

    // Each of these commands gets a fresh passive data connection first, so the 550 comes from the
    // path check and not from a missing data connection.
    const std::vector<QByteArray> uploads = { "STOR ../../x.txt", "STOR ../outside/x.txt", "STOR /etc/x.txt",
        "STOR link/x.txt", "STOR linkfile", "STOR dangling", "APPE ../outside/secret.txt", "RETR ../outside/secret.txt",
        "RETR linkfile", "LIST ../outside", "NLST link" };
    for (const QByteArray& line : uploads) {
        auto data = client.openPassive();
        ASSERT_TRUE(data) << line.constData();
        EXPECT_EQ(answerCode(client.command(line)), QStringLiteral("550")) << line.constData();
    }
    // No upload reached the validator, nothing new appeared outside home, the secret kept its
    // content, and no write through dangling created its target.
    EXPECT_TRUE(h.validated.isEmpty());
    EXPECT_EQ(
        QDir(h.outside).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList { QStringLiteral("secret.txt") });
    EXPECT_EQ(testsupport::readFile(h.outside + QStringLiteral("secret.txt")), QByteArray("not for clients\n"));
    EXPECT_FALSE(QFile::exists(h.folder.path() + QStringLiteral("x.txt")));
    EXPECT_FALSE(QFile::exists(h.folder.path() + QStringLiteral("nowhere")));
    // Refusals are logged with the phrase path refused.
    EXPECT_FALSE(h.logs.filter(QStringLiteral("path refused")).isEmpty());

    // The listing shows what is inside and hides links that lead out.
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("NLST")), QStringLiteral("150"));
    ASSERT_TRUE(testsupport::waitFor([&] { return data->state() == QAbstractSocket::UnconnectedState; }));
    // The listing is complete once the server has closed the data connection. It holds in and
    // innerlink but not link, linkfile or dangling, and sorting takes the listing order out of the
    // comparison.
    QStringList names = QString::fromUtf8(data->readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    names.sort();
    EXPECT_EQ(names, (QStringList { QStringLiteral("in"), QStringLiteral("innerlink") }));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
}

TEST_F(FtpServerTest, PassiveAnswersTheAddressTheClientReached)
{
    RawClient client;
    // The server listens on every address, yet PASV must name the address the client actually
    // reached, 127.0.0.1.
    ASSERT_TRUE(h.start(true, QStringLiteral("0.0.0.0")));
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    ASSERT_TRUE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
    const QString pasv = client.command("PASV");
    EXPECT_TRUE(pasv.startsWith(QLatin1String("227 Entering Passive Mode (127,0,0,1,"))) << pasv.toStdString();
    const QString epsv = client.command("EPSV");
    // The EPSV reply carries only the port, between ||| and |.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^229 .*\\(\\|\\|\\|\\d+\\|\\)$")).match(epsv).hasMatch())
        << epsv.toStdString();
    // EPSV 2 asks for IPv6 and gets 522. After EPSV ALL, PASV and PORT are refused with 503 for
    // the rest of the session.
    EXPECT_EQ(answerCode(client.command("EPSV 2")), QStringLiteral("522"));
    EXPECT_EQ(answerCode(client.command("EPSV ALL")), QStringLiteral("200"));
    EXPECT_EQ(answerCode(client.command("PASV")), QStringLiteral("503"));
    EXPECT_EQ(answerCode(client.command("PORT 127,0,0,1,200,10")), QStringLiteral("503"));
}

TEST_F(FtpServerTest, ActiveModeOnlyToTheClientItself)
{
    RawClient client;
    startAndLogin(client);
    // PORT and EPRT to any host other than the client's own address get 500; the IPv6 loopback
    // counts as another host here, since the client came over 127.0.0.1. Malformed arguments get
    // 501: port zero, a number over 255, too few numbers, an unknown protocol, an IPv6 address
    // under protocol 1, or a missing leading delimiter. The port 200,10 stands for 200 * 256 + 10
    // = 51210, the same port as the EPRT row, which uses ! as its delimiter.
    runTable(client,
        {
            { "PORT 10,0,0,1,4,1", "500" },
            { "PORT 192,168,1,20,200,10", "500" },
            { "EPRT |1|10.0.0.1|1025|", "500" },
            { "EPRT |2|::1|1025|", "500" },
            { "PORT 127,0,0,1,0,0", "501" },
            { "PORT 127,0,0,1,256,1", "501" },
            { "PORT 127,0,0,1,4", "501" },
            { "PORT garbage", "501" },
            { "EPRT |1|127.0.0.1|0|", "501" },
            { "EPRT |3|127.0.0.1|1025|", "501" },
            { "EPRT |1|::1|1025|", "501" },
            { "EPRT 1|127.0.0.1|1025", "501" },
            { "PORT 127,0,0,1,200,10", "200" },
            { "EPRT !1!127.0.0.1!51210!", "200" },
        });
    // Four rows named another host, so four such log lines are expected.
    EXPECT_EQ(h.logs.filter(QStringLiteral("to another host refused")).size(), 4);
    // No data connection was prepared by the refused commands.
    EXPECT_EQ(answerCode(client.command("PORT 10,0,0,1,4,1")), QStringLiteral("500"));
    EXPECT_EQ(answerCode(client.command("LIST")), QStringLiteral("425"));
}

TEST_F(FtpServerTest, UploadIsRegisteredWhileItsDataConnectionIsOpen)
{
    RawClient client;
    startAndLogin(client);
    const QString path = h.root + QStringLiteral("C_SITE1_DEV2_20231124_1.txt");
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    // STOR resolves the path and passes the local path to the validator before answering 150.
    EXPECT_EQ(client.command("STOR C_SITE1_DEV2_20231124_1.txt"), QStringLiteral("150 Ok to send data."));
    EXPECT_EQ(h.validated, QStringList { path });
    data->write("first half,");
    data->flush();
    // The file grows as data arrives. While the data connection is open, the path is listed in
    // OpenUploads and no upload event has fired yet.
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(path) == "first half,"; }));
    EXPECT_TRUE(pelm::OpenUploads::contains(path));
    EXPECT_TRUE(h.uploads.isEmpty());
    data->write("second half\r\n");
    // Closing the data connection ends the transfer. It answers 226, takes the path out of the
    // registry and fires one complete upload event of 24 bytes: the 11 and 13 bytes written.
    data->disconnectFromHost();
    EXPECT_EQ(client.readAnswer(), QStringLiteral("226 Transfer complete."));
    EXPECT_FALSE(pelm::OpenUploads::contains(path));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("first half,second half\r\n"));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_TRUE(h.uploads.first().complete);
    EXPECT_EQ(h.uploads.first().bytes, 24);

    // APPE adds to the end.
    data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("APPE C_SITE1_DEV2_20231124_1.txt")), QStringLiteral("150"));
    data->write("more");
    data->disconnectFromHost();
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("first half,second half\r\nmore"));
}

TEST_F(FtpServerTest, UploadCutOffLeavesTheRegistry)
{
    RawClient client;
    startAndLogin(client);
    const QString path = h.root + QStringLiteral("cut.txt");
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("STOR cut.txt")), QStringLiteral("150"));
    data->write("partial");
    ASSERT_TRUE(testsupport::waitFor([&] { return testsupport::readFile(path) == "partial"; }));
    EXPECT_TRUE(pelm::OpenUploads::contains(path));
    // Aborting the control socket, not the data socket, ends the session. The disconnect event,
    // the removal from the registry and an incomplete upload event all follow.
    client.socket().abort();
    ASSERT_TRUE(testsupport::waitFor([&] { return h.disconnects.size() == 1; }));
    EXPECT_FALSE(pelm::OpenUploads::contains(path));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().complete);
}

TEST_F(FtpServerTest, AbortDuringUpload)
{
    RawClient client;
    startAndLogin(client);
    const QString path = h.root + QStringLiteral("aborted.txt");
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("STOR aborted.txt")), QStringLiteral("150"));
    data->write("some");
    ASSERT_TRUE(testsupport::waitFor([&] { return pelm::OpenUploads::contains(path); }));
    // ABOR during a transfer answers 426 for the transfer and then 226 for the ABOR itself, and
    // the upload counts as incomplete. Later, with nothing running, ABOR gets 225.
    EXPECT_EQ(answerCode(client.command("ABOR")), QStringLiteral("426"));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
    EXPECT_FALSE(pelm::OpenUploads::contains(path));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().complete);
    EXPECT_EQ(answerCode(client.command("NOOP")), QStringLiteral("200"));
    EXPECT_EQ(answerCode(client.command("ABOR")), QStringLiteral("225"));
}

TEST_F(FtpServerTest, UploadRefusedByTheValidator)
{
    // refuseUploads makes the harness validator say no. STOR gets 553 and no file is created, yet
    // the validator still saw the resolved local path.
    h.refuseUploads = true;
    RawClient client;
    startAndLogin(client);
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("STOR refused.txt")), QStringLiteral("553"));
    EXPECT_FALSE(QFile::exists(h.root + QStringLiteral("refused.txt")));
    EXPECT_EQ(h.validated, QStringList { h.root + QStringLiteral("refused.txt") });
}

TEST_F(FtpServerTest, CommandsSentDuringATransferWaitForIt)
{
    RawClient client;
    startAndLogin(client);
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("STOR queued.txt")), QStringLiteral("150"));
    // Two commands sent while the upload runs are held until the transfer ends, and their replies
    // follow the 226 in order.
    client.sendRaw("NOOP\r\nPWD\r\n");
    data->write("x");
    data->disconnectFromHost();
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("200"));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("257"));
}

TEST_F(FtpServerTest, IdleConnectionIsClosed)
{
    // The idle timeout of 300 is far below the 10000 the client waits below. The 421 and the close
    // must come without any command being sent.
    h.server.setIdleTimeout(300);
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    EXPECT_EQ(client.readAnswer(10000), QStringLiteral("421 Timeout."));
    EXPECT_TRUE(client.waitDisconnected());
}

TEST_F(FtpServerTest, PassiveConnectionThatNeverComesTimesOut)
{
    // PASV opens a listener that no client ever connects to. After the connect timeout, STOR fails
    // with 425 and nothing is registered as open.
    h.server.setConnectTimeout(300);
    RawClient client;
    startAndLogin(client);
    EXPECT_EQ(answerCode(client.command("PASV")), QStringLiteral("227"));
    EXPECT_EQ(answerCode(client.command("STOR never.txt")), QStringLiteral("425"));
    EXPECT_FALSE(pelm::OpenUploads::contains(h.root + QStringLiteral("never.txt")));
}

TEST_F(FtpServerTest, PortAlreadyInUse)
{
    // holder occupies a loopback port, so activating on the same address and port must fail.
    // lastError carries the system's message, and the started signal never fires.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    h.server.setAddress(QStringLiteral("127.0.0.1"));
    h.server.setPort(QString::number(holder.serverPort()));
    bool started = false;
    QObject::connect(&h.server, &pelm::ftp::FtpServer::started, [&] { started = true; });
    EXPECT_FALSE(h.server.activate());
    EXPECT_TRUE(h.server.lastError().contains(QStringLiteral("Address already in use")))
        << h.server.lastError().toStdString();
    EXPECT_FALSE(h.server.isActive());
    EXPECT_FALSE(started);
}

TEST_F(FtpServerTest, BadAddressOrPortSettings)
{
    // A port text that is neither a number nor a known service name fails activation.
    h.server.setPort(QStringLiteral("no-such-service-here"));
    EXPECT_FALSE(h.server.activate());
    EXPECT_FALSE(h.server.lastError().isEmpty());
    // A free port leaves the address as the only bad setting. The address has a number over 255,
    // and the error message must name it.
    h.server.setPort(QString::number(testsupport::freePort()));
    h.server.setAddress(QStringLiteral("300.1.1.1"));
    EXPECT_FALSE(h.server.activate());
    EXPECT_TRUE(h.server.lastError().contains(QStringLiteral("300.1.1.1")));
}

TEST(FtpServerPort, NumbersAndServiceNames)
{
    struct Case {
        const char* text;
        bool ok;
        quint16 port;
    };
    // Numbers may have surrounding spaces, and service names are looked up, so ftp gives 21.
    // Values above 65535, negatives, trailing letters and empty text fail. The port is compared
    // only for accepted rows.
    for (const Case& c : std::vector<Case> { { "21", true, 21 }, { "ftp", true, 21 }, { " 2121 ", true, 2121 },
             { "65535", true, 65535 }, { "65536", false, 0 }, { "", false, 0 }, { "-1", false, 0 }, { "21x", false, 0 },
             { "no-such-service-here", false, 0 } }) {
        quint16 port = 0;
        EXPECT_EQ(pelm::ftp::FtpServer::resolvePort(QString::fromLatin1(c.text), port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST_F(FtpServerTest, DisconnectAllAndDeactivate)
{
    RawClient a;
    RawClient b;
    ASSERT_TRUE(h.start());
    bool stopped = false;
    QObject::connect(&h.server, &pelm::ftp::FtpServer::stopped, [&] { stopped = true; });
    ASSERT_TRUE(a.connectTo(h.port));
    ASSERT_TRUE(b.connectTo(h.port));
    a.readAnswer();
    b.readAnswer();
    // clientCount follows the open sessions. disconnectAll closes both and fires two disconnect
    // events, and deactivate emits stopped and stops the server.
    ASSERT_EQ(h.server.clientCount(), 2);
    h.server.disconnectAll();
    EXPECT_TRUE(a.waitDisconnected());
    EXPECT_TRUE(b.waitDisconnected());
    EXPECT_EQ(h.disconnects.size(), 2);
    EXPECT_EQ(h.server.clientCount(), 0);
    h.server.deactivate();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(h.server.isActive());
    RawClient c;
    // Whether this connection attempt succeeds is not checked; only the absent banner within 500
    // is.
    c.connectTo(h.port);
    EXPECT_TRUE(c.readAnswer(500).isEmpty());
    // Switched on again, it serves again.
    ASSERT_TRUE(h.server.activate());
    RawClient d;
    ASSERT_TRUE(d.connectTo(h.port));
    EXPECT_EQ(answerCode(d.readAnswer()), QStringLiteral("220"));
}

TEST_F(FtpServerTest, WithoutCertificateAuthIsRefusedAndPlainFtpServed)
{
    // A missing certificate file leaves TLS unavailable, with the file named in tlsError, yet the
    // server still starts. AUTH TLS and AUTH SSL get 431, FEAT stops offering AUTH, and the plain
    // login works.
    h.server.setTlsCertificateFile(h.folder.file(QStringLiteral("missing-cert.pem")));
    h.server.setTlsPrivateKeyFile(testCertificate().keyFile);
    RawClient client;
    ASSERT_TRUE(h.start(false));
    EXPECT_FALSE(h.server.isTlsAvailable());
    EXPECT_TRUE(h.server.tlsError().contains(QStringLiteral("missing-cert.pem")));
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    EXPECT_EQ(answerCode(client.command("AUTH TLS")), QStringLiteral("431"));
    EXPECT_EQ(answerCode(client.command("AUTH SSL")), QStringLiteral("431"));
    EXPECT_FALSE(client.command("FEAT").contains(QLatin1String("AUTH")));
    EXPECT_TRUE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
}

TEST_F(FtpServerTest, KeyPassPhraseAndMismatchedKey)
{
    const TestCertificate& cert = testCertificate();
    h.server.setTlsCertificateFile(cert.certificateFile);
    h.server.setTlsPrivateKeyFile(cert.encryptedKeyFile);
    h.server.setTlsPassPhrase(QString::fromLatin1(kKeyPassPhrase));
    h.server.setPort(QString::number(testsupport::freePort()));
    h.server.setAddress(QStringLiteral("127.0.0.1"));
    // activate is called three times on the same server, and each call reflects the current
    // certificate, key and pass phrase in isTlsAvailable.
    ASSERT_TRUE(h.server.activate());
    EXPECT_TRUE(h.server.isTlsAvailable()) << h.server.tlsError().toStdString();

    // A wrong pass phrase for the encrypted key makes TLS unavailable with an error, while the
    // server itself still activates.
    h.server.setTlsPassPhrase(QStringLiteral("wrong"));
    ASSERT_TRUE(h.server.activate());
    EXPECT_FALSE(h.server.isTlsAvailable());
    EXPECT_FALSE(h.server.tlsError().isEmpty());

    // A new key made here does not belong to the certificate, and the error for it must mention
    // the private key.
    const QString otherKey = h.folder.file(QStringLiteral("other-key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-out"), otherKey });
    ASSERT_TRUE(openssl.waitForFinished(30000));
    h.server.setTlsPrivateKeyFile(otherKey);
    ASSERT_TRUE(h.server.activate());
    EXPECT_FALSE(h.server.isTlsAvailable());
    EXPECT_TRUE(h.server.tlsError().contains(QStringLiteral("private key"))) << h.server.tlsError().toStdString();
}

TEST_F(FtpServerTest, TextSentBehindAuthIsDropped)
{
    RawClient client;
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(client.connectTo(h.port));
    client.readAnswer();
    // A man in the middle could slip commands in ahead of the handshake; they must not count.
    client.sendRaw("AUTH TLS\r\nUSER sensor\r\n");
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("234"));
    // With no second reply within 500 and no USER in the command log, the bytes after AUTH were
    // discarded rather than read as a command.
    EXPECT_TRUE(client.readAnswer(500).isEmpty());
    EXPECT_FALSE(h.commands.contains(QStringLiteral("USER sensor")));
}

TEST_F(FtpServerTest, TlsBelowVersion12IsRefused)
{
    if (!havePeer(QStringLiteral("openssl")))
        GTEST_SKIP() << "openssl not installed";
    ASSERT_TRUE(h.start());
    const QString target = QStringLiteral("127.0.0.1:%1").arg(h.port);
    // openssl s_client with -starttls ftp restricted to TLS 1.2 must agree on TLS 1.2 and a real
    // cipher.
    const PeerResult modern = runPeer(QStringLiteral("openssl"),
        { QStringLiteral("s_client"), QStringLiteral("-starttls"), QStringLiteral("ftp"), QStringLiteral("-connect"),
            target, QStringLiteral("-tls1_2") });
    EXPECT_TRUE(modern.out.contains("Protocol  : TLSv1.2")) << modern.describe().toStdString();
    EXPECT_FALSE(modern.out.contains("Cipher is (NONE)")) << modern.describe().toStdString();
    // Forcing TLS 1.1, with the security level lowered so that the client itself allows it, must
    // end with no cipher and a failure exit code.
    const PeerResult old = runPeer(QStringLiteral("openssl"),
        { QStringLiteral("s_client"), QStringLiteral("-starttls"), QStringLiteral("ftp"), QStringLiteral("-connect"),
            target, QStringLiteral("-tls1_1"), QStringLiteral("-cipher"), QStringLiteral("DEFAULT@SECLEVEL=0") });
    EXPECT_TRUE(old.finished);
    EXPECT_TRUE(old.out.contains("Cipher is (NONE)")) << old.describe().toStdString();
    EXPECT_NE(old.exitCode, 0) << old.describe().toStdString();
}

} // namespace

namespace {

// The way the server thread drives it: settings set on a worker, switched on and off through
// blocking calls onto the GUI thread, where every signal arrives.
TEST(FtpServerFromWorker, SwitchedOnAndOffThroughBlockingCalls)
{
    ServerHarness h;
    ASSERT_TRUE(testCertificate().ok);
    // These record the thread each signal runs on. Both must be the test's own thread, which acts
    // as the GUI thread here.
    QThread* startedOn = nullptr;
    QThread* stoppedOn = nullptr;
    QObject::connect(&h.server, &pelm::ftp::FtpServer::started, [&] { startedOn = QThread::currentThread(); });
    QObject::connect(&h.server, &pelm::ftp::FtpServer::stopped, [&] { stoppedOn = QThread::currentThread(); });
    const quint16 port = testsupport::freePort();
    // step hands control back and forth: 1 after activation, 2 once the test has checked a client,
    // 3 after shutdown. It is atomic because both threads read and write it.
    std::atomic<int> step { 0 };
    bool activated = false;
    // The setters run on the worker, while activate and the shutdown run on the GUI thread through
    // blocking calls that the worker waits on. Those calls can only finish while the test thread
    // is inside waitFor.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        h.server.setAddress(QStringLiteral("127.0.0.1"));
        h.server.setPort(QString::number(port));
        h.server.setTlsCertificateFile(testCertificate().certificateFile);
        h.server.setTlsPrivateKeyFile(testCertificate().keyFile);
        pelm::runOnGuiThreadBlocking([&] { activated = h.server.activate(); });
        step = 1;
        // Polls every 5 ms for the test's go-ahead.
        while (step != 2)
            QThread::msleep(5);
        pelm::runOnGuiThreadBlocking([&] {
            h.server.disconnectAll();
            h.server.deactivate();
        });
        step = 3;
    }));
    worker->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return step == 1; }, 10000));
    EXPECT_TRUE(activated);
    EXPECT_EQ(startedOn, QThread::currentThread());
    RawClient client;
    ASSERT_TRUE(client.connectTo(port));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("220"));
    step = 2;
    ASSERT_TRUE(testsupport::waitFor([&] { return step == 3; }, 10000));
    // The worker has nothing left to do after step 3. wait joins it before the unique_ptr destroys
    // the QThread.
    worker->wait(5000);
    EXPECT_EQ(stoppedOn, QThread::currentThread());
    EXPECT_TRUE(client.waitDisconnected());
    EXPECT_EQ(h.disconnects.size(), 1);
}

} // namespace

namespace {

TEST(FtpServerHostileInput, RandomBytesNeitherCrashNorStopTheServer)
{
    ServerHarness h;
    ASSERT_TRUE(testCertificate().ok);
    ASSERT_TRUE(h.start());
    // A fixed seed makes the 64 KiB of noise identical on every run. Each step takes one byte from
    // bits 16 to 23 of the state.
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return char((seed >> 16) & 0xff);
    };
    for (int round = 0; round < 4; ++round) {
        RawClient client;
        ASSERT_TRUE(client.connectTo(h.port));
        client.readAnswer();
        // Odd rounds log in first, so the noise reaches both sessions that are logged in and
        // sessions that are not.
        if (round % 2 == 1)
            client.login(ServerHarness::kUser, ServerHarness::kPassword);
        QByteArray noise;
        for (int i = 0; i < 64 * 1024; ++i)
            noise += next();
        // Lines of known commands with hostile parameters among the noise.
        static const char hostile[] = "\r\nPORT 999999999999,1\r\nEPRT |||||\r\nCWD \0x\r\nMKD \x01\x02\r\n"
                                      "STOR \xff\xfe\r\nTYPE\r\nUSER \0\r\n";
        // The hostile text contains zero bytes, so its length comes from sizeof minus the
        // terminator rather than from a string length that would stop at the first zero.
        noise.append(hostile, sizeof hostile - 1);
        client.sendRaw(noise);
        // The NOOP reply is not checked, since the session may already have refused or closed.
        // What counts is the fresh session afterwards.
        client.command("NOOP", 2000);
        client.socket().abort();
    }
    RawClient after;
    ASSERT_TRUE(after.connectTo(h.port));
    EXPECT_EQ(answerCode(after.readAnswer()), QStringLiteral("220"));
    EXPECT_TRUE(after.login(ServerHarness::kUser, ServerHarness::kPassword));
    // No file was written outside home.
    EXPECT_EQ(QDir(h.outside).entryList(QDir::Files), QStringList { QStringLiteral("secret.txt") });
}

} // namespace

namespace {

class FtpServerTlsDataTest : public ::testing::Test {
protected:
    // Each test starts on an encrypted control connection, logged in, with PBSZ 0 and PROT P sent,
    // so every data connection must use TLS.
    void SetUp() override
    {
        ASSERT_TRUE(testCertificate().ok);
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(client.connectTo(h.port));
        client.readAnswer();
        ASSERT_TRUE(client.startTls());
        ASSERT_TRUE(client.login(ServerHarness::kUser, ServerHarness::kPassword));
        ASSERT_EQ(answerCode(client.command("PBSZ 0")), QStringLiteral("200"));
        ASSERT_EQ(answerCode(client.command("PROT P")), QStringLiteral("200"));
    }

    ServerHarness h;
    RawClient client;
};

TEST_F(FtpServerTlsDataTest, UploadUnderProtPWithAnotherTlsImplementation)
{
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    // The data socket is used as a QSslSocket. Its client-side TLS is started by hand after the
    // 150, with peer verification off.
    auto* tls = static_cast<QSslSocket*>(data.get());
    EXPECT_EQ(answerCode(client.command("STOR secured.txt")), QStringLiteral("150"));
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->startClientEncryption();
    ASSERT_TRUE(testsupport::waitFor([&] { return tls->isEncrypted(); }));
    tls->write("sent under TLS\r\n");
    // The 16 bytes of the line written reach the file while the connection is still open. Closing
    // it then gives 226 and clears the registry.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(h.root + QStringLiteral("secured.txt")).size() == 16; }));
    EXPECT_TRUE(pelm::OpenUploads::contains(h.root + QStringLiteral("secured.txt")));
    tls->disconnectFromHost();
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
    EXPECT_EQ(testsupport::readFile(h.root + QStringLiteral("secured.txt")), QByteArray("sent under TLS\r\n"));
    EXPECT_FALSE(pelm::OpenUploads::contains(h.root + QStringLiteral("secured.txt")));
}

TEST_F(FtpServerTlsDataTest, PlainBytesOnAProtectedDataConnectionFailTheTransfer)
{
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("STOR clear.txt")), QStringLiteral("150"));
    // Clear bytes where a TLS handshake is expected fail the transfer with 426. Nothing is
    // written, the upload is reported incomplete, and the control session carries on.
    data->write("this is no TLS handshake\r\n");
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("426"));
    EXPECT_TRUE(testsupport::readFile(h.root + QStringLiteral("clear.txt")).isEmpty());
    EXPECT_FALSE(pelm::OpenUploads::contains(h.root + QStringLiteral("clear.txt")));
    ASSERT_EQ(h.uploads.size(), 1);
    EXPECT_FALSE(h.uploads.first().complete);
    EXPECT_EQ(answerCode(client.command("NOOP")), QStringLiteral("200"));
}

TEST_F(FtpServerTlsDataTest, ProtectionLevels)
{
    // PROT S is not supported (536), an unknown level gets 504, and C returns to clear data. A
    // second AUTH on an already protected control connection gets 503.
    EXPECT_EQ(answerCode(client.command("PROT S")), QStringLiteral("536"));
    EXPECT_EQ(answerCode(client.command("PROT X")), QStringLiteral("504"));
    EXPECT_EQ(answerCode(client.command("PROT C")), QStringLiteral("200"));
    EXPECT_EQ(answerCode(client.command("AUTH TLS")), QStringLiteral("503"));
    // Clear data again: a plain data connection works.
    testsupport::writeFile(h.root + QStringLiteral("plain.txt"), "clear");
    auto data = client.openPassive();
    ASSERT_TRUE(data);
    EXPECT_EQ(answerCode(client.command("RETR plain.txt")), QStringLiteral("150"));
    // RETR ends with the server closing the data connection, and the whole file is read after
    // that.
    ASSERT_TRUE(testsupport::waitFor([&] { return data->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(data->readAll(), QByteArray("clear"));
    EXPECT_EQ(answerCode(client.readAnswer()), QStringLiteral("226"));
}

} // namespace
