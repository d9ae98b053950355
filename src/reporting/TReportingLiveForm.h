#pragma once

#include "platform/DateTime.h"
#include "reporting/CollatedDataClass.h"
#include "reporting/ReportTable.h"
#include "reporting/ReportingSiteModel.h"
#include "storage/DBSitesClass.h"
#include "storage/IDataHandler.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class Configuration;
class FileHandler;
class PdfDocument;
class PelmDatabaseReaderClass;
class QAction;
class QButtonGroup;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QTimer;
class QValueAxis;
class AlarmPlayer;
class ShapeWidget;

// The one window of reports and live occupancy: the Chart, Table, Live, Entry Control and Access Control
// pages under a tab bar of their own (a page can be active while its tab is hidden), and the settings
// panel at the left that picks the location, dates, hours and the kind of report. Created once at start-up
// and only hidden when closed; every OpenReporting reloads it.
class TReportingLiveForm : public QWidget {
    Q_OBJECT
public:
    // Pages in the order of their tabs.
    enum Page { ChartPage = 0, TablePage, LivePage, EntryControlPage, AccessControlPage, PageCount };
    // Levels of a location, also the image index of its icon.
    enum Level { GroupLevel = 0, SiteLevel, ZoneLevel, EntranceLevel };

    static constexpr int ApplicationType = 3;
    static constexpr int DesignWidth = 1024;
    static constexpr int DesignHeight = 718;
    static constexpr int MinimumWidth = 1024;
    static constexpr int MinimumHeight = 679;
    static constexpr int SettingsPanelWidth = 313;
    static constexpr int LocationItemHeight = 40;
    static constexpr int LevelIconSize = 37;

    // A group, zone or entrance of the location list. Only the database store would list them, and its
    // fill adds nothing, so these lists stay empty in this program; the window still draws and looks them
    // up as it does sites.
    struct LocationRecord {
        int32_t Key = 0; // GroupKey, ZoneKey or EntranceKey
        QString ID; // GroupName, ZoneID or EntranceID
        QString DisplayName;
        int32_t SiteKey = 0; // zones only
        int32_t OccupancyLimit = 0; // zones only
    };

    explicit TReportingLiveForm(QWidget* parent = nullptr);
    ~TReportingLiveForm() override;

    bool OpenReporting(int startPage, const QString& visibleTabs, QString& errorText);
    void LoadReportingPermission();
    void ApplyLanguage();
    void ReportingPageControlChange();
    void SaveDefaultsButtonClick();
    void ClockTimerTimer();
    void ReportingTimerTimer();
    void FormShow();
    void FormHide();
    void FormClose();
    void FormResize();
    void FormCreate() { }
    void imgMenuClick();
    void LiveReportingSplitViewOpening();
    void LiveReportingSplitViewOpened();
    void LiveReportingSplitViewClosing();
    void LiveReportingSplitViewClosed();
    void CloseGlowButtonClick() { }
    void Close1Click() { }
    void PopupMenu1Popup() { }

    void ClearSiteList();
    void ClearGroupList();
    void ClearZoneList();
    void ClearEntranceList();

    // Locations and selection.
    bool FillSitesAndGenerate(QString& defaultSite, QString& errorText);
    bool FillLocationsFromDatabase(const QString& locationId, const QString& levels, QString& errorText);
    int32_t GetSiteMaxOccupancy(const QString& siteId, QString& errorText);
    void SitesComboBoxChange();
    void SitesComboBoxDrawItem(QPainter* painter, int index, const QRect& rect, bool selected);
    // The first report of an opening and the Generate button.
    void GenertateAdvGlassButtonClick();

