/*
 * Runs the live reporting window: a top bar, a hidden settings column and five pages (chart,
 * table, live figures, entry control and access control) stacked behind a bottom tab bar whose tab
 * index equals the page index. The constructor builds the widgets, the storage handler and the
 * site model. OpenReporting then chooses the visible tabs and the start page, reads the saved
 * defaults, fills the location list and calls ReportingPageControlChange, which starts or stops
 * the one-second timers that suit the active page. Each location entry's text carries a level
 * marker such as "[Site]", and its item data is a row in SiteList or in the group, zone or
 * entrance list, so drawing, selection and the live tick all reach their records through that row.
 * Two flags, m_syncingTabs and m_tickRunning, keep tab syncing and the live tick from re-entering
 * themselves while messages are served.
 */
#include "reporting/TReportingLiveForm.h"

#include "core/Configuration.h"
#include "core/InternationalTimeController.h"
#include "core/LanguageManagerClass.h"
#include "core/NameTables.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "reporting/AlarmPlayer.h"
#include "reporting/OccupancyAlgorithms.h"
#include "reporting/OccupancyLimitKeys.h"
#include "reporting/TOccupancyFactoringForm.h"
#include "storage/FileHandler.h"
#include "storage/PelmCalendarDayClass.h"
#include "storage/ReportingPermissionClass.h"
#include "storagefactory/StorageFactory.h"
#include "ui/OwnerDrawnItemDelegate.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QAction>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStylePainter>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

// Global handle to the window, set at the end of the constructor and cleared by the destructor
// only when it still names that instance.
TReportingLiveForm* ReportingLiveForm = nullptr;

namespace {

// Settings section under which every reporting option in this file is read and written.
const QString Section = QStringLiteral("Reporting");
// Stored colour value of the top bar; the live page captions reuse it through storedColour, so
// both stay the same colour.
constexpr int TopBarColour = 3748399;
// Gap in pixels between the logo's right edge and the chart's right edge, used both when the logo
// is loaded and on each resize.
constexpr int ChartLogoMargin = 25;

// The three tables are indexed by the level constants, in the order group, site, zone, entrance.
// LevelMarkers match the suffix written into each location entry's text, LevelWords are looked for
// without brackets when the selection changes, and LevelPictures name the icon drawn beside each
// entry.
const char* const LevelMarkers[] = { "[Group]", "[Site]", "[Zone]", "[Entrance]" };
const char* const LevelWords[] = { "Group", "Site", "Zone", "Entrance" };
const char* const LevelPictures[] = { "level-group", "level-site", "level-zone", "level-entrance" };

using shellwin::translate;

// Creates a child label with an object name, so it can be found by name like the rest of the
// window's widgets.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Changes only the WindowText role of the widget's own palette, leaving its other colours as
// inherited.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The location list draws every entry itself, also the closed box, which shows the selected entry as
// the open list does.
class LocationComboBox final : public QComboBox {
public:
    using DrawFunction = OwnerDrawnItemDelegate::DrawFunction;

    // The draw function receives painter, rectangle, row and selected flag; the same routine
    // paints the open list's rows, so the closed box and the list look alike.
    LocationComboBox(QWidget* parent, DrawFunction draw)
        : QComboBox(parent)
        , m_draw(std::move(draw))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // Clearing the text and icon makes the style paint only the frame, button and arrow;
        // without this the plain item text would show under the owner-drawn entry.
        option.currentText.clear();
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The edit-field rectangle is where the style would put the text; the entry is drawn
        // there, clipped so a long name cannot paint over the arrow.
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // With no current entry (index -1, as in an empty list) only the empty frame is drawn; the
        // closed box always passes false as the selected flag.
        if (currentIndex() >= 0 && m_draw) {
            painter.save();
            painter.setClipRect(field);
            m_draw(&painter, field, currentIndex(), false);
            painter.restore();
        }
    }

private:
    // Owned copy of the drawing callback; an empty function leaves the closed box showing only its
    // frame.
    DrawFunction m_draw;
};

} // namespace

// ---- Construction ----

TReportingLiveForm::TReportingLiveForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ReportingLiveForm"));
    setWindowTitle(QStringLiteral("Live Reporting"));
    setFont(shellwin::windowFont(13));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // Four timers: the clock ticks every second, ReportingTimer every 60 seconds, and the live and
    // entry-control timers every second. None starts here; they start on show, on the auto-update
    // box or on a page change.
    ClockTimer = new QTimer(this);
    ClockTimer->setObjectName(QStringLiteral("ClockTimer"));
    ClockTimer->setInterval(1000);
    ReportingTimer = new QTimer(this);
    ReportingTimer->setObjectName(QStringLiteral("ReportingTimer"));
    ReportingTimer->setInterval(60000);
    LiveTabTimer = new QTimer(this);
    LiveTabTimer->setObjectName(QStringLiteral("LiveTabTimer"));
    LiveTabTimer->setInterval(1000);
    EntryControlTimer = new QTimer(this);
    EntryControlTimer->setObjectName(QStringLiteral("EntryControlTimer"));
    EntryControlTimer->setInterval(1000);
    connect(ClockTimer, &QTimer::timeout, this, &TReportingLiveForm::ClockTimerTimer);
    connect(ReportingTimer, &QTimer::timeout, this, &TReportingLiveForm::ReportingTimerTimer);
    connect(LiveTabTimer, &QTimer::timeout, this, &TReportingLiveForm::LiveTabTimerTimer);
    connect(EntryControlTimer, &QTimer::timeout, this, &TReportingLiveForm::EntryControlTimerTimer);

    // The settings panel and the pages must exist before the layouts below take them, and
    // buildPages must run before the logo code further down, which places the logo against
    // MainChart's width.
    buildTopBar();
    QWidget* settings = buildSettingsPanel();
    buildPages();

    auto* pagesColumn = new QVBoxLayout;
    pagesColumn->setContentsMargins(0, 0, 0, 0);
    pagesColumn->setSpacing(0);
    pagesColumn->addWidget(ReportingPageControl, 1);
    pagesColumn->addWidget(ReportingTabBar, 0, Qt::AlignLeft);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(settings);
    body->addLayout(pagesColumn, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel3);
    layout->addLayout(body, 1);

    // OpenReporting may lower the minimum height later so the window fits the screen's work area.
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(DesignWidth, DesignHeight);
    shellwin::centreOnScreen(this);

    const QString folder = pelm::programFolder();
    QString ignored;
    // The storage handler is built from the settings in the program folder and its error text is
    // dropped; a missing handler shows up later as a null Storage, which OpenReporting reports as
    // "No IO configured".
    Storage
        = StorageFactory::CreateFromSettings(folder, ApplicationType, StorageFactory::FileStore, HandlerKind, ignored);
    {
        Configuration global(ApplicationType::Global, folder);
        // An empty connection string keeps database mode from filling locations, both in
        // OpenReporting and in ReportingPageControlChange.
        ConnectionString = global.ReadString(QStringLiteral("Database"), QStringLiteral("ConnectionString"), QString());
    }
    SiteModel = std::make_unique<SiteModelOverDatabase>(folder);

    const QString logoPath = pelm::joinPath(folder, QStringLiteral("DUDAR.bmp"));
    QPixmap logo;
    // The logo is shown only when the bitmap exists and loads; it is then pinned to the chart's
    // top-right corner. For a chart 800 wide and a logo 120 wide the logo goes to x = 800 - 120 -
    // 25 = 655.
    if (QFile::exists(logoPath) && logo.load(logoPath)) {
        LogoImage->setPixmap(logo);
        LogoImage->resize(logo.size());
        LogoImage->move(MainChart->width() - LogoImage->width() - ChartLogoMargin, 0);
        LogoImage->show();
    } else {
        TempFolder = pelm::tempFolder();
    }

    // Both last-update stamps start at now, so the first database tick does not see an earlier day
    // and reset the site's occupancy.
    EntryControlLastUpdate = pelm::now();
    LiveLastUpdate = pelm::now();
    {
        Configuration control(ApplicationType, folder);
        // The entry-control site defaults to "0" when the key is absent; OpenReporting reads it
        // again each time it runs.
        EntryControlSite = control.ReadString(Section, QStringLiteral("EntryControlSiteID"), QStringLiteral("0"));
    }
    ReportingLiveForm = this;
}

TReportingLiveForm::~TReportingLiveForm()
{
    // Cleared only when it still names this window, so destroying another instance leaves the
    // current pointer alone.
    if (ReportingLiveForm == this)
        ReportingLiveForm = nullptr;
}

