/*
 * Tests how the shell window handles "PelmPull.xml" at start-up. With only the defaults file
 * present it writes the FTP server defaults; an existing file stays byte for byte; and upload
 * notices posted through the fake FTP server register a counter in the file. Results are read back
 * through PelmCollectConfigManagerClass.
 */
#include "ShellFakes.h"

#include "collection/CollectionDefaults.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "shell/CollectSettingsDizuruzDevices.h"

#include <QFile>

using namespace shelltest;

namespace {
class CollectSettings : public ShellFixture { };
}

TEST_F(CollectSettings, FirstStartWritesTheFtpServerDefaults)
{
    ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + "/resources/PelmDefaults.xml", folder.file("PelmDefaults.xml")));
    makeWindow();
    ASSERT_TRUE(QFile::exists(folder.file("PelmPull.xml")));
    PelmCollectConfigManagerClass manager;
    FTPServerSettingsClass settings;
    // Active is set false and the password cleared beforehand, so the expectations prove the read
    // filled them in.
    settings.Active = false;
    settings.Password.clear();
    ASSERT_TRUE(manager.ReadFTPServerSettings(settings));
    EXPECT_TRUE(settings.Active);
    EXPECT_EQ(settings.Address, "0.0.0.0");
    EXPECT_EQ(settings.Port, "ftp");
    EXPECT_EQ(settings.Username, "root");
    EXPECT_FALSE(CollectionDefaults::FtpPassword().isEmpty());
    EXPECT_EQ(settings.Password, CollectionDefaults::FtpPassword());
    EXPECT_EQ(settings.SslCertFile, "PelmCert.pem");
    EXPECT_EQ(settings.SslPrivKeyFile, "PelmKey.pem");
    EXPECT_EQ(settings.SslPassPhrase, "");
    EXPECT_EQ(settings.RootDirectory, folder.path() + "FTP Server Root");
}

TEST_F(CollectSettings, ExistingPullSettingsAreLeftAlone)
{
    writeText("PelmPull.xml", GoodPullSettings);
    makeWindow();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), GoodPullSettings);
}

// The whole road of an upload notice into "PelmPull.xml": one new BC11Device for a new counter, nothing
// for a known one.
TEST_F(CollectSettings, UploadNoticeRegistersTheCounterInTheSettingsFile)
{
    writeText("PelmPull.xml", GoodPullSettings);
    ShellCollaborators c = collaborators();
    c.MakeDizuruzDevices = [] { return std::make_unique<CollectSettingsDizuruzDevices>(); };
    window = std::make_unique<TAIOViewForm>(std::move(c), QStringList { "pelmview" });
    const QString path = folder.file("FTP Server Root/C_ABC_01_20200101_123456.txt");
    ftp->post(QStringLiteral("FileRX,127.0.0.1,%1,30").arg(path));
    // The second notice names the same site and device, in lower case and under another folder.
    // The single stored item shows it was taken as the known counter.
    ftp->post(QStringLiteral("FileRX,127.0.0.1,/elsewhere/C_abc_01_20200102_123456.txt,30"));
    window->ProcessServerMessages();

    BC11ItemList items;
    PelmCollectConfigManagerClass manager;
    ASSERT_EQ(manager.ReadBC11Devices(items), 1);
    const BC11ItemClass& item = *items.front();
    EXPECT_EQ(item.FileName, path);
    // Site "ABC" and device "01" come from the uploaded file name "C_ABC_01_…", and UniqueID joins
    // them as "ABC01".
    EXPECT_EQ(item.BC11SiteID, "ABC");
    EXPECT_EQ(item.PelmSiteID, "ABC");
    EXPECT_EQ(item.BC11DeviceID, "01");
    EXPECT_EQ(item.PelmDeviceID, "01");
    EXPECT_EQ(item.PelmZoneID, "AX");
    EXPECT_EQ(item.PelmSiteName, "ABC");
    EXPECT_EQ(item.PelmEntranceName, "Entrance 01");
    EXPECT_EQ(item.UniqueID, "ABC01");
    EXPECT_EQ(item.BC11InCol, 1);
    EXPECT_EQ(item.BC11OutCol, 2);
    EXPECT_EQ(item.DefaultDataIntervalSecs, 900);
    // The window's own device list also picks up exactly the one new direction.
    ASSERT_EQ(window->DizuruzDevices->Directions().size(), 1u);
}
