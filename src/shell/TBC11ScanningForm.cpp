/*
 * Lets the operator scan a folder for counter files, pick one counter's directions and map them,
 * and check the FTP server setting. Init and each scan reload the BC11Class engine owned in
 * m_counters, whose Directions list feeds the tree rows. Each row keeps the raw address of its
 * direction, so every path that drops or replaces directions clears the list first. A double-click
 * hands copies of one serial number's directions to the assignment dialog and swaps them into the
 * engine only after OK. The FTP button runs the FTP settings dialog and refreshes the status icon.
 */
#include "shell/TBC11ScanningForm.h"

#include "collection/BC11Class.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/FormatMessageText.h"
#include "core/LanguageManagerClass.h"
#include "platform/Paths.h"
#include "shell/TAIOViewForm.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TFtpConfigForm.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Set by the constructor; the destructor clears it only while it still points at that form, so a
// form built later is not unregistered by an older one's destruction.
TBC11ScanningForm* BC11ScanningForm = nullptr;

namespace {

// Background colours in the integer form shellwin::setBackground takes: DesignColour for the
// window, PanelColour for Panel1.
constexpr int DesignColour = 7358775;
constexpr int PanelColour = 15329769;
// Data role under which column 0 of each row keeps its direction's address as an integer.
constexpr int DirectionRole = Qt::UserRole + 1;

struct Column {
    const char* caption;
    int width;
};
// Order and count must match the setText indexes 0 to 7 in FillScanList; widths are pixels, and
// the last column stretches regardless.
constexpr Column Columns[] = {
    { "Pelm Site ID", 100 },
    { "Pelm Device ID", 115 },
    { "Pelm Zone ID", 110 },
    { "Pelm Site Name", 160 },
    { "Pelm Entrance Name", 160 },
    { "Optex Site ID", 100 },
    { "Optex Device ID", 115 },
    { "Optex Serial Number", 160 },
};

// Turns off autoDefault, so a button does not become the dialog's default merely by taking focus
// and Enter does not click it.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Auto-raised tool buttons stay flat until the pointer is over them.
QToolButton* makePictureButton(QWidget* parent, const char* name, const QIcon& icon, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

// Re-enables the scan's buttons however the scan ends.
class ButtonsDisabled {
public:
    // Disables every given widget at once; the destructor enables all of them again, even one that
    // was disabled before, whether the scope ends by return or by exception.
    explicit ButtonsDisabled(std::initializer_list<QWidget*> widgets)
        : m_widgets(widgets)
    {
        for (QWidget* widget : m_widgets)
            widget->setEnabled(false);
    }
    ~ButtonsDisabled()
    {
        for (QWidget* widget : m_widgets)
            widget->setEnabled(true);
    }
    // Copying is barred so only one object ever re-enables the widgets.
    ButtonsDisabled(const ButtonsDisabled&) = delete;
    ButtonsDisabled& operator=(const ButtonsDisabled&) = delete;

private:
    std::vector<QWidget*> m_widgets;
};

} // namespace

TBC11ScanningForm::TBC11ScanningForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("BC11ScanningForm"));
    setWindowTitle(QStringLiteral("Optex Scanning..."));
    setModal(true);
    setFont(shellwin::windowFont());

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("BackgroundImage"));
    m_background->setScaledContents(true);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("HeaderImage"));
    m_header->setScaledContents(true);
    m_header->setFixedHeight(56);
    // The header picture is made at 1027 pixels, the width the constructor resizes to, and is
    // scaled with the label afterwards.
    m_header->setPixmap(pelm::shellPicture(QStringLiteral("scan-header"), QSize(1027, 56)));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));

    m_ftpButton = makeButton(panel, "FTPServerAdvGlassButton", QStringLiteral("FTP Server"));
    m_ftpButton->setMinimumSize(139, 44);
    m_ftpButton->setIconSize(QSize(32, 32));
    m_searchPathLabel = new QLabel(QStringLiteral("Search Path"), panel);
    m_searchPathLabel->setObjectName(QStringLiteral("SearchPathLabel"));
    m_searchPath = new QLineEdit(panel);
    m_searchPath->setObjectName(QStringLiteral("SearchPathEdit"));
    m_searchPathLabel->setBuddy(m_searchPath);
    m_directorySelect = makePictureButton(panel, "DirectorySelectButton", style()->standardIcon(QStyle::SP_DirOpenIcon),
        QStringLiteral("Click to find a folder"));
    m_searchPathIsFtpRoot = new QCheckBox(QStringLiteral("Search Path is the same as FTP Server Root"), panel);
    m_searchPathIsFtpRoot->setObjectName(QStringLiteral("SearchPathIsFtpRootCheckBox"));
    // The caption stands on the left of the box.
    m_searchPathIsFtpRoot->setLayoutDirection(Qt::RightToLeft);
    // Checked by default, so the first SetDefaultSearchPath fills in the FTP root directory.
    m_searchPathIsFtpRoot->setChecked(true);
    m_scan = makeButton(panel, "ScanAdvGlassButton", QStringLiteral("Scan"));
    m_scanBea = makeButton(panel, "ScanBEAAdvGlassButton", QStringLiteral("Scan BEA"));
    m_selAll = makePictureButton(panel, "SelAllSpeedButton",
        QIcon(pelm::shellPicture(QStringLiteral("scan-select-all"), QSize(20, 20))), QString());
    m_selNone = makePictureButton(panel, "SelNoneSpeedButton",
        QIcon(pelm::shellPicture(QStringLiteral("scan-select-none"), QSize(20, 20))), QString());

    m_list = new QTreeWidget(panel);
    m_list->setObjectName(QStringLiteral("OptexScanListView"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    QStringList captions;
    for (const Column& column : Columns)
        captions.append(QLatin1String(column.caption));
    m_list->setHeaderLabels(captions);
    for (int i = 0; i < int(std::size(Columns)); ++i)
        m_list->setColumnWidth(i, Columns[i].width);
    m_list->header()->setStretchLastSection(true);

    m_addSel = makeButton(panel, "AddSelButton", QStringLiteral("Add Selected to P-Server"));
    m_ok = makeButton(panel, "OkAdvGlassButton", QStringLiteral("OK"));

    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(m_ftpButton);
    pathRow->addSpacing(12);
    pathRow->addWidget(m_searchPathLabel);
    pathRow->addWidget(m_searchPath, 1);
    pathRow->addWidget(m_directorySelect);
    pathRow->addSpacing(8);
    pathRow->addWidget(m_scan);
    pathRow->addWidget(m_scanBea);

    auto* optionRow = new QHBoxLayout();
    optionRow->addWidget(m_selAll);
    optionRow->addWidget(m_selNone);
    optionRow->addStretch(1);
    optionRow->addWidget(m_searchPathIsFtpRoot);

    auto* bottomRow = new QHBoxLayout();
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_addSel);
    bottomRow->addWidget(m_ok);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addLayout(pathRow);
    panelLayout->addLayout(optionRow);
    panelLayout->addWidget(m_list, 1);
    panelLayout->addLayout(bottomRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(panel, 1);
    layout->addLayout(body, 1);

    connect(m_ftpButton, &QPushButton::clicked, this, &TBC11ScanningForm::FTPServerAdvGlassButtonClick);
    connect(m_directorySelect, &QToolButton::clicked, this, &TBC11ScanningForm::DirectorySelectButtonClick);
    connect(m_searchPathIsFtpRoot, &QCheckBox::clicked, this, &TBC11ScanningForm::SearchPathIsFtpRootCheckBoxClick);
    connect(m_scan, &QPushButton::clicked, this, &TBC11ScanningForm::ScanAdvGlassButtonClick);
    connect(m_scanBea, &QPushButton::clicked, this, &TBC11ScanningForm::ScanBEAAdvGlassButtonClick);
    connect(m_selAll, &QToolButton::clicked, this, &TBC11ScanningForm::SelAllSpeedButtonClick);
    connect(m_selNone, &QToolButton::clicked, this, &TBC11ScanningForm::SelNoneSpeedButtonClick);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &TBC11ScanningForm::OptexScanListViewDblClick);
    connect(m_addSel, &QPushButton::clicked, this, &TBC11ScanningForm::AddSelButtonClick);
    connect(m_ok, &QPushButton::clicked, this, &TBC11ScanningForm::OkAdvGlassButtonClick);

    // Replaceable hook; an empty result, as on Cancel, leaves the search path unchanged.
    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this,
            QStringLiteral("Please select the directory of the Dadadozu files"), start, QFileDialog::ShowDirsOnly);
    };
    // Replaceable hook used only for the FTP change notice.
    ShowInformation
        = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok); };

    // Created before FormCreate and the first Init; the tree rows point into its Directions.
    m_counters = std::make_unique<BC11Class>();
    FormCreate();
    resize(1027, 425);
    // At least 800 by 400, larger if the layout needs more room.
    setMinimumSize(QSize(800, 400).expandedTo(minimumSizeHint()));
    BC11ScanningForm = this;
}

