#include "AuthorisedCountersFixture.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/DateTime.h"
#include "platform/db/ScriptedServer.h"
#include "shell/AuthorisedCounterRows.h"
#include "shell/AuthorisedCountersGridModel.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TAuthorisedDevicesForm.h"
#include "sitemodel/DBConfigurationClass.h"
#include "sqlstore/DatabaseHandler.h"
#include "storage/FileHandler.h"
#include "storagefactory/StorageFactory.h"
#include "support/tds/TdsTestServer.h"
#include "ui/ShellPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace shelltest;
using namespace authorisedtest;

TEST_F(AuthorisedCounters, RowsPerActiveDeviceWithOneShadePerCounterAndTotalsByCounter)
{
    script(FourCounters);
    makeForm();
    form->ShowCounters();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(form->HandlerType, 2);
    ASSERT_NE(form->DataHandler, nullptr);

    // Three active devices give three rows, ordered by device id; the inactive one is left out.
    ASSERT_EQ(form->Rows.size(), 6u);
    EXPECT_EQ(form->GridRowCount(), 7);
    EXPECT_EQ(form->GridModel()->rowCount(), 6);
    const QStringList firstCounterDevices { cell(1, Rows::DeviceID), cell(2, Rows::DeviceID), cell(3, Rows::DeviceID) };
    EXPECT_EQ(firstCounterDevices, QStringList({ "D1", "d2", "d3" }));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(form->Rows[r]->FirstRow, r == 0) << r;
        EXPECT_FALSE(form->Rows[r]->Shaded) << r;
    }
    // The counter's own cells only on its first row; the device and connection cells on every row.
    EXPECT_EQ(cell(1, Rows::UnitID), "aio-a");
    EXPECT_EQ(cell(1, Rows::CreatedDate), "2023-03-15 12:00:00");
    EXPECT_EQ(cell(1, Rows::Endpoint), "10.0.0.5:4000");
    for (const int column : { Rows::UnitID, Rows::CreatedDate, Rows::Endpoint, Rows::Serial, Rows::Version })
        EXPECT_EQ(cell(2, column), "") << column;
    EXPECT_EQ(form->GridModel()->index(1, Rows::Authorised).data(AuthorisedCountersGridModel::PictureRole), QVariant());
    EXPECT_EQ(cell(3, Rows::SiteName), "North"); // the bracketed tag is gone
    EXPECT_EQ(cell(2, Rows::SiteID), "S2");
    EXPECT_EQ(cell(2, Rows::DeviceKey), "12");
    EXPECT_EQ(cell(3, Rows::ConnectionCount), "3");
    EXPECT_EQ(cell(3, Rows::LastConnection), "2023-03-16 06:00:00");
    EXPECT_EQ(cell(3, Rows::LastData), ""); // 1.0 is never
    EXPECT_EQ(cell(3, Rows::Locale), "fr-FR");
    EXPECT_EQ(cell(3, Rows::Interval), "300");
    EXPECT_EQ(cell(3, Rows::CounterType), ClientTypeToString(ClientType::OptexAIO));
    EXPECT_EQ(cell(3, Rows::ClientKey), "1");

    // A counter without active devices: one shaded row without device cells; its created date is written
    // even when it is no date, its last connection not.
    const AuthorisedClientsTableClass& bare = *form->Rows[3];
    EXPECT_TRUE(bare.FirstRow);
    EXPECT_TRUE(bare.Shaded);
    EXPECT_EQ(bare.DeviceKey, 0);
    for (const int column :
        { Rows::SiteName, Rows::SiteID, Rows::DeviceName, Rows::DeviceID, Rows::DeviceKey, Rows::LastConnection })
        EXPECT_EQ(cell(4, column), "") << column;
    EXPECT_EQ(cell(4, Rows::CreatedDate), "1899-12-30 12:00:00");
    EXPECT_FALSE(form->Rows[4]->Shaded);
    EXPECT_TRUE(form->Rows[5]->Shaded);

    // Pictures: authorised, unauthorised, and blacklisted over authorised.
    auto picture = [this](int gridRow) {
        return form->GridModel()->index(gridRow - 1, Rows::Authorised).data(AuthorisedCountersGridModel::PictureRole);
    };
    EXPECT_EQ(picture(1), QVariant(int(Rows::AuthorisedPicture)));
    EXPECT_EQ(picture(4), QVariant(int(Rows::NotAuthorisedPicture)));
    EXPECT_EQ(picture(5), QVariant(int(Rows::BlacklistedPicture)));
    EXPECT_EQ(form->TotalsPanel->text(), " Authorised: 1     Unauthorised: 2     Blacklisted: 1");

    // OK only hides: the lists stay.
    QTest::mouseClick(form->OkAdvGlassButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Rows.size(), 6u);
    EXPECT_FALSE(form->CancelAdvGlassButton->isVisibleTo(form.get()));
    EXPECT_FALSE(form->ApplyAdvGlassButton->isVisibleTo(form.get()));
}

