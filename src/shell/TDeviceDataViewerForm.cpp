/*
 * Shows the stored flow counts of one device over a range of days and exports them. The
 * constructor lays out the window and makes Storage from the program folder's settings.
 * PrepareView, run before showing, sets both dates to today, fills DeviceList and the combo
 * through RefreshDeviceList, and writes the grid's header row. ReadAdvGlassButtonClick reads the
 * chosen device's counts from Storage into the grid and, for file storage, also its day totals.
 * The CSV button writes the grid as it stands, and the JSON button reads the flows again from the
 * database. Each combo item stores an index into DeviceList, so that list may change only through
 * RefreshDeviceList, which rebuilds the combo with it.
 */
#include "shell/TDeviceDataViewerForm.h"

#include "core/Configuration.h"
#include "core/DeviceCountItemClass.h"
#include "core/FileUtils.h"
#include "core/LanguageManagerClass.h"
#include "core/NameTables.h"
#include "core/PelmStyleClass.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "reporting/PelmDatabaseReaderClass.h"
#include "reporting/SensorCountJson.h"
#include "shell/TAIOViewForm.h"
#include "sitemodel/DBConfigurationClass.h"
#include "storage/AtomicFileWriter.h"
#include "storage/DBDevicesClass.h"
#include "storage/FileHandler.h"
#include "storage/IDataHandler.h"
#include "storagefactory/StorageFactory.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// Set at the end of the constructor, and cleared by the destructor only while it still points at
// this window.
TDeviceDataViewerForm* DeviceDataViewerForm = nullptr;

using pelm::DateTime;

namespace {

constexpr int DefaultBackgroundColour = 7358775;
constexpr int RowHeight = 24;
// Minimum width of the device combo's open list, set apart from the width of the combo itself.
constexpr int DropDownWidth = 450;
// writeAndOpen polls every InUseCheckMs while the written file is reported in use, for at most
// InUseWaitMs in all.
constexpr int InUseWaitMs = 3000;
constexpr int InUseCheckMs = 100;

// The given calendar day as a pelm DateTime built from its year, month and day only; both ends of
// every read range are made with it.
DateTime dayOf(const QDate& date) { return DateTime::encodeDate(date.year(), date.month(), date.day()); }

// Draws the grid as the window designs it: a picture behind the header cells, a checkerboard over the
// count columns, the text 6 pixels in from the cell's corner.
class GridCellDelegate : public QStyledItemDelegate {
public:
    // The header picture is loaded once, at the first column's width and one row's height, and
    // drawPixmap stretches it to each header cell.
    explicit GridCellDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
        , m_header(pelm::shellPicture(QStringLiteral("scan-header"), QSize(172, RowHeight)))
    {
    }

    // Row 0 gets the header picture on white, with bold white text. Other rows keep columns 0 and
    // 1 white, and from column 2 on colour the cell where column plus row is odd: row 1 column 2
    // is coloured, row 1 column 3 white, row 2 column 2 white. The base painting is never called,
    // so no selection or focus highlight is drawn. The painter is saved and restored so that pen
    // and font do not carry over to the next cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect cell = option.rect;
        const int row = index.row();
        const int column = index.column();
        painter->save();
        QFont font = option.font;
        if (row == 0) {
            painter->fillRect(cell, Qt::white);
            painter->drawPixmap(cell, m_header);
            painter->setPen(Qt::white);
            font.setBold(true);
        } else {
            const bool alternate = column >= 2 && (column + row) % 2 == 1;
            painter->fillRect(cell,
                alternate ? shellwin::storedColour(TDeviceDataViewerForm::AlternateRowColour) : QColor(Qt::white));
            painter->setPen(Qt::black);
            font.setBold(false);
        }
        painter->setFont(font);
        painter->drawText(cell.adjusted(6, 6, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
        painter->restore();
    }

private:
    QPixmap m_header;
};

// Puts a caption and a value label side by side on the next free row of the grid and returns only
// the value label, which is the one later filled.
QLabel* valueLabel(QWidget* parent, const char* name, const QString& text, QGridLayout* grid, const QString& caption)
{
    auto* captionLabel = new QLabel(caption, parent);
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    const int row = grid->rowCount();
    grid->addWidget(captionLabel, row, 0);
    grid->addWidget(label, row, 1);
    return label;
}

} // namespace

TDeviceDataViewerForm::TDeviceDataViewerForm()
{
    setObjectName(QStringLiteral("DeviceDataViewerForm"));
    setWindowTitle(QStringLiteral("Flow Counts Viewer"));
    setFont(shellwin::windowFont(13));
    setMinimumSize(501, 560);

    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);