void TReportingLiveForm::buildTopBar()
{
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(35);
    shellwin::setBackground(Panel3, TopBarColour);
    imgMenu = makeLabel(Panel3, "imgMenu");
    imgMenu->setFixedSize(32, 32);
    imgMenu->setPixmap(pelm::shellPicture(QStringLiteral("menu"), QSize(32, 32)));
    imgMenu->setCursor(Qt::PointingHandCursor);
    // The menu picture is a label, not a button; the window's event filter turns a left-button
    // release on it into imgMenuClick.
    imgMenu->installEventFilter(this);
    LocationTopLabel = makeLabel(Panel3, "LocationTopLabel");
    LocationTopLabel->setFont(shellwin::windowFont(21));
    setTextColour(LocationTopLabel, Qt::white);
    CloseGlowButton = makeButton(Panel3, "CloseGlowButton", QString());
    CloseGlowButton->hide();
    connect(CloseGlowButton, &QPushButton::clicked, this, &TReportingLiveForm::CloseGlowButtonClick);
    auto* row = new QHBoxLayout(Panel3);
    row->setContentsMargins(4, 1, 8, 1);
    row->setSpacing(12);
    row->addWidget(imgMenu);
    row->addWidget(LocationTopLabel, 1);
    row->addWidget(CloseGlowButton);
}

QWidget* TReportingLiveForm::buildSettingsPanel()
{
    LiveReportingSplitView = new QFrame(this);
    LiveReportingSplitView->setObjectName(QStringLiteral("LiveReportingSplitView"));
    // The column keeps a fixed width, so opening it takes exactly SettingsPanelWidth from the
    // pages beside it.
    LiveReportingSplitView->setFixedWidth(SettingsPanelWidth);
    shellwin::setBackground(LiveReportingSplitView, 0xF2F2F2);
    QWidget* panel = LiveReportingSplitView;

    LocationLabel = makeLabel(panel, "LocationLabel", QStringLiteral("Location"));
    // The same drawing routine serves the closed box, through LocationComboBox, and each row of
    // the open list below; the lambdas only reorder the arguments into SitesComboBoxDrawItem's
    // order.
    auto* sites = new LocationComboBox(panel, [this](QPainter* painter, const QRect& rect, int row, bool selected) {
        SitesComboBoxDrawItem(painter, row, rect, selected);
    });
    SitesComboBox = sites;
    SitesComboBox->setObjectName(QStringLiteral("SitesComboBox"));
    // The box is one entry high plus 4 pixels for its frame.
    SitesComboBox->setFixedHeight(LocationItemHeight + 4);
    auto* sitesView = new QListView(SitesComboBox);
    SitesComboBox->setView(sitesView);
    SitesComboBox->setItemDelegate(new OwnerDrawnItemDelegate(
        LocationItemHeight,
        [this](QPainter* painter, const QRect& rect, int row, bool selected) {
            SitesComboBoxDrawItem(painter, row, rect, selected);
        },
        SitesComboBox));
    // Every change of the current entry, including those made by code, runs SitesComboBoxChange
    // unless signals are blocked, which is why the refills block them.
    connect(SitesComboBox, &QComboBox::currentIndexChanged, this, [this] { SitesComboBoxChange(); });

    GroupByComboBox = new QComboBox(panel);
    GroupByComboBox->setObjectName(QStringLiteral("GroupByComboBox"));
    StartDateLabel = makeLabel(panel, "StartDateLabel", QStringLiteral("Start Date"));
    StartDateTimePicker = new QDateEdit(panel);
    StartDateTimePicker->setObjectName(QStringLiteral("StartDateTimePicker"));
    StartDateTimePicker->setCalendarPopup(true);
    EndDateLabel = makeLabel(panel, "EndDateLabel", QStringLiteral("End Date"));
    EndDateLabel->hide();
    EndDateTimePicker = new QDateEdit(panel);
    EndDateTimePicker->setObjectName(QStringLiteral("EndDateTimePicker"));
    EndDateTimePicker->setCalendarPopup(true);
    EndDateTimePicker->hide();
    HoursOfTheDayLabel = makeLabel(panel, "HoursOfTheDayLabel", QStringLiteral("Hours of the Day"));
    FromLabel = makeLabel(panel, "FromLabel", QStringLiteral("From"));
    StartHourCSpinEdit = new QSpinBox(panel);
    StartHourCSpinEdit->setObjectName(QStringLiteral("StartHourCSpinEdit"));
    StartHourCSpinEdit->setRange(0, 23);
    ToLabel = makeLabel(panel, "ToLabel", QStringLiteral("To"));
    EndHourCSpinEdit = new QSpinBox(panel);
    EndHourCSpinEdit->setObjectName(QStringLiteral("EndHourCSpinEdit"));
    EndHourCSpinEdit->setRange(0, 23);
    // The hour range starts as the whole day, 0 to 23, until OpenReporting applies the saved
    // hours.
    EndHourCSpinEdit->setValue(23);
    ReportIntervalLabel = makeLabel(panel, "ReportIntervalLabel", QStringLiteral("Report Interval"));
    ReportPeriodComboBox = new QComboBox(panel);
    ReportPeriodComboBox->setObjectName(QStringLiteral("ReportPeriodComboBox"));
    Label18 = makeLabel(panel, "Label18", QStringLiteral("Series Type"));
    SeriesTypeComboBox = new QComboBox(panel);
    SeriesTypeComboBox->setObjectName(QStringLiteral("SeriesTypeComboBox"));
    ReportTypeLabel = makeLabel(panel, "ReportTypeLabel", QStringLiteral("Report Type"));
    VisitorsRadioButton = new QRadioButton(QStringLiteral("Visitors"), panel);
    VisitorsRadioButton->setObjectName(QStringLiteral("VisitorsRadioButton"));
    OccupancyRadioButton = new QRadioButton(QStringLiteral("Occupancy"), panel);
    OccupancyRadioButton->setObjectName(QStringLiteral("OccupancyRadioButton"));
    // The group makes the two radio buttons exclusive; Visitors starts checked until OpenReporting
    // applies the saved DefaultReport.
    m_reportType = new QButtonGroup(this);
    m_reportType->addButton(VisitorsRadioButton);
    m_reportType->addButton(OccupancyRadioButton);
    VisitorsRadioButton->setChecked(true);
    AutoUpdateCheckBox = new QCheckBox(QStringLiteral("Auto Update"), panel);
    AutoUpdateCheckBox->setObjectName(QStringLiteral("AutoUpdateCheckBox"));
    AutoUpdateCheckBox->hide();
    GenertateAdvGlassButton = makeButton(panel, "GenertateAdvGlassButton", QStringLiteral("Generate"));
    PrintButton = makeButton(panel, "PrintButton", QStringLiteral("Print"));
    PDFAdvGlassButton = makeButton(panel, "PDFAdvGlassButton", QStringLiteral("PDF"));
    ExportButton = makeButton(panel, "ExportButton", QStringLiteral("Export"));
    SaveDefaultsButton = makeButton(panel, "SaveDefaultsButton", QStringLiteral("Save Defaults"));
    DateEqualsAdvGlowButton = makeButton(panel, "DateEqualsAdvGlowButton", QStringLiteral("="));
    WeeklyAdvGlowButton = makeButton(panel, "WeeklyAdvGlowButton", QStringLiteral("Weekly"));
    MonthlyAdvGlowButton = makeButton(panel, "MonthlyAdvGlowButton", QStringLiteral("Monthly"));
    ResetZoomAdvGlowButton = makeButton(panel, "ResetZoomAdvGlowButton", QStringLiteral("Reset Zoom"));
    // These four buttons are created and laid out but kept hidden.
    for (QPushButton* hidden :
        { DateEqualsAdvGlowButton, WeeklyAdvGlowButton, MonthlyAdvGlowButton, ResetZoomAdvGlowButton })
        hidden->hide();
    connect(GenertateAdvGlassButton, &QPushButton::clicked, this, &TReportingLiveForm::GenertateAdvGlassButtonClick);
    connect(SaveDefaultsButton, &QPushButton::clicked, this, &TReportingLiveForm::SaveDefaultsButtonClick);
    // Auto Update only starts or stops the 60-second ReportingTimer, and the box itself starts
    // hidden.
    connect(AutoUpdateCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            ReportingTimer->start();
        else
            ReportingTimer->stop();
    });

    QFont captionFont = shellwin::windowFont(13, true);
    // Every section caption shares one font; From and To keep the window font.
    for (QLabel* caption : { LocationLabel, StartDateLabel, EndDateLabel, HoursOfTheDayLabel, ReportIntervalLabel,
             Label18, ReportTypeLabel })
        caption->setFont(captionFont);

    auto* hours = new QHBoxLayout;
    hours->setSpacing(8);
    hours->addWidget(FromLabel);
    hours->addWidget(StartHourCSpinEdit, 1);
    hours->addWidget(ToLabel);
    hours->addWidget(EndHourCSpinEdit, 1);
    auto* reportType = new QHBoxLayout;
    reportType->addWidget(VisitorsRadioButton);
    reportType->addWidget(OccupancyRadioButton);
    reportType->addStretch();
    auto* outputs = new QHBoxLayout;
    outputs->setSpacing(6);
    outputs->addWidget(PrintButton);
    outputs->addWidget(PDFAdvGlassButton);
    outputs->addWidget(ExportButton);

    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    column->addWidget(LocationLabel);
    column->addWidget(SitesComboBox);
    column->addWidget(GroupByComboBox);
    column->addSpacing(6);
    column->addWidget(StartDateLabel);
    column->addWidget(StartDateTimePicker);
    column->addWidget(EndDateLabel);
    column->addWidget(EndDateTimePicker);
    column->addSpacing(6);
    column->addWidget(HoursOfTheDayLabel);
    column->addLayout(hours);
    column->addSpacing(6);
    column->addWidget(ReportIntervalLabel);
    column->addWidget(ReportPeriodComboBox);
    column->addSpacing(6);
    column->addWidget(Label18);
    column->addWidget(SeriesTypeComboBox);
    column->addSpacing(6);
    column->addWidget(ReportTypeLabel);
    column->addLayout(reportType);
    column->addWidget(AutoUpdateCheckBox);
    column->addStretch(1);
    column->addWidget(GenertateAdvGlassButton);
    column->addLayout(outputs);
    column->addWidget(SaveDefaultsButton);
    for (QPushButton* hidden :
        { DateEqualsAdvGlowButton, WeeklyAdvGlowButton, MonthlyAdvGlowButton, ResetZoomAdvGlowButton })
        column->addWidget(hidden);

    // Closed at design time.
    LiveReportingSplitView->hide();
    return LiveReportingSplitView;
}

