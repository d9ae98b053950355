/*
 * Exercises FTPSClientICSClass against three kinds of peer: a vsftpd process in plain,
 * explicit-TLS and implicit-TLS modes, the ftp test harness server, and small QTcpServer peers or
 * no server at all. The vsftpd tests skip, giving the peer's reason, when it cannot run. Each test
 * takes its own ProgramFolderScope, so the client's root.pem lookup sees only what that test put
 * there. Results are read from the boolean returns and from the client's error text, information
 * list and error list, which many tests compare word for word.
 */
#include "delivery/FTPSClientICSClass.h"
#include "delivery/DeliveryTestSupport.h"
#include "delivery/VsftpdPeer.h"
#include "net/ftp/FtpTestSupport.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using deliverytest::anonymousSite;
using deliverytest::ProgramFolderScope;
using deliverytest::VsftpdPeer;

// GTEST_SKIP returns from the current function, so the macro works only directly in a test body;
// the do-while lets it stand as one statement ending in a semicolon.
#define SKIP_WITHOUT_VSFTPD()                                                                                          \
    do {                                                                                                               \
        const QString reason = VsftpdPeer::unavailableReason();                                                        \
        if (!reason.isEmpty())                                                                                         \
            GTEST_SKIP() << reason.toStdString();                                                                      \
    } while (false)

// Joins lines with " | " for one-line failure messages.
QString joined(const QStringList& list) { return list.join(QStringLiteral(" | ")); }

struct ModeCase {
    const char* what;
    VsftpdPeer::Tls tls;
};

// The whole round a site test makes, in each of the three ways of speaking to a server. The FTPS
// server here refuses logins and transfers in the clear, so passing proves both channels were protected.
TEST(FTPSClientVsftpd, ConnectsChangesUploadsAndListsInEveryMode)
{
    SKIP_WITHOUT_VSFTPD();
    const ftptest::TestCertificate& cert = ftptest::testCertificate();
    ASSERT_TRUE(cert.ok);
    const std::vector<ModeCase> modes = {
        { "plain", VsftpdPeer::Tls::None },
        { "explicit TLS", VsftpdPeer::Tls::Explicit },
        { "implicit TLS", VsftpdPeer::Tls::Implicit },
    };
    for (const ModeCase& mode : modes) {
        SCOPED_TRACE(mode.what);
        // A fresh program folder for each mode. Trusting the test certificate changes nothing in
        // plain mode, where no TLS is spoken.
        ProgramFolderScope program;
        ASSERT_TRUE(program.trust(cert.certificateFile));
        VsftpdPeer peer;
        ASSERT_TRUE(peer.start(mode.tls, cert.certificateFile, cert.keyFile)) << peer.log.toStdString();

        FTPSClientICSClass client;
        // tls is set for both TLS modes and implicit only for the implicit one, so explicit TLS is
        // tls true with implicit false.
        const bool tls = mode.tls != VsftpdPeer::Tls::None;
        ASSERT_TRUE(client.Connect(anonymousSite(peer.port, tls, mode.tls == VsftpdPeer::Tls::Implicit)))
            << client.GetErrorText().toStdString();
        EXPECT_TRUE(client.IsConnected());
        // After Connect, the information list holds exactly these four lines, in this order.
        EXPECT_EQ(client.InformationList(),
            QStringList({ QStringLiteral("Connecting to 127.0.0.1:%1").arg(peer.port), "Successfully connected.",
                "Connected", "Logged in" }));

        QString directory;
        ASSERT_TRUE(client.GetWorkingDirectory(directory)) << client.GetErrorText().toStdString();
        EXPECT_EQ(directory, QStringLiteral("/"));
        ASSERT_TRUE(client.ChangeDirectory(QStringLiteral("up"))) << client.GetErrorText().toStdString();
        ASSERT_TRUE(client.GetWorkingDirectory(directory));
        EXPECT_EQ(directory, QStringLiteral("/up"));

        // A failed change must leave the working directory at /up and put the failure into the
        // error text.
        EXPECT_FALSE(client.ChangeDirectory(QStringLiteral("missing")));
        EXPECT_EQ(client.GetErrorText(), QStringLiteral("FTP Cwd Command failed to change directory to missing\n"));
        ASSERT_TRUE(client.GetWorkingDirectory(directory));
        EXPECT_EQ(directory, QStringLiteral("/up"));

        const QString local = program.path() + QStringLiteral("local.bin");
        QByteArray content;
        // 70000 bytes of i % 251. The pattern repeats every 251 bytes (byte 251 is 0 again, byte
        // 300 is 49), so a dropped or repeated chunk changes the comparison.
        for (int i = 0; i < 70000; ++i)
            content.append(char(i % 251));
        ASSERT_TRUE(testsupport::writeFile(local, content));
        ASSERT_TRUE(client.PutFile(local, QStringLiteral("upload.bin"))) << client.GetErrorText().toStdString();
        // The file is read from the peer's upload folder, so the bytes themselves are checked, not
        // only the reply.
        EXPECT_EQ(testsupport::readFile(peer.uploadFolder + QStringLiteral("upload.bin")), content);

        ASSERT_TRUE(client.ListDirectory()) << client.GetErrorText().toStdString();
        // Only upload.bin lies in /up, so the listing must have one entry with that name, kind and
        // exact size.
        ASSERT_EQ(client.FileList().size(), 1);
        const FTPFileItemClass& entry = client.FileList().first();
        EXPECT_EQ(entry.Name, QStringLiteral("upload.bin"));
        EXPECT_EQ(entry.Kind, FTPFileItemClass::KindFile);
        EXPECT_EQ(entry.Size, content.size());
        // The listed modification time must differ from pelm::now() by less than 1.0.
        EXPECT_LT(std::abs(entry.Time.value() - pelm::now().value()), 1.0);

        // The listing of the root shows the folder as a folder.
        ASSERT_TRUE(client.ChangeDirectory(QStringLiteral("/")));
        // In the root the only entry is the folder up, which must be classed as a directory.
        ASSERT_TRUE(client.ListDirectory());
        ASSERT_EQ(client.FileList().size(), 1);
        EXPECT_EQ(client.FileList().first().Kind, FTPFileItemClass::KindDirectory);
        EXPECT_EQ(client.FileList().first().Name, QStringLiteral("up"));

        EXPECT_TRUE(client.Disconnect());
        EXPECT_FALSE(client.IsConnected());
        // The information list holds only the lines of the latest call, here the three of
        // Disconnect.
        EXPECT_EQ(client.InformationList(),
            QStringList({ "Attempting disconnect...", "Successfully disconnected.", "Successfully disconnected" }));
        // A second Disconnect has no connection left and fails with Not connected.
        EXPECT_FALSE(client.Disconnect());
        EXPECT_EQ(client.GetErrorText(), QStringLiteral("Not connected\n"));
    }
}

