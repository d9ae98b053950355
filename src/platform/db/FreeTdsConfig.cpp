#include "platform/db/FreeTdsConfig.h"

#include "platform/FileReplace.h"
#include "platform/db/DbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unistd.h>

namespace pelm {

namespace FreeTdsConfig {

    namespace {

        // The driver reads its configuration a line of at most 255 bytes at a time, ends a value at ";" or "#"
        // and folds runs of blanks into one: what it would read otherwise must not be written.
        constexpr int LongestPath = 200;

        bool fitsConfiguration(const QString& path)
        {
            static const QRegularExpression unreadable(QStringLiteral("[;#\\x00-\\x1f\\x7f]|\\s\\s|^\\s|\\s$"));
            return !path.isEmpty() && !path.contains(unreadable) && path.toUtf8().size() <= LongestPath;
        }

        // What this process has written, kept for its whole life: the driver reads the file at every connect.
        struct State {
            std::mutex mutex;
            QString folder;
            QString file;
            // The file a site's FREETDSCONF named before the program took the variable over.
            QString siteFile;
            // Each section's text; its name is derived from it, so equal settings are kept once.
            std::set<QByteArray> sections;

            ~State()
            {
                if (file.isEmpty())
                    return;
                ::unlink(QFile::encodeName(file).constData());
                ::rmdir(QFile::encodeName(folder).constData());
            }
        };

        State& state()
        {
            static State s;
            return s;
        }

        [[noreturn]] void notWritten(const QString& where, const QString& reason)
        {
            throw DbError(QStringLiteral("The SQL Server driver's configuration for checking the server's "
                                         "certificate could not be written (%1: %2).")
                              .arg(where, reason));
        }

        // A folder only this user may enter, its own for this process: in the user's runtime folder, which nothing
        // clears by age while the user is logged in, else in the temporary folder.
        void makeFolder(State& s)
        {
            QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
            if (base.isEmpty() || !QFileInfo(base).isDir())
                base = QDir::tempPath();
            QByteArray pattern = QFile::encodeName(base + QStringLiteral("/pelmview-freetds-XXXXXX"));
            if (!::mkdtemp(pattern.data()))
                notWritten(base, QString::fromLocal8Bit(std::strerror(errno)));
            s.folder = QFile::decodeName(pattern);
            s.file = s.folder + QStringLiteral("/freetds.conf");
        }

        void writeFile(const State& s)
        {
            // The site's own sections stay found where its FREETDSCONF pointed; they come first, as its global
            // settings apply to every section of the file.
            QByteArray text;
            if (!s.siteFile.isEmpty()) {
                QFile site(s.siteFile);
                if (site.open(QIODevice::ReadOnly))
                    text = site.readAll() + '\n';
            }
            for (const QByteArray& section : s.sections)
                text += section;
            // Replaced whole, so the driver on another thread reads the old file or the new one.
            QString reason;
            if (!replaceFile(s.file, text, true, false, reason))
                notWritten(s.file, reason);
        }

        QByteArray sectionBody(const Section& section)
        {
            QByteArray body;
            body += "\thost = " + section.host.toUtf8() + '\n';
            if (!section.port.isEmpty())
                body += "\tport = " + section.port.toUtf8() + '\n';
            else if (!section.instance.isEmpty())
                body += "\tinstance = " + section.instance.toUtf8() + '\n';
            body += "\ttds version = 7.4\n";
            body += "\tencryption = require\n";
            body += "\tca file = " + section.authorities.toUtf8() + '\n';
            body += "\tcheck certificate hostname = yes\n";
            return body;
        }

    } // namespace

    QString Section::name() const
    {
        const QByteArray digest = QCryptographicHash::hash(sectionBody(*this), QCryptographicHash::Sha256);
        return QStringLiteral("pelmview-") + QString::fromLatin1(digest.toHex().left(16));
    }

    QByteArray Section::text() const { return '[' + name().toLatin1() + "]\n" + sectionBody(*this); }

    Section checkedServer(const QString& host, const QString& port, const QString& instance)
    {
        static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._:-]+$"));
        static const QRegularExpression instanceName(QStringLiteral("^[A-Za-z0-9_$-]+$"));
        static const QRegularExpression portNumber(QStringLiteral("^[0-9]{1,5}$"));
        if (!hostName.match(host).hasMatch())
            throw DbError(QStringLiteral("The Data Source of the connection string names the host \"%1\", which the "
                                         "SQL Server driver cannot be told to check the certificate of. Write the "
                                         "server's DNS name or address there.")
                              .arg(host));
        if (!port.isEmpty() && !portNumber.match(port).hasMatch())
            throw DbError(QStringLiteral("The Data Source of the connection string gives the port \"%1\", which is "
                                         "not a port number.")
                              .arg(port));
        if (port.isEmpty() && !instance.isEmpty() && !instanceName.match(instance).hasMatch())
            throw DbError(QStringLiteral("The Data Source of the connection string names the instance \"%1\", which "
                                         "the SQL Server driver cannot be told to check the certificate of. Give the "
                                         "instance's port instead (host,port).")
                              .arg(instance));
        // With a port the instance's name is not needed, as for a connection that checks nothing.
        Section section { host, port, port.isEmpty() ? instance : QString(), QStringLiteral("system") };
        const char* file = std::getenv("SSL_CERT_FILE");
        if (file && *file) {
            section.authorities = QFileInfo(QFile::decodeName(file)).absoluteFilePath();
            if (!fitsConfiguration(section.authorities))
                throw DbError(QStringLiteral("SSL_CERT_FILE names the trusted authorities as \"%1\", a path the SQL "
                                             "Server driver cannot be given: name the file with a path of at most "
                                             "%2 bytes without \";\", \"#\" or runs of blanks.")
                                  .arg(section.authorities)
                                  .arg(LongestPath));
        }
        return section;
    }

    void ensure(const Section& section)
    {
        if (section.authorities != QLatin1String("system") && !QFileInfo(section.authorities).isReadable())
            throw DbError(QStringLiteral("The trusted authorities that SSL_CERT_FILE names (%1) cannot be read, so the "
                                         "server's certificate cannot be checked.")
                              .arg(section.authorities));
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.file.isEmpty()) {
            const char* site = std::getenv("FREETDSCONF");
            if (site && *site)
                s.siteFile = QFile::decodeName(site);
        }
        // A cleaner of old temporary files may have taken the folder while the program ran for weeks.
        if (s.file.isEmpty() || !QFileInfo(s.folder).isDir())
            makeFolder(s);
        s.sections.insert(section.text());
        // Rewritten at every call, so that a site's file is copied as it stands now.
        writeFile(s);
        const QByteArray file = QFile::encodeName(s.file);
        if (qgetenv("FREETDSCONF") != file) {
            // Set before the first connection that needs it, and again only for a new folder: the driver reads the
            // variable at every connect, on any thread.
            ::setenv("FREETDSCONF", file.constData(), 1);
        }
    }

    QString path()
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.file;
    }

    QString siteFile()
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const QString current = qEnvironmentVariable("FREETDSCONF");
        return !s.file.isEmpty() && current == s.file ? s.siteFile : current;
    }

} // namespace FreeTdsConfig

} // namespace pelm
