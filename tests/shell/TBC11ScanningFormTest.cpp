/*
 * Tests the scanning dialog that lists counter directions from stored settings and from count
 * files in a search folder, driving it through its named child widgets. SetUp writes FTP server
 * settings with an inactive server and an "uploads" root, so each dialog starts from known FTP
 * values. Each test adds directions first, then calls makeForm and Init, then sets the search path
 * and clicks buttons. Nested dialogs are answered through pelm::setModalHandler, and folder
 * choices and information texts go through recording lambdas. TearDown destroys the form before
 * its helper forms and the config manager.
 */
#include "CounterDialogsSupport.h"

#include "collection/BC11Class.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TBC11ScanningForm.h"
#include "shell/TFtpConfigForm.h"
#include "ui/ShellPrompter.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Uses the base fixture's program folder, addDirection, storedDirections, errorBoxes and
// languages; the directions a test adds must exist before makeForm, because the form reads them
// then.
class ScanningDialog : public counterdialogs::CounterDialogFixture {
protected:
    void SetUp() override
    {
        CounterDialogFixture::SetUp();
        manager = std::make_unique<PelmCollectConfigManagerClass>();
        FTPServerSettingsClass settings;
        settings.Active = false;
        // Several tests expect exactly program path + "uploads" in the search box whenever the
        // FTP-root box decides the path.
        settings.RootDirectory = program.path() + QStringLiteral("uploads");
        manager->WriteFTPServerSettings(settings);
    }
    void TearDown() override
    {
        // The form was handed raw pointers to the assign form, the FTP form and the manager, so it
        // is destroyed first and never outlives them.
        form.reset();
        assign.reset();
        ftp.reset();
        manager.reset();
        CounterDialogFixture::TearDown();
    }
    // Made after the test has put its counters into the settings file.
    TBC11ScanningForm& makeForm()
    {
        form = std::make_unique<TBC11ScanningForm>();
        form->SetConfigManager(manager.get());
        assign = std::make_unique<TBC11AssignForm>();
        // Warnings from the assign form are swallowed so no message box can block a test.
        assign->ShowWarning = [](const QString&) {};
        form->SetAssignForm(assign.get());
        ftp = std::make_unique<TFtpConfigForm>();
        ftp->SetConfigManager(manager.get());
        form->SetFtpConfigForm(ftp.get());
        // Each call records its start folder and returns chosenFolder; FolderChooserStartsInBackup
        // shows that an empty return leaves the search path as it was.
        form->ChooseFolder = [this](const QString& start) {
            chooserStarts.append(start);
            return chosenFolder;
        };
        // Information texts are only collected, so tests can count them and compare their wording.
        form->ShowInformation = [this](const QString& text) { informations.append(text); };
        return *form;
    }
    // A copy of the count-file fixtures in a folder of its own.
    QString fixtureFolder()
    {
        // The folder ends in '/' because file paths are built by plain concatenation, here and in
        // the expected FileName of ScanListsEveryCounterDirection. QFile::copy does not overwrite
        // an existing file, so a second call keeps the earlier copies.
        const QString folder = program.path() + QStringLiteral("scan/");
        QDir().mkpath(folder);
        const QDir source(testsupport::sourceDir() + QStringLiteral("/tests/shell/fixtures/scan"));
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), folder + name);
        return folder;
    }
    // The lookups go by object name; click dereferences the result unchecked, so a renamed button
    // crashes the test instead of failing it.
    QTreeWidget* list() const { return form->findChild<QTreeWidget*>(QStringLiteral("OptexScanListView")); }
    QLineEdit* searchPath() const { return form->findChild<QLineEdit*>(QStringLiteral("SearchPathEdit")); }
    QCheckBox* ftpRootBox() const { return form->findChild<QCheckBox*>(QStringLiteral("SearchPathIsFtpRootCheckBox")); }
    void click(const char* name) const { form->findChild<QAbstractButton*>(QLatin1String(name))->click(); }
    // Joins every cell of each top-level row with '|', giving eight cells per row such as
    // "NEW|22|AX|NEW|Entrance|NEW|22|SN222".
    QStringList rowTexts() const
    {
        QStringList rows;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list()->columnCount(); ++c)
                cells.append(list()->topLevelItem(i)->text(c));
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }
    // Only column 0 carries a check box, so only its state is collected.
    QList<Qt::CheckState> checks() const
    {
        QList<Qt::CheckState> states;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            states.append(list()->topLevelItem(i)->checkState(0));
        return states;
    }
    // Sets both the current item and the selection, because the double-click handler opens nothing
    // while no row is selected.
    void selectRow(int row) const
    {
        list()->setCurrentItem(list()->topLevelItem(row));
        list()->topLevelItem(row)->setSelected(true);
    }

    std::unique_ptr<PelmCollectConfigManagerClass> manager;
    std::unique_ptr<TBC11ScanningForm> form;
    std::unique_ptr<TBC11AssignForm> assign;
    std::unique_ptr<TFtpConfigForm> ftp;
    QStringList chooserStarts;
    QString chosenFolder;
    QStringList informations;
};

