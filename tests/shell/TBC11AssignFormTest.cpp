/*
 * Drives the counter assignment dialog through its child widgets, found by object name, the way an
 * operator would. Each test then checks what reaches the stored directions, the caller's list and
 * the data folder. Each test gets a new dialog in SetUp on top of the shared fixture, which
 * provides addDirection, storedDirections, pullBytes, the data and program folders and the
 * captured error boxes. The usual order is: add stored directions, load them into the dialog, edit
 * pages, press OK or Cancel, then compare stored entries and the pullBytes result with what was
 * expected. Warnings go to a list instead of a box, so each refusal can be counted.
 */
#include "CounterDialogsSupport.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "shell/TBC11AssignForm.h"
#include "storage/FileHandler.h"
#include "support/FolderTakenByFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <functional>

namespace {

using counterdialogs::copies;

// Fixture that owns the dialog under test, the list handed to it and the warnings it raised. The
// helpers build widget object names from a stem and a page number from 1 to 4 and dereference what
// findChild returns, so every named widget must exist.
class AssignDialog : public counterdialogs::CounterDialogFixture {
protected:
    void SetUp() override
    {
        CounterDialogFixture::SetUp();
        form = std::make_unique<TBC11AssignForm>();
        // Refusals land in warnings, where the tests count them and compare their text.
        form->ShowWarning = [this](const QString& text) { warnings.append(text); };
    }
    void TearDown() override
    {
        // The dialog goes first, the reverse of SetUp, so it is gone before the base fixture tears
        // down.
        form.reset();
        CounterDialogFixture::TearDown();
    }

    QLineEdit* edit(const QString& name) const { return form->findChild<QLineEdit*>(name); }
    QLineEdit* pageEdit(const char* stem, int page) const
    {
        // For example, pageEdit("PelmSiteIDDirection", 2) looks up the edit named
        // PelmSiteIDDirection2Edit.
        return edit(QLatin1String(stem) + QString::number(page) + QStringLiteral("Edit"));
    }
    QSpinBox* spin(const char* stem, int page) const
    {
        // Spin boxes follow the same naming, so page 3's in column is InColSpinDirection3Edit.
        return form->findChild<QSpinBox*>(QLatin1String(stem) + QString::number(page) + QStringLiteral("Edit"));
    }
    QCheckBox* active(int page) const
    {
        return form->findChild<QCheckBox*>(QStringLiteral("ActiveDirection%1CheckBox").arg(page));
    }
    // Fills one page as the operator would.
    void fillPage(int page, const QString& site, const QString& device, const QString& from, const QString& to,
        const QString& siteName, const QString& entrance, int in, int out)
    {
        // Ticking comes first because only ticked pages are checked and saved, as
        // UntickedLoadedPageStaysAsItWas and NoTickedPageWritesNothing show.
        active(page)->setChecked(true);
        pageEdit("PelmSiteIDDirection", page)->setText(site);
        pageEdit("PelmDeviceIDDirection", page)->setText(device);
        pageEdit("PelmFromZoneDirection", page)->setText(from);
        pageEdit("PelmToZoneDirection", page)->setText(to);
        pageEdit("PelmSiteNameDirection", page)->setText(siteName);
        pageEdit("PelmEntranceNameDirection", page)->setText(entrance);
        spin("InColSpinDirection", page)->setValue(in);
        spin("OutColSpinDirection", page)->setValue(out);
    }
    void clickOk() { form->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click(); }
    // Loads the stored directions into the dialog through a list of copies, as the callers do.
    void loadStored()
    {
        // list is a fixture member, so what LoadDirections was given outlives this call and can be
        // read after OK as the caller's list.
        list = copies(storedDirections());
        form->LoadDirections(list);
    }
    // Changes the first stored direction in the settings file, as another part of the program would;
    // true when that was saved.
    bool changeStoredDirection(const std::function<void(BC11ItemClass&)>& change)
    {
        BC11ItemList stored = storedDirections();
        // With nothing stored there is no entry to change, so the helper returns false and the
        // ASSERT_TRUE in its callers stops the test.
        if (stored.empty())
            return false;
        change(*stored[0]);
        PelmCollectConfigManagerClass manager;
        // The result of UpdateBC11Device is negated: a false result from it counts as saved.
        return !manager.UpdateBC11Device(*stored[0]);
    }
    QString archivePath(const QString& root, const QString& site, const QString& device) const
    {
        // archivePath("/d/", "MALL", "DOOR") gives /d/Data/MALL/DOOR/200001-MALL-DOOR.zip; root
        // must end with a separator, since none is added before Data/.
        return root + QStringLiteral("Data/") + site + QLatin1Char('/') + device + QStringLiteral("/200001-") + site
            + QLatin1Char('-') + device + QStringLiteral(".zip");
    }

