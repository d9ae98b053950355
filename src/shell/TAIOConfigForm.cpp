/*
 * A non-modal dialog that lists the counters' directions, loaded by its own BC11Class engine over
 * the store named in the global settings. It also shows FTP and MQTT status pictures and opens the
 * dialogs that belong to counters. The constructor builds the controls and the engine. Init must
 * then hand in the server and client seams before the status pictures mean anything; each refresh
 * goes through Init again. Each list item holds a raw pointer into Counters->Directions, so the
 * list is always cleared before the engine's directions are, and refilled after them. Painting and
 * mouse handling of the list run through a delegate callback and an event filter on its viewport.
 */
#include "shell/TAIOConfigForm.h"

#include "collection/BC11Class.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/LanguageManagerClass.h"
#include "platform/Paths.h"
#include "shell/CounterWebAddress.h"
#include "shell/FtpServerThreadSeam.h"
#include "shell/MqttSettings.h"
#include "shell/TAIOViewForm.h"
#include "shell/TAuthorisedDevicesForm.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TBC11ScanningForm.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/TMQTTConfigForm.h"
#include "storagefactory/StorageFactory.h"
#include "ui/OwnerDrawnItemDelegate.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Set by the constructor. Other windows reach this dialog through it.
TAIOConfigForm* AIOConfigForm = nullptr;

namespace {

// These colours stay plain integers here; the shellwin colour helpers turn them into colours.
constexpr int BackgroundColour = 7358775;
constexpr int PanelColour = 15329769;
constexpr int SelectedColour = 11899769;
constexpr int GreyTextColour = 8421504;
constexpr int AddressColour = 10853622;
// The side of every button picture and of the transparent filler picture.
constexpr int ButtonPictureSize = 32;

// The glass look of the design's picture buttons, in the window's own blue.
const char* const ButtonStyle
    = "QPushButton, QToolButton { color: white; border: 1px solid #1f2b45; border-radius: 6px;"
      " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6d81ab, stop:0.48 #43588a,"
      " stop:0.52 #34487a, stop:1 #2b3c66); }"
      "QPushButton { padding: 4px 8px 4px 6px; text-align: left; }"
      "QToolButton { padding: 3px; }"
      "QPushButton:hover, QToolButton:hover { border-color: #aeb9d6; }"
      "QPushButton:pressed, QToolButton:pressed { background: #2b3c66; }";

// An entry's position is its index in CrossTickImageList, which the Picture constants index. The
// null entry still becomes a transparent picture, so the entries after it keep their index.
const char* const CrossTickPictures[] = { "cross", "tick", nullptr, "refresh", "gear", "insect" };

// The default delete question: the warning, a line feed, the question.
QString deleteQuestion()
{
    // The English text, passed to the translation with id 11912.
    return QStringLiteral("This action will permanently remove the selected Dizuruz counter from PelmView.\n"
                          "Do you wish to continue?");
}

} // namespace

// Window flags give a top-level window with minimise, maximise and close buttons, instead of a
// plain dialog frame.
TAIOConfigForm::TAIOConfigForm(QWidget* parent)
    : QDialog(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    AIOConfigForm = this;
    buildControls();

    // The dialog's own import engine, on the store of the global settings; without a setting it takes
    // the file store.
    QString ignored;
    // CreateFromSettings fills handler, which the engine receives together with the storage. Its
    // error text is not read.
    int handler = 0;
    auto storage = StorageFactory::CreateFromSettings(
        pelm::programFolder(), ProcessApplicationType, StorageFactory::FileStore, handler, ignored);
    Counters = std::make_unique<BC11Class>(std::move(storage), handler);

    // The dialogs made at start-up, looked up when they are needed: they are made after this one.
    AssignDirections = [](BC11ItemList& directions) {
        if (!BC11AssignForm)
            return int(QDialog::Rejected);
        BC11AssignForm->LoadDirections(directions);
        return pelm::runModal(BC11AssignForm);
    };
    OpenScanner = [](int deviceKind) {
        if (!BC11ScanningForm)
            return;
        BC11ScanningForm->Init(deviceKind);
        pelm::runModal(BC11ScanningForm);
    };
}

