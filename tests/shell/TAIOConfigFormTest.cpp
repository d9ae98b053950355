/*
 * Tests the collection configuration dialog over a main window built on the shell fakes: listing
 * each counter once in the ticked order, deleting after a question, opening a counter's web page
 * only for an IP address, the status buttons, the FTP, MQTT and viewer buttons, mouse handling of
 * the list, languages and layout. The DataCollection fixture copies the defaults file into its
 * folder, builds the window, and routes error boxes, confirmations, opened links and modal dialogs
 * into lists the tests read, with answerYes and modalAnswer choosing the answers. Counters are
 * written through a real config manager and read back through a second one to see what
 * PelmPull.xml holds.
 */
#include "ShellFakes.h"
#include "ShippedLanguage.h"

#include "collection/BC11Class.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Clock.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TBC11ScanningForm.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/TMQTTConfigForm.h"
#include "support/ImmutableFile.h"
#include "ui/ShellPrompter.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <sys/resource.h>

using namespace shelltest;

namespace {

// Writes fail while the object lives: a file may grow to a few bytes only. Root ignores permissions, so
// a file-size limit is the way to make a save fail here.
class FailingWrites {
public:
    // Every write of the whole process past 16 bytes fails while this object lives, so it is kept
    // to the narrowest scope around the action that must fail.
    FailingWrites()
    {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        // Only the soft limit is lowered, so the destructor may raise it back to the saved value.
        limit.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FailingWrites() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved {};
};

// One direction of a counter; its out column is always the one after inColumn.
struct DirectionRow {
    const char* serial;
    const char* bc11Site;
    const char* bc11Device;
    const char* pelmSite;
    const char* pelmDevice;
    const char* siteName;
    const char* entrance;
    int inColumn;
};

class DataCollection : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Copied before the window and the manager are made, so both find it in the test's folder.
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
            folder.file(QStringLiteral("PelmDefaults.xml")));
        makeWindow();
        manager = std::make_unique<PelmCollectConfigManagerClass>();
        // Error boxes are collected instead of shown, so a test counts and reads them.
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors.append(text); });
        // Every confirmation gets answerYes, true unless the test changes it.
        pelm::setConfirmHandler([this](QWidget*, const QString& text) {
            questions.append(text);
            return answerYes;
        });
        pelm::setOpenUrlHandler([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // No dialog is run: each is recorded and answered by modalAnswer, or rejected when none is
        // set.
        pelm::setModalHandler([this](QDialog* dialog) {
            modalShown.append(dialog);
            return modalAnswer ? modalAnswer(dialog) : int(QDialog::Rejected);
        });
    }

    void TearDown() override
    {
        // The form goes before the window that ShellFixture drops, since Init gave it the window's
        // servers and client.
        form.reset();
        manager.reset();
        pelm::setErrorBoxHandler(nullptr);
        pelm::setConfirmHandler(nullptr);
        pelm::setOpenUrlHandler(nullptr);
        pelm::setModalHandler(nullptr);
        // Back to English for the next test, whatever this one chose.
        LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
        ShellFixture::TearDown();
    }

    void addDirection(const DirectionRow& row, pelm::DateTime added = pelm::DateTime())
    {
        BC11ItemClass item;
        item.BC11SerialNumber = QString::fromLatin1(row.serial);
        item.BC11SiteID = QString::fromLatin1(row.bc11Site);
        item.BC11DeviceID = QString::fromLatin1(row.bc11Device);
        item.PelmSiteID = QString::fromLatin1(row.pelmSite);
        item.PelmDeviceID = QString::fromLatin1(row.pelmDevice);
        item.PelmSiteName = QString::fromLatin1(row.siteName);
        item.PelmEntranceName = QString::fromLatin1(row.entrance);
        item.BC11InCol = row.inColumn;
        // A direction with in column 3 counts out in column 4.
        item.BC11OutCol = row.inColumn + 1;
        // For site AAA and device 01 the file is "FTP Server Root/C_AAA_01_20240101_120000.txt"
        // and the unique id "AAA01", the text the UniqueID order shows.
        item.FileName = folder.path() + QStringLiteral("FTP Server Root/C_") + item.BC11SiteID + QStringLiteral("_")
            + item.BC11DeviceID + QStringLiteral("_20240101_120000.txt");
        item.UniqueID = item.BC11SiteID + item.BC11DeviceID;
        // The file keeps the time of the addition.
        if (added.value() != 0)
            useManualClock(added);
        // The manager's calls return false on success, which is why failures are asserted false
        // with its last error.
        ASSERT_FALSE(manager->AddBC11Device(item)) << manager->LastError().message.toStdString();
    }

    // "address,site,device,time" lines, as the FTP server's upload handler keeps them.
    void writeUploaders(const QStringList& lines)
    {
        // Each line is Latin-1 and ends with CR LF.
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += line.toLatin1() + "\r\n";
        writeText(QStringLiteral("OptexAIOIP.txt"), bytes);
    }

    // Two counters: A with two directions, B with one.
    void addTwoCounters()
    {
        addDirection({ "SN-A", "AAA", "01", "SITEA", "DA1", "Alpha Mall", "North door", 1 },
            pelm::DateTime::encodeDateTime(2024, 5, 1, 9, 0, 0));
        addDirection({ "SN-A", "AAA", "01", "SITEA", "DA2", "Alpha Mall", "South door", 3 },
            pelm::DateTime::encodeDateTime(2024, 5, 1, 9, 0, 1));
        addDirection({ "SN-B", "BBB", "02", "SITEB", "DB1", "beta Park", "Gate", 1 },
            pelm::DateTime::encodeDateTime(2023, 1, 2, 3, 4, 5));
        writeUploaders(
            { QStringLiteral("10.0.0.10,BBB,02,20240101 120000"), QStringLiteral("10.0.0.9,AAA,01,20240101 120000") });
    }

    TAIOConfigForm& openForm()
    {
        // A fresh form each call replaces the earlier one; it gets the manager before Init hands
        // it the window's servers and client.
        form = std::make_unique<TAIOConfigForm>();
        form->SetConfigManager(manager.get());
        form->Init(window->FTPServer.get(), window->MQTTServer.get(), window->MQTTClient.get());
        return *form;
    }

    QStringList listedDevices() const
    {
        QStringList ids;
        // One direction per entry, so a counter shows by the device id of the direction it is
        // listed through.
        for (const BC11ItemClass* direction : form->ListedDirections())
            ids.append(direction->PelmDeviceID);
        return ids;
    }

    QStringList storedDevices()
    {
        BC11ItemList list;
        // A second manager reads the file anew, so the ids are what was saved, not what the form's
        // manager holds in memory.
        PelmCollectConfigManagerClass reader;
        reader.ReadBC11Devices(list);
        QStringList ids;
        for (const auto& item : list)
            ids.append(item->PelmDeviceID);
        return ids;
    }

    void selectDevice(const QString& pelmDeviceId)
    {
        const auto listed = form->ListedDirections();
        for (int row = 0; row < int(listed.size()); ++row) {
            if (listed[size_t(row)]->PelmDeviceID == pelmDeviceId) {
                form->AIOListBox->setCurrentRow(row);
                return;
            }
        }
        // FAIL inside a helper ends only the helper; the test goes on with nothing selected.
        FAIL() << "not listed: " << pelmDeviceId.toStdString();
    }

    // A real double click: a press (which selects), then the double click.
    void doubleClick(int row)
    {
        QTest::mouseClick(form->AIOListBox->viewport(), Qt::LeftButton, {}, entryCentre(row));
        QTest::mouseDClick(form->AIOListBox->viewport(), Qt::LeftButton, {}, entryCentre(row));
    }

    // The centre of the entry's rectangle in viewport coordinates, where the clicks are aimed.
    QPoint entryCentre(int row) const { return form->AIOListBox->visualItemRect(form->AIOListBox->item(row)).center(); }

    static bool samePicture(const QIcon& icon, const QPixmap& picture)
    {
        // Both sides are converted to ARGB32 first, so two pictures with the same pixels compare
        // equal whatever format each came in.
        return icon.pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32)
            == picture.toImage().convertToFormat(QImage::Format_ARGB32);
    }

    std::unique_ptr<PelmCollectConfigManagerClass> manager;
    std::unique_ptr<TAIOConfigForm> form;
    QStringList errors;
    QStringList questions;
    QList<QUrl> opened;
    QList<QDialog*> modalShown;
    // When empty, every modal dialog is rejected.
    std::function<int(QDialog*)> modalAnswer;
    // The answer every confirmation gets.
    bool answerYes = true;
};

} // namespace

