#include "platform/db/DbConnectionString.h"

#include "platform/db/DbError.h"
#include "platform/db/SiteTdsVersion.h"

#include <QStringList>

namespace pelm {

namespace DbConnectionString {

    namespace {

        bool keyIs(const QString& key, std::initializer_list<const char*> keys)
        {
            for (const char* k : keys) {
                if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        }

        // Whether a value must go in braces: it holds a character the driver's grammar treats specially.
        bool needsBraces(const QString& value)
        {
            return value.contains(u';') || value.contains(u'{') || value.contains(u'}') || value.contains(u'=')
                || value != value.trimmed();
        }

        // A value for a driver named by the ODBC provider's string: braces, with "}" doubled as ODBC's own
        // grammar escapes it.
        QString driverValue(const QString& value)
        {
            if (!needsBraces(value))
                return value;
            QString inner = value;
            inner.replace(QStringLiteral("}"), QStringLiteral("}}"));
            return u'{' + inner + u'}';
        }

        // A value for the SQL Server driver (FreeTDS). Its parser reads a braced value up to the first "}" that a
        // ";" follows and keeps everything before it as it stands: it never undoes a doubled "}}", so "}" goes in
        // undoubled, and a value holding "};" has no form it reads back. Such a value is refused by its key: the
        // value itself may be the password. A braced value read as the string's last item would keep its closing
        // brace, so the translation never ends with one.
        QString sqlServerValue(const QString& key, const QString& value)
        {
            if (!needsBraces(value))
                return value;
            if (value.contains(QLatin1String("};")))
                throw DbError(QStringLiteral("The %1 of the connection string holds the characters \"};\", which the "
                                             "SQL Server driver cannot be given in a connection string. Choose a %1 "
                                             "without them.")
                                  .arg(key));
            return u'{' + value + u'}';
        }

        // What an item asks of encryption: "Encrypt" (the drivers' and newer providers' key) and "Use Encryption
        // for Data" (the OLE DB providers' key) take the same values.
        enum class Encryption { Default, Required };

        Encryption encryptionAsked(const Item& item)
        {
            const QString value = item.value.trimmed();
            // Compared as keys are: without regard to letter case.
            const auto is = [&](std::initializer_list<const char*> values) { return keyIs(value, values); };
            if (is({ "yes", "true", "mandatory" }))
                return Encryption::Required;
            if (is({ "no", "false", "optional" }))
                return Encryption::Default;
            if (is({ "strict" }))
                throw DbError(QStringLiteral("The connection string asks for strict encryption (%1=%2, TDS 8.0), "
                                             "which the SQL Server driver here cannot speak. Set %1=yes instead for "
                                             "a connection that is encrypted from the login on, with the server's "
                                             "certificate checked.")
                                  .arg(item.key, value));
            throw DbError(QStringLiteral("The connection string's %1=%2 is not understood: %1 takes yes, true or "
                                         "mandatory to encrypt the connection, no, false or optional not to.")
                              .arg(item.key, value));
        }

        // Windows authentication: the provider would log in as the Windows user, which no login of this
        // system can stand for. Dropping the key would leave a login without a name and the server's refusal.
        void refuseWindowsAuthentication(const std::vector<Item>& items)
        {
            for (const Item& item : items) {
                if (!keyIs(item.key, { "Integrated Security", "Trusted_Connection" }))
                    continue;
                const QString value = item.value.trimmed();
                if (value.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) != 0
                    && value.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
                    && value.compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0)
                    continue;
                throw DbError(
                    QStringLiteral("The connection string asks for Windows authentication (%1=%2), which is not "
                                   "available here. Use a SQL Server login instead: set User ID and Password "
                                   "in the connection string and remove %1.")
                        .arg(item.key, value));
            }
        }

        // Whether a server's certificate is accepted unchecked: "TrustServerCertificate" (the drivers' key and the
        // newer providers') and "Trust Server Certificate" (the OLE DB providers') take the same values.
        bool certificateTrusted(const Item& item)
        {
            const QString value = item.value.trimmed();
            if (keyIs(value, { "yes", "true" }))
                return true;
            if (keyIs(value, { "no", "false" }))
                return false;
            throw DbError(QStringLiteral("The connection string's %1=%2 is not understood: %1 takes true or yes to "
                                         "accept the server's certificate unchecked, false or no to have it checked.")
                              .arg(item.key, value));
        }