    // Dialog under test; destroying it is what GlobalPointerFollowsTheWindow watches.
    std::unique_ptr<TBC11AssignForm> form;
    // Directions handed to LoadDirections: after an accepted OK they hold the saved ones, after a
    // refusal, a failed save or Cancel they stay as loaded.
    BC11ItemList list;
    // Every text passed to ShowWarning; tests that loop over cases clear it on each pass.
    QStringList warnings;
};

// The global BC11AssignForm tracks the live dialog: it points at it once constructed and is null
// after destruction.
TEST_F(AssignDialog, GlobalPointerFollowsTheWindow)
{
    EXPECT_EQ(BC11AssignForm, form.get());
    form.reset();
    EXPECT_EQ(BC11AssignForm, nullptr);
}

// A new dialog starts each page p unticked on columns 2p-1 and 2p, so page 3 gets 5 and 6. The
// spins range from 1 to 8, the eight columns of four pages, and the interval list has seven
// entries.
TEST_F(AssignDialog, ClearGivesEachPageItsOwnColumnPair)
{
    for (int page = 1; page <= 4; ++page) {
        EXPECT_FALSE(active(page)->isChecked());
        EXPECT_EQ(spin("InColSpinDirection", page)->value(), 2 * page - 1);
        EXPECT_EQ(spin("OutColSpinDirection", page)->value(), 2 * page);
        EXPECT_EQ(spin("InColSpinDirection", page)->minimum(), 1);
        EXPECT_EQ(spin("InColSpinDirection", page)->maximum(), 8);
    }
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("DefaultDataIntervalComboBox"))->count(), 7);
}