TEST_F(AuthorisedCounters, AnEmptyDatabaseShowsTheHeaderAlone)
{
    script({});
    makeForm();
    EXPECT_TRUE(form->RefreshCounters());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(form->GridRowCount(), 1);
    EXPECT_EQ(form->GridModel()->rowCount(), 0);
    EXPECT_EQ(form->GridModel()->headerData(Rows::UnitID, Qt::Horizontal).toString(), "Unit ID");
    EXPECT_EQ(form->GridModel()->headerData(Rows::Details, Qt::Horizontal).toString(), "Details");
    EXPECT_EQ(form->TotalsPanel->text(), " Authorised: 0     Unauthorised: 0     Blacklisted: 0");
}

TEST_F(AuthorisedCounters, HeaderClicksSortTheCountersAscending)
{
    script(FourCounters);
    makeForm();
    form->ShowCounters();
    const QStringList readOrder { "aio-a", "aio-b", "aio-c", "aio-d" };
    ASSERT_EQ(unitIdsInOrder(), readOrder);

    // A column without a sort is marked and keeps the order.
    press(Qt::LeftButton, 0, Rows::Locale);
    EXPECT_EQ(form->SortColumn, int(Rows::Locale));
    EXPECT_EQ(unitIdsInOrder(), readOrder);

    // By the first device's site name, upper-cased: a counter without devices first.
    const QStringList bySiteName { "aio-b", "aio-c", "aio-d", "aio-a" };
    press(Qt::LeftButton, 0, Rows::SiteName);
    EXPECT_EQ(form->SortColumn, int(Rows::SiteName));
    EXPECT_EQ(unitIdsInOrder(), bySiteName);
    EXPECT_EQ(cell(1, Rows::UnitID), "aio-b");
    EXPECT_TRUE(form->Rows[0]->Shaded == false && form->Rows[1]->Shaded);
    press(Qt::LeftButton, 0, Rows::SiteName);
    EXPECT_EQ(unitIdsInOrder(), bySiteName);

    // Not authorised first; the counter type goes by type, then key.
    press(Qt::LeftButton, 0, Rows::Authorised);
    EXPECT_EQ(unitIdsInOrder().mid(0, 2), QStringList({ "aio-b", "aio-d" }));
    form->Clients[0]->ClientType = 16;
    press(Qt::LeftButton, 0, Rows::CounterType);
    EXPECT_EQ(unitIdsInOrder(), QStringList({ "aio-a", "aio-c", "aio-d", "aio-b" }));

    // A right or left press on a data row sorts nothing; a refresh goes back to the read order.
    press(Qt::LeftButton, 2, Rows::UnitID);
    EXPECT_EQ(form->SortColumn, int(Rows::CounterType));
    form->RefreshCounters();
    EXPECT_EQ(form->SortColumn, -1);
    EXPECT_EQ(unitIdsInOrder(), readOrder);
}

