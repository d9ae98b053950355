/*
 * Gives the FTP tests a shared self-signed certificate made once with the openssl tool, a runner
 * for outside client programs, a raw control-connection client, and a server harness that records
 * every event. ServerHarness builds an FtpServer over a temporary root folder, and its start()
 * binds a free port, loading the certificate only when TLS is asked for. RawClient accumulates
 * socket bytes in m_buffer and splits them into whole FTP answers, so command(), login(),
 * startTls() and openPassive() all rest on readAnswer() and each consumes exactly one answer.
 */
#include "FtpTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace ftptest {

using pelm::ftp::FtpAuthResult;
using pelm::ftp::FtpClientInfo;

const TestCertificate& testCertificate()
{
    // Function-local statics make the folder and the certificate once per process; a failed
    // openssl run is cached as well, so later calls return the same object with ok still false.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelmcert-XXXXXX"));
    static TestCertificate made = [] {
        TestCertificate c;
        c.certificateFile = dir.filePath(QStringLiteral("cert.pem"));
        c.keyFile = dir.filePath(QStringLiteral("key.pem"));
        c.encryptedKeyFile = dir.filePath(QStringLiteral("key-encrypted.pem"));
        QProcess req;
        req.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), c.keyFile, QStringLiteral("-out"), c.certificateFile,
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") });
        // If openssl is missing, times out after 30 s or fails, the paths are returned with ok
        // false and callers must check it.
        if (!req.waitForFinished(30000) || req.exitCode() != 0)
            return c;
        // The encrypted copy is only attempted once the plain key exists, since it is read from
        // keyFile.
        QProcess enc;
        enc.start(QStringLiteral("openssl"),
            { QStringLiteral("pkey"), QStringLiteral("-in"), c.keyFile, QStringLiteral("-aes256"),
                QStringLiteral("-passout"), QStringLiteral("pass:") + QLatin1String(kKeyPassPhrase),
                QStringLiteral("-out"), c.encryptedKeyFile });
        if (!enc.waitForFinished(30000) || enc.exitCode() != 0)
            return c;
        c.ok = true;
        return c;
    }();
    return made;
}

QString PeerResult::describe() const
{
    return QStringLiteral("finished=%1 exit=%2\nstdout:\n%3\nstderr:\n%4")
        .arg(finished)
        .arg(exitCode)
        .arg(QString::fromUtf8(out), QString::fromUtf8(err));
}