TEST_F(AssignDialog, LoadFillsPagesFromTheDirections)
{
    BC11ItemList given;
    // Five directions are given but there are four pages, so the checks stop at page 4, which
    // shows the fourth direction: Entrance 3 on in column 7.
    for (int i = 0; i < 5; ++i) {
        auto direction = std::make_unique<BC11ItemClass>();
        direction->BC11SiteID = QStringLiteral("OPX");
        direction->BC11DeviceID = QStringLiteral("07");
        direction->BC11SerialNumber = QStringLiteral("SN7");
        direction->FileName = QStringLiteral("/up/C_OPX_07_20260105_101500.txt");
        direction->PelmEntranceName = QStringLiteral("Entrance %1").arg(i);
        direction->BC11InCol = 2 * i + 1;
        direction->BC11OutCol = 2 * i + 2;
        given.push_back(std::move(direction));
    }
    // The first: no system ids, no zone, an interval that is not in the list.
    given[0]->PelmZoneID.clear();
    // 450 is not one of the listed intervals, so the combo is expected at index 0.
    given[0]->DefaultDataIntervalSecs = 450;
    given[1]->PelmSiteID = QStringLiteral("MALL");
    given[1]->PelmDeviceID = QStringLiteral("N1");
    given[1]->PelmZoneID = QStringLiteral("BC");
    given[1]->DefaultDataIntervalSecs = 900; // only the first direction sets the interval
    form->LoadDirections(given);

    EXPECT_TRUE(active(1)->isChecked());
    EXPECT_EQ(pageEdit("PelmSiteIDDirection", 1)->text(), "OPX");
    EXPECT_EQ(pageEdit("PelmDeviceIDDirection", 1)->text(), "07");
    // With no zone stored, page 1 shows X as the from zone and A as the to zone.
    EXPECT_EQ(pageEdit("PelmFromZoneDirection", 1)->text(), "X");
    EXPECT_EQ(pageEdit("PelmToZoneDirection", 1)->text(), "A");
    EXPECT_EQ(pageEdit("PelmSiteIDDirection", 2)->text(), "MALL");
    EXPECT_EQ(pageEdit("PelmDeviceIDDirection", 2)->text(), "N1");
    // The stored zone BC splits into from C and to B: the zone id holds the to zone first, then
    // the from zone.
    EXPECT_EQ(pageEdit("PelmFromZoneDirection", 2)->text(), "C");
    EXPECT_EQ(pageEdit("PelmToZoneDirection", 2)->text(), "B");
    EXPECT_EQ(pageEdit("PelmEntranceNameDirection", 4)->text(), "Entrance 3");
    EXPECT_EQ(spin("InColSpinDirection", 4)->value(), 7);
    // Index 0 here comes from the first direction's unlisted 450; the second direction's 900 is
    // not used.
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("DefaultDataIntervalComboBox"))->currentIndex(), 0);
    // The counter fields at the top of the dialog come from the first direction.
    EXPECT_EQ(edit("BC11SiteIDEdit")->text(), "OPX");
    EXPECT_EQ(edit("BC11DeviceIDEdit")->text(), "07");
    EXPECT_EQ(edit("SerialNumberEdit")->text(), "SN7");
    EXPECT_EQ(edit("FilenameEdit")->text(), "/up/C_OPX_07_20260105_101500.txt");
    // The file name is shown read-only and kept out of the tab order.
    EXPECT_TRUE(edit("FilenameEdit")->isReadOnly());
    EXPECT_EQ(edit("FilenameEdit")->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_EQ(form->findChild<QTabWidget*>()->currentIndex(), 0);

    // A second load with one direction clears what the first left on the other pages.
    given.resize(1);
    // Reloading with one direction must untick and empty pages 2 to 4, not leave the first load's
    // values.
    form->LoadDirections(given);
    EXPECT_FALSE(active(2)->isChecked());
    EXPECT_TRUE(pageEdit("PelmSiteIDDirection", 2)->text().isEmpty());
}

TEST_F(AssignDialog, IntervalTable)
{
    // IntervalSeconds and IntervalIndex are inverse over the seven entries. An out-of-range index
    // such as -1 gives 60, and an unlisted 450 seconds gives index 0.
    const int seconds[] = { 60, 300, 600, 900, 1200, 1800, 3600 };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(TBC11AssignForm::IntervalSeconds(i), seconds[i]);
        EXPECT_EQ(TBC11AssignForm::IntervalIndex(seconds[i]), i);
    }
    EXPECT_EQ(TBC11AssignForm::IntervalSeconds(-1), 60);
    EXPECT_EQ(TBC11AssignForm::IntervalIndex(450), 0);
}