TEST_F(DataCollection, ListsEachCounterOnceSortedByTheTickedEntry)
{
    addTwoCounters();
    openForm();
    EXPECT_TRUE(form->IPAddress1->isChecked());
    EXPECT_EQ(form->AIOListBox->count(), 2);
    // Addresses compare as texts: "10.0.0.10" comes before "10.0.0.9".
    EXPECT_EQ(listedDevices(), QStringList({ "DB1", "DA1" }));

    struct Case {
        QAction* entry;
        QStringList devices;
        QStringList texts;
    };
    // For each entry of the sort menu: the device order and the entry texts it must produce for
    // the two counters.
    const Case cases[] = {
        { form->SiteNameDeviceName1, { "DA1", "DB1" }, { "Alpha Mall ~ North door", "beta Park ~ Gate" } },
        { form->SiteIDDeviceID1, { "DA1", "DB1" }, { "SITEA ~ DA1", "SITEB ~ DB1" } },
        { form->DateAdded1, { "DB1", "DA1" }, { "2023-01-02 03:04:05", "2024-05-01 09:00:00" } },
        { form->UniqueID1, { "DA1", "DB1" }, { "AAA01", "BBB02" } },
        { form->IPAddress1, { "DB1", "DA1" }, { "10.0.0.10", "10.0.0.9" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry->objectName().toStdString());
        c.entry->trigger();
        EXPECT_TRUE(c.entry->isChecked());
        EXPECT_EQ(listedDevices(), c.devices);
        QStringList texts;
        for (int row = 0; row < form->AIOListBox->count(); ++row)
            texts.append(form->AIOListBox->item(row)->text());
        EXPECT_EQ(texts, c.texts);
    }
    // One ticked at a time.
    int ticked = 0;
    // The sort entries form one group, so ticking one unticks the one before.
    for (QAction* action : form->Sort1->actions())
        ticked += action->isChecked() ? 1 : 0;
    EXPECT_EQ(ticked, 1);
}

TEST_F(DataCollection, FourDirectionsOfOneSerialAreOneEntryAndADoubleClickHandsOverAll)
{
    for (int i = 1; i <= 4; ++i) {
        const QByteArray device = "D" + QByteArray::number(i);
        // The four directions of SN-4 take in columns 1, 3, 5 and 7, so each has its own pair of
        // columns.
        addDirection({ "SN-4", "CCC", "03", "SITEC", device.constData(), "Gamma", device.constData(), 2 * i - 1 });
    }
    addDirection({ "SN-5", "DDD", "04", "SITED", "E1", "Delta", "E1", 1 });
    openForm();
    form->show();
    ASSERT_EQ(listedDevices(), QStringList({ "D1", "E1" }));

    QStringList handed;
    std::vector<const BC11ItemClass*> handedObjects;
    int calls = 0;
    form->AssignDirections = [&](BC11ItemList& directions) {
        ++calls;
        for (const auto& direction : directions) {
            handed.append(direction->PelmDeviceID);
            handedObjects.push_back(direction.get());
        }
        // The dialog saved: one direction went away meanwhile.
        BC11ItemClass gone;
        gone.PelmSiteID = QStringLiteral("SITEC");
        gone.PelmDeviceID = QStringLiteral("D1");
        // False means the deletion succeeded.
        EXPECT_FALSE(manager->DeleteBC11Device(gone));
        return int(QDialog::Accepted);
    };
    doubleClick(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handed, QStringList({ "D1", "D2", "D3", "D4" }));
    // Copies: the dialog's own directions are not handed out.
    for (const auto& own : form->Counters->Directions)
        EXPECT_EQ(std::find(handedObjects.begin(), handedObjects.end(), own.get()), handedObjects.end());
    // Closed with OK: the list was reloaded and shows the counter through its next direction.
    EXPECT_EQ(listedDevices(), QStringList({ "D2", "E1" }));

    // Closed otherwise: the list stays as it was.
    form->AssignDirections = [&](BC11ItemList&) {
        ++calls;
        BC11ItemClass gone;
        gone.PelmSiteID = QStringLiteral("SITEC");
        gone.PelmDeviceID = QStringLiteral("D2");
        // D2 is gone from the file here, yet a rejected dialog leaves the list unreloaded, so it
        // still shows D2.
        EXPECT_FALSE(manager->DeleteBC11Device(gone));
        return int(QDialog::Rejected);
    };
    doubleClick(0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(listedDevices(), QStringList({ "D2", "E1" }));
}

TEST_F(DataCollection, DeleteConfirmedRemovesTheCountersFirstDirection)
{
    addTwoCounters();
    openForm();
    selectDevice(QStringLiteral("DA1"));
    // Only the direction the entry is listed through, DA1, is removed; the counter stays through
    // DA2.
    form->Delete1->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(),
        "This action will permanently remove the selected Dizuruz counter from PelmView.\nDo you wish to continue?");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_EQ(storedDevices(), QStringList({ "DA2", "DB1" }));
    // Reloaded: counter A is listed again through its remaining direction.
    EXPECT_EQ(listedDevices(), QStringList({ "DB1", "DA2" }));

    selectDevice(QStringLiteral("DA2"));
    form->Delete1->trigger();
    EXPECT_EQ(storedDevices(), QStringList({ "DB1" }));
    EXPECT_EQ(listedDevices(), QStringList({ "DB1" }));
}

TEST_F(DataCollection, DeleteRefusedChangesNothing)
{
    addTwoCounters();
    openForm();
    const QByteArray before = testsupport::readFile(folder.file("PelmPull.xml"));
    // The question is answered No, so the file must stay byte for byte as it was.
    answerYes = false;
    selectDevice(QStringLiteral("DB1"));
    form->Delete1->trigger();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), before);
    EXPECT_EQ(listedDevices(), QStringList({ "DB1", "DA1" }));
}

