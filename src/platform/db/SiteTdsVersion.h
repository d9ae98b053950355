#pragma once

#include <QString>

namespace pelm {

// The protocol version that the site's own configuration gives the SQL Server driver (FreeTDS) for a connection
// string that names a section of its configuration ("Servername=") or an ODBC data source ("DSN="), read from the
// files the driver and the driver manager read, in their order.
namespace SiteTdsVersion {

    struct Found {
        QString version; // as the site wrote it, empty when nothing sets one
        QString setting; // where it is set, for an error text: the key, the section and the file
        bool freeTds = true; // false for a data source of another driver
    };

    // For Servername=name: the file FREETDSCONF named for the site, $FREETDS/etc/freetds.conf, ~/.freetds.conf and
    // /etc/freetds/freetds.conf, each file's [global] section and then its section of that name, up to the first
    // file that has the section.
    Found forServername(const QString& name);

    // For DSN=name: the data source's section in the user's odbc.ini ($ODBCINI, else ~/.odbc.ini), else the
    // system's ($ODBCSYSINI/odbc.ini, else /etc/odbc.ini). Its TDS_Version holds; without one, its Servername (or
    // its Server, which the driver looks up the same way) leads to the driver's configuration as above. A data
    // source found nowhere is taken as the driver's with no version.
    Found forDataSource(const QString& name);

} // namespace SiteTdsVersion

} // namespace pelm
