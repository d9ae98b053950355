// Whole-process load on the FTP server: parallel curl clients upload count files of about 2 KB to the
// program's FTP server thread and, in the same run, to vsftpd on another free port with a configuration
// of its own, plain and with AUTH TLS + PROT P. Prints files per second of each, the ratio (ours / vsftpd,
// higher is better; target at least 1.0), and how late the GUI thread's one-second timer ran during our
// runs (target at most 200 ms).
//
// Usage: ftp_bench [clients] [files]   (defaults 20 and 500)

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "collection/PelmFTPServerClass.h"
#include "net/ftp/FtpServer.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-Pass-42");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The files: count-file names, lines of about 2 KB in all.
QStringList makeFiles(const QString& folder, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("C_SITE%1_DEV%2_20231124_%3.txt").arg(i % 20).arg(i % 7).arg(i);
        QByteArray body;
        for (int line = 0; body.size() < 2000; ++line)
            body += QByteArray("2023-11-24 10:") + QByteArray::number(line % 60).rightJustified(2, '0')
                + ":00,1,2,3,4,5,6,7,8\r\n";
        writeText(QDir(folder).filePath(name), body);
        names << QDir(folder).filePath(name);
    }
    return names;
}

// Runs the clients at once, each uploading its share of the files over one connection; answers the
// seconds from the first start to the last end, or a negative value when a client failed. The event
// loop runs meanwhile, so an in-process server keeps serving.
double upload(const QStringList& files, int clients, quint16 port, const QString& user, const QString& password,
    bool tls, const QString& folderInUrl)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < clients; ++c) {
        QStringList share;
        for (int i = c; i < files.size(); i += clients)
            share << files.at(i);
        if (share.isEmpty())
            continue;
        QStringList args { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("300"),
            QStringLiteral("--user"), user + QLatin1Char(':') + password };
        if (tls)
            args << QStringLiteral("--ssl-reqd") << QStringLiteral("-k");
        args << QStringLiteral("-T") << QStringLiteral("{") + share.join(QLatin1Char(',')) + QStringLiteral("}");
        args << QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(folderInUrl);
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral("curl"), args);
        processes.push_back(std::move(p));
    }
    bool ok = true;
    for (auto& p : processes) {
        pelm::waitPumping([&] { return p->state() == QProcess::NotRunning; }, 600000, 1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", p->readAll().constData());
            ok = false;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return ok ? seconds : -1.0;
}

int countFiles(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

// vsftpd with anonymous uploads into a folder of its own.
class Vsftpd {
public:
    bool start(const QString& base, quint16 listenPort, const QString& cert, const QString& key)
    {
        port = listenPort;
        const QString root = base + QStringLiteral("/vsroot");
        uploadFolder = root + QStringLiteral("/up");
        const QString empty = base + QStringLiteral("/vsempty");
        QDir().mkpath(uploadFolder);
        QDir().mkpath(empty);
        QFile::setPermissions(root,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QFile::setPermissions(uploadFolder, QFileDevice::Permissions(0x7777));
        const quint16 pasvLow = 30000 + quint16(port % 20000);
        const QString config
            = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                             "anonymous_enable=YES\nno_anon_password=YES\nanon_upload_enable=YES\nwrite_enable=YES\n"
                             "anon_root=%2\nftp_username=ftp\nnopriv_user=nobody\nlocal_enable=NO\nanon_umask=022\n"
                             "secure_chroot_dir=%3\nseccomp_sandbox=NO\nmax_clients=0\nmax_per_ip=0\n"
                             "pasv_enable=YES\npasv_min_port=%4\npasv_max_port=%5\nxferlog_enable=NO\n"
                             "dirmessage_enable=NO\nuse_localtime=YES\nconnect_from_port_20=NO\n"
                             "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
                             "require_ssl_reuse=NO\nssl_tlsv1=NO\nssl_sslv2=NO\nssl_sslv3=NO\n"
                             "rsa_cert_file=%6\nrsa_private_key_file=%7\n")
                  .arg(port)
                  .arg(root, empty)
                  .arg(pasvLow)
                  .arg(pasvLow + 2000)
                  .arg(cert, key);
        const QString configFile = base + QStringLiteral("/vsftpd.conf");
        writeText(configFile, config.toUtf8());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/sbin/vsftpd"), { configFile });
        // Ready when it accepts a connection.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (process.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "vsftpd ended: %s\n", process.readAll().constData());
                return false;
            }
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Vsftpd()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    QString uploadFolder;
    quint16 port = 0;
    QProcess process;
};

void clear(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clients = args.size() > 1 && args.at(1).toInt() > 0 ? args.at(1).toInt() : 20;
    const int fileCount = args.size() > 2 && args.at(2).toInt() > 0 ? args.at(2).toInt() : 500;

    QTemporaryDir base;
    const QString basePath = base.path();
    const QString programFolder = basePath + QStringLiteral("/program/");
    const QString sourceFolder = basePath + QStringLiteral("/source");
    const QString ourRoot = basePath + QStringLiteral("/ourroot");
    QDir().mkpath(programFolder);
    QDir().mkpath(sourceFolder);
    pelm::setProgramFolder(programFolder);
    const QStringList files = makeFiles(sourceFolder, fileCount);

    // One throw-away certificate for both servers (the key without pass phrase, which vsftpd needs).
    const QString cert = programFolder + QStringLiteral("PelmCert.pem");
    const QString key = programFolder + QStringLiteral("PelmKey.pem");
    if (!run(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1") }))
        return 1;

    const quint16 ourPort = freePort();
    {
        PelmCollectConfigManagerClass manager;
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QString::number(ourPort);
        settings.Username = kUser;
        settings.Password = kPassword;
        settings.RootDirectory = ourRoot;
        manager.WriteFTPServerSettings(settings);
    }
    PelmFTPServerClass ours(QStringLiteral("PelmView"));
    ours.Start();
    if (!pelm::waitPumping([&] { return ours.Running.load(); }, 10000) || !ours.Server().isActive()) {
        std::fprintf(stderr, "our server did not start\n");
        return 1;
    }

    Vsftpd vsftpd;
    if (!vsftpd.start(basePath, freePort(), cert, key)) {
        std::fprintf(stderr, "vsftpd did not start\n");
        return 1;
    }

    // The GUI thread's one-second timer: how late it fires while our server is under load.
    qint64 worstLateMs = 0;
    bool measuring = false;
    QElapsedTimer tickClock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring) {
            worstLateMs = std::max(worstLateMs, tickClock.elapsed() - 1000);
        }
        tickClock.restart();
    });

    std::printf("ftp_bench: %d clients, %d files of about 2 KB\n", clients, fileCount);
    std::printf("%-6s %14s %14s %8s %16s\n", "mode", "ours files/s", "vsftpd files/s", "ratio", "timer late ms");
    bool allOk = true;
    for (const bool tls : { false, true }) {
        clear(ourRoot);
        clear(vsftpd.uploadFolder);
        tickClock.restart();
        tick.start(1000);
        measuring = true;
        worstLateMs = 0;
        const double ourSeconds = upload(files, clients, ourPort, kUser, kPassword, tls, QString());
        measuring = false;
        tick.stop();
        const qint64 late = worstLateMs;
        const int ourCount = countFiles(ourRoot);
        const double vsSeconds
            = upload(files, clients, vsftpd.port, QStringLiteral("anonymous"), QString(), tls, QStringLiteral("up/"));
        const int vsCount = countFiles(vsftpd.uploadFolder);
        if (ourSeconds <= 0 || vsSeconds <= 0 || ourCount != fileCount || vsCount != fileCount) {
            std::printf("%-6s failed: ours %d files, vsftpd %d files\n", tls ? "tls" : "plain", ourCount, vsCount);
            allOk = false;
            continue;
        }
        const double ourRate = fileCount / ourSeconds;
        const double vsRate = fileCount / vsSeconds;
        std::printf("%-6s %14.1f %14.1f %8.2f %16lld\n", tls ? "tls" : "plain", ourRate, vsRate, ourRate / vsRate,
            qlonglong(late));
    }
    ours.Terminate();
    ours.WaitUntilFinished(5000);
    return allOk ? 0 : 1;
}
