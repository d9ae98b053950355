/*
 * Runs the built program as a separate process for the whole-program benchmarks. Program copies
 * the build output into a fresh folder, writes FTP, MQTT and file-store settings there, starts the
 * program offscreen, and waits for both ports to listen. It stops the program with SIGTERM. The
 * calls go layOut, writeSettings, start and then stop: writeSettings needs the folder from layOut,
 * and start waits on the ports that writeSettings stored. Free functions find ports, run tools
 * such as openssl, copy folders, and summarise each round's figures as median and range next to
 * the system load.
 */
#pragma once
// The whole program under load: the built `pelmview` copied with its resources into a program folder of
// its own and started there offscreen, as a user starts it, with its FTP server and MQTT broker on free
// ports of 127.0.0.1. Its timers and import run as usual. Shared by the whole-program benchmarks.

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace programbench {

inline quint16 freePort()
{
    // Listening on port 0 lets the kernel pick an unused port, which is read back and freed when
    // the probe leaves scope; a failed listen gives 0.
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return probe.serverPort();
}

inline bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // One connection attempt, waiting up to 300 ms.
    return socket.waitForConnected(300);
}

inline bool waitListening(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // A refused connection fails at once, so rounds then take about 50 ms; an attempt that hangs
    // makes a round take up to 350 ms.
    while (t.elapsed() < timeoutMs) {
        if (listening(port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A crash counts as failure just as a nonzero exit code or a run longer than two minutes does.
    // The merged output is printed.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opens and every byte is written; earlier content is truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A throw-away certificate and key (without pass phrase, which vsftpd needs too).
inline bool makeCertificate(const QString& cert, const QString& key)
{
    return runTool(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout", key,
            "-out", cert });
}

inline QString builtProgramFolder()
{
    // The benchmarks lie in build/bench, the program and its resources in build/bin.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).absolutePath();
}

inline bool copyTree(const QString& from, const QString& to)
{
    // Recursion stops at the first failed entry. QFile::copy refuses an existing target, so the
    // destination should be fresh.
    if (!QDir().mkpath(to))
        return false;
    // Without QDir::Hidden, hidden entries are not listed and so are not copied.
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

class Program {
public:
    // writeSettings stores these as the FTP server's login.
    static inline const QString kUser = QStringLiteral("counter");
    static inline const QString kPassword = QStringLiteral("bench-Pass-42");

    // folder ends with "/". Lays out the executable and its resources (without settings of earlier runs).
    bool layOut(const QString& folder)
    {
        // Paths are built by appending names directly to m_folder, which is why the folder must
        // end with "/".
        m_folder = folder;
        const QString built = builtProgramFolder();
        QDir().mkpath(folder);
        for (const QFileInfo& entry : QDir(built).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString name = entry.fileName();
            // Files that start with Pelm and end with .xml are skipped, except PelmDefaults.xml,
            // which is copied. So a PelmGlobal.xml left from an earlier run does not carry over.
            // The data store and FTP root folders are skipped too.
            const bool settingsOfARun = name.startsWith(QLatin1String("Pelm")) && name.endsWith(QLatin1String(".xml"))
                && name != QLatin1String("PelmDefaults.xml");
            if (settingsOfARun || name == QLatin1String("DataStore") || name == QLatin1String("FTP Server Root"))
                continue;
            const QString target = folder + name;
            if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
                return false;
        }
        // The executable's permissions, execute bit included, are set on the copy so that start
        // can launch it.
        QFile::setPermissions(
            folder + QStringLiteral("pelmview"), QFile::permissions(built + QStringLiteral("/pelmview")));
        return true;
    }

    // FTP with TLS (the certificate files lie in the program folder) and a whitelist of 127.0.0.1; the MQTT
    // broker on its port; the file store in dataFolder.
    bool writeSettings(quint16 ftp, quint16 mqtt, const QString& dataFolder)
    {
        // Stored for start, which waits for both ports to accept connections.
        ftpPort = ftp;
        mqttPort = mqtt;
        root = m_folder + QStringLiteral("FTP Server Root/");
        QDir().mkpath(root);
        // The certificate files go into the program folder, so the FTP settings name them by file
        // name only.
        if (!makeCertificate(m_folder + QStringLiteral("PelmCert.pem"), m_folder + QStringLiteral("PelmKey.pem")))
            return false;
        // After this line nothing returns early, so the program folder is always cleared again at
        // the end, even when a write fails.
        pelm::setProgramFolder(m_folder);
        bool ok = true;
        {
            PelmCollectConfigManagerClass manager;
            FTPServerSettingsClass settings;
            settings.Active = true;
            settings.Address = QStringLiteral("127.0.0.1");
            settings.Port = QString::number(ftp);
            settings.Username = kUser;
            settings.Password = kPassword;
            settings.SslCertFile = QStringLiteral("PelmCert.pem");
            settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
            settings.RootDirectory = root;
            // ok is true only when both writes return false. The && skips the whitelist write once
            // the settings write has returned true.
            ok = !manager.WriteFTPServerSettings(settings) && !manager.WriteFTPServerWhiteList({ "127.0.0.1" });
        }
        {
            Configuration push(0, m_folder);
            push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
            push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), mqtt);
        }
        // Skipped once ok is false. The data folder is HTML-escaped, so characters such as & or <
        // in the path still give valid XML.
        ok = ok
            && writeBytes(m_folder + QStringLiteral("PelmGlobal.xml"),
                QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                               "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                               "  <Brindlecot:General>\n"
                               "    <Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler>\n"
                               "    <Brindlecot:MinimumLogLevel Encryption=\"0\">3</Brindlecot:MinimumLogLevel>\n"
                               "  </Brindlecot:General>\n"
                               "  <Brindlecot:File>\n"
                               "    <Brindlecot:Path Encryption=\"0\">%1</Brindlecot:Path>\n"
                               "  </Brindlecot:File>\n"
                               "</Brindlecot:PelmConfig>\n")
                    .arg(dataFolder.toHtmlEscaped())
                    .toUtf8());
        pelm::setProgramFolder(QString());
        return ok;
    }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_folder);
        // Stdout truncates the file at each start and stderr appends to it, so both streams of one
        // run share one file.
        m_process->setStandardOutputFile(m_folder + QStringLiteral("program-output.txt"));
        m_process->setStandardErrorFile(m_folder + QStringLiteral("program-output.txt"), QIODevice::Append);
        m_process->start(m_folder + QStringLiteral("pelmview"), {});
        if (!m_process->waitForStarted(10000))
            return false;
        // The FTP server opens a second after the window shows; the broker with the first tick.
        return waitListening(ftpPort, 30000) && waitListening(mqttPort, 30000);
    }

    // SIGTERM and the wait for a normal end; the exit code, or -1.
    int stop()
    {
        // Gives -1 when start never ran or the program has already ended.
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return -1;
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            return -1;
        }
        // A crash gives -1 as well.
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }

    ~Program()
    {
        // Unlike stop, this kills without SIGTERM first.
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    QString folder() const { return m_folder; }
    // Gives 0 before start.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    quint16 ftpPort = 0;
    quint16 mqttPort = 0;
    // The FTP root with a trailing "/"; writeSettings sets it.
    QString root;

private:
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
};

// Median and spread (lowest and highest) of the rounds' figures.
struct Summary {
    double median = 0;
    double low = 0;
    double high = 0;
};

// The values are taken by copy so they can be sorted. For an even count the two middle values are
// averaged: {1,4,2,8} sorts to {1,2,4,8}, giving median 3, low 1 and high 8. Empty input leaves
// all three at 0.
inline Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

inline double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The first field of /proc/loadavg is the one-minute load average. Where the file cannot be
    // opened, the result is -1.
    return f.readAll().split(' ').value(0).toDouble();
}

} // namespace programbench