    DateSelectPanel = new QFrame(this);
    DateSelectPanel->setObjectName(QStringLiteral("DateSelectPanel"));
    DateRangeLabel = new QLabel(QStringLiteral("Date Range"), DateSelectPanel);
    DateRangeLabel->setObjectName(QStringLiteral("DateRangeLabel"));
    DateRangeLabel->setFont(shellwin::windowFont(13, true));
    StartLabel = new QLabel(QStringLiteral("Start"), DateSelectPanel);
    StartLabel->setObjectName(QStringLiteral("StartLabel"));
    EndLabel = new QLabel(QStringLiteral("End"), DateSelectPanel);
    EndLabel->setObjectName(QStringLiteral("EndLabel"));
    StartDatePicker = new QDateEdit(DateSelectPanel);
    StartDatePicker->setObjectName(QStringLiteral("StartDatePicker"));
    EndDatePicker = new QDateEdit(DateSelectPanel);
    EndDatePicker->setObjectName(QStringLiteral("EndDatePicker"));
    // Both pickers open a calendar and show the system locale's long date format.
    for (QDateEdit* picker : { StartDatePicker, EndDatePicker }) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    }
    DayMinusButton = new QPushButton(QStringLiteral("Previous Day"), DateSelectPanel);
    DayMinusButton->setObjectName(QStringLiteral("DayMinusButton"));
    TomorrowButton = new QPushButton(QStringLiteral("Next Day"), DateSelectPanel);
    TomorrowButton->setObjectName(QStringLiteral("TomorrowButton"));
    EqualsDateSpeedButton = new QToolButton(DateSelectPanel);
    EqualsDateSpeedButton->setObjectName(QStringLiteral("EqualsDateSpeedButton"));
    EqualsDateSpeedButton->setText(QStringLiteral("="));
    auto* dates = new QGridLayout(DateSelectPanel);
    dates->addWidget(DateRangeLabel, 0, 0, 1, 3);
    dates->addWidget(StartLabel, 1, 0);
    dates->addWidget(StartDatePicker, 1, 1);
    dates->addWidget(DayMinusButton, 1, 2);
    dates->addWidget(EqualsDateSpeedButton, 2, 1, Qt::AlignHCenter);
    dates->addWidget(EndLabel, 3, 0);
    dates->addWidget(EndDatePicker, 3, 1);
    dates->addWidget(TomorrowButton, 3, 2);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    DeviceLabel = new QLabel(QStringLiteral("Device"), Panel1);
    DeviceLabel->setObjectName(QStringLiteral("DeviceLabel"));
    DeviceLabel->setFont(shellwin::windowFont(13, true));
    DeviceIDRadioButton = new QRadioButton(QStringLiteral("ID"), Panel1);
    DeviceIDRadioButton->setObjectName(QStringLiteral("DeviceIDRadioButton"));
    DeviceNameRadioButton = new QRadioButton(QStringLiteral("Name"), Panel1);
    DeviceNameRadioButton->setObjectName(QStringLiteral("DeviceNameRadioButton"));
    DeviceNameRadioButton->setChecked(true);
    DeviceKeyRadioButton = new QRadioButton(QStringLiteral("Key"), Panel1);
    DeviceKeyRadioButton->setObjectName(QStringLiteral("DeviceKeyRadioButton"));
    AllDevicesCheckBox = new QCheckBox(QStringLiteral("All"), Panel1);
    AllDevicesCheckBox->setObjectName(QStringLiteral("AllDevicesCheckBox"));
    // The All box starts hidden; its clicks go to the same slot as the three radio buttons.
    AllDevicesCheckBox->hide();
    DeviceComboBox = new QComboBox(Panel1);
    DeviceComboBox->setObjectName(QStringLiteral("DeviceComboBox"));
    DeviceComboBox->setMaxVisibleItems(15);
    DeviceComboBox->view()->setMinimumWidth(DropDownWidth);
    ReadAdvGlassButton = new QPushButton(QStringLiteral("Read"), Panel1);
    ReadAdvGlassButton->setObjectName(QStringLiteral("ReadAdvGlassButton"));
    ReadAdvGlassButton->setStyleSheet(QStringLiteral("color: white; background-color: #3a6ea5;"));
    auto* devices = new QGridLayout(Panel1);
    auto* radios = new QHBoxLayout;
    radios->addWidget(DeviceLabel);
    radios->addSpacing(8);
    radios->addWidget(DeviceIDRadioButton);
    radios->addWidget(DeviceNameRadioButton);
    radios->addWidget(DeviceKeyRadioButton);
    radios->addWidget(AllDevicesCheckBox);
    radios->addStretch();
    devices->addLayout(radios, 0, 0, 1, 2);
    devices->addWidget(DeviceComboBox, 1, 0, 1, 2);
    devices->addWidget(ReadAdvGlassButton, 1, 2);
    devices->setColumnStretch(1, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The grid starts with two rows: row 0 for the headers and row 1. ClearGrid empties row 1, and
    // it becomes the total row when a read finds no counts.
    DataStringGrid = new QTableWidget(2, 5, PageControl1);
    DataStringGrid->setObjectName(QStringLiteral("DataStringGrid"));
    DataStringGrid->horizontalHeader()->hide();
    DataStringGrid->verticalHeader()->hide();
    DataStringGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    DataStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Calibri's metric-compatible face where it is installed; sized in pixels so the rows of 24 hold it.
    QFont gridFont(QStringLiteral("Carlito"));
    gridFont.setPixelSize(13);
    DataStringGrid->setFont(gridFont);
    DataStringGrid->setItemDelegate(new GridCellDelegate(DataStringGrid));
    // Pixel widths of start time, end time, in, out and inserted time; the header picture is made
    // at the first of these.
    const int widths[] = { 172, 82, 74, 76, 131 };
    for (int c = 0; c < 5; ++c)
        DataStringGrid->setColumnWidth(c, widths[c]);
    PageControl1->addTab(DataStringGrid, QStringLiteral("Flow Data"));

    auto* realTime = new QWidget(PageControl1);
    auto* realTimeGrid = new QGridLayout(realTime);
    CumulativeInLabel = valueLabel(realTime, "CumulativeInLabel", "0", realTimeGrid, "Cumulative In");
    CumulativeOutLabel = valueLabel(realTime, "CumulativeOutLabel", "0", realTimeGrid, "Cumulative Out");
    CumulativeUpdateLabel = valueLabel(realTime, "CumulativeUpdateLabel", "Never", realTimeGrid, "Cumulative Update");
    DayTotalInLabel = valueLabel(realTime, "DayTotalInLabel", "0", realTimeGrid, "Day Total In");
    DayTotalOutLabel = valueLabel(realTime, "DayTotalOutLabel", "0", realTimeGrid, "Day Total Out");
    DayTotalLastResetLabel
        = valueLabel(realTime, "DayTotalLastResetLabel", "Never", realTimeGrid, "Day Total Last Reset");
    DayTotalLastUpdateLabel
        = valueLabel(realTime, "DayTotalLastUpdateLabel", "Never", realTimeGrid, "Day Total Last Update");
    DayTotalLastResetTimeLabel
        = valueLabel(realTime, "DayTotalLastResetTimeLabel", "Never", realTimeGrid, "Day Total Reset Time");
    // The stretch on the row after the last pair keeps the pairs at the top of the tab.
    realTimeGrid->setRowStretch(realTimeGrid->rowCount(), 1);
    PageControl1->addTab(realTime, QStringLiteral("Real Time"));

    auto* details = new QWidget(PageControl1);
    auto* detailsGrid = new QGridLayout(details);
    SiteIDLabel = valueLabel(details, "SiteIDLabel", "NA", detailsGrid, "Primary Site");
    SiteNameLabel = valueLabel(details, "SiteNameLabel", "NA", detailsGrid, "Primary Site Name");
    ClientKeyLabel = valueLabel(details, "ClientKeyLabel", "NA", detailsGrid, "Key");
    ClientIDLabel = valueLabel(details, "ClientIDLabel", "NA", detailsGrid, "ID");
    ClientTypeLabel = valueLabel(details, "ClientTypeLabel", "NA", detailsGrid, "Type");
    SerialLabel = valueLabel(details, "SerialLabel", "NA", detailsGrid, "Serial Number");
    ipLabel = valueLabel(details, "ipLabel", "NA", detailsGrid, "IP Address");
    VersionLabel = valueLabel(details, "VersionLabel", "NA", detailsGrid, "Version");
    LastDataLabel = valueLabel(details, "LastDataLabel", "NA", detailsGrid, "Last Data");
    CreatedLabel = valueLabel(details, "CreatedLabel", "NA", detailsGrid, "Creation Date");
    DetailsLabel = valueLabel(details, "DetailsLabel", "NA", detailsGrid, "Details");
    detailsGrid->setRowStretch(detailsGrid->rowCount(), 1);
    PageControl1->addTab(details, QStringLiteral("Counter Details"));

    OkAdvGlassButton = new QPushButton(QStringLiteral("OK"), this);
    OkAdvGlassButton->setObjectName(QStringLiteral("OkAdvGlassButton"));
    ExcelAdvGlassButton = new QToolButton(this);
    ExcelAdvGlassButton->setObjectName(QStringLiteral("ExcelAdvGlassButton"));
    ExcelAdvGlassButton->setText(QStringLiteral("CSV"));
    ExcelAdvGlassButton->setToolTip(QStringLiteral("Output CSV for Excel"));
    Button1 = new QToolButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setText(QStringLiteral("JSON"));
    Button1->setToolTip(QStringLiteral("Output Xovis JSON"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ExcelAdvGlassButton);
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(OkAdvGlassButton);

    // The panels stand on the dark background picture: their captions are light.
    for (QWidget* panel : { static_cast<QWidget*>(DateSelectPanel), static_cast<QWidget*>(Panel1) }) {
        QPalette light = panel->palette();
        light.setColor(QPalette::WindowText, Qt::white);
        panel->setPalette(light);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DateSelectPanel);
    layout->addWidget(Panel1);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    // Lowered again after the layout is built, so the background picture, which is not in the
    // layout, stays under every panel.
    BackgroundImage->lower();

    connect(DayMinusButton, &QPushButton::clicked, this, &TDeviceDataViewerForm::DayMinusButtonClick);
    connect(TomorrowButton, &QPushButton::clicked, this, &TDeviceDataViewerForm::TomorrowButtonClick);
    connect(EqualsDateSpeedButton, &QToolButton::clicked, this, &TDeviceDataViewerForm::EqualsDateSpeedButtonClick);
    // The three radio buttons and the All box all share one slot.
    for (QRadioButton* radio : { DeviceIDRadioButton, DeviceNameRadioButton, DeviceKeyRadioButton })
        connect(radio, &QRadioButton::clicked, this, &TDeviceDataViewerForm::DeviceIDRadioButtonClick);
    connect(AllDevicesCheckBox, &QCheckBox::clicked, this, &TDeviceDataViewerForm::DeviceIDRadioButtonClick);
    connect(ReadAdvGlassButton, &QPushButton::clicked, this, &TDeviceDataViewerForm::ReadAdvGlassButtonClick);
    connect(OkAdvGlassButton, &QPushButton::clicked, this, &TDeviceDataViewerForm::OkAdvGlassButtonClick);
    connect(ExcelAdvGlassButton, &QToolButton::clicked, this, &TDeviceDataViewerForm::ExcelAdvGlassButtonClick);
    connect(Button1, &QToolButton::clicked, this, &TDeviceDataViewerForm::Button1Click);

    // Read warnings go through this replaceable function; with it emptied, the checks in
    // ReadAdvGlassButtonClick return without a message.
    ShowWarning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok); };

    resize(DesignWidth, DesignHeight);
    shellwin::centreOnScreen(this);

    const QString folder = pelm::programFolder();
    QString ignored;
    // The factory's error text is dropped. Storage can still be null, and each use below checks it
    // before calling it.
    Storage = StorageFactory::CreateFromSettings(folder, ApplicationType::Pull, 0, HandlerKind, ignored);

    FormCreate();
    DeviceDataViewerForm = this;
}

