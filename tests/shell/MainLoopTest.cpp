#include "ShellFakes.h"
#include "ShippedLanguage.h"

#include "collection/FtpServerNotice.h"
#include "shell/FtpServerThreadAdapter.h"
#include "shell/TMessagesForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

using namespace shelltest;

namespace {

class MainLoop : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        messages = std::make_unique<TMessagesForm>();
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        messages.reset();
    }
    int logLines() const
    {
        const QString text = messages->MessagesMemo->toPlainText();
        return text.isEmpty() ? 0 : int(text.split(QLatin1Char('\n')).size());
    }
    void notice(const QString& message)
    {
        ftp->post(message);
        window->ProcessServerMessages();
    }
    std::unique_ptr<TMessagesForm> messages;
};

struct NameCase {
    const char* path;
    bool ok;
    const char* site;
    const char* device;
};

} // namespace

TEST(ParseDizuruzFileName, SplitsTheNameOfACountFile)
{
    const NameCase cases[] = {
        { "C_ABC_01_20200101_123456.txt", true, "ABC", "01" },
        { "/srv/FTP Server Root/C_ABC_01_20200101_123456.txt", true, "ABC", "01" },
        { "C:\\FTP Server Root\\C_SITE9_DEV2_20200101_1.txt", true, "SITE9", "DEV2" },
        { "D:C_ABC_01_20200101_123456.txt", true, "ABC", "01" },
        { "C_AB_0_20200101_1234567890.txt", true, "AB", "0" },
        { "C_ABC_01_20200101_12.txt", false, "", "" }, // 24 characters
        { "C_ABC_01_20200101_123.txt", true, "ABC", "01" }, // 25 characters
        { "C_ABC_01_20200101_12_3456.txt", false, "", "" }, // five underscores
        { "c_ABC_01_20200101_123456.txt", false, "", "" }, // lower-case c
        { "C__01_20200101_1234567890.txt", false, "", "" }, // empty site id
        { "C_ABC__20200101_1234567890.txt", false, "", "" }, // empty device id
        { "/C_ABC_01_20200101_123456.txt/x", false, "", "" },
    };
    for (const auto& c : cases) {
        QString site = QStringLiteral("old");
        QString device = QStringLiteral("old");
        EXPECT_EQ(TAIOViewForm::ParseDizuruzFileName(QString::fromLatin1(c.path), site, device), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(site, QLatin1String(c.site)) << c.path;
            EXPECT_EQ(device, QLatin1String(c.device)) << c.path;
        }
    }
}

TEST_F(MainLoop, UploadNoticeRegistersANewCounterOnce)
{
    useManualClock(pelm::DateTime::encodeDateTime(2026, 3, 4, 5, 6, 7));
    makeWindow();
    const QString path = folder.file("FTP Server Root/C_ABC_01_20200101_123456.txt");
    notice(QStringLiteral("FileRX,127.0.0.1,%1,30").arg(path));

    ASSERT_EQ(devices_->stored.size(), 1u);
    const DizuruzDirection& d = devices_->stored.front();
    EXPECT_EQ(d.FileName, path);
    EXPECT_EQ(d.BC11SiteID, "ABC");
    EXPECT_EQ(d.PelmSiteID, "ABC");
    EXPECT_EQ(d.BC11DeviceID, "01");
    EXPECT_EQ(d.PelmDeviceID, "01");
    EXPECT_EQ(d.PelmZoneID, "AX");
    EXPECT_EQ(d.PelmSiteName, "ABC");
    EXPECT_EQ(d.PelmEntranceName, "Entrance 01");
    EXPECT_EQ(d.UniqueID, "ABC01");
    EXPECT_EQ(d.RegisteredTime.value(), clock.now().value());
    EXPECT_EQ(d.DateConfigAdded.value(), clock.now().value());
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusWorking);
    EXPECT_EQ(window->PelmCollectStatusImage->toolTip(), "The FTP Server is working and receiving data.");

    // The same counter again, also in another letter case: already known.
    notice(QStringLiteral("FileRX,127.0.0.1,%1,30").arg(path));
    notice(QStringLiteral("FileRX,127.0.0.1,/x/C_abc_01_20200101_123457.txt,30"));
    EXPECT_EQ(devices_->stored.size(), 1u);
    EXPECT_EQ(logLines(), 0);
    EXPECT_TRUE(window->ServerMessages->isEmpty());
}