TEST_F(AuthorisedCounters, TheMenuFollowsTheClickedCounter)
{
    script(FourCounters);
    makeForm();
    form->ShowCounters();

    press(Qt::RightButton, 5, Rows::UnitID); // blacklisted
    ASSERT_NE(form->SelectedRow, nullptr);
    EXPECT_EQ(form->SelectedRow->ClientID, "aio-c");
    EXPECT_FALSE(form->BlacklistCounterMenuItem->isEnabled());
    EXPECT_TRUE(form->Unblackslistthiscounter1->isEnabled());
    EXPECT_TRUE(form->DeactivateAllDevicesMenuItem->isEnabled());

    press(Qt::RightButton, 6, Rows::SiteID); // plain
    EXPECT_EQ(form->SelectedRow->ClientID, "aio-d");
    EXPECT_TRUE(form->BlacklistCounterMenuItem->isEnabled());
    EXPECT_FALSE(form->Unblackslistthiscounter1->isEnabled());

    press(Qt::RightButton, 4, Rows::UnitID); // without devices
    EXPECT_EQ(form->SelectedRow->ClientID, "aio-b");
    EXPECT_FALSE(form->DeactivateAllDevicesMenuItem->isEnabled());

    // The second row of a counter stands for that counter.
    press(Qt::RightButton, 2, Rows::DeviceID);
    EXPECT_EQ(form->SelectedRow, form->Rows[1].get());

    // The header, the space below the last row and any left press leave nothing selected.
    press(Qt::RightButton, 0, Rows::UnitID);
    EXPECT_EQ(form->SelectedRow, nullptr);
    press(Qt::RightButton, 2, Rows::UnitID);
    press(Qt::RightButton, -1, Rows::UnitID);
    EXPECT_EQ(form->SelectedRow, nullptr);
    press(Qt::RightButton, 2, Rows::UnitID);
    press(Qt::LeftButton, 2, Rows::UnitID);
    EXPECT_EQ(form->SelectedRow, nullptr);
}

TEST_F(AuthorisedCounters, BlacklistEverythingStopsAtTheFirstFailureAndNamesThatCounter)
{
    std::vector<Counter> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(
            { .key = i, .id = QStringLiteral("aio-%1").arg(i), .devices = { { 10 + i, "S1", "North", "D" } } });
    script(five);
    makeForm();
    form->ShowCounters();
    RecordingStore& store = useRecordingStore();
    store.failing = { "AIO-3" };
    const int before = refreshes();

    press(Qt::RightButton, 1, Rows::UnitID);
    form->BlacklistEverything1->trigger();
    EXPECT_EQ(blacklistCalls, QStringList({ "AIO-1 Y", "AIO-2 Y", "AIO-3 Y" }));
    EXPECT_EQ(errors, QStringList({ "Error applying blacklist property. aio-3 50012 Counter AIO-3 is locked" }));
    EXPECT_EQ(refreshes(), before + 1);
    EXPECT_EQ(form->SelectedRow, nullptr);

    // Without a selected row, the entries do nothing.
    form->Unblacklistallcounters1->trigger();
    EXPECT_EQ(blacklistCalls.size(), 3);

    // Un-blacklisting all: nothing succeeded before the failure, so no refresh.
    errors.clear();
    blacklistCalls.clear();
    store.failing = { "AIO-1" };
    press(Qt::RightButton, 2, Rows::UnitID);
    form->Unblacklistallcounters1->trigger();
    EXPECT_EQ(blacklistCalls, QStringList({ "AIO-1 N" }));
    EXPECT_EQ(errors, QStringList({ "Error removing blacklist property. aio-1 50012 Counter AIO-1 is locked" }));
    EXPECT_EQ(refreshes(), before + 1);

    // One counter: success refreshes; failure names it and does not.
    blacklistCalls.clear();
    errors.clear();
    press(Qt::RightButton, 2, Rows::UnitID);
    form->BlacklistCounterMenuItem->trigger();
    EXPECT_EQ(blacklistCalls, QStringList({ "AIO-2 Y" }));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(refreshes(), before + 2);
    // The entry is disabled on a counter that is not blacklisted; its handler still reports the failure.
    press(Qt::RightButton, 1, Rows::UnitID);
    EXPECT_FALSE(form->Unblackslistthiscounter1->isEnabled());
    form->Unblackslistthiscounter1Click();
    EXPECT_EQ(errors, QStringList({ "Error removing blacklist property. aio-1 50012 Counter AIO-1 is locked" }));
    EXPECT_EQ(refreshes(), before + 2);
}