TEST_F(AssignDialog, AssignsFourDirectionsAndSavesThem)
{
    // One stored direction on columns 1 and 2; four pages are filled, so OK must update that entry
    // and add three more.
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, QStringLiteral("SN7"));
    loadStored();
    // Lower-case ids are typed on page 1: mall, door, x and a are expected stored as MALL, DOOR
    // and zone AX.
    fillPage(1, QStringLiteral("mall"), QStringLiteral("door"), QStringLiteral("x"), QStringLiteral("a"),
        QStringLiteral("Big Mall"), QStringLiteral("North Door"), 1, 2);
    fillPage(2, QStringLiteral("MALL"), QStringLiteral("DOOR2"), QStringLiteral("A"), QStringLiteral("B"),
        QStringLiteral("Big Mall"), QStringLiteral("South Door"), 3, 4);
    fillPage(3, QStringLiteral("MALL"), QStringLiteral("DOOR3"), QStringLiteral("B"), QStringLiteral("C"),
        QStringLiteral("Big Mall"), QStringLiteral("East Door"), 5, 6);
    fillPage(4, QStringLiteral("MALL"), QStringLiteral("DOOR4"), QStringLiteral("C"), QStringLiteral("X"),
        QStringLiteral("Big Mall"), QStringLiteral("West Door"), 7, 8);
    // Index 3 is 900 seconds in the interval table.
    form->findChild<QComboBox*>(QStringLiteral("DefaultDataIntervalComboBox"))->setCurrentIndex(3);
    clickOk();

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(warnings.isEmpty());
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 4u);
    const char* doors[] = { "DOOR", "DOOR2", "DOOR3", "DOOR4" };
    // Each zone is the to zone followed by the from zone: page 2's from A to B gives BA.
    const char* zones[] = { "AX", "BA", "CB", "XC" };
    const char* entrances[] = { "North Door", "South Door", "East Door", "West Door" };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const BC11ItemClass& d = *stored[size_t(i)];
        EXPECT_EQ(d.PelmSiteID, "MALL");
        EXPECT_EQ(d.PelmDeviceID, doors[i]);
        EXPECT_EQ(d.PelmZoneID, zones[i]);
        EXPECT_EQ(d.PelmSiteName, "Big Mall");
        EXPECT_EQ(d.PelmEntranceName, entrances[i]);
        EXPECT_EQ(d.BC11InCol, 2 * i + 1);
        EXPECT_EQ(d.BC11OutCol, 2 * i + 2);
        EXPECT_EQ(d.DefaultDataIntervalSecs, 900);
        // The counter's own ids and serial come from the loaded direction, not the pages; UniqueID
        // joins its site and device, OPX with 07 giving OPX07.
        EXPECT_EQ(d.BC11SiteID, "OPX");
        EXPECT_EQ(d.BC11DeviceID, "07");
        EXPECT_EQ(d.BC11SerialNumber, "SN7");
        EXPECT_EQ(d.UniqueID, "OPX07");
    }
    // The caller's list now holds the new directions, all saved.
    ASSERT_EQ(list.size(), 4u);
    // Every direction handed back is marked Stored and has no pending counts left.
    for (const auto& direction : list) {
        EXPECT_TRUE(direction->Stored);
        EXPECT_TRUE(direction->PendingCounts.empty());
    }
    EXPECT_EQ(list[3]->PelmEntranceName, "West Door");

    // The store learnt the counter and its four directions as devices, in the data folder.
    FileHandler store(QString(), 0, 14);
    FileDeviceList devices;
    ASSERT_TRUE(store.GetDevices(QStringLiteral("OPX07"), devices));
    QStringList ids;
    for (const auto& device : devices)
        ids.append(device.DeviceID);
    ids.sort();
    EXPECT_EQ(ids, QStringList({ "DOOR", "DOOR2", "DOOR3", "DOOR4" }));
    // One client file for the counter, and one folder per device under Data/MALL/. The placeholder
    // archive for each device must not remain after OK.
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("Clients/OPX07.pelmclient")));
    for (const char* door : doors) {
        EXPECT_TRUE(QFileInfo(data.path() + QStringLiteral("Data/MALL/") + QLatin1String(door)).isDir()) << door;
        EXPECT_FALSE(QFileInfo::exists(archivePath(data.path(), QStringLiteral("MALL"), QLatin1String(door)))) << door;
    }
}

// Only the placeholder archive under the data path may be removed; a same-named file under the
// program folder's DataStore must survive with its content.
TEST_F(AssignDialog, PlaceholderArchiveIsRemovedUnderTheDataPathOnly)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    // A file of the same name under the program folder's default store is not the placeholder's.
    const QString decoy = archivePath(program.path() + QStringLiteral("DataStore/"), "ABC", "DOOR");
    // folderOf gives the folder part of the decoy path, which must exist before the file can be
    // written.
    QDir().mkpath(pelm::folderOf(decoy));
    testsupport::writeFile(decoy, "not ours");
    loadStored();
    fillPage(1, QStringLiteral("abc"), QStringLiteral("door"), QStringLiteral("x"), QStringLiteral("a"),
        QStringLiteral("Shop"), QStringLiteral("Front"), 1, 2);
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(data.path() + QStringLiteral("Data/ABC/DOOR")).isDir());
    EXPECT_FALSE(QFileInfo::exists(archivePath(data.path(), "ABC", "DOOR")));
    EXPECT_EQ(testsupport::readFile(decoy), "not ours");
}

