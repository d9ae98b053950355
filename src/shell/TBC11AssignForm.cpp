/*
 * A modal dialog that assigns store ids to up to four directions of one counter. LoadDirections
 * fills the pages from the caller's list, which the dialog borrows only until it closes. OK trims
 * and checks every active page and builds a fresh list aside. It writes the changed and added
 * directions to the collection configuration, then has a BC11Class engine reload its devices and
 * send each direction a placeholder record so the store learns it, and removes the placeholder's
 * archive. Only after that is the fresh list swapped into the caller's list. Key and focus events
 * on the first page's edits, caught in eventFilter, copy its site id and site name to empty pages
 * and let Enter act as OK.
 */
#include "shell/TBC11AssignForm.h"

#include "collection/BC11Class.h"
#include "collection/CounterIdCheck.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/ArchiveLock.h"
#include "core/Configuration.h"
#include "core/NameTables.h"
#include "core/PelmStyleClass.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "shell/TAIOViewForm.h"
#include "storage/GlobalSettings.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

// The single instance. The constructor sets it, and the destructor clears it only while it still
// points at this window.
TBC11AssignForm* BC11AssignForm = nullptr;

namespace {

// Used when the style holds no DefaultBackgroundColour entry.
constexpr int DefaultBackgroundColour = 7358775;
// One page per direction. Directions past the fourth in a loaded list are not shown, and the list
// swapped in after OK holds only the pages' directions.
constexpr int PageCount = 4;
// The placeholder count that makes the store learn a direction lies in January 2000, a month no counter
// reports; its month archive is removed again once the store has learnt the direction.
constexpr int RecordsPerMessage = 10;
// The placeholder record spans 900 seconds, from its start to its end.
constexpr int64_t PlaceholderStartUnix = 946684800;
constexpr int64_t PlaceholderEndUnix = 946685700;

struct Interval {
    const char* text;
    int seconds;
};
// The combo box lists these entries in this order, so a combo index is an index into this table;
// IntervalSeconds and IntervalIndex convert both ways.
constexpr Interval Intervals[] = {
    { "1 minute", 60 },
    { "5 minutes", 300 },
    { "10 minutes", 600 },
    { "15 minutes", 900 },
    { "20 minutes", 1200 },
    { "30 minutes", 1800 },
    { "60 minutes", 3600 },
};

// This single text is shown whenever any active page fails pagePasses; it does not say which page
// failed.
const QString RefusedText = QStringLiteral("A valid Pelm Site ID, Device ID, Zone ID, Site Name and Entrance Name must "
                                           "be supplied for all active directions.");

// For example, ("Direction", 2, "TabSheet") gives "Direction2TabSheet".
QString pageName(const char* stem, int number, const char* kind)
{
    return QLatin1String(stem) + QString::number(number) + QLatin1String(kind);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// The counter's own ids are shown, not edited: cream, grey, and passed over by the Tab key.
QLineEdit* makeReadOnly(QWidget* parent, const char* name)
{
    QLineEdit* edit = makeEdit(parent, QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QColor(255, 251, 240));
    palette.setColor(QPalette::Text, QColor(128, 128, 128));
    edit->setPalette(palette);
    return edit;
}

QSpinBox* makeColumnSpin(QWidget* parent, const QString& name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // Columns run from 1 to 8. ClearDirections gives page n columns 2n-1 and 2n, so page 4 starts
    // with 7 and 8.
    spin->setRange(1, 8);
    spin->setMinimumWidth(64);
    return spin;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Enter ends the dialog only through the key handling of the id edits, never through a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Returns the single character at index, or an empty string when the text is shorter. It is used
// to split a two-letter zone id.
QString charAt(const QString& text, int index) { return index < text.size() ? text.mid(index, 1) : QString(); }

// A typed id forms the store's folder names, as typed and upper-cased.
bool isUsableId(const QString& id)
{
    return pelm::isPathSafeCounterId(id) && pelm::isPathSafeCounterId(pelm::upperFull(id));
}

// A two-channel record whose first row holds zero counts, with type letter "g". Sending it
// announces the direction to the store without adding any real counts.
Brindlecot::TemporaryCountClass placeholderRecord()
{
    Brindlecot::TemporaryCountClass record;
    record.StartDateTime = pelm::DateTime::fromUnixTime(PlaceholderStartUnix);
    record.StartUnixTime = PlaceholderStartUnix;
    record.EndDateTime = pelm::DateTime::fromUnixTime(PlaceholderEndUnix);
    record.EndUnixTime = PlaceholderEndUnix;
    record.ChannelCount = 2;
    record.Counts[0][0] = 0;
    record.Counts[0][1] = 0;
    record.HasCounts = true;
    record.TypeLetter = QStringLiteral("g");
    return record;
}

// The January 2000 archive that the placeholder made in the file store, under the configured data path.
void removePlaceholderArchive(const BC11ItemClass& direction)
{
    const QString site = direction.PelmSiteID;
    const QString device = direction.PelmDeviceID;
    // Ids that fail the store's id check are never built into a path, so nothing is removed for
    // them.
    if (!isUsableId(site) || !isUsableId(device))
        return;
    // For site S1 and device D3 this gives "<data path>Data/S1/D3/200001-S1-D3.zip". The stored,
    // upper-cased ids are used.
    const QString path = pelm::readDataPath(QString()) + QStringLiteral("Data/") + site + QLatin1Char('/') + device
        + QStringLiteral("/200001-") + site + QLatin1Char('-') + device + QStringLiteral(".zip");
    if (!QFile::exists(path))
        return;
    // The import thread may be storing into the same folder; the archive is removed under its lock.
    ArchiveLock lock(path);
    // When the lock cannot be taken, the archive is left where it is.
    if (lock.owned())
        QFile::remove(path);
}

} // namespace

TBC11AssignForm::TBC11AssignForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("BC11AssignForm"));
    // Until LoadDirections runs, every page is cleared and inactive.
    setWindowTitle(QStringLiteral("Optex Dizuruz Assign IDs"));
    setModal(true);
    setFont(shellwin::windowFont());

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("BackgroundImage"));
    m_background->setScaledContents(true);

    auto* layout = new QVBoxLayout(this);
    m_pageControl = new QTabWidget(this);
    m_pageControl->setObjectName(QStringLiteral("PageControl1"));
    for (int n = 1; n <= PageCount; ++n) {
        QWidget* sheet = buildPage(n, m_pages[size_t(n - 1)]);
        m_pageControl->addTab(sheet, QStringLiteral("Direction %1").arg(n));
    }
    layout->addWidget(m_pageControl, 1);

    auto* common = new QGridLayout();
    common->setColumnStretch(1, 1);
    common->setColumnStretch(3, 1);
    m_interval = new QComboBox(this);
    m_interval->setObjectName(QStringLiteral("DefaultDataIntervalComboBox"));
    for (const Interval& interval : Intervals)
        m_interval->addItem(QLatin1String(interval.text));
    common->addWidget(
        makeLabel(this, QStringLiteral("DefaultDataIntervalLabel"), QStringLiteral("Default data interval")), 0, 0);
    common->addWidget(m_interval, 0, 1);
    m_bc11SiteId = makeReadOnly(this, "BC11SiteIDEdit");
    m_bc11DeviceId = makeReadOnly(this, "BC11DeviceIDEdit");
    m_serialNumber = makeReadOnly(this, "SerialNumberEdit");
    m_fileName = makeReadOnly(this, "FilenameEdit");
    common->addWidget(makeLabel(this, QStringLiteral("BC11SiteIDLabel"), QStringLiteral("Optex Site ID")), 1, 0);
    common->addWidget(m_bc11SiteId, 1, 1);
    common->addWidget(makeLabel(this, QStringLiteral("BC11DeviceIDLabel"), QStringLiteral("Optex Device ID")), 1, 2);
    common->addWidget(m_bc11DeviceId, 1, 3);
    common->addWidget(makeLabel(this, QStringLiteral("SerialNumberLabel"), QStringLiteral("Serial Number")), 2, 0);
    common->addWidget(m_serialNumber, 2, 1, 1, 3);
    common->addWidget(makeLabel(this, QStringLiteral("FilenameLabel"), QStringLiteral("Filename")), 3, 0);
    common->addWidget(m_fileName, 3, 1, 1, 3);
    layout->addLayout(common);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok = makeButton(this, "OkAdvGlassButton", QStringLiteral("OK"));
    m_cancel = makeButton(this, "CancelAdvGlassButton", QStringLiteral("Cancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &TBC11AssignForm::OkAdvGlassButtonClick);
    connect(m_cancel, &QPushButton::clicked, this, &TBC11AssignForm::CancelAdvGlassButtonClick);

    // The default warning is a box with one OK button under the window's title. The member can be
    // replaced with another handler.
    ShowWarning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok); };

    // FormCreate sets the palettes of the page control, combo box and buttons, so it must run
    // after they are made. ClearDirections needs every page's widgets.
    FormCreate();
    ClearDirections();
    // The width is fixed. The minimum height comes from the finished layout's size hint, so the
    // window can grow taller but never shorter than its contents.
    setFixedWidth(500);
    resize(500, 532);
    setMinimumHeight(sizeHint().height());
    BC11AssignForm = this;
}