TEST_F(AuthorisedCounters, ASiteIsTheClickedCountersFirstRowSiteAndAFailureNamesItsOwnCounter)
{
    script({
        { .key = 1, .id = "aio-x", .devices = { { 11, "S1", "North", "A" }, { 12, "S2", "South", "B" } } },
        { .key = 2, .id = "aio-y", .devices = { { 21, "S1", "North", "C" } } },
        { .key = 3, .id = "aio-z", .devices = { { 31, "S2", "South", "D" } } },
        { .key = 4, .id = "aio-w", .devices = { { 41, "S1", "North", "E" } } },
    });
    makeForm();
    form->ShowCounters();
    RecordingStore& store = useRecordingStore();
    store.failing = { "AIO-Y" };
    const int before = refreshes();

    // The click lies on the counter's row in S2; the site is S1, of its first row.
    press(Qt::RightButton, 2, Rows::SiteID);
    ASSERT_EQ(form->SelectedRow->SiteID, "S2");
    form->BlacklistAllCountersInSite1->trigger();
    EXPECT_EQ(blacklistCalls, QStringList({ "AIO-X Y", "AIO-Y Y" }));
    EXPECT_EQ(errors, QStringList({ "Error applying blacklist property. aio-y 50012 Counter AIO-Y is locked" }));
    EXPECT_EQ(refreshes(), before + 1);

    blacklistCalls.clear();
    errors.clear();
    store.failing.clear();
    press(Qt::RightButton, 4, Rows::SiteID);
    form->Unblacklistallcountersinsite1->trigger();
    EXPECT_EQ(blacklistCalls, QStringList({ "AIO-X N", "AIO-Z N" }));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(refreshes(), before + 2);
}

TEST_F(AuthorisedCounters, TheFileStoreIsNotTakenForABlacklistAndNoStoreDoesNothing)
{
    writeGlobal("1", server.connectionString());
    script(FourCounters);
    makeForm();
    ASSERT_EQ(form->HandlerType, 1);
    ASSERT_NE(dynamic_cast<FileHandler*>(form->DataHandler.get()), nullptr);
    form->ShowCounters();
    const int before = refreshes();
    for (QAction* entry : { form->BlacklistCounterMenuItem, form->BlacklistAllCountersInSite1,
             form->BlacklistEverything1, form->Unblacklistallcounters1 }) {
        press(Qt::RightButton, 6, Rows::UnitID);
        entry->trigger();
    }
    ASSERT_EQ(warnings.size(), 4);
    EXPECT_TRUE(warnings[0].contains("SQL Server")) << warnings[0].toStdString();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(refreshes(), before);
    EXPECT_FALSE(QDir(folder.path() + "Data/Clients").exists() && !QDir(folder.path() + "Data/Clients").isEmpty());

    warnings.clear();
    writeGlobal("7", server.connectionString());
    makeForm();
    EXPECT_EQ(form->DataHandler, nullptr);
    form->ShowCounters();
    const int shown = refreshes();
    press(Qt::RightButton, 1, Rows::UnitID);
    form->BlacklistEverything1->trigger();
    press(Qt::RightButton, 1, Rows::UnitID);
    form->BlacklistCounterMenuItem->trigger();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(refreshes(), shown);
}

TEST_F(AuthorisedCounters, DeactivationWritesEachDeviceInactiveAndReportsAFailedOne)
{
    script({ { .key = 1, .id = "aio-a", .devices = { { 11, "S1", "North", "A" }, { 12, "S1", "North", "B" } } },
        { .key = 2, .id = "aio-b", .devices = { { 21, "S1", "North", "C" } } } });
    server.onCall(QStringLiteral("DevicesSet"), [](const ScriptedCall& call) {
        const bool locked = call.parameter("@int_DeviceKey")->value == DbValue(11);
        return ScriptedReply()
            .output("@intErrorCode", locked ? 5 : 0)
            .output("@strErrorMessage", locked ? "Device is locked" : "Saved")
            .output("@int_ReturnDeviceKey", DbValue());
    });
    makeForm();
    form->ShowCounters();
    const int before = refreshes();

    press(Qt::RightButton, 2, Rows::UnitID);
    form->DeactivateAllDevicesMenuItem->trigger();
    std::vector<ScriptedCall> writes;
    for (const ScriptedCall& call : server.commandCalls()) {
        if (call.text == "DevicesSet")
            writes.push_back(call);
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].parameter("@int_DeviceKey")->value, DbValue(11));
    EXPECT_EQ(writes[1].parameter("@int_DeviceKey")->value, DbValue(12));
    for (const ScriptedCall& write : writes) {
        EXPECT_EQ(write.parameter("@vc_Active")->value, DbValue("N"));
        EXPECT_TRUE(write.parameter("@vc_SiteID")->value.isNull());
    }
    EXPECT_EQ(errors, QStringList({ "Error saving device details. 11 Device is locked" }));
    EXPECT_EQ(refreshes(), before + 1);

    // Without a clicked row it still refreshes.
    form->DeactivateAllDevicesMenuItem->trigger();
    EXPECT_EQ(refreshes(), before + 2);
}