TEST_F(DataCollection, DeleteWithoutASelectionAsksNothing)
{
    addTwoCounters();
    openForm();
    // With no current row neither Delete nor Configure acts: no question, no page, the file
    // untouched.
    form->AIOListBox->clearSelection();
    form->AIOListBox->setCurrentItem(nullptr);
    form->Delete1->trigger();
    form->ConfigureAIO1->trigger();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(storedDevices(), QStringList({ "DA1", "DA2", "DB1" }));
}

TEST_F(DataCollection, DeleteWhoseSaveFailsShowsTheFailure)
{
    addTwoCounters();
    openForm();
    const QByteArray before = testsupport::readFile(folder.file("PelmPull.xml"));
    selectDevice(QStringLiteral("DA1"));
    {
        // Limited to the trigger, so the reads and checks that follow can write again.
        FailingWrites failing;
        form->Delete1->trigger();
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "Failed to delete unit. The settings file PelmPull.xml could not be saved.");
    EXPECT_EQ(testsupport::readFile(folder.file("PelmPull.xml")), before);
    // The list shows what the file holds.
    EXPECT_EQ(listedDevices(), QStringList({ "DB1", "DA1" }));
}

TEST_F(DataCollection, DeleteOfACounterAlreadyGoneShowsTheFailure)
{
    addTwoCounters();
    openForm();
    selectDevice(QStringLiteral("DB1"));
    // Another part of the program removed it after the list was filled.
    BC11ItemClass gone;
    gone.PelmSiteID = QStringLiteral("SITEB");
    gone.PelmDeviceID = QStringLiteral("DB1");
    // The removal through the fixture's manager succeeds, so the form's later delete finds nothing
    // left to remove.
    ASSERT_FALSE(manager->DeleteBC11Device(gone));
    form->Delete1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "Failed to delete unit. Unknown Error");
    // After the failure the list is reloaded and DB1 is gone from it.
    EXPECT_EQ(listedDevices(), QStringList({ "DA1" }));
}