// The global pointer is set while the form exists and reset to null when the form is destroyed.
TEST_F(ScanningDialog, GlobalPointerFollowsTheWindow)
{
    makeForm();
    EXPECT_EQ(BC11ScanningForm, form.get());
    form.reset();
    EXPECT_EQ(BC11ScanningForm, nullptr);
}

// Two stored directions of one counter plus the fixture files give three rows: the stored ones in
// the order added, then the counter found only in the folder.
TEST_F(ScanningDialog, ScanListsEveryCounterDirection)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, QStringLiteral("SN100"), QStringLiteral("North"));
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4, QStringLiteral("SN100"), QStringLiteral("South"));
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    // In this mode the BEA scan button is hidden.
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("ScanBEAAdvGlassButton"))->isVisibleTo(form.get()));
    EXPECT_EQ(list()->topLevelItemCount(), 0);

    const QString folder = fixtureFolder();
    searchPath()->setText(folder);
    click("ScanAdvGlassButton");

    EXPECT_TRUE(errorBoxes.isEmpty());
    EXPECT_EQ(rowTexts(),
        QStringList({
            "OPX|071|AX|OPX name|North|OPX|07|SN100",
            "OPX|073|AX|OPX name|South|OPX|07|SN100",
            "NEW|22|AX|NEW|Entrance|NEW|22|SN222",
        }));
    // Scanned rows start unchecked.
    EXPECT_EQ(checks(), QList<Qt::CheckState>({ Qt::Unchecked, Qt::Unchecked, Qt::Unchecked }));
    // Each row carries its direction of the dialog's engine.
    EXPECT_EQ(form->DirectionOfRow(2), form->Counters().Directions[2].get());
    // The counter that was not known is now registered; the count files stay where they are.
    const BC11ItemList stored = storedDirections();
    // Third stored entry is the newly registered counter, appended after the two added ones and
    // pointing at its file in the scanned folder.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2]->BC11SiteID, "NEW");
    EXPECT_EQ(stored[2]->FileName, folder + "C_NEW_22_20260105_101500.txt");
    EXPECT_TRUE(QFileInfo::exists(folder + "C_OPX_07_20260105_101500.txt"));
    for (auto* name : { "ScanAdvGlassButton", "AddSelButton", "OkAdvGlassButton" })
        EXPECT_TRUE(form->findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;

    // A second scan lists the same directions once each.
    click("ScanAdvGlassButton");
    // A rescan of the same folder still gives three rows, not six.
    EXPECT_EQ(list()->topLevelItemCount(), 3);
}

// One stored direction plus the fixture's new counter gives two rows; Select all checks every row
// even after one was unchecked, and Select none clears them all.
TEST_F(ScanningDialog, SelectAllAndNone)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    searchPath()->setText(fixtureFolder());
    click("ScanAdvGlassButton");
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    click("SelAllSpeedButton");
    EXPECT_EQ(checks(), QList<Qt::CheckState>({ Qt::Checked, Qt::Checked }));
    list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    click("SelAllSpeedButton");
    EXPECT_EQ(checks(), QList<Qt::CheckState>({ Qt::Checked, Qt::Checked }));
    click("SelNoneSpeedButton");
    EXPECT_EQ(checks(), QList<Qt::CheckState>({ Qt::Unchecked, Qt::Unchecked }));
}

// A missing folder, an empty path and a path to a file each give the same error box and no rows; a
// folder without count files gives no rows and no error. The scan button must be enabled again
// after every case.
TEST_F(ScanningDialog, FoldersThatYieldNoRows)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    struct Case {
        const char* label;
        QString path;
        bool error;
    };
    QDir().mkpath(program.path() + QStringLiteral("empty"));
    // The folder's only file has a known counter's data under a .csv name; zero rows with no error
    // shows the scan passes over it.
    testsupport::writeFile(program.path() + QStringLiteral("empty/counts.csv"), "OPX,07,SN100,2026-01-05,10:00,g,1,2");
    const Case cases[] = {
        { "missing folder", program.path() + QStringLiteral("nowhere"), true },
        { "empty path", QString(), true },
        { "a file, not a folder", program.path() + QStringLiteral("PelmPull.xml"), true },
        { "no txt files", program.path() + QStringLiteral("empty"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Error boxes are cleared per case so each case is judged alone.
        errorBoxes.clear();
        searchPath()->setText(c.path);
        click("ScanAdvGlassButton");
        EXPECT_EQ(list()->topLevelItemCount(), 0);
        EXPECT_EQ(errorBoxes, c.error ? QStringList { "The selected directory does not exist." } : QStringList());
        EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("ScanAdvGlassButton"))->isEnabled());
    }
}