TBC11ScanningForm::~TBC11ScanningForm()
{
    if (BC11ScanningForm == this)
        BC11ScanningForm = nullptr;
}

void TBC11ScanningForm::FormCreate()
{
    shellwin::setBackground(this, DesignColour);
    // The background label is lowered so it stays behind the header and panel; resizeEvent keeps
    // it covering the window.
    showMainWindowBackground(m_background);
    m_background->lower();

    // Found by the object name the constructor gave it, so that name must stay in step.
    QWidget* panel = findChild<QFrame*>(QStringLiteral("Panel1"));
    shellwin::setBackground(panel, PanelColour);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(panelPalette);

    // The FTP button keeps the window's dark look with white text, as the other status buttons do.
    m_ftpButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: #37496f;"
                                              " border: 1px solid #22345a; border-radius: 4px; padding: 4px 10px; }"
                                              "QPushButton:pressed { background-color: #22345a; }"));
}

PelmCollectConfigManagerClass& TBC11ScanningForm::manager()
{
    // A manager set on the form takes precedence over the shared instance.
    return m_manager ? *m_manager : PelmCollectConfigManagerClass::GetInstance();
}

// The scan button is shown only for DizuruzCountFiles; other kinds leave button visibility as it
// was. The list goes before ClearDevices so no row holds a dropped direction, and a path already
// typed is kept.
void TBC11ScanningForm::Init(int deviceKind)
{
    m_deviceKind = deviceKind;
    if (deviceKind == DizuruzCountFiles) {
        m_scan->setVisible(true);
        m_scanBea->setVisible(false);
    }
    m_list->clear();
    m_counters->ClearDevices();
    m_counters->LoadDevices();
    if (m_searchPath->text().isEmpty())
        SetDefaultSearchPath();
    UpdateFTPServerStatus();
}