// The FTP root folder may have a comma in its path.
TEST_F(MainLoop, UploadNoticeWithACommaInThePathRegistersTheCounter)
{
    makeWindow();
    const QString path = folder.file("Counts, main site/C_ABC_01_20200101_123456.txt");
    notice(QStringLiteral("FileRX,127.0.0.1,%1,30").arg(path));
    ASSERT_EQ(devices_->stored.size(), 1u);
    EXPECT_EQ(devices_->stored.front().FileName, path);
    EXPECT_EQ(devices_->stored.front().UniqueID, "ABC01");
}

TEST_F(MainLoop, CounterRegisteredElsewhereMeanwhileIsNotAddedAgain)
{
    makeWindow();
    // Another writer added the counter after the window loaded its list.
    DizuruzDirection known;
    known.BC11SiteID = QStringLiteral("ABC");
    known.BC11DeviceID = QStringLiteral("01");
    devices_->stored.push_back(known);
    notice(QStringLiteral("FileRX,10.0.0.5,/up/C_ABC_01_20200101_123456.txt,30"));
    EXPECT_EQ(devices_->stored.size(), 1u);
}

TEST_F(MainLoop, UploadNoticesThatRegisterNothing)
{
    struct Case {
        const char* message;
        int logLines;
        int status; // -1: unchanged
    };
    const Case cases[] = {
        { "FileRX,127.0.0.1,/up/C_ABC_01_20200101_12.txt,30", 0, 0 }, // 24 characters
        { "FileRX,127.0.0.1,/up/C_ABC_01_20200101_12_3456.txt,30", 0, 0 }, // five underscores
        { "FileRX,127.0.0.1,/up/c_ABC_01_20200101_123456.txt,30", 0, 0 }, // lower-case c
        { "FileRX,127.0.0.1,/up/C_AB_01_20200101_1234567.txt,30", 4, 0 }, // site id of two characters
        { "FileRX,127.0.0.1,/up/C_ABC_1_20200101_1234567.txt,30", 4, 0 }, // device id of one character
        { "FileRX,127.0.0.1,/up/C_A C_01_20200101_123456.txt,30", 4, 0 }, // blank in the site id
        { "FileRX,127.0.0.1,/up/DF_20200101_0001.txt,36", 0, -1 }, // kind 36
        { "FileRX,127.0.0.1,/up/C_ABC_01_20200101_123456.txt", 0, -1 }, // three pieces
        { "FileRX,127.0.0.1,/up/C_ABC_01_20200101_123456.txt,x", 0, -1 }, // kind not a number
        { "FileRX,,,127.0.0.1,,/up/C_ABC_01_20200101_123456.txt,,31", 0, -1 },
        { "fileRX,127.0.0.1,/up/C_ABC_01_20200101_123456.txt,30", 0, -1 },
        { "Client Connect: 127.0.0.1", 0, -1 },
    };
    for (const auto& c : cases) {
        journal.entries.clear();
        makeWindow();
        messages->MessagesMemo->clear();
        messages->hide();
        notice(QString::fromUtf8(c.message));
        EXPECT_TRUE(devices_->stored.empty()) << c.message;
        EXPECT_EQ(logLines(), c.logLines) << c.message;
        EXPECT_EQ(messages->isVisible(), c.logLines > 0) << c.message;
        EXPECT_EQ(window->StatusPictureIndex(), c.status) << c.message;
    }
}

TEST_F(MainLoop, InvalidIdsWriteTheFourLogLines)
{
    makeWindow();
    notice(QStringLiteral("FileRX,127.0.0.1,/up/C_AB_1_20200101_12345678.txt,30"));
    const QStringList lines = messages->MessagesMemo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(" Invalid Dizuruz configuration."));
    EXPECT_TRUE(lines[1].endsWith(" Site ID = AB Device ID = 1"));
    EXPECT_TRUE(lines[2].endsWith(" The Site ID must be 3 characters or more with no spaces."));
    EXPECT_TRUE(lines[3].endsWith(" The Device ID must be 2 characters or more with no spaces."));
}