TEST_F(ScanningDialog, DefaultSearchPath)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    // The FTP-root box starts ticked, so the search path is the configured FTP root.
    EXPECT_TRUE(ftpRootBox()->isChecked());
    EXPECT_EQ(searchPath()->text(), program.path() + QStringLiteral("uploads"));

    // A typed path outlives closing and opening again.
    searchPath()->setText(QStringLiteral("/typed/path"));
    // A second Init keeps the typed path instead of resetting it.
    form->Init(TBC11ScanningForm::DizuruzCountFiles);
    EXPECT_EQ(searchPath()->text(), "/typed/path");

    // Unticking takes the folder of the first counter's count file, ticking the FTP root again.
    click("SearchPathIsFtpRootCheckBox");
    EXPECT_FALSE(ftpRootBox()->isChecked());
    // This folder ends with '/' while the FTP root does not, and the comparisons are exact.
    EXPECT_EQ(searchPath()->text(), program.path() + QStringLiteral("FTP Server Root/"));
    click("SearchPathIsFtpRootCheckBox");
    EXPECT_EQ(searchPath()->text(), program.path() + QStringLiteral("uploads"));
}

// With no counters stored there is no count file to take a folder from, so even with the box
// unticked Init falls back to the FTP root.
TEST_F(ScanningDialog, UntickedWithoutCountersTakesTheFtpRoot)
{
    makeForm();
    ftpRootBox()->setChecked(false);
    form->Init(TBC11ScanningForm::DizuruzCountFiles);
    EXPECT_EQ(searchPath()->text(), program.path() + QStringLiteral("uploads"));
}

TEST_F(ScanningDialog, FolderChooserStartsInBackup)
{
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    chosenFolder = QStringLiteral("/chosen/folder");
    click("DirectorySelectButton");
    // The chooser starts in the program's Backup folder, and that folder exists afterwards.
    EXPECT_EQ(chooserStarts, QStringList { program.path() + QStringLiteral("Backup") });
    EXPECT_TRUE(QFileInfo(program.path() + QStringLiteral("Backup")).isDir());
    EXPECT_EQ(searchPath()->text(), "/chosen/folder");
    // An empty choice leaves the earlier path untouched.
    chosenFolder.clear();
    click("DirectorySelectButton");
    EXPECT_EQ(searchPath()->text(), "/chosen/folder");
}

// Three directions of two counters; row 2 belongs to the counter with North and South. The assign
// dialog must show only that counter's active pages, and after OK the list is rebuilt with the
// saved directions last.
TEST_F(ScanningDialog, DoubleClickAssignsTheCounter)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, QStringLiteral("SN100"), QStringLiteral("North"));
    addDirection(QStringLiteral("OTH"), QStringLiteral("01"), 1, 2, QStringLiteral("SN200"), QStringLiteral("Other"));
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4, QStringLiteral("SN100"), QStringLiteral("South"));
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    searchPath()->setText(program.path() + QStringLiteral("empty"));
    QDir().mkpath(searchPath()->text());
    // The search folder is empty, so the list holds just the three stored directions.
    form->FillScanList();
    ASSERT_EQ(list()->topLevelItemCount(), 3);

    QStringList shownEntrances;
    pelm::setModalHandler([&](QDialog* dialog) {
        EXPECT_EQ(dialog, assign.get());
        // The assign dialog has four direction pages; only pages whose Active box is ticked count
        // as shown.
        for (int page = 1; page <= 4; ++page) {
            auto* entrance = dialog->findChild<QLineEdit*>(QStringLiteral("PelmEntranceNameDirection%1Edit").arg(page));
            if (dialog->findChild<QCheckBox*>(QStringLiteral("ActiveDirection%1CheckBox").arg(page))->isChecked())
                shownEntrances.append(entrance->text());
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("PelmEntranceNameDirection2Edit"))
            ->setText(QStringLiteral("South renamed"));
        dialog->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
        // Returning the dialog's own result lets the OK click decide whether the form treats it as
        // accepted.
        return dialog->result();
    });
    selectRow(2);
    form->OptexScanListViewDblClick();

    EXPECT_EQ(shownEntrances, QStringList({ "North", "South" }));
    // The counter's rows are replaced by the directions just saved, after the other counters.
    const QStringList rows = rowTexts();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].contains("|Other|")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains("|North|")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains("|South renamed|")) << rows[2].toStdString();
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2]->PelmEntranceName, "South renamed");
}

