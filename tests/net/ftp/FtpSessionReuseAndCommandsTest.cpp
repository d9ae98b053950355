// TLS sessions shared by the control and data connections, the TLS versions and suites on offer, and the
// commands that uploaders use besides STOR: rename, resumed transfers, folder removal and the X-forms.
#include "FtpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {

// Uploads three files under PROT P and prints, for each data connection, whether its TLS session was a
// resumed one. argv: port, CA file, "offer" (the control connection's session is offered on every data
// connection) or "none", TLS version "1.2" or "1.3".
const char* const kFtplibReuse = R"PY(
import ftplib, io, ssl, sys
port, cafile, offer, version = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "offer", sys.argv[4]
context = ssl.create_default_context(cafile=cafile)
context.minimum_version = context.maximum_version = (
    ssl.TLSVersion.TLSv1_2 if version == "1.2" else ssl.TLSVersion.TLSv1_3)

class Client(ftplib.FTP_TLS):
    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            session = self.sock.session if offer else None
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=session)
            self.reused.append(conn.session_reused)
        return conn, size

ftp = Client(context=context, timeout=20)
ftp.reused = []
ftp.connect("127.0.0.1", port)
ftp.login("sensor", "s3cret-Pw")
ftp.prot_p()
print("PROTOCOL", ftp.sock.version())
for i in range(3):
    ftp.storbinary("STOR reuse_%d.txt" % i, io.BytesIO(b"2023-11-24 10:00,1,IN,7\r\n" * 100))
print("REUSED", " ".join("yes" if r else "no" for r in ftp.reused))
ftp.quit()
)PY";

// A cut upload resumed with REST + STOR, then the tail of the file fetched with REST + RETR.
// argv: port, CA file.
const char* const kFtplibRestart = R"PY(
import ftplib, io, ssl, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=cafile), timeout=20)
ftp.connect("127.0.0.1", port)
ftp.login("sensor", "s3cret-Pw")
ftp.prot_p()
body = bytes(range(256)) * 400 + b"end"
cut = 40000
ftp.storbinary("STOR resumed.bin", io.BytesIO(body[:cut]))
# The rest of a cut transfer: what the server holds decides where it goes on.
held = ftp.size("resumed.bin")
ftp.storbinary("STOR resumed.bin", io.BytesIO(body[held:]), rest=held)
print("SIZE", ftp.size("resumed.bin") == len(body))
tail = io.BytesIO()
ftp.retrbinary("RETR resumed.bin", tail.write, rest=100000)
print("TAIL", tail.getvalue() == body[100000:])
try:
    ftp.storbinary("STOR resumed.bin", io.BytesIO(b"x"), rest=len(body) + 10)
    print("BEYOND accepted")
except ftplib.error_perm as e:
    print("BEYOND", str(e)[:3])
ftp.quit()
)PY";

class FtpReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testCertificate().ok);
        ASSERT_TRUE(h.start()) << h.server.lastError().toStdString();
    }

    PeerResult python(const char* script, const QStringList& arguments)
    {
        const QString file = h.folder.file(QStringLiteral("session.py"));
        testsupport::writeFile(file, script);
        return runPeer(QStringLiteral("python3"), QStringList { file } + arguments, 60000);
    }

    // openssl s_client through AUTH TLS with the given options; its whole output.
    PeerResult sClient(const QStringList& options)
    {
        return runPeer(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("echo QUIT | openssl s_client -starttls ftp -connect 127.0.0.1:%1 %2 2>&1")
                    .arg(h.port)
                    .arg(options.join(QLatin1Char(' '))) });
    }

    // Logged in over plain FTP.
    bool rawLogin(RawClient& client)
    {
        return client.connectTo(h.port) && client.readAnswer().startsWith(QLatin1String("220"))
            && client.login(ServerHarness::kUser, ServerHarness::kPassword);
    }

    ServerHarness h;
};

}