TEST_F(DataCollection, ConfigureOpensTheCountersPageOnlyForAnIPAddress)
{
    struct Case {
        // The address field of the uploader list, or none when the file is removed.
        const char* uploader; // the address field of the uploader list, or none
        // The page opened, or none when the address is refused.
        const char* opened; // the page opened, or none (refused)
    };
    const Case cases[] = {
        { "192.168.5.20", "http://192.168.5.20" },
        { "::ffff:192.168.5.21", "http://192.168.5.21" },
        { nullptr, "http://" },
        { "javascript:alert(1)", nullptr },
        { "192.168.5.20@evil.example.com", nullptr },
        { "192.168.5.20/../../admin", nullptr },
        { "$(reboot)", nullptr },
        { "evil.example.com", nullptr },
    };
    // The only counter is site AAA device 01, the pair each uploader line names.
    addDirection({ "SN-A", "AAA", "01", "SITEA", "DA1", "Alpha", "North", 1 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uploader ? c.uploader : "none");
        opened.clear();
        errors.clear();
        if (c.uploader)
            writeUploaders({ QString::fromLatin1(c.uploader) + QStringLiteral(",AAA,01,20240101 120000") });
        else
            QFile::remove(folder.file("OptexAIOIP.txt"));
        // A new form for each case, opened after the uploader file is written or removed.
        openForm();
        selectDevice(QStringLiteral("DA1"));
        form->ConfigureAIO1->trigger();
        if (c.opened) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first().toString(), QString::fromLatin1(c.opened));
            EXPECT_EQ(opened.first().scheme(), "http");
            EXPECT_TRUE(errors.isEmpty());
        } else {
            EXPECT_TRUE(opened.isEmpty()) << opened.first().toString().toStdString();
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.first().contains("not an IP address")) << errors.first().toStdString();
            // The same refusal in French, with the address as the counter gave it.
            const ShippedLanguage french("fr");
            ASSERT_TRUE(french.Active());
            form->ConfigureAIO1->trigger();
            ASSERT_EQ(errors.size(), 2);
            EXPECT_TRUE(errors.last().startsWith(QString::fromUtf8("L’adresse « ")));
            EXPECT_TRUE(errors.last().endsWith(
                QString::fromUtf8(" » de ce compteur n’est pas une adresse IP ; sa page web n’est pas ouverte.")))
                << errors.last().toStdString();
        }
    }
}