void TReportingLiveForm::buildPages()
{
    // The stacked widget and the tab bar are filled in the same order below, so a tab index is
    // always the index of its page.
    ReportingPageControl = new QStackedWidget(this);
    ReportingPageControl->setObjectName(QStringLiteral("ReportingPageControl"));
    ReportingTabBar = new QTabBar(this);
    ReportingTabBar->setObjectName(QStringLiteral("ReportingTabBar"));
    ReportingTabBar->setShape(QTabBar::RoundedSouth);
    ReportingTabBar->setDrawBase(false);
    ReportingTabBar->setExpanding(false);

    ChartTabSheet = new QWidget;
    ChartTabSheet->setObjectName(QStringLiteral("ChartTabSheet"));
    MainChart = new QChartView(ChartTabSheet);
    MainChart->setObjectName(QStringLiteral("MainChart"));
    MainChart->setContextMenuPolicy(Qt::CustomContextMenu);
    // The logo label is a child of the chart view, so it is positioned in the chart's own
    // coordinates and stays hidden until a logo loads.
    LogoImage = makeLabel(MainChart, "LogoImage");
    LogoImage->hide();
    auto* chartLayout = new QVBoxLayout(ChartTabSheet);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(MainChart);

    TableTabSheet = new QWidget;
    TableTabSheet->setObjectName(QStringLiteral("TableTabSheet"));
    ReportingAdvStringGrid = new QTableWidget(TableTabSheet);
    ReportingAdvStringGrid->setObjectName(QStringLiteral("ReportingAdvStringGrid"));
    ReportingAdvStringGrid->verticalHeader()->hide();
    auto* tableLayout = new QVBoxLayout(TableTabSheet);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(ReportingAdvStringGrid);

    LiveTabSheet = buildLivePage();
    EntryControlTabSheet = buildEntryControlPage();
    AccessControlTabSheet = buildAccessControlPage();
    watchEntryControlKeyUp();

    // This order fixes the page indices: Chart 0, Table 1, Live 2, Entry Control 3, Access Control
    // 4; the letters "CTLEA" in OpenReporting follow the same order.
    const std::pair<QWidget*, const char*> pages[]
        = { { ChartTabSheet, "Chart" }, { TableTabSheet, "Table" }, { LiveTabSheet, "Live" },
              { EntryControlTabSheet, "Entry Control" }, { AccessControlTabSheet, "Access Control" } };
    for (const auto& [page, caption] : pages) {
        ReportingPageControl->addWidget(page);
        ReportingTabBar->addTab(QString::fromUtf8(caption));
    }
    // A change of the bar's current tab becomes a page change through tabBarChanged, which ignores
    // the changes syncTabBar and OpenReporting make themselves.
    connect(ReportingTabBar, &QTabBar::currentChanged, this, &TReportingLiveForm::tabBarChanged);
    // While the active page's tab is hidden the bar still marks another tab as current; a click on that
    // one changes nothing in the bar, yet it is a page change.
    connect(ReportingTabBar, &QTabBar::tabBarClicked, this, &TReportingLiveForm::tabBarChanged);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each action gets an object name, so it can be looked up by name like the widgets.
    auto addAction = [this](QMenu* menu, const char* name, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    // Export is a submenu, and Export1 is its entry in the popup.
    QMenu* exportMenu = PopupMenu1->addMenu(QStringLiteral("Export"));
    Export1 = exportMenu->menuAction();
    Export1->setObjectName(QStringLiteral("Export1"));
    Image1 = addAction(exportMenu, "Image1", "Image");
    PDF1 = addAction(exportMenu, "PDF1", "PDF");
    Print1 = addAction(PopupMenu1, "Print1", "Print");
    FullReport1 = addAction(PopupMenu1, "FullReport1", "Full PDF Report");
    // Full PDF Report starts hidden; PopupMenu1Popup runs before each showing of the menu.
    FullReport1->setVisible(false);
    ResetZoom1 = addAction(PopupMenu1, "ResetZoom1", "Reset Zoom");
    ValueMarkers1 = addAction(PopupMenu1, "ValueMarkers1", "Value Labels");
    Legend1 = addAction(PopupMenu1, "Legend1", "Legend");
    SeriesMarks1 = addAction(PopupMenu1, "SeriesMarks1", "Series Marks");
    // The three display toggles start checked.
    for (QAction* check : { ValueMarkers1, Legend1, SeriesMarks1 }) {
        check->setCheckable(true);
        check->setChecked(true);
    }
    SavePreferences1 = addAction(PopupMenu1, "SavePreferences1", "Save Preferences");
    Close1 = addAction(PopupMenu1, "Close1", "Close");
    connect(Close1, &QAction::triggered, this, &TReportingLiveForm::Close1Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TReportingLiveForm::PopupMenu1Popup);
    // The chart view is cast so the initializer list holds one pointer type; the chart and the
    // entry-control page both open the same popup at the clicked point, mapped to screen
    // coordinates.
    for (QWidget* owner : { static_cast<QWidget*>(MainChart), EntryControlTabSheet }) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, this,
            [this, owner](const QPoint& at) { PopupMenu1->popup(owner->mapToGlobal(at)); });
    }
    setUpReports();
}

QWidget* TReportingLiveForm::buildLivePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("LiveTabSheet"));
    LiveTimeLabel = makeLabel(page, "LiveTimeLabel");
    LiveTimeLabel->setFont(shellwin::windowFont(40, true));
    LiveDateLabel = makeLabel(page, "LiveDateLabel");
    LiveDateLabel->setFont(shellwin::windowFont(20));
    LiveVisitorsLabel = makeLabel(page, "LiveVisitorsLabel", QStringLiteral("Visitors"));
    LiveOccLabel = makeLabel(page, "LiveOccLabel", QStringLiteral("Occupancy"));
    LiveVisitorsCountLabel = makeLabel(page, "LiveVisitorsCountLabel", QStringLiteral("-"));
    LiveOccValueLabel = makeLabel(page, "LiveOccValueLabel", QStringLiteral("-"));
    LiveMaxOccLabel = makeLabel(page, "LiveMaxOccLabel", QStringLiteral("Max Occupancy"));
    LiveMaxOccLabel->hide();
    LiveMaxOccValueLabel = makeLabel(page, "LiveMaxOccValueLabel", QStringLiteral("-"));
    LiveMaxOccTimeLabel = makeLabel(page, "LiveMaxOccTimeLabel", QStringLiteral("-"));
    // The captions take the top bar's stored colour, so the live page matches the bar.
    for (QLabel* caption : { LiveVisitorsLabel, LiveOccLabel }) {
        caption->setFont(shellwin::windowFont(28));
        setTextColour(caption, shellwin::storedColour(TopBarColour));
    }
    // The values are right-aligned, so figures with different digit counts line up on their right
    // edge.
    for (QLabel* value : { LiveVisitorsCountLabel, LiveOccValueLabel }) {
        value->setFont(shellwin::windowFont(96, true));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    LiveMaxOccLabel->setFont(shellwin::windowFont(20));
    LiveMaxOccValueLabel->setFont(shellwin::windowFont(20, true));
    LiveMaxOccTimeLabel->setFont(shellwin::windowFont(16));
    setTextColour(LiveOccValueLabel, QColor(0x1E, 0x7B, 0x3A));

    auto* clock = new QVBoxLayout;
    clock->addWidget(LiveTimeLabel, 0, Qt::AlignHCenter);
    clock->addWidget(LiveDateLabel, 0, Qt::AlignHCenter);

    auto* figures = new QGridLayout;
    figures->setHorizontalSpacing(40);
    figures->setVerticalSpacing(6);
    figures->addWidget(LiveVisitorsLabel, 0, 0);
    figures->addWidget(LiveVisitorsCountLabel, 0, 1);
    figures->addWidget(LiveOccLabel, 1, 0);
    figures->addWidget(LiveOccValueLabel, 1, 1);
    // Column 1 takes the spare width, which pushes the right-aligned values to the page's right
    // margin.
    figures->setColumnStretch(1, 1);

    auto* maximum = new QHBoxLayout;
    maximum->setSpacing(12);
    maximum->addWidget(LiveMaxOccLabel);
    maximum->addWidget(LiveMaxOccValueLabel);
    maximum->addStretch();
    maximum->addWidget(LiveMaxOccTimeLabel);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 24, 48, 24);
    layout->addLayout(clock);
    layout->addStretch(1);
    layout->addLayout(figures);
    layout->addStretch(1);
    layout->addLayout(maximum);
    return page;
}

