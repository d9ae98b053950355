/*
 * Starts a throw-away PostgreSQL server for tests in its own temporary folder and lets them reach
 * it through ODBC or psql. The constructor goes step by step: it finds the newest server programs,
 * writes ODBC driver settings with logging off, runs initdb and starts the server on a free local
 * port. The first step that fails leaves its reason in m_error, and the server is then not
 * running. The destructor stops the server only if it was started.
 */
#include "support/PostgresCluster.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <unistd.h>

namespace testsupport {

namespace {

    // Version folders are sorted as numbers, highest first, so 16 comes before 9; the first one
    // with an initdb wins, and an empty path means none has one.
    QString serverBinaries()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(
            versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& v : versions) {
            const QString bin = root.filePath(v + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }

    QString driverName()
    {
        // The driver's registered name when the package registered it, else its library.
        for (const char* path :
            { "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so" }) {
            if (QFile::exists(QString::fromUtf8(path)))
                return QString::fromUtf8(path);
        }
        return QStringLiteral("PostgreSQL Unicode");
    }

} // namespace

PostgresCluster::PostgresCluster()
    : m_dir(QDir::tempPath() + QStringLiteral("/pelmpg-XXXXXX"))
{
    m_bin = serverBinaries();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server programs under /usr/lib/postgresql");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    quietDriverLogs();
    m_data = m_dir.path() + QStringLiteral("/data");
    QString output;
    // As root, the server tools run as the postgres user (see runServerTool), who must own the
    // folder for initdb to write into it.
    if (geteuid() == 0) {
        QProcess::execute(QStringLiteral("chown"), { QStringLiteral("postgres:postgres"), m_dir.path() });
    }
    // Trust authentication lets every local connection in as postgres without checking a password;
    // --no-sync here and fsync=off below give up crash safety for speed.
    if (!runServerTool(QStringLiteral("initdb"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                QStringLiteral("--no-sync"), QStringLiteral("--locale=C") },
            output, 120000)) {
        m_error = QStringLiteral("initdb failed: ") + output;
        return;
    }
    // A port taken between the look-up and the start is tried again with another.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freePort();
        const QString options
            = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path());
        m_running = runServerTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                m_dir.path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start") },
            output, 90000);
    }
    // On failure the server log is appended to pg_ctl's output, because the server writes its own
    // reason there.
    if (!m_running)
        m_error = QStringLiteral("pg_ctl start failed: ") + output
            + QString::fromUtf8(readFile(m_dir.path() + QStringLiteral("/server.log")));
}

PostgresCluster::~PostgresCluster()
{
    if (m_running) {
        QString output;
        // Immediate mode stops the server without waiting for open sessions to end.
        runServerTool(QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                QStringLiteral("stop") },
            output, 60000);
    }
}

void PostgresCluster::quietDriverLogs()
{
    // Debian registers psqlODBC with its communication log on, and the driver goes back to the registered setting
    // whatever the connection string says: every connection of the tests would leave a psqlodbc_*.log in /tmp.
    // The driver manager reads a copy of the system's registration instead, with the driver's logs off.
    const QString system
        = qEnvironmentVariableIsSet("ODBCSYSINI") ? qEnvironmentVariable("ODBCSYSINI") : QStringLiteral("/etc");
    QString drivers = QString::fromUtf8(readFile(system + QStringLiteral("/odbcinst.ini")));
    // Each CommLog or Debug line, in any case and with any indent, becomes the key with =0,
    // keeping the key's own spelling; other lines stay as they are.
    drivers.replace(QRegularExpression(QStringLiteral("^[ \\t]*(CommLog|Debug)[ \\t]*=.*$"),
                        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("\\1=0"));
    writeFile(m_dir.filePath(QStringLiteral("odbcinst.ini")), drivers.toUtf8());
    writeFile(m_dir.filePath(QStringLiteral("odbc.ini")), readFile(system + QStringLiteral("/odbc.ini")));
    // From here on the driver manager reads the copies in the temporary folder.
    m_driverManager.set("ODBCSYSINI", m_dir.path());
}

bool PostgresCluster::runServerTool(
    const QString& program, const QStringList& arguments, QString& output, int timeoutMs) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    const QString tool = m_bin + u'/' + program;
    if (geteuid() == 0)
        process.start(QStringLiteral("runuser"),
            QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), tool } + arguments);
    else
        process.start(tool, arguments);
    // A tool still running at the timeout is killed, and its output so far is returned with " (no
    // end)" added.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        output = QString::fromUtf8(process.readAll()) + QStringLiteral(" (no end)");
        return false;
    }
    output = QString::fromUtf8(process.readAll());
    // Success needs a normal exit with code 0; a crash or any other exit code is a failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString PostgresCluster::odbcConnectionString(const QString& applicationName) const
{
    QString text = QStringLiteral("Driver={%1};Server=127.0.0.1;Port=%2;Database=postgres;Uid=postgres;Pwd=%3")
                       .arg(driverName())
                       .arg(m_port)
                       .arg(password());
    // The application name is set for the session, so the session carries that name on the server.
    if (!applicationName.isEmpty())
        text += QStringLiteral(";ConnSettings={SET application_name='%1'}").arg(applicationName);
    return text;
}

QString PostgresCluster::psql(const QString& sql, bool* ok) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // psql runs as the calling user and connects over TCP as postgres. -X skips startup files, -A
    // and -t print bare values without headers, and ON_ERROR_STOP makes a failing statement give a
    // non-zero exit.
    process.start(m_bin + QStringLiteral("/psql"),
        { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
            QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql });
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    const QString output = QString::fromUtf8(process.readAll());
    // ok may be null; the output is returned either way, also after a timeout.
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return output;
}

} // namespace testsupport
