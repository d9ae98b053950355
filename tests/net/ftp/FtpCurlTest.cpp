// The server against curl: uploads, listings and downloads in every data connection mode, plain and
// under explicit TLS.
#include "FtpTestSupport.h"

#include "platform/OpenUploads.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {

// One data connection setup for the parameterized suite. The name becomes the test name, through
// PrintTo and the INSTANTIATE_TEST_SUITE_P lambda. The arguments go into every curl call, between
// the fixed options and the test's own.
struct CurlMode {
    const char* name;
    bool tls;
    QStringList arguments;
};

// --ssl-reqd makes curl insist on explicit TLS and fail if the server declines. -k skips the
// certificate check; only TlsVerifiedWithTestCa checks the certificate, against the test CA
// through --cacert.
QStringList tlsArguments() { return { QStringLiteral("--ssl-reqd"), QStringLiteral("-k") }; }

// Active mode under TLS is left to ftplib and lftp: curl 7.88 sends the data of an active transfer
// without its TLS handshake (fixed in curl 8.0), whatever the server.
std::vector<CurlMode> curlModes()
{
    const QStringList active = { QStringLiteral("-P"), QStringLiteral("127.0.0.1") };
    const QStringList port = active + QStringList { QStringLiteral("--disable-eprt") };
    const QStringList pasv = { QStringLiteral("--disable-epsv") };
    return {
        { "PlainEpsv", false, {} },
        { "PlainPasv", false, pasv },
        { "PlainEprt", false, active },
        { "PlainPort", false, port },
        { "TlsEpsv", true, tlsArguments() },
        { "TlsPasv", true, tlsArguments() + pasv },
        { "TlsVerifiedWithTestCa", true,
            { QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), testCertificate().certificateFile } },
    };
}

QByteArray countFileBody(int lines)
{
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += "2023-11-24 10:" + QByteArray::number(i % 60).rightJustified(2, '0') + ",1,IN," + QByteArray::number(i)
            + "\r\n";
    return body;
}

void PrintTo(const CurlMode& mode, std::ostream* os) { *os << mode.name; }

class CurlModeTest : public ::testing::TestWithParam<CurlMode> {
protected:
    // Skips rather than fails where curl is missing. Each test gets its own fixture, so the server
    // is started fresh with empty uploads, validated and commands records.
    void SetUp() override
    {
        if (!havePeer(QStringLiteral("curl")))
            GTEST_SKIP() << "curl not installed";
        ASSERT_TRUE(testCertificate().ok);
        ASSERT_TRUE(h.start()) << h.server.lastError().toStdString();
    }

    PeerResult curl(const QStringList& extra)
    {
        // -sS hides progress but keeps error text for describe(). --max-time 30 ends a stalled
        // transfer with an error instead of hanging the suite. Callers put the URL last in extra,
        // so it ends the command line.
        QStringList args = { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
            QStringLiteral("--user"), ServerHarness::kUser + QLatin1Char(':') + ServerHarness::kPassword };
        return runPeer(QStringLiteral("curl"), args + GetParam().arguments + extra);
    }

    QString url(const QString& path) const { return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(h.port).arg(path); }

    ServerHarness h;
};

TEST_P(CurlModeTest, UploadListAndDownload)
{
    const QString name = QStringLiteral("C_SITE1_DEV2_20231124_1.txt");
    const QByteArray body = countFileBody(8000); // a few hundred KB: more than one socket buffer
    const QString source = h.folder.file(QStringLiteral("upload.txt"));
    ASSERT_TRUE(testsupport::writeFile(source, body));

    const PeerResult up = curl({ QStringLiteral("-T"), source, url(name) });
    ASSERT_EQ(up.exitCode, 0) << up.describe().toStdString();
    EXPECT_EQ(testsupport::readFile(h.root + name), body);
    // The upload report can arrive after curl has exited, so it is polled for. It must then carry
    // the full path, the complete flag and the body's byte count.
    ASSERT_TRUE(testsupport::waitFor([&] { return !h.uploads.isEmpty(); }));
    EXPECT_EQ(h.uploads.first().path, h.root + name);
    EXPECT_TRUE(h.uploads.first().complete);
    EXPECT_EQ(h.uploads.first().bytes, body.size());
    EXPECT_EQ(h.validated, QStringList { h.root + name });
    // Once the transfer has ended, the path must no longer be registered as an open upload, and
    // STOR must have named the file relative to the root.
    EXPECT_FALSE(pelm::OpenUploads::contains(h.root + name));
    EXPECT_TRUE(h.commands.contains(QStringLiteral("STOR ") + name));

    // Without --list-only curl asks for a long listing, whose lines start with the ls style
    // permissions of a plain file.
    const PeerResult list = curl({ url(QString()) });
    ASSERT_EQ(list.exitCode, 0) << list.describe().toStdString();
    EXPECT_TRUE(list.out.contains(name.toUtf8())) << list.out.toStdString();
    EXPECT_TRUE(list.out.startsWith("-rw")) << list.out.toStdString();

    // --list-only asks for names only, so the one uploaded file is the whole output.
    const PeerResult names = curl({ QStringLiteral("--list-only"), url(QString()) });
    ASSERT_EQ(names.exitCode, 0) << names.describe().toStdString();
    // curl turns the CR LF of an ASCII mode listing into its own line ends.
    EXPECT_EQ(names.out.trimmed(), name.toUtf8());

    const PeerResult down = curl({ url(name) });
    ASSERT_EQ(down.exitCode, 0) << down.describe().toStdString();
    EXPECT_EQ(down.out, body);
}