// A refused OK leaves storage and the caller's list untouched. After the page is corrected, a
// second OK must update the two stored entries in place rather than add copies.
TEST_F(AssignDialog, SecondOkAfterARefusedCheckUpdatesWithoutDuplicates)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4);
    loadStored();
    const QByteArray before = pullBytes();
    // Page 2's empty entrance refuses the whole OK, even though page 1's rename is valid.
    pageEdit("PelmEntranceNameDirection", 2)->clear();
    pageEdit("PelmSiteNameDirection", 1)->setText(QStringLiteral("Renamed"));
    clickOk();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front(),
        "A valid Pelm Site ID, Device ID, Zone ID, Site Name and Entrance Name must be supplied for all active "
        "directions.");
    EXPECT_EQ(pullBytes(), before);
    // The caller's directions are still there after a refusal.
    EXPECT_EQ(list.size(), 2u);

    pageEdit("PelmEntranceNameDirection", 2)->setText(QStringLiteral("Back Door"));
    clickOk();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Still one warning: the second OK raised none.
    EXPECT_EQ(warnings.size(), 1);
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->PelmSiteName, "Renamed");
    // Columns are unchanged, so each entry keeps its page's values: page 1's on column 1 and page
    // 2's on column 3.
    EXPECT_EQ(stored[0]->BC11InCol, 1);
    EXPECT_EQ(stored[1]->PelmEntranceName, "Back Door");
    EXPECT_EQ(stored[1]->BC11InCol, 3);
}

// Directions whose columns change still update the entries they were loaded from: one moved to free
// columns, and two that swap their columns, each keep their own entry.
struct ColumnChange {
    // Name shown when printing a case and used for the generated test name.
    const char* label;
    int pageColumns[2][2]; // in and out column set on pages 1 and 2
    const char* pageOneEntrance; // typed on page 1, or none
    // Entrance expected on stored entries 0 and 1.
    const char* storedEntrances[2];
};

// Lets gtest print a case by its label instead of its raw bytes.
void PrintTo(const ColumnChange& change, std::ostream* out) { *out << change.label; }

class AssignDialogColumns : public AssignDialog, public ::testing::WithParamInterface<ColumnChange> { };

// In Swapped, page 1 takes columns 3 and 4 and page 2 takes 1 and 2. Stored entry 0 must still
// carry North, now on columns 3 and 4, so the entry a page updates is not found by its columns.
TEST_P(AssignDialogColumns, ChangedColumnsKeepEachDirectionInItsOwnEntry)
{
    const ColumnChange& change = GetParam();
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2, QStringLiteral("SN100"), QStringLiteral("North"));
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4, QStringLiteral("SN100"), QStringLiteral("South"));
    loadStored();
    for (int page = 1; page <= 2; ++page) {
        spin("InColSpinDirection", page)->setValue(change.pageColumns[page - 1][0]);
        spin("OutColSpinDirection", page)->setValue(change.pageColumns[page - 1][1]);
    }
    if (change.pageOneEntrance)
        pageEdit("PelmEntranceNameDirection", 1)->setText(QLatin1String(change.pageOneEntrance));
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i]->PelmEntranceName, change.storedEntrances[i]);
        EXPECT_EQ(stored[i]->BC11InCol, change.pageColumns[i][0]);
        EXPECT_EQ(stored[i]->BC11OutCol, change.pageColumns[i][1]);
    }
}

// The last argument names each generated test after its label.
INSTANTIATE_TEST_SUITE_P(Cases, AssignDialogColumns,
    ::testing::Values(
        ColumnChange { "MovedToFreeColumns", { { 5, 6 }, { 3, 4 } }, "North moved", { "North moved", "South" } },
        ColumnChange { "Swapped", { { 3, 4 }, { 1, 2 } }, nullptr, { "North", "South" } }),
    [](const ::testing::TestParamInfo<ColumnChange>& info) { return std::string(info.param.label); });

