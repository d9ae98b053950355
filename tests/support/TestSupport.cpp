#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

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