TEST_F(DataCollection, StatusButtonsFollowSettingsAndRunningState)
{
    struct FtpCase {
        bool active;
        bool running;
        int picture;
    };
    // Tick only when the settings say active and the server runs, cross when neither, the empty
    // picture when the two disagree.
    const FtpCase ftpCases[] = {
        { true, true, TAIOConfigForm::PictureTick },
        { true, false, TAIOConfigForm::PictureEmpty },
        { false, true, TAIOConfigForm::PictureEmpty },
        { false, false, TAIOConfigForm::PictureCross },
    };
    openForm();
    for (const auto& c : ftpCases) {
        SCOPED_TRACE(testing::Message() << c.active << c.running);
        FTPServerSettingsClass settings;
        settings.Active = c.active;
        ASSERT_FALSE(manager->WriteFTPServerSettings(settings));
        ftp->running = c.running;
        form->RefreshButton->click();
        EXPECT_EQ(form->FTPStatusPicture(), c.picture);
        // UpdateFTPServerStatus answers true only in the tick case.
        EXPECT_EQ(form->UpdateFTPServerStatus(), c.picture == TAIOConfigForm::PictureTick);
        EXPECT_TRUE(samePicture(form->FTPServerAdvGlassButton1->icon(), form->CrossTickImageList.at(c.picture)));
    }

    struct MqttCase {
        const char* useMqtt; // none: no "PelmPush.xml"
        bool running;
        int picture;
    };
    // "Y", "y" and "1" count as on and "N", "yes" and a missing file as off: "1" not running gives
    // the empty picture, while "yes" not running gives the cross.
    const MqttCase mqttCases[] = {
        { "Y", true, TAIOConfigForm::PictureTick },
        { "y", true, TAIOConfigForm::PictureTick },
        { "1", false, TAIOConfigForm::PictureEmpty },
        { "N", true, TAIOConfigForm::PictureEmpty },
        { "yes", false, TAIOConfigForm::PictureCross },
        { nullptr, false, TAIOConfigForm::PictureCross },
    };
    for (const auto& c : mqttCases) {
        SCOPED_TRACE(c.useMqtt ? c.useMqtt : "no file");
        QFile::remove(folder.file("PelmPush.xml"));
        if (c.useMqtt)
            writeText("PelmPush.xml", pushSettings(QString::fromLatin1(c.useMqtt)));
        // The button reads the window's MQTTRunning, not the state of the fakes.
        window->MQTTRunning = c.running;
        form->RefreshButton->click();
        EXPECT_EQ(form->MQTTStatusPicture(), c.picture);
        EXPECT_TRUE(samePicture(form->MQTTButton->icon(), form->CrossTickImageList.at(c.picture)));
    }
}

TEST_F(DataCollection, FtpButtonRestartsTheServerOnlyAfterOk)
{
    TFtpConfigForm ftpDialog;
    ftpDialog.SetConfigManager(manager.get());
    // The global points at this stack dialog so the button finds it; it is cleared before the
    // dialog goes, on both ways out of the test.
    FtpConfigForm = &ftpDialog;
    FTPServerSettingsClass off;
    off.Active = false;
    ASSERT_FALSE(manager->WriteFTPServerSettings(off));
    ftp->running = true;
    openForm();
    EXPECT_EQ(form->FTPStatusPicture(), TAIOConfigForm::PictureEmpty);

    // Cancel: nothing restarts.
    journal.entries.clear();
    // No modalAnswer yet, so the dialog is rejected.
    form->FTPServerAdvGlassButton1->click();
    ASSERT_EQ(modalShown.size(), 1);
    EXPECT_EQ(modalShown.first(), &ftpDialog);
    EXPECT_FALSE(journal.entries.contains("ftp restart"));

    // OK after switching the server on: it restarts and the button shows the new state.
    modalAnswer = [&](QDialog*) {
        ftpDialog.findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(true);
        ftpDialog.OkAdvGlassButtonClick();
        return ftpDialog.result();
    };
    form->FTPServerAdvGlassButton1->click();
    EXPECT_EQ(journal.entries, QStringList { "ftp restart" });
    // running is still true from before, so the server that is active and running again shows the
    // tick.
    EXPECT_EQ(form->FTPStatusPicture(), TAIOConfigForm::PictureTick);

    // A save that fails (the file unchangeable, even for root): the reason is shown, the dialog stays open
    // until the operator cancels, and the server is not restarted: it goes on with what the file holds.
    journal.entries.clear();
    errors.clear();
    testsupport::ImmutableFile unchangeable(folder.file(QStringLiteral("PelmPull.xml")));
    if (!unchangeable.set()) {
        FtpConfigForm = nullptr;
        GTEST_SKIP() << unchangeable.Problem().toStdString();
    }
    bool openAfterOk = false;
    modalAnswer = [&](QDialog*) {
        // Resets the Accepted result of the previous round, so result tells whether OK alone
        // closed the dialog.
        ftpDialog.setResult(0);
        ftpDialog.findChild<QLineEdit*>(QStringLiteral("FTPServerPortEdit"))->setText(QStringLiteral("2999"));
        ftpDialog.OkAdvGlassButtonClick();
        openAfterOk = ftpDialog.result() != QDialog::Accepted;
        ftpDialog.CancelAdvGlassButtonClick();
        return ftpDialog.result();
    };
    form->FTPServerAdvGlassButton1->click();
    EXPECT_TRUE(openAfterOk);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The FTP server settings could not be saved.")))
        << errors[0].toStdString();
    EXPECT_FALSE(journal.entries.contains("ftp restart"));
    FtpConfigForm = nullptr;
}

