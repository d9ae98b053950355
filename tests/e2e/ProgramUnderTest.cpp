/*
 * Copies the built executable and its resources into a temporary folder, starts it there in an
 * offscreen or X display environment, and stops it with a chosen signal. Start lays the program
 * out only while the executable is missing from the folder, so a later start reuses whatever
 * earlier runs wrote there. Start counts as done once /proc shows the process catching both
 * SIGTERM and SIGINT. Running, Output, StopWith and the destructor all work on the one QProcess
 * that Start creates, and the destructor kills it if it is still running.
 */
#include "ProgramUnderTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

namespace {

// Recurses into subfolders and stops at the first failed mkpath or copy, leaving a partial tree
// behind. QFile::copy does not overwrite, so a target that already exists also counts as a
// failure.
bool copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// True once the process has its own handler for the signal, read from /proc so that the test never races
// the program's start-up.
bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // SigCgt is a hex bitmask in which signal n is bit n-1. For SIGTERM (15) the test is
            // mask & 0x4000.
            return ok && (mask & (1ull << (signal - 1)));
        }
    }
    return false;
}

}

ProgramUnderTest::ProgramUnderTest() = default;

ProgramUnderTest::~ProgramUnderTest()
{
    if (Running()) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool ProgramUnderTest::LayOut()
{
    const QString programDir = testsupport::programDir();
    const QString exe = programDir + QStringLiteral("/pelmview");
    if (!QFile::copy(exe, m_folder.file(QStringLiteral("pelmview"))))
        return false;
    QFile::setPermissions(m_folder.file(QStringLiteral("pelmview")), QFile::permissions(exe));
    // The resources that the build lays beside the executable, without what a run there left behind.
    for (const QFileInfo& entry : QDir(programDir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        // Settings files a run wrote beside the build are skipped, so PelmPull.xml stays behind
        // while PelmDefaults.xml is still copied.
        const bool settingsOfARun = name.startsWith(QLatin1String("Pelm")) && name.endsWith(QLatin1String(".xml"))
            && name != QLatin1String("PelmDefaults.xml");
        if (name == QLatin1String("pelmview") || settingsOfARun)
            continue;
        // These are skipped, so the new folder starts without any stored data or FTP root.
        if (name == QLatin1String("DataStore") || name == QLatin1String("FTP Server Root"))
            continue;
        const QString target = m_folder.file(name);
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

bool ProgramUnderTest::Start(const QStringList& arguments, const QString& display)
{
    if (Running())
        return false;
    // A later start runs the program already laid out in the folder, with what the earlier run left there.
    if (!QFileInfo::exists(m_folder.file(QStringLiteral("pelmview"))) && !LayOut())
        return false;

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_folder.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(m_folder.file(QStringLiteral("pelmview")), arguments);
    if (!m_process->waitForStarted(10000))
        return false;
    return testsupport::waitFor(
        [this] {
            // Both handlers must be in place before returning; a signal sent earlier would hit the
            // default action and kill the process outright.
            return catchesSignal(m_process->processId(), SIGTERM) && catchesSignal(m_process->processId(), SIGINT);
        },
        20000);
}

int ProgramUnderTest::StopWith(int signal)
{
    if (!Running())
        return -1;
    ::kill(pid_t(m_process->processId()), signal);
    // A process ended by a signal it does not catch, such as SIGKILL, exits with CrashExit and
    // therefore also yields -1.
    if (!m_process->waitForFinished(20000) || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

bool ProgramUnderTest::Running() const { return m_process && m_process->state() != QProcess::NotRunning; }

// readAll consumes what it returns, so each call gives only the output produced since the previous
// call, and callers must accumulate it themselves.
QByteArray ProgramUnderTest::Output() const { return m_process ? m_process->readAll() : QByteArray(); }