TAIOConfigForm::~TAIOConfigForm()
{
    // The list's entries point into the engine's directions: they go first.
    AIOListBox->clear();
    Counters.reset();
    // The global is cleared only while it still points here, so another instance's pointer is
    // never wiped.
    if (AIOConfigForm == this)
        AIOConfigForm = nullptr;
}

void TAIOConfigForm::buildControls()
{
    setObjectName(QStringLiteral("AIOConfigForm"));
    setWindowTitle(QStringLiteral("Data Collection"));
    setModal(false);
    setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
    shellwin::setBackground(this, BackgroundColour);

    // Runs before any button is made, because the buttons take their first pictures from this
    // list.
    for (const char* name : CrossTickPictures) {
        if (name) {
            CrossTickImageList.append(
                pelm::shellPicture(QString::fromLatin1(name), QSize(ButtonPictureSize, ButtonPictureSize)));
            continue;
        }
        QPixmap empty(ButtonPictureSize, ButtonPictureSize);
        empty.fill(Qt::transparent);
        CrossTickImageList.append(empty);
    }
    // Index 0 is drawn for an unselected row, index 1 for a selected one.
    TreeViewImageList.append(pelm::shellPicture(QStringLiteral("counter"), QSize(32, 32)));
    TreeViewImageList.append(pelm::shellPicture(QStringLiteral("counter-selected"), QSize(32, 32)));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    shellwin::setBackground(Panel1, PanelColour);

    // The widths are minimums; ApplyLanguage keeps 161 as the floor when a caption grows.
    FTPServerAdvGlassButton1 = makeStatusButton("FTPServerAdvGlassButton1", QStringLiteral("FTP Server"), 161);
    MQTTButton = makeStatusButton("MQTTButton", QStringLiteral("MQTT"), 121);
    DebugFTPMQTTButton
        = makePictureButton("DebugFTPMQTTButton", PictureInsect, QStringLiteral("View FTP and MQTT Data"));
    AdvancedButton = makePictureButton("AdvancedButton", PictureGear, QStringLiteral("Advanced"));
    RefreshButton = makePictureButton("RefreshButton", PictureRefresh, QStringLiteral("Refresh"));

    AIOListBox = new QListWidget(Panel1);
    AIOListBox->setObjectName(QStringLiteral("AIOListBox"));
    AIOListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    AIOListBox->setUniformItemSizes(true);
    AIOListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate, owned by the list, gives every row ItemHeight and hands its painting to
    // AIOListBoxDrawItem.
    AIOListBox->setItemDelegate(new OwnerDrawnItemDelegate(
        ItemHeight,
        [this](QPainter* painter, const QRect& rect, int row, bool selected) {
            AIOListBoxDrawItem(painter, rect, row, selected);
        },
        AIOListBox));
    QPalette listPalette = AIOListBox->palette();
    listPalette.setColor(QPalette::Base, Qt::white);
    AIOListBox->setPalette(listPalette);
    // Mouse events arrive at the viewport, not at the list itself, so the filter sits there.
    AIOListBox->viewport()->installEventFilter(this);

    auto* topRow = new QHBoxLayout;
    topRow->setSpacing(6);
    topRow->addWidget(FTPServerAdvGlassButton1);
    topRow->addWidget(MQTTButton);
    topRow->addStretch(1);
    topRow->addWidget(DebugFTPMQTTButton);
    topRow->addWidget(AdvancedButton);
    topRow->addWidget(RefreshButton);

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(8, 8, 8, 8);
    panelLayout->setSpacing(8);
    panelLayout->addLayout(topRow);
    panelLayout->addWidget(AIOListBox, 1);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    MilkButton = new QPushButton(QStringLiteral("Milk"), this);
    MilkButton->setObjectName(QStringLiteral("MilkButton"));
    MilkButton->hide();
    // The database's list of counters, with their authorised and blacklisted states, opens from here.
    AuthorisedCountersButton = new QPushButton(QStringLiteral("Authorised Counters"), this);
    AuthorisedCountersButton->setObjectName(QStringLiteral("AuthorisedCountersButton"));
    // With autoDefault off, no button becomes the dialog's default, so Enter presses none of them.
    AuthorisedCountersButton->setAutoDefault(false);
    for (QPushButton* button : { OkButton, CancelButton }) {
        button->setAutoDefault(false);
        button->setMinimumWidth(90);
    }

    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(8, 8, 8, 8);
    bottomRow->addWidget(AuthorisedCountersButton);
    bottomRow->addStretch(1);
    bottomRow->addWidget(OkButton);
    bottomRow->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addLayout(bottomRow);

    buildMenu();

    connect(FTPServerAdvGlassButton1, &QPushButton::clicked, this, &TAIOConfigForm::FTPServerAdvGlassButton1Click);
    connect(MQTTButton, &QPushButton::clicked, this, &TAIOConfigForm::MQTTButtonClick);
    connect(DebugFTPMQTTButton, &QToolButton::clicked, this, &TAIOConfigForm::DebugFTPMQTTButtonClick);
    connect(AdvancedButton, &QToolButton::clicked, this, &TAIOConfigForm::AdvancedButtonClick);
    connect(RefreshButton, &QToolButton::clicked, this, &TAIOConfigForm::RefreshButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &TAIOConfigForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TAIOConfigForm::CancelButtonClick);
    connect(MilkButton, &QPushButton::clicked, this, &TAIOConfigForm::MilkButtonClick);
    connect(AuthorisedCountersButton, &QPushButton::clicked, this, &TAIOConfigForm::AuthorisedCountersButtonClick);

    // The design's client area. The smallest size is the design's, or what the buttons of the top row
    // need side by side when that is more, so that none of them is ever cut.
    resize(478, 459);
    // expandedTo keeps the larger of the two sizes in each direction. A layout minimum of 420 by
    // 300, for example, gives 420 by 457.
    setMinimumSize(layout->minimumSize().expandedTo(QSize(387, 457)));
}

