#include "ProgramUnderTest.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

namespace {
QString text(const QString& path) { return QString::fromUtf8(testsupport::readFile(path)); }

QString valueLine(const char* key, const char* value)
{
    return QStringLiteral("<Brindlecot:%1 Encryption=\"0\">%2</Brindlecot:%1>")
        .arg(QLatin1String(key), QLatin1String(value));
}
}

// A first start in an empty program folder writes the default settings and the data folder, keeps running
// and ends cleanly when it is told to.
TEST(FirstStart, WritesTheDefaultSettingsAndEndsCleanlyOnSigint)
{
    ProgramUnderTest program;
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return QFileInfo::exists(program.File("PelmGlobal.xml")) && QFileInfo::exists(program.File("PelmPush.xml"));
        },
        20000));
    EXPECT_TRUE(program.Running());

    const QString push = text(program.File("PelmPush.xml"));
    EXPECT_TRUE(push.contains(valueLine("UseMQTT", "Y"))) << push.toStdString();
    EXPECT_TRUE(push.contains(valueLine("MQTTport", "1883"))) << push.toStdString();
    const QString global = text(program.File("PelmGlobal.xml"));
    EXPECT_TRUE(global.contains(valueLine("StoreDataMessages", "0")));
    EXPECT_TRUE(global.contains(QStringLiteral("<Brindlecot:Path Encryption=\"0\">%1DataStore/</Brindlecot:Path>")
                                    .arg(QFileInfo(program.Folder().path()).canonicalFilePath() + "/")))
        << global.toStdString();
    EXPECT_TRUE(global.contains(valueLine("MinimumLogLevel", "2")));
    EXPECT_TRUE(global.contains(valueLine("Handler", "1")));
    EXPECT_TRUE(global.contains(valueLine("KeepLogDays", "30")));
    EXPECT_TRUE(QFileInfo(program.File("DataStore")).isDir());

    const QString pull = text(program.File("PelmPull.xml"));
    for (const auto& [key, value] : { std::pair { "Active", "Y" }, { "Address", "0.0.0.0" }, { "Port", "ftp" },
             { "Username", "root" }, { "SslCertFile", "PelmCert.pem" }, { "SslPrivKeyFile", "PelmKey.pem" } })
        EXPECT_TRUE(pull.contains(valueLine(key, value))) << key << pull.toStdString();
    // The password is the install's default, never empty.
    EXPECT_FALSE(pull.contains(QStringLiteral("<Brindlecot:Password Encryption=\"0\"></Brindlecot:Password>")));
    EXPECT_FALSE(pull.contains(QStringLiteral("<Brindlecot:Password/>")));

    EXPECT_EQ(program.StopWith(SIGINT), 0) << program.Output().toStdString();
}

// A later start leaves existing settings files as they are, even an empty one, and SIGTERM ends it the
// same way.
TEST(FirstStart, LaterStartLeavesExistingFilesAlone)
{
    ProgramUnderTest program;
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPush.xml"), QByteArray()));
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmGlobal.xml"), "<kept/>"));
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPull.xml"), QByteArray()));
    ASSERT_TRUE(program.Start({ "/ACCESS" }));
    // Let the start-up and the first ticks run.
    testsupport::waitFor([] { return false; }, 1500);
    EXPECT_EQ(testsupport::readFile(program.File("PelmPush.xml")), QByteArray());
    EXPECT_EQ(testsupport::readFile(program.File("PelmGlobal.xml")), QByteArray("<kept/>"));
    EXPECT_FALSE(QFileInfo::exists(program.File("DataStore")));
    EXPECT_EQ(testsupport::readFile(program.File("PelmPull.xml")), QByteArray());
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}

// The main loop's first tick finds an empty "PelmPull.xml" and puts the backup in its place.
TEST(FirstStart, EmptyCollectionSettingsAreRestoredAtTheFirstTick)
{
    const QByteArray backup = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                              "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                              "  <Brindlecot:PelmCollect/>\n"
                              "</Brindlecot:PelmConfig>\n";
    ProgramUnderTest program;
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPull.xml"), QByteArray()));
    ASSERT_TRUE(testsupport::writeFile(program.File("PelmPullBackup.xml"), backup));
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(
        testsupport::waitFor([&] { return testsupport::readFile(program.File("PelmPull.xml")) == backup; }, 20000));
    EXPECT_EQ(program.StopWith(SIGTERM), 0) << program.Output().toStdString();
}