TBC11AssignForm::~TBC11AssignForm()
{
    if (BC11AssignForm == this)
        BC11AssignForm = nullptr;
}

// Fills page with the pointers to its widgets, in rows: Active, site id, device id, the two zones,
// site name, entrance name, then the in and out columns.
QWidget* TBC11AssignForm::buildPage(int number, DirectionPage& page)
{
    auto* sheet = new QWidget(m_pageControl);
    sheet->setObjectName(pageName("Direction", number, "TabSheet"));
    auto* grid = new QGridLayout(sheet);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    page.Active = new QCheckBox(QStringLiteral("Active"), sheet);
    page.Active->setObjectName(pageName("ActiveDirection", number, "CheckBox"));
    page.SiteID = makeEdit(sheet, pageName("PelmSiteIDDirection", number, "Edit"));
    page.DeviceID = makeEdit(sheet, pageName("PelmDeviceIDDirection", number, "Edit"));
    page.FromZone = makeEdit(sheet, pageName("PelmFromZoneDirection", number, "Edit"));
    page.ToZone = makeEdit(sheet, pageName("PelmToZoneDirection", number, "Edit"));
    page.SiteName = makeEdit(sheet, pageName("PelmSiteNameDirection", number, "Edit"));
    page.EntranceName = makeEdit(sheet, pageName("PelmEntranceNameDirection", number, "Edit"));
    page.InCol = makeColumnSpin(sheet, pageName("InColSpinDirection", number, "Edit"));
    page.OutCol = makeColumnSpin(sheet, pageName("OutColSpinDirection", number, "Edit"));
    // Each zone edit holds one character, and pagePasses requires exactly one.
    for (QLineEdit* zone : { page.FromZone, page.ToZone }) {
        zone->setMaxLength(1);
        zone->setMaximumWidth(40);
    }

    int row = 0;
    grid->addWidget(page.Active, row++, 0, 1, 2);
    const auto addField = [&](const char* label, const QString& text, QWidget* field) {
        grid->addWidget(makeLabel(sheet, pageName(label, number, "Label"), text), row, 0);
        grid->addWidget(field, row, 1, 1, 3);
        ++row;
    };
    addField("PelmSiteIDDirection", QStringLiteral("Pelm Site ID"), page.SiteID);
    addField("PelmDeviceIDDirection", QStringLiteral("Pelm Device ID"), page.DeviceID);

    grid->addWidget(
        makeLabel(sheet, pageName("PelmZoneIDDirection", number, "Label"), QStringLiteral("Pelm Zone ID")), row, 0);
    auto* zones = new QHBoxLayout();
    zones->addWidget(makeLabel(sheet, pageName("FromZoneDirection", number, "Label"), QStringLiteral("From Zone")));
    zones->addWidget(page.FromZone);
    zones->addSpacing(16);
    zones->addWidget(makeLabel(sheet, pageName("ToZoneDirection", number, "Label"), QStringLiteral("To Zone")));
    zones->addWidget(page.ToZone);
    zones->addStretch(1);
    grid->addLayout(zones, row++, 1, 1, 3);

    addField("PelmSiteNameDirection", QStringLiteral("Pelm Site Name"), page.SiteName);
    addField("PelmEntranceNameDirection", QStringLiteral("Pelm Entrance Name"), page.EntranceName);

    grid->addWidget(
        makeLabel(sheet, pageName("InColDirection", number, "Label"), QStringLiteral("IN count column")), row, 0);
    grid->addWidget(page.InCol, row, 1, Qt::AlignLeft);
    grid->addWidget(
        makeLabel(sheet, pageName("OutColDirection", number, "Label"), QStringLiteral("OUT count column")), row, 2);
    grid->addWidget(page.OutCol, row, 3, Qt::AlignLeft);
    ++row;
    grid->setRowStretch(row, 1);

    // On every page the id and zone edits are watched, so Enter in any of them acts as OK. Only
    // the first page's site name is watched as well, for copying on focus loss; eventFilter keeps
    // Enter from acting as OK there. The other site names and all entrance names are not watched.
    for (QLineEdit* edit : { page.SiteID, page.DeviceID, page.FromZone, page.ToZone })
        edit->installEventFilter(this);
    if (number == 1) {
        page.SiteName->installEventFilter(this);
    }
    return sheet;
}