TEST_F(MainLoop, PortInUseShowsItsPictureAndMessage)
{
    makeWindow();
    notice(QStringLiteral("SslFtpServerException,Listen failed: Address already in use"));
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusAddressInUse);
    EXPECT_EQ(
        window->PelmCollectStatusImage->toolTip(), "Cannot start the FTP Server. The address/port is already in use");
    EXPECT_TRUE(messages->isVisible());
    const QString text = messages->MessagesMemo->toPlainText();
    EXPECT_TRUE(text.contains("There is another process listening on the same port as specified for the FTP Server "
                              "contained within this application.\n\nPlease check to see if another FTP server is "
                              "running on this computer."));

    // Other server errors are dropped.
    messages->MessagesMemo->clear();
    window->SetStatusPicture(TAIOViewForm::StatusWorking);
    notice(QStringLiteral("SslFtpServerException,certificate missing"));
    notice(QStringLiteral("Address already in use"));
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusWorking);
    EXPECT_TRUE(messages->MessagesMemo->toPlainText().isEmpty());
}

// What the FTP server has for the message log (what it runs on instead of what is stored, an address its
// whitelist turned away) is written there and the window shown; the status picture stays.
TEST_F(MainLoop, ServerNoticeGoesToTheMessageLog)
{
    makeWindow();
    window->SetStatusPicture(TAIOViewForm::StatusWorking);
    notice(FtpServerNotice::EventPrefix
        + QStringLiteral("The FTP root folder /mnt/share stored in PelmPull.xml can be "
                         "neither found nor created."));
    EXPECT_TRUE(messages->isVisible());
    ASSERT_EQ(logLines(), 1);
    EXPECT_TRUE(messages->MessagesMemo->toPlainText().endsWith(
        QStringLiteral(" The FTP root folder /mnt/share stored in PelmPull.xml can be neither found nor created.")));
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusWorking);
}

// The program's FTP server thread gives its notices in the operator's language.
TEST_F(MainLoop, ServerNoticesFollowTheLanguage)
{
    FtpServerThreadAdapter adapter(QStringLiteral("PelmView"));
    ASSERT_TRUE(adapter.Thread().TranslateNotice);
    const FtpServerNotice refusal
        = FtpServerNotice::WhiteListRefusal(QStringLiteral("10.0.0.5"), QStringLiteral("root"));
    EXPECT_EQ(adapter.Thread().TranslateNotice(refusal), refusal.Filled());
    EXPECT_TRUE(refusal.Filled().startsWith(QStringLiteral("The FTP Server turned away a login from 10.0.0.5 (user "
                                                           "root)")));
    const ShippedLanguage french("fr");
    ASSERT_TRUE(french.Active());
    EXPECT_TRUE(adapter.Thread().TranslateNotice(refusal).startsWith(
        QString::fromUtf8("Le serveur FTP a refusé une connexion depuis 10.0.0.5 (utilisateur root)")))
        << adapter.Thread().TranslateNotice(refusal).toStdString();
}

TEST_F(MainLoop, QueueIsDrainedFirstInFirstOut)
{
    makeWindow();
    ftp->post(QStringLiteral("FileRX,1.1.1.1,/a/C_AAA_01_20200101_123456.txt,30"));
    ftp->post(QStringLiteral("FileRX,1.1.1.1,/a/C_BBB_01_20200101_123456.txt,30"));
    ASSERT_EQ(window->ServerMessages->size(), 2);
    window->ProcessServerMessages();
    ASSERT_EQ(devices_->stored.size(), 2u);
    EXPECT_EQ(devices_->stored[0].BC11SiteID, "AAA");
    EXPECT_EQ(devices_->stored[1].BC11SiteID, "BBB");
}