TDeviceDataViewerForm::~TDeviceDataViewerForm()
{
    if (DeviceDataViewerForm == this)
        DeviceDataViewerForm = nullptr;
}

void TDeviceDataViewerForm::FormCreate()
{
    // A DefaultBackgroundColour entry in the style takes the place of the built-in colour.
    const int colour
        = PelmStyleClass::GetInstance()->GetColour(QStringLiteral("DefaultBackgroundColour"), DefaultBackgroundColour);
    shellwin::setBackground(this, colour);
    showMainWindowBackground(BackgroundImage);
    BackgroundImage->lower();
}

void TDeviceDataViewerForm::showEvent(QShowEvent* event)
{
    // Only a show by the program reapplies the language; a restore from minimised does not.
    if (!event->spontaneous())
        ApplyLanguage();
    QWidget::showEvent(event);
}

void TDeviceDataViewerForm::resizeEvent(QResizeEvent* event)
{
    // The background label is outside the layout, so it is stretched to the whole window by hand
    // on every resize.
    BackgroundImage->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TDeviceDataViewerForm::ApplyLanguage()
{
    auto* language = shellwin::languageManager();
    setWindowTitle(language->Translate(4101, QStringLiteral("Flow Counts Viewer")));
    DateRangeLabel->setText(language->Translate(4102, QStringLiteral("Date Range")));
    StartLabel->setText(language->Translate(4103, QStringLiteral("Start")));
    EndLabel->setText(language->Translate(4104, QStringLiteral("End")));
    DayMinusButton->setText(language->Translate(4105, QStringLiteral("Previous Day")));
    TomorrowButton->setText(language->Translate(4106, QStringLiteral("Next Day")));
    DeviceLabel->setText(language->Translate(4107, QStringLiteral("Device")));
    DeviceIDRadioButton->setText(language->Translate(4108, QStringLiteral("ID")));
    DeviceNameRadioButton->setText(language->Translate(4109, QStringLiteral("Name")));
    DeviceKeyRadioButton->setText(language->Translate(4110, QStringLiteral("Key")));
    ReadAdvGlassButton->setText(language->Translate(4111, QStringLiteral("Read")));
    AllDevicesCheckBox->setText(language->Translate(3523, QStringLiteral("All")));
    OkAdvGlassButton->setText(language->Translate(2201, QStringLiteral("OK")));
}

// Resets the view for a fresh opening: today in both pickers, the Key mode hidden, the device list
// rebuilt and the header row written. The headers are translated anew on each call; the fifth
// stays in English.
void TDeviceDataViewerForm::PrepareView()
{
    DeviceComboBox->clear();
    const QDate today = pelm::now().toQDateTime().date();
    StartDatePicker->setDate(today);
    EndDatePicker->setDate(today);
    DeviceKeyRadioButton->hide();
    // Runs after the combo has been cleared, so no device chosen in an earlier opening is carried
    // over.
    RefreshDeviceList();
    auto* language = shellwin::languageManager();
    const QString headers[] = { language->Translate(2246, QStringLiteral("Start Time")),
        language->Translate(2247, QStringLiteral("End Time")), language->Translate(2231, QStringLiteral("In")),
        language->Translate(2232, QStringLiteral("Out")), QStringLiteral("Inserted Time") };
    for (int c = 0; c < 5; ++c)
        DataStringGrid->setItem(0, c, new QTableWidgetItem(headers[c]));
    ClearGrid();
}

// Rebuilds the combo from Storage in the order the checked mode gives, keeping the same device
// chosen when it is still listed.
void TDeviceDataViewerForm::RefreshDeviceList()
{
    // The chosen device's ids are read before the combo is cleared, because selectedDevice reads
    // the combo's current item.
    QString siteID;
    QString deviceID;
    if (const FileDeviceClass* device = selectedDevice()) {
        siteID = device->SiteID;
        deviceID = device->DeviceID;
    }
    DeviceComboBox->clear();
    // Without Storage, DeviceList keeps what it held and the combo is rebuilt from that.
    if (Storage)
        Storage->GetAllDevices(DeviceList);
    // The sorts are stable, so devices the comparison ranks equal keep the order Storage gave.
    // With Key checked the list is left unsorted.
    if (DeviceNameRadioButton->isChecked()) {
        std::stable_sort(DeviceList.begin(), DeviceList.end(),
            [](const FileDeviceClass& a, const FileDeviceClass& b) { return CompareDevicesByName(a, b) < 0; });
    } else if (DeviceIDRadioButton->isChecked()) {
        std::stable_sort(DeviceList.begin(), DeviceList.end(),
            [](const FileDeviceClass& a, const FileDeviceClass& b) { return CompareDevicesByID(a, b) < 0; });
    }
    // With Key checked the combo stays empty. Otherwise Name mode shows "SiteName-DeviceName" and
    // ID mode "SiteID-DeviceID", and each item's data is its index into the sorted DeviceList.
    if (!DeviceKeyRadioButton->isChecked()) {
        for (size_t i = 0; i < DeviceList.size(); ++i) {
            const FileDeviceClass& device = DeviceList[i];
            const QString text = DeviceNameRadioButton->isChecked()
                ? device.SiteName + QLatin1Char('-') + device.DeviceName
                : device.SiteID + QLatin1Char('-') + device.DeviceID;
            DeviceComboBox->addItem(text, QVariant::fromValue(int(i)));
        }
    }
    // The last entry is chosen unless the earlier device is found by exact, case-sensitive ids. An
    // empty combo gives -1, which leaves nothing chosen.
    int selection = DeviceComboBox->count() - 1;
    for (int i = 0; i < DeviceComboBox->count(); ++i) {
        const FileDeviceClass& device = DeviceList[size_t(DeviceComboBox->itemData(i).toInt())];
        if (device.SiteID == siteID && device.DeviceID == deviceID) {
            selection = i;
            break;
        }
    }
    DeviceComboBox->setCurrentIndex(selection);
}

// Null when nothing is chosen or the stored index is outside DeviceList. The pointer stays valid
// only until DeviceList is refilled.
const FileDeviceClass* TDeviceDataViewerForm::selectedDevice() const
{
    const int index = DeviceComboBox->currentIndex();
    if (index < 0)
        return nullptr;
    const int item = DeviceComboBox->itemData(index).toInt();
    return item >= 0 && size_t(item) < DeviceList.size() ? &DeviceList[size_t(item)] : nullptr;
}

// Cuts the grid back to the header row and one empty row; the items in the removed rows go with
// them.
void TDeviceDataViewerForm::ClearGrid()
{
    DataStringGrid->setRowCount(2);
    for (int c = 0; c < 5; ++c)
        DataStringGrid->setItem(1, c, new QTableWidgetItem(QString()));
}

// Both dates move together, so the length of the range is kept.
void TDeviceDataViewerForm::DayMinusButtonClick()
{
    StartDatePicker->setDate(StartDatePicker->date().addDays(-1));
    EndDatePicker->setDate(EndDatePicker->date().addDays(-1));
}

void TDeviceDataViewerForm::TomorrowButtonClick()
{
    StartDatePicker->setDate(StartDatePicker->date().addDays(1));
    EndDatePicker->setDate(EndDatePicker->date().addDays(1));
}

void TDeviceDataViewerForm::EqualsDateSpeedButtonClick() { EndDatePicker->setDate(StartDatePicker->date()); }

// Every value label on the Real Time and Counter Details tabs; each read clears them all before
// anything else.
QList<QLabel*> TDeviceDataViewerForm::valueLabels() const
{
    return { CumulativeInLabel, CumulativeOutLabel, CumulativeUpdateLabel, DayTotalInLabel, DayTotalOutLabel,
        DayTotalLastResetLabel, DayTotalLastUpdateLabel, DayTotalLastResetTimeLabel, SiteIDLabel, SiteNameLabel,
        ClientKeyLabel, ClientIDLabel, ClientTypeLabel, SerialLabel, ipLabel, VersionLabel, LastDataLabel, CreatedLabel,
        DetailsLabel };
}

// Clears the grid and every value label first, so a failed check leaves an empty view. The device
// and the date order are checked before Storage is asked; equal dates pass and read that one day.
void TDeviceDataViewerForm::ReadAdvGlassButtonClick()
{
    ClearGrid();
    for (QLabel* label : valueLabels())
        label->clear();
    auto* language = shellwin::languageManager();
    const FileDeviceClass* device = selectedDevice();
    if (!device) {
        if (ShowWarning)
            ShowWarning(language->Translate(10606, QStringLiteral("Please select a device to be queried.")));
        return;
    }
    if (StartDatePicker->date() > EndDatePicker->date()) {
        if (ShowWarning)
            ShowWarning(language->Translate(10605, QStringLiteral("Start date must precede end date.")));
        return;
    }
    DeviceCountList counts;
    // The end passed is the start of the day after the end date, so the end date itself lies
    // inside the range: a start and end on the same day ask for one whole day.
    if (Storage) {
        Storage->GetDeviceCounts(device->SiteID, device->DeviceID, dayOf(StartDatePicker->date()).value(),
            dayOf(EndDatePicker->date()).addDays(1).value(), counts);
    }
    // Day totals come only from file storage; another storage kind, or none, leaves those labels
    // empty. The device is copied so that the read does not change its entry in DeviceList.
    if (auto* files = dynamic_cast<FileHandler*>(Storage.get())) {
        FileDeviceClass totals = *device;
        if (files->ReadRealTimeCounts(totals)) {
            DayTotalInLabel->setText(QString::number(totals.LastIn));
            DayTotalOutLabel->setText(QString::number(totals.LastOut));
            // A last-count time not after the cutoff built here is shown as Never.
            DayTotalLastUpdateLabel->setText(totals.LastCountDt > DateTime::encodeDate(2000, 1, 1).value()
                    ? DateTime(totals.LastCountDt).format(QStringLiteral("ddd dd mmm yyyy hh:nn:ss"))
                    : QStringLiteral("Never"));
        }
    }

    // With n counts the grid grows to n + 2 rows: the header, the counts in rows 1 to n, and the
    // total in the last row. For 3 counts that is 5 rows with the total in row 4. With none, the
    // grid keeps its 2 rows and the total goes in row 1.
    const int n = int(counts.size());
    if (n > 0)
        DataStringGrid->setRowCount(n + 2);
    int totalIn = 0;
    int totalOut = 0;
    // Every cell gets a new item, and QTableWidget deletes the item it replaces.
    auto put = [this](int row, int column, const QString& text) {
        DataStringGrid->setItem(row, column, new QTableWidgetItem(text));
    };
    for (int i = 0; i < n; ++i) {
        const DeviceCountItemClass& count = counts[size_t(i)];
        put(i + 1, 0, DateTime(count.StartTime).format(QStringLiteral("ddd yyyy-mm-dd hh\":\"nn\":\"ss")));
        put(i + 1, 1, DateTime(count.EndTime).format(QStringLiteral("hh\":\"nn\":\"ss")));
        put(i + 1, 2, QString::number(count.In));
        put(i + 1, 3, QString::number(count.Out));
        put(i + 1, 4, DateTime(count.Inserted).format(QStringLiteral("yyyy-mm-dd hh:nn:ss")));
        totalIn += count.In;
        totalOut += count.Out;
    }
    const int last = DataStringGrid->rowCount() - 1;
    put(last, 0, QStringLiteral("Total"));
    put(last, 1, QString());
    put(last, 2, QString::number(totalIn));
    put(last, 3, QString::number(totalOut));
    put(last, 4, QString());
    // Scrolled to the total row, so the end of a long read is in view.
    DataStringGrid->scrollToItem(DataStringGrid->item(last, 0));
}

// Unlike RefreshDeviceList, the ids are matched ignoring case. Returns false with the view
// untouched when no listed device matches; otherwise chooses it and reads with the dates already
// set.
bool TDeviceDataViewerForm::SelectDeviceAndRead(const QString& siteID, const QString& deviceID)
{
    for (int i = 0; i < DeviceComboBox->count(); ++i) {
        const FileDeviceClass& device = DeviceList[size_t(DeviceComboBox->itemData(i).toInt())];
        if (device.SiteID.compare(siteID, Qt::CaseInsensitive) == 0
            && device.DeviceID.compare(deviceID, Qt::CaseInsensitive) == 0) {
            DeviceComboBox->setCurrentIndex(i);
            ReadAdvGlassButtonClick();
            return true;
        }
    }
    return false;
}

// One line per grid row, header and total included, with the five cell texts joined by commas as
// they stand; a cell with no item gives an empty field.
QStringList TDeviceDataViewerForm::GridLines() const
{
    QStringList lines;
    for (int r = 0; r < DataStringGrid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c) {
            const QTableWidgetItem* item = DataStringGrid->item(r, c);
            cells.append(item ? item->text() : QString());
        }
        lines.append(cells.join(QLatin1Char(',')));
    }
    return lines;
}

