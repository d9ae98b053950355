// The authorised counters window's pop-up actions, its hidden Apply and its two exports.
#include "platform/Clock.h"
#include "shell/AuthorisedCountersExport.h"
#include "shell/TAuthorisedDevicesForm.h"
#include "sitemodel/DBConfigurationClass.h"
#include "storage/IDataHandler.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QLocale>

namespace {

// Outside texts go into the placeholders whole (a "|" or a line break in a server's reason stays part of it).
using shellwin::translateFilled;

// Counters are compared by their unit id upper-cased in the current locale, so "ab12" and "AB12"
// name the same counter. SetCounterBlacklisted sends the store this same upper-cased form.
QString sameCounterKey(const QString& clientID) { return QLocale().toUpper(clientID); }

} // namespace

// Upper-cases the id the same way the grid's comparison does and runs the store's blacklisting
// call through waitOffGuiThread, so the GUI thread keeps serving events while it waits. errorText
// receives the store's reason. DataHandler is used without a check, so every caller first makes
// sure a storage object exists.
bool TAuthorisedDevicesForm::SetCounterBlacklisted(const QString& clientID, bool blacklisted, QString& errorText)
{
    bool done = false;
    IDataHandler* store = DataHandler.get();
    const QString key = QLocale().toUpper(clientID);
    waitOffGuiThread([&] { done = store->BlacklistPhysicalDeviceClient(key, blacklisted, errorText); });
    return done;
}

// Collects every grid row whose unit id matches the right-clicked row's, compared upper-cased. A
// counter with several active devices has one row for each. The result is empty when no row was
// right-clicked. The pointers point into Rows and stay valid only until the next refresh rebuilds
// it.
std::vector<const AuthorisedClientsTableClass*> TAuthorisedDevicesForm::rowsOfSelectedCounter() const
{
    std::vector<const AuthorisedClientsTableClass*> rows;
    if (!SelectedRow)
        return rows;
    const QString key = sameCounterKey(SelectedRow->ClientID);
    for (const auto& row : Rows) {
        if (row && sameCounterKey(row->ClientID) == key)
            rows.push_back(row.get());
    }
    return rows;
}

bool TAuthorisedDevicesForm::refusedByFileStore()
{
    // The file store keeps no blacklisted state in its client files, yet answers success for every counter
    // it has a file of: the operator would see nothing change and believe it done.
    if (HandlerType != StorageFactory::FileStore)
        return false;
    const QString text = translateFilled(3108,
        QStringLiteral("Blacklisting is kept only by the SQL Server store (General/Handler 2 in PelmGlobal.xml). "
                       "The file store keeps no blacklisted state, so nothing was changed."),
        {});
    // With no ShowWarning installed the refusal is silent, but it is still answered true, so the
    // caller changes nothing.
    if (ShowWarning)
        ShowWarning(text);
    return true;
}

void TAuthorisedDevicesForm::showBlacklistFailure(bool blacklisting, const QString& clientID, const QString& errorText)
{
    const QString english = blacklisting ? QStringLiteral("Error applying blacklist property. {0}")
                                         : QStringLiteral("Error removing blacklist property. {0}");
    pelm::showErrorBox(this, translateFilled(0, english, { clientID + QLatin1Char(' ') + errorText }));
}

// Tries the ids one by one. At the first failure the error box names that id, and the remaining
// ids are not tried. One refresh follows only when at least one call succeeded, so counters
// changed before the failure show their new state. For example, with ids A, B and C where B fails:
// A is changed, B is reported, C is untouched, and the list is reloaded once.
void TAuthorisedDevicesForm::blacklistCounters(const QStringList& clientIDs, bool blacklisting)
{
    bool changed = false;
    for (const QString& clientID : clientIDs) {
        QString errorText;
        if (!SetCounterBlacklisted(clientID, blacklisting, errorText)) {
            // The counter whose call failed is the one named, with its own reason.
            showBlacklistFailure(blacklisting, clientID, errorText);
            break;
        }
        changed = true;
    }
    if (changed)
        RefreshCounters();
}

// One id is enough even when the counter has several rows, because all of its rows share it.
// Nothing happens without a right-clicked row or a storage object, or when the file store refuses.
void TAuthorisedDevicesForm::blacklistSelectedCounter(bool blacklisting)
{
    const auto rows = rowsOfSelectedCounter();
    if (rows.empty() || !DataHandler || refusedByFileStore())
        return;
    blacklistCounters({ rows.front()->ClientID }, blacklisting);
}

void TAuthorisedDevicesForm::blacklistSelectedSite(bool blacklisting)
{
    const auto rows = rowsOfSelectedCounter();
    if (rows.empty() || !DataHandler || refusedByFileStore())
        return;
    // The site of the counter's first row, even when the clicked row lies in another.
    const QString siteID = rows.front()->SiteID;
    QStringList clientIDs;
    // Every row of the site adds its id, so a counter with several rows is in the list once per
    // row and is sent that many times.
    for (const auto& row : Rows) {
        if (row && row->SiteID == siteID)
            clientIDs.append(row->ClientID);
    }
    blacklistCounters(clientIDs, blacklisting);
}

void TAuthorisedDevicesForm::blacklistEveryCounter(bool blacklisting)
{
    // The right-clicked row is required only as a sign that the menu was opened on a row. The ids
    // are taken from every grid row, so a counter with several rows is sent once per row.
    if (!SelectedRow || !DataHandler || refusedByFileStore())
        return;
    QStringList clientIDs;
    for (const auto& row : Rows) {
        if (row)
            clientIDs.append(row->ClientID);
    }
    blacklistCounters(clientIDs, blacklisting);
}

void TAuthorisedDevicesForm::BlacklistCounterMenuItemClick() { blacklistSelectedCounter(true); }

