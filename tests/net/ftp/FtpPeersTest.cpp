// The server against lftp and Python's ftplib: explicit TLS with protected data connections, passive
// and active, and the refusals a real client sees.
#include "FtpTestSupport.h"

#include "platform/OpenUploads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {

// Runs against the server given by argv: port, CA file ("" for plain FTP), "pasv" or "active".
// Prints one line per step so that the test can check each.
const char* const kFtplibSession = R"PY(
import ftplib, io, ssl, sys
port, cafile, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
if cafile:
    ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=cafile), timeout=20)
else:
    ftp = ftplib.FTP(timeout=20)
ftp.connect("127.0.0.1", port)
print("BANNER", ftp.getwelcome())
ftp.login("sensor", "s3cret-Pw")
if cafile:
    ftp.prot_p()
ftp.set_pasv(mode == "pasv")
print("PWD", ftp.pwd())
print("MKD", ftp.mkd("site1"))
ftp.cwd("site1")
body = b"2023-11-24 10:00,1,IN,7\r\n" * 4000
ftp.storbinary("STOR C_SITE1_DEV2_20231124_1.txt", io.BytesIO(body))
print("SIZE", ftp.size("C_SITE1_DEV2_20231124_1.txt"))
print("MDTM", ftp.sendcmd("MDTM C_SITE1_DEV2_20231124_1.txt")[:3])
print("NLST", ",".join(ftp.nlst()))
got = io.BytesIO()
ftp.retrbinary("RETR C_SITE1_DEV2_20231124_1.txt", got.write)
print("RETR", got.getvalue() == body)
lines = []
ftp.retrlines("LIST", lines.append)
print("LIST", lines[0][:10] if lines else "")
ftp.cwd("..")
for attempt in ["STOR ../../escape.txt", "STOR /etc/escape.txt", "STOR ../outside/escape.txt"]:
    try:
        ftp.storbinary(attempt, io.BytesIO(b"x"))
        print("ESCAPED", attempt)
    except ftplib.error_perm as e:
        print("REFUSED", str(e)[:3])
try:
    ftp.retrbinary("RETR ../outside/secret.txt", got.write)
    print("ESCAPED RETR")
except ftplib.error_perm as e:
    print("REFUSED", str(e)[:3])
ftp.quit()
print("DONE")
)PY";

// The script takes only the port and the CA file. It exits normally whether the login succeeds or
// not, so the test tells acceptance from refusal by the line it prints.
const char* const kFtplibWrongPassword = R"PY(
import ftplib, ssl, sys
ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=sys.argv[2]), timeout=20)
ftp.connect("127.0.0.1", int(sys.argv[1]))
try:
    ftp.login("sensor", "not-the-password")
    print("ACCEPTED")
except ftplib.error_perm as e:
    print("REFUSED", str(e)[:3])
)PY";

// Under PROT P: large uploads that must arrive whole, then two that must be reported as failed: one
// whose connection ends without the TLS close notification, and one with a forged record in the middle.
const char* const kFtplibUploadEnds = R"PY(
import ftplib, hashlib, io, random, socket, ssl, sys
port, cafile = int(sys.argv[1]), sys.argv[2]
context = ssl.create_default_context(cafile=cafile)
ftp = ftplib.FTP_TLS(context=context, timeout=20)
ftp.connect("127.0.0.1", port)
ftp.login("sensor", "s3cret-Pw")
ftp.prot_p()
body = random.Random(20231124).randbytes(3 * 1024 * 1024 + 777)
print("DIGEST", hashlib.sha256(body).hexdigest(), len(body))
for round in range(3):
    print("WHOLE", ftp.storbinary("STOR whole_%d.bin" % round, io.BytesIO(body))[:3])

def answer():
    try:
        return ftp.voidresp()[:3]
    except ftplib.Error as e:
        return str(e)[:3]

conn = ftp.transfercmd("STOR cut.bin")
conn.sendall(body[:1000000])
conn.close()  # no close notification
print("CUT", answer())

raw = ftplib.FTP.ntransfercmd(ftp, "STOR forged.bin")[0]  # the plain socket: TLS done by hand
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        raw.sendall(outgoing.read())
        incoming.write(raw.recv(65536))
tls.write(body[:200000])
raw.sendall(outgoing.read())
try:
    raw.sendall(b"\x17\x03\x03\x00\x40" + bytes(64))  # fails authentication
    tls.write(body[200000:300000])
    try:
        tls.unwrap()
    except ssl.SSLWantReadError:
        pass
    raw.sendall(outgoing.read())
