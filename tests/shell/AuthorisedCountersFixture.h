/*
 * Test fixture for the authorised counters window. It describes counters and their devices as
 * plain structs, turns them into scripted replies of the two procedures the window reads, and
 * catches error boxes, warnings, save-file choices and blacklisting calls into lists a test can
 * check. SetUp points the global settings at the scripted server with handler "2", and
 * useTdsServer points them instead at a TDS server that plays the same scripts. A test calls
 * makeForm before useRecordingStore, press, cell or unitIdsInOrder, since each of those goes
 * through form. TearDown drops the form first, then expects every scripted command to have been
 * released.
 */
#pragma once

#include "ShellFakes.h"

#include "core/Configuration.h"
#include "core/NameTables.h"
#include "platform/DateTime.h"
#include "platform/db/ScriptedServer.h"
#include "shell/AuthorisedCounterRows.h"
#include "shell/AuthorisedCountersGridModel.h"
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
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <optional>

// The authorised counters window over the scripted database: counters and their devices as the test
// scripts them, the boxes, the save dialog and the blacklisting store caught.
namespace authorisedtest {

using pelm::DbValue;
using pelm::ScriptedCall;
using pelm::ScriptedReply;
namespace Rows = AuthorisedCounterRows;

struct Device {
    int key;
    QString siteID;
    QString siteName;
    QString deviceID;
    QString active = "Y";
    QString deviceName = {}; // "Name " and the device id when empty
};

struct Counter {
    int key;
    QString id;
    QString authorised = "Y";
    QString blacklisted = "N";
    std::vector<Device> devices;
    // Both dates go unchanged into DbValue::dateTime in the scripted rows, so a counter that
    // overrides them (aio-b uses 0.5 and 1.0) shows those values in its row.
    double created = 45000.5;
    double lastConnection = 45001.25;
    QString details = "CountPeriodLength=300,Locale=fr-FR";
};

// The order must match the 21 values built by the row lambda in script, one value per column,
// ending with the five device columns.
inline const QStringList AuthorisationColumns { "ClientKey", "ClientID", "ClientType", "ClientAuthorised",
    "ClientCreatedDateTimeStamp", "ClientEndPoint", "ClientSerialNumber", "ClientVersion", "ClientConnectionDuration",
    "ClientConnectionBytes", "ClientConnectionCount", "ClientConnectionTimeStamp", "ClientLastDataStamp",
    "ClientDetails", "ClientBlacklisted", "DeviceKey", "SiteID", "SiteName", "DeviceName", "DeviceID", "Active" };

// Matches the seven values of each devices row in script, where PhysicalDeviceClientKey is filled
// with the owning counter's key.
inline const QStringList DeviceColumns { "DeviceKey", "DeviceID", "DeviceName", "DisplayName", "DeviceType",
    "PhysicalDeviceClientKey", "Active" };

// The SQL Server store with its blacklisting replaced: every call is recorded, the named counters fail.
class RecordingStore final : public DatabaseHandler {
public:
    // The calls list is held by reference, so it must outlive the store; the fixture passes its
    // own blacklistCalls member.
    RecordingStore(const QString& folder, QStringList& calls)
        : DatabaseHandler(folder, 0, ApplicationType::PelmView)
        , m_calls(calls)
    {
    }
    bool BlacklistPhysicalDeviceClient(const QString& clientId, bool blacklisted, QString& errorText) override
    {
        // Each call is recorded before the failure check, so failed calls appear too, as "<id> Y"
        // or "<id> N" (for example "aio-c Y").
        m_calls.append(clientId + (blacklisted ? QStringLiteral(" Y") : QStringLiteral(" N")));
        if (failing.contains(clientId)) {
            errorText = QStringLiteral("50012 Counter %1 is locked").arg(clientId);
            return false;
        }
        return true;
    }
    // Any client id listed here gets the locked error text and a false result instead of success.
    QStringList failing;

private:
    QStringList& m_calls;
};

class AuthorisedCounters : public shelltest::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Error boxes become entries in errors instead of windows, so tests run without modal
        // boxes unless catchErrorBoxes switches this off.
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors.append(text); });
        writeGlobal("2", server.connectionString());
    }

    void TearDown() override
    {
        // The form goes first so that the window drops its commands before the TDS server stops
        // and before the count of unreleased commands is checked.
        form.reset();
        if (tds) {
            EXPECT_TRUE(tds->waitIdle());
            tds->stop();
            tds.reset();
        }
        pelm::setErrorBoxHandler(nullptr);
        EXPECT_EQ(server.unreleasedCommands(), 0);
        ShellFixture::TearDown();
    }

    void writeGlobal(const char* handler, const QString& connectionString)
    {
        // Removing the file first means no key from an earlier write survives. A null handler
        // leaves General/Handler unwritten.
        QFile::remove(Configuration::SettingsFilePath(ApplicationType::Global, folder.path()));
        Configuration settings(ApplicationType::Global, folder.path());
        if (handler)
            settings.WriteString(QStringLiteral("General"), QStringLiteral("Handler"), QString::fromLatin1(handler));
        settings.WriteString(QStringLiteral("File"), QStringLiteral("Path"), folder.path() + QStringLiteral("Data/"));
        settings.WriteString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), connectionString);
    }

    // The window's database reached through the real driver: the TDS server of the tests plays the scripts.
    void useTdsServer()
    {
        // The TDS server is built over the same scripted server, so replies set with script reach
        // the window through the real driver.
        tds.emplace(server);
        tds->start();
        writeGlobal("2", tds->connectionString());
    }

    // Runs the action with the real error boxes, closing each as it opens, and gives their texts. With
    // PELM_SCREENSHOT_DIR set, each box is kept there as a picture named after pictureName and its place.
    QStringList catchErrorBoxes(const std::function<void()>& action, const QString& pictureName)
    {
        // With no handler, real QMessageBox windows open. The handler from SetUp is restored at
        // the end.
        pelm::setErrorBoxHandler(nullptr);
        QStringList texts;
        QTimer closer;
        // Polling every 10 ms works while action is blocked, because a modal box runs its own
        // event loop, which keeps delivering the timer.
        QObject::connect(&closer, &QTimer::timeout, [&texts, &pictureName] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts.append(box->text());
            const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
            if (!keep.isEmpty())
                box->grab().save(QDir(keep).filePath(QStringLiteral("%1-%2.png").arg(pictureName).arg(texts.size())));
            // Accepting closes the box, so its event loop returns and action continues.
            box->accept();
        });
        closer.start(10);
        action();
        closer.stop();
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors.append(text); });
        return texts;
    }

    TAuthorisedDevicesForm& makeForm()
    {
        // A second call replaces the earlier form. The save chooser records each default name
        // offered and answers with whatever saveAnswer holds at that moment.
        form = std::make_unique<TAuthorisedDevicesForm>();
        form->ChooseSaveFile = [this](const QString& defaultName) {
            offeredNames.append(defaultName);
            return saveAnswer;
        };
        form->ShowWarning = [this](const QString& text) { warnings.append(text); };
        return *form;
    }

    // Blacklisting through a recording store in place of the window's own.
    RecordingStore& useRecordingStore()
    {
        // This needs a form from makeForm. The store is moved into the form, which owns it from
        // then on; the returned reference stays valid only while that form lives.
        auto store = std::make_unique<RecordingStore>(folder.path(), blacklistCalls);
        RecordingStore& kept = *store;
        form->DataHandler = std::move(store);
        form->HandlerType = StorageFactory::SqlServerStore;
        return kept;
    }

    // The database's answer to the counters and devices reads.
    void script(const std::vector<Counter>& counters)
    {
        // Both procedures report success in their error outputs, as the database's procedures do.
        const ScriptedReply succeeded = ScriptedReply().output("@intErrorCode", 0).output("@strErrorMessage", "");
        // Each counter gives one clients row per device, or a single row with device key 0, blank
        // site fields and Active "N" when it has no devices. Only real devices get a devices row.
        // FourCounters therefore gives 4+1+1+1 = 7 client rows and 6 device rows.
        ScriptedReply clients = succeeded;
        clients.columns(AuthorisationColumns);
        ScriptedReply devices = succeeded;
        devices.columns(DeviceColumns);
        for (const Counter& c : counters) {
            auto row = [&c](const DbValue& deviceKey, const QString& site, const QString& siteName,
                           const QString& deviceName, const QString& deviceID,
                           const QString& active) -> std::vector<DbValue> {
                return { c.key, c.id, ClientType::OptexAIO, c.authorised, DbValue::dateTime(c.created), "10.0.0.5:4000",
                    "SN-" + c.id, "2.1", 60, 1024, 3, DbValue::dateTime(c.lastConnection), DbValue::dateTime(1.0),
                    c.details, c.blacklisted, deviceKey, site, siteName, deviceName, deviceID, active };
            };
            if (c.devices.empty())
                clients.row(row(0, "", "", "", "", "N"));
            for (const Device& d : c.devices) {
                // For example, device "D1" with no name appears as "Name D1" in both replies.
                const QString name = d.deviceName.isEmpty() ? "Name " + d.deviceID : d.deviceName;
                clients.row(row(d.key, d.siteID, d.siteName, name, d.deviceID, d.active));
                devices.row({ d.key, d.deviceID, name, "Display", 13, c.key, d.active });
            }
        }
        server.on(QStringLiteral("PhysicalDeviceClientsGetAll"), clients);
        server.on(QStringLiteral("DevicesGet"), devices);
    }

    // Counts how many times the window ran the DevicesGet command against the scripted server.
    int refreshes() const
    {
        int count = 0;
        for (const ScriptedCall& call : server.commandCalls())
            count += call.text == QStringLiteral("DevicesGet") ? 1 : 0;
        return count;
    }

    QString cell(int gridRow, int column) const
    {
        // Grid rows count the header as row 0, so cell(1, 0) reads model row 0.
        return form->GridModel()->index(gridRow - 1, column).data().toString();
    }

    QStringList unitIdsInOrder() const
    {
        QStringList ids;
        // The ids come in the order the form holds its Clients.
        for (const auto& client : form->Clients)
            ids.append(client->ClientID);
        return ids;
    }

    // A press of the mouse on a grid row (0 the header) and column, through the grid's own widgets.
    void press(Qt::MouseButton button, int gridRow, int column)
    {
        QTableView* grid = form->PhyiscalDevicesStringGrid;
        QHeaderView* header = grid->horizontalHeader();
        // The press lands 10 pixels inside the column's section, measured in viewport coordinates,
        // so it follows horizontal scrolling.
        const int x = header->sectionViewportPosition(column) + 10;
        if (gridRow == 0) {
            QTest::mousePress(header->viewport(), button, {}, QPoint(x, header->height() / 2));
            QTest::mouseRelease(header->viewport(), button, {}, QPoint(x, header->height() / 2));
            return;
        }
        // A negative gridRow aims 3 pixels above the viewport's bottom edge instead of at a row.
        // Otherwise the press lands 5 pixels below the top of row gridRow - 1.
        const int y = gridRow < 0 ? grid->viewport()->height() - 3 : grid->rowViewportPosition(gridRow - 1) + 5;
        QTest::mousePress(grid->viewport(), button, {}, QPoint(x, y));
        QTest::mouseRelease(grid->viewport(), button, {}, QPoint(x, y));
        // After a press on a row, the grid's popup menu is hidden, so the test goes on with no
        // menu open.
        form->StringGridPopupMenu->hide();
    }

    pelm::ScriptedServer server;
    // Empty until useTdsServer; TearDown stops it only when present.
    std::optional<tdstest::TdsTestServer> tds;
    std::unique_ptr<TAuthorisedDevicesForm> form;
    QStringList errors;
    QStringList warnings;
    QStringList offeredNames;
    QStringList blacklistCalls;
    QString saveAnswer;
};

// Counter aio-a has four devices out of key order (13, 11, 14, 12) over two sites, one device
// inactive, a bracketed site name and a lower-case id. aio-b is unauthorised, has no devices and
// has its own dates. aio-c is blacklisted, and aio-d is unauthorised with a lower-case site name.
inline const std::vector<Counter> FourCounters {
    { .key = 1,
        .id = "aio-a",
        .devices = { { 13, "S1", "[AB]North", "d3" }, { 11, "S1", "North", "D1" }, { 14, "S1", "North", "D0", "N" },
            { 12, "S2", "Other", "d2" } } },
    { .key = 2, .id = "aio-b", .authorised = "N", .devices = {}, .created = 0.5, .lastConnection = 1.0 },
    { .key = 3, .id = "aio-c", .blacklisted = "Y", .devices = { { 31, "S3", "Alpha", "C1" } } },
    { .key = 4, .id = "aio-d", .authorised = "N", .devices = { { 41, "S4", "beta", "X1" } } },
};

} // namespace authorisedtest
