#include "platform/db/DbConnectionString.h"
#include "platform/db/DbError.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pelm;

// A string that names a section of the site's driver configuration or a data source gets the protocol version that
// keeps the login time-out only where the site gives none or "auto"; a 7.x version the site set stays the site's, and
// one below 7 is refused with where it is set.
TEST(SiteTdsVersionTest, AServernameOrDataSourceGetsTds74OnlyWhereTheSiteGivesNoVersion)
{
    testsupport::TempFolder folder;
    // The driver's and the driver manager's configuration: files of the test's own.
    testsupport::ScopedEnvironment site;
    site.set("FREETDS", folder.file(QStringLiteral("none")));
    site.set("HOME", folder.path());
    site.set("ODBCINI", folder.file(QStringLiteral("user-odbc.ini")));
    site.set("ODBCSYSINI", folder.path());
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("freetds.conf")),
        "[global]\n"
        "\ttds version = auto\n"
        "[NoVersion]\n"
        "\thost = db1\n"
        "[auto]\n"
        "\thost = db1\n"
        "\ttds version = auto\n"
        "[v73]\n"
        "\thost = db1\n"
        "\ttds version = 7.3 ; the site's own\n"
        "[v50]\n"
        "\thost = db1\n"
        "\ttds   VERSION = 5.0\n"));
    // Its global version applies to every section that sets none.
    ASSERT_TRUE(testsupport::writeFile(
        folder.file(QStringLiteral("global73.conf")), "[global]\n\ttds version = 7.3\n[plain]\n\thost = db1\n"));
    ASSERT_TRUE(testsupport::writeFile(
        folder.file(QStringLiteral("global50.conf")), "[global]\n\ttds version = 5.0\n[plain]\n\thost = db1\n"));
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("user-odbc.ini")),
        "[pelm]\n"
        "Driver = FreeTDS\n"
        "Server = db1\n"
        "TDS_Version = 7.4\n"
        "[Old]\n"
        "Driver = /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n"
        "Server = db1\n"
        "TDS_Version = 5.0\n"
        "[viaSection]\n"
        "Driver = FreeTDS\n"
        "Servername = noversion\n"
        "[viaSection73]\n"
        "Driver = FreeTDS\n"
        "Servername = v73\n"
        "[postgres]\n"
        "Driver = PostgreSQL Unicode\n"
        "Servername = 127.0.0.1\n"));
    // The user's data sources come before the system's.
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("odbc.ini")),
        "[pelm]\nDriver = FreeTDS\nServer = db1\nTDS_Version = 5.0\n"
        "[system]\nDriver = FreeTDS\nServername = auto\n"));

    const struct {
        const char* conf; // the site's FREETDSCONF, in the test's folder
        const char* input;
        const char* expected; // empty: refused
        int loginTimeout = -1;
    } cases[] = {
        { "freetds.conf", "Driver=FreeTDS;Servername=noversion;UID=u",
            "Driver=FreeTDS;Servername=noversion;UID=u;TDS_Version=7.4" },
        { "freetds.conf", "Driver={FreeTDS};Servername=AUTO;UID=u",
            "Driver={FreeTDS};Servername=AUTO;UID=u;TDS_Version=7.4" },
        { "freetds.conf", "Driver=FreeTDS;Servername=v73;UID=u", "Driver=FreeTDS;Servername=v73;UID=u" },
        { "freetds.conf", "Driver=FreeTDS;Servername=v50;UID=u", "" },
        // The string's own version wins over the site's.
        { "freetds.conf", "Driver=FreeTDS;Servername=v50;TDS_Version=7.4",
            "Driver=FreeTDS;Servername=v50;TDS_Version=7.4" },
        { "global73.conf", "Driver=FreeTDS;Servername=plain", "Driver=FreeTDS;Servername=plain" },
        { "global50.conf", "Driver=FreeTDS;Servername=plain", "" },
        { "freetds.conf", "DSN=pelm;UID=u", "DSN=pelm;UID=u" },
        { "freetds.conf", "DSN=old;UID=u", "" },
        { "freetds.conf", "DSN=old;UID=u;TDS_Version=7.4", "DSN=old;UID=u;TDS_Version=7.4" },
        { "freetds.conf", "DSN=viaSection;UID=u", "DSN=viaSection;UID=u;TDS_Version=7.4" },
        { "freetds.conf", "DSN=viaSection73;UID=u", "DSN=viaSection73;UID=u" },
        { "freetds.conf", "DSN=system;UID=u", "DSN=system;UID=u;TDS_Version=7.4" },
        { "freetds.conf", "DSN=postgres;UID=u", "DSN=postgres;UID=u" },
        // A data source found nowhere: the driver manager refuses it, and if it finds it where the program did not
        // look, the string's version is the one that keeps the time-out.
        { "freetds.conf", "DSN=nowhere;UID=u", "DSN=nowhere;UID=u;TDS_Version=7.4" },
        // The ODBC provider's driver string is treated alike.
        { "freetds.conf", "Provider=MSDASQL.1;Persist Security Info=False;DSN=pelm;UID=u;PWD=p;Connect Timeout=9",
            "DSN=pelm;UID=u;PWD=p", 9 },
        { "freetds.conf", "Provider=MSDASQL;Extended Properties=\"DSN=viaSection;UID=u\"",
            "DSN=viaSection;UID=u;TDS_Version=7.4" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        site.set("FREETDSCONF", folder.file(QString::fromUtf8(c.conf)));
        const QString input = QString::fromUtf8(c.input);
        if (*c.expected == '\0') {
            try {
                DbConnectionString::toDriverForm(input);
                ADD_FAILURE() << "accepted";
            } catch (const DbError& e) {
                // The reason names the version and where the site set it.
                EXPECT_TRUE(e.message().contains(QStringLiteral("with 5.0 the FreeTDS driver waits without end")))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(folder.path())) << e.message().toStdString();
            }
            continue;
        }
        const auto result = DbConnectionString::toDriverForm(input);
        EXPECT_EQ(result.text, QString::fromUtf8(c.expected));
        EXPECT_EQ(result.loginTimeoutSeconds, c.loginTimeout);
    }
}