        // Whether a protocol version keeps the login time-out: SQL Server speaks TDS 7.x, which FreeTDS also
        // calls 8.0.
        bool keepsTimeOut(const QString& version) { return version.startsWith(u'7') || version.startsWith(u'8'); }

        // What a driver-form string needs to keep its login time-out with the SQL Server driver (FreeTDS): without a
        // protocol version the driver probes, and when the 7.x login times out it tries again as TDS 5.0, Sybase's
        // protocol. Closing that attempt sends a logout and waits for its answer, and each time that wait times out
        // it closes again from inside the wait: against a server that took the connection and never answers the
        // call never returns and its stack grows. So a string that reaches FreeTDS with no version, from itself or
        // from the site's configuration that its Servername or DSN names, gets TDS 7.4 (SQL Server answers a newer
        // client with its own version; the string's item wins over the configuration's). A version the string or
        // the site names is taken as written unless it is one that cannot keep the time-out, which is refused.
        QString freeTdsVersionFor(const std::vector<Item>& items)
        {
            const QString driver = value(items, { "Driver" });
            const QString dataSource = value(items, { "DSN" }).trimmed();
            std::optional<SiteTdsVersion::Found> site;
            if (driver.isEmpty() && !dataSource.isEmpty()) {
                site = SiteTdsVersion::forDataSource(dataSource);
                if (!site->freeTds)
                    return {};
            } else if (!driver.contains(QLatin1String("tds"), Qt::CaseInsensitive)) {
                return {};
            }
            for (const Item& item : items) {
                if (!keyIs(item.key, { "TDS_Version" }))
                    continue;
                const QString version = item.value.trimmed();
                if (keepsTimeOut(version))
                    return {};
                throw DbError(QStringLiteral("The connection string's TDS_Version=%1 cannot be used: SQL Server speaks "
                                             "TDS 7.x, and with %1 the FreeTDS driver waits without end for a server "
                                             "that takes the connection and never answers. Write TDS_Version=7.4, or "
                                             "leave the item out.")
                                  .arg(version));
            }
            if (!value(items, { "FileDSN" }).isEmpty())
                return {};
            const QString servername = value(items, { "Servername" }).trimmed();
            if (!servername.isEmpty())
                site = SiteTdsVersion::forServername(servername);
            else if (!dataSource.isEmpty() && !site)
                site = SiteTdsVersion::forDataSource(dataSource);
            if (site && !site->version.isEmpty()
                && site->version.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
                if (keepsTimeOut(site->version))
                    return {};
                throw DbError(QStringLiteral("The connection string's server %1 takes its protocol version from %2, "
                                             "which cannot be used: SQL Server speaks TDS 7.x, and with %3 the FreeTDS "
                                             "driver waits without end for a server that takes the connection and "
                                             "never answers. Set 7.4 there, or add TDS_Version=7.4 to the connection "
                                             "string.")
                                  .arg(servername.isEmpty() ? dataSource : servername, site->setting, site->version));
            }
            return QStringLiteral(";TDS_Version=7.4");
        }

        // The server as an error text names it: a driver-form string's Server (with its Port), Servername or DSN.
        QString serverNamed(const std::vector<Item>& items)
        {
            QString server = value(items, { "Server", "Address", "Addr" }).trimmed();
            const QString port = value(items, { "Port" }).trimmed();
            if (!server.isEmpty() && !port.isEmpty())
                server += u',' + port;
            if (server.isEmpty())
                server = value(items, { "Servername", "DSN", "FileDSN" }).trimmed();
            return server;
        }

    } // namespace