void TBC11ScanningForm::SetDefaultSearchPath()
{
    const auto& directions = m_counters->Directions;
    // With the box unchecked and at least one direction, the folder of the first direction's file
    // is used; in every other case, including unchecked with no directions, the FTP root is used.
    if (!m_searchPathIsFtpRoot->isChecked() && !directions.empty())
        m_searchPath->setText(pelm::folderOf(pelm::toLocalPath(directions.front()->FileName)));
    else
        m_searchPath->setText(GetFTPRootDirectory());
}

QString TBC11ScanningForm::GetFTPRootDirectory()
{
    // Starts inactive so the result stays inactive unless the read sets it.
    FTPServerSettingsClass settings;
    settings.Active = false;
    manager().ReadFTPServerSettings(settings);
    return settings.RootDirectory;
}

bool TBC11ScanningForm::UpdateFTPServerStatus()
{
    FTPServerSettingsClass settings;
    settings.Active = false;
    manager().ReadFTPServerSettings(settings);
    // Only the settings count here, not whether the server thread runs.
    const QString picture = settings.Active ? QStringLiteral("status-working") : QStringLiteral("scan-cross");
    m_ftpButton->setIcon(QIcon(pelm::shellPicture(picture, QSize(32, 32))));
    // 1 marks the working picture, 0 the cross.
    m_ftpButton->setProperty("ImageIndex", settings.Active ? 1 : 0);
    return settings.Active;
}

