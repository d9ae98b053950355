#pragma once

#include "platform/db/FreeTdsConfig.h"

#include <QString>
#include <optional>
#include <vector>

namespace pelm {

// Connection strings as the settings hold them: "key=value" items separated by ";", a value optionally
// in double or single quotes (a quote doubled inside stands for itself). Keys compare without regard to
// letter case.
namespace DbConnectionString {

    struct Item {
        QString key;
        QString value;
    };

    std::vector<Item> parse(const QString& text);

    // The value of the first item whose key is one of keys, empty when none.
    QString value(const std::vector<Item>& items, std::initializer_list<const char*> keys);

    // The form ADO uses ("Provider=...;Data Source=...") against the driver form ("Driver=..." or "DSN=...").
    bool isDriverForm(const QString& text);

    // Which back-end serves the string: the scripted test server or a real driver.
    bool isScripted(const QString& text);

    struct DriverString {
        QString text; // handed to the driver manager
        int loginTimeoutSeconds = -1; // from "Connect Timeout", -1 when the string has none
        QString server; // the server as errors name it: host[\instance][,port], a Servername or a DSN
        // The driver's configuration section that `text` names, when the server's certificate is to be checked.
        std::optional<FreeTdsConfig::Section> checkedServer;
    };

    // An ADO-form string becomes the SQL Server driver's keywords: "Data Source=host[\instance][,port]" (a port
    // is connected to directly, an instance without one is looked up by the driver), "Initial Catalog",
    // "User ID", "Password", "Application Name" and "Workstation ID" are translated, "Connect Timeout" becomes
    // the login time-out, "Encrypt" or "Use Encryption for Data" set to yes, true or mandatory make the driver
    // require encryption and check the server's certificate (issued by an authority the system trusts, naming the
    // host of "Data Source"; the string then names a section of the program's driver configuration, which the
    // caller writes with FreeTdsConfig::ensure) unless "TrustServerCertificate" (or "Trust Server Certificate") is
    // true or yes, the provider and the items that only steer the provider are dropped. Values reach
    // the driver exactly as the string holds them. With the ODBC provider ("Provider=MSDASQL") the string
    // already names a driver or data source: its "Extended Properties", or its items without the provider, are
    // used. A driver-form string passes unchanged, except that one for the FreeTDS driver that gives no
    // TDS_Version gets TDS_Version=7.4 when neither does the site's configuration that its Servername or DSN names
    // (see SiteTdsVersion) or that gives "auto", and one whose TDS_Version, or the site's, is not 7.x or 8.x is
    // refused: the driver's version probe, and TDS 5.0, do not keep the login time-out.
    //
    // Raises DbError, before any driver is loaded, when an ADO-form string asks for what the driver cannot do:
    // Windows authentication ("Integrated Security" or "Trusted_Connection" set to SSPI, true or yes; the error
    // names the SQL Server login to set instead), strict encryption ("Encrypt=strict", TDS 8.0), an encryption or
    // certificate-trust value it does not know, a value holding "};" (the driver's syntax cannot carry it), or a
    // host or trusted store that the driver's configuration cannot carry. The text of the
    // error never holds the string's password.
    DriverString toDriverForm(const QString& text, const QString& sqlServerDriver = QStringLiteral("FreeTDS"));

    // The password of the string ("Password" or "PWD"), empty when it has none.
    QString password(const QString& text);

    // The text with every occurrence of the string's password replaced by "****", so that no error text,
    // event or log line shows it. Passwords shorter than three characters are left in: replacing them would
    // garble the rest of the text while hiding next to nothing.
    QString hidePassword(const QString& message, const QString& connectionString);

} // namespace DbConnectionString

} // namespace pelm
