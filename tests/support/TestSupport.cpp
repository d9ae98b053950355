#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <algorithm>

namespace testsupport {

TempFolder::TempFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/pelmtest-XXXXXX"))
{
}

QString TempFolder::path() const { return m_dir.path() + QLatin1Char('/'); }

QString TempFolder::file(const QString& name) const { return path() + name; }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

quint16 freePort()
{
    // Below the system's ephemeral ports: a port from that range, free when asked, could be taken as the local end
    // of any outgoing connection or passive FTP data channel of a test running beside this one before its server
    // listens on it. Picked at random so that tests asking at the same moment rarely meet.
    int firstEphemeral = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        firstEphemeral
            = std::clamp(QString::fromLatin1(range.readAll()).split(u'\t').value(0).trimmed().toInt(), 0, 65536);
    constexpr int Lowest = 10000;
    if (firstEphemeral - Lowest >= 1000) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto port = quint16(Lowest + QRandomGenerator::global()->bounded(firstEphemeral - Lowest));
            QTcpServer s;
            if (s.listen(QHostAddress::LocalHost, port))
                return port;
        }
    }
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QString sourceDir() { return QStringLiteral(PELM_SOURCE_DIR); }

QString programDir() { return QStringLiteral(PELM_PROGRAM_DIR); }

QString strictXmlProblems(const QStringList& paths)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
        QStringList { sourceDir() + QStringLiteral("/tests/support/strict_xml.py") } + paths);
    if (!python.waitForFinished(60000))
        return QStringLiteral("the strict XML reader did not run");
    const QString output = QString::fromUtf8(python.readAll()).trimmed();
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return output;
    return output.endsWith(QLatin1String("parsed 0")) ? QStringLiteral("no XML file found") : QString();
}

} // namespace testsupport