// ---- Pages and tabs ----

int TReportingLiveForm::ActivePage() const { return ReportingPageControl->currentIndex(); }

void TReportingLiveForm::SetActivePage(int page)
{
    // Any index outside the page range, such as -1 or PageCount, falls back to the chart page.
    if (page < 0 || page >= PageCount)
        page = ChartPage;
    ReportingPageControl->setCurrentIndex(page);
    syncTabBar();
}

void TReportingLiveForm::syncTabBar()
{
    const int page = ActivePage();
    // A hidden tab cannot be current, so the bar stays on whichever tab it shows; tabBarClicked
    // still catches a click on that tab.
    if (!ReportingTabBar->isTabVisible(page))
        return;
    // The flag stops the currentChanged signal raised here from coming back through tabBarChanged
    // as an operator's page change.
    m_syncingTabs = true;
    ReportingTabBar->setCurrentIndex(page);
    m_syncingTabs = false;
}

void TReportingLiveForm::tabBarChanged(int index)
{
    // Ignored: changes made while syncing or hiding tabs, -1, which the bar reports when no tab is
    // current, and the tab of the page already shown, so a repeat click neither refills locations
    // nor restarts timers.
    if (m_syncingTabs || index < 0 || index == ActivePage())
        return;
    ReportingPageControl->setCurrentIndex(index);
    ReportingPageControlChange();
}

// isVisibleTo answers for the panel itself, so the result is the same while the window is hidden
// or minimised.
bool TReportingLiveForm::SettingsPanelOpen() const { return LiveReportingSplitView->isVisibleTo(this); }

FileHandler* TReportingLiveForm::fileStore() const
{
    // With any other handler kind, or a handler that is no FileHandler, this gives null and the
    // live tick takes its other paths.
    return HandlerKind == StorageFactory::FileStore ? dynamic_cast<FileHandler*>(Storage.get()) : nullptr;
}

const DBSitesClass* TReportingLiveForm::SelectedSite() const
{
    const int index = SitesComboBox->currentIndex();
    // Only entries carrying the "[Site]" marker map to a site; group, zone and entrance entries,
    // an empty list (index -1) and item data outside SiteList all give null.
    if (index < 0 || !SitesComboBox->itemText(index).contains(QLatin1String("[Site]")))
        return nullptr;
    const QVariant row = SitesComboBox->itemData(index);
    if (!row.isValid())
        return nullptr;
    const int at = row.toInt();
    return at >= 0 && at < int(SiteList.size()) ? &SiteList[size_t(at)] : nullptr;
}

// ---- Clear operations ----

void TReportingLiveForm::ClearSiteList() { SiteList.clear(); }
void TReportingLiveForm::ClearGroupList() { GroupList.clear(); }
void TReportingLiveForm::ClearZoneList() { ZoneList.clear(); }
void TReportingLiveForm::ClearEntranceList() { EntranceList.clear(); }

// ---- Opening ----

void TReportingLiveForm::setClockLabels()
{
    // One timestamp feeds both pages, so the live and access-control clocks never show different
    // seconds.
    const pelm::DateTime now = pelm::now();
    const QString time = now.format(QStringLiteral("hh:nn:ss"));
    const QString date = now.format(QStringLiteral("dddd dd mmmm yyyy"));
    LiveTimeLabel->setText(time);
    AccessTimeLabel->setText(time);
    LiveDateLabel->setText(date);
    AccessDateLabel->setText(date);
}

bool TReportingLiveForm::OpenReporting(int startPage, const QString& visibleTabs, QString& errorText)
{
    bool result = false;
    const QString folder = pelm::programFolder();

    // One letter per page, in page order. A tab is shown only when visibleTabs holds its letter,
    // so "CL" shows Chart and Live only, and an empty string hides every tab.
    const char* const letters = "CTLEA";
    // Hiding the current tab moves the tab bar to another one; that is no page change of the operator's.
    m_syncingTabs = true;
    for (int page = 0; page < PageCount; ++page)
        ReportingTabBar->setTabVisible(page, visibleTabs.contains(QLatin1Char(letters[page])));
    m_syncingTabs = false;
    int active = ChartPage;
    // startPage counts pages from 2 and is shifted down by one: 3 opens index 2, the Live page,
    // while 1, 6 or any other value opens the chart page.
    if (startPage >= 2 && startPage <= 5)
        active = startPage - 1;
    SetActivePage(active);

    setClockLabels();
    const QDate today = pelm::now().toQDateTime().date();
    StartDateTimePicker->setDate(today);
    EndDateTimePicker->setDate(today);

    // A failed calendar read sets errorText but does not stop the opening; later steps may
    // overwrite that text.
    if (Storage) {
        LoadReportingPermission();
        PelmCalendarDayClass day;
        if (!Storage->GetCalendarDay(ReportCalendarKey, day, pelm::today(), errorText))
            errorText = QStringLiteral("Unable to get the calendar iformation");
    } else {
        errorText = QStringLiteral("No IO configured");
    }

    // clearContents keeps the grid's rows and columns and empties only the cells.
    ReportingAdvStringGrid->clearContents();

    QString defaultSite;
    {
        Configuration control(ApplicationType, folder);
        StartHourCSpinEdit->setValue(control.ReadInteger(Section, QStringLiteral("StartHour"), 0));
        // A missing EndHour key gives 24, which the spin box's 0 to 23 range clamps, so the box
        // shows 23.
        EndHourCSpinEdit->setValue(control.ReadInteger(Section, QStringLiteral("EndHour"), 24));
        defaultSite = control.ReadString(Section, QStringLiteral("DefaultSite"), QString());
        const QString defaultReport = control.ReadString(Section, QStringLiteral("DefaultReport"), QStringLiteral("V"));
        control.ReadString(Section, QStringLiteral("DefaultPage"), QStringLiteral("E"));
        EntryControlSite = control.ReadString(Section, QStringLiteral("EntryControlSiteID"), QStringLiteral("0"));
        EntryControlManualOccResetValueEdit->setText(
            control.ReadString(Section, QStringLiteral("EntryControlManualOccResetValue"), QStringLiteral("0")));
        EntryControlManualResetOccLabel->setText(
            control.ReadString(Section, QStringLiteral("EntryControlManualOccResetTime"), QStringLiteral("None")));
        // The factors go through occupancyFactorOrOne, so "1.25" gives 1.25 whatever the locale,
        // and text that is no number gives 1.0.
        InFactor = occupancyFactorOrOne(
            control.ReadString(Section, QStringLiteral("InOccupancyAdjustmentFactor"), QStringLiteral("1.0")));
        OutFactor = occupancyFactorOrOne(
            control.ReadString(Section, QStringLiteral("OutOccupancyAdjustmentFactor"), QStringLiteral("1.0")));
        readEntryControlRelayCaptions(control);
        // A DefaultReport other than "V" or "O" leaves the radio buttons as they were.
        if (defaultReport == QLatin1String("V"))
            VisitorsRadioButton->setChecked(true);
        else if (defaultReport == QLatin1String("O"))
            OccupancyRadioButton->setChecked(true);
    }
    EditEntryControlMaxOccEditKeyUp();

    {
        // Refilling the list must not run the selection handler on a half-built list.
        const QSignalBlocker block(SitesComboBox);
        SitesComboBox->clear();
    }
    // The lists are cleared only after the box is empty, so no entry's row refers into an emptied
    // list.
    ClearSiteList();
    ClearGroupList();
    ClearZoneList();
    ClearEntranceList();
    ReportPeriodComboBox->clear();

    // The file store offers two intervals and fills sites from storage; the SQL Server store
    // offers six and fills every location level from the database. Any other handler kind leaves
    // the interval list and the locations empty, with result false.
    if (HandlerKind == StorageFactory::FileStore) {
        addTranslatedItem(ReportPeriodComboBox, 6418, "Day by Hour");
        addTranslatedItem(ReportPeriodComboBox, 6419, "Week by Day");
        ReportPeriodComboBox->setCurrentIndex(0);
        // FillSitesAndGenerate may replace defaultSite with the first site's ID when the saved one
        // is not listed, so the limits read below belong to the site actually selected.
        result = FillSitesAndGenerate(defaultSite, errorText);
    } else if (HandlerKind == StorageFactory::SqlServerStore) {
        const std::pair<int, const char*> periods[] = { { 6418, "Day by Hour" }, { 6419, "Week by Day" },
            { 6420, "Month by Day" }, { 6421, "Month by Week" }, { 6422, "Year by Month" }, { 6423, "Custom Range" } };
        for (const auto& [code, text] : periods)
            addTranslatedItem(ReportPeriodComboBox, code, text);
        ReportPeriodComboBox->setCurrentIndex(0);
        if (!ConnectionString.isEmpty()) {
            result = FillLocationsFromDatabase(defaultSite, QStringLiteral("GSZE"), errorText);
            // GetSiteMaxOccupancy gives -1 when the site or its outer zone is missing; that shows
            // as 0 in both the edit and the up-down control.
            const int32_t maximum = GetSiteMaxOccupancy(defaultSite, errorText);
            EditEntryControlMaxOccEdit->setText(QString::number(maximum < 0 ? 0 : maximum));
            EditEntryControlMaxOccUpDown->setValue(maximum < 0 ? 0 : maximum);
        } else {
            errorText = translate(0, "No database connection string present.");
        }
    }

    // The limits are zeroed first so no earlier site's values remain; a key that is absent reads
    // as 0.
    SiteOccupancyLimit = 0;
    SiteAmberLimit = 0;
    {
        Configuration control(ApplicationType, folder);
        SiteOccupancyLimit = control.ReadInteger(Section, OccupancyLimitKeys::Limit(defaultSite), 0);
        SiteAmberLimit = control.ReadInteger(Section, OccupancyLimitKeys::AmberLimit(defaultSite), 0);
    }

    SeriesTypeComboBox->clear();
    addTranslatedItem(SeriesTypeComboBox, 6424, "Auto");
    addTranslatedItem(SeriesTypeComboBox, 6426, "Bar Graph");
    addTranslatedItem(SeriesTypeComboBox, 6425, "Line Graph");
    SeriesTypeComboBox->setCurrentIndex(0);

    // On a screen whose work area is shorter than the window, for example 700 against a window 900
    // high, the window shrinks to 700.
    if (QScreen* screen = this->screen()) {
        const int workArea = screen->availableGeometry().height();
        // Qt keeps a window at its minimum height, so the minimum goes down before the height does.
        if (workArea < minimumHeight())
            setMinimumHeight(workArea);
        if (workArea < height())
            resize(width(), workArea);
    }

    // SetActivePage above does not run the page-change handling, because syncTabBar silences the
    // bar, so it runs here once to start the start page's timers.
    ReportingPageControlChange();
    ApplyLanguage();
    LoadAccessControlLook();
    QString switchError;
    // The relays are switched to the stored LightState each time the window opens, and the relay
    // error is dropped.
    SwitchAccessControlRelays(LightState, switchError);
    return result;
}