    std::vector<Item> parse(const QString& text)
    {
        std::vector<Item> items;
        qsizetype i = 0;
        const qsizetype n = text.size();
        while (i < n) {
            while (i < n && (text[i] == u';' || text[i].isSpace()))
                ++i;
            if (i >= n)
                break;
            const qsizetype eq = text.indexOf(u'=', i);
            if (eq < 0)
                break;
            Item item;
            item.key = text.mid(i, eq - i).trimmed();
            i = eq + 1;
            while (i < n && text[i] == u' ')
                ++i;
            if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
                const QChar quote = text[i++];
                while (i < n) {
                    if (text[i] == quote) {
                        if (i + 1 < n && text[i + 1] == quote) {
                            item.value += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    item.value += text[i++];
                }
                while (i < n && text[i] != u';')
                    ++i;
            } else if (i < n && text[i] == u'{') {
                // Driver-form braces: "}}" stands for "}".
                ++i;
                while (i < n) {
                    if (text[i] == u'}') {
                        if (i + 1 < n && text[i + 1] == u'}') {
                            item.value += u'}';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    item.value += text[i++];
                }
                while (i < n && text[i] != u';')
                    ++i;
            } else {
                const qsizetype end = text.indexOf(u';', i);
                item.value = text.mid(i, (end < 0 ? n : end) - i).trimmed();
                i = end < 0 ? n : end;
            }
            if (!item.key.isEmpty())
                items.push_back(item);
        }
        return items;
    }

    QString value(const std::vector<Item>& items, std::initializer_list<const char*> keys)
    {
        for (const Item& item : items) {
            if (keyIs(item.key, keys))
                return item.value;
        }
        return {};
    }

    bool isDriverForm(const QString& text)
    {
        const auto items = parse(text);
        bool hasDriver = false;
        for (const Item& item : items) {
            if (keyIs(item.key, { "Provider" }))
                return false;
            if (keyIs(item.key, { "Driver", "DSN", "FileDSN" }))
                hasDriver = true;
        }
        return hasDriver;
    }

    bool isScripted(const QString& text)
    {
        return value(parse(text), { "Provider" }).compare(QLatin1String("Scripted"), Qt::CaseInsensitive) == 0;
    }

    DriverString toDriverForm(const QString& text, const QString& sqlServerDriver)
    {
        DriverString result;
        const auto items = parse(text);
        if (isDriverForm(text)) {
            result.text = text + freeTdsVersionFor(items);
            result.server = serverNamed(items);
            return result;
        }
        refuseWindowsAuthentication(items);
        QStringList out;
        // The ODBC provider of ADO carries a driver string already: in "Extended Properties" or as its items.
        if (value(items, { "Provider" }).startsWith(QLatin1String("MSDASQL"), Qt::CaseInsensitive)) {
            const QString extended = value(items, { "Extended Properties" });
            for (const Item& item : items) {
                if (keyIs(item.key, { "Connect Timeout", "Connection Timeout" })) {
                    bool ok = false;
                    const int seconds = item.value.trimmed().toInt(&ok);
                    if (ok && seconds >= 0)
                        result.loginTimeoutSeconds = seconds;
                } else if (!keyIs(item.key, { "Provider", "Persist Security Info", "Extended Properties" })) {
                    out << item.key + u'=' + driverValue(item.value);
                }
            }
            result.text = extended.isEmpty() ? out.join(u';') : extended;
            result.text += freeTdsVersionFor(parse(result.text));
            result.server = serverNamed(parse(result.text));
            return result;
        }
        out << QStringLiteral("Driver=") + sqlServerValue(QStringLiteral("driver name"), sqlServerDriver);
        bool encrypt = false;
        bool trustCertificate = false;
        // Where the server goes among the items, once the encryption keys (which may follow it) are known.
        std::optional<qsizetype> serverAt;
        QString serverKey;
        QString host;
        QString instance;
        QString port;
        for (const Item& item : items) {
            if (keyIs(item.key, { "Data Source", "Server", "Address", "Addr", "Network Address" })) {
                // host[\instance][,port]: the driver takes the port as a keyword of its own. With a port the
                // instance's name is not needed: the driver would ask the server's browser service for it.
                host = item.value.trimmed();
                instance.clear();
                port.clear();
                const qsizetype comma = host.indexOf(u',');
                if (comma >= 0) {
                    port = host.mid(comma + 1);
                    host = host.left(comma);
                    // The older order, host,port\instance.
                    const qsizetype backslash = port.indexOf(u'\\');
                    if (backslash >= 0) {
                        host += port.mid(backslash);
                        port = port.left(backslash);
                    }
                    port = port.trimmed();
                }
                const qsizetype backslash = host.indexOf(u'\\');
                if (backslash >= 0) {
                    instance = host.mid(backslash + 1).trimmed();
                    host = host.left(backslash);
                }
                host = host.trimmed();
                if (host.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
                    host = host.mid(4);
                if (host == u'.' || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
                    host = QStringLiteral("127.0.0.1");
                if (!serverAt)
                    serverAt = out.size();
                serverKey = item.key;
            } else if (keyIs(item.key, { "Initial Catalog", "Database" })) {
                out << QStringLiteral("Database=") + sqlServerValue(item.key, item.value);
            } else if (keyIs(item.key, { "User ID", "UID", "User" })) {
                out << QStringLiteral("UID=") + sqlServerValue(item.key, item.value);
            } else if (keyIs(item.key, { "Password", "PWD" })) {
                out << QStringLiteral("PWD=") + sqlServerValue(item.key, item.value);
            } else if (keyIs(item.key, { "Application Name" })) {
                out << QStringLiteral("APP=") + sqlServerValue(item.key, item.value);
            } else if (keyIs(item.key, { "Workstation ID" })) {
                out << QStringLiteral("WSID=") + sqlServerValue(item.key, item.value);
            } else if (keyIs(item.key, { "Connect Timeout", "Connection Timeout" })) {
                bool ok = false;
                const int seconds = item.value.trimmed().toInt(&ok);
                if (ok && seconds >= 0)
                    result.loginTimeoutSeconds = seconds;
            } else if (keyIs(item.key, { "Encrypt", "Use Encryption for Data" })) {
                if (encryptionAsked(item) == Encryption::Required)
                    encrypt = true;
            } else if (keyIs(item.key, { "TrustServerCertificate", "Trust Server Certificate" })) {
                trustCertificate = certificateTrusted(item);
            }
            // Provider, Persist Security Info, Use Procedure for Prepare, Auto Translate, Packet Size and the like
            // steer the provider only.
        }
        if (serverAt) {
            QStringList server;
            if (encrypt && !trustCertificate) {
                // The driver checks a certificate only as a section of its configuration says.
                result.checkedServer = FreeTdsConfig::checkedServer(host, port, instance);
                server << QStringLiteral("Servername=") + result.checkedServer->name();
            } else if (!port.isEmpty()) {
                server << QStringLiteral("Server=") + sqlServerValue(serverKey, host);
                server << QStringLiteral("Port=") + sqlServerValue(serverKey, port);
            } else if (!instance.isEmpty()) {
                server << QStringLiteral("Server=") + sqlServerValue(serverKey, host + u'\\' + instance);
            } else {
                server << QStringLiteral("Server=") + sqlServerValue(serverKey, host);
            }
            for (qsizetype i = 0; i < server.size(); ++i)
                out.insert(*serverAt + i, server[i]);
            result.server = host + (instance.isEmpty() || !port.isEmpty() ? QString() : u'\\' + instance)
                + (port.isEmpty() ? QString() : u',' + port);
        }
        // Without it the driver encrypts at most the login and sends everything after it in clear; with it a
        // server that cannot encrypt is refused before the login is sent.
        if (encrypt)
            out << QStringLiteral("Encryption=require");
        // Texts are exchanged as wide characters; the driver's narrow side is UTF-8. These two plain items also
        // end the string, so no braced value is ever read last (see sqlServerValue()).
        out << QStringLiteral("ClientCharset=UTF-8");
        // A fixed protocol version: when the driver probes for one, its fall-back attempt waits for a server
        // that took the connection but never answers with no time-out at all, and the caller's thread hangs.
        // The server answers a newer client with its own version.
        out << QStringLiteral("TDS_Version=7.4");
        result.text = out.join(u';');
        return result;
    }

    QString password(const QString& text) { return value(parse(text), { "Password", "PWD" }); }

    QString hidePassword(const QString& message, const QString& connectionString)
    {
        const QString secret = password(connectionString);
        if (secret.size() < 3)
            return message;
        QString result = message;
        result.replace(secret, QStringLiteral("****"));
        return result;
    }

} // namespace DbConnectionString

} // namespace pelm