// Which periodic steps a tick runs: MQTT switching and the import check every 10th tick, the FTP server
// check every 3rd, the backup every 600th; tick 0 runs them all.
TEST_F(MainLoop, TickSchedule)
{
    writeText("PelmPush.xml", pushSettings("Y"));
    makeWindow();
    broker_->startSucceeds = false; // so every switching tries again and shows up as a start
    struct Case {
        int tick;
        bool mqtt;
        bool ftpCheck;
        bool import;
        bool backup;
    };
    const Case cases[] = {
        { 0, true, true, true, true },
        { 1, false, false, false, false },
        { 3, false, true, false, false },
        { 10, true, false, true, false },
        { 15, false, true, false, false },
        { 30, true, true, true, false },
        { 600, true, true, true, true },
        { 1200, true, true, true, true },
    };
    for (const auto& c : cases) {
        writeText("PelmPull.xml", GoodPullSettings);
        QFile::remove(folder.file("PelmPullBackup.xml"));
        window->SetStatusPicture(TAIOViewForm::StatusWorking);
        const int startsBefore = broker_->starts;
        const int importsBefore = importRuns;
        window->TickCount = c.tick;
        window->IntervalTimerTimer();
        EXPECT_EQ(window->TickCount, c.tick + 1);
        EXPECT_EQ(broker_->starts - startsBefore, c.mqtt ? 1 : 0) << c.tick;
        EXPECT_EQ(
            window->StatusPictureIndex(), c.ftpCheck ? TAIOViewForm::StatusNotRunning : TAIOViewForm::StatusWorking)
            << c.tick;
        EXPECT_EQ(importRuns - importsBefore, c.import ? 1 : 0) << c.tick;
        EXPECT_EQ(QFileInfo::exists(folder.file("PelmPullBackup.xml")), c.backup) << c.tick;
        EXPECT_TRUE(window->IntervalTimer->isActive());
        EXPECT_EQ(window->IntervalTimer->interval(), 1000);
    }
    // The import run was given kind 30, option 0, post flag true and value 0.
    EXPECT_TRUE(journal.entries.contains("import 30 0 1 0"));
}

TEST_F(MainLoop, FtpCheckKeepsThePictureWhileTheServerRuns)
{
    makeWindow();
    ftp->running = true;
    window->SetStatusPicture(TAIOViewForm::StatusAddressInUse);
    window->TickCount = 3;
    window->IntervalTimerTimer();
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusAddressInUse);
    ftp->running = false;
    window->TickCount = 6;
    window->IntervalTimerTimer();
    EXPECT_EQ(window->StatusPictureIndex(), TAIOViewForm::StatusNotRunning);
    EXPECT_EQ(window->PelmCollectStatusImage->toolTip(), "The FTP Server is not running.");
}

// A pass starts when a count file waits in any folder where the FTP server stored uploads or in any
// registered counter's folder (not only the first that exists), or when no counter's folder exists; it is
// given the server's upload folders.
TEST_F(MainLoop, ImportCheckLooksInEveryUploadFolderAndCounterFolder)
{
    auto direction = [this](const QString& sub) {
        DizuruzDirection d;
        d.FileName = folder.file(sub + "/C_ABC_01_20200101_123456.txt");
        d.BC11SiteID = QStringLiteral("ABC");
        d.BC11DeviceID = sub;
        return d;
    };
    QDir(folder.path()).mkpath("empty");
    QDir(folder.path()).mkpath("full");
    writeText("full/C_ABC_01_20200101_123456.txt", "x");
    QDir(folder.path()).mkpath("other");
    writeText("other/c_lower_case_but_matching.txt", "x");
    writeText("other/.C_hidden_file_name_is_skipped.txt", "x");
    QDir(folder.path()).mkpath("folderonly/C_folder.txt");

    struct Case {
        QStringList folders;
        QStringList uploadFolders;
        bool import;
    };
    const Case cases[] = {
        { {}, {}, true }, // no counter registered
        { { "missing" }, {}, true }, // no counter folder exists
        { { "missing", "full" }, {}, true }, // the first existing folder holds a count file
        { { "empty", "full" }, {}, true }, // a later counter's folder holds one
        { { "missing", "empty" }, {}, false }, // no folder holds one
        { { "other" }, {}, true }, // the mask ignores letter case
        { { "folderonly" }, {}, false }, // a folder is not a count file
        { { "empty" }, { "full" }, true }, // the server's root holds one
        { { "empty" }, { "empty", "missing" }, false }, // neither holds one
        { {}, { "empty" }, true }, // no counter: a pass as before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.folders.join(',') + " / " + c.uploadFolders.join(',')).toStdString());
        initialDirections.clear();
        for (const QString& f : c.folders)
            initialDirections.push_back(direction(f));
        makeWindow();
        QStringList uploadFolders;
        for (const QString& f : c.uploadFolders)
            uploadFolders << folder.file(f);
        ftp->uploadFolders = uploadFolders;
        importRuns = 0;
        importFolders.clear();
        window->TickCount = 10;
        window->IntervalTimerTimer();
        EXPECT_EQ(importRuns, c.import ? 1 : 0);
        if (c.import) {
            EXPECT_EQ(importFolders, uploadFolders);
        }
    }
}