TEST_F(DataCollection, MqttButtonRestartsMqttWhateverTheDialogAnswered)
{
    TMQTTConfigForm mqttDialog;
    writeText("PelmPush.xml", pushSettings("Y", 1883));
    QString message;
    // The MQTT state is started first, so the button's restart begins with stops.
    ASSERT_TRUE(window->UpdateMQTTState(true, message));
    openForm();
    EXPECT_EQ(form->MQTTStatusPicture(), TAIOConfigForm::PictureTick);

    journal.entries.clear();
    form->MQTTButton->click();
    ASSERT_EQ(modalShown.size(), 1);
    EXPECT_EQ(modalShown.first(), &mqttDialog);
    // Though no modalAnswer is set and the dialog is rejected, the client and broker are stopped
    // and started again in this order, on the port from PelmPush.xml.
    EXPECT_EQ(journal.entries,
        QStringList({ "client stop", "broker stop", "broker start 1883", "client start localhost:1883 0 N" }));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(form->MQTTStatusPicture(), TAIOConfigForm::PictureTick);

    // A broker that cannot start: the reason is shown and the button tells it is not running.
    broker_->startSucceeds = false;
    form->MQTTButton->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "MQTT Error. port taken");
    // The settings still say on but the broker is not running, so the empty picture.
    EXPECT_EQ(form->MQTTStatusPicture(), TAIOConfigForm::PictureEmpty);
}

TEST_F(DataCollection, MessageViewerIsHookedToTheKeptSources)
{
    TDebugFTPMQTTForm viewer;
    openForm();
    form->DebugFTPMQTTButton->click();
    EXPECT_TRUE(viewer.isVisible());
    ASSERT_TRUE(ftp->OnDebugText);
    ASSERT_TRUE(broker_->OnLog);
    ASSERT_TRUE(client_->OnLog);
    ASSERT_TRUE(client_->OnMessage);
    ftp->OnDebugText(QStringLiteral("upload from 10.0.0.9"));
    broker_->OnLog(QStringLiteral("broker says"));
    client_->OnLog(QStringLiteral("client says"));
    client_->OnMessage(QStringLiteral("{\"serialid\":\"SN-A\"}"));
    EXPECT_TRUE(viewer.findChild<QPlainTextEdit*>("FTPDebugMemo")->toPlainText().endsWith("upload from 10.0.0.9"));
    EXPECT_TRUE(viewer.findChild<QPlainTextEdit*>("MQTTServerMemo")->toPlainText().endsWith("broker says"));
    EXPECT_TRUE(viewer.findChild<QPlainTextEdit*>("MQTTClientMemo")->toPlainText().endsWith("client says"));
    // The data view holds exactly the payload, while the three log views end with the line they
    // received.
    EXPECT_EQ(viewer.findChild<QPlainTextEdit*>("MqttDataMemo")->toPlainText(), "{\"serialid\":\"SN-A\"}");

    // Closing the viewer lets the sources go.
    viewer.close();
    EXPECT_FALSE(ftp->OnDebugText);
    EXPECT_FALSE(broker_->OnLog);
    EXPECT_FALSE(client_->OnLog);
    EXPECT_FALSE(client_->OnMessage);
}

