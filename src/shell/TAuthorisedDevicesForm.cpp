/*
 * The Authorised Counters window: it reads the counters and their authorisation from the database
 * through its own site model, turns that list into grid rows, draws every header and cell itself
 * and shows the totals under the grid. A refresh clears the list, runs the database reads on a
 * worker thread while the GUI event loop keeps running, then builds the rows from Clients and
 * recounts the totals. Rows are always rebuilt from Clients, and SelectedRow points into Rows, so
 * clearing the rows also clears it. A left press on the header sorts Clients and rebuilds the
 * rows. A right press on a row remembers that row and opens the context menu, with its items
 * enabled to suit that row.
 */
#include "shell/TAuthorisedDevicesForm.h"

#include "core/Configuration.h"
#include "core/LanguageManagerClass.h"
#include "core/NameTables.h"
#include "core/PelmStyleClass.h"
#include "platform/Paths.h"
#include "shell/AuthorisedCounterRows.h"
#include "shell/AuthorisedCountersGridModel.h"
#include "shell/OwnerDrawnGridDelegate.h"
#include "shell/OwnerDrawnGridHeader.h"
#include "shell/TAIOViewForm.h"
#include "sitemodel/DBConfigurationClass.h"
#include "storage/IDataHandler.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// Set by the constructor; the destructor clears it only while it still points at that window.
TAuthorisedDevicesForm* AuthorisedDevicesForm = nullptr;

namespace {

// Colours kept as stored integers, in the form that shellwin::setBackground and
// shellwin::storedColour take.
constexpr int DefaultBackgroundColour = 7358775;
constexpr int PanelColour = 15329769;
constexpr int SilverColour = 12632256;
const QSize HeaderPictureSize(73, 24);
const QSize StatePictureSize(18, 18);

// The glass look of the design's buttons: white text on the window's blue.
const char* const ButtonStyle
    = "QPushButton { color: white; border: 1px solid #1f2b45; border-radius: 6px; padding: 4px 14px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6d81ab, stop:0.48 #43588a,"
      " stop:0.52 #34487a, stop:1 #2b3c66); }"
      "QPushButton:hover { border-color: #aeb9d6; }"
      "QPushButton:pressed { background: #2b3c66; }";

// The header picture at index 1 marks the sorted column. The state pictures are indexed by
// AuthorisedCounterRows::PictureOf, in the order unauthorised, authorised, blacklisted.
const char* const HeaderPictures[] = { "auth-header", "auth-header-sorted" };
const char* const StatePictures[] = { "auth-unauthorised", "auth-authorised", "auth-blacklisted" };

// The grid's font: Verdana at 10 points, as the window's own resolution gives it.
QFont cellFont(bool bold)
{
    QFont font(pelm::mapFontFamily(QStringLiteral("Verdana")));
    font.setPointSize(10);
    font.setBold(bold);
    return font;
}

} // namespace

TAuthorisedDevicesForm::TAuthorisedDevicesForm(QWidget* parent)
    : QDialog(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    // The controls come first, because FormCreate places and lowers BackgroundImage.
    buildControls();
    FormCreate();

    // The counter list is always loaded through this model, whatever General/Handler says.
    SiteModel = std::make_unique<DBConfigurationClass>(pelm::programFolder());
    GridColour = DefaultGridColour;
    // General/Handler is read once: the storage object stays the one of the window's making.
    HandlerType = StorageFactory::ReadHandler(pelm::programFolder(), StorageFactory::NoStorage);
    QString ignored;
    // Any reason the storage object could not be built is dropped here.
    DataHandler = StorageFactory::Create(HandlerType, pelm::programFolder(), ApplicationType::PelmView, ignored);

    // The dialog does not ask before overwriting an existing file.
    ChooseSaveFile = [this](const QString& defaultName) {
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("Save List"), defaultName, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
    };
    ShowWarning = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("PelmView"), text, QMessageBox::Ok);
    };
    // The window is published last, once it is fully built.
    AuthorisedDevicesForm = this;
}