TEST(FTPSClientVsftpd, TheSiteFolderIsEnteredAtLoginAndUploadsLandThere)
{
    SKIP_WITHOUT_VSFTPD();
    ProgramFolderScope program;
    VsftpdPeer peer;
    ASSERT_TRUE(peer.start(VsftpdPeer::Tls::None)) << peer.log.toStdString();
    FTPSClientICSClass client;
    FTPSettingsClass site = anonymousSite(peer.port);
    // Directory is entered as part of Connect, so the first PWD already reports /up.
    site.Directory = QStringLiteral("/up");
    ASSERT_TRUE(client.Connect(site));
    QString directory;
    ASSERT_TRUE(client.GetWorkingDirectory(directory));
    EXPECT_EQ(directory, QStringLiteral("/up"));
    const QString local = program.path() + QStringLiteral("a.txt");
    ASSERT_TRUE(testsupport::writeFile(local, "one line\n"));
    // A remote name with a space must arrive as one file named a b.txt.
    ASSERT_TRUE(client.PutFile(local, QStringLiteral("a b.txt")));
    EXPECT_EQ(testsupport::readFile(peer.uploadFolder + QStringLiteral("a b.txt")), QByteArray("one line\n"));

    // A local file that cannot be opened fails PutFile with a Cannot open message, and no file
    // appears on the server.
    EXPECT_FALSE(client.PutFile(program.path() + QStringLiteral("absent.txt"), QStringLiteral("absent.txt")));
    EXPECT_TRUE(client.GetErrorText().startsWith(QStringLiteral("Cannot open ")));
    EXPECT_FALSE(QFile::exists(peer.uploadFolder + QStringLiteral("absent.txt")));

    // A folder that does not exist leaves the login standing and says so.
    FTPSClientICSClass other;
    site.Directory = QStringLiteral("/nowhere");
    // Connect still returns true when the site folder is missing; only the error text records the
    // failed change of directory.
    EXPECT_TRUE(other.Connect(site));
    EXPECT_EQ(other.GetErrorText(), QStringLiteral("FTP Cwd Command failed to change directory to /nowhere\n"));
}