void TAIOConfigForm::buildMenu()
{
    DevicePopupMenu = new QMenu(this);
    DevicePopupMenu->setObjectName(QStringLiteral("DevicePopupMenu"));
    // Each action gets an object name as well as its caption.
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    ConfigureAIO1 = addItem(DevicePopupMenu, "ConfigureAIO1", QStringLiteral("Configure Dizuruz"));
    Delete1 = addItem(DevicePopupMenu, "Delete1", QStringLiteral("Delete"));
    Sort1 = DevicePopupMenu->addMenu(QStringLiteral("Sort"));
    Sort1->setObjectName(QStringLiteral("Sort1"));
    m_sortGroup = new QActionGroup(this);
    m_sortGroup->setExclusive(true);
    // Pairs the address of each member with the name and caption of its action. The loop writes
    // the new action into that member.
    const std::pair<QAction**, std::pair<const char*, const char*>> sorts[] = {
        { &SiteNameDeviceName1, { "SiteNameDeviceName1", "Site Name / Device Name" } },
        { &SiteIDDeviceID1, { "SiteIDDeviceID1", "Site ID / Device ID" } },
        { &IPAddress1, { "IPAddress1", "IP Address" } },
        { &DateAdded1, { "DateAdded1", "Date Added" } },
        { &UniqueID1, { "UniqueID1", "Unique ID" } },
    };
    for (const auto& [slot, texts] : sorts) {
        QAction* action = addItem(Sort1, texts.first, QString::fromLatin1(texts.second));
        action->setCheckable(true);
        m_sortGroup->addAction(action);
        // Every sort action only reloads the list. FillDeviceList reads the ticked action through
        // SortKind.
        connect(action, &QAction::triggered, this, &TAIOConfigForm::SiteNameDeviceName1Click);
        *slot = action;
    }
    // The exclusive group keeps one sort ticked; the IP address sort is the first.
    IPAddress1->setChecked(true);
    ViewCounts2 = addItem(DevicePopupMenu, "ViewCounts2", QStringLiteral("View Counts"));

    connect(ConfigureAIO1, &QAction::triggered, this, &TAIOConfigForm::ConfigureAIO1Click);
    connect(Delete1, &QAction::triggered, this, &TAIOConfigForm::Delete1Click);
    connect(ViewCounts2, &QAction::triggered, this, &TAIOConfigForm::ViewCounts1Click);
}