// Fields that no page shows, the last data date and the IP schedule, must survive when the entry
// is updated from the pages.
TEST_F(AssignDialog, UpdateKeepsWhatThePagesDoNotShow)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    ASSERT_TRUE(changeStoredDirection([](BC11ItemClass& direction) {
        direction.LastDataDate = pelm::DateTime::encodeDateTime(2026, 1, 5, 10, 15);
        IPScheduleClass window;
        window.UseSchedule = true;
        window.DayOfTheWeek = 1;
        window.DayName = QStringLiteral("Monday");
        window.StartTime = pelm::DateTime::encodeDateTime(1899, 12, 30, 8, 0);
        window.EndTime = pelm::DateTime::encodeDateTime(1899, 12, 30, 18, 0);
        direction.LocalIPSchedule.push_back(window);
    }));
    loadStored();
    pageEdit("PelmEntranceNameDirection", 1)->setText(QStringLiteral("Renamed"));
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->PelmEntranceName, "Renamed");
    // In this format string mm is the month and nn the minutes, as the expected text shows.
    EXPECT_EQ(stored[0]->LastDataDate.format(QStringLiteral("yyyy-mm-dd hh:nn")), "2026-01-05 10:15");
    ASSERT_EQ(stored[0]->LocalIPSchedule.size(), 1u);
    EXPECT_EQ(stored[0]->LocalIPSchedule[0].DayName, "Monday");
}

// Three directions on columns 1-2, 3-4 and 5-6. Page 2 is unticked, so its entry keeps the values
// addDirection gave it despite the too-short id typed there. Page 3's edit is saved, and the
// caller's list keeps only the two ticked directions.
TEST_F(AssignDialog, UntickedLoadedPageStaysAsItWas)
{
    for (int i = 0; i < 3; ++i)
        addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 2 * i + 1, 2 * i + 2);
    loadStored();
    active(2)->setChecked(false);
    // Values that would fail the check are ignored on an unticked page.
    pageEdit("PelmSiteIDDirection", 2)->setText(QStringLiteral("x"));
    pageEdit("PelmEntranceNameDirection", 3)->setText(QStringLiteral("Third"));
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1]->PelmSiteID, "OPX");
    EXPECT_EQ(stored[1]->PelmEntranceName, "Door 3");
    EXPECT_EQ(stored[2]->PelmEntranceName, "Third");
    EXPECT_EQ(list.size(), 2u);
}

// Each case breaks one field of page 1: a site id of two characters, a device id of one, an empty
// zone or name, or an id with a slash, backslash, "..", or control character. OK must warn once,
// leave pullBytes as loaded and create no Data folder.
TEST_F(AssignDialog, BadPagesRefuseTheWholeOk)
{
    struct Case {
        const char* label;
        const char* field;
        QString value;
    };
    const Case cases[] = {
        { "site id of 2", "PelmSiteIDDirection", QStringLiteral("AB") },
        { "device id of 1", "PelmDeviceIDDirection", QStringLiteral("D") },
        { "empty from zone", "PelmFromZoneDirection", QString() },
        { "empty to zone", "PelmToZoneDirection", QString() },
        { "empty site name", "PelmSiteNameDirection", QString() },
        { "empty entrance", "PelmEntranceNameDirection", QString() },
        { "site id with a slash", "PelmSiteIDDirection", QStringLiteral("AB/C") },
        { "site id with a backslash", "PelmSiteIDDirection", QStringLiteral("AB\\C") },
        { "site id climbing up", "PelmSiteIDDirection", QStringLiteral("..AB") },
        { "device id climbing up", "PelmDeviceIDDirection", QStringLiteral("../..") },
        { "device id with a control character", "PelmDeviceIDDirection", QStringLiteral("D\t1") },
    };
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        warnings.clear();
        // Reloading on each pass starts every case from the stored direction, not from the
        // previous case's edit.
        loadStored();
        const QByteArray before = pullBytes();
        pageEdit(c.field, 1)->setText(c.value);
        // Result is cleared so the check reads only this click.
        form->setResult(0);
        clickOk();
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(warnings.size(), 1);
        EXPECT_EQ(pullBytes(), before);
        EXPECT_FALSE(QDir(data.path() + QStringLiteral("Data")).exists());
    }
}