// The name is the combo text, the start date, the clock tick's remainder modulo 1000 and the
// extension. A tick of 123456 ms adds 456, which tells repeated exports of the same device and day
// apart.
QString TDeviceDataViewerForm::ExportFileName(const QString& extension) const
{
    // The combo text and the date make the name; "/" would be a folder on this system, so only the
    // name is cleaned.
    QString name = DeviceComboBox->currentText() + dayOf(StartDatePicker->date()).format(QStringLiteral(" yyyy-mm-dd"))
        + QString::number(pelm::activeClock().tickMs() % 1000) + extension;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name;
}

void TDeviceDataViewerForm::writeAndOpen(const QString& path, const QByteArray& bytes)
{
    // The export is put in place whole: a full disk or a folder that cannot take it leaves no file of its
    // name (an empty or cut-off export would pass for one with no counts). The file is made anew on each
    // export, so it is not synced.
    QString reason;
    if (!pelm::AtomicFileWriter::writeUnsynced(path, bytes, reason)) {
        // A full disk or a read-only folder would otherwise look like an export that did nothing.
        pelm::showErrorBox(this, shellwin::fileNotWrittenText(path, reason));
        return;
    }
    // Recorded only once the file is fully in place.
    LastExportPath = path;
    // Waits while IsFileInUse reports the file, checking every 100 ms and stopping after 3000 ms
    // in all. The file is opened whether or not it was still reported in use.
    const uint64_t started = pelm::activeClock().tickMs();
    while (IsFileInUse(path) && pelm::activeClock().tickMs() - started < uint64_t(InUseWaitMs))
        QThread::msleep(InUseCheckMs);
    pelm::openWrittenFile(this, path);
}