// Must run after CrossTickImageList is filled, since the empty picture is taken from it by index.
QPushButton* TAIOConfigForm::makeStatusButton(const char* name, const QString& caption, int width)
{
    auto* button = new QPushButton(caption, Panel1);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(ButtonStyle));
    button->setIconSize(QSize(ButtonPictureSize, ButtonPictureSize));
    button->setIcon(QIcon(CrossTickImageList.at(PictureEmpty)));
    button->setMinimumSize(width, 44);
    button->setFixedHeight(44);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton* TAIOConfigForm::makePictureButton(const char* name, int picture, const QString& hint)
{
    auto* button = new QToolButton(Panel1);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(ButtonStyle));
    button->setIconSize(QSize(ButtonPictureSize, ButtonPictureSize));
    button->setIcon(QIcon(CrossTickImageList.at(picture)));
    button->setToolTip(hint);
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

PelmCollectConfigManagerClass& TAIOConfigForm::manager()
{
    // Uses m_manager when one is set, and the process-wide instance otherwise.
    return m_manager ? *m_manager : PelmCollectConfigManagerClass::GetInstance();
}

// The seams are not owned and may be null. Every use below checks them first.
void TAIOConfigForm::Init(FtpServerThreadSeam* ftpServer, MqttBrokerSeam* mqttServer, MqttClientSeam* mqttClient)
{
    FTPServer = ftpServer;
    MQTTServer = mqttServer;
    MQTTClient = mqttClient;
    UpdateFTPServerStatus();
    UpdateMQTTStatus();
    FillDeviceList();
    AdvancedButton->setVisible(true);
    ApplyLanguage();
}

void TAIOConfigForm::setStatusPicture(QPushButton* button, int picture, int& kept)
{
    // The picture shown is kept in the member passed in, so it can be read later.
    kept = picture;
    button->setIcon(QIcon(CrossTickImageList.at(picture)));
}

bool TAIOConfigForm::UpdateFTPServerStatus()
{
    // The record starts from the defaults (switched off among them), which stay where the file has no value.
    FTPServerSettingsClass settings;
    // Stays off when the file has no Active value, so a missing setting counts as switched off.
    settings.Active = false;
    manager().ReadFTPServerSettings(settings);
    const bool running = FTPServer && FTPServer->Running();
    int picture = PictureEmpty;
    // Setting and server in agreement give a tick (both on) or a cross (both off). A mismatch,
    // such as active in the settings but no server running, leaves the empty picture and answers
    // false.
    if (settings.Active && running)
        picture = PictureTick;
    else if (!settings.Active && !running)
        picture = PictureCross;
    setStatusPicture(FTPServerAdvGlassButton1, picture, m_ftpPicture);
    return picture == PictureTick;
}

void TAIOConfigForm::UpdateMQTTStatus()
{
    // The file is read anew on each call; a missing file gives off.
    const bool wanted = MqttSettings::Read().Wanted;
    // A missing main window counts as not running.
    const bool running = AIOViewForm && AIOViewForm->MQTTRunning;
    int picture = PictureEmpty;
    if (wanted && running)
        picture = PictureTick;
    else if (!wanted && !running)
        picture = PictureCross;
    setStatusPicture(MQTTButton, picture, m_mqttPicture);
}

CounterListEntries::SortKind TAIOConfigForm::SortKind() const
{
    const QAction* ticked = m_sortGroup->checkedAction();
    if (ticked == SiteNameDeviceName1)
        return CounterListEntries::SiteNameDeviceName;
    if (ticked == SiteIDDeviceID1)
        return CounterListEntries::SiteIDDeviceID;
    if (ticked == IPAddress1)
        return CounterListEntries::IPAddress;
    if (ticked == DateAdded1)
        return CounterListEntries::DateAdded;
    if (ticked == UniqueID1)
        return CounterListEntries::UniqueID;
    // Reached only when no sort action is ticked.
    return CounterListEntries::None;
}

