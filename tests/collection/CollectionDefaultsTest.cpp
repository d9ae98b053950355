/*
 * Checks where the two FTP secrets come from: PelmDefaults.xml in the program folder. The
 * installed copy stores them in another form than their plain text, and the build places the file
 * beside the executable. A folder's own copy is read as it stands, and a missing file gives empty
 * values without creating one. ProgramFolder gives each test its own program folder holding the
 * defaults file, so CollectionDefaults::FilePath points into that temporary folder. The last test
 * shows a new FTPServerSettingsClass taking its password from those defaults.
 */
#include "CollectTestSupport.h"

#include "collection/CollectionDefaults.h"
#include "collection/FTPServerSettingsClass.h"
#include "core/Configuration.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using collecttest::ProgramFolder;

// Configuration gives back the plain values. The test checks their lengths, 9 and 11, and that
// neither plain text occurs among the raw bytes, so the file must hold them in another form.
TEST(CollectionDefaults, InstallFileHoldsBothSecretsScrambled)
{
    const QString installed = testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml");
    const QByteArray bytes = testsupport::readFile(installed);
    ASSERT_FALSE(bytes.isEmpty());
    Configuration file(installed);
    const QString password = file.ReadString(QStringLiteral("FTPServer"), QStringLiteral("Password"), QString());
    const QString passPhrase = file.ReadString(QStringLiteral("FTPServer"), QStringLiteral("SslPassPhrase"), QString());
    EXPECT_EQ(password.size(), 9);
    EXPECT_EQ(passPhrase.size(), 11);
    // Neither value stands in the file as it is.
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    EXPECT_FALSE(bytes.contains(passPhrase.toUtf8()));
}

TEST(CollectionDefaults, BuildPutsTheFileBesideTheExecutable)
{
    EXPECT_TRUE(QFileInfo::exists(testsupport::programDir() + QStringLiteral("/PelmDefaults.xml")));
}

TEST(CollectionDefaults, ValuesComeFromTheProgramFolder)
{
    ProgramFolder folder;
    // The test's program folder starts with a copy of the installed file, so CollectionDefaults
    // must give the same values that are read straight from the source tree.
    Configuration install(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"));
    EXPECT_EQ(CollectionDefaults::FilePath(), folder.file(QStringLiteral("PelmDefaults.xml")));
    EXPECT_EQ(CollectionDefaults::FtpPassword(),
        install.ReadString(QStringLiteral("FTPServer"), QStringLiteral("Password"), QString()));
    EXPECT_EQ(CollectionDefaults::TlsPassPhrase(),
        install.ReadString(QStringLiteral("FTPServer"), QStringLiteral("SslPassPhrase"), QString()));

    // Another install's values are taken as they are.
    {
        // Scoped so that own is destroyed before the values are read again. The new password then
        // shows through both CollectionDefaults and a freshly built settings record.
        Configuration own(CollectionDefaults::FilePath());
        own.WriteString(QStringLiteral("FTPServer"), QStringLiteral("Password"), QStringLiteral("site pw"), true);
    }
    EXPECT_EQ(CollectionDefaults::FtpPassword(), QStringLiteral("site pw"));
    EXPECT_EQ(FTPServerSettingsClass().Password, QStringLiteral("site pw"));
}

TEST(CollectionDefaults, MissingFileGivesEmptyValuesAndMakesNoFile)
{
    ProgramFolder folder;
    // The defaults file is removed before any read, so the check below shows that reading the
    // defaults does not create the file again.
    QFile::remove(CollectionDefaults::FilePath());
    EXPECT_TRUE(CollectionDefaults::FtpPassword().isEmpty());
    EXPECT_TRUE(CollectionDefaults::TlsPassPhrase().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(CollectionDefaults::FilePath()));
}

// Password takes the FTP default from the program folder, but SslPassPhrase stays empty rather
// than taking the TLS pass phrase. RootDirectory is the program folder path followed directly by
// the folder name. A new record's DateConfigAdded has the value 1.0.
TEST(FTPServerSettingsClass, NewRecordHoldsTheDefaults)
{
    ProgramFolder folder;
    const FTPServerSettingsClass settings;
    EXPECT_FALSE(settings.Active);
    EXPECT_EQ(settings.Address, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(settings.Port, QStringLiteral("ftp"));
    EXPECT_EQ(settings.Username, QStringLiteral("root"));
    EXPECT_EQ(settings.Password, CollectionDefaults::FtpPassword());
    EXPECT_FALSE(settings.Password.isEmpty());
    EXPECT_EQ(settings.SslCertFile, QStringLiteral("PelmCert.pem"));
    EXPECT_EQ(settings.SslPrivKeyFile, QStringLiteral("PelmKey.pem"));
    EXPECT_TRUE(settings.SslPassPhrase.isEmpty());
    EXPECT_EQ(settings.RootDirectory, folder.path() + QStringLiteral("FTP Server Root"));
    EXPECT_FALSE(settings.Saved);
    EXPECT_EQ(settings.DateConfigAdded.value(), 1.0);
}

} // namespace