void TReportingLiveForm::LoadReportingPermission()
{
    if (!Storage)
        return;
    ReportingPermissionList records;
    QString ignored;
    // Only the first permission record's calendar key is used; with no records or a failed read
    // the earlier key stays.
    if (Storage->GetReporting(records, ignored) && !records.empty())
        ReportCalendarKey = records.front().CalendarKey;
}

void TReportingLiveForm::ReportingPageControlChange()
{
    const int page = ActivePage();
    // The live, entry-control and access-control pages work on a single site, so on those pages
    // the list is refilled with sites only.
    const bool livePages = page == EntryControlPage || page == LivePage || page == AccessControlPage;
    if (HandlerKind == StorageFactory::SqlServerStore && !ConnectionString.isEmpty()) {
        QString id;
        const int index = SitesComboBox->currentIndex();
        if (index >= 0) {
            const QString text = SitesComboBox->itemText(index);
            // The item data is a row in the list matching the entry's level; a row outside its
            // list gives an empty ID.
            const int row = SitesComboBox->itemData(index).toInt();
            auto fromList = [row](const std::vector<LocationRecord>& list) {
                return row >= 0 && row < int(list.size()) ? list[size_t(row)].ID : QString();
            };
            // On the live pages only a selected site keeps its ID; a group, zone or entrance
            // selection passes an empty ID to the refill.
            if (text.contains(QLatin1String("[Site]")))
                id = row >= 0 && row < int(SiteList.size()) ? SiteList[size_t(row)].SiteID : QString();
            else if (!livePages && text.contains(QLatin1String("[Group]")))
                id = fromList(GroupList);
            else if (!livePages && text.contains(QLatin1String("[Zone]")))
                id = fromList(ZoneList);
            else if (!livePages && text.contains(QLatin1String("[Entrance]")))
                id = fromList(EntranceList);
        }
        QString ignored;
        // The letters name the levels to list, "S" for sites only and "GSZE" for all four; the
        // refill's error is ignored.
        FillLocationsFromDatabase(id, livePages ? QStringLiteral("S") : QStringLiteral("GSZE"), ignored);
    }
    if (page == EntryControlPage) {
        ShowTrafficLightState();
        // The relay box is read while messages are served; the operator may have left the page meanwhile,
        // and that switch has set the timers already.
        if (ActivePage() != EntryControlPage)
            return;
        // Entering the page stamps its last update, and its timer runs only while the Automatic
        // box is checked; the live timer always stops here.
        EntryControlLastUpdate = pelm::now();
        if (EntryControlAutomaticCheckBox->isChecked())
            EntryControlTimer->start();
        else
            EntryControlTimer->stop();
        LiveTabTimer->stop();
    } else if (page == LivePage || page == AccessControlPage) {
        LiveLastUpdate = pelm::now();
        // One tick runs at once, so the figures appear without waiting a second; LiveTabTimerTimer
        // stops and restarts the timer itself.
        LiveTabTimerTimer();
        // A page switch served while the tick pumped messages may have left the live pages meanwhile.
        const int now = ActivePage();
        if (now == LivePage || now == AccessControlPage)
            LiveTabTimer->start();
        EntryControlTimer->stop();
    } else {
        // The chart and table pages run neither timer.
        EntryControlTimer->stop();
        LiveTabTimer->stop();
    }
}

// ---- Save Defaults ----

void TReportingLiveForm::SaveDefaultsButtonClick()
{
    QString site;
    // With no site selected, DefaultSite is written empty and EntryControlSite keeps its value.
    if (const DBSitesClass* selected = SelectedSite()) {
        site = selected->SiteID;
        EntryControlSite = site;
    }
    Configuration control(ApplicationType, pelm::programFolder());
    control.WriteString(Section, QStringLiteral("DefaultSite"), site);
    // StartHour and EndHour carry empty strings here because the loop writes their spin-box values
    // as integers instead. DefaultPage takes the first letter of the active tab's text, so "Entry
    // Control" gives "E", the same letter OpenReporting's visible-tab string uses for that page.
    const std::pair<const char*, QString> values[] = {
        { "StartHour", QString() },
        { "EndHour", QString() },
        { "DefaultReport", VisitorsRadioButton->isChecked() ? QStringLiteral("V") : QStringLiteral("O") },
        { "DefaultPage", ReportingTabBar->tabText(ActivePage()).left(1) },
        { "EntryControlSiteID", EntryControlSite },
        { "WebRelay1", TrafficLight1IPLabel->text() },
        { "WebRelay1OpTime", TrafficLight1TimesLabel->text() },
        { "WebRelay2", TrafficLight2IPLabel->text() },
        { "WebRelay2OpTime", TrafficLight2TimesLabel->text() },
    };
    for (const auto& [key, value] : values) {
        // Writing stops at the first failure, so the later keys keep their old values.
        if (control.Failed())
            break;
        const QString name = QString::fromLatin1(key);
        if (name == QLatin1String("StartHour"))
            control.WriteInteger(Section, name, StartHourCSpinEdit->value());
        else if (name == QLatin1String("EndHour"))
            control.WriteInteger(Section, name, EndHourCSpinEdit->value());
        else
            control.WriteString(Section, name, value);
    }
    // A settings file that cannot be written back is reported like a value that cannot be set, rather
    // than lost without a word when the settings object goes.
    if (!control.Failed() && control.Changed())
        control.Save();
    // The error's code is translated with "Unknown Error" as the fallback and its message as the
    // argument, and the result is placed into the outer message.
    if (control.Failed()) {
        LanguageManagerClass* language = shellwin::languageManager();
        const EventErrorCode& error = control.LastError();
        const QString reason = language->TranslateFormat(error.code, QStringLiteral("Unknown Error"), error.message);
        pelm::showErrorBox(
            this, language->TranslateFormat(0, QStringLiteral("Error saving the reporting options. {0}"), reason));
    }
}

