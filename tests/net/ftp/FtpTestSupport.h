#pragma once

#include "net/ftp/FtpServer.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <memory>
#include <optional>

namespace ftptest {

// A certificate and key made with the openssl tool once per test run, in a temporary folder that
// goes with the process. The certificate names 127.0.0.1, so it also serves as the test CA.
struct TestCertificate {
    QString certificateFile;
    QString keyFile;
    QString encryptedKeyFile; // the same key under kKeyPassPhrase
    bool ok = false;
};
inline const char* const kKeyPassPhrase = "test-pass-phrase";
const TestCertificate& testCertificate();

// An outside program (curl, lftp, python3) run to its end with a bounded wait that keeps this
// thread's events flowing, since the server under test lives on it. Killed when it overstays.
struct PeerResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString describe() const;
};
PeerResult runPeer(const QString& program, const QStringList& arguments, int timeoutMs = 30000);
bool havePeer(const QString& program);

// A control connection driven by the test itself, for exact answers to exact command lines.
class RawClient {
public:
    bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    // The next complete answer (all lines of a multi-line one), or empty after the time-out.
    QString readAnswer(int timeoutMs = 5000);
    QString command(const QByteArray& line, int timeoutMs = 5000);
    void sendRaw(const QByteArray& bytes);
    bool waitDisconnected(int timeoutMs = 5000);
    bool login(const QString& user, const QString& password);
    // AUTH TLS and the handshake (the test certificate is not checked).
    bool startTls();
    // PASV; connects a data socket to the announced port.
    std::unique_ptr<QTcpSocket> openPassive();
    QTcpSocket& socket() { return m_socket; }

private:
    QSslSocket m_socket;
    QByteArray m_buffer;
};

QString answerCode(const QString& answer);

// One server on 127.0.0.1 at a free port with one user and a root folder, recording its events.
class ServerHarness {
public:
    static inline const QString kUser = QStringLiteral("sensor");
    static inline const QString kPassword = QStringLiteral("s3cret-Pw");

    ServerHarness();
    bool start(bool withTls = true, const QString& address = QStringLiteral("127.0.0.1"));

    testsupport::TempFolder folder;
    QString root; // the users' home folder, with a trailing "/"
    QString outside; // a sibling folder of root, with a trailing "/"
    quint16 port = 0;
    pelm::ftp::FtpServer server;

    QStringList commands; // "KEYWORD parameters"
    QStringList answers;
    QStringList logs;
    QStringList errors;
    QStringList connects;
    QStringList disconnects;
    QStringList validated; // local paths given to the upload validator
    struct Upload {
        QString path;
        qint64 bytes;
        bool complete;
        qint64 writtenFrom;
        bool soleWriter;
    };
    QList<Upload> uploads;
    QStringList renames; // "from -> to", local paths
    bool refuseUploads = false;
    QStringList everything() const; // every recorded text, for "no password anywhere" checks
};

} // namespace ftptest
