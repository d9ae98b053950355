/*
 * Checks the database layer's rules without a server: DbValue conversions and its NULL handling,
 * parameters that carry a read error, DbRecordSet cursor reads, bracket quoting of identifiers,
 * translation of ADO-style connection strings into the FreeTDS ODBC driver's form, and the
 * per-server sections of the FreeTDS configuration used when a certificate must be checked. Every
 * refusal surfaces as a DbError. The connection tests only call open() and expect it to throw, so
 * no database is reached. The SSL_CERT_FILE environment variable decides the trusted store, so the
 * tests that depend on it unset it first and unset it again at the end.
 */
#include "platform/DateTime.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/DbIdentifier.h"
#include "platform/db/DbRecordSet.h"
#include "platform/db/DbValue.h"
#include "platform/db/FreeTdsConfig.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace pelm;

// isNull is the only query on a NULL value that does not throw; each typed read of it raises
// DbError.
TEST(DbValueTest, NullIsTestedSeparatelyAndEveryTypedReadOfItRaises)
{
    const DbValue null;
    EXPECT_TRUE(null.isNull());
    EXPECT_THROW(null.toInt(), DbError);
    EXPECT_THROW(null.toInt64(), DbError);
    EXPECT_THROW(null.toFloat(), DbError);
    EXPECT_THROW(null.toText(), DbError);
    EXPECT_THROW(null.toDateTime(), DbError);
    try {
        // The text passed to toText names the value, and it must appear in the error message.
        null.toText(QStringLiteral("@strErrorMessage"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("@strErrorMessage"))) << e.message().toStdString();
    }
    // An empty text is a value, not NULL.
    EXPECT_FALSE(DbValue(QString()).isNull());
    // A null QString still builds a value, and it reads back as an empty text.
    EXPECT_EQ(DbValue(QString()).toText(), QString());
}

TEST(DbValueTest, ConversionsBetweenKinds)
{
    EXPECT_EQ(DbValue(42).toText(), QStringLiteral("42"));
    // Text is trimmed before it is parsed as a number, so " 17 " gives 17.
    EXPECT_EQ(DbValue(" 17 ").toInt(), 17);
    EXPECT_THROW(DbValue("abc").toInt(), DbError);
    // 2^40 does not fit in an int, so toInt throws instead of truncating; toInt64 holds it.
    EXPECT_THROW(DbValue(qint64(1) << 40).toInt(), DbError);
    EXPECT_EQ(DbValue(qint64(1) << 40).toInt64(), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(DbValue("1023.9").toFloat(), 1023.9);
    // A float rounds to the nearest integer: 2.6 gives 3, not 2.
    EXPECT_EQ(DbValue(2.6).toInt(), 3);
    const double day = DateTime::encodeDateTime(2024, 2, 29, 13, 45, 7).value();
    EXPECT_DOUBLE_EQ(DbValue::dateTime(day).toDateTime(), day);
    // The text form of a date-time is "yyyy-mm-dd hh:nn:ss", and text in that form parses back to
    // the same day value.
    EXPECT_EQ(DbValue::dateTime(day).toText(), QStringLiteral("2024-02-29 13:45:07"));
    EXPECT_DOUBLE_EQ(DbValue("2024-02-29 13:45:07").toDateTime(), day);
    // Any other layout, such as day/month/year, is refused.
    EXPECT_THROW(DbValue("29/02/2024").toDateTime(), DbError);
}

TEST(DbParameterTest, ReadErrorRaisesOnEveryRead)
{
    // DbParameter is filled field by field: a name, a value and an optional readError.
    DbParameter p;
    p.name = QStringLiteral("@intErrorCode");
    p.value = DbValue(0);
    EXPECT_EQ(p.asInt(), 0);
    // Once readError is set, every read throws, isNull included, even though a value is present.
    p.readError = QStringLiteral("link gone");
    EXPECT_THROW(p.asInt(), DbError);
    EXPECT_THROW(p.isNull(), DbError);
}

TEST(DbRecordSetTest, RowsColumnsNullsAndAFailingRow)
{
    DbRecordSet set({ QStringLiteral("Key"), QStringLiteral("Name") });
    set.addRow({ 1, "one" });
    set.addRow({ 2, DbValue() });
    set.addRow({ 3, "three" });
    // Row index 2 is the third row (key 3); moving onto it must raise this message.
    set.setFailure(2, QStringLiteral("row lost"));
    EXPECT_EQ(set.recordCount(), 3);
    // Column lookup by name ignores case, for hasField as for field below.
    EXPECT_TRUE(set.hasField(QStringLiteral("name")));
    EXPECT_FALSE(set.hasField(QStringLiteral("Other")));
    EXPECT_EQ(set.columnNames(), QStringList({ QStringLiteral("Key"), QStringLiteral("Name") }));
    set.first();
    EXPECT_EQ(set.field(QStringLiteral("KEY")).asInt(), 1);
    // field also takes a zero-based column index; 1 is "Name".
    EXPECT_EQ(set.field(1).name(), QStringLiteral("Name"));
    set.next();
    EXPECT_TRUE(set.field(QStringLiteral("Name")).isNull());
    // Reading the NULL as text throws, and so does asking for a column that does not exist.
    EXPECT_THROW(set.field(QStringLiteral("Name")).asText(), DbError);
    EXPECT_THROW(set.field(QStringLiteral("Missing")), DbError);
    try {
        // next() moves from the second row onto the failed third one, so it throws with the exact
        // stored text.
        set.next();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("row lost"));
    }

    // A set with columns but no rows starts at eof, and reading a field there throws.
    DbRecordSet empty({ QStringLiteral("A") });
    EXPECT_TRUE(empty.eof());
    EXPECT_THROW(empty.field(QStringLiteral("A")), DbError);
}