// ---- Clock and window events ----

void TReportingLiveForm::ClockTimerTimer()
{
    setClockLabels();
    // repaint paints at once instead of queueing an update, so the labels show the new time before
    // this handler returns.
    for (QLabel* label : { LiveTimeLabel, AccessTimeLabel, LiveDateLabel, AccessDateLabel })
        label->repaint();
}

void TReportingLiveForm::ReportingTimerTimer()
{
    ReportingTimer->stop();
    ReportingTimer->start();
}

void TReportingLiveForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, as when a minimised window is
    // restored; only a show or hide asked for by the program runs FormShow or FormHide.
    if (!event->spontaneous())
        FormShow();
}

void TReportingLiveForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TReportingLiveForm::closeEvent(QCloseEvent* event)
{
    // Closing stops only the page timers; the clock stops through hideEvent when the window hides.
    // The event is accepted, so the close goes ahead.
    FormClose();
    event->accept();
}

void TReportingLiveForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TReportingLiveForm::FormShow()
{
    setClockLabels();
    ClockTimer->start();
    ApplyLanguage();
    LoadAccessControlLook();
    FormResize();
}

void TReportingLiveForm::FormHide() { ClockTimer->stop(); }

void TReportingLiveForm::FormClose()
{
    EntryControlTimer->stop();
    LiveTabTimer->stop();
}

void TReportingLiveForm::FormResize()
{
    MainChart->update();
    // The logo moves only while it is shown, keeping ChartLogoMargin from the chart's right edge
    // as the chart resizes.
    if (LogoImage->isVisibleTo(MainChart))
        LogoImage->move(MainChart->width() - LogoImage->width() - ChartLogoMargin, 0);
    const QFontMetrics metrics(AccessControlAvailableLabel->font());
    const int w = metrics.horizontalAdvance(AccessControlAvailableLabel->text());
    // The two Available labels are centred as a pair on the left panel: for a panel 600 wide and
    // text 200 wide, left = 300 - 100 - 12 = 188, and the second label starts at 188 + 200 + 24 =
    // 412.
    const int left = AccessLeftPanel->width() / 2 - w / 2 - 12;
    // Centred on the row the page keeps for the two labels.
    const int top = AccessControlAvailableLabel->parentWidget()->height() / 2
        - AccessControlAvailableLabel->sizeHint().height() / 2;
    AccessControlAvailableLabel->setGeometry(left, top, w, AccessControlAvailableLabel->sizeHint().height());
    AvailableLabel->setGeometry(
        left + w + 24, top, AvailableLabel->sizeHint().width() + 40, AvailableLabel->sizeHint().height());
}

void TReportingLiveForm::imgMenuClick()
{
    // Each direction runs its before and after handlers around the change of visibility, then
    // re-centres the Available labels.
    if (SettingsPanelOpen()) {
        LiveReportingSplitViewClosing();
        LiveReportingSplitView->hide();
        LiveReportingSplitViewClosed();
    } else {
        LiveReportingSplitViewOpening();
        LiveReportingSplitView->show();
        LiveReportingSplitViewOpened();
    }
    FormResize();
}

// The welcome panel beside the access page stays hidden while the settings column is open.
void TReportingLiveForm::LiveReportingSplitViewOpening() { AccessRightPanel->hide(); }

void TReportingLiveForm::LiveReportingSplitViewOpened()
{
    AccessRightPanel->hide();
    FormResize();
}

void TReportingLiveForm::LiveReportingSplitViewClosing()
{
    // On closing, the welcome panel comes back only when ShowWelcomeMessage is set;
    // LiveReportingSplitViewClosed then sets its visibility to exactly that flag.
    if (ShowWelcomeMessage)
        AccessRightPanel->show();
}

void TReportingLiveForm::LiveReportingSplitViewClosed()
{
    AccessRightPanel->setVisible(ShowWelcomeMessage);
    FormResize();
}

bool TReportingLiveForm::eventFilter(QObject* watched, QEvent* event)
{
    // The row of the Available labels takes its new width when the layout next runs, after the window's own
    // resize handler (opening or closing the settings panel, a page switch), so the centring follows the row.
    if (event->type() == QEvent::Resize && AccessControlAvailableLabel
        && watched == AccessControlAvailableLabel->parentWidget())
        FormResize();
    // A click counts only for a left-button release inside the picture, so pressing and then
    // dragging off it does nothing.
    if (watched == imgMenu && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && imgMenu->rect().contains(mouse->position().toPoint()))
            imgMenuClick();
    }
    // The event is always passed on; nothing is filtered out.
    return QWidget::eventFilter(watched, event);
}

// ---- Locations ----

bool TReportingLiveForm::FillSitesAndGenerate(QString& defaultSite, QString& errorText)
{
    // True only when sites were found and the report was generated without an exception.
    bool result = false;
    if (!Storage) {
        errorText = QStringLiteral("No IO handler present");
        return false;
    }
    // Only the list's contents decide what follows; an empty list is reported as no count data.
    Storage->GetSites(SiteList);
    if (SiteList.empty()) {
        errorText = QStringLiteral("There is currently no count data present.\nPlease configure one or more counters.");
        return false;
    }
    {
        // The blocker keeps each addItem from running the selection handler, which runs once,
        // explicitly, after the current entry is set.
        const QSignalBlocker block(SitesComboBox);
        int selected = -1;
        for (size_t i = 0; i < SiteList.size(); ++i) {
            // The entry text is the display name followed by "[Site]" with no space, and the item
            // data is the site's row in SiteList.
            SitesComboBox->addItem(SiteList[i].DisplayName + QStringLiteral("[Site]"), int(i));
            if (selected < 0 && defaultSite == SiteList[i].SiteID)
                selected = int(i);
        }
        // A saved site that is not listed, or none saved, selects the first site and writes its ID
        // back through defaultSite; a saved "S9" absent from the list becomes the first site's ID.
        if (selected < 0) {
            selected = 0;
            defaultSite = SiteList.front().SiteID;
        }
        SitesComboBox->setCurrentIndex(selected);
    }
    SitesComboBoxChange();
    try {
        // Generating the report may throw; the message goes into errorText and the result stays
        // false.
        GenertateAdvGlassButtonClick();
        result = true;
    } catch (const std::exception& error) {
        errorText = QStringLiteral("Exception: ") + QString::fromLocal8Bit(error.what());
    }
    return result;
}

bool TReportingLiveForm::FillLocationsFromDatabase(const QString&, const QString&, QString&) { return false; }

int32_t TReportingLiveForm::GetSiteMaxOccupancy(const QString& siteId, QString& errorText)
{
    int32_t result = -1;
    // The result stays -1 for an empty ID, an unknown site, or a site with no "X" or "EXT" zone.
    if (siteId.isEmpty())
        return result;
    SiteModel->ReadDBSites(errorText);
    // Site IDs compare in upper case, so "north" matches "NORTH".
    const QString wanted = pelm::upperFull(siteId);
    std::optional<int32_t> found;
    for (const DBSitesClass& site : SiteModel->Sites()) {
        if (pelm::upperFull(site.SiteID) == wanted) {
            found = site.SiteKey;
            break;
        }
    }
    if (!found)
        return result;
    const int32_t siteKey = *found;
    SiteModel->ReadDBZones(errorText);
    for (const ReportingSiteModel::Zone& zone : SiteModel->Zones()) {
        // Takes the limit of the first zone whose ID is "X" or "EXT" and whose site key is the
        // found site's key.
        if ((zone.ZoneID == QLatin1String("X") || zone.ZoneID == QLatin1String("EXT")) && zone.SiteKey == siteKey) {
            result = zone.OccupancyLimit;
            break;
        }
    }
    return result;
}

void TReportingLiveForm::fillGroupByChoices(int level)
{
    // The file store offers only the level's total; database mode adds breakdowns and preselects
    // one of them.
    const bool database = HandlerKind == StorageFactory::SqlServerStore;
    struct Choice {
        int code;
        const char* english;
    };
    std::vector<Choice> choices;
    int selected = 0;
    switch (level) {
    case GroupLevel:
        choices = { { 6403, "Group Total" } };
        if (database) {
            choices.insert(
                choices.end(), { { 6404, "Group by Site" }, { 6405, "Group by Zone" }, { 6406, "Group by Entrance" } });
            // The group level preselects "Group by Site" (index 1) and the site level "Site by
            // Entrance" (index 2); the zone level and the file store keep index 0.
            selected = 1;
        }
        break;
    case SiteLevel:
        choices = { { 6407, "Site Total" } };
        if (database) {
            choices.insert(choices.end(), { { 6408, "Site by Zone" }, { 6409, "Site by Entrance" } });
            selected = 2;
        }
        break;
    // The default branch covers the zone level and any other level passed in.
    default:
        choices = { { 6410, "Zone Total" } };
        if (database)
            choices.push_back({ 6411, "Zone by Entrance" });
        break;
    }
    GroupByComboBox->clear();
    for (const Choice& choice : choices)
        addTranslatedItem(GroupByComboBox, choice.code, choice.english);
    GroupByComboBox->setCurrentIndex(selected);
    // The box is shown again here because the entrance level hides it.
    GroupByComboBox->show();
}