// Leaving page 1's site id and site name edits copies their text to pages whose field is empty and
// leaves filled ones alone. Page 2 was loaded with OPX, and page 3's name was typed.
TEST_F(AssignDialog, SiteIdAndNameOfPageOneFillTheEmptyPages)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 3, 4);
    loadStored();
    pageEdit("PelmSiteIDDirection", 1)->setText(QStringLiteral("NEWSITE"));
    pageEdit("PelmSiteNameDirection", 1)->setText(QStringLiteral("New name"));
    pageEdit("PelmSiteNameDirection", 3)->setText(QStringLiteral("Own name"));
    QFocusEvent out(QEvent::FocusOut);
    // sendEvent delivers the focus-out at once, so the pages can be checked right after.
    QCoreApplication::sendEvent(pageEdit("PelmSiteIDDirection", 1), &out);
    QCoreApplication::sendEvent(pageEdit("PelmSiteNameDirection", 1), &out);
    EXPECT_EQ(pageEdit("PelmSiteIDDirection", 2)->text(), "OPX"); // already had one
    EXPECT_EQ(pageEdit("PelmSiteIDDirection", 3)->text(), "NEWSITE");
    EXPECT_EQ(pageEdit("PelmSiteIDDirection", 4)->text(), "NEWSITE");
    EXPECT_EQ(pageEdit("PelmSiteNameDirection", 2)->text(), "OPX name");
    EXPECT_EQ(pageEdit("PelmSiteNameDirection", 3)->text(), "Own name");
    EXPECT_EQ(pageEdit("PelmSiteNameDirection", 4)->text(), "New name");
}

// Enter in an id or zone edit runs OK; page 1's device id gate is then stored upper-cased as GATE.
TEST_F(AssignDialog, EnterInAnIdEditRunsOk)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    pageEdit("PelmDeviceIDDirection", 1)->setText(QStringLiteral("gate"));
    // Enter in a name edit does nothing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(pageEdit("PelmEntranceNameDirection", 1), &enter);
    EXPECT_NE(form->result(), QDialog::Accepted);
    QCoreApplication::sendEvent(pageEdit("PelmToZoneDirection", 1), &enter);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedDirections()[0]->PelmDeviceID, "GATE");
}

// An unlisted interval is loaded as index 0 and so saved as 60 seconds.
TEST_F(AssignDialog, IntervalOfAnUnlistedNumberIsSavedAsOneMinute)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    ASSERT_TRUE(changeStoredDirection([](BC11ItemClass& direction) { direction.DefaultDataIntervalSecs = 450; }));
    loadStored();
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedDirections()[0]->DefaultDataIntervalSecs, 60);
}

// Unticking the only page still accepts, but nothing is written and the caller's list is emptied.
TEST_F(AssignDialog, NoTickedPageWritesNothing)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    const QByteArray before = pullBytes();
    active(1)->setChecked(false);
    clickOk();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(pullBytes(), before);
    EXPECT_TRUE(list.empty());
}

// Cancel rejects, writes nothing and leaves the caller's single direction in place.
TEST_F(AssignDialog, CancelWritesNothing)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    const QByteArray before = pullBytes();
    pageEdit("PelmSiteNameDirection", 1)->setText(QStringLiteral("Changed"));
    form->findChild<QPushButton*>(QStringLiteral("CancelAdvGlassButton"))->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(pullBytes(), before);
    EXPECT_EQ(list.size(), 1u);
}

// The width is fixed at 500 in both languages and the height may exceed 532; a screenshot is kept
// for each language.
TEST_F(AssignDialog, DrawsAtItsOpeningSize)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    for (const char* code : { "en", "fr" }) {
        languages->SetLanguage(QString::fromLatin1(code));
        form->show();
        EXPECT_EQ(form->width(), 500);
        EXPECT_GE(form->height(), 532);
        counterdialogs::keepScreenshot(form.get(), QStringLiteral("BC11AssignForm-") + QLatin1String(code));
        form->hide();
    }
}