// Through the real driver: a refresh whose device list cannot be read says so, while the counters and their
// devices are listed as usual; deactivating them then writes nothing and names each device with the reason, and
// once the devices are read again the same entry deactivates them. A device missing from a list that was read is
// named too.
TEST_F(AuthorisedCounters, ADeactivationWithoutTheDevicesReadNamesEachDeviceAndWhy)
{
    useTdsServer();
    const std::vector<Counter> counters {
        { .key = 1,
            .id = "aio-a",
            .devices = { { 11, "PL1", QString::fromUtf8("Łódź"), "L1", "Y", QString::fromUtf8("Łódź Główna") },
                { 12, "PL1", QString::fromUtf8("Łódź"), "L2" } } },
        { .key = 2, .id = "aio-b", .devices = { { 21, "GR1", QString::fromUtf8("Αθήνα"), "A1" } } },
    };
    script(counters);
    server.on(QStringLiteral("DevicesGet"), ScriptedReply().fail(QStringLiteral("Invalid object name 'Devices'.")));
    QList<int> written;
    server.onCall(QStringLiteral("DevicesSet"), [&written](const ScriptedCall& call) {
        written.append(call.parameter("@int_DeviceKey")->value.toInt());
        return ScriptedReply()
            .output("@intErrorCode", 0)
            .output("@strErrorMessage", "Saved")
            .output("@int_ReturnDeviceKey", DbValue());
    });
    makeForm();
    form->ShowCounters();

    const QString devicesUnread = "Failed to read the devices from the database. The counters are listed, but their "
                                  "devices cannot be deactivated until a refresh reads them.\n";
    ASSERT_EQ(errors.size(), 1) << errors.join('|').toStdString();
    EXPECT_TRUE(errors[0].startsWith(devicesUnread)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("Invalid object name 'Devices'.")) << errors[0].toStdString();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->Rows.size(), 3u);
    EXPECT_EQ(cell(1, Rows::DeviceName), QString::fromUtf8("Łódź Główna"));

    // The counter's second row stands for it: both its devices are named, nothing is written, the list stays.
    errors.clear();
    press(Qt::RightButton, 2, Rows::DeviceID);
    ASSERT_TRUE(form->DeactivateAllDevicesMenuItem->isEnabled());
    form->DeactivateAllDevicesMenuItem->trigger();
    EXPECT_TRUE(written.isEmpty());
    ASSERT_EQ(errors.size(), 3) << errors.join('|').toStdString();
    for (int i = 0; i < 2; ++i) {
        const QString head
            = QStringLiteral("Device L%1 (device key 1%1) was not deactivated.\nThe devices could not be "
                             "read from the database at the last refresh. Refresh the list and try "
                             "again.\n")
                  .arg(i + 1);
        EXPECT_TRUE(errors[i].startsWith(head)) << errors[i].toStdString();
        EXPECT_TRUE(errors[i].contains("Invalid object name 'Devices'.")) << errors[i].toStdString();
    }
    // The refresh that follows every deactivation still cannot read them, and says so again.
    EXPECT_TRUE(errors[2].startsWith(devicesUnread)) << errors[2].toStdString();
    EXPECT_EQ(form->Rows.size(), 3u);

    // Read again, the same entry deactivates the counter's devices.
    errors.clear();
    script(counters);
    form->RefreshCounters();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    press(Qt::RightButton, 1, Rows::UnitID);
    form->DeactivateAllDevicesMenuItem->trigger();
    EXPECT_EQ(written, QList<int>({ 11, 12 }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();

    // A list that was read but lacks the device: named with that reason.
    written.clear();
    server.on(QStringLiteral("DevicesGet"),
        ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "").columns(DeviceColumns));
    form->RefreshCounters();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    press(Qt::RightButton, 3, Rows::UnitID);
    form->DeactivateAllDevicesMenuItem->trigger();
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(errors,
        QStringList({ "Device A1 (device key 21) was not deactivated.\nThe devices read from the database at the last "
                      "refresh hold none with this key. Refresh the list and try again." }));

    // The boxes as the operator sees them, over the window, in English and French.
    server.on(QStringLiteral("DevicesGet"), ScriptedReply().fail(QStringLiteral("Invalid object name 'Devices'.")));
    for (const char* language : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QLatin1String(language)));
        const QString name = QStringLiteral("authorised-counters-devices-unread-%1").arg(language);
        const QStringList refreshed = catchErrorBoxes([this] { form->RefreshCounters(); }, name + "-refresh");
        ASSERT_EQ(refreshed.size(), 1);
        press(Qt::RightButton, 3, Rows::UnitID);
        const QStringList deactivated
            = catchErrorBoxes([this] { form->DeactivateAllDevicesMenuItem->trigger(); }, name + "-deactivate");
        ASSERT_EQ(deactivated.size(), 2);
        if (QLatin1String(language) == QLatin1String("fr")) {
            EXPECT_TRUE(refreshed[0].startsWith(QString::fromUtf8("Impossible de lire les appareils")))
                << refreshed[0].toStdString();
            EXPECT_TRUE(deactivated[0].startsWith(QString::fromUtf8(
                "L’appareil A1 (clé de l’appareil 21) n’a pas été désactivé.\nLes appareils n’ont pas pu être lus")))
                << deactivated[0].toStdString();
        } else {
            EXPECT_TRUE(refreshed[0].startsWith(devicesUnread));
            EXPECT_TRUE(deactivated[0].startsWith("Device A1 (device key 21) was not deactivated.\n"));
        }
    }
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
    EXPECT_TRUE(written.isEmpty());
}