TAuthorisedDevicesForm::~TAuthorisedDevicesForm()
{
    // Another window may have taken the global pointer since this one was made; it is then left
    // alone.
    if (AuthorisedDevicesForm == this)
        AuthorisedDevicesForm = nullptr;
    // The grid reads the rows while it lives.
    PhyiscalDevicesStringGrid->setModel(nullptr);
    SiteModel.reset();
    ClearClients();
    ClearRows();
    DataHandler.reset();
}

void TAuthorisedDevicesForm::buildControls()
{
    setObjectName(QStringLiteral("AuthorisedDevicesForm"));
    setWindowTitle(QStringLiteral("Authorised Counters"));
    setModal(false);
    setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));

    // The picture lists must be filled before the grid first paints, because DrawCell indexes
    // them.
    for (const char* name : HeaderPictures)
        ColHeaderImageList.append(pelm::shellPicture(QString::fromLatin1(name), HeaderPictureSize));
    for (const char* name : StatePictures)
        AutchorisedCheckboxImageList.append(pelm::shellPicture(QString::fromLatin1(name), StatePictureSize));

    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    shellwin::setBackground(Panel1, PanelColour);

    // The model is built on Rows, so every rebuild of Rows must be followed by SetGridRowCount and
    // Reset.
    m_model = new AuthorisedCountersGridModel(Rows, this);
    PhyiscalDevicesStringGrid = new QTableView(Panel1);
    PhyiscalDevicesStringGrid->setObjectName(QStringLiteral("PhyiscalDevicesStringGrid"));
    // One drawing function serves both the header and the cells. Grid row 0 is the header, and
    // data rows start at 1, the same numbering the mouse handler uses.
    auto draw = [this](QPainter* painter, const QRect& rect, int column, int gridRow) {
        PhyiscalDevicesStringGridDrawCell(painter, rect, column, gridRow);
    };
    auto* header = new OwnerDrawnGridHeader(draw, PhyiscalDevicesStringGrid);
    PhyiscalDevicesStringGrid->setHorizontalHeader(header);
    PhyiscalDevicesStringGrid->setItemDelegate(new OwnerDrawnGridDelegate(draw, PhyiscalDevicesStringGrid));
    PhyiscalDevicesStringGrid->setModel(m_model);
    PhyiscalDevicesStringGrid->verticalHeader()->hide();
    PhyiscalDevicesStringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header uses the same fixed height as the rows, so the grid rows all line up.
    PhyiscalDevicesStringGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    PhyiscalDevicesStringGrid->verticalHeader()->setMinimumSectionSize(RowHeight);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Sorting is done through the event filter on the header's viewport, not through Qt's section
    // clicks.
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setFixedHeight(RowHeight);
    header->setMinimumSectionSize(8);
    // Each column's starting width comes from the AuthorisedCounterRows column table.
    for (int column = 0; column < AuthorisedCounterRows::ColumnCount; ++column)
        header->resizeSection(column, AuthorisedCounterRows::Columns()[column].Width);
    PhyiscalDevicesStringGrid->setShowGrid(true);
    PhyiscalDevicesStringGrid->setStyleSheet(
        QStringLiteral("QTableView { gridline-color: #c0c0c0; background: white; }"));
    PhyiscalDevicesStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid keeps no selection; the row a menu acts on is held in SelectedRow.
    PhyiscalDevicesStringGrid->setSelectionMode(QAbstractItemView::NoSelection);
    PhyiscalDevicesStringGrid->setFocusPolicy(Qt::StrongFocus);
    PhyiscalDevicesStringGrid->setWordWrap(false);
    // Presses on the cells and on the header both reach eventFilter through these filters.
    PhyiscalDevicesStringGrid->viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);

    TotalsPanel = new QLabel(Panel1);
    TotalsPanel->setObjectName(QStringLiteral("TotalsPanel"));
    TotalsPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TotalsPanel->setAutoFillBackground(true);
    QPalette totalsPalette = TotalsPanel->palette();
    totalsPalette.setColor(QPalette::Window, Qt::white);
    totalsPalette.setColor(QPalette::WindowText, Qt::black);
    TotalsPanel->setPalette(totalsPalette);
    TotalsPanel->setMinimumHeight(28);
    TotalsPanel->setContentsMargins(4, 0, 4, 0);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    panelLayout->setSpacing(6);
    panelLayout->addWidget(PhyiscalDevicesStringGrid, 1);
    panelLayout->addWidget(TotalsPanel);

    auto makeButton = [this](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setStyleSheet(QLatin1String(ButtonStyle));
        button->setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
        // With auto-default off, pressing Enter in the window clicks none of these buttons.
        button->setAutoDefault(false);
        button->setMinimumSize(100, 34);
        return button;
    };
    RefreshAdvGlassButton = makeButton("RefreshAdvGlassButton", QStringLiteral("Refresh"));
    ExportListAdvGlassButton = makeButton("ExportListAdvGlassButton", QStringLiteral("Export List"));
    CancelAdvGlassButton = makeButton("CancelAdvGlassButton", QStringLiteral("Cancel"));
    ApplyAdvGlassButton = makeButton("ApplyAdvGlassButton", QStringLiteral("Apply"));
    OkAdvGlassButton = makeButton("OkAdvGlassButton", QStringLiteral("OK"));
    // Cancel and Apply stay in the layout and get their captions, but are never shown.
    CancelAdvGlassButton->hide();
    ApplyAdvGlassButton->hide();

    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(8, 8, 8, 8);
    bottomRow->addWidget(RefreshAdvGlassButton);
    bottomRow->addWidget(ExportListAdvGlassButton);
    bottomRow->addStretch(1);
    bottomRow->addWidget(CancelAdvGlassButton);
    bottomRow->addWidget(ApplyAdvGlassButton);
    bottomRow->addWidget(OkAdvGlassButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addLayout(bottomRow);

    buildMenus();

    connect(RefreshAdvGlassButton, &QPushButton::clicked, this, &TAuthorisedDevicesForm::RefreshAdvGlassButtonClick);
    connect(
        ExportListAdvGlassButton, &QPushButton::clicked, this, &TAuthorisedDevicesForm::ExportListAdvGlassButtonClick);
    connect(CancelAdvGlassButton, &QPushButton::clicked, this, &TAuthorisedDevicesForm::CancelAdvGlassButtonClick);
    connect(ApplyAdvGlassButton, &QPushButton::clicked, this, &TAuthorisedDevicesForm::ApplyAdvGlassButtonClick);
    connect(OkAdvGlassButton, &QPushButton::clicked, this, &TAuthorisedDevicesForm::OkAdvGlassButtonClick);

    resize(1008, 422);
    // Each dimension is at least 633 by 355, or the layout's minimum when that is larger.
    setMinimumSize(QSize(633, 355).expandedTo(layout->minimumSize()));
}