TEST(FTPSClientVsftpd, AnFtpsSiteNeverFallsBackToPlainFtp)
{
    SKIP_WITHOUT_VSFTPD();
    ProgramFolderScope program;
    VsftpdPeer peer;
    ASSERT_TRUE(peer.start(VsftpdPeer::Tls::None)) << peer.log.toStdString();
    FTPSClientICSClass client;
    // The site asks for explicit TLS from a plain server; Connect must fail and leave the client
    // disconnected with an error, not log in unprotected.
    EXPECT_FALSE(client.Connect(anonymousSite(peer.port, true)));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.GetErrorText().isEmpty());
}

TEST(FTPSClientVsftpd, AnUnknownCertificateIsRefusedUntilRootPemTrustsIt)
{
    SKIP_WITHOUT_VSFTPD();
    const ftptest::TestCertificate& cert = ftptest::testCertificate();
    ASSERT_TRUE(cert.ok);
    // Both TLS modes run, each with its own program folder and peer.
    for (const VsftpdPeer::Tls tls : { VsftpdPeer::Tls::Explicit, VsftpdPeer::Tls::Implicit }) {
        const bool implicitTls = tls == VsftpdPeer::Tls::Implicit;
        SCOPED_TRACE(implicitTls ? "implicit" : "explicit");
        ProgramFolderScope program;
        VsftpdPeer peer;
        ASSERT_TRUE(peer.start(tls, cert.certificateFile, cert.keyFile)) << peer.log.toStdString();
        {
            FTPSClientICSClass client;
            // With no root.pem the test certificate is unknown, and the connection fails with an
            // error that mentions certificate.
            EXPECT_FALSE(client.Connect(anonymousSite(peer.port, true, implicitTls)));
            EXPECT_TRUE(client.GetErrorText().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
                << client.GetErrorText().toStdString();
        }
        // A "root.pem" that is no certificate at all fails too, rather than being passed over.
        ASSERT_TRUE(testsupport::writeFile(program.path() + QStringLiteral("root.pem"), "not a certificate\n"));
        {
            FTPSClientICSClass client;
            EXPECT_FALSE(client.Connect(anonymousSite(peer.port, true, implicitTls)));
        }
        // root.pem is removed first because trust copies with QFile::copy, which does not
        // overwrite an existing file.
        QFile::remove(program.path() + QStringLiteral("root.pem"));
        ASSERT_TRUE(program.trust(cert.certificateFile));
        FTPSClientICSClass client;
        EXPECT_TRUE(client.Connect(anonymousSite(peer.port, true, implicitTls))) << client.GetErrorText().toStdString();
    }
}

// The client certificate of a site is loaded when the connection is made; one that cannot be read fails it.
TEST(FTPSClientVsftpd, AClientCertificateThatCannotBeReadFailsTheConnection)
{
    SKIP_WITHOUT_VSFTPD();
    const ftptest::TestCertificate& cert = ftptest::testCertificate();
    ASSERT_TRUE(cert.ok);
    ProgramFolderScope program;
    ASSERT_TRUE(program.trust(cert.certificateFile));
    VsftpdPeer peer;
    ASSERT_TRUE(peer.start(VsftpdPeer::Tls::Explicit, cert.certificateFile, cert.keyFile)) << peer.log.toStdString();
    FTPSettingsClass site = anonymousSite(peer.port, true);
    // A client certificate path in the program folder where no file was written.
    site.CertificateFilename = program.path() + QStringLiteral("missing-client.pem");
    FTPSClientICSClass client;
    EXPECT_FALSE(client.Connect(site));
    EXPECT_TRUE(client.GetErrorText().contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << client.GetErrorText().toStdString();

    // The same pair, readable and with its key's pass phrase, is offered and the login goes on.
    site.CertificateFilename = cert.certificateFile;
    // The key file is the encrypted variant, so it loads only with the pass phrase in
    // CertificatePassword; the same client that failed above is reused.
    site.SSHPrivateKeyFile = cert.encryptedKeyFile;
    site.CertificatePassword = QString::fromLatin1(ftptest::kKeyPassPhrase);
    EXPECT_TRUE(client.Connect(site)) << client.GetErrorText().toStdString();
}

TEST(FTPSClientOwnServer, LogsInWithUserAndPasswordAndQuitsOnDisconnect)
{
    ProgramFolderScope program;
    ftptest::ServerHarness harness;
    ASSERT_TRUE(harness.start(false));
    FTPSettingsClass site = anonymousSite(harness.port);
    // The harness's own account; the next test shows that a wrong password is refused.
    site.Username = ftptest::ServerHarness::kUser;
    site.Password = ftptest::ServerHarness::kPassword;

    FTPSClientICSClass client;
    ASSERT_TRUE(client.Connect(site)) << client.GetErrorText().toStdString();
    EXPECT_TRUE(harness.commands.contains(QStringLiteral("USER ") + ftptest::ServerHarness::kUser));

    // The same site again keeps the login.
    EXPECT_TRUE(client.Connect(site));
    EXPECT_EQ(client.InformationList(), QStringList({ "Already connected.", "Logged in" }));
    EXPECT_EQ(harness.connects.size(), 1);

    const QString local = program.path() + QStringLiteral("count.csv");
    ASSERT_TRUE(testsupport::writeFile(local, "1,2,3\r\n"));
    ASSERT_TRUE(client.PutFile(local, QStringLiteral("count.csv")))
        << client.GetErrorText().toStdString() << joined(harness.commands + harness.answers).toStdString();
    EXPECT_TRUE(testsupport::waitFor([&] { return QFile::exists(harness.root + QStringLiteral("count.csv")); }));
    EXPECT_EQ(testsupport::readFile(harness.root + QStringLiteral("count.csv")), QByteArray("1,2,3\r\n"));
    EXPECT_TRUE(harness.commands.contains(QStringLiteral("TYPE I")));
    EXPECT_TRUE(harness.commands.contains(QStringLiteral("STOR count.csv")));

    EXPECT_TRUE(client.Disconnect());
    // Disconnect must send QUIT; the expected record is "QUIT " with a trailing space, and waitFor
    // gives the harness time to see it.
    EXPECT_TRUE(testsupport::waitFor([&] { return harness.commands.contains(QStringLiteral("QUIT ")); }))
        << joined(harness.commands).toStdString();
}

TEST(FTPSClientOwnServer, AWrongPasswordIsAFailedConnection)
{
    ProgramFolderScope program;
    ftptest::ServerHarness harness;
    ASSERT_TRUE(harness.start(false));
    FTPSettingsClass site = anonymousSite(harness.port);
    site.Username = ftptest::ServerHarness::kUser;
    site.Password = QStringLiteral("wrong-Pw-123");
    FTPSClientICSClass client;
    EXPECT_FALSE(client.Connect(site));
    EXPECT_FALSE(client.IsConnected());
    // The TCP connection succeeds, so Successfully connected. is listed, but the login fails and
    // Logged in never appears.
    EXPECT_TRUE(client.InformationList().contains(QStringLiteral("Successfully connected.")));
    EXPECT_FALSE(client.InformationList().contains(QStringLiteral("Logged in")));
    EXPECT_FALSE(client.GetErrorText().isEmpty());
    // The password must appear neither in the error text nor in any information line.
    EXPECT_FALSE(client.GetErrorText().contains(site.Password));
    EXPECT_FALSE(joined(client.InformationList()).contains(site.Password));
    QString directory;
    // After the refused login the client counts as not connected.
    EXPECT_FALSE(client.GetWorkingDirectory(directory));
    EXPECT_EQ(client.GetErrorText(), QStringLiteral("Not connected\n"));
}

TEST(FTPSClient, OperationsWithoutAConnectionOrNamesSayWhy)
{
    ProgramFolderScope program;
    FTPSClientICSClass client;
    QString directory;
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* error;
    };
    // Each call must fail with its own text and leave the information list empty. The name checks
    // answer with their own texts even though no connection exists, so arguments are checked
    // before the connection.
    const std::vector<Case> cases = {
        { "list", [&] { return client.ListDirectory(); }, "Not connected\n" },
        { "pwd", [&] { return client.GetWorkingDirectory(directory); }, "Not connected\n" },
        { "cwd", [&] { return client.ChangeDirectory(QStringLiteral("x")); }, "Not connected\n" },
        { "cwd without a name", [&] { return client.ChangeDirectory(QString()); }, "Directory name required\n" },
        { "put", [&] { return client.PutFile(QStringLiteral("/etc/hostname"), QStringLiteral("x")); },
            "Not connected\n" },
        { "put without a remote name", [&] { return client.PutFile(QStringLiteral("/etc/hostname"), QString()); },
            "Source and destination filenames required\n" },
        { "put without a local name", [&] { return client.PutFile(QString(), QStringLiteral("x")); },
            "Source and destination filenames required\n" },
        { "disconnect", [&] { return client.Disconnect(); }, "Not connected\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(client.GetErrorText(), QString::fromUtf8(c.error));
        EXPECT_TRUE(client.InformationList().isEmpty());
    }
}

TEST(FTPSClient, AnAddressWithNobodyListeningIsNotConnected)
{
    ProgramFolderScope program;
    FTPSClientICSClass client;
    bool notified = false;
    client.OnConnectionError = [&] { notified = true; };
    // A port from freePort with nothing listening, so the connection is refused.
    const quint16 port = testsupport::freePort();
    EXPECT_FALSE(client.Connect(anonymousSite(port)));
    // OnConnectionError must fire on the refused connection, and the first line in ErrorList
    // starts with Not connected. Error.
    EXPECT_TRUE(notified);
    ASSERT_FALSE(client.ErrorList().isEmpty());
    EXPECT_TRUE(client.ErrorList().first().startsWith(QStringLiteral("Not connected. Error ")));
    EXPECT_EQ(client.InformationList(), QStringList({ QStringLiteral("Connecting to 127.0.0.1:%1").arg(port) }));

    // A host that would change what the request means is refused before anything is sent.
    FTPSettingsClass odd = anonymousSite(port);
    odd.Address = QStringLiteral("user@host/path");
    EXPECT_FALSE(client.Connect(odd));
    EXPECT_TRUE(client.GetErrorText().startsWith(QStringLiteral("Not connected. The address is not valid")));
}

// A server on this very thread that answers only after a while: the client can only get the greeting
// when the thread's events keep running while it waits. A second call during the wait is refused.
TEST(FTPSClient, WaitingForTheServerKeepsEventsRunningAndRefusesASecondCall)
{
    ProgramFolderScope program;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> sockets;
    // Each accepted socket is served by these lambdas on the test thread; QTcpServer parents
    // pending connections to itself, so they go with the server.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        sockets.append(socket);
        // The greeting is held back 400 ms by a single-shot timer owned by the socket, so it only
        // goes out if the event loop runs during Connect.
        QTimer::singleShot(400, socket, [socket] { socket->write("220 ready\r\n"); });
        // USER gets 230 at once, so no password is asked. PWD answers /, QUIT is answered and
        // closes the socket, and anything else gets 200.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed().toUpper();
                if (line.startsWith("USER"))
                    socket->write("230 welcome\r\n");
                else if (line.startsWith("PWD"))
                    socket->write("257 \"/\" is the current folder\r\n");
                else if (line.startsWith("QUIT")) {
                    socket->write("221 bye\r\n");
                    socket->disconnectFromHost();
                } else
                    socket->write("200 ok\r\n");
            }
        });
    });

    FTPSClientICSClass client;
    int ticks = 0;
    bool secondRefused = false;
    QTimer timer;
    // The timer ticks every 20 ms on the same thread, so it can only fire while Connect keeps
    // events running.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // secondRefused makes only the first busy tick try ListDirectory, which must fail without
        // ending the busy state.
        if (client.IsBusy() && !secondRefused) {
            secondRefused = !client.ListDirectory();
            EXPECT_TRUE(client.IsBusy());
        }
    });
    timer.start();
    EXPECT_TRUE(client.Connect(anonymousSite(server.serverPort()))) << client.GetErrorText().toStdString();
    timer.stop();
    // Five ticks are 100 ms, well inside the 400 ms wait for the greeting, so fewer would mean
    // Connect blocked the thread.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(secondRefused);
    // The refused call leaves its reason in ErrorList, and Connect still completes its login.
    EXPECT_TRUE(client.ErrorList().contains(QStringLiteral("Another command is still waiting for the server")));
    EXPECT_TRUE(client.InformationList().contains(QStringLiteral("Logged in")));
    EXPECT_TRUE(client.Disconnect());
}

} // namespace