TEST_F(MainLoop, ImportWaitEndsAfterTwoMinutesAndFreesTheRunAtTheEndOfTheTick)
{
    useManualClock();
    int asked = 0;
    // The pass never finishes; every look at it lets 10 seconds pass.
    importFinished = [&] {
        ++asked;
        clock.advanceMs(10000);
        return false;
    };
    makeWindow();
    window->TickCount = 0;
    window->IntervalTimerTimer();
    // Each look lets 10 seconds pass; the look that reaches 120 seconds ends the wait (exclusive deadline).
    EXPECT_EQ(asked, 12);
    EXPECT_EQ(journal.entries.filter("free import").size(), 1);
    EXPECT_EQ(window->TickCount, 1);
    EXPECT_TRUE(window->IntervalTimer->isActive());
}

// Closing the program during the import wait ends the wait at once: the pass is asked to stop at its next
// safe point and the tick frees it (which waits for its end), so the program never sits out the whole wait.
TEST_F(MainLoop, CloseDuringTheImportWaitStopsThePassAndEndsTheTick)
{
    useManualClock();
    int looks = 0;
    importFinished = [&] {
        ++looks;
        clock.advanceMs(10000);
        if (looks == 3)
            window->FormClose();
        return journal.entries.contains("stop import");
    };
    makeWindow();
    window->TickCount = 0;
    window->IntervalTimerTimer();
    EXPECT_EQ(looks, 4);
    const int stop = int(journal.entries.indexOf("stop import"));
    ASSERT_GE(stop, 0);
    EXPECT_EQ(journal.entries.indexOf("free import"), stop + 1);
    EXPECT_EQ(window->TickCount, 1);
    EXPECT_FALSE(window->IntervalTimer->isActive());
}

// Closed while the tick's MQTT switching waits for the client (that wait pumps messages): the tick starts
// no import pass for a closing program.
TEST_F(MainLoop, CloseDuringTheTicksMqttSwitchingStartsNoImport)
{
    makeWindow();
    client_->duringStart = [this] { window->FormClose(); };
    window->TickCount = 0;
    window->IntervalTimerTimer();
    EXPECT_EQ(client_->starts, 1);
    EXPECT_EQ(importRuns, 0);
    EXPECT_EQ(window->TickCount, 1);
    EXPECT_FALSE(window->IntervalTimer->isActive());
}

// A pass that ends during the wait is not asked to stop, closing or not.
TEST_F(MainLoop, FinishedPassIsNotAskedToStop)
{
    makeWindow();
    window->TickCount = 0;
    window->IntervalTimerTimer();
    EXPECT_EQ(journal.entries.filter("free import").size(), 1);
    EXPECT_FALSE(journal.entries.contains("stop import"));
}