void TAuthorisedDevicesForm::buildMenus()
{
    // Connects each menu item to its handler and returns the action, so its enabled state can be
    // set later.
    auto addItem
        = [this](QMenu* menu, const char* name, const QString& caption, void (TAuthorisedDevicesForm::*slot)()) {
              QAction* action = menu->addAction(caption);
              action->setObjectName(QLatin1String(name));
              connect(action, &QAction::triggered, this, slot);
              return action;
          };
    StringGridPopupMenu = new QMenu(this);
    StringGridPopupMenu->setObjectName(QStringLiteral("StringGridPopupMenu"));
    BlacklistCounterMenuItem = addItem(StringGridPopupMenu, "BlacklistCounterMenuItem",
        QStringLiteral("Blacklist this counter"), &TAuthorisedDevicesForm::BlacklistCounterMenuItemClick);
    Unblackslistthiscounter1 = addItem(StringGridPopupMenu, "Unblackslistthiscounter1",
        QStringLiteral("Un-blackslist this counter"), &TAuthorisedDevicesForm::Unblackslistthiscounter1Click);
    BlacklistAllCountersInSite1 = addItem(StringGridPopupMenu, "BlacklistAllCountersInSite1",
        QStringLiteral("Blacklist all counters in site"), &TAuthorisedDevicesForm::BlacklistAllCountersInSite1Click);
    Unblacklistallcountersinsite1 = addItem(StringGridPopupMenu, "Unblacklistallcountersinsite1",
        QStringLiteral("Un-blacklist all counters in site"),
        &TAuthorisedDevicesForm::Unblacklistallcountersinsite1Click);
    BlacklistEverything1 = addItem(StringGridPopupMenu, "BlacklistEverything1", QStringLiteral("Blacklist Everything"),
        &TAuthorisedDevicesForm::BlacklistEverything1Click);
    Unblacklistallcounters1 = addItem(StringGridPopupMenu, "Unblacklistallcounters1",
        QStringLiteral("Un-blacklist all counters"), &TAuthorisedDevicesForm::Unblacklistallcounters1Click);
    DeactivateAllDevicesMenuItem = addItem(StringGridPopupMenu, "DeactivateAllDevicesMenuItem",
        QStringLiteral("Deactivate all devices for this counter"),
        &TAuthorisedDevicesForm::DeactivateAllDevicesMenuItemClick);

    ExportPopupMenu = new QMenu(this);
    ExportPopupMenu->setObjectName(QStringLiteral("ExportPopupMenu"));
    ExportCSVTable1 = addItem(ExportPopupMenu, "ExportCSVTable1", QStringLiteral("Export CSV Table"),
        &TAuthorisedDevicesForm::ExportCSVTable1Click);
    ExportMALXML1 = addItem(ExportPopupMenu, "ExportMALXML1", QStringLiteral("Export MAL XML"),
        &TAuthorisedDevicesForm::ExportMALXML1Click);
}