TEST(DbIdentifierTest, NamesAreCheckedAndBracketQuoted)
{
    struct Case {
        const char* name;
        bool suffix;
        const char* quoted; // nullptr: refused
    };
    // Each dotted part is bracketed on its own, up to three parts. A ";number" suffix stays
    // outside the brackets and is allowed only when the flag asks for it. Empty parts, a leading
    // digit, spaces, quotes and brackets are all refused; "#" is allowed at the start.
    const Case cases[] = {
        { "Flow", false, "[Flow]" },
        { "dbo.Flow_2024", false, "[dbo].[Flow_2024]" },
        { "db.dbo.Flow", false, "[db].[dbo].[Flow]" },
        { "#Temp", false, "[#Temp]" },
        { "ReportingGet;1", true, "[ReportingGet];1" },
        { "ReportingGet;1", false, nullptr },
        { "ReportingGet;", true, nullptr },
        { "ReportingGet;x", true, nullptr },
        { "", false, nullptr },
        { "1Flow", false, nullptr },
        { "Flow]; DROP TABLE x;--", false, nullptr },
        { "Flow Table", false, nullptr },
        { "Flow'", false, nullptr },
        { "a.b.c.d", false, nullptr },
        { "a..b", false, nullptr },
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        // quote throws exactly where isValid says false, so the two never disagree.
        EXPECT_EQ(DbIdentifier::isValid(name, c.suffix), c.quoted != nullptr);
        if (c.quoted)
            EXPECT_EQ(DbIdentifier::quote(name, c.suffix), QString::fromUtf8(c.quoted));
        else
            EXPECT_THROW(DbIdentifier::quote(name, c.suffix), DbError);
    }
    // A 129-character name is refused by length alone.
    EXPECT_FALSE(DbIdentifier::isValid(QString(129, u'a')));
    EXPECT_EQ(DbIdentifier::withoutNumberSuffix(QStringLiteral("OUTPUTTYPE1;12")), QStringLiteral("OUTPUTTYPE1"));
    // A parameter name needs a leading "@", and characters such as "=" make it invalid.
    EXPECT_TRUE(DbIdentifier::isValidParameterName(QStringLiteral("@int_DeviceKey")));
    EXPECT_FALSE(DbIdentifier::isValidParameterName(QStringLiteral("int_DeviceKey")));
    EXPECT_FALSE(DbIdentifier::isValidParameterName(QStringLiteral("@x=1")));
}