void TReportingLiveForm::SitesComboBoxChange()
{
    // With nothing selected the text is empty, the level stays -1 and only the top label changes,
    // to empty.
    const QString text = SitesComboBox->currentIndex() >= 0 ? SitesComboBox->currentText() : QString();
    int level = -1;
    // The first level whose word appears anywhere in the text wins, checked in the order group,
    // site, zone, entrance.
    for (int candidate = GroupLevel; candidate <= EntranceLevel; ++candidate) {
        if (text.contains(QLatin1String(LevelWords[candidate]))) {
            level = candidate;
            break;
        }
    }
    if (level == GroupLevel || level == ZoneLevel) {
        fillGroupByChoices(level);
    } else if (level == SiteLevel) {
        fillGroupByChoices(level);
        // An entry that names a site without the site marker carries no site record.
        const QVariant row = SitesComboBox->currentData();
        const int at = row.isValid() ? row.toInt() : -1;
        const QString siteId = at >= 0 && at < int(SiteList.size()) ? SiteList[size_t(at)].SiteID : QString();
        // Without a site record the limits are read for an empty site ID, and a missing key reads
        // as 0.
        Configuration control(ApplicationType, pelm::programFolder());
        SiteOccupancyLimit = control.ReadInteger(Section, OccupancyLimitKeys::Limit(siteId), 0);
        SiteAmberLimit = control.ReadInteger(Section, OccupancyLimitKeys::AmberLimit(siteId), 0);
    } else if (level == EntranceLevel) {
        GroupByComboBox->hide();
    }
    // The top bar shows the text before the first "[", so "Main Hall[Site]" shows "Main Hall";
    // text without a bracket shows whole.
    const int bracket = text.indexOf(QLatin1Char('['));
    LocationTopLabel->setText(bracket < 0 ? text : text.left(bracket));
}

void TReportingLiveForm::SitesComboBoxDrawItem(QPainter* painter, int index, const QRect& rect, bool selected)
{
    // Indices outside the box draw nothing, not even the background.
    if (index < 0 || index >= SitesComboBox->count())
        return;
    painter->fillRect(rect, selected ? QColor(0xE6, 0xEE, 0xF5) : QColor(Qt::white));
    QFont font = SitesComboBox->font();
    font.setPointSize(10);
    painter->setFont(font);

    const QString text = SitesComboBox->itemText(index);
    int level = -1;
    // Drawing matches the bracketed marker, while the selection handler looks for the bare word;
    // an entry with no marker gets only the background.
    for (int candidate = GroupLevel; candidate <= EntranceLevel; ++candidate) {
        if (text.contains(QLatin1String(LevelMarkers[candidate]))) {
            level = candidate;
            break;
        }
    }
    if (level < 0)
        return;
    static const QColor colours[] = { Qt::red, Qt::black, Qt::darkGreen, Qt::blue };
    // Each level indents 15 pixels: at level 2 the icon starts at left + 35 and the name at left +
    // 80.
    const int indent = 15 * level;
    painter->drawPixmap(rect.left() + 5 + indent, rect.top() + 2,
        pelm::shellPicture(QString::fromLatin1(LevelPictures[level]), QSize(LevelIconSize, LevelIconSize)));
    painter->setPen(colours[level]);

    // An entry without row data, or with a row outside its list, shows the icon but no name.
    const QVariant row = SitesComboBox->itemData(index);
    if (!row.isValid())
        return;
    const int at = row.toInt();
    QString name;
    if (level == SiteLevel) {
        if (at < 0 || at >= int(SiteList.size()))
            return;
        name = SiteList[size_t(at)].DisplayName;
    } else {
        // Any level that is neither group nor zone reads from the entrance list, since the site
        // level was handled above.
        const std::vector<LocationRecord>& list
            = level == GroupLevel ? GroupList : (level == ZoneLevel ? ZoneList : EntranceList);
        if (at < 0 || at >= int(list.size()))
            return;
        name = list[size_t(at)].DisplayName;
    }
    const int x = rect.left() + 50 + indent;
    const int baseline = rect.top() + 11 + painter->fontMetrics().ascent();
    // A name no wider than the rectangle less 27 pixels is drawn whole; for a rectangle from x 0
    // to 199 that limit is 172 pixels. A longer name is clipped 20 pixels short of the right edge
    // and followed by "..".
    if (painter->fontMetrics().horizontalAdvance(name) <= rect.right() - rect.left() - 27) {
        painter->drawText(x, baseline, name);
        return;
    }
    painter->save();
    // The name's clip box runs from the name's start to right - 20, between top + 11 and top + 32;
    // the ".." gets the next 10 pixels.
    painter->setClipRect(QRect(QPoint(x, rect.top() + 11), QPoint(rect.right() - 20, rect.top() + 32)));
    painter->drawText(x, baseline, name);
    painter->restore();
    painter->save();
    painter->setClipRect(QRect(QPoint(rect.right() - 20, rect.top() + 11), QPoint(rect.right() - 10, rect.top() + 32)));
    painter->drawText(rect.right() - 20, baseline, QStringLiteral(".."));
    painter->restore();
}

// ---- The Live page ----

void TReportingLiveForm::showRealTimeFigures(int32_t in, int32_t occupancy, double latest)
{
    LiveVisitorsCountLabel->setText(QString::number(in));
    LiveOccValueLabel->setText(QString::number(occupancy));
    // Real-time figures carry no day maximum, so that row is hidden and the time label shows the
    // last activity instead.
    LiveMaxOccValueLabel->clear();
    LiveMaxOccValueLabel->hide();
    LiveMaxOccLabel->hide();
    LiveMaxOccTimeLabel->setText(
        QStringLiteral("Last activity: ") + pelm::DateTime(latest).format(QStringLiteral("ddd hh:nn:ss")));
}

void TReportingLiveForm::LiveTabTimerTimer()
{
    // A tick on any other page does nothing and leaves the timer as it is.
    const int page = ActivePage();
    if (page != LivePage && page != AccessControlPage)
        return;
    // A tick asked for while one runs (the page switch, a click served while a relay request pumps
    // messages) returns at once: the running tick shows the figures.
    if (m_tickRunning)
        return;
    m_tickRunning = true;
    // The timer stops for the tick's length, so no ticks pile up behind a slow read; EndOfTick
    // restarts it.
    LiveTabTimer->stop();
    // Runs on every return path below: it clears the flag and restarts the timer only if a live
    // page is still active.
    struct EndOfTick {
        TReportingLiveForm* form;
        ~EndOfTick()
        {
            form->m_tickRunning = false;
            // A page switch served during the tick may have left the live pages; their timer stays off.
            const int now = form->ActivePage();
            if (now == LivePage || now == AccessControlPage)
                form->LiveTabTimer->start();
        }
    } endOfTick { this };

    // Any handler other than the file store takes the database model's device totals.
    if (HandlerKind != StorageFactory::FileStore) {
        UpdateLiveOccupancyFromDatabase();
        return;
    }
    const int index = SitesComboBox->currentIndex();
    // Only site entries get live figures; other selections leave the labels as they were.
    if (index < 0 || !SitesComboBox->itemText(index).contains(QLatin1String("[Site]")))
        return;
    const QVariant row = SitesComboBox->itemData(index);
    const int at = row.isValid() ? row.toInt() : -1;
    if (at < 0 || at >= int(SiteList.size()))
        return;
    QString key = SiteList[size_t(at)].SiteID;
    QString name;
    int32_t siteKey = 0;
    // A siteKey of 0 makes FindLocation match on the site ID and fill in the key, which the
    // stored-count path needs.
    if (!FindLocation(SiteLevel, key, name, siteKey))
        return;
    const QString siteId = key;

    int32_t in = 0;
    int32_t out = 0;
    int32_t occupancy = 0;
    int32_t counters = 0;
    int32_t countersToday = 0;
    int32_t dayMaximum = 0;
    double latest = 0;
    const double today = pelm::today();
    double timeOfMaximum = today;

    if (FileHandler* store = fileStore()) {
        QString locationName;
        const bool answered = store->GetRealTimeCounts(QStringLiteral("S"), QString(), siteId, QString(), QString(), in,
            out, occupancy, latest, counters, countersToday, locationName);
        // The totals query itself starts a file of zeros for each counter without one (a site fed by count
        // files only has nothing else); zeros are no count of the day, so the stored counts stay the figures
        // until a first count event arrives.
        const bool counted = in != 0 || out != 0;
        // Real-time totals are used only when the store answered, some count is nonzero, the
        // latest event falls on today and at least one counter reported today.
        if (answered && counted && pelm::DateTime(latest).datePart() == today && countersToday >= 1) {
            // When exits exceed entries the stored occupancy is reset to 0 and exits are capped at
            // entries: in 120 and out 125 show occupancy 0 with out 120.
            if (out > in) {
                store->ResetRealTimeOccupancy(
                    QStringLiteral("S"), QString(), siteId, QString(), QString(), 0, locationName);
                out = in;
                occupancy = 0;
            }
            showRealTimeFigures(in, occupancy, latest);
            UpdateAccessControlDisplay(occupancy, in, out, latest);
            return;
        }
    }

    // No counter of the site has real-time totals of today: the day's stored counts.
    in = 0;
    out = 0;
    occupancy = 0;
    latest = 0;
    QString errorText;
    // If ComputeDayOccupancy finds no zone counts, the labels keep what they showed before.
    if (!ComputeDayOccupancy(siteId, siteKey, today, occupancy, dayMaximum, timeOfMaximum, in, out, latest, errorText))
        return;
    LiveVisitorsCountLabel->setText(QString::number(in));
    LiveOccValueLabel->setText(QString::number(occupancy));
    // This path does know the day's maximum, so that row is shown with its time.
    LiveMaxOccValueLabel->show();
    LiveMaxOccLabel->show();
    LiveMaxOccValueLabel->setText(QString::number(dayMaximum));
    LiveMaxOccTimeLabel->setText(pelm::DateTime(timeOfMaximum).format(QStringLiteral("dddd dd mmm yyyy hh:nn")));
    UpdateAccessControlDisplay(occupancy, in, out, latest);
}