void TAuthorisedDevicesForm::FormCreate()
{
    // The style's colour is used when it has one; otherwise the built-in default applies.
    shellwin::setBackground(this,
        PelmStyleClass::GetInstance()->GetColour(QStringLiteral("DefaultBackgroundColour"), DefaultBackgroundColour));
    // When there is no main window yet, the label is left as it is.
    showMainWindowBackground(BackgroundImage);
    BackgroundImage->setGeometry(rect());
    // Lowered so every other control is drawn above the picture; resizeEvent keeps it covering the
    // whole window.
    BackgroundImage->lower();
}

void TAuthorisedDevicesForm::FormShow()
{
    // Runs on every show, so a language or style change made while the window was hidden takes
    // effect here.
    ApplyLanguage();
    GridColour = PelmStyleClass::GetInstance()->GetColour(QStringLiteral("AuthFormGridColour"), DefaultGridColour);
    // A repaint makes the shaded rows take the colour that was just read.
    PhyiscalDevicesStringGrid->viewport()->update();
}

void TAuthorisedDevicesForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TAuthorisedDevicesForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    BackgroundImage->setGeometry(rect());
}

void TAuthorisedDevicesForm::ApplyLanguage()
{
    using shellwin::translate;
    // Each caption pairs a text number with the English text used when that number has no
    // translation.
    setWindowTitle(translate(3101, QStringLiteral("Authorised Counters")));
    RefreshAdvGlassButton->setText(translate(2914, QStringLiteral("Refresh")));
    ExportListAdvGlassButton->setText(translate(3102, QStringLiteral("Export List")));
    CancelAdvGlassButton->setText(translate(2202, QStringLiteral("Cancel")));
    ApplyAdvGlassButton->setText(translate(2240, QStringLiteral("Apply")));
    OkAdvGlassButton->setText(translate(2201, QStringLiteral("OK")));
    DeactivateAllDevicesMenuItem->setText(translate(3107, QStringLiteral("Deactivate all devices for this counter")));
    // Translated captions can be longer than the English ones; a button is never narrower than 100
    // pixels.
    for (QPushButton* button : { RefreshAdvGlassButton, ExportListAdvGlassButton, CancelAdvGlassButton,
             ApplyAdvGlassButton, OkAdvGlassButton })
        button->setMinimumWidth(std::max(100, button->sizeHint().width()));
}

