#pragma once

#include "shell/AuthorisedClientsTableClass.h"
#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <functional>
#include <memory>

class AuthorisedCountersGridModel;
class DBConfigurationClass;
class IDataHandler;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

// The operator's list of the system's physical counters as the database knows them: authorised,
// unauthorised and blacklisted, with their connection statistics and active devices, one grid row per
// device. From here counters are blacklisted and un-blacklisted, a counter's devices deactivated and the
// list exported. Made once at start-up, hidden until ShowCounters and hidden again by OK.
class TAuthorisedDevicesForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int DefaultGridColour = 13744299;
    static constexpr int RowHeight = 24;

    explicit TAuthorisedDevicesForm(QWidget* parent = nullptr);
    ~TAuthorisedDevicesForm() override;

    // Reloads the list, then shows the window without waiting, or brings it to the front. A window that
    // could not reach the database is not opened.
    void ShowCounters();
    // Reloads the whole list; true when the site model could reach the database.
    bool RefreshCounters();
    void ClearClients();
    void ClearRows();
    void BuildRows(DBPhysicalDevicesAuthorisedList& clients);
    void UpdateTotals();
    void ApplyLanguage();

    // Blacklists or clears the blacklisting of one counter through the storage object.
    bool SetCounterBlacklisted(const QString& clientID, bool blacklisted, QString& errorText);

    // Event handlers.
    void FormCreate();
    void FormShow();
    void PhyiscalDevicesStringGridDrawCell(QPainter* painter, const QRect& rect, int column, int gridRow);
    // A press on the grid: the cell's column and grid row (0 the header, -1 below the last row) and the
    // screen position of the mouse.
    void PhyiscalDevicesStringGridMouseDown(Qt::MouseButton button, int column, int gridRow, const QPoint& globalPos);
    void OkAdvGlassButtonClick();
    void CancelAdvGlassButtonClick();
    void RefreshAdvGlassButtonClick();
    void ExportListAdvGlassButtonClick();
    void BlacklistCounterMenuItemClick();
    void Unblackslistthiscounter1Click();
    void BlacklistAllCountersInSite1Click();
    void Unblacklistallcountersinsite1Click();
    void BlacklistEverything1Click();
    void Unblacklistallcounters1Click();
    void DeactivateAllDevicesMenuItemClick();
    void ApplyAdvGlassButtonClick();
    void ExportCSVTable1Click();
    void ExportMALXML1Click();

    // The grid's row count, the header row included.
    int GridRowCount() const;
    AuthorisedCountersGridModel* GridModel() const { return m_model; }

    // Controls.
    QFrame* Panel1 = nullptr;
    QTableView* PhyiscalDevicesStringGrid = nullptr;
    QLabel* TotalsPanel = nullptr;
    QPushButton* RefreshAdvGlassButton = nullptr;
    QPushButton* ExportListAdvGlassButton = nullptr;
    QPushButton* CancelAdvGlassButton = nullptr;
    QPushButton* ApplyAdvGlassButton = nullptr;
    QPushButton* OkAdvGlassButton = nullptr;
    QLabel* BackgroundImage = nullptr;
    QList<QPixmap> ColHeaderImageList;
    QList<QPixmap> AutchorisedCheckboxImageList;
    QMenu* StringGridPopupMenu = nullptr;
    QAction* BlacklistCounterMenuItem = nullptr;
    QAction* Unblackslistthiscounter1 = nullptr;
    QAction* BlacklistAllCountersInSite1 = nullptr;
    QAction* Unblacklistallcountersinsite1 = nullptr;
    QAction* BlacklistEverything1 = nullptr;
    QAction* Unblacklistallcounters1 = nullptr;
    QAction* DeactivateAllDevicesMenuItem = nullptr;
    QMenu* ExportPopupMenu = nullptr;
    QAction* ExportCSVTable1 = nullptr;
    QAction* ExportMALXML1 = nullptr;

    // The save dialog ("Save List") offered the default name; an empty answer is a cancelled dialog. A
    // warning box with one OK button. A test puts its own in both.
    std::function<QString(const QString& defaultName)> ChooseSaveFile;
    std::function<void(const QString& text)> ShowWarning;

    // Fields.
    std::unique_ptr<DBConfigurationClass> SiteModel;
    // The storage object General/Handler chose when the window was made (1 file store, 2 SQL Server
    // store, anything else none).
    std::unique_ptr<IDataHandler> DataHandler;
    int HandlerType = 0;
    DBPhysicalDevicesAuthorisedList Clients; // in display order
    AuthorisedClientsTableList Rows; // in grid order
    int SortColumn = -1;
    AuthorisedClientsTableClass* SelectedRow = nullptr; // the row of the last right click, not owned
    int GridColour = DefaultGridColour;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void setGridRowCount(int count);
    // The error box of a failed (un-)blacklisting of a counter.
    void showBlacklistFailure(bool blacklisting, const QString& clientID, const QString& errorText);
    // Blacklists the counters of the rows given by their unit ids, in order, stopping at the first failure;
    // refreshes when one succeeded. False when nothing was tried.
    void blacklistCounters(const QStringList& clientIDs, bool blacklisting);
    // The selected counter, every counter of its site, or every counter listed.
    void blacklistSelectedCounter(bool blacklisting);
    void blacklistSelectedSite(bool blacklisting);
    void blacklistEveryCounter(bool blacklisting);
    // True when the storage object cannot keep a blacklisting; the operator has been told.
    bool refusedByFileStore();
    // The grid rows of the right-clicked counter, in grid order.
    std::vector<const AuthorisedClientsTableClass*> rowsOfSelectedCounter() const;
    void exportFile(const QString& defaultName, const QByteArray& bytes);

    // Connects and reads the list into Clients away from the GUI thread, whose event loop serves the sensors
    // meanwhile (user input waits); readResult is the list read's answer. The site model's device list is read
    // too: devicesRead and devicesErrorText are its answer.
    bool loadFromDatabase(const QString& connectionString, int& readResult, QString& errorText, bool& devicesRead,
        QString& devicesErrorText);
    // Runs work (a call to the database) on a worker thread and waits for it with the event loop running, user
    // input held back.
    void waitOffGuiThread(const std::function<void()>& work);

    AuthorisedCountersGridModel* m_model = nullptr;
    bool m_loading = false;
    // Whether the last refresh read the site model's device list, in which deactivation finds a row's device, and
    // the database's reason when it did not.
    bool m_devicesRead = false;
    QString m_devicesProblem;
};

// The window made at start-up.
extern TAuthorisedDevicesForm* AuthorisedDevicesForm;