TEST_F(AuthorisedCounters, RefreshFailuresAreShownAndLeaveAnEmptyList)
{
    script(FourCounters);
    // No connection string.
    writeGlobal("2", QString());
    makeForm();
    EXPECT_FALSE(form->RefreshCounters());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to connect to the database.\n")) << errors[0].toStdString();
    EXPECT_EQ(form->GridRowCount(), 2);
    EXPECT_EQ(form->GridModel()->rowCount(), 1);
    EXPECT_EQ(form->TotalsPanel->text(), " Authorised: 0     Unauthorised: 0     Blacklisted: 0");

    // The server cannot be reached: its reason is in the box.
    errors.clear();
    writeGlobal("2", server.connectionString());
    server.failOpen(QStringLiteral("Login failed for user"), 1);
    EXPECT_FALSE(form->RefreshCounters());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("Login failed for user")) << errors[0].toStdString();

    // The counters cannot be read: the box with the reason, the rows not built.
    errors.clear();
    server.on(QStringLiteral("PhysicalDeviceClientsGetAll"), ScriptedReply().fail(QStringLiteral("Timeout expired")));
    EXPECT_TRUE(form->RefreshCounters());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to read physical devices from the database.\n"));
    EXPECT_TRUE(errors[0].contains("Timeout expired"));
    EXPECT_EQ(form->GridRowCount(), 2);
    EXPECT_TRUE(form->Rows.empty());
}

// Without a connection string the window has no list to show: the box says what it needs (in place of
// "Unknown Error"), the same under every store, and the window stays closed, in English and French. With one,
// the list is there under either store. The real boxes are kept for a look with PELM_SCREENSHOT_DIR set.
TEST_F(AuthorisedCounters, WithoutAConnectionStringTheBoxSaysWhatTheWindowNeedsAndItStaysClosed)
{
    script(FourCounters);
    for (const char* handler : { "1", "2", "0" }) {
        SCOPED_TRACE(handler);
        errors.clear();
        writeGlobal(handler, QString());
        makeForm();
        form->ShowCounters();
        EXPECT_EQ(errors,
            QStringList({ "Failed to connect to the database.\nThis window reads the list of counters from the "
                          "database named by Database/ConnectionString in PelmGlobal.xml, and that setting is "
                          "empty. It works with either store, so General/Handler need not change (it chooses "
                          "where every window keeps its data); only blacklisting needs the SQL Server store." }));
        EXPECT_FALSE(form->isVisible());

        // What the box says is enough: the connection string alone brings the list.
        errors.clear();
        writeGlobal(handler, server.connectionString());
        form->ShowCounters();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Clients.size(), 4u);
        form->hide();
    }
    errors.clear();
    writeGlobal("1", QString());
    makeForm();
    const int before = refreshes();
    form->ShowCounters();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(refreshes(), before);

    pelm::setErrorBoxHandler(nullptr);
    for (const char* language : { "en", "fr" }) {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QLatin1String(language)));
        const ShownBox box = catchMessageBox(
            [&] { form->ShowCounters(); }, QStringLiteral("authorised-counters-no-database-%1.png").arg(language));
        ASSERT_TRUE(box.shown);
        EXPECT_FALSE(box.text.contains("Handler 2")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("Database/ConnectionString")) << box.text.toStdString();
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_TRUE(catchMessageBox([&] { form->ShowCounters(); }, QString())
                    .text.startsWith(QString::fromUtf8(
                        "Impossible de se connecter à la base de données.\nCette fenêtre lit la liste des compteurs")));
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));

    // An open window that loses its database stays open with its Refresh button.
    pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors.append(text); });
    writeGlobal("2", server.connectionString());
    form->ShowCounters();
    ASSERT_TRUE(form->isVisible());
    writeGlobal("1", QString());
    form->ShowCounters();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->GridRowCount(), 2);
}