void TAuthorisedDevicesForm::ShowCounters()
{
    // Without a database there is no list: the error box has said why, and an empty window would only
    // suggest that no counter exists. A window already open stays, with its Refresh button.
    if (!RefreshCounters() && !isVisible())
        return;
    show();
    raise();
    activateWindow();
}

int TAuthorisedDevicesForm::GridRowCount() const { return m_model->GridRowCount(); }

void TAuthorisedDevicesForm::setGridRowCount(int count) { m_model->SetGridRowCount(count); }

void TAuthorisedDevicesForm::ClearClients() { Clients.clear(); }

void TAuthorisedDevicesForm::ClearRows()
{
    // The right-clicked row goes with its record.
    SelectedRow = nullptr;
    // SelectedRow is cleared first because it points into one of these records.
    Rows.clear();
}

bool TAuthorisedDevicesForm::RefreshCounters()
{
    // A refresh asked for while one waits on the database (from the event loop that serves the sensors meanwhile)
    // is the same refresh: the list it brings serves both.
    if (m_loading)
        return false;
    // A fresh list arrives in database order, so no header is drawn as sorted.
    SortColumn = -1;
    ClearClients();
    ClearRows();
    SelectedRow = nullptr;
    m_devicesRead = false;
    m_devicesProblem.clear();
    // Two grid rows means the header plus one row that is painted white, since DrawCell fills any
    // row beyond Rows.size() with white while the list loads.
    setGridRowCount(2);

    // The header texts are translated on every refresh, so they follow the current language.
    QStringList headers;
    for (const auto& column : AuthorisedCounterRows::Columns())
        headers.append(shellwin::translate(column.TextNumber, QString::fromLatin1(column.English)));
    m_model->SetHeaderTexts(headers);
    m_model->Reset();

    QString connectionString;
    QString errorText;
    bool settingsFailed = false;
    {
        // The settings object lives only inside this block; only the string, the failure flag and
        // the error text leave it.
        Configuration settings(ApplicationType::Global, pelm::programFolder());
        connectionString
            = settings.ReadString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), QString());
        LanguageManagerClass* language = shellwin::languageManager();
        settingsFailed = settings.Failed();
        // Only a failed read has a reason to give; otherwise the text stays empty, as the connection's own reason
        // is added to it (it used to read "Unknown ErrorTimeout expired").
        if (settingsFailed) {
            const EventErrorCode& error = settings.LastError();
            errorText = language ? language->TranslateFormat(error.code, QStringLiteral("Unknown Error"), error.message)
                                 : QStringLiteral("Unknown Error");
        }
    }

    // Outside texts (a settings error, a server's reason) go into {0} whole, whatever they hold.
    const auto fill = [](int number, const QString& english, const QString& argument) {
        return shellwin::translateFilled(number, english, { argument });
    };

    // This stays false when the settings fail or the string is empty, so ShowCounters does not
    // open a hidden window.
    bool connected = false;
    if (settingsFailed) {
        pelm::showErrorBox(
            this, fill(10602, QStringLiteral("Error obtaining the database connection string. {0}"), errorText));
    } else if (connectionString.isEmpty()) {
        // Without a connection string there is no list to show; the settings error text would be empty here
        // and read "Unknown Error", so the box says what the window needs instead. The list is read through the
        // window's own site model whatever General/Handler says, and that key moves every other window to
        // another store, so the advice leaves it alone.
        pelm::showErrorBox(this,
            fill(13002, QStringLiteral("Failed to connect to the database.\n{0}"),
                shellwin::translate(3109,
                    QStringLiteral("This window reads the list of counters from the database named by "
                                   "Database/ConnectionString in PelmGlobal.xml, and that setting is empty. It "
                                   "works with either store, so General/Handler need not change (it chooses where "
                                   "every window keeps its data); only blacklisting needs the SQL Server store."))));
    } else {
        int readResult = 0;
        QString devicesErrorText;
        connected = loadFromDatabase(connectionString, readResult, errorText, m_devicesRead, devicesErrorText);
        if (connected) {
            // A read result of 0 means the counters were read; any other value shows the read
            // failure with the collected error text.
            if (readResult == 0) {
                // Rows are only built from a list that was read in full; otherwise the grid keeps
                // its single white row.
                BuildRows(Clients);
                // The counters and their devices show all the same (they come with the counters), so only this
                // box tells the operator that deactivating them cannot work until a refresh reads the devices.
                if (!m_devicesRead) {
                    m_devicesProblem = devicesErrorText;
                    pelm::showErrorBox(this,
                        fill(14101,
                            QStringLiteral("Failed to read the devices from the database. The counters are listed, "
                                           "but their devices cannot be deactivated until a refresh reads them.\n{0}"),
                            devicesErrorText));
                }
            } else {
                pelm::showErrorBox(this,
                    fill(13001, QStringLiteral("Failed to read physical devices from the database.\n{0}"), errorText));
            }
        } else {
            pelm::showErrorBox(this, fill(13002, QStringLiteral("Failed to connect to the database.\n{0}"), errorText));
        }
    }
    // This runs on every path. After a failed connection Clients was cleared above, so all three
    // totals show 0.
    UpdateTotals();
    return connected;
}