void TBC11ScanningForm::FillScanList()
{
    m_list->clear();
    // One row per direction in engine order, each with an unchecked box in column 0.
    for (const auto& direction : m_counters->Directions) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, direction->PelmSiteID);
        row->setText(1, direction->PelmDeviceID);
        row->setText(2, direction->PelmZoneID);
        row->setText(3, direction->PelmSiteName);
        row->setText(4, direction->PelmEntranceName);
        row->setText(5, direction->BC11SiteID);
        row->setText(6, direction->BC11DeviceID);
        row->setText(7, direction->BC11SerialNumber);
        // Borrowed address, valid only while the direction stays in m_counters->Directions.
        row->setData(0, DirectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(direction.get())));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
    }
}

BC11ItemClass* TBC11ScanningForm::DirectionOfRow(int row) const
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    // A row number out of range, or a row without the role, gives null.
    return item ? reinterpret_cast<BC11ItemClass*>(item->data(0, DirectionRole).value<quintptr>()) : nullptr;
}

void TBC11ScanningForm::ApplyLanguage()
{
    using shellwin::translate;
    setWindowTitle(translate(6201, QStringLiteral("Optex Scanner")));
    m_ftpButton->setText(translate(5902, QStringLiteral("FTP Server")));
    m_searchPathLabel->setText(translate(6202, QStringLiteral("Search Path")));
    m_searchPathIsFtpRoot->setText(translate(6203, QStringLiteral("Search Path is the same as FTP Server Root")));
    m_scan->setText(translate(6204, QStringLiteral("Scan")));
    m_addSel->setText(translate(6205, QStringLiteral("Add Selected to P-Server")));
    // Longer texts of another language widen the window rather than being cut.
    if (layout())
        layout()->activate();
    // Once the layout has been activated for the new texts, the minimum is recomputed, and resize
    // only grows the window so translated captions are not cut.
    setMinimumSize(QSize(800, 400).expandedTo(minimumSizeHint()));
    resize(size().expandedTo(minimumSize()));
}

void TBC11ScanningForm::SearchPathIsFtpRootCheckBoxClick() { SetDefaultSearchPath(); }

void TBC11ScanningForm::DirectorySelectButtonClick()
{
    // The picker opens in the program folder's Backup, which is created first so it exists.
    const QString backup = pelm::programFolder() + QStringLiteral("Backup");
    QDir().mkpath(backup);
    const QString chosen = ChooseFolder ? ChooseFolder(backup) : QString();
    if (!chosen.isEmpty())
        m_searchPath->setText(chosen);
}

void TBC11ScanningForm::ScanAdvGlassButtonClick()
{
    // Scan, Add and OK stay disabled until this method returns.
    ButtonsDisabled busy { m_scan, m_addSel, m_ok };
    // The list is cleared before the reload so no row keeps the address of a direction
    // ClearDevices drops.
    m_list->clear();
    m_counters->ClearDevices();
    m_counters->LoadDevices();
    const QString folder = pelm::toLocalPath(m_searchPath->text());
    // An empty path would be taken as the working folder; it names no folder here.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        // Rows appear only when the scan found at least one direction; otherwise the list stays
        // empty.
        if (m_counters->ScanDirectory(folder, false) > 0)
            FillScanList();
    } else {
        pelm::showErrorBox(this, shellwin::translate(0, QStringLiteral("The selected directory does not exist.")));
    }
}

void TBC11ScanningForm::ScanBEAAdvGlassButtonClick() { }