TEST_F(AuthorisedCounters, TheDataCollectionDialogOpensTheWindowInFrench)
{
    script(FourCounters);
    ShellWindows windows(collaborators(), { "pelmview" });
    ASSERT_NE(AuthorisedDevicesForm, nullptr);
    ASSERT_NE(AIOConfigForm, nullptr);
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("fr"));
    AIOConfigForm->ApplyLanguage();
    EXPECT_EQ(AIOConfigForm->AuthorisedCountersButton->text(), QString::fromUtf8("Compteurs autorisés"));
    QTest::mouseClick(AIOConfigForm->AuthorisedCountersButton, Qt::LeftButton);
    EXPECT_TRUE(AuthorisedDevicesForm->isVisible());
    EXPECT_EQ(AuthorisedDevicesForm->windowTitle(), QString::fromUtf8("Compteurs autorisés"));
    EXPECT_EQ(AuthorisedDevicesForm->GridModel()->headerData(Rows::UnitID, Qt::Horizontal).toString(),
        QString::fromUtf8("ID de l’unité"));
    EXPECT_TRUE(AuthorisedDevicesForm->TotalsPanel->text().contains("Sur liste noire: 1"));
    // The main window wrote General/Handler 1 when it was made... unless the test's file was there first.
    EXPECT_EQ(AuthorisedDevicesForm->HandlerType, 2);
    EXPECT_EQ(AuthorisedDevicesForm->Rows.size(), 6u);
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        AuthorisedDevicesForm->grab().save(keep + QStringLiteral("/AuthorisedDevicesForm-fr.png"));
    AuthorisedDevicesForm->hide();
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

// The window as the operator sees it. With PELM_SCREENSHOT_DIR set the picture is kept there for a look.
TEST_F(AuthorisedCounters, TheWindowDrawsAtItsOpeningSize)
{
    script(FourCounters);
    makeForm();
    form->ShowCounters();
    press(Qt::LeftButton, 0, Rows::SiteName);
    EXPECT_EQ(form->size(), QSize(1008, 422));
    EXPECT_GE(form->width(), form->minimumSizeHint().width());
    EXPECT_GE(form->height(), form->minimumSizeHint().height());
    const QImage picture = form->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The second counter's row is shaded with the grid colour.
    QTableView* grid = form->PhyiscalDevicesStringGrid;
    const QRect shaded = grid->visualRect(form->GridModel()->index(1, Rows::SiteID));
    const QPoint inside = grid->viewport()->mapTo(form.get(), shaded.center() + QPoint(0, 8));
    EXPECT_EQ(picture.pixelColor(inside * picture.devicePixelRatio()), QColor(171, 184, 209));
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        picture.save(keep + QStringLiteral("/AuthorisedDevicesForm.png"));
}