// Several MiB, far more than the sockets and our read buffer hold at once, so the client is still
// sending long after the handshake; the uploads are repeated because a cut one depends on timing.
TEST_P(CurlModeTest, LargeUploadsArriveWholeOrFail)
{
    // 6,303,801 bytes from a fixed seed, so every run uploads the same content, and the digest is
    // taken once for all three rounds.
    QByteArray body(6 * 1024 * 1024 + 12345, Qt::Uninitialized);
    QRandomGenerator random(20231124);
    random.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
    const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    const QString source = h.folder.file(QStringLiteral("big.bin"));
    ASSERT_TRUE(testsupport::writeFile(source, body));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString name = QStringLiteral("big_%1.bin").arg(round);
        const PeerResult up = curl({ QStringLiteral("-T"), source, url(name) });
        // Each round adds exactly one report, so waiting for round + 1 entries ties the last entry
        // to this round's file.
        ASSERT_TRUE(testsupport::waitFor([&] { return h.uploads.size() == round + 1; }));
        const auto& upload = h.uploads.last();
        const QByteArray stored = testsupport::readFile(h.root + name);
        // Whatever the timing, a complete report always means every byte is on disk.
        if (upload.complete) {
            EXPECT_EQ(upload.bytes, body.size());
            EXPECT_EQ(stored.size(), body.size());
            EXPECT_EQ(QCryptographicHash::hash(stored, QCryptographicHash::Sha256), digest);
        }
        // Besides the rule above, every round must also succeed outright: exit code 0 and a
        // complete report.
        EXPECT_EQ(up.exitCode, 0) << up.describe().toStdString();
        EXPECT_TRUE(upload.complete);
    }
}

// Each mode becomes its own test, named by its name field, such as
// Modes/CurlModeTest.UploadListAndDownload/TlsPasv.
INSTANTIATE_TEST_SUITE_P(Modes, CurlModeTest, ::testing::ValuesIn(curlModes()),
    [](const ::testing::TestParamInfo<CurlMode>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// SetUp leaves the server stopped, so each test picks its own start. curl takes the whole
// user:password string, so a wrong one can be sent. No mode arguments are added, so transfers use
// curl's default EPSV.
class CurlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePeer(QStringLiteral("curl")))
            GTEST_SKIP() << "curl not installed";
        ASSERT_TRUE(testCertificate().ok);
    }

    PeerResult curl(const QString& user, const QStringList& extra)
    {
        QStringList args = { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
            QStringLiteral("--user"), user };
        return runPeer(QStringLiteral("curl"), args + extra);
    }

    ServerHarness h;
};

TEST_F(CurlTest, WrongPasswordIsRefused)
{
    ASSERT_TRUE(h.start());
    const QString source = h.folder.file(QStringLiteral("a.txt"));
    testsupport::writeFile(source, "x");
    // The password differs from the harness one: the file must not appear, and nothing may reach
    // validation.
    const PeerResult r = curl(QStringLiteral("sensor:Wrong-Pass-9"),
        { QStringLiteral("--ssl-reqd"), QStringLiteral("-k"), QStringLiteral("-T"), source,
            QStringLiteral("ftp://127.0.0.1:%1/a.txt").arg(h.port) });
    EXPECT_EQ(r.exitCode, 67) << r.describe().toStdString(); // login denied
    EXPECT_FALSE(QFile::exists(h.root + QStringLiteral("a.txt")));
    EXPECT_TRUE(h.validated.isEmpty());
}

TEST_F(CurlTest, WithoutCertificateTlsIsRefusedButPlainUploadsWork)
{
    ASSERT_TRUE(h.start(false));
    const QString source = h.folder.file(QStringLiteral("a.txt"));
    testsupport::writeFile(source, "plain upload");
    const QString user = ServerHarness::kUser + QLatin1Char(':') + ServerHarness::kPassword;
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/a.txt").arg(h.port);
    // Both attempts use the same source, URL and credentials against the server started with
    // start(false). Only --ssl-reqd and -k separate the refused run from the working one.
    const PeerResult tls
        = curl(user, { QStringLiteral("--ssl-reqd"), QStringLiteral("-k"), QStringLiteral("-T"), source, url });
    EXPECT_EQ(tls.exitCode, 64) << tls.describe().toStdString(); // TLS required but refused
    const PeerResult plain = curl(user, { QStringLiteral("-T"), source, url });
    EXPECT_EQ(plain.exitCode, 0) << plain.describe().toStdString();
    EXPECT_EQ(testsupport::readFile(h.root + QStringLiteral("a.txt")), QByteArray("plain upload"));
}

TEST_F(CurlTest, UploadIntoAFolderAndAppend)
{
    ASSERT_TRUE(h.start());
    const QString source = h.folder.file(QStringLiteral("a.txt"));
    testsupport::writeFile(source, "part;");
    const QString user = ServerHarness::kUser + QLatin1Char(':') + ServerHarness::kPassword;
    const QString url = QStringLiteral("ftp://127.0.0.1:%1/deep/er/a.txt").arg(h.port);
    // --ftp-create-dirs makes curl create deep and er before storing, so this succeeds only if the
    // server lets those folders be made.
    PeerResult r = curl(user,
        { QStringLiteral("--ssl-reqd"), QStringLiteral("-k"), QStringLiteral("--ftp-create-dirs"), QStringLiteral("-T"),
            source, url });
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    // --append makes curl send APPE instead of STOR, so the second "part;" goes after the first;
    // an overwrite would leave a single "part;".
    r = curl(user,
        { QStringLiteral("--ssl-reqd"), QStringLiteral("-k"), QStringLiteral("--append"), QStringLiteral("-T"), source,
            url });
    ASSERT_EQ(r.exitCode, 0) << r.describe().toStdString();
    EXPECT_EQ(testsupport::readFile(h.root + QStringLiteral("deep/er/a.txt")), QByteArray("part;part;"));
}

} // namespace