void TAIOConfigForm::FillDeviceList()
{
    // The list goes first, so no item keeps a pointer into the directions that ClearDevices
    // removes.
    AIOListBox->clear();
    Counters->ClearDevices();
    Counters->LoadDevices();
    for (const CounterListEntries::Entry& entry : CounterListEntries::Build(Counters->Directions, SortKind())) {
        auto* item = new QListWidgetItem(entry.Text, AIOListBox);
        // The direction's address is stored as an integer. It stays valid only until the next
        // ClearDevices.
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry.Direction)));
    }
}

std::vector<BC11ItemClass*> TAIOConfigForm::ListedDirections() const
{
    // The directions come in list order, which is the current sort order.
    std::vector<BC11ItemClass*> directions;
    for (int row = 0; row < AIOListBox->count(); ++row)
        directions.push_back(
            reinterpret_cast<BC11ItemClass*>(AIOListBox->item(row)->data(Qt::UserRole).value<quintptr>()));
    return directions;
}

BC11ItemClass* TAIOConfigForm::selectedDirection() const
{
    const QListWidgetItem* item = AIOListBox->currentItem();
    // An item can be current without being selected; that counts as no selection.
    if (!item || !item->isSelected())
        return nullptr;
    return reinterpret_cast<BC11ItemClass*>(item->data(Qt::UserRole).value<quintptr>());
}

void TAIOConfigForm::ApplyLanguage()
{
    using shellwin::translate;
    setWindowTitle(translate(5901, QStringLiteral("Collection Configuration")));
    FTPServerAdvGlassButton1->setText(translate(5902, QStringLiteral("FTP Server")));
    AdvancedButton->setToolTip(translate(5903, QStringLiteral("Advanced")));
    OkButton->setText(translate(5904, QStringLiteral("OK")));
    CancelButton->setText(translate(5905, QStringLiteral("Cancel")));
    RefreshButton->setToolTip(translate(5906, QStringLiteral("Refresh")));
    ConfigureAIO1->setText(translate(5802, QStringLiteral("Configure Dizuruz")));
    Delete1->setText(translate(2206, QStringLiteral("Delete")));
    AuthorisedCountersButton->setText(translate(3101, QStringLiteral("Authorised Counters")));
    // A longer caption of another language widens the button, and the window, rather than being cut.
    FTPServerAdvGlassButton1->setMinimumWidth(std::max(161, FTPServerAdvGlassButton1->sizeHint().width()));
    if (layout()) {
        // Activating first makes the layout's minimum reflect the new captions before it is read.
        layout()->activate();
        setMinimumSize(layout()->minimumSize().expandedTo(QSize(387, 457)));
    }
}

// ---- The counter list ----