except OSError:
    pass  # the server may already have dropped the connection
raw.close()
print("FORGED", answer())
ftp.quit()
print("DONE")
)PY";

// Base fixture: each test gets a started harness server plus helpers that run an external client
// against its port. A missing certificate or a failed start ends the test in SetUp.
class PeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The certificate is checked first because the TLS scripts and the lftp settings rely on
        // it.
        ASSERT_TRUE(testCertificate().ok);
        ASSERT_TRUE(h.start()) << h.server.lastError().toStdString();
    }

    // Writes the script into the harness folder as session.py and runs python3 on it, so each call
    // overwrites the same file. The arguments follow the file name, so sys.argv[1] is the first of
    // them.
    PeerResult python(const char* script, const QStringList& arguments, int timeoutMs = 30000)
    {
        const QString file = h.folder.file(QStringLiteral("session.py"));
        testsupport::writeFile(file, script);
        return runPeer(QStringLiteral("python3"), QStringList { file } + arguments, timeoutMs);
    }

    // Builds one lftp -c line from a fixed prefix, the mode settings, open with the harness user
    // on the harness port, and then the commands. The prefix keeps retries and timeouts short and
    // makes lftp exit with a failure code when a command fails.
    PeerResult lftp(const QString& settings, const QString& commands)
    {
        // The three-argument arg fills %1 to %3 in one pass. The two later arg calls each fill the
        // lowest remaining marker, so the port becomes %4 and the commands %5.
        const QString script = QStringLiteral(
            "set net:max-retries 1; set net:timeout 15; set net:reconnect-interval-base 1; set cmd:fail-exit yes; %1; "
            "open -u %2,%3 -p %4 127.0.0.1; %5")
                                   .arg(settings, ServerHarness::kUser, ServerHarness::kPassword)
                                   .arg(h.port)
                                   .arg(commands);
        return runPeer(QStringLiteral("lftp"), { QStringLiteral("-c"), script });
    }

    ServerHarness h;
};

// One ftplib run: a label used in test names, whether to use FTP_TLS, and the data mode passed as
// the script's third argument.
struct FtplibMode {
    const char* name;
    bool tls;
    const char* dataMode;
};

// Lets gtest print the parameter by its label instead of as raw bytes.
void PrintTo(const FtplibMode& mode, std::ostream* os) { *os << mode.name; }

class FtplibModeTest : public PeersTest, public ::testing::WithParamInterface<FtplibMode> { };