// A rejected assign dialog must leave the row's direction object, the number of directions and the
// stored name as they were, even though the page was edited.
TEST_F(ScanningDialog, DoubleClickAndCancelChangeNothing)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    form->FillScanList();
    // The pointer is kept to check that the row still holds the same object after the rejection.
    BC11ItemClass* before = form->DirectionOfRow(0);
    int shown = 0;
    pelm::setModalHandler([&](QDialog* dialog) {
        ++shown;
        dialog->findChild<QLineEdit*>(QStringLiteral("PelmEntranceNameDirection1Edit"))->setText("Changed");
        return int(QDialog::Rejected);
    });
    // Without a selected row nothing opens.
    list()->clearSelection();
    form->OptexScanListViewDblClick();
    EXPECT_EQ(shown, 0);
    selectRow(0);
    form->OptexScanListViewDblClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(form->DirectionOfRow(0), before);
    EXPECT_EQ(form->Counters().Directions.size(), 1u);
    EXPECT_EQ(before->PelmEntranceName, "Door 1");
    EXPECT_EQ(storedDirections()[0]->PelmEntranceName, "Door 1");
}

// The cases run in order on the same settings: switching the server on or off shows one
// information box and changes the button's ImageIndex to 1 or 0; changing only the port shows
// nothing and keeps the picture.
TEST_F(ScanningDialog, FtpButtonTellsWhenTheServerWasSwitched)
{
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    auto* button = form->findChild<QPushButton*>(QStringLiteral("FTPServerAdvGlassButton"));
    EXPECT_EQ(button->property("ImageIndex").toInt(), 0);

    struct Case {
        const char* label;
        std::function<void(QDialog*)> change;
        bool told;
        int picture;
    };
    const Case cases[] = {
        { "switched on",
            [](QDialog* d) { d->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(true); }, true, 1 },
        { "port only",
            [](QDialog* d) { d->findChild<QLineEdit*>(QStringLiteral("FTPServerPortEdit"))->setText("2121"); }, false,
            1 },
        { "switched off",
            [](QDialog* d) { d->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(false); }, true,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        informations.clear();
        // The lambda captures c by reference; this is valid only because it runs within the same
        // loop pass.
        pelm::setModalHandler([&](QDialog* dialog) {
            EXPECT_EQ(dialog, ftp.get());
            c.change(dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
            return dialog->result();
        });
        click("FTPServerAdvGlassButton");
        EXPECT_EQ(informations.size(), c.told ? 1 : 0);
        EXPECT_EQ(button->property("ImageIndex").toInt(), c.picture);
    }
    // The box's text has its line break.
    pelm::setModalHandler([&](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
        return dialog->result();
    });
    informations.clear();
    click("FTPServerAdvGlassButton");
    ASSERT_EQ(informations.size(), 1);
    EXPECT_EQ(informations[0],
        "Changes to the P-Pull configuration will not take effect\nuntil the service has been stopped and restarted.");
}

// A cleared search path is filled with the FTP root once the FTP settings dialog has been shown.
TEST_F(ScanningDialog, EmptySearchPathIsFilledAfterTheFtpSettings)
{
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    searchPath()->clear();
    click("FTPServerAdvGlassButton");
    EXPECT_EQ(searchPath()->text(), program.path() + QStringLiteral("uploads"));
}

TEST_F(ScanningDialog, TextsInFrench)
{
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    // The language is switched after Init, so ApplyLanguage must be called for the visible texts
    // to change.
    ASSERT_TRUE(languages->SetLanguage(QStringLiteral("fr")));
    form->ApplyLanguage();
    EXPECT_EQ(form->windowTitle(), "Scanner Optex");
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("ScanAdvGlassButton"))->text(), "Rechercher");
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("FTPServerAdvGlassButton"))->text(), "Serveur FTP");
    pelm::setModalHandler([&](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
        return dialog->result();
    });
    click("FTPServerAdvGlassButton");
    ASSERT_EQ(informations.size(), 1);
    // The information text is translated too and keeps its line break.
    EXPECT_TRUE(informations[0].startsWith("Les modifications")) << informations[0].toStdString();
    EXPECT_TRUE(informations[0].contains('\n'));
}

// In each language the shown dialog must be at least 1027 by 425 pixels with rows listed, and a
// screenshot is kept under the language code.
TEST_F(ScanningDialog, DrawsAtItsOpeningSize)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, QStringLiteral("SN100"), QStringLiteral("North"));
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4, QStringLiteral("SN100"), QStringLiteral("South"));
    makeForm().Init(TBC11ScanningForm::DizuruzCountFiles);
    searchPath()->setText(fixtureFolder());
    click("ScanAdvGlassButton");
    for (const char* code : { "en", "fr" }) {
        languages->SetLanguage(QString::fromLatin1(code));
        form->show();
        EXPECT_GE(form->width(), 1027);
        EXPECT_GE(form->height(), 425);
        counterdialogs::keepScreenshot(form.get(), QStringLiteral("BC11ScanningForm-") + QLatin1String(code));
        form->hide();
    }
}

} // namespace