bool TAuthorisedDevicesForm::loadFromDatabase(
    const QString& connectionString, int& readResult, QString& errorText, bool& devicesRead, QString& devicesErrorText)
{
    // The text is drawn while waiting, because the event loop keeps running during the worker's
    // reads.
    TotalsPanel->setText(
        QStringLiteral(" ") + shellwin::translate(14090, QStringLiteral("Connecting to the database...")));
    // The worker fills these by reference; they are only read after waitOffGuiThread returns, and
    // it waits until the worker has finished.
    DBPhysicalDevicesAuthorisedList clients;
    QString text;
    QString devicesText;
    bool connected = false;
    int read = 0;
    // The value -1 keeps devicesRead false unless ReadDBDevices actually ran and returned 0.
    int devices = -1;
    DBConfigurationClass* model = SiteModel.get();
    waitOffGuiThread([model, &connectionString, &clients, &text, &devicesText, &connected, &read, &devices] {
        connected = model->Load(connectionString, false, 0, text);
        if (!connected)
            return;
        // The list it fills is what deactivation looks devices up in; its own text, so that its reason is neither
        // lost under the counters' nor given as theirs.
        devices = model->ReadDBDevices(false, devicesText);
        // The counters are read after the devices, so a devices failure still leaves the counters
        // able to load.
        read = model->ReadPhysicalDevicesAuthorisation(clients, text);
    });
    // The text is appended to whatever errorText already holds, not put in its place.
    errorText += text;
    readResult = read;
    devicesRead = connected && devices == 0;
    devicesErrorText = devicesText;
    // Clients is only replaced on a connection; otherwise it stays as RefreshCounters cleared it.
    if (connected)
        Clients = std::move(clients);
    return connected;
}

void TAuthorisedDevicesForm::waitOffGuiThread(const std::function<void()>& work)
{
    // The database is reached from a worker thread: the GUI thread's event loop goes on serving the FTP server
    // and the MQTT broker, so a server that never answers holds no sensor back, only this window, for at most its
    // time-outs. Meanwhile the windows are drawn but take no input (no second click, no other action on the site
    // model the worker is using), as under a message box.
    m_loading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Capturing work by reference holds up only because this function waits for the worker before
    // it returns.
    QFuture<void> running = QtConcurrent::run([&work] { work(); });
    QEventLoop waiting;
    QFutureWatcher<void> watcher;
    connect(&watcher, &QFutureWatcher<void>::finished, &waiting, &QEventLoop::quit);
    watcher.setFuture(running);
    // When the worker has already finished, the loop is not entered at all.
    if (!running.isFinished())
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
    // The program may be ending, which ends every event loop: the worker still uses the window's site model.
    running.waitForFinished();
    QApplication::restoreOverrideCursor();
    // Cleared only after the worker has finished, so a refresh asked for meanwhile still returns
    // early.
    m_loading = false;
}