void TBC11AssignForm::FormCreate()
{
    // The window's colour comes from the style, and its labels get white text on top of it.
    const int colour
        = PelmStyleClass::GetInstance()->GetColour(QStringLiteral("DefaultBackgroundColour"), DefaultBackgroundColour);
    shellwin::setBackground(this, colour);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    // The pages and the buttons keep the light look of the system; only the labels of the common part
    // stand on the window's colour.
    const QPalette system = QApplication::palette();
    QPalette light = system;
    // Setting each role to the system colour it already has marks that role as set in the copy.
    // The page control, combo box and buttons then keep the system colours instead of taking the
    // window's colour and white text.
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
             QPalette::Button, QPalette::ButtonText })
        light.setColor(role, system.color(role));
    m_pageControl->setPalette(light);
    m_interval->setPalette(light);
    m_ok->setPalette(light);
    m_cancel->setPalette(light);
    showMainWindowBackground(m_background);
    // The background image is placed behind every other child so it does not cover the controls.
    m_background->lower();
}

int TBC11AssignForm::IntervalSeconds(int index)
{
    // An index outside the table, such as -1 when the combo box has no selection, gives 60
    // seconds.
    if (index < 0 || index >= int(std::size(Intervals)))
        return 60;
    return Intervals[index].seconds;
}