void TBC11ScanningForm::setAllChecks(bool checked)
{
    // Checks or unchecks column 0 of every top-level row.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TBC11ScanningForm::SelAllSpeedButtonClick() { setAllChecks(true); }

void TBC11ScanningForm::SelNoneSpeedButtonClick() { setAllChecks(false); }

void TBC11ScanningForm::OptexScanListViewDblClick()
{
    QTreeWidgetItem* selected = m_list->currentItem();
    // Acts only for DizuruzCountFiles and only when the current row is also selected.
    if (!selected || !selected->isSelected() || m_deviceKind != DizuruzCountFiles)
        return;
    const auto* chosen = reinterpret_cast<const BC11ItemClass*>(selected->data(0, DirectionRole).value<quintptr>());
    // An assignment form set on this form takes precedence over the global one; with neither,
    // nothing happens.
    TBC11AssignForm* assign = m_assignForm ? m_assignForm : BC11AssignForm;
    if (!chosen || !assign)
        return;
    // Copied by value because the direction it comes from is erased below.
    const QString serial = chosen->BC11SerialNumber;

    // The assignment dialog works on copies: the engine's directions stay as they are unless it ends with OK.
    BC11ItemList collection;
    // Gathers every direction of the same counter; for example, a counter scanned with three
    // directions yields three copies, in engine order, whichever of its rows was double-clicked.
    for (const auto& direction : m_counters->Directions) {
        if (direction->BC11SerialNumber == serial) {
            auto copy = std::make_unique<BC11ItemClass>();
            BC11ItemClass::Assign(*copy, *direction);
            collection.push_back(std::move(copy));
        }
    }
    assign->LoadDirections(collection);
    // On Cancel the copies are destroyed when the method returns and the engine is untouched.
    if (pelm::runModal(assign) != QDialog::Accepted)
        return;

    auto& directions = m_counters->Directions;
    // Cleared before the erase because rows point at the directions about to go.
    m_list->clear();
    // All of the counter's directions are removed and the dialog's results appended, so its rows
    // move to the end: A1, B1, A2 with serial A become B1, A1', A2'.
    directions.erase(std::remove_if(directions.begin(), directions.end(),
                         [&serial](const auto& direction) { return direction->BC11SerialNumber == serial; }),
        directions.end());
    for (auto& direction : collection)
        directions.push_back(std::move(direction));
    FillScanList();
}

void TBC11ScanningForm::FTPServerAdvGlassButtonClick()
{
    // A form set on this form takes precedence over the global one; without either, the status is
    // still refreshed.
    TFtpConfigForm* form = m_ftpForm ? m_ftpForm : FtpConfigForm;
    if (form)
        form->LoadSettings();
    // The state before and after the dialog is compared to decide on the notice.
    const bool before = UpdateFTPServerStatus();
    if (form)
        pelm::runModal(form);
    const bool after = UpdateFTPServerStatus();
    if (m_searchPath->text().isEmpty())
        SetDefaultSearchPath();
    // The notice appears only when the active setting flipped, for example from off to on.
    if (before != after && ShowInformation) {
        const QString english = QStringLiteral("Changes to the P-Pull configuration will not take effect{CR}until the "
                                               "service has been stopped and restarted.");
        LanguageManagerClass* language = shellwin::languageManager();
        // With a language manager the text is translated; without one the English text is
        // formatted directly.
        ShowInformation(language ? language->TranslateFormat(11911, english, QString())
                                 : FormatMessageText(english, QString(), QLatin1Char('|')));
    }
}

void TBC11ScanningForm::AddSelButtonClick() { }

// OK only closes the dialog; the engine's directions are not saved here.
void TBC11ScanningForm::OkAdvGlassButtonClick() { accept(); }

void TBC11ScanningForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Texts are applied on each show the program requests, not on shows the window system makes,
    // such as restoring from minimised.
    if (!event->spontaneous())
        ApplyLanguage();
}

void TBC11ScanningForm::resizeEvent(QResizeEvent* event)
{
    // The background label is stretched to the whole window before the base handler runs.
    m_background->setGeometry(rect());
    QDialog::resizeEvent(event);
}