TEST_F(MainLoop, BackupRule)
{
    const QByteArray older = GoodPullSettings + "<!-- older -->\n";
    const QByteArray truncated = GoodPullSettings.left(GoodPullSettings.size() / 2);
    const QByteArray wrongRoot = "<?xml version=\"1.0\"?>\n<Other/>\n";
    struct Case {
        const char* name;
        std::optional<QByteArray> pull;
        std::optional<QByteArray> backup;
        std::optional<QByteArray> pullAfter;
        std::optional<QByteArray> backupAfter;
    };
    const Case cases[] = {
        { "good file is backed up", GoodPullSettings, std::nullopt, GoodPullSettings, GoodPullSettings },
        { "good file replaces an older backup", GoodPullSettings, older, GoodPullSettings, GoodPullSettings },
        { "empty file is restored", QByteArray(), older, older, older },
        { "truncated file is restored, backup kept", truncated, older, older, older },
        { "wrong root is restored", wrongRoot, older, older, older },
        { "empty file without backup stays", QByteArray(), std::nullopt, QByteArray(), std::nullopt },
        { "truncated file without backup stays", truncated, std::nullopt, truncated, std::nullopt },
        { "bad backup is not restored", truncated, wrongRoot, truncated, wrongRoot },
        { "no file, nothing happens", std::nullopt, older, std::nullopt, older },
    };
    makeWindow();
    for (const auto& c : cases) {
        QFile::remove(folder.file("PelmPull.xml"));
        QFile::remove(folder.file("PelmPullBackup.xml"));
        if (c.pull)
            writeText("PelmPull.xml", *c.pull);
        if (c.backup)
            writeText("PelmPullBackup.xml", *c.backup);
        window->BackupPullSettings();
        EXPECT_EQ(QFileInfo::exists(folder.file("PelmPull.xml")), c.pullAfter.has_value()) << c.name;
        if (c.pullAfter) {
            EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), *c.pullAfter) << c.name;
        }
        EXPECT_EQ(QFileInfo::exists(folder.file("PelmPullBackup.xml")), c.backupAfter.has_value()) << c.name;
        if (c.backupAfter) {
            EXPECT_EQ(testsupport::readFile(folder.file("PelmPullBackup.xml")), *c.backupAfter) << c.name;
        }
    }
}

TEST_F(MainLoop, BackupKeepsTheFileDate)
{
    makeWindow();
    writeText("PelmPull.xml", GoodPullSettings);
    QFile pull(folder.file("PelmPull.xml"));
    ASSERT_TRUE(pull.open(QIODevice::ReadWrite));
    const QDateTime stamp = QDateTime::currentDateTime().addDays(-3);
    ASSERT_TRUE(pull.setFileTime(stamp, QFileDevice::FileModificationTime));
    pull.close();
    window->BackupPullSettings();
    EXPECT_EQ(QFileInfo(folder.file("PelmPullBackup.xml")).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
}

TEST_F(MainLoop, ClosedWindowRunsNoFurtherTick)
{
    makeWindow();
    window->IntervalTimer->start();
    window->FormClose();
    EXPECT_FALSE(window->IntervalTimer->isActive());
    window->IntervalTimerTimer(); // a tick that was already under way when the window closed
    EXPECT_FALSE(window->IntervalTimer->isActive());
}

// Both copies hold the FTP password and the TLS pass phrase: the backup and a restored settings file are
// owner-only, whatever the file they replace allowed.
TEST_F(MainLoop, BackupAndRestoredFileAreOwnerOnly)
{
    makeWindow();
    const auto mode = [this](const char* name) { return QFileInfo(folder.file(name)).permissions() & 0x7077; };
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions open = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    writeText("PelmPull.xml", GoodPullSettings);
    writeText("PelmPullBackup.xml", GoodPullSettings);
    ASSERT_TRUE(QFile::setPermissions(folder.file("PelmPull.xml"), open));
    ASSERT_TRUE(QFile::setPermissions(folder.file("PelmPullBackup.xml"), open));
    window->BackupPullSettings();
    EXPECT_EQ(mode("PelmPullBackup.xml"), ownerOnly);

    writeText("PelmPull.xml", QByteArray());
    ASSERT_TRUE(QFile::setPermissions(folder.file("PelmPull.xml"), open));
    ASSERT_TRUE(QFile::setPermissions(folder.file("PelmPullBackup.xml"), open));
    window->BackupPullSettings();
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), GoodPullSettings);
    EXPECT_EQ(mode("PelmPull.xml"), ownerOnly);
}