// Blanks around the ids and names are taken away before they are checked and stored: "d3 " is the device
// D3, not a device of its own; an id that is too short once its blanks are gone is refused.
TEST_F(AssignDialog, BlanksAroundIdsAndNamesAreTakenAway)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    // The zone edits take one character: a zone typed as a blank alone is refused below.
    fillPage(1, QStringLiteral(" mall1 "), QStringLiteral("d3 "), QStringLiteral("x"), QStringLiteral("a"),
        QStringLiteral(" Mall One "), QStringLiteral("Door 3\t"), 1, 2);
    clickOk();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    const BC11ItemList stored = storedDirections();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->PelmSiteID, "MALL1");
    EXPECT_EQ(stored[0]->PelmDeviceID, "D3");
    // Zone x then a on the pages gives AX, to zone first.
    EXPECT_EQ(stored[0]->PelmZoneID, "AX");
    EXPECT_EQ(stored[0]->PelmSiteName, "Mall One");
    EXPECT_EQ(stored[0]->PelmEntranceName, "Door 3");
    // The edit keeps the typed case, trimmed, while the stored id is upper-cased.
    EXPECT_EQ(pageEdit("PelmDeviceIDDirection", 1)->text(), "d3");
    const QStringList devices
        = QDir(data.path() + QStringLiteral("Data/MALL1")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Only D3 exists as a device folder, so "d3 " did not make a folder of its own.
    EXPECT_EQ(devices, QStringList({ "D3" }));

    struct Case {
        const char* field;
        const char* typed;
    };
    // Each typed value is too short or empty once trimmed, so each is refused.
    const Case refused[] = { { "PelmSiteIDDirection", " ab " }, { "PelmDeviceIDDirection", " d " },
        { "PelmSiteNameDirection", "   " }, { "PelmFromZoneDirection", " " } };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        warnings.clear();
        loadStored();
        const QByteArray before = pullBytes();
        pageEdit(c.field, 1)->setText(QString::fromLatin1(c.typed));
        form->setResult(0);
        clickOk();
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(warnings.size(), 1);
        EXPECT_EQ(pullBytes(), before);
    }
}

// With the program folder unwritable (a file in its place), OK says so with the system's reason and stays
// open: the caller keeps its directions and nothing is announced to the store.
TEST_F(AssignDialog, AFailedSaveIsSaidAndTheDialogStaysOpen)
{
    addDirection(QStringLiteral("OPX"), QStringLiteral("07"), 1, 2);
    loadStored();
    pageEdit("PelmEntranceNameDirection", 1)->setText(QStringLiteral("Changed"));
    fillPage(2, QStringLiteral("OPX"), QStringLiteral("08"), QStringLiteral("X"), QStringLiteral("A"),
        QStringLiteral("Site"), QStringLiteral("Door 8"), 3, 4);
    form->setResult(0);
    {
        // While taken is alive, the program folder is a file; once it leaves scope the folder is
        // writable again, which the second OK below relies on.
        testsupport::FolderTakenByFile taken(program.path());
        ASSERT_TRUE(taken.taken());
        clickOk();
    }
    EXPECT_NE(form->result(), QDialog::Accepted);
    // The failure is shown in an error box naming PelmPull.xml with the system's reason, not as a
    // warning.
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("PelmPull.xml could not be written")))
        << errorBoxes[0].toStdString();
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_EQ(list.size(), 1u);
    // The failed save left the caller's direction without the typed change.
    EXPECT_NE(list[0]->PelmEntranceName, "Changed");
    EXPECT_EQ(storedDirections().size(), 1u);
    EXPECT_FALSE(QDir(data.path() + QStringLiteral("Data")).exists());

    // The pages kept what was typed: once the file can be written, the same OK saves both.
    clickOk();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedDirections().size(), 2u);
}

} // namespace