void TAIOConfigForm::AIOListBoxDrawItem(QPainter* painter, const QRect& rect, int index, bool selected)
{
    // The colours are worked out before the index check; an invalid row still returns before
    // anything is painted.
    const QColor background = selected ? shellwin::storedColour(SelectedColour) : QColor(Qt::white);
    QColor text = selected ? QColor(Qt::white) : QColor(Qt::black);
    if (index < 0 || index >= AIOListBox->count())
        return;
    const auto* direction
        = reinterpret_cast<const BC11ItemClass*>(AIOListBox->item(index)->data(Qt::UserRole).value<quintptr>());
    if (!direction)
        return;

    const int left = rect.left();
    const int top = rect.top();
    const int right = rect.right();
    painter->fillRect(rect, background);
    // The picture stands at 7,9 inside the row; every text starts at 45, to its right.
    painter->drawPixmap(left + 7, top + 9, TreeViewImageList.at(selected ? 1 : 0));

    // The address stands at the top right; the names give way to it rather than run under it.
    QFont small = pelm::windowFont(QStringLiteral("Verdana"), 11);
    const QFontMetrics smallMetrics(small);
    const int addressWidth = smallMetrics.horizontalAdvance(direction->IPAddress);
    // For example, with a right edge of 400 and an address 90 wide, the names end at 400 - 5 - 90
    // - 8 = 297. Without an address they end at 395.
    const int nameRight = direction->IPAddress.isEmpty() ? right - 5 : right - 5 - addressWidth - 8;

    const QFont large = pelm::windowFont(QStringLiteral("Verdana"), 13);
    const QFontMetrics largeMetrics(large);
    painter->setFont(large);
    painter->setPen(text);
    // Zero rather than negative when the address leaves no room for the name.
    const int nameWidth = std::max(0, nameRight - (left + 45));
    painter->drawText(QRect(left + 45, top + 3, nameWidth, largeMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
        largeMetrics.elidedText(direction->PelmSiteName, Qt::ElideRight, nameWidth));
    // The entrance line runs to the right margin, without giving way to the address.
    const int entranceWidth = std::max(0, right - 5 - (left + 45));
    painter->drawText(QRect(left + 45, top + 17, entranceWidth, largeMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
        largeMetrics.elidedText(direction->PelmEntranceName, Qt::ElideRight, entranceWidth));

    // Only unselected rows draw the ids in grey; a selected row keeps white.
    if (!selected)
        text = shellwin::storedColour(GreyTextColour);
    painter->setFont(small);
    painter->setPen(text);
    const int siteIdWidth = smallMetrics.horizontalAdvance(direction->PelmSiteID);
    painter->drawText(QPoint(left + 45, top + 34 + smallMetrics.ascent()), direction->PelmSiteID);
    // The device id starts 13 pixels after the end of the site id.
    painter->drawText(QPoint(left + 58 + siteIdWidth, top + 34 + smallMetrics.ascent()), direction->PelmDeviceID);

    painter->setPen(shellwin::storedColour(AddressColour));
    // Right-aligned in a box exactly as wide as the address, 5 pixels from the right edge.
    painter->drawText(QRect(right - 5 - addressWidth, top + 5, addressWidth, smallMetrics.height()),
        Qt::AlignRight | Qt::AlignTop, direction->IPAddress);
}

bool TAIOConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == AIOListBox->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            AIOListBoxMouseDown(mouse->button(), mouse->position().toPoint());
            // Consuming the press stops the list's own handling. AIOListBoxMouseDown makes the
            // selection itself, for the right button too, before the menu opens.
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            AIOListBoxDblClick();
            // The double click is consumed as well, so the list's own double-click handling never
            // runs.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAIOConfigForm::AIOListBoxMouseDown(Qt::MouseButton button, const QPoint& position)
{
    QListWidgetItem* item = AIOListBox->itemAt(position);
    // A click below the last row changes nothing.
    if (!item)
        return;
    AIOListBox->setCurrentItem(item);
    item->setSelected(true);
    if (button == Qt::RightButton)
        DevicePopupMenu->popup(AIOListBox->viewport()->mapToGlobal(position));
}

void TAIOConfigForm::AIOListBoxDblClick()
{
    const BC11ItemClass* selected = selectedDirection();
    if (!selected || !AssignDirections)
        return;
    // Copies of the counter's directions: the assignment dialog may change or replace them, and only
    // a saved change is to reach the dialog's own list, through the reload.
    BC11ItemList directions;
    // CounterKey groups the directions of one counter. Every direction with the same key is
    // copied, so a counter with two directions passes two copies.
    const QString counter = CounterListEntries::CounterKey(*selected);
    for (const auto& direction : Counters->Directions) {
        if (direction && CounterListEntries::CounterKey(*direction) == counter) {
            auto copy = std::make_unique<BC11ItemClass>();
            BC11ItemClass::Assign(*copy, *direction);
            directions.push_back(std::move(copy));
        }
    }
    // Only an accepted dialog reloads the list. A cancelled one leaves the engine's directions
    // untouched.
    if (AssignDirections(directions) == QDialog::Accepted)
        FillDeviceList();
}

void TAIOConfigForm::ConfigureAIO1Click()
{
    const BC11ItemClass* direction = selectedDirection();
    if (!direction)
        return;
    const QUrl page = CounterWebAddress::PageFor(direction->IPAddress);
    // An invalid page from PageFor means the address is not an IP address; the error box names it
    // and nothing is opened.
    if (!page.isValid()) {
        pelm::showErrorBox(this,
            shellwin::translateFilled(14006,
                QStringLiteral("The address \"{0}\" of this counter is not an IP address; its web page is not opened."),
                { direction->IPAddress }));
        return;
    }
    pelm::openUrl(page);
}

void TAIOConfigForm::Delete1Click()
{
    const BC11ItemClass* direction = selectedDirection();
    if (!direction)
        return;
    if (!pelm::askConfirmation(this, shellwin::translate(11912, deleteQuestion())))
        return;
    PelmCollectConfigManagerClass& settings = manager();
    // A true answer from DeleteBC11Device leads to the error box. Its text is built from the code
    // and message that LastError reports.
    if (settings.DeleteBC11Device(*direction)) {
        const EventErrorCode error = settings.LastError();
        LanguageManagerClass* language = shellwin::languageManager();
        // Without a language manager, the fixed English texts are used instead.
        const QString reason = language
            ? language->TranslateFormat(error.code, QStringLiteral("Unknown Error"), error.message)
            : QStringLiteral("Unknown Error");
        const QString text = language
            ? language->TranslateFormat(11906, QStringLiteral("Failed to delete unit. {0}"), reason)
            : QStringLiteral("Failed to delete unit. ") + reason;
        pelm::showErrorBox(this, text);
    }
    // The list shows what the file holds, whatever the outcome.
    Init(FTPServer, MQTTServer, MQTTClient);
}

void TAIOConfigForm::SiteNameDeviceName1Click() { FillDeviceList(); }

void TAIOConfigForm::ViewCounts1Click()
{
    if (!DeviceDataViewerForm)
        return;
    // The viewer is prepared before a selected direction's site and device are chosen. Without a
    // selection it opens unselected.
    DeviceDataViewerForm->PrepareView();
    if (const BC11ItemClass* item = selectedDirection())
        DeviceDataViewerForm->SelectDeviceAndRead(item->PelmSiteID, item->PelmDeviceID);
    DeviceDataViewerForm->show();
    DeviceDataViewerForm->raise();
}

// ---- Buttons ----

void TAIOConfigForm::FTPServerAdvGlassButton1Click()
{
    if (FtpConfigForm) {
        FtpConfigForm->LoadSettings();
        // The server restarts only on an accepted dialog and only when one exists.
        if (pelm::runModal(FtpConfigForm) == QDialog::Accepted && FTPServer)
            FTPServer->Restart();
    }
    // The picture is refreshed however the dialog ended.
    UpdateFTPServerStatus();
}

void TAIOConfigForm::MQTTButtonClick()
{
    if (MQTTConfigForm) {
        MQTTConfigForm->LoadSettings();
        pelm::runModal(MQTTConfigForm);
    }
    QString message;
    // The main window puts its reason into message when switching fails. The picture is refreshed
    // afterwards, so it shows the result of the switching.
    if (AIOViewForm)
        AIOViewForm->UpdateMQTTState(true, message);
    if (!message.isEmpty())
        pelm::showErrorBox(this, message);
    UpdateMQTTStatus();
}

void TAIOConfigForm::DebugFTPMQTTButtonClick()
{
    if (!DebugFTPMQTTForm)
        return;
    // The seams are attached again on each opening, so the debug window sees the current ones.
    DebugFTPMQTTForm->AttachSources(FTPServer, MQTTServer, MQTTClient);
    DebugFTPMQTTForm->show();
    DebugFTPMQTTForm->raise();
}

void TAIOConfigForm::AdvancedButtonClick()
{
    if (OpenScanner)
        OpenScanner(DizuruzCountFileKind);
}

// Refresh reruns Init with the seams it already has, which reloads both statuses and the list.
void TAIOConfigForm::RefreshButtonClick() { Init(FTPServer, MQTTServer, MQTTClient); }

// OK and Cancel both only close the dialog; neither saves anything.
void TAIOConfigForm::OkButtonClick() { close(); }

void TAIOConfigForm::CancelButtonClick() { close(); }

void TAIOConfigForm::MilkButtonClick() { }

void TAIOConfigForm::AddPlaceholderButtonClick() { }

void TAIOConfigForm::AuthorisedCountersButtonClick()
{
    if (AuthorisedDevicesForm)
        AuthorisedDevicesForm->ShowCounters();
}

// The rows elide their names to the current width, so a resize repaints them.
void TAIOConfigForm::FormResize() { AIOListBox->viewport()->update(); }

void TAIOConfigForm::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, so the viewport already has its new size when the repaint is
    // asked for.
    QDialog::resizeEvent(event);
    FormResize();
}
