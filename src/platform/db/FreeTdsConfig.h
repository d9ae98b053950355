#pragma once

#include <QByteArray>
#include <QString>

namespace pelm {

// The SQL Server driver (FreeTDS) checks a server's certificate only as its configuration file says: the
// authorities to trust ("ca file") and the host name check are read from the file's section that a connection
// names with "Servername", never from a connection string. So for each server whose certificate must be checked
// the program writes such a section into a configuration of its own: one file of this process, in a folder that
// only its user may enter, mode 0600, holding no password, and points the driver at it through FREETDSCONF.
// The driver looks for a section there first and, not finding it, in the site's own files as before; a site
// whose FREETDSCONF already named a file finds that file's sections in the program's copy of it.
namespace FreeTdsConfig {

    struct Section {
        QString host;
        QString port; // empty: the instance's, or the driver's default
        QString instance; // empty: none
        QString authorities; // "system" (the system's trusted store) or a PEM file

        // Derived from the settings, so equal settings share one section and different ones never do.
        QString name() const;
        // The section as the file holds it, from its "[name]" line on.
        QByteArray text() const;
    };

    // The section for a server of `host`, `port` and `instance` (as the connection string gives them) whose
    // certificate must be issued by an authority the system trusts and name `host`. The system's trusted store is
    // "system", or the PEM file that SSL_CERT_FILE names, as for the tools of the machine that honour it. Raises
    // DbError, naming the setting, when a value holds what the driver's configuration cannot carry.
    Section checkedServer(const QString& host, const QString& port, const QString& instance);

    // Writes the section into the program's configuration (the file is rewritten whole, with the site's file as
    // it stands now) and makes the driver read that file. Raises DbError when the file cannot be written, or when the
    // authorities' PEM file cannot be read.
    void ensure(const Section& section);

    // The program's configuration file, empty until the first section is written.
    QString path();

    // The file the site's FREETDSCONF names, as it stood before the program pointed the variable at its own file;
    // empty when the site sets none.
    QString siteFile();

} // namespace FreeTdsConfig

} // namespace pelm