bool TReportingLiveForm::FindLocation(int level, QString& key, QString& name, int32_t& id) const
{
    if (level == SiteLevel) {
        for (const DBSitesClass& site : SiteList) {
            // A nonzero id matches on the numeric key, otherwise the text key must match; on a hit
            // all three arguments are overwritten with the record's values.
            if (id != 0 ? site.SiteKey == id : site.SiteID == key) {
                key = site.SiteID;
                name = site.DisplayName;
                id = site.SiteKey;
                return true;
            }
        }
        return false;
    }
    const std::vector<LocationRecord>* list = nullptr;
    if (level == GroupLevel)
        list = &GroupList;
    else if (level == ZoneLevel)
        list = &ZoneList;
    else if (level == EntranceLevel)
        list = &EntranceList;
    // Levels other than the four known ones return false.
    if (!list)
        return false;
    for (const LocationRecord& record : *list) {
        if (id != 0 ? record.Key == id : record.ID == key) {
            key = record.ID;
            name = record.DisplayName;
            id = record.Key;
            return true;
        }
    }
    return false;
}

bool TReportingLiveForm::ComputeDayOccupancy(const QString& siteId, int32_t siteKey, double day, int32_t& occupancy,
    int32_t& dayMaximum, double& timeOfMaximum, int32_t& in, int32_t& out, double& latest, QString& errorText)
{
    OccupancyAlgorithms algorithms;
    const QString direction = QStringLiteral("X");
    // No zone counts loaded means no figures, and the caller keeps its old display.
    if (algorithms.LoadZoneCounts(Storage.get(), Reader, siteKey, siteId, 0, direction, day, day, false, errorText)
        == 0)
        return false;

    OccupancyDatumList points;
    algorithms.BuildCumulativeSeries(0, siteId, direction, day, day + 1, points, 0, false);
    // The cumulative series' last point holds the day's totals so far, and the latest activity is
    // the largest LatestTime over all points.
    if (!points.empty()) {
        in = points.back().In;
        out = points.back().Out;
        for (const OccupancyDatumClass& point : points)
            latest = std::max(latest, point.LatestTime);
    }
    points.clear();

    const double referenceDate = pelm::DateTime::encodeDate(2000, 1, 1);
    algorithms.BuildOccupancySeries(
        0, siteId, direction, day, day + 1, points, nullptr, nullptr, nullptr, 5, false, 0, referenceDate);
    occupancy = 0;
    dayMaximum = 0;
    timeOfMaximum = day;
    // The occupancy series carries occupancy in In: the last point gives the current value, and
    // the strict comparison keeps the earliest time of the maximum. In values 3, 7, 7, 2 give
    // occupancy 2 and maximum 7 at the first 7's EndTime.
    for (const OccupancyDatumClass& point : points) {
        occupancy = point.In;
        if (point.In > dayMaximum) {
            dayMaximum = point.In;
            timeOfMaximum = point.EndTime;
        }
    }
    return true;
}

void TReportingLiveForm::UpdateLiveOccupancyFromDatabase()
{
    const int index = SitesComboBox->currentIndex();
    // Here the bare word "Site" is matched, not the "[Site]" marker.
    if (index < 0 || !SitesComboBox->itemText(index).contains(QLatin1String("Site")))
        return;
    const QVariant row = SitesComboBox->itemData(index);
    const int at = row.isValid() ? row.toInt() : -1;
    // The database fill would give every site entry its record; an entry without one has no devices.
    const DBSitesClass site = at >= 0 && at < int(SiteList.size()) ? SiteList[size_t(at)] : DBSitesClass();

    // The first tick on a new day, with LiveLastUpdate on an earlier date, clears the day maximum
    // and resets the site's counters to 0.
    if (pelm::DateTime(LiveLastUpdate).datePart() < pelm::today()) {
        DayMaxOccupancy = 0;
        ResetSiteOccupancy(site, 0);
    }
    int32_t sum = 0;
    QString errorText;
    // Device totals are summed only when Storage exists and the device read returns 0; otherwise
    // the sum stays 0 and 0 is shown.
    if (Storage && SiteModel->ReadDBDevices(true, errorText) == 0) {
        std::vector<ReportingSiteModel::Device> devices;
        SiteModel->GetSiteDevices(site.SiteID, site.SiteKey, devices);
        // Occupancy is the sum over the site's devices of entries minus exits: devices at 40 in
        // and 10 out and at 5 in and 20 out give 30 + (-15) = 15.
        for (const ReportingSiteModel::Device& device : devices)
            sum += device.TotalIn - device.TotalOut;
    }
    // A negative sum shows as 0 and resets the site's counters, so later sums start from zero.
    if (sum < 0) {
        LiveOccValueLabel->setText(QStringLiteral("0"));
        ResetSiteOccupancy(site, 0);
    } else {
        LiveOccValueLabel->setText(QString::number(sum));
        // The maximum and its time change only on a strictly higher sum; this path neither shows
        // nor hides the maximum row.
        if (sum > DayMaxOccupancy) {
            DayMaxOccupancy = sum;
            LiveMaxOccValueLabel->setText(QString::number(sum));
            LiveMaxOccTimeLabel->setText(pelm::now().format(QStringLiteral("dddd dd mmm yyyy hh:nn:ss")));
        }
    }
    // Stamped after every tick, so the next tick can tell when a new day has begun.
    LiveLastUpdate = pelm::now();
}

void TReportingLiveForm::ResetSiteOccupancy(const DBSitesClass& site, int32_t value)
{
    std::vector<ReportingSiteModel::Device> devices;
    SiteModel->GetSiteDevices(site.SiteID, site.SiteKey, devices);
    if (Storage) {
        // The whole value goes to the first device and 0 to every other, so the site's summed
        // occupancy equals value: 50 over three devices becomes 50, 0, 0.
        bool first = true;
        for (const ReportingSiteModel::Device& device : devices) {
            pelm::DateTime updateTime = pelm::now();
            // A device whose time zone text is a nonnegative number is reset at that zone's
            // current time; any other time zone text uses local time.
            const std::optional<int> zone = pelm::tryParseInt(device.Timezone);
            if (zone && *zone >= 0)
                updateTime = pelm::InternationalTimeController::GetInstance(pelm::programFolder())->NowInZone(*zone);
            QString ignored;
            // Each device's error is dropped, so a failed reset does not stop the others.
            Storage->ResetRealTimeCounts(device.DeviceKey, first ? value : 0, 0, updateTime, ignored);
            first = false;
        }
    }
    // The reset time and value are shown and saved even with no Storage or no devices;
    // OpenReporting reads both keys back into the entry-control page.
    const QString caption = pelm::now().format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    EntryControlManualResetOccLabel->setText(caption);
    Configuration control(ApplicationType, pelm::programFolder());
    control.WriteString(Section, QStringLiteral("EntryControlManualOccResetTime"), caption);
    control.WriteString(Section, QStringLiteral("EntryControlManualOccResetValue"), QString::number(value));
}