void TAuthorisedDevicesForm::Unblackslistthiscounter1Click() { blacklistSelectedCounter(false); }

void TAuthorisedDevicesForm::BlacklistAllCountersInSite1Click() { blacklistSelectedSite(true); }

void TAuthorisedDevicesForm::Unblacklistallcountersinsite1Click() { blacklistSelectedSite(false); }

void TAuthorisedDevicesForm::BlacklistEverything1Click() { blacklistEveryCounter(true); }

void TAuthorisedDevicesForm::Unblacklistallcounters1Click() { blacklistEveryCounter(false); }

void TAuthorisedDevicesForm::DeactivateAllDevicesMenuItemClick()
{
    // The devices first: the error boxes below let other events run, and the rows are only read here.
    std::vector<std::pair<int, QString>> devices; // key and device id
    for (const AuthorisedClientsTableClass* row : rowsOfSelectedCounter()) {
        // Rows with a device key of 0 or less have no device to deactivate and are skipped.
        if (row->DeviceKey > 0)
            devices.emplace_back(row->DeviceKey, row->DeviceID);
    }
    for (const auto& [deviceKey, deviceID] : devices) {
        DBDevicesClass* device = nullptr;
        // Each device is looked up by key in the site model's device list as it was read at the
        // last refresh.
        for (const auto& candidate : SiteModel->DeviceList) {
            if (candidate && candidate->DeviceKey == deviceKey) {
                device = candidate.get();
                break;
            }
        }
        if (!device) {
            // Nothing to write it through: the operator sees the device stay listed and is told why.
            const QString reason = m_devicesRead
                ? translateFilled(14104,
                    QStringLiteral("The devices read from the database at the last refresh hold none with this "
                                   "key. Refresh the list and try again."),
                    {})
                : translateFilled(14103,
                    QStringLiteral("The devices could not be read from the database at the last refresh. Refresh "
                                   "the list and try again.\n{0}"),
                    { m_devicesProblem });
            pelm::showErrorBox(this,
                translateFilled(14102, QStringLiteral("Device {0} (device key {1}) was not deactivated.\n{2}"),
                    { deviceID, QString::number(deviceKey), reason }));
            continue;
        }
        // The site model's copy is marked inactive before the write. It stays inactive in memory
        // even when WriteDBDevice answers non-zero, which is reported as a failed save.
        device->Active = false;
        QString errorText;
        int written = 0;
        waitOffGuiThread([&] { written = SiteModel->WriteDBDevice(*device, QString(), errorText); });
        if (written != 0)
            pelm::showErrorBox(this,
                translateFilled(10503, QStringLiteral("Error saving device details. {0}"),
                    { QString::number(deviceKey) + QLatin1Char(' ') + errorText }));
    }
    // The list is reloaded once at the end, whether or not any device was written, so the grid
    // shows what the database now holds.
    RefreshCounters();
}

// Saves only the clients whose authorisation was changed. A zero answer from the site model clears
// the changed flag, so a second Apply does not send that client again. Any other answer keeps the
// flag and shows an error naming the client's id and key. No refresh follows.
void TAuthorisedDevicesForm::ApplyAdvGlassButtonClick()
{
    for (const auto& client : Clients) {
        if (!client || !client->AuthorisationChanged)
            continue;
        QString errorText;
        int saved = 0;
        waitOffGuiThread([&] {
            saved = SiteModel->SetPhysicalDeviceClientAuthorised(
                client->ClientID, client->ClientType, client->ClientAuthorised, errorText);
        });
        if (saved == 0)
            client->AuthorisationChanged = false;
        else
            pelm::showErrorBox(this,
                translateFilled(13003, QStringLiteral("Unable to save authorisation for {0} {1}"),
                    { client->ClientID, QString::number(client->ClientKey) }));
    }
}

// ---- Exports ----

void TAuthorisedDevicesForm::exportFile(const QString& defaultName, const QByteArray& bytes)
{
    // With no save-file chooser installed the export does nothing. An empty answer is a cancelled
    // dialog and also ends the export.
    if (!ChooseSaveFile)
        return;
    const QString path = ChooseSaveFile(defaultName);
    if (path.isEmpty())
        return;
    QString errorText;
    pelm::FileReplaceStep failedStep = pelm::FileReplaceStep::Create;
    // failedStep starts at Create, and WriteFile sets the step that failed. Only a failed Write
    // gets the "Cannot write" text; any other step gets the "Cannot create" text.
    if (AuthorisedCountersExport::WriteFile(path, bytes, errorText, failedStep))
        return;
    if (failedStep == pelm::FileReplaceStep::Write)
        pelm::showErrorBox(
            this, translateFilled(14100, QStringLiteral("Cannot write file \"{0}\". {1}"), { path, errorText }));
    else
        pelm::showErrorBox(
            this, translateFilled(14014, QStringLiteral("Cannot create file \"{0}\". {1}"), { path, errorText }));
}

void TAuthorisedDevicesForm::ExportCSVTable1Click()
{
    // The CSV is built from the grid rows in grid order, with its texts translated through the
    // shell's tables. The default file name is derived from today's date.
    const QByteArray bytes = AuthorisedCountersExport::CsvTable(
        Rows, [](int number, const QString& english) { return shellwin::translate(number, english); });
    exportFile(AuthorisedCountersExport::DefaultCsvName(pelm::today().toQDateTime().date()), bytes);
}

void TAuthorisedDevicesForm::ExportMALXML1Click()
{
    // This export is built from Clients in display order, not from the grid rows that the CSV
    // export uses.
    const QByteArray bytes = AuthorisedCountersExport::CounterList(Clients);
    exportFile(AuthorisedCountersExport::DefaultCounterListName(pelm::today().toQDateTime().date()), bytes);
}
