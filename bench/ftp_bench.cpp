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

#include "FtpBenchSupport.h"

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

using namespace ftpbench;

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