// True when the program is found on PATH, so tests can skip peers that are not installed.
bool havePeer(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

PeerResult runPeer(const QString& program, const QStringList& arguments, int timeoutMs)
{
    PeerResult result;
    QProcess process;
    process.start(program, arguments);
    // Closing stdin means a peer that reads input sees end of file instead of waiting.
    process.closeWriteChannel();
    result.finished = testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        // A peer that overstays is killed and given up to 5 s to exit, so its exit status and
        // output can still be collected.
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash gives -1 rather than an exit code that would look like a normal result.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool RawClient::connectTo(quint16 port, const QString& host)
{
    m_socket.connectToHost(host, port);
    testsupport::waitFor(
        [&] {
            // The socket error stays UnknownSocketError until something fails, so a refused
            // connection ends the wait early instead of running the full 5 s.
            return m_socket.state() == QAbstractSocket::ConnectedState
                || m_socket.error() != QAbstractSocket::UnknownSocketError;
        },
        5000);
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

namespace {
    // Length of the first complete answer in the buffer, or 0.
    qsizetype completeAnswerLength(const QByteArray& buffer)
    {
        // FTP answers are either one line "ddd text" or several lines opened by "ddd-" and closed
        // by a line starting with the same code and a space. For "211-Feat\r\n SIZE\r\n211
        // End\r\n" the code becomes "211", " SIZE" is skipped, and the length after "211 End\r\n"
        // is returned; for "220 Ready\r\n" it is 11.
        qsizetype pos = 0;
        QByteArray code;
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n", pos);
            // An unfinished line means the answer is incomplete; nothing is consumed.
            if (end < 0)
                return 0;
            const QByteArray line = buffer.mid(pos, end - pos);
            pos = end + 2;
            if (code.isEmpty()) {
                if (line.size() >= 4 && line.at(3) == '-') {
                    code = line.left(3);
                    continue;
                }
                // A first line without '-' at index 3, including one shorter than four characters,
                // counts as a whole answer.
                return pos;
            }
            if (line.size() >= 4 && line.startsWith(code) && line.at(3) == ' ')
                return pos;
        }
    }
}

QString RawClient::readAnswer(int timeoutMs)
{
    testsupport::waitFor(
        [&] {
            // Each poll moves whatever has arrived into m_buffer, so bytes after the first answer
            // stay there for the next call.
            m_buffer += m_socket.readAll();
            return completeAnswerLength(m_buffer) > 0;
        },
        timeoutMs);
    const qsizetype n = completeAnswerLength(m_buffer);
    // Timed out with no complete answer: the partial bytes are kept and an empty string is
    // returned.
    if (n == 0)
        return {};
    // n - 2 drops only the final CRLF; the lines of a multi-line answer stay joined by CRLF.
    const QString answer = QString::fromUtf8(m_buffer.left(n - 2));
    m_buffer.remove(0, n);
    return answer;
}

QString RawClient::command(const QByteArray& line, int timeoutMs)
{
    sendRaw(line + "\r\n");
    return readAnswer(timeoutMs);
}

void RawClient::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool RawClient::waitDisconnected(int timeoutMs)
{
    return testsupport::waitFor(
        [&] {
            // Data is still drained while waiting, so answers sent just before the server closes
            // remain readable.
            m_buffer += m_socket.readAll();
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

bool RawClient::login(const QString& user, const QString& password)
{
    // Only the reply code is checked: 331 after USER, then 230 after PASS.
    if (!command("USER " + user.toUtf8()).startsWith(QLatin1String("331")))
        return false;
    return command("PASS " + password.toUtf8()).startsWith(QLatin1String("230"));
}

bool RawClient::startTls()
{
    if (!command("AUTH TLS").startsWith(QLatin1String("234")))
        return false;
    // The test certificate is self-signed, so peer verification is switched off before the
    // handshake.
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket.startClientEncryption();
    return testsupport::waitFor([&] { return m_socket.isEncrypted(); }, 5000);
}

std::unique_ptr<QTcpSocket> RawClient::openPassive()
{
    const QString answer = command("PASV");
    static const QRegularExpression re(QStringLiteral("\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    const auto m = re.match(answer);
    if (!answer.startsWith(QLatin1String("227")) || !m.hasMatch())
        return nullptr;
    const QString host = QStringLiteral("%1.%2.%3.%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
    // The last two numbers are the high and low bytes of the port: "(127,0,0,1,195,80)" gives 195
    // * 256 + 80 = 50000.
    const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
    // A QSslSocket is returned through the QTcpSocket pointer, but no encryption is started on it,
    // so the data connection is plain.
    auto data = std::make_unique<QSslSocket>();
    data->connectToHost(host, quint16(port));
    if (!testsupport::waitFor([&] { return data->state() == QAbstractSocket::ConnectedState; }, 5000))
        return nullptr;
    return data;
}

// The three-digit reply code; an empty answer after a time-out yields an empty string.
QString answerCode(const QString& answer) { return answer.left(3); }

ServerHarness::ServerHarness()
{
    root = folder.path() + QStringLiteral("root/");
    outside = folder.path() + QStringLiteral("outside/");
    QDir().mkpath(root);
    QDir().mkpath(outside);
    // A file outside the root, which the root-escape tests check that clients cannot reach.
    testsupport::writeFile(outside + QStringLiteral("secret.txt"), "not for clients\n");

    server.setBanner(QStringLiteral("220 Pelm FTP Server Ready"));
    server.setRootFolder(root);
    server.setAuthenticator([this](const FtpClientInfo&, const QString& user, const QString& password) {
        FtpAuthResult result;
        // Only the single test account is accepted, and every login gets root as its home folder.
        result.accepted = user == kUser && password == kPassword;
        result.homeFolder = root;
        return result;
    });
    server.setUploadValidator([this](const FtpClientInfo&, const QString& localPath) {
        // Every path offered to the validator is recorded, even when the upload is then refused by
        // refuseUploads.
        validated << localPath;
        return !refuseUploads;
    });
    QObject::connect(&server, &pelm::ftp::FtpServer::commandReceived,
        [this](const FtpClientInfo&, const QString& keyword, const QString& parameters) {
            commands << keyword + QLatin1Char(' ') + parameters;
        });
    QObject::connect(&server, &pelm::ftp::FtpServer::answerSent,
        [this](const FtpClientInfo&, const QString& answer) { answers << answer; });
    QObject::connect(&server, &pelm::ftp::FtpServer::logText, [this](const QString& text) { logs << text; });
    QObject::connect(&server, &pelm::ftp::FtpServer::backgroundError, [this](const QString& text) { errors << text; });
    QObject::connect(&server, &pelm::ftp::FtpServer::clientConnected,
        [this](const FtpClientInfo& client) { connects << client.text(); });
    QObject::connect(&server, &pelm::ftp::FtpServer::clientDisconnected,
        [this](const FtpClientInfo& client) { disconnects << client.text(); });
    QObject::connect(&server, &pelm::ftp::FtpServer::fileRenamed,
        [this](const FtpClientInfo&, const QString& from, const QString& to) { renames << from + " -> " + to; });
    QObject::connect(&server, &pelm::ftp::FtpServer::uploadFinished,
        [this](const FtpClientInfo&, const QString& path, qint64 bytes, bool complete, qint64 writtenFrom,
            bool soleWriter) {
            uploads.append({ path, bytes, complete, writtenFrom, soleWriter });
        });
}

bool ServerHarness::start(bool withTls, const QString& address)
{
    // Each start picks a new free port and stores it in port for clients to connect to.
    port = testsupport::freePort();
    server.setAddress(address);
    server.setPort(QString::number(port));
    if (withTls) {
        const TestCertificate& cert = testCertificate();
        // TLS needs the shared certificate; when openssl failed, start returns false without
        // activating the server.
        if (!cert.ok)
            return false;
        server.setTlsCertificateFile(cert.certificateFile);
        server.setTlsPrivateKeyFile(cert.keyFile);
    }
    return server.activate();
}

// Joins the six text logs in this order; validated, uploads and renames are not included.
QStringList ServerHarness::everything() const { return commands + answers + logs + errors + connects + disconnects; }

} // namespace ftptest