// An FTP server that cannot be switched on says why in the message log, which opens, with what to do, and
// on standard error for a program started without a display, in the program's language; the server's reason
// stays in the system's words. Other server errors stay out of the log.
TEST_F(MainLoop, FtpStartFailureIsLoggedWithWhatToDo)
{
    struct Case {
        const char* language;
        const char* error;
        int picture;
        const char* failure;
        const char* advice;
    };
    const Case cases[] = {
        { "en", "Cannot listen on 0.0.0.0:21: Permission denied", TAIOViewForm::StatusWorking,
            "The FTP Server could not start: ", "cap_net_bind_service" },
        { "en", "Cannot listen on 0.0.0.0:2121: Address already in use", TAIOViewForm::StatusAddressInUse,
            "The FTP Server could not start: ", "Choose another port in the FTP Server settings" },
        { "en", "Invalid port or unknown service name: 99999", TAIOViewForm::StatusWorking,
            "The FTP Server could not start: ", "Check the address and the port in the FTP Server settings" },
        { "en", "Invalid address: 10.0.0.300", TAIOViewForm::StatusWorking,
            "The FTP Server could not start: ", "Check the address and the port in the FTP Server settings" },
        { "fr", "Cannot listen on 0.0.0.0:21: Permission denied", TAIOViewForm::StatusWorking,
            "Le serveur FTP n’a pas pu démarrer : ",
            "Seul un programme privilégié peut ouvrir un port inférieur à 1024. Choisissez un port à partir de "
            "1024 dans les paramètres du serveur FTP (Unités Dizuruz, Serveur FTP)" },
        { "fr", "Cannot listen on 0.0.0.0:2121: Address already in use", TAIOViewForm::StatusAddressInUse,
            "Le serveur FTP n’a pas pu démarrer : ",
            "Choisissez un autre port dans les paramètres du serveur FTP (Unités Dizuruz, Serveur FTP)" },
        { "fr", "Invalid address: 10.0.0.300", TAIOViewForm::StatusWorking, "Le serveur FTP n’a pas pu démarrer : ",
            "Vérifiez l’adresse et le port dans les paramètres du serveur FTP" },
    };
    makeWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.error);
        const ShippedLanguage language(c.language);
        ASSERT_TRUE(language.Active());
        messages->MessagesMemo->clear();
        messages->hide();
        window->SetStatusPicture(TAIOViewForm::StatusWorking);
        testing::internal::CaptureStderr();
        notice(QStringLiteral("SslFtpServerException,") + c.error);
        const std::string standardError = testing::internal::GetCapturedStderr();
        const QString log = messages->MessagesMemo->toPlainText();
        const QString failure = QString::fromUtf8(c.failure) + QString::fromLatin1(c.error);
        EXPECT_TRUE(messages->isVisible());
        EXPECT_TRUE(log.contains(failure)) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.advice))) << log.toStdString();
        EXPECT_NE(standardError.find(failure.toStdString()), std::string::npos) << standardError;
        EXPECT_EQ(window->StatusPictureIndex(), c.picture);
    }

    messages->MessagesMemo->clear();
    messages->hide();
    notice(QStringLiteral("SslFtpServerException,accepting a connection failed: too many open files"));
    EXPECT_TRUE(messages->MessagesMemo->toPlainText().isEmpty());
    EXPECT_FALSE(messages->isVisible());
}

// The MQTT broker that does not start is told on standard error; the retry of every tenth tick does not
// repeat the same failure, a different one is told again.
TEST_F(MainLoop, MqttStartFailureGoesToStandardErrorOnce)
{
    writeText("PelmPush.xml", pushSettings("Y", 1884));
    makeWindow();
    broker_->startSucceeds = false;
    testing::internal::CaptureStderr();
    window->FormShow();
    window->IntervalTimerTimer();
    client_->connects = false;
    broker_->startSucceeds = true;
    window->TickCount = 10;
    window->IntervalTimerTimer();
    const QString standardError = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(standardError.count("MQTT Error. port taken"), 1) << standardError.toStdString();
    EXPECT_EQ(standardError.count("MQTT Error. no connection"), 1) << standardError.toStdString();
}
