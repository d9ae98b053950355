/*
 * Finds the TDS protocol version that a site's FreeTDS or ODBC configuration sets for a named
 * server section or data source, by reading candidate files with IniFile in a fixed order.
 * forServername walks the FreeTDS files, lets [global] and then the named section overwrite the
 * result, and stops after the first file that holds the section. forDataSource takes the first
 * odbc.ini holding the data source and uses its TDS_Version; without one, it passes the source's
 * Servername or Server value to forServername. Each result also carries a text naming the key, the
 * section and the file, for error messages.
 */
#include "platform/db/SiteTdsVersion.h"

#include "platform/db/FreeTdsConfig.h"
#include "platform/db/IniFile.h"

#include <QDir>
#include <QStringList>

namespace pelm {

namespace SiteTdsVersion {

    namespace {

        // Order matters because forServername reads these from first to last: the site file, then
        // $FREETDS, then the home file, then the system file. The site file is left out when
        // FreeTdsConfig gives an empty name.
        QStringList freeTdsFiles()
        {
            QStringList files;
            const QString site = FreeTdsConfig::siteFile();
            if (!site.isEmpty())
                files << site;
            const QString freetds = qEnvironmentVariable("FREETDS");
            if (!freetds.isEmpty())
                files << freetds + QStringLiteral("/etc/freetds.conf");
            files << QDir::homePath() + QStringLiteral("/.freetds.conf");
            files << QStringLiteral("/etc/freetds/freetds.conf");
            return files;
        }

        QStringList odbcFiles()
        {
            QString user = qEnvironmentVariable("ODBCINI");
            if (user.isEmpty())
                user = QDir::homePath() + QStringLiteral("/.odbc.ini");
            const QString system = qEnvironmentVariable("ODBCSYSINI");
            return { user, system.isEmpty() ? QStringLiteral("/etc/odbc.ini") : system + QStringLiteral("/odbc.ini") };
        }

    } // namespace

    Found forServername(const QString& name)
    {
        // Each file read applies its global settings and then the section; a later setting wins.
        Found found;
        // A later file can overwrite an earlier find. For example, a home file with 7.4 only in
        // [global], followed by a system file whose [myserver] says 7.1, yields 7.1 with the
        // system file as the setting.
        for (const QString& path : freeTdsFiles()) {
            const IniFile file = IniFile::read(path);
            // [global] is read first so that the section's own key overrides it within the same
            // file.
            for (const QString& section : { QStringLiteral("global"), name }) {
                if (const auto version = file.value(section, QStringLiteral("tds version"))) {
                    found.version = *version;
                    found.setting
                        = QStringLiteral("\"tds version = %1\" in section [%2] of %3").arg(*version, section, path);
                }
            }
            // Reading stops at the first file that has the section, even when that section sets no
            // version, so later files are never read.
            if (file.hasSection(name))
                break;
        }
        return found;
    }

    Found forDataSource(const QString& name)
    {
        for (const QString& path : odbcFiles()) {
            const IniFile file = IniFile::read(path);
            if (!file.hasSection(name))
                continue;
            Found found;
            // Any Driver value containing "tds" in any letter case counts as FreeTDS. A missing
            // Driver key yields an empty string and so false.
            found.freeTds = file.value(name, QStringLiteral("Driver"))
                                .value_or(QString())
                                .contains(QLatin1String("tds"), Qt::CaseInsensitive);
            if (const auto version = file.value(name, QStringLiteral("TDS_Version"))) {
                found.version = *version;
                found.setting
                    = QStringLiteral("\"TDS_Version = %1\" in data source [%2] of %3").arg(*version, name, path);
                return found;
            }
            // Without TDS_Version, Servername wins over Server. When both are missing,
            // forServername still runs, with an empty name.
            QString server = file.value(name, QStringLiteral("Servername")).value_or(QString());
            if (server.isEmpty())
                server = file.value(name, QStringLiteral("Server")).value_or(QString());
            // Only version and setting come from the lookup; freeTds stays as this data source's
            // Driver decided it.
            const Found viaServer = forServername(server);
            found.version = viaServer.version;
            found.setting = viaServer.setting;
            return found;
        }
        // No odbc.ini has the data source, so the result is the default Found: freeTds true and no
        // version.
        return {};
    }

} // namespace SiteTdsVersion

} // namespace pelm