void TAuthorisedDevicesForm::BuildRows(DBPhysicalDevicesAuthorisedList& clients)
{
    ClearRows();
    Rows = AuthorisedCounterRows::Build(clients);
    // One grid row for each built row plus the header; for example, 3 rows give a count of 4.
    setGridRowCount(int(Rows.size()) + 1);
    m_model->Reset();
    PhyiscalDevicesStringGrid->viewport()->update();
    // The header is repainted too, because the sorted column's picture may have changed.
    PhyiscalDevicesStringGrid->horizontalHeader()->viewport()->update();
}

void TAuthorisedDevicesForm::UpdateTotals()
{
    using shellwin::translate;
    // Counted from Clients, not from the built rows. This gives, for example, " Authorised: 5
    // Unauthorised: 2     Blacklisted: 1".
    const AuthorisedCounterRows::Totals totals = AuthorisedCounterRows::Count(Clients);
    const QString gap = QStringLiteral("     ");
    TotalsPanel->setText(QStringLiteral(" ") + translate(3103, QStringLiteral("Authorised")) + QStringLiteral(": ")
        + QString::number(totals.Authorised) + gap + translate(3105, QStringLiteral("Unauthorised"))
        + QStringLiteral(": ") + QString::number(totals.Unauthorised) + gap
        + translate(3106, QStringLiteral("Blacklisted")) + QStringLiteral(": ") + QString::number(totals.Blacklisted));
}

// ---- The grid ----

void TAuthorisedDevicesForm::PhyiscalDevicesStringGridDrawCell(
    QPainter* painter, const QRect& rect, int column, int gridRow)
{
    painter->setPen(Qt::black);
    if (gridRow == 0) {
        painter->fillRect(rect, Qt::white);
        // SortColumn is -1 after a refresh, so every column then gets the unsorted picture.
        const int picture = column == SortColumn ? 1 : 0;
        if (picture < ColHeaderImageList.size())
            painter->drawPixmap(rect, ColHeaderImageList.at(picture));
        painter->setFont(cellFont(true));
        const QFontMetrics metrics(painter->font());
        // The text box starts 9 pixels above the cell's vertical middle, so a single line sits
        // roughly centred.
        const int top = rect.top() + rect.height() / 2 - 9;
        painter->drawText(QRect(rect.left() + 6, top, std::max(0, rect.width() - 6), rect.bottom() - top + 1),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_model->HeaderText(column));
        return;
    }

    painter->setFont(cellFont(false));
    // Rows beyond the list, or without a record, are painted plain white, like the placeholder row
    // shown while loading.
    if (gridRow > int(Rows.size()) || !Rows[gridRow - 1]) {
        painter->fillRect(rect, Qt::white);
        return;
    }
    const AuthorisedClientsTableClass& row = *Rows[gridRow - 1];
    painter->fillRect(rect, row.Shaded ? shellwin::storedColour(GridColour) : QColor(Qt::white));
    painter->setPen(shellwin::storedColour(SilverColour));
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    // Only the last grid row draws a bottom line; for example, with a count of 4 that is grid row
    // 3.
    if (gridRow == GridRowCount() - 1)
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->setPen(Qt::black);

    if (column == AuthorisedCounterRows::Authorised) {
        // Only a counter's first row shows the state picture; its other rows leave this column
        // blank.
        if (!row.FirstRow)
            return;
        const int picture = AuthorisedCounterRows::PictureOf(row);
        if (picture < AutchorisedCheckboxImageList.size()) {
            const QPixmap& pixmap = AutchorisedCheckboxImageList.at(picture);
            const QSize size = pixmap.deviceIndependentSize().toSize();
            painter->drawPixmap(
                QRect(
                    QPoint(rect.center().x() - size.width() / 2 + 1, rect.center().y() - size.height() / 2 + 1), size),
                pixmap);
        }
        return;
    }
    const QString text = AuthorisedCounterRows::CellText(row, column);
    if (text.isEmpty())
        return;
    // The clip trims 4 pixels on the right and 2 at the bottom, so long text stops short of the
    // next cell's grid line.
    const QRect clip(rect.left(), rect.top(), std::max(0, rect.width() - 4), std::max(0, rect.height() - 2));
    painter->setClipRect(clip);
    painter->drawText(QRect(rect.left() + 6, rect.top() + 3, std::max(0, clip.width() - 6), clip.height() - 3),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

bool TAuthorisedDevicesForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint position = mouse->position().toPoint();
        QHeaderView* header = PhyiscalDevicesStringGrid->horizontalHeader();
        // A header press is passed on as grid row 0; the column is -1 when the press falls outside
        // every section.
        if (watched == header->viewport()) {
            PhyiscalDevicesStringGridMouseDown(
                mouse->button(), header->logicalIndexAt(position), 0, mouse->globalPosition().toPoint());
        } else if (watched == PhyiscalDevicesStringGrid->viewport()) {
            const QModelIndex index = PhyiscalDevicesStringGrid->indexAt(position);
            // A press below the last row has no valid index and is passed on as row -1, which the
            // handler ignores.
            PhyiscalDevicesStringGridMouseDown(mouse->button(), PhyiscalDevicesStringGrid->columnAt(position.x()),
                index.isValid() ? index.row() + 1 : -1, mouse->globalPosition().toPoint());
        }
    }
    // The press is always passed on as well, so the grid still handles it.
    return QDialog::eventFilter(watched, event);
}

