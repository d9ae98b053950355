/*
 * Provides what the FTP benchmarks need: it writes count files of about 2 KB, uploads them with
 * parallel curl processes, and runs vsftpd from a generated configuration as the peer server.
 * makeFiles returns the paths, and upload deals them out round-robin among its clients. upload
 * then runs a local event loop until every curl ends, so a server in the same process keeps
 * serving. Vsftpd::start writes the configuration and waits until the port accepts connections,
 * and its destructor ends the process. countFiles and clear inspect and empty the upload folder
 * between rounds.
 */
#pragma once
// What the FTP benchmarks share: count files of about 2 KB, parallel curl clients, and vsftpd with a
// configuration of its own as the peer a user would otherwise run.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace ftpbench {

inline const QString kUser = QStringLiteral("bench");
inline const QString kPassword = QStringLiteral("bench-Pass-42");

// Listening on port 0 lets the kernel pick an unused port, which is read back. The probe closes
// when it leaves scope, so the port is free for the caller to bind. If listen fails, serverPort
// gives 0.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

// Stdout and stderr are merged, so a failure prints both. A run longer than two minutes or a
// nonzero exit code yields false.
inline bool run(const QString& program, const QStringList& args)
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

inline bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opens and every byte is written; earlier content is truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The files: count-file names, lines of about 2 KB in all.
inline QStringList makeFiles(const QString& folder, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // Names cycle through 20 site numbers and 7 device numbers, and the trailing index keeps
        // each one unique: i = 23 gives C_SITE3_DEV2_20231124_23.txt.
        const QString name = QStringLiteral("C_SITE%1_DEV%2_20231124_%3.txt").arg(i % 20).arg(i % 7).arg(i);
        QByteArray body;
        // Each line is 37 bytes, so 54 lines make 1998 bytes and the loop adds a 55th, ending at
        // 2035 bytes with minutes 00 to 54.
        for (int line = 0; body.size() < 2000; ++line)
            body += QByteArray("2023-11-24 10:") + QByteArray::number(line % 60).rightJustified(2, '0')
                + ":00,1,2,3,4,5,6,7,8\r\n";
        writeText(QDir(folder).filePath(name), body);
        names << QDir(folder).filePath(name);
    }
    return names;
}

// Runs the clients at once, each uploading its share of the files over one connection; answers the
// seconds from the first start to the last end, or a negative value when a client failed. The event loop
// runs meanwhile without any sleep, so an in-process server keeps serving as it would in the program.
// With transferSeconds, each upload's own time (curl's time_total) is added there.
inline double upload(const QStringList& files, int clients, quint16 port, const QString& user, const QString& password,
    bool tls, const QString& folderInUrl, std::vector<double>* transferSeconds = nullptr)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    int running = 0;
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < clients; ++c) {
        QStringList share;
        // Client c takes files c, c+clients, c+2*clients, and so on. With 5 files and 3 clients,
        // client 0 gets files 0 and 3, client 1 gets 1 and 4, and client 2 gets 2. Clients beyond
        // the file count get an empty share and start no process.
        for (int i = c; i < files.size(); i += clients)
            share << files.at(i);
        if (share.isEmpty())
            continue;
        QStringList args { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("300"),
            QStringLiteral("--user"), user + QLatin1Char(':') + password };
        if (tls)
            args << QStringLiteral("--ssl-reqd") << QStringLiteral("-k");
        // -w makes curl print one "T <seconds>" line after each transfer; these lines are picked
        // out of the merged output after the loop.
        if (transferSeconds)
            args << QStringLiteral("-w") << QStringLiteral("T %{time_total}\\n");
        // curl's brace list uploads the named files one after another over the same connection, to
        // the folder given in the URL.
        args << QStringLiteral("-T") << QStringLiteral("{") + share.join(QLatin1Char(',')) + QStringLiteral("}");
        args << QStringLiteral("ftp://127.0.0.1:%1/%2").arg(port).arg(folderInUrl);
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Only the process that brings running to zero quits the loop, so exec returns after the
        // last curl has finished.
        QObject::connect(p.get(), &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        // Counting before start keeps the total of started processes in step with the finished
        // signals expected.
        ++running;
        p->start(QStringLiteral("curl"), args);
        processes.push_back(std::move(p));
    }
    // With no files or no clients nothing is running, and exec would then never be quit, so it is
    // skipped.
    if (running > 0)
        loop.exec();
    // Taken after the last process ends, this spans from before the first start to the last end.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    bool ok = true;
    for (auto& p : processes) {
        const QByteArray output = p->readAll();
        // A crash or a nonzero exit marks the whole run as failed, but the timing lines of the
        // other clients are still collected.
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", output.constData());
            ok = false;
        }
        if (transferSeconds) {
            for (const QByteArray& line : output.split('\n')) {
                if (line.startsWith("T "))
                    transferSeconds->push_back(line.mid(2).toDouble());
            }
        }
    }
    return ok ? seconds : -1.0;
}

// Only regular files are counted, not subfolders; a missing folder counts 0.
inline int countFiles(const QString& folder) { return int(QDir(folder).entryList(QDir::Files).size()); }

// vsftpd with anonymous uploads into a folder of its own.
class Vsftpd {
public:
    // Lays out root/up for uploads and an empty folder for secure_chroot_dir under base. It then
    // writes vsftpd.conf there and starts vsftpd in the foreground (background=NO). Returns false
    // if vsftpd ends before its port accepts a connection, or if 10 s pass.
    bool start(const QString& base, quint16 listenPort, const QString& cert, const QString& key)
    {
        port = listenPort;
        const QString root = base + QStringLiteral("/vsroot");
        uploadFolder = root + QStringLiteral("/up");
        const QString empty = base + QStringLiteral("/vsempty");
        QDir().mkpath(uploadFolder);
        QDir().mkpath(empty);
        // The root gets rwxr-xr-x, writable only by its owner; uploads go into the up subfolder
        // instead.
        QFile::setPermissions(root,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // In Qt's flag layout 0x7777 sets every read, write and execute flag, so the anonymous ftp
        // user can write into the upload folder.
        QFile::setPermissions(uploadFolder, QFileDevice::Permissions(0x7777));
        // Passive ports follow the listen port, so servers on different ports get different
        // ranges: port 21000 gives 31000 to 33000. The highest possible range ends at 51999.
        const quint16 pasvLow = 30000 + quint16(port % 20000);
        // The two-argument arg calls fill %2 and %3 with root and empty, and %6 and %7 with cert
        // and key. TLS is enabled but not forced, so both plain and TLS uploads are accepted.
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
        // Each round waits up to 200 ms for a connection, then sleeps 50 ms. A process that has
        // already ended is reported with its output instead of being polled further.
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
        // terminate sends SIGTERM; kill follows if vsftpd has not ended within 3 s.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    // Set by start to the up subfolder of the anonymous root, where uploaded files land.
    QString uploadFolder;
    quint16 port = 0;
    QProcess process;
};

inline void clear(const QString& folder)
{
    // Only regular files are removed; subfolders stay.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
}

} // namespace ftpbench