int TBC11AssignForm::IntervalIndex(int seconds)
{
    // Seconds missing from the table, such as 120, give index 0, the one-minute entry.
    for (int i = 0; i < int(std::size(Intervals)); ++i) {
        if (Intervals[i].seconds == seconds)
            return i;
    }
    return 0;
}

void TBC11AssignForm::ClearDirections()
{
    for (int n = 1; n <= PageCount; ++n) {
        DirectionPage& page = m_pages[size_t(n - 1)];
        // Every page starts unchecked, so a page that LoadDirections does not fill stays inactive
        // and OK skips it.
        page.Active->setChecked(false);
        for (QLineEdit* edit :
            { page.SiteID, page.DeviceID, page.FromZone, page.ToZone, page.SiteName, page.EntranceName })
            edit->clear();
        page.InCol->setValue(2 * n - 1);
        page.OutCol->setValue(2 * n);
    }
    m_interval->setCurrentIndex(0);
    for (QLineEdit* edit : { m_bc11SiteId, m_bc11DeviceId, m_serialNumber, m_fileName })
        edit->clear();
}

void TBC11AssignForm::LoadDirections(BC11ItemList& directions)
{
    // The list is kept by address until done. OK reads it and swaps the new directions into it.
    m_directions = &directions;
    ClearDirections();
    for (size_t k = 0; k < directions.size() && k < size_t(PageCount); ++k) {
        const BC11ItemClass& direction = *directions[k];
        DirectionPage& page = m_pages[k];
        page.Active->setChecked(true);
        // A direction with no store ids yet starts from the counter's own ids.
        page.SiteID->setText(direction.PelmSiteID.isEmpty() ? direction.BC11SiteID : direction.PelmSiteID);
        page.DeviceID->setText(direction.PelmDeviceID.isEmpty() ? direction.BC11DeviceID : direction.PelmDeviceID);
        // A stored zone id lists the to-zone first: "AX" shows from-zone X and to-zone A, the same
        // order OK writes back. A direction without one starts at from X, to A.
        if (!direction.PelmZoneID.isEmpty()) {
            page.FromZone->setText(charAt(direction.PelmZoneID, 1));
            page.ToZone->setText(charAt(direction.PelmZoneID, 0));
        } else {
            page.FromZone->setText(QStringLiteral("X"));
            page.ToZone->setText(QStringLiteral("A"));
        }
        page.SiteName->setText(direction.PelmSiteName);
        page.EntranceName->setText(direction.PelmEntranceName);
        page.InCol->setValue(direction.BC11InCol);
        page.OutCol->setValue(direction.BC11OutCol);
        // The interval and the counter's own ids are read from the first direction only; OK writes
        // them into every direction.
        if (k == 0) {
            m_interval->setCurrentIndex(IntervalIndex(direction.DefaultDataIntervalSecs));
            m_bc11SiteId->setText(direction.BC11SiteID);
            m_bc11DeviceId->setText(direction.BC11DeviceID);
            m_serialNumber->setText(direction.BC11SerialNumber);
            m_fileName->setText(direction.FileName);
        }
    }
    m_pageControl->setCurrentIndex(0);
}