void TAuthorisedDevicesForm::PhyiscalDevicesStringGridMouseDown(
    Qt::MouseButton button, int column, int gridRow, const QPoint& globalPos)
{
    // Every press forgets the previous row, so the menu items only act on the row of this right
    // press.
    SelectedRow = nullptr;
    if (button == Qt::LeftButton && gridRow == 0) {
        if (column < 0 || column >= AuthorisedCounterRows::ColumnCount)
            return;
        SortColumn = column;
        // Clients is sorted in place and the rows are rebuilt from it, which also clears
        // SelectedRow.
        AuthorisedCounterRows::Sort(Clients, column);
        BuildRows(Clients);
        return;
    }
    if (button != Qt::RightButton || gridRow < 1 || gridRow > int(Rows.size()) || !Rows[gridRow - 1])
        return;
    AuthorisedClientsTableClass* row = Rows[gridRow - 1].get();
    // Deactivation needs a device ID; of the two single-counter blacklist items, only the one that
    // matches the row's state is enabled.
    DeactivateAllDevicesMenuItem->setEnabled(!row->DeviceID.isEmpty());
    BlacklistCounterMenuItem->setEnabled(!row->ClientBlacklisted);
    Unblackslistthiscounter1->setEnabled(row->ClientBlacklisted);
    SelectedRow = row;
    StringGridPopupMenu->popup(globalPos);
}

// The window is hidden, not closed, so it stays ready for the next ShowCounters.
void TAuthorisedDevicesForm::OkAdvGlassButtonClick() { hide(); }

void TAuthorisedDevicesForm::CancelAdvGlassButtonClick() { hide(); }

void TAuthorisedDevicesForm::RefreshAdvGlassButtonClick() { RefreshCounters(); }

void TAuthorisedDevicesForm::ExportListAdvGlassButtonClick()
{
    // The export menu opens under the button's bottom-left corner.
    ExportPopupMenu->popup(ExportListAdvGlassButton->mapToGlobal(ExportListAdvGlassButton->rect().bottomLeft()));
}