TEST_P(FtplibModeTest, SessionWithUploadDownloadAndRefusedEscapes)
{
    if (!havePeer(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 not installed";
    const FtplibMode mode = GetParam();
    // An empty CA argument makes the script use plain ftplib. With a CA file, the script checks
    // the server against the test certificate and switches to protected data.
    const PeerResult r = python(kFtplibSession,
        { QString::number(h.port), mode.tls ? testCertificate().certificateFile : QString(),
            QString::fromLatin1(mode.dataMode) });
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    // Splitting on newlines and dropping empty parts leaves only the printed step lines. The whole
    // list is then compared at once, so an extra, missing or reordered step fails.
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The body is 4000 copies of a 25-byte line, so SIZE reports 100000. The four refusals come
    // from the three STOR escapes and the RETR escape, each answered 550.
    const QStringList expected = {
        QStringLiteral("BANNER 220 Pelm FTP Server Ready"),
        QStringLiteral("PWD /"),
        QStringLiteral("MKD /site1"),
        QStringLiteral("SIZE 100000"),
        QStringLiteral("MDTM 213"),
        QStringLiteral("NLST C_SITE1_DEV2_20231124_1.txt"),
        QStringLiteral("RETR True"),
        QStringLiteral("LIST -rw-r--r--"),
        QStringLiteral("REFUSED 550"),
        QStringLiteral("REFUSED 550"),
        QStringLiteral("REFUSED 550"),
        QStringLiteral("REFUSED 550"),
        QStringLiteral("DONE"),
    };
    EXPECT_EQ(lines, expected) << r.describe().toStdString();

    // Beyond the client's view, the stored file, the open-upload registry and the upload events
    // must agree: one complete upload that is no longer registered as open.
    const QString stored = h.root + QStringLiteral("site1/C_SITE1_DEV2_20231124_1.txt");
    EXPECT_EQ(QFileInfo(stored).size(), 100000);
    EXPECT_FALSE(pelm::OpenUploads::contains(stored));
    // Upload events can arrive after the client has finished, so the test waits for the first one
    // before reading it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !h.uploads.isEmpty(); }));
    EXPECT_EQ(h.uploads.first().path, stored);
    EXPECT_TRUE(h.uploads.first().complete);
    EXPECT_EQ(h.uploads.size(), 1);
    // The refused escapes left the outside folder holding only its secret and created no
    // escape.txt in the temporary folder.
    EXPECT_EQ(QDir(h.outside).entryList(QDir::Files), QStringList { QStringLiteral("secret.txt") });
    EXPECT_FALSE(QFile::exists(h.folder.file(QStringLiteral("escape.txt"))));
    // The command log records PASS with its argument masked.
    EXPECT_TRUE(h.commands.contains(QStringLiteral("PASS ****")));
    // PROT P is expected only in TLS runs, because the plain script never sends it.
    if (mode.tls) {
        EXPECT_TRUE(h.commands.contains(QStringLiteral("PROT P")));
    }
}

// Four runs cover TLS and plain FTP, each in passive and active mode. The lambda names each
// instance after its label.
INSTANTIATE_TEST_SUITE_P(Modes, FtplibModeTest,
    ::testing::Values(FtplibMode { "TlsPassive", true, "pasv" }, FtplibMode { "TlsActive", true, "active" },
        FtplibMode { "PlainPassive", false, "pasv" }, FtplibMode { "PlainActive", false, "active" }),
    [](const ::testing::TestParamInfo<FtplibMode>& info) { return std::string(info.param.name); });

TEST_F(PeersTest, FtplibWrongPasswordIsRefused)
{
    if (!havePeer(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 not installed";
    // The wrong password is set in the script itself, so only the port and the CA file are passed.
    const PeerResult r = python(kFtplibWrongPassword, { QString::number(h.port), testCertificate().certificateFile });
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    // The script prints a single line, and trimming drops its newline. Every line from
    // h.everything() is then searched so that the wrong password never shows up anywhere the
    // harness records.
    EXPECT_EQ(r.out.trimmed(), QByteArray("REFUSED 530"));
    for (const QString& line : h.everything())
        EXPECT_FALSE(line.contains(QStringLiteral("not-the-password"))) << line.toStdString();
}

TEST_F(PeersTest, FtplibUploadUnderProtPIsCompleteOnlyWithItsCloseNotification)
{
    if (!havePeer(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 not installed";
    // Several MiB through Python's TLS take a while on a busy machine.
    const PeerResult r
        = python(kFtplibUploadEnds, { QString::number(h.port), testCertificate().certificateFile }, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // There are seven lines: DIGEST, three WHOLE, CUT, FORGED and DONE. Any other count means the
    // script broke off early.
    ASSERT_EQ(lines.size(), 7) << r.describe().toStdString();
    // The DIGEST line holds the word, the SHA-256 in hex and the length. The length is 3 MiB plus
    // 777, which is 3145728 + 777 = 3146505 bytes.
    const QStringList digest = lines.at(0).split(QLatin1Char(' '));
    ASSERT_EQ(digest.size(), 3);
    const qint64 size = digest.at(2).toLongLong();
    // Only the whole uploads earn 226. The connection closed without a close notification and the
    // one carrying a forged record each get 426, so an end of stream without a proper TLS close is
    // not taken as a finished transfer.
    EXPECT_EQ(
        lines.mid(1).join(QLatin1Char('|')).toStdString(), "WHOLE 226|WHOLE 226|WHOLE 226|CUT 426|FORGED 426|DONE");

    // Five upload events arrive in the order of the STOR commands: three whole uploads, then cut,
    // then forged.
    ASSERT_TRUE(testsupport::waitFor([&] { return h.uploads.size() == 5; }));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto& upload = h.uploads.at(round);
        EXPECT_EQ(upload.path, h.root + QStringLiteral("whole_%1.bin").arg(round));
        // Each whole upload must be reported complete with the exact length. Its stored bytes must
        // also hash to the digest the script printed, which proves nothing was lost or altered on
        // the protected data connection.
        EXPECT_TRUE(upload.complete);
        EXPECT_EQ(upload.bytes, size);
        const QByteArray stored = testsupport::readFile(upload.path);
        EXPECT_EQ(stored.size(), size);
        EXPECT_EQ(QCryptographicHash::hash(stored, QCryptographicHash::Sha256).toHex(), digest.at(1).toLatin1());
    }
    // The cut and forged uploads still produce events, both marked incomplete.
    EXPECT_EQ(h.uploads.at(3).path, h.root + QStringLiteral("cut.bin"));
    EXPECT_FALSE(h.uploads.at(3).complete);
    EXPECT_EQ(h.uploads.at(4).path, h.root + QStringLiteral("forged.bin"));
    EXPECT_FALSE(h.uploads.at(4).complete);
    // The forged file holds at most the 200000 bytes sent before the bad record, so nothing
    // written after that record may be counted.
    EXPECT_LE(h.uploads.at(4).bytes, 200000);
}

// One lftp configuration: a label and the set commands placed before open.
struct LftpMode {
    const char* name;
    const char* settings;
};

void PrintTo(const LftpMode& mode, std::ostream* os) { *os << mode.name; }

class LftpModeTest : public PeersTest, public ::testing::WithParamInterface<LftpMode> { };

TEST_P(LftpModeTest, MkdirPutAndList)
{
    if (!havePeer(QStringLiteral("lftp")))
        GTEST_SKIP() << "lftp not installed";
    // The file is named in the data file pattern, and the source lives in the harness folder so
    // that it is outside the server root.
    const QString source = h.folder.file(QStringLiteral("DF12345678.txt"));
    QByteArray body;
    // 3000 numbered lines ending in CRLF make a body of some tens of kilobytes. The stored copy
    // must match it byte for byte, line ends included, in every mode.
    for (int i = 0; i < 3000; ++i)
        body += "line " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(source, body));
    // lftp makes a folder, enters it, uploads the local file by its full path and lists. The
    // listing output must name the file.
    const PeerResult r = lftp(QString::fromLatin1(GetParam().settings),
        QStringLiteral("mkdir incoming; cd incoming; put %1; ls; quit").arg(source));
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    EXPECT_TRUE(r.out.contains("DF12345678.txt")) << r.describe().toStdString();
    const QString stored = h.root + QStringLiteral("incoming/DF12345678.txt");
    EXPECT_EQ(testsupport::readFile(stored), body);
    ASSERT_TRUE(testsupport::waitFor([&] { return !h.uploads.isEmpty(); }));
    EXPECT_TRUE(h.uploads.first().complete);
    EXPECT_FALSE(pelm::OpenUploads::contains(stored));
}

// The modes are TLS with protected data in passive and active mode, TLS on the control connection
// with clear data, and plain FTP with TLS disallowed. Certificate checks are off in the TLS modes,
// since lftp is given no CA file.
INSTANTIATE_TEST_SUITE_P(Modes, LftpModeTest,
    ::testing::Values(LftpMode { "TlsPassive",
                          "set ssl:verify-certificate no; set ftp:ssl-force true; set ftp:ssl-protect-data true; set "
                          "ftp:passive-mode on" },
        LftpMode { "TlsActive",
            "set ssl:verify-certificate no; set ftp:ssl-force true; set ftp:ssl-protect-data true; set "
            "ftp:passive-mode off" },
        LftpMode {
            "TlsClearData", "set ssl:verify-certificate no; set ftp:ssl-force true; set ftp:ssl-protect-data false" },
        LftpMode { "Plain", "set ftp:ssl-allow no" }),
    [](const ::testing::TestParamInfo<LftpMode>& info) { return std::string(info.param.name); });

TEST_F(PeersTest, LftpWithWrongPasswordFails)
{
    if (!havePeer(QStringLiteral("lftp")))
        GTEST_SKIP() << "lftp not installed";
    // The line is built by hand rather than through lftp() so that a wrong password replaces the
    // harness one. One retry and a 10-second timeout keep the refused login short.
    const QString script = QStringLiteral("set net:max-retries 1; set net:timeout 10; set ssl:verify-certificate no; "
                                          "set ftp:ssl-force true; open -u sensor,wrong-one -p %1 127.0.0.1; ls")
                               .arg(h.port);
    const PeerResult r = runPeer(QStringLiteral("lftp"), { QStringLiteral("-c"), script });
    // The process must have ended rather than hung, with a failure code and the 530 refusal on its
    // error output.
    EXPECT_TRUE(r.finished);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("530")) << r.describe().toStdString();
}

} // namespace
