/*
 * Starts a private X server and, when asked, openbox on it, as child processes that the object
 * owns. Start has to run first: Name and Query both use the display name it sets. Any program run
 * through Query has its DISPLAY pointed at this server only. On destruction the window manager is
 * stopped before the server.
 */
#include "support/XvfbDisplay.h"

#include "support/TestSupport.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace testsupport {

namespace {
    // Ends a child politely first: terminate, then kill when it has not exited within five
    // seconds. A null pointer or a process that has already finished only has its object dropped.
    void stop(std::unique_ptr<QProcess>& process)
    {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        process.reset();
    }
}

XvfbDisplay::~XvfbDisplay()
{
    // The window manager is a client of the display, so it goes before the server does.
    stop(m_windowManager);
    stop(m_server);
}

bool XvfbDisplay::Start(bool withWindowManager)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_problem = QStringLiteral("Xvfb is not installed (scripts/install-deps installs it)");
        return false;
    }
    // The server picks a free display number itself and writes it once it accepts clients.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd 1, Xvfb chooses a free display number itself and writes it on standard
    // output, so tests running side by side never compete for a number.
    m_server->start(xvfb,
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QByteArray number;
    waitFor(
        [&] {
            number += m_server->readAllStandardOutput();
            // Stops at the first full line or once the server has exited. A server that died
            // leaves no number behind, so toInt fails below and the error text is taken.
            return number.contains('\n') || m_server->state() == QProcess::NotRunning;
        },
        20000);
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        m_problem = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server->readAllStandardError());
        return false;
    }
    m_name = QStringLiteral(":%1").arg(display);
    if (!withWindowManager)
        return true;

    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_problem = QStringLiteral("openbox is not installed (scripts/install-deps installs it)");
        return false;
    }
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->start(openbox, { QStringLiteral("--sm-disable") });
    // The manager is in charge once it names itself on the root window.
    const bool managing = waitFor(
        [&] {
            // Query answers empty until openbox has set this property on the root window, so the
            // check repeats until the text appears or twenty seconds pass.
            return Query(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                .contains(QLatin1String("window id"));
        },
        20000);
    if (!managing)
        m_problem = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_windowManager->readAll());
    return managing;
}

QString XvfbDisplay::Query(const QString& program, const QStringList& arguments) const
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    client.setProcessEnvironment(env);
    client.start(program, arguments);
    // A timeout, a crash and a non-zero exit all answer empty, exactly like a client that prints
    // nothing.
    if (!client.waitForFinished(10000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(client.readAllStandardOutput());
}

} // namespace testsupport