void TBC11AssignForm::PelmSiteIDDirection1EditExit()
{
    const QString text = m_pages[0].SiteID->text();
    // Only empty site ids on the other pages are filled, so ids already typed there are kept.
    for (size_t k = 1; k < m_pages.size(); ++k) {
        if (m_pages[k].SiteID->text().isEmpty())
            m_pages[k].SiteID->setText(text);
    }
}

void TBC11AssignForm::PelmSiteNameDirection1EditExit()
{
    const QString text = m_pages[0].SiteName->text();
    for (size_t k = 1; k < m_pages.size(); ++k) {
        if (m_pages[k].SiteName->text().isEmpty())
            m_pages[k].SiteName->setText(text);
    }
}

bool TBC11AssignForm::pagePasses(const DirectionPage& page) const
{
    const QString siteId = page.SiteID->text();
    const QString deviceId = page.DeviceID->text();
    // Lengths of the texts with the blanks around them taken away (OK does that first), blanks inside
    // included. The ids also become folder names of the store, so they must pass its id check before they
    // are saved or sent.
    return siteId.size() >= 3 && deviceId.size() >= 2 && page.FromZone->text().size() == 1
        && page.ToZone->text().size() == 1 && !page.SiteName->text().isEmpty() && !page.EntranceName->text().isEmpty()
        && isUsableId(siteId) && isUsableId(deviceId);
}