TEST_F(DataCollection, MouseSelectsAndARightClickOnAnEntryOpensTheMenu)
{
    addTwoCounters();
    openForm();
    form->show();
    QWidget* viewport = form->AIOListBox->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, entryCentre(1));
    EXPECT_EQ(form->AIOListBox->currentRow(), 1);
    EXPECT_FALSE(form->DevicePopupMenu->isVisible());

    QTest::mouseClick(viewport, Qt::RightButton, {}, entryCentre(0));
    EXPECT_EQ(form->AIOListBox->currentRow(), 0);
    EXPECT_TRUE(form->DevicePopupMenu->isVisible());
    form->DevicePopupMenu->hide();

    // Below the entries: nothing changes and no menu.
    const QPoint below(10, form->AIOListBox->visualItemRect(form->AIOListBox->item(1)).bottom() + 20);
    // The point must lie inside the viewport, or the click would land outside the list and prove
    // nothing.
    ASSERT_LT(below.y(), viewport->height());
    QTest::mouseClick(viewport, Qt::RightButton, {}, below);
    EXPECT_EQ(form->AIOListBox->currentRow(), 0);
    EXPECT_FALSE(form->DevicePopupMenu->isVisible());

    // View Counts opens the flow-count viewer, its range set back to today.
    ASSERT_TRUE(form->ViewCounts2->isEnabled());
    TDeviceDataViewerForm viewer;
    viewer.StartDatePicker->setDate(QDate(2020, 1, 1));
    form->ViewCounts2->trigger();
    EXPECT_TRUE(viewer.isVisible());
    // The range starts at today's date as pelm::now gives it, not at the date set before.
    EXPECT_EQ(viewer.StartDatePicker->date(), pelm::now().toQDateTime().date());
    viewer.hide();
    form->hide();
}

TEST_F(DataCollection, EmptyListOpensNoMenuAndADoubleClickDoesNothing)
{
    openForm();
    form->show();
    int calls = 0;
    // Counts the calls and accepts, so any call at all would show.
    form->AssignDirections = [&](BC11ItemList&) { return ++calls, int(QDialog::Accepted); };
    EXPECT_EQ(form->AIOListBox->count(), 0);
    QTest::mouseClick(form->AIOListBox->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(form->DevicePopupMenu->isVisible());
    QTest::mouseDClick(form->AIOListBox->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(calls, 0);
    form->hide();
}

TEST_F(DataCollection, AdvancedOpensTheScannerForCountFiles)
{
    openForm();
    EXPECT_FALSE(form->AdvancedButton->isHidden());
    // Not wired: nothing happens.
    form->OpenScanner = nullptr;
    form->AdvancedButton->click();
    QList<int> kinds;
    form->OpenScanner = [&](int kind) { kinds.append(kind); };
    form->AdvancedButton->click();
    // OpenScanner is called once, with the value 30.
    EXPECT_EQ(kinds, QList<int>({ 30 }));
}

TEST_F(DataCollection, TextsFollowTheLanguage)
{
    openForm();
    // Only a new ApplyLanguage call moves the open form to French.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), "Configuration de la collecte");
    EXPECT_EQ(form->FTPServerAdvGlassButton1->text(), "Serveur FTP");
    EXPECT_EQ(form->AdvancedButton->toolTip(), "Avancé");
    EXPECT_EQ(form->RefreshButton->toolTip(), "Actualiser");
    EXPECT_EQ(form->CancelButton->text(), "Annuler");
    EXPECT_EQ(form->Delete1->text(), "Supprimer");
    // Design texts that no number covers stay.
    EXPECT_EQ(form->MQTTButton->text(), "MQTT");
    EXPECT_EQ(form->DebugFTPMQTTButton->toolTip(), "View FTP and MQTT Data");

    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), "Collection Configuration");
    EXPECT_EQ(form->FTPServerAdvGlassButton1->text(), "FTP Server");
    EXPECT_EQ(form->OkButton->text(), "OK");
    EXPECT_EQ(form->Delete1->text(), "Delete");
}

TEST_F(DataCollection, FrenchDeleteQuestionAndFailure)
{
    addTwoCounters();
    openForm();
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    selectDevice(QStringLiteral("DB1"));
    {
        FailingWrites failing;
        form->Delete1->trigger();
    }
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains("\nVoulez-vous continuer ?")) << questions.first().toStdString();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("Impossible de supprimer l’unité. Le fichier de paramètres PelmPull.xml"))
        << errors.first().toStdString();
}