// Writes the grid as it stands, header and total rows included, to the program folder's Temp
// folder, which is made when absent. Each line goes through pelm::toAnsi and ends with CR LF.
void TDeviceDataViewerForm::ExcelAdvGlassButtonClick()
{
    const QString folder = pelm::joinPath(pelm::programFolder(), QStringLiteral("Temp/"));
    QDir().mkpath(folder);
    QByteArray bytes;
    for (const QString& line : GridLines())
        bytes += pelm::toAnsi(line) + "\r\n";
    writeAndOpen(folder + ExportFileName(QStringLiteral(".csv")), bytes);
}

// Reads the flows again from the database for the same device and days instead of taking them from
// the grid.
void TDeviceDataViewerForm::Button1Click()
{
    const FileDeviceClass* device = selectedDevice();
    if (!device) {
        pelm::showErrorBox(this,
            shellwin::languageManager()->Translate(10606, QStringLiteral("Please select a device to be queried.")));
        return;
    }
    PelmDatabaseReaderClass reader(pelm::programFolder());
    PelmDatabaseReaderClass::Rows rows;
    QString errorText;
    if (!reader.Connect(false, QString(), 0, errorText)) {
        // Without a connection string the reader fails without a word; the operator is told what is missing.
        if (errorText.isEmpty())
            errorText = shellwin::translate(14004,
                QStringLiteral("The JSON export reads the counter's flows from the database, and no database is "
                               "set (Database/ConnectionString in PelmGlobal.xml)."));
        pelm::showErrorBox(this, errorText);
        return;
    }
    // The stored device lists carry the ids only; the database knows the device by its key.
    std::vector<DBDevicesClass*> devices;
    // Site devices are matched on DeviceID ignoring case, and the first match's DeviceKey drives
    // the flow read.
    reader.SiteModel->GetSiteDevices(device->SiteID, 0, devices);
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const DBDevicesClass* candidate) {
        return candidate->DeviceID.compare(device->DeviceID, Qt::CaseInsensitive) == 0;
    });
    if (found == devices.end()) {
        pelm::showErrorBox(this,
            shellwin::translateFilled(14005, QStringLiteral("Device {0} of site {1} was not found in the database."),
                { device->DeviceID, device->SiteID }));
        return;
    }
    // A non-zero result is a failure, with errorText as the message shown.
    if (reader.ReadFlowByDeviceDate(rows, (*found)->DeviceKey, dayOf(StartDatePicker->date()).value(),
            dayOf(EndDatePicker->date()).addDays(1).value(), errorText)
        != 0) {
        pelm::showErrorBox(this, errorText);
        return;
    }
    // Only the part before a colon is kept, so "host:8080" becomes "host". A colon in first place
    // is ignored and the text is kept whole.
    QString ip = ipLabel->text();
    const int colon = int(ip.indexOf(QLatin1Char(':')));
    if (colon >= 1)
        ip = ip.left(colon);
    // The client id, the address and the site name come from the details labels as they read at
    // this moment, passed along with fixed texts to BuildSensorCountJson.
    QString document;
    BuildSensorCountJson(ClientIDLabel->text(), ip, device->DeviceName, SiteNameLabel->text(),
        QStringLiteral("PC2 - UL"), QStringLiteral("Europe/London"), pelm::now(), 0, QStringLiteral("Line 0"),
        QStringLiteral("SINGLE_SENSOR"), QStringLiteral("LINE"), rows, document);
    const QString folder = pelm::joinPath(pelm::programFolder(), QStringLiteral("Temp/"));
    QDir().mkpath(folder);
    QString name = ExportFileName(QStringLiteral(".txt"));
    // Double quotes are removed from the name of the JSON file only.
    name.remove(QLatin1Char('"'));
    // JSON read by other programs is UTF-8 without a byte-order mark; a site or device name must not be
    // narrowed to a code page.
    writeAndOpen(folder + name, document.toUtf8());
}