void TBC11AssignForm::OkAdvGlassButtonClick()
{
    BC11ItemList& loaded = *m_directions;
    // Page n came from loaded[n] only while n is below this count. Pages at or past it are new
    // directions.
    const int loadedCount = int(std::min<size_t>(loaded.size(), size_t(PageCount)));
    const int interval = IntervalSeconds(m_interval->currentIndex());

    // The new directions are built aside: the caller's list is replaced only once the check passes, so a
    // second OK after a refused one still knows which pages came from stored directions.
    BC11ItemList fresh;
    std::vector<int> loadedIndex;
    bool refused = false;
    for (int n = 0; n < PageCount; ++n) {
        const DirectionPage& page = m_pages[size_t(n)];
        if (!page.Active->isChecked())
            continue;
        // A blank typed after "d3" would make a device "D3 " whose counts go to a folder of their own,
        // apart from those of D3.
        for (QLineEdit* edit :
            { page.SiteID, page.DeviceID, page.FromZone, page.ToZone, page.SiteName, page.EntranceName })
            edit->setText(edit->text().trimmed());
        if (!pagePasses(page)) {
            refused = true;
            continue;
        }
        auto direction = std::make_unique<BC11ItemClass>();
        direction->PelmSiteID = pelm::upperFull(page.SiteID->text());
        direction->PelmDeviceID = pelm::upperFull(page.DeviceID->text());
        // The zone id is the to-zone followed by the from-zone: from "x" and to "a" give "AX", the
        // form LoadDirections reads back.
        direction->PelmZoneID = pelm::upperFull(page.ToZone->text()) + pelm::upperFull(page.FromZone->text());
        direction->PelmSiteName = page.SiteName->text();
        direction->PelmEntranceName = page.EntranceName->text();
        direction->BC11InCol = page.InCol->value();
        direction->BC11OutCol = page.OutCol->value();
        direction->DefaultDataIntervalSecs = interval;
        direction->BC11SiteID = m_bc11SiteId->text();
        direction->BC11DeviceID = m_bc11DeviceId->text();
        direction->BC11SerialNumber = m_serialNumber->text();
        direction->FileName = m_fileName->text();
        // UniqueID joins the counter's own site and device ids, so every direction of one counter
        // gets the same value.
        direction->UniqueID = direction->BC11SiteID + direction->BC11DeviceID;
        direction->Stored = n < loadedCount;
        if (direction->Stored) {
            // What the page does not show stays as stored: the last data time and the schedule.
            const BC11ItemClass& from = *loaded[size_t(n)];
            direction->LastDataDate = from.LastDataDate;
            direction->LocalIPSchedule = from.LocalIPSchedule;
            direction->IPScheduleFrequency = from.IPScheduleFrequency;
            direction->DateConfigAdded = from.DateConfigAdded;
        }
        fresh.push_back(std::move(direction));
        // loadedIndex runs in step with fresh: for each fresh direction it holds the loaded
        // direction's index, or -1 for a new one.
        loadedIndex.push_back(n < loadedCount ? n : -1);
    }

    // When a page is refused, nothing is saved or sent, and the trimmed texts stay on the pages.
    if (refused) {
        const QString text = shellwin::translate(0, RefusedText);
        if (ShowWarning)
            ShowWarning(text);
        return;
    }

    try {
        BC11Class engine;
        QString failure;
        if (!saveDirections(fresh, loadedIndex, failure)) {
            // Nothing is announced to the store for directions the file does not hold; the caller keeps
            // its list, and the pages stay as typed for another try.
            pelm::showErrorBox(this,
                shellwin::fileNotWrittenText(
                    Configuration::SettingsFilePath(ApplicationType::Pull, pelm::programFolder()), failure));
            return;
        }
        // The engine learns the directions just saved, so the store is told every device of the counter.
        engine.ClearDevices();
        // LoadDevices reads the configuration that saveDirections has just written, so the engine
        // must be cleared and reloaded only after a successful save.
        engine.LoadDevices();
        sendPlaceholders(engine, fresh);
    } catch (const std::exception&) {
        // Announcing reports nothing to the operator; the engine writes its own events.
    }
    // The swap also happens when an exception was caught while announcing, because by then the
    // directions are already saved. accept then closes the dialog through done.
    loaded.swap(fresh);
    accept();
}

