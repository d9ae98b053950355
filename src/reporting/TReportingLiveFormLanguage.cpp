// The live reports window in the active language: its captions, the report's lists and the chart's title.
// The main window's flags switch the language of an open window, which must then read as one opened in it.
#include "reporting/TReportingLiveForm.h"

#include "ui/ShellWindowSupport.h"

#include <QAbstractButton>
#include <QChart>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

namespace {

using shellwin::translate;

constexpr int TextNumberRole = Qt::UserRole + 1;
constexpr int EnglishTextRole = Qt::UserRole + 2;

} // namespace

void TReportingLiveForm::ApplyLanguage()
{
    setWindowTitle(translate(6401, "Live Reporting"));
    const std::tuple<QWidget*, int, const char*> texts[] = {
        { LocationLabel, 6402, "Location" },
        { StartDateLabel, 6412, "Start Date" },
        { EndDateLabel, 6413, "End Date" },
        { HoursOfTheDayLabel, 6414, "Hours of the Day" },
        { FromLabel, 6415, "From" },
        { ToLabel, 6416, "To" },
        { ReportIntervalLabel, 6417, "Report Interval" },
        { ReportTypeLabel, 6427, "Report Type" },
        { VisitorsRadioButton, 6428, "Visitors" },
        { OccupancyRadioButton, 6429, "Occupancy" },
        { GenertateAdvGlassButton, 6430, "Generate" },
        { SaveDefaultsButton, 6431, "Save Defaults" },
        { PrintButton, 6432, "Print" },
        { ExportButton, 6433, "Export" },
        { LiveVisitorsLabel, 6428, "Visitors" },
        { LiveOccLabel, 6429, "Occupancy" },
        { AccessControlAvailableLabel, 6725, "Available" },
    };
    for (const auto& [control, code, english] : texts) {
        const QString text = translate(code, english);
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(text);
    }
    LiveMaxOccLabel->setText(QStringLiteral("Max ") + translate(6429, "Occupancy"));
    ReportingTabBar->setTabText(ChartPage, translate(6434, "Chart"));
    ReportingTabBar->setTabText(TablePage, translate(6435, "Table"));
    ReportingTabBar->setTabText(LivePage, translate(6436, "Live"));
    ReportingTabBar->setTabText(AccessControlPage, translate(6761, "Access Control"));
    applyAccessControlLanguage();
    applyEntryControlLanguage();
    applyReportLanguage();
    FormResize();
}

void TReportingLiveForm::addTranslatedItem(QComboBox* list, int code, const char* english)
{
    list->addItem(translate(code, english));
    const int item = list->count() - 1;
    list->setItemData(item, code, TextNumberRole);
    list->setItemData(item, QString::fromUtf8(english), EnglishTextRole);
}

void TReportingLiveForm::setReportKind(int code, const char* english)
{
    m_reportKind = { code, english };
    ReportKindTitle = translate(code, english);
}

void TReportingLiveForm::applyReportLanguage()
{
    // The items are renamed where they stand: the selection, and the report it chose, stay as they are.
    for (QComboBox* list : { GroupByComboBox, ReportPeriodComboBox, SeriesTypeComboBox }) {
        for (int item = 0; item < list->count(); ++item) {
            const QVariant code = list->itemData(item, TextNumberRole);
            if (code.isValid())
                list->setItemText(
                    item, shellwin::translate(code.toInt(), list->itemData(item, EnglishTextRole).toString()));
        }
    }

    // The report's kind word is said anew, and with it the chart's title, unless another report has titled
    // the chart since.
    const QString previousKind = ReportKindTitle;
    if (m_reportKind.english)
        setReportKind(m_reportKind.code, m_reportKind.english);
    QChart* shown = chart();
    if (!shown || m_chartTitle.shown.isEmpty() || shown->title() != m_chartTitle.shown)
        return;
    if (m_chartTitle.kind == previousKind)
        m_chartTitle.kind = ReportKindTitle;
    m_chartTitle.shown = reportChartTitle(m_chartTitle);
    shown->setTitle(m_chartTitle.shown);
}