TEST_F(FtpReuseTest, DataConnectionsResumeTheControlSessionWhenOffered)
{
    if (!havePeer(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 not installed";
    struct Case {
        const char* offer;
        const char* version;
        const char* reused;
    };
    // Whether the client offers the session alone decides the outcome. Offered sessions must
    // resume on every data connection, and unoffered ones must never resume, yet the uploads still
    // succeed.
    const Case cases[] = {
        { "offer", "1.3", "REUSED yes yes yes" },
        { "offer", "1.2", "REUSED yes yes yes" },
        // A client that offers nothing gets full handshakes and uploads all the same.
        { "none", "1.3", "REUSED no no no" },
        { "none", "1.2", "REUSED no no no" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offer) + " TLS " + c.version);
        const PeerResult r = python(kFtplibReuse,
            { QString::number(h.port), testCertificate().certificateFile, c.offer, QString::fromLatin1(c.version) });
        ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
        // Empty pieces are dropped so a trailing newline does not add a third line. The script
        // prints exactly PROTOCOL and then REUSED.
        const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.describe().toStdString();
        // Both sides are pinned to one version, so for the "1.3" case the line must read "PROTOCOL
        // TLSv1.3".
        EXPECT_EQ(lines.at(0), QStringLiteral("PROTOCOL TLSv") + QLatin1String(c.version));
        EXPECT_EQ(lines.at(1).toStdString(), c.reused);
    }
    // All cases write the same three names, so each file holds the last upload: 100 lines of 25
    // bytes each, which is 2500.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testsupport::readFile(h.root + QStringLiteral("reuse_%1.txt").arg(i)).size(), 2500);
}

// A handshake is accepted only for TLS 1.2 with ECDHE and an AEAD suite, or for TLS 1.3. This is
// checked once with the harness's own certificate and again after switching to a freshly made RSA
// key.
TEST_F(FtpReuseTest, OnlyTls12And13WithForwardSecretAeadSuites)
{
    if (!havePeer(QStringLiteral("openssl")))
        GTEST_SKIP() << "openssl not installed";
    struct Case {
        const char* options;
        bool accepted;
    };
    // Each key type with the suites it could sign for, so that a refusal is the server's choice.
    const Case ecCases[] = {
        { "-tls1_3", true },
        { "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", true },
        { "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305", true },
        { "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false },
        { "-tls1 -cipher DEFAULT@SECLEVEL=0", false },
        // CBC even with an ephemeral key exchange.
        { "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", false },
        { "-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA384", false },
    };
    const Case rsaCases[] = {
        { "-tls1_3", true },
        { "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true },
        { "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true },
        { "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false },
        // RSA key exchange: no forward secrecy.
        { "-tls1_2 -cipher AES128-GCM-SHA256", false },
        { "-tls1_2 -cipher AES256-SHA256", false },
        { "-tls1_2 -cipher DES-CBC3-SHA@SECLEVEL=0", false },
        { "-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false },
        { "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false },
    };
    // Captures this so sClient can reach the harness port. Each case gets its own s_client run and
    // its own trace label.
    const auto check = [this](const Case& c) {
        SCOPED_TRACE(c.options);
        // The options are split on spaces here, and sClient joins them back with spaces into one
        // shell command line.
        const PeerResult r = sClient(QString::fromLatin1(c.options).split(QLatin1Char(' ')));
        ASSERT_TRUE(r.finished) << r.describe().toStdString();
        // s_client prints the negotiated suite after a handshake, "(NONE)" when it failed.
        const bool handshake = r.out.contains("New, TLSv1.") && !r.out.contains("Cipher is (NONE)");
        EXPECT_EQ(handshake, c.accepted) << r.out.toStdString();
    };
    for (const Case& c : ecCases)
        check(c);

    const QString rsaCert = h.folder.file(QStringLiteral("rsa-cert.pem"));
    const QString rsaKey = h.folder.file(QStringLiteral("rsa-key.pem"));
    const PeerResult made = runPeer(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", rsaKey,
            "-out", rsaCert });
    ASSERT_EQ(made.exitCode, 0) << made.describe().toStdString();
    // The files are swapped on the running server, and then activate() and isTlsAvailable() must
    // both pass. Otherwise an RSA refusal could come from a missing certificate rather than from
    // the suite policy.
    h.server.setTlsCertificateFile(rsaCert);
    h.server.setTlsPrivateKeyFile(rsaKey);
    ASSERT_TRUE(h.server.activate()) << h.server.lastError().toStdString();
    ASSERT_TRUE(h.server.isTlsAvailable()) << h.server.tlsError().toStdString();
    for (const Case& c : rsaCases)
        check(c);
}

// The script checks three things. The upload cut at 40000 bytes resumes to the full 256 × 400 + 3
// = 102403 bytes. RETR from 100000 returns the last 2403 bytes. A REST 10 bytes past the end,
// followed by STOR, is answered 554.
TEST_F(FtpReuseTest, RestResumesACutUploadByteExactAndADownloadFromItsOffset)
{
    if (!havePeer(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 not installed";
    const PeerResult r = python(kFtplibRestart, { QString::number(h.port), testCertificate().certificateFile });
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        QStringList({ "SIZE True", "TAIL True", "BEYOND 554" }));
    // The resume point is taken from SIZE of the partial file, so the client must have sent
    // exactly REST 40000.
    EXPECT_TRUE(h.commands.contains(QStringLiteral("REST 40000")));
    EXPECT_EQ(testsupport::readFile(h.root + QStringLiteral("resumed.bin")).size(), 256 * 400 + 3);
}

TEST_F(FtpReuseTest, RenameWithinTheHomeFolderOnly)
{
    // The setup provides a file to rename, a file outside the home folder, a subfolder, and a
    // symlink "away" that points outside. The symlink lets the refusals cover escapes by link as
    // well as by "..".
    ASSERT_TRUE(testsupport::writeFile(h.root + QStringLiteral("upload.tmp"), "counts\r\n"));
    ASSERT_TRUE(testsupport::writeFile(h.outside + QStringLiteral("theirs.txt"), "not yours\r\n"));
    ASSERT_TRUE(QDir().mkpath(h.root + QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(h.outside, h.root + QStringLiteral("away")));
    RawClient c;
    ASSERT_TRUE(rawLogin(c));

    // The uploader's way: a temporary name, renamed when complete.
    EXPECT_EQ(answerCode(c.command("RNFR upload.tmp")), QStringLiteral("350"));
    EXPECT_EQ(answerCode(c.command("RNTO sub/C_SITE1_DEV2_20231124_1.txt")), QStringLiteral("250"));
    EXPECT_TRUE(QFileInfo::exists(h.root + QStringLiteral("sub/C_SITE1_DEV2_20231124_1.txt")));
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("upload.tmp")));
    // Exactly one rename is recorded, with both ends as absolute paths under the root. The
    // refusals below must not add to it.
    EXPECT_EQ(h.renames,
        QStringList {
            h.root + QStringLiteral("upload.tmp -> ") + h.root + QStringLiteral("sub/C_SITE1_DEV2_20231124_1.txt") });

    struct Refused {
        QByteArray from;
        QByteArray to;
        const char* fromCode;
        const char* toCode;
    };
    // A target that leaves the home folder, whether by "..", by an absolute path climbing above
    // "/", or through the symlink, gets 550 on RNTO after a good RNFR. A source outside, or the
    // root itself, fails at RNFR with 550. Its RNTO then gets 503, since no rename is pending.
    const Refused refused[] = {
        { "sub/C_SITE1_DEV2_20231124_1.txt", "../escaped.txt", "350", "550" },
        { "sub/C_SITE1_DEV2_20231124_1.txt", "/../../escaped.txt", "350", "550" },
        { "sub/C_SITE1_DEV2_20231124_1.txt", "away/escaped.txt", "350", "550" },
        { "sub/C_SITE1_DEV2_20231124_1.txt", "away", "350", "550" },
        { "../outside/theirs.txt", "stolen.txt", "550", "503" },
        { "away/theirs.txt", "stolen.txt", "550", "503" },
        { "/", "root-renamed", "550", "503" },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.from.toStdString() + " -> " + r.to.toStdString());
        EXPECT_EQ(answerCode(c.command("RNFR " + r.from)), QLatin1String(r.fromCode));
        EXPECT_EQ(answerCode(c.command("RNTO " + r.to)), QLatin1String(r.toCode));
    }
    EXPECT_TRUE(QFileInfo::exists(h.root + QStringLiteral("sub/C_SITE1_DEV2_20231124_1.txt")));
    EXPECT_TRUE(QFileInfo::exists(h.outside + QStringLiteral("theirs.txt")));
    EXPECT_FALSE(QFileInfo::exists(h.outside + QStringLiteral("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("stolen.txt")));
    // The refused pairs moved nothing, so the only recorded rename is still the first one.
    EXPECT_EQ(h.renames.size(), 1);

    // RNTO belongs right after its RNFR.
    EXPECT_EQ(answerCode(c.command("RNFR sub/C_SITE1_DEV2_20231124_1.txt")), QStringLiteral("350"));
    // Any command in between drops the pending RNFR, so the following RNTO gets 503 rather than
    // renaming.
    EXPECT_EQ(answerCode(c.command("NOOP")), QStringLiteral("200"));
    EXPECT_EQ(answerCode(c.command("RNTO late.txt")), QStringLiteral("503"));
}

TEST_F(FtpReuseTest, FolderCommandsTheirXFormsAndFeatures)
{
    RawClient c;
    ASSERT_TRUE(rawLogin(c));
    struct Step {
        QByteArray line;
        const char* code;
    };
    // The steps depend on their order, because each one relies on the working folder and contents
    // left by the ones before. The X-forms get the same codes as MKD, CWD, PWD, CDUP and RMD.
    const Step steps[] = {
        { "XMKD made", "257" },
        { "XCWD made", "250" },
        { "XPWD", "257" },
        { "MKD inner", "257" },
        { "XCUP", "250" },
        // A folder with something in it stays.
        { "RMD made", "550" },
        { "XRMD made/inner", "250" },
        { "RMD made", "250" },
        { "RMD made", "550" },
        { "RMD /", "550" },
        { "RMD ../outside", "550" },
        { "REST x", "501" },
        { "REST -5", "501" },
        { "REST 0", "350" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line.toStdString());
        EXPECT_EQ(answerCode(c.command(s.line)), QLatin1String(s.code));
    }
    // The sequence removed both folders it made, and the folder outside was never touched.
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("made")));
    EXPECT_TRUE(QFileInfo::exists(h.outside));
    // After XCUP the working folder is back at the home root, shown as "/".
    EXPECT_TRUE(c.command("XPWD").startsWith(QLatin1String("257 \"/\"")));

    const QString features = c.command("FEAT");
    for (const char* feature :
        { " AUTH TLS", " PBSZ", " PROT", " EPSV", " PASV", " REST STREAM", " SIZE", " MDTM", " UTF8" }) {
        // Each feature must appear as its own line, starting with a space and ending in CRLF. This
        // keeps " PROT" from matching inside some longer entry.
        EXPECT_TRUE(features.contains(QLatin1String(feature) + QStringLiteral("\r\n"))) << feature;
    }
    EXPECT_TRUE(features.startsWith(QLatin1String("211-")) && features.endsWith(QLatin1String("211 End")))
        << features.toStdString();
}