// Rewrites the changed directions first, then adds the new ones. A true answer from the manager
// means failure, and when the update fails the additions are not attempted.
bool TBC11AssignForm::saveDirections(BC11ItemList& fresh, const std::vector<int>& loadedIndex, QString& failure)
{
    BC11ItemList& loaded = *m_directions;
    std::vector<PelmCollectConfigManagerClass::BC11DeviceChange> changes;
    std::vector<BC11ItemClass*> added;
    for (size_t i = 0; i < fresh.size(); ++i) {
        // A page filled from a loaded direction rewrites the entry that direction was read from, found by
        // the columns it was read with: the page's own columns may have been changed.
        if (loadedIndex[i] >= 0)
            changes.push_back({ loaded[size_t(loadedIndex[i])].get(), fresh[i].get() });
        else
            added.push_back(fresh[i].get());
    }
    // The error is "<file name>|<reason>" after a failed save, the reason alone otherwise.
    const auto reasonOf = [](const PelmCollectConfigManagerClass& manager) {
        const QString message = manager.LastError().message;
        const qsizetype bar = message.indexOf(QLatin1Char('|'));
        return bar < 0 ? message : message.mid(bar + 1);
    };
    if (!changes.empty()) {
        PelmCollectConfigManagerClass manager;
        if (manager.UpdateBC11Devices(changes)) {
            failure = reasonOf(manager);
            return false;
        }
    }
    if (!added.empty()) {
        PelmCollectConfigManagerClass manager;
        if (manager.AddBC11Devices(added)) {
            failure = reasonOf(manager);
            return false;
        }
    }
    return true;
}

void TBC11AssignForm::sendPlaceholders(BC11Class& engine, BC11ItemList& fresh)
{
    // Each direction gets one placeholder queued and sent. Its counts are then cleared, so the
    // placeholder does not stay in the list that is swapped into the caller's.
    for (const auto& direction : fresh) {
        direction->PendingCounts.push_back(placeholderRecord());
        QString errorText;
        engine.SendCounts(*direction, RecordsPerMessage, errorText);
        direction->ClearCounts();
        // The placeholder's archive exists only once the store has brought its counts into it.
        if (engine.Storage)
            engine.Storage->CompactStoredCounts(errorText);
        removePlaceholderArchive(*direction);
    }
}

void TBC11AssignForm::CancelAdvGlassButtonClick() { reject(); }

// accept, reject and closing the window all end here, so the borrowed list is always let go.
void TBC11AssignForm::done(int result)
{
    // The caller's list is only borrowed for one showing.
    m_directions = &m_noDirections;
    QDialog::done(result);
}

// True means the key was used as OK and the event is consumed. Every other key is passed on.
bool TBC11AssignForm::PelmSiteIDDirection1EditKeyPress(QObject*, int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    OkAdvGlassButtonClick();
    return true;
}

bool TBC11AssignForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter in the first page's site name is passed on untouched, so it never acts as OK.
        if (watched != m_pages[0].SiteName && PelmSiteIDDirection1EditKeyPress(watched, key->key()))
            return true;
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == m_pages[0].SiteID)
            PelmSiteIDDirection1EditExit();
        else if (watched == m_pages[0].SiteName)
            PelmSiteNameDirection1EditExit();
    }
    // Every event except a consumed Enter reaches the base class, including the focus-out events
    // handled above.
    return QDialog::eventFilter(watched, event);
}

void TBC11AssignForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program moves the focus to the first page's site id; a spontaneous
    // one, such as a restore from minimised, leaves the focus where it was.
    if (!event->spontaneous())
        m_pages[0].SiteID->setFocus();
}

void TBC11AssignForm::resizeEvent(QResizeEvent* event)
{
    // The background label is kept covering the whole window at every size.
    m_background->setGeometry(rect());
    QDialog::resizeEvent(event);
}