// The window at its opening size with two counters, one selected, in both languages. With
// PELM_SCREENSHOT_DIR set the pictures are kept there for a look.
TEST_F(DataCollection, DrawsAtItsOpeningSize)
{
    addTwoCounters();
    addDirection({ "SN-C", "CCC", "03", "SITE-WITH-A-LONG-ID", "DEVICE-42",
        "A site name long enough to reach the address column", "Entrance by the car park", 1 });
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        ftp->running = true;
        openForm();
        form->AIOListBox->setCurrentRow(1);
        form->ensurePolished();
        // The opening size is the same in both languages.
        EXPECT_EQ(form->size(), QSize(478, 459));
        const QPixmap picture = form->grab();
        EXPECT_EQ(picture.size(), QSize(478, 459));
        // Both status buttons keep their design widths or more.
        EXPECT_GE(form->FTPServerAdvGlassButton1->width(), 161);
        EXPECT_GE(form->MQTTButton->width(), 121);
        EXPECT_GE(form->FTPServerAdvGlassButton1->width(), form->FTPServerAdvGlassButton1->sizeHint().width());
        if (!keep.isEmpty())
            picture.save(QStringLiteral("%1/AIOConfigForm-%2.png").arg(keep, QString::fromLatin1(code)));

        // At its smallest the buttons of the top row still stand side by side, whole.
        form->show();
        form->resize(form->minimumSize());
        // Lets the resize and its layout take effect before the geometries are read.
        QApplication::processEvents();
        const QWidget* row[] = { form->FTPServerAdvGlassButton1, form->MQTTButton, form->DebugFTPMQTTButton,
            form->AdvancedButton, form->RefreshButton };
        for (size_t i = 0; i < std::size(row); ++i) {
            EXPECT_TRUE(form->Panel1->rect().contains(row[i]->geometry())) << row[i]->objectName().toStdString();
            EXPECT_GE(row[i]->width(), row[i]->minimumSizeHint().width()) << row[i]->objectName().toStdString();
            // Each button is compared with the one before it, so no two neighbours overlap.
            if (i > 0) {
                EXPECT_FALSE(row[i - 1]->geometry().intersects(row[i]->geometry()));
            }
        }
        // At least two entries of the list must still show at the smallest size.
        EXPECT_GT(form->AIOListBox->height(), 2 * TAIOConfigForm::ItemHeight);
        if (!keep.isEmpty())
            form->grab().save(QStringLiteral("%1/AIOConfigForm-min-%2.png").arg(keep, QString::fromLatin1(code)));
        form->hide();
    }
}

TEST_F(DataCollection, UnitsTileOpensTheDialogWithTheMainWindowsObjects)
{
    // The fixture's window goes first; ShellWindows builds its own on the same factories, which
    // overwrite the fake pointers.
    window.reset();
    ShellWindows windows(collaborators(), { "pelmview" });
    ASSERT_NE(AIOConfigForm, nullptr);
    AIOConfigForm->SetConfigManager(manager.get());
    EXPECT_FALSE(AIOConfigForm->isVisible());
    QTest::mouseClick(AIOViewForm->AIOUnitsLabel, Qt::LeftButton);
    EXPECT_TRUE(AIOConfigForm->isVisible());
    EXPECT_FALSE(AIOConfigForm->isModal());
    // The dialog works on the main window's own servers and client, not on copies.
    EXPECT_EQ(AIOConfigForm->FTPServer, AIOViewForm->FTPServer.get());
    EXPECT_EQ(AIOConfigForm->MQTTServer, AIOViewForm->MQTTServer.get());
    EXPECT_EQ(AIOConfigForm->MQTTClient, AIOViewForm->MQTTClient.get());
    AIOConfigForm->hide();
    QTest::mouseClick(AIOViewForm->AIOUnitsImage, Qt::LeftButton);
    EXPECT_TRUE(AIOConfigForm->isVisible());
    AIOConfigForm->OkButton->click();
    EXPECT_FALSE(AIOConfigForm->isVisible());
    // A description label is no door.
    QTest::mouseClick(AIOViewForm->AIOUnitsDescLabel, Qt::LeftButton);
    EXPECT_FALSE(AIOConfigForm->isVisible());

    // The main window's language refresh reaches the dialog.
    ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr")));
    AIOViewForm->ApplyLanguage();
    EXPECT_EQ(AIOConfigForm->windowTitle(), "Configuration de la collecte");
}

// Without a test's own, the dialog reaches the assignment and scanning dialogs made at start-up.
TEST_F(DataCollection, DoubleClickAndAdvancedReachTheDialogsMadeAtStartUp)
{
    for (int i = 1; i <= 2; ++i) {
        const QByteArray device = "D" + QByteArray::number(i);
        addDirection({ "SN-4", "CCC", "03", "SITEC", device.constData(), "Gamma", device.constData(), 2 * i - 1 });
    }
    TBC11AssignForm assign;
    TBC11ScanningForm scanner;
    scanner.SetConfigManager(manager.get());
    QStringList shownDevices;
    // When the assignment dialog comes up, its first two direction edits are read before every
    // dialog is rejected.
    modalAnswer = [&](QDialog* dialog) {
        if (dialog == &assign) {
            for (const char* name : { "PelmDeviceIDDirection1Edit", "PelmDeviceIDDirection2Edit" })
                shownDevices.append(assign.findChild<QLineEdit*>(QLatin1String(name))->text());
        }
        return int(QDialog::Rejected);
    };
    openForm();
    form->show();
    doubleClick(0);
    form->AdvancedButton->click();
    ASSERT_EQ(modalShown.size(), 2);
    EXPECT_EQ(modalShown.at(0), &assign);
    EXPECT_EQ(modalShown.at(1), &scanner);
    // The assignment dialog showed both directions of the counter in its edits.
    EXPECT_EQ(shownDevices, QStringList({ "D1", "D2" }));
    form->hide();
}