    // Reports: the builder, the chart and the table, the weekly and monthly reports.
    void BuildReport(bool occupancy, PelmDatabaseReaderClass* reader, pelm::DateTime startDate, pelm::DateTime endDate,
        int period, int locationKind, const QString& groupBy, const QString& locationName, int startHour, int endHour,
        int32_t locationKey, const QString& locationId, int seriesType, bool showLegend, bool showValueLabels,
        bool showSeriesMarks, QString& errorText);
    void CollateCounts(CollatedSeriesList& series, const CountRowList& rows, CountRowList& totals);
    void BuildSeriesPalette();
    void BuildChart(QChartView* chart, bool occupancy, CollatedSeriesList& series, const QString& bottomAxisTitle,
        const QString& locationName, const QString& kindTitle, const QString& periodText, const QString& periodCode,
        const QString& intervalCode, int seriesType, bool showLegend, bool showValueLabels, bool showSeriesMarks);
    void BuildTable(QTableWidget* grid, const CollatedSeriesList& current, const CountRowList& currentTotals,
        const CollatedSeriesList& previous, const CountRowList& previousTotals, const QString& firstColumnTitle,
        const QString& periodCode, const QString& intervalCode, QStringList& lines);
    QString FormatIntervalLabel(
        const QString& label, const QString& periodCode, double startTime, const QString& intervalCode) const;
    void AutoSizeTableColumn(QTableWidget* grid, int column);
    void DrawMarkupCell(QPainter* canvas, int row, const QString& text, const QRect& rect);
    void SeriesGetMarkText(QObject* series, int valueIndex, QString& markText);
    void VisitorsRadioButtonClick() { }
    void StartDateTimePickerChange() { }
    void ReportPeriodComboBoxChange();
    void DateEqualsAdvGlowButtonClick();
    void AutoUpdateCheckBoxClick();
    void ResetZoomAdvGlowButtonClick();
    void SeriesTypeComboBoxChange();
    void ValueMarkers1Click() { SeriesTypeComboBoxChange(); }
    void Legend1Click() { SeriesTypeComboBoxChange(); }
    void MainChartClickSeries(QObject* series);
    void MainChartMouseUp() { }
    void WeeklyAdvGlowButtonClick();
    void MonthlyAdvGlowButtonClick();
    void BuildWeeklyVisitorsReport(PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date);
    void BuildMonthlyVisitorsReport(PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date);
    int BuildWeeklyOccupancyReport(PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date);
    int BuildMonthlyOccupancyReport(PelmDatabaseReaderClass* reader, QString& errorText, pelm::DateTime date);
    // The chart's right axis, made when the chart has none.
    QValueAxis* RightAxis();

    // PDF reports, printing and export of the chart. The writers answer false, with the reason in the
    // document, when the document could not be written; the full report gives the operator's message in
    // errorText.
    void PDFAdvGlassButtonClick();
    bool WriteReportPdf(PdfDocument& document, const QString& fileName, const QString& title);
    int32_t AddChartAndTableToPdf(PdfDocument& document, int32_t top);
    void DrawGridToBitmap(QTableWidget* grid, QImage& bitmap);
    void FullReport1Click();
    bool WriteFullPdfReport(const QString& logoFile, const QString& title, const QString& location,
        pelm::DateTime startDate, QString& fileName, QString& errorText);
    void PrintButtonClick();
    void ExportButtonClick();
    // Paints the chart as it is shown, scaled into the target keeping its proportions; text stays text.
    void PaintChart(QPainter& painter, const QRectF& target);

    CollatedSeriesList CurrentSeries;
    CollatedSeriesList PreviousSeries;
    CountRowList CurrentTotals;
    CountRowList PreviousTotals;
    QString ReportPeriodCode;
    QString ReportIntervalCode;
    QString ReportKindTitle;
    QString ReportPeriodText;
    QString ReportAxisTitle;
    QString ReportLocationName;
    std::vector<SeriesColourClass> SeriesPalette;
    bool LegendCheckBoxes = false;