TEST_F(AuthorisedCounters, TheSqlServerStoreBlacklistsUntilTheProcedureRefuses)
{
    std::vector<Counter> three;
    for (int i = 1; i <= 3; ++i)
        three.push_back(
            { .key = i, .id = QStringLiteral("aio-%1").arg(i), .devices = { { 10 + i, "S1", "North", "D" } } });
    script(three);
    server.onCall(QStringLiteral("PhysicalDeviceClientsBlacklistedSet"), [](const ScriptedCall& call) {
        const bool refused = call.parameter("@str_UniqueID")->value == DbValue("AIO-2");
        return ScriptedReply()
            .output("@intErrorCode", refused ? 7 : 0)
            .output("@strErrorMessage", refused ? "Counter is locked" : "OK");
    });
    makeForm();
    ASSERT_NE(dynamic_cast<DatabaseHandler*>(form->DataHandler.get()), nullptr);
    form->ShowCounters();
    const int before = refreshes();

    press(Qt::RightButton, 3, Rows::UnitID);
    form->BlacklistEverything1->trigger();
    std::vector<ScriptedCall> sets;
    for (const ScriptedCall& call : server.commandCalls()) {
        if (call.text == "PhysicalDeviceClientsBlacklistedSet")
            sets.push_back(call);
    }
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].parameter("@str_UniqueID")->value, DbValue("AIO-1"));
    EXPECT_EQ(sets[0].parameter("@vc_Blacklisted")->value, DbValue("Y"));
    EXPECT_EQ(sets[1].parameter("@str_UniqueID")->value, DbValue("AIO-2"));
    EXPECT_EQ(errors, QStringList({ "Error applying blacklist property. aio-2 7 Counter is locked" }));
    EXPECT_EQ(refreshes(), before + 1);

    errors.clear();
    press(Qt::RightButton, 3, Rows::UnitID);
    form->Unblacklistallcountersinsite1->trigger();
    EXPECT_EQ(errors, QStringList({ "Error removing blacklist property. aio-2 7 Counter is locked" }));
}

TEST_F(AuthorisedCounters, AnUnreadableSettingsFileIsReportedBeforeAnyConnection)
{
    script(FourCounters);
    makeForm();
    writeText(QStringLiteral("PelmGlobal.xml"), "<Brindlecot:PelmConfig><broken");
    EXPECT_FALSE(form->RefreshCounters());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Error obtaining the database connection string. ")) << errors[0].toStdString();
    EXPECT_EQ(refreshes(), 0);
    EXPECT_EQ(form->GridRowCount(), 2);
}

TEST(AuthorisedCounterRowsTest, DevicesOrderByIdWithoutCaseAndALaterTwinGoesFirst)
{
    DBPhysicalDevicesAuthorisedList clients;
    clients.push_back(std::make_unique<DBPhysicalDevicesAuthorisedClass>());
    auto add = [&clients](int key, const char* id, bool active = true) {
        auto device = std::make_unique<DBPhysicalClientAssociatedDeviceClass>();
        device->DeviceKey = key;
        device->DeviceID = QString::fromLatin1(id);
        device->Active = active;
        clients[0]->Devices.push_back(std::move(device));
    };
    add(1, "b");
    add(2, "A");
    add(3, "a");
    add(4, "C", false);
    add(5, "B");
    const AuthorisedClientsTableList rows = Rows::Build(clients);
    std::vector<int> keys;
    for (const auto& row : rows)
        keys.push_back(row->DeviceKey);
    EXPECT_EQ(keys, std::vector<int>({ 3, 2, 5, 1 }));
    // The counter keeps the same order, so its first device is the one the column sorts use.
    ASSERT_EQ(clients[0]->Devices.size(), 4u);
    EXPECT_EQ(clients[0]->Devices.front()->DeviceKey, 3);
}

// A database that takes the connection and never answers, reached through the real driver in the site's own
// driver form without a protocol version: the window waits on a worker thread, the GUI thread's event loop goes on
// (a timer of it fires, as the FTP server's and the MQTT broker's sockets are served), and after the time-out the
// box names the server and the seconds, nothing else run into it. The window is not opened.
TEST_F(AuthorisedCounters, ASilentServerIsWaitedForOffTheGuiThreadAndNamedInTheBox)
{
    tdstest::TdsTestServer tds(server);
    tds.start();
    tds.setSilent(true);
    writeGlobal("1",
        QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;Database=Pelm;UID=pelm;PWD=%2")
            .arg(tds.port())
            .arg(pelm::ScriptedServer::password()));
    makeForm();
    // The driver-form string has no Connect Timeout: the window's model uses its own, made short here.
    form->SiteModel->Connection.setLoginTimeout(2);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // A refresh asked for meanwhile does not run a second one on the same model.
        EXPECT_FALSE(form->RefreshCounters());
    });
    ticker.start(50);
    form->ShowCounters();
    ticker.stop();

    EXPECT_GT(ticks, 0) << "the GUI thread's event loop stood still while the window waited";
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(errors[0],
        QStringLiteral("Failed to connect to the database.\nThe database server 127.0.0.1,%1 did not answer within 2 "
                       "seconds.")
            .arg(tds.port()));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    tds.stop();
}