namespace {

// The error with which a connection refuses to open, empty when it opened.
QString openError(DbConnection& connection)
{
    // A DbError from open() becomes the return value; any other exception passes through to the
    // test.
    try {
        connection.open();
    } catch (const DbError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(DbConnectionStringTest, AdoFormIsTranslatedForTheSqlServerDriver)
{
    // checkedHost left as nullptr means the string must not ask for a checked server; the port and
    // instance default to empty.
    struct Case {
        const char* input;
        const char* expected;
        int loginTimeout;
        // The server whose certificate is checked, when the string asks for that.
        const char* checkedHost = nullptr;
        const char* checkedPort = "";
        const char* checkedInstance = "";
    };
    // The system's trusted store, not one the environment names.
    qunsetenv("SSL_CERT_FILE");
    const Case cases[] = {
        { "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=Pelm;Data "
          "Source=db1",
            "Driver=FreeTDS;PWD=pw;UID=sa;Database=Pelm;Server=db1;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLNCLI11;Data Source=10.0.0.5,1433;Initial Catalog=Pelm;Connect Timeout=5",
            "Driver=FreeTDS;Server=10.0.0.5;Port=1433;Database=Pelm;ClientCharset=UTF-8;TDS_Version=7.4", 5 },
        { "Provider=SQLOLEDB;Data Source=host\\SQLEXPRESS;User ID=u;Password=\"a;b\"\"c\"",
            "Driver=FreeTDS;Server=host\\SQLEXPRESS;UID=u;PWD={a;b\"c};ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=(local);Application Name=PelmView",
            "Driver=FreeTDS;Server=127.0.0.1;APP=PelmView;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        // A port goes straight to the port; only an instance without one is looked up.
        { "Provider=SQLNCLI11;Data Source=db1\\SQLEXPRESS,1500",
            "Driver=FreeTDS;Server=db1;Port=1500;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=tcp:db1,1500\\SQLEXPRESS",
            "Driver=FreeTDS;Server=db1;Port=1500;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=db1\\SQLEXPRESS,",
            "Driver=FreeTDS;Server=db1\\SQLEXPRESS;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        // The driver reads a braced value up to the first "};" and never undoes a doubled "}".
        { "Provider=SQLOLEDB;Data Source=db1;Password=\"ab}c;d\"",
            "Driver=FreeTDS;Server=db1;PWD={ab}c;d};ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=db1;User ID=a}}b;Password='{x}'",
            "Driver=FreeTDS;Server=db1;UID={a}}b};PWD={{x}};ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        // Encryption asked for is required of the server, whose certificate is checked through a section of the
        // program's driver configuration naming the host; trusted explicitly it is not checked; turned off it asks
        // nothing, and the trust key changes nothing.
        { "Provider=SQLOLEDB;Data Source=db1;Encrypt=yes",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1" },
        { "Provider=MSOLEDBSQL;Data Source=db1;Encrypt=Mandatory;TrustServerCertificate=False",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1" },
        { "Provider=SQLNCLI11;Data Source=db1;Use Encryption for Data=True",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1" },
        { "Provider=SQLOLEDB;Data Source=db1;Encrypt=true;Use Encryption for Data=False",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1" },
        { "Provider=SQLOLEDB;Encrypt=yes;User ID=u;Data Source=(local);Initial Catalog=Pelm",
            "Driver=FreeTDS;UID=u;Servername={section};Database=Pelm;Encryption=require;ClientCharset=UTF-8;"
            "TDS_Version=7.4",
            -1, "127.0.0.1" },
        { "Provider=SQLNCLI11;Data Source=db1\\SQLEXPRESS,1500;Encrypt=yes;Trust Server Certificate=no",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1",
            "1500" },
        { "Provider=SQLNCLI11;Data Source=db1\\SQLEXPRESS;Encrypt=yes",
            "Driver=FreeTDS;Servername={section};Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1, "db1", "",
            "SQLEXPRESS" },
        { "Provider=SQLOLEDB;Data Source=db1,1500;Encrypt=yes;TrustServerCertificate=true",
            "Driver=FreeTDS;Server=db1;Port=1500;Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=MSOLEDBSQL;Data Source=db1;Use Encryption for Data=True;Trust Server Certificate=YES",
            "Driver=FreeTDS;Server=db1;Encryption=require;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=db1;Encrypt=no;TrustServerCertificate=yes",
            "Driver=FreeTDS;Server=db1;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=SQLOLEDB;Data Source=db1;TrustServerCertificate=false",
            "Driver=FreeTDS;Server=db1;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        { "Provider=MSOLEDBSQL;Data Source=db1;Encrypt=Optional;Use Encryption for Data=false",
            "Driver=FreeTDS;Server=db1;ClientCharset=UTF-8;TDS_Version=7.4", -1 },
        // Driver form passes unchanged.
        { "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Uid=postgres;Pwd=x",
            "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Uid=postgres;Pwd=x", -1 },
        // FreeTDS with a server of its own and no version: the version that keeps the login time-out is added.
        { "Driver=FreeTDS;Server=db1;Port=1433;UID=u", "Driver=FreeTDS;Server=db1;Port=1433;UID=u;TDS_Version=7.4",
            -1 },
        { "Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=db1",
            "Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=db1;TDS_Version=7.4", -1 },
        { "Driver=FreeTDS;Server=db1;TDS_Version=7.3", "Driver=FreeTDS;Server=db1;TDS_Version=7.3", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The result carries the driver text, the login time-out in seconds (-1 when none is
        // given) and, optionally, the section for a checked server.
        const auto result = DbConnectionString::toDriverForm(QString::fromUtf8(c.input));
        QString expected = QString::fromUtf8(c.expected);
        // ASSERT ends the case before the section is read when none was produced.
        ASSERT_EQ(result.checkedServer.has_value(), c.checkedHost != nullptr);
        if (c.checkedHost) {
            const FreeTdsConfig::Section& section = *result.checkedServer;
            EXPECT_EQ(section.host, QString::fromUtf8(c.checkedHost));
            EXPECT_EQ(section.port, QString::fromUtf8(c.checkedPort));
            EXPECT_EQ(section.instance, QString::fromUtf8(c.checkedInstance));
            // "system" because SSL_CERT_FILE was unset above.
            EXPECT_EQ(section.authorities, QStringLiteral("system"));
            // The section name is derived from its settings, so the expected text holds a
            // placeholder that is filled in here.
            expected.replace(QStringLiteral("{section}"), section.name());
        }
        EXPECT_EQ(result.text, expected);
        EXPECT_EQ(result.loginTimeoutSeconds, c.loginTimeout);
    }
}

TEST(DbConnectionStringTest, WindowsAuthenticationIsRefusedWithTheLoginToSetInstead)
{
    struct Case {
        const char* input;
        const char* asked; // as the error names it
    };
    // The error quotes the key as written but with the spaces around "=" removed: "Integrated
    // Security = Yes" appears as "Integrated Security=Yes".
    const Case refused[] = {
        { "Provider=SQLOLEDB;Data Source=db1;Integrated Security=SSPI;Password=Hidden-Pw1",
            "Integrated Security=SSPI" },
        { "Provider=SQLOLEDB;Data Source=db1;integrated security=true", "integrated security=true" },
        { "Provider=SQLNCLI11;Data Source=db1;Integrated Security = Yes ;Initial Catalog=Pelm",
            "Integrated Security=Yes" },
        { "Provider=SQLOLEDB;Data Source=db1;Trusted_Connection=yes;User ID=sa;Password=Hidden-Pw1",
            "Trusted_Connection=yes" },
        { "Data Source=db1;Trusted_Connection=True", "Trusted_Connection=True" },
        { "Provider=MSDASQL;DSN=pelm;Trusted_Connection=yes", "Trusted_Connection=yes" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.input);
        // Through the connection, as the store opens it: the error comes before any driver is loaded.
        DbConnection connection(QString::fromUtf8(c.input));
        const QString message = openError(connection);
        EXPECT_FALSE(connection.isOpen());
        // The message names the key that asked for Windows login and tells the user to set User ID
        // and Password instead.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.asked))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("User ID and Password"))) << message.toStdString();
        // The password in the string must never leak into the message.
        EXPECT_FALSE(message.contains(QStringLiteral("Hidden-Pw1"))) << message.toStdString();
        // Translation alone refuses these too, without a connection.
        EXPECT_THROW(DbConnectionString::toDriverForm(QString::fromUtf8(c.input)), DbError);
    }
    // Turned off, the key asks for nothing; the driver's own form passes unchanged.
    const char* const accepted[] = {
        "Provider=SQLOLEDB;Data Source=db1;Integrated Security=False;User ID=sa;Password=pw",
        "Provider=SQLOLEDB;Data Source=db1;Trusted_Connection=no;User ID=sa;Password=pw",
        "Driver=FreeTDS;Server=db1;Trusted_Connection=yes",
    };
    // Integrated Security=False and Trusted_Connection=no are accepted, and a string already in
    // driver form passes through even with Trusted_Connection=yes.
    for (const char* input : accepted) {
        SCOPED_TRACE(input);
        EXPECT_NO_THROW(DbConnectionString::toDriverForm(QString::fromUtf8(input)));
    }
}

// What the driver cannot do is refused when the connection opens, before anything is sent, with the key to change.
TEST(DbConnectionStringTest, WhatTheDriverCannotDoIsRefusedBeforeConnecting)
{
    struct Case {
        const char* input;
        const char* says; // part of the error
    };
    // Strict encryption cannot be done. An unknown value for an encryption or trust key is quoted
    // back. A value containing "};" cannot be braced, because the driver stops at the first "};".
    // A host, port or instance the configuration file cannot carry is refused, but only when the
    // certificate must be checked.
    const Case refused[] = {
        { "Provider=MSOLEDBSQL;Data Source=db1;Encrypt=Strict;Password=Hidden-Pw1",
            "strict encryption (Encrypt=Strict" },
        { "Provider=MSOLEDBSQL;Data Source=db1;Use Encryption for Data=strict", "Use Encryption for Data=yes" },
        { "Provider=SQLOLEDB;Data Source=db1;Encrypt=sometimes;Password=Hidden-Pw1",
            "Encrypt=sometimes is not understood" },
        { "Provider=SQLOLEDB;Data Source=db1;User ID=sa;Password=\"Hidden};Pw1\"",
            "The Password of the connection string" },
        { "Provider=SQLOLEDB;Data Source=db1;Initial Catalog=\"a};b\"",
            "The Initial Catalog of the connection string" },
        { "Provider=SQLOLEDB;Data Source=db1;Encrypt=yes;TrustServerCertificate=maybe;Password=Hidden-Pw1",
            "TrustServerCertificate=maybe is not understood" },
        { "Provider=SQLOLEDB;Data Source=db1;Trust Server Certificate=1",
            "Trust Server Certificate=1 is not understood" },
        // What the driver's configuration file cannot carry, for a server whose certificate is checked.
        { "Provider=SQLOLEDB;Data Source=db#1;Encrypt=yes;Password=Hidden-Pw1", "names the host \"db#1\"" },
        { "Provider=SQLOLEDB;Data Source=db1,14x3;Encrypt=yes", "the port \"14x3\"" },
        { "Provider=SQLOLEDB;Data Source=db1\\A B;Encrypt=yes", "names the instance \"A B\"" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.input);
        DbConnection connection(QString::fromUtf8(c.input));
        const QString message = openError(connection);
        EXPECT_FALSE(connection.isOpen());
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        // No part of the password may appear in any of these messages.
        EXPECT_FALSE(message.contains(QStringLiteral("Hidden"))) << message.toStdString();
    }
}

TEST(DbConnectionStringTest, PasswordIsFoundAndHidden)
{
    const QString ado = QStringLiteral("Provider=SQLOLEDB;Data Source=x;User ID=sa;Password='Top;Secret'");
    // Single quotes around the ADO password are removed, keeping the ";" inside.
    EXPECT_EQ(DbConnectionString::password(ado), QStringLiteral("Top;Secret"));
    // Each occurrence of the password in a message is replaced by "****".
    EXPECT_EQ(DbConnectionString::hidePassword(QStringLiteral("login Top;Secret failed"), ado),
        QStringLiteral("login **** failed"));
    const QString odbc = QStringLiteral("Driver={x};PWD={se}}cret}");
    // A braced ODBC password reads "}}" as one "}", and hidePassword masks the decoded form.
    EXPECT_EQ(DbConnectionString::password(odbc), QStringLiteral("se}cret"));
    EXPECT_FALSE(DbConnectionString::hidePassword(QStringLiteral("se}cret"), odbc).contains(QStringLiteral("se}cret")));
    // The scripted provider is recognised regardless of case.
    EXPECT_TRUE(DbConnectionString::isScripted(QStringLiteral("provider=scripted;Data Source=a")));
    EXPECT_FALSE(DbConnectionString::isScripted(ado));
}

// A checked server's section of the driver's configuration: named by its settings, so that the store and its mirror
// with different settings never share one; the trusted store is the system's, or the file SSL_CERT_FILE names.
TEST(FreeTdsConfigTest, SectionsAreNamedByTheirSettings)
{
    qunsetenv("SSL_CERT_FILE");
    // The arguments are host, port and instance; an empty instance means none.
    const auto section = FreeTdsConfig::checkedServer(QStringLiteral("db1"), QStringLiteral("1433"), QString());
    const QString text = QString::fromUtf8(section.text());
    // The text opens with the bracketed section name, followed by one "key = value" line per
    // setting.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[%1]\n").arg(section.name()))) << text.toStdString();
    for (const char* line : { "host = db1\n", "port = 1433\n", "tds version = 7.4\n", "encryption = require\n",
             "ca file = system\n", "check certificate hostname = yes\n" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(section.name().startsWith(QStringLiteral("pelmview-")));
    // The same settings give the same name, so a section written once can be found again.
    EXPECT_EQ(
        section.name(), FreeTdsConfig::checkedServer(QStringLiteral("db1"), QStringLiteral("1433"), QString()).name());

    const auto instance = FreeTdsConfig::checkedServer(QStringLiteral("db1"), QString(), QStringLiteral("SQLEXPRESS"));
    EXPECT_TRUE(instance.text().contains("instance = SQLEXPRESS\n"));
    // A section for an instance has no port line.
    EXPECT_FALSE(instance.text().contains("port ="));
    const QString others[] = {
        FreeTdsConfig::checkedServer(QStringLiteral("db2"), QStringLiteral("1433"), QString()).name(),
        FreeTdsConfig::checkedServer(QStringLiteral("db1"), QStringLiteral("1434"), QString()).name(),
        instance.name(),
    };
    // Changing the host, the port or the instance each yields a different name.
    for (const QString& other : others)
        EXPECT_NE(other, section.name());

    // A relative file is the one the program would open from where it runs.
    qputenv("SSL_CERT_FILE", "certs/authorities.pem");
    const auto own = FreeTdsConfig::checkedServer(QStringLiteral("db1"), QStringLiteral("1433"), QString());
    // The relative path is resolved to an absolute one that ends with the given relative part.
    EXPECT_TRUE(QFileInfo(own.authorities).isAbsolute());
    EXPECT_TRUE(own.authorities.endsWith(QStringLiteral("/certs/authorities.pem")));
    // The trusted store is part of the name too, so a different store gets its own section.
    EXPECT_NE(own.name(), section.name());
    try {
        // ensure checks that the trusted store can be read, and the relative file here cannot be.
        FreeTdsConfig::ensure(own);
        ADD_FAILURE() << "a trusted store that cannot be read was accepted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot be read"))) << e.message().toStdString();
    }
    // A ";", a "#" or a doubled space makes the path unusable in the configuration file, and
    // checkedServer refuses it with a message naming SSL_CERT_FILE.
    for (const char* unusable : { "/etc/ssl/a;b.pem", "/etc/ssl/a#b.pem", "/etc/ssl/a  b.pem" }) {
        qputenv("SSL_CERT_FILE", unusable);
        try {
            FreeTdsConfig::checkedServer(QStringLiteral("db1"), QStringLiteral("1433"), QString());
            ADD_FAILURE() << unusable;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("SSL_CERT_FILE"))) << e.message().toStdString();
        }
    }
    // Unset again so that later tests see the system's store.
    qunsetenv("SSL_CERT_FILE");
}