    // The Live page.
    void LiveTabTimerTimer();
    bool FindLocation(int level, QString& key, QString& name, int32_t& id) const;
    bool ComputeDayOccupancy(const QString& siteId, int32_t siteKey, double day, int32_t& occupancy,
        int32_t& dayMaximum, double& timeOfMaximum, int32_t& in, int32_t& out, double& latest, QString& errorText);
    void UpdateLiveOccupancyFromDatabase();
    void ResetSiteOccupancy(const DBSitesClass& site, int32_t value);
    // The access-control page: one tick's figures, the light and the relays that follow it, its look.
    virtual void UpdateAccessControlDisplay(int32_t occupancy, int32_t in, int32_t out, double latest);
    bool SwitchAccessControlRelays(const QString& lightState, QString& errorText);
    void LoadAccessControlLook();
    void AccessOccLimitImageClick();
    void AccessOccImageClick();
    void EntryControlConfigImageClick();
    // The entry-control page: a site's factored occupancy from the site model, its maximum and reset, and
    // a red and green traffic light on two web relay boxes.
    void EntryControlTimerTimer();
    void UpdateEntryControlOccupancy(const DBSitesClass& site);
    void ShowTrafficLightState();
    void SetTrafficLight(bool red);
    void EntryControlRedShapeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void EntryControlGreenShapeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void EditEntryControlMaxOccUpDownChangingEx(bool& allowChange, int newValue);
    void SetSiteMaxOccupancy(int32_t value);
    void EditEntryControlMaxOccEditKeyUp();
    void EntryControlResetOccupancyButtonClick();
    void EntryControlAutomaticCheckBoxClick();
    void TrafficLight1IPLabelClick();
    void TrafficLight2IPLabelClick();
    void Image2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift);

    // The active page (also when its tab is hidden) and making one active without the change handler, as
    // the opening does before it runs the handler itself.
    int ActivePage() const;
    void SetActivePage(int page);
    // The site record of the selected entry, or none when no site is selected.
    const DBSitesClass* SelectedSite() const;
    bool SettingsPanelOpen() const;

    // Members.
    int HandlerKind = 1;
    std::unique_ptr<IDataHandler> Storage;
    QString ConnectionString;
    PelmDatabaseReaderClass* Reader = nullptr; // never created here; the algorithms then ask Storage
    std::unique_ptr<ReportingSiteModel> SiteModel;
    DBSitesList SiteList;
    std::vector<LocationRecord> GroupList;
    std::vector<LocationRecord> ZoneList;
    std::vector<LocationRecord> EntranceList;
    QString TempFolder;
    QStringList ReportLines;
    double EntryControlLastUpdate = 0;
    QString EntryControlSite;
    float InFactor = 1.0f;
    float OutFactor = 1.0f;
    int32_t SiteOccupancyLimit = 0;
    int32_t SiteAmberLimit = 0;
    QString LightState = QStringLiteral("GREEN");
    bool ShowWelcomeMessage = false;
    double LiveLastUpdate = 0;
    int32_t DayMaxOccupancy = 0;
    int32_t ReportCalendarKey = 1;

    // Controls, named as their objectNames.
    QFrame* Panel3 = nullptr;
    QLabel* imgMenu = nullptr;
    QLabel* LocationTopLabel = nullptr;
    QPushButton* CloseGlowButton = nullptr;
    QTabBar* ReportingTabBar = nullptr;
    QStackedWidget* ReportingPageControl = nullptr;
    QWidget* ChartTabSheet = nullptr;
    QWidget* TableTabSheet = nullptr;
    QWidget* LiveTabSheet = nullptr;
    QWidget* EntryControlTabSheet = nullptr;
    QWidget* AccessControlTabSheet = nullptr;
    QChartView* MainChart = nullptr;
    QLabel* LogoImage = nullptr;
    QTableWidget* ReportingAdvStringGrid = nullptr;

    QFrame* LiveReportingSplitView = nullptr;
    QLabel* LocationLabel = nullptr;
    QComboBox* SitesComboBox = nullptr;
    QComboBox* GroupByComboBox = nullptr;
    QLabel* StartDateLabel = nullptr;
    QDateEdit* StartDateTimePicker = nullptr;
    QLabel* EndDateLabel = nullptr;
    QDateEdit* EndDateTimePicker = nullptr;
    QLabel* HoursOfTheDayLabel = nullptr;
    QLabel* FromLabel = nullptr;
    QSpinBox* StartHourCSpinEdit = nullptr;
    QLabel* ToLabel = nullptr;
    QSpinBox* EndHourCSpinEdit = nullptr;
    QLabel* ReportIntervalLabel = nullptr;
    QComboBox* ReportPeriodComboBox = nullptr;
    QLabel* Label18 = nullptr;
    QComboBox* SeriesTypeComboBox = nullptr;
    QLabel* ReportTypeLabel = nullptr;
    QRadioButton* VisitorsRadioButton = nullptr;
    QRadioButton* OccupancyRadioButton = nullptr;
    QCheckBox* AutoUpdateCheckBox = nullptr;
    QPushButton* GenertateAdvGlassButton = nullptr;
    QPushButton* PrintButton = nullptr;
    QPushButton* PDFAdvGlassButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* SaveDefaultsButton = nullptr;
    QPushButton* DateEqualsAdvGlowButton = nullptr;
    QPushButton* WeeklyAdvGlowButton = nullptr;
    QPushButton* MonthlyAdvGlowButton = nullptr;
    QPushButton* ResetZoomAdvGlowButton = nullptr;

    // The Live page.
    QLabel* LiveTimeLabel = nullptr;
    QLabel* LiveDateLabel = nullptr;
    QLabel* LiveVisitorsLabel = nullptr;
    QLabel* LiveVisitorsCountLabel = nullptr;
    QLabel* LiveOccLabel = nullptr;
    QLabel* LiveOccValueLabel = nullptr;
    QLabel* LiveMaxOccLabel = nullptr;
    QLabel* LiveMaxOccValueLabel = nullptr;
    QLabel* LiveMaxOccTimeLabel = nullptr;

    // The entry-control page.
    QLabel* EntryControlPrimaryTitleLabel = nullptr;
    QLabel* EntryControlSecondaryTitleLabel = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* OccupancyValueMsg1Label = nullptr;
    QLabel* OccupancyValueMsg2Label = nullptr;
    QLineEdit* EntryControlOccupancyEdit = nullptr;
    ShapeWidget* TrafficLightShape = nullptr;
    ShapeWidget* EntryControlRedShape = nullptr;
    ShapeWidget* EntryControlGreenShape = nullptr;
    QLabel* EntryControlEntryMsgLabel = nullptr;
    QLabel* TrafficLight1IPLabel = nullptr;
    QLabel* TrafficLight1TimesLabel = nullptr;
    QLabel* TrafficLight2IPLabel = nullptr;
    QLabel* TrafficLight2TimesLabel = nullptr;
    QCheckBox* EntryControlAutomaticCheckBox = nullptr;
    QLabel* EntryControlMaxOccMsg1Label = nullptr;
    QLabel* EntryControlMaxOccMsg2Label = nullptr;
    QLineEdit* EditEntryControlMaxOccEdit = nullptr;
    QSpinBox* EditEntryControlMaxOccUpDown = nullptr;
    QLabel* EntryControlResetValueMsg1Label = nullptr;
    QLabel* EntryControlResetValueMsg2Label = nullptr;
    QLineEdit* EntryControlManualOccResetValueEdit = nullptr;
    QPushButton* EntryControlResetOccupancyButton = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* EntryControlManualResetOccLabel = nullptr;

    // Controls of the access-control page that the opening, the clock and the resize use.
    QFrame* AccessLeftPanel = nullptr;
    QFrame* AccessRightPanel = nullptr;
    QLabel* AccessTimeLabel = nullptr;
    QLabel* AccessDateLabel = nullptr;
    QLabel* AccessControlAvailableLabel = nullptr;
    QLabel* AvailableLabel = nullptr;

    // The access-control page's own members and controls.
    QString Relay1Address;
    QString Relay1Type = QStringLiteral("O");
    QString Relay1Trigger = QStringLiteral("RED");
    int32_t Relay1Number = 1;
    QString Relay2Address;
    QString Relay2Type = QStringLiteral("O");
    QString Relay2Trigger = QStringLiteral("RED");
    int32_t Relay2Number = 1;
    // The relay boxes answer on the standard HTTP port (0); a test points the page at a box of its own.
    quint16 RelayPort = 0;
    QLabel* AccessControlGoImage = nullptr;
    QLabel* AccessControlAmberImage = nullptr;
    QLabel* AccessControlStopImage = nullptr;
    QLabel* LimitLabel = nullptr;
    QLabel* AccessOccLimitImage = nullptr;
    QLineEdit* AccessOccLimitEdit = nullptr;
    QLineEdit* AccessControlAmberLimitEdit = nullptr;
    QLabel* OccLabel = nullptr;
    QLabel* AccessOccImage = nullptr;
    QLineEdit* AccessOccupancyEdit = nullptr;
    QLabel* EntryLabel = nullptr;
    QLabel* PersonInImage = nullptr;
    QLineEdit* AccessInCountEdit = nullptr;
    QLabel* ExitLabel = nullptr;
    QLabel* PersonOutImage = nullptr;
    QLineEdit* AccessOutCountEdit = nullptr;
    QLabel* AccessLastUpdatedLabel = nullptr;
    QLabel* ClockImage = nullptr;
    QLineEdit* LastUpdateEdit = nullptr;
    QLabel* EntryControlConfigImage = nullptr;
    QFrame* Shape1 = nullptr;
    QTextEdit* AccessControlMessageRichEdit = nullptr;
    QLabel* AccessControlLogoImage = nullptr;

    QTimer* ClockTimer = nullptr;
    QTimer* ReportingTimer = nullptr;
    QTimer* LiveTabTimer = nullptr;
    QTimer* EntryControlTimer = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* Export1 = nullptr;
    QAction* Image1 = nullptr;
    QAction* PDF1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* FullReport1 = nullptr;
    QAction* ResetZoom1 = nullptr;
    QAction* ValueMarkers1 = nullptr;
    QAction* Legend1 = nullptr;
    QAction* SeriesMarks1 = nullptr;
    QAction* SavePreferences1 = nullptr;
    QAction* Close1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    QWidget* buildSettingsPanel();
    void buildPages();
    QWidget* buildLivePage();
    QWidget* buildEntryControlPage();
    QWidget* buildAccessControlPage();
    void setClockLabels();
    void fillGroupByChoices(int level);
    void showRealTimeFigures(int32_t in, int32_t occupancy, double latest);
    // The tab bar follows the active page where the page's tab is shown.
    void syncTabBar();
    void tabBarChanged(int index);
    FileHandler* fileStore() const;
    // The chart, the table and the report handlers; made with the pages.
    void setUpReports();
    void placeLegend();
    void updateLegendMarkers();
    void writeTableCells(QTableWidget* grid, const reports::ReportTableCells& cells);
    // The PDF, print and export actions; made with the reports.
    void setUpPdfOutputs();
    QChart* chart() const;
    // The access-control page's translated captions and those of the limit and reset dialogs.
    void applyAccessControlLanguage();
    // An item of a list whose texts follow the language: it keeps its text number and English text.
    static void addTranslatedItem(QComboBox* list, int code, const char* english);
    // The report's lists and the chart's title in the active language, as the opening would make them.
    void applyReportLanguage();
    // One tick at once, as after the limit and reset dialogs.
    void immediateLiveTick();
    void playAlarm();
    // Tells the message log when relay 1 or 2 of the access-control page stops being switchable (problem
    // set) and when it is switched again (problem empty): once per change, not at every switching.
    void noteRelayOutcome(int which, const QString& address, const QString& problem);
    // The entry-control page's parts.
    void applyEntryControlLanguage();
    void readEntryControlRelayCaptions(Configuration& control);
    void watchEntryControlKeyUp();
    // The selected entry when its text names a site: its record, an empty one when the entry has none.
    bool entryControlSite(DBSitesClass& site) const;
    void showTrafficLightError(const QString& reason);
    void switchTrafficLightByHand(bool red);
    void editTrafficLight(QLabel* addressLabel, QLabel* hoursLabel);
    // The site's whole-site zone in the site model's zones, after they were read afresh; false without one.
    bool wholeSiteZone(const DBSitesClass& site, size_t& index, ReportingSiteModel::Zone& zone);

    std::unique_ptr<AlarmPlayer> m_alarm;

    // The report's kind word (ReportKindTitle) in the active language, its text number and English text kept
    // so that a language switch can say it anew.
    void setReportKind(int code, const char* english);
    struct ReportKind {
        int code = 0;
        const char* english = nullptr;
    };
    ReportKind m_reportKind;
    // What made the chart's title, so that a language switch can say it anew.
    struct ChartTitle {
        bool occupancy = false;
        QString kind;
        QString location;
        QString period;
        QString shown; // the title as set; a title set since by other reports is left alone
    };
    ChartTitle m_chartTitle;
    static QString reportChartTitle(const ChartTitle& parts);
    // The entry-control page's GO or STOP message, 0 when it shows another one.
    int m_trafficMessageNumber = 0;

    QButtonGroup* m_reportType = nullptr;
    bool m_tickRunning = false;
    bool m_entryTickRunning = false;
    bool m_syncingTabs = false;
    // For each access-control relay: the address it last failed at, empty while it is switched.
    QString m_relayFailedAddress[2];
    // Why the settings file could not be read at the last switching, empty when it was.
    QString m_controlReadProblem;
};

// The window, created at start-up in its place among the others.
extern TReportingLiveForm* ReportingLiveForm;
