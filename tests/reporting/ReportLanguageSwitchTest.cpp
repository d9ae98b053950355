/*
 * Checks that switching the reporting window's language at run time leaves it reading exactly like
 * a window opened in the target language. The fixture stores counts for two sites. openAndUse sets
 * the language, opens the window and generates a week of occupancy as lines. texts captures every
 * shown text into a map keyed by widget name or class plus position in findChildren's list,
 * together with the chart and two dialogs, and expectSame compares two maps key by key. switchTo
 * sets the language, then calls ApplyLanguage and LoadAccessControlLook, in that order.
 */
#include "LiveWindowFixture.h"

#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"

#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QValueAxis>
#include <map>

namespace {

// Every text the window shows, by control: a window switched to another language must read exactly like one
// that was opened in it.
using TextMap = std::map<QString, QString>;

class ReportLanguageSwitch : public LiveWindowFixture {
protected:
    void SetUp() override
    {
        LiveWindowFixture::SetUp();
        addCounters("C1", "MALL", "Mall", { "D1" });
        addCounters("C2", "PARK", "Park", { "D1" });
        storeCounts("C1", "MALL", "Mall", "D1", { { at(15, 8, 0), 40, 2 }, { at(13, 9, 15), 25, 30 } });
        storeCounts("C2", "PARK", "Park", "D1", { { at(15, 10, 0), 7, 1 } });
    }

    // The window as an operator leaves it: a week of occupancy as lines, on the given page.
    void openAndUse(const char* language, int page)
    {
        // The language is set before makeForm, so the window is built in it from the start.
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(language)));
        auto& window = makeForm();
        QString error;
        ASSERT_TRUE(window.OpenReporting(1, "CTLA", error)) << error.toStdString();
        window.resize(1200, 760);
        window.show();
        // In English, index 1 of the period list reads "Week by Day" and index 2 of the series
        // list "Line Graph", as the second test checks.
        window.ReportPeriodComboBox->setCurrentIndex(1);
        window.SeriesTypeComboBox->setCurrentIndex(2);
        window.OccupancyRadioButton->setChecked(true);
        window.GenertateAdvGlassButton->click();
        window.SetActivePage(page);
    }

    // What the main window's flags do to this window.
    void switchTo(const char* language)
    {
        ASSERT_TRUE(LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(language)));
        form->ApplyLanguage();
        form->LoadAccessControlLook();
    }

    TextMap texts() const
    {
        TextMap map;
        auto put = [&map](const QString& key, const QString& text) { map[key] = text; };
        put(QStringLiteral("window"), form->windowTitle());
        int index = 0;
        for (QWidget* widget : form->findChildren<QWidget*>()) {
            // The running index keeps keys unique for unnamed widgets and for widgets sharing a
            // name. Both windows must create their children in the same order: one extra or
            // missing widget shifts every later key.
            const QString key = (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                : widget->objectName())
                + QLatin1Char('#') + QString::number(index++);
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                put(key, label->text());
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                put(key, button->text());
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                put(key, edit->text());
            } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                put(key, group->title());
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                QStringList items;
                for (int i = 0; i < combo->count(); ++i)
                    items << combo->itemText(i);
                // Stores all item texts joined by '|' plus the selected index, for example "A|B
                // @1", so translation and selection are compared together.
                put(key, items.join(QLatin1Char('|')) + QStringLiteral(" @") + QString::number(combo->currentIndex()));
            } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
                // Each tab's caption gets its own key, made of the bar's key and the tab number.
                for (int i = 0; i < tabs->count(); ++i)
                    put(key + QStringLiteral(" tab ") + QString::number(i), tabs->tabText(i));
            } else if (auto* grid = qobject_cast<QTableWidget*>(widget)) {
                // Cells are keyed column,row; a cell without an item adds nothing.
                for (int row = 0; row < grid->rowCount(); ++row)
                    for (int column = 0; column < grid->columnCount(); ++column)
                        if (const QTableWidgetItem* item = grid->item(row, column))
                            put(key + QStringLiteral(" %1,%2").arg(column).arg(row), item->text());
            }
        }
        QChart* chart = form->MainChart->chart();
        put(QStringLiteral("chart title"), chart->title());
        for (QAbstractAxis* axis : chart->axes())
            put(QStringLiteral("axis ") + QString::number(int(axis->alignment())), axis->titleText());
        int marker = 0;
        for (QLegendMarker* entry : chart->legend()->markers())
            put(QStringLiteral("legend ") + QString::number(marker++), entry->label());
        // The limit and reset dialogs count only when they exist; their labels and buttons are
        // keyed by dialog and object name, with no index.
        for (QWidget* dialog : { static_cast<QWidget*>(OccLimitForm), static_cast<QWidget*>(OccResetForm) }) {
            if (!dialog)
                continue;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                put(dialog->objectName() + QLatin1Char('.') + label->objectName(), label->text());
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                put(dialog->objectName() + QLatin1Char('.') + button->objectName(), button->text());
        }
        return map;
    }

    static void expectSame(const TextMap& switched, const TextMap& opened)
    {
        // Equal sizes, together with every opened key being found in switched, mean the two key
        // sets match exactly.
        ASSERT_EQ(switched.size(), opened.size());
        for (const auto& [key, text] : opened) {
            const auto found = switched.find(key);
            ASSERT_NE(found, switched.end()) << key.toStdString();
            EXPECT_EQ(found->second, text) << key.toStdString();
        }
    }
};

} // namespace

// English to French and back, on each page the flags can be clicked over: the lists (location level, interval,
// series type), the chart's title and legend, the tab captions and every label follow the switch.
TEST_F(ReportLanguageSwitch, SwitchedWindowReadsLikeOneOpenedInTheLanguage)
{
    struct Case {
        const char* from;
        const char* to;
        int page;
    };
    // Each case opens in the target language first, then opens in the source language and switches
    // to the target: two pages go from English to French and two from French to English.
    const Case cases[] = {
        { "en", "fr", TReportingLiveForm::ChartPage },
        { "en", "fr", TReportingLiveForm::AccessControlPage },
        { "fr", "en", TReportingLiveForm::ChartPage },
        { "fr", "en", TReportingLiveForm::LivePage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to + " on page " + std::to_string(c.page));
        openAndUse(c.to, c.page);
        const TextMap opened = texts();
        // The window is destroyed between captures, so the next opening starts from a new window.
        form.reset();

        openAndUse(c.from, c.page);
        const TextMap before = texts();
        switchTo(c.to);
        expectSame(texts(), opened);
        // The comparison means something only when the languages differ on this page.
        EXPECT_NE(before, opened);
        form.reset();
    }
}

// A report generated after the switch is in the new language too, and the lists keep their selection.
TEST_F(ReportLanguageSwitch, ListsKeepTheirSelectionAcrossTheSwitch)
{
    openAndUse("en", TReportingLiveForm::ChartPage);
    auto& window = *form;
    EXPECT_EQ(window.ReportPeriodComboBox->currentText(), "Week by Day");
    EXPECT_EQ(window.SeriesTypeComboBox->currentText(), "Line Graph");
    EXPECT_EQ(window.GroupByComboBox->currentText(), "Site Total");
    switchTo("fr");
    // The period keeps index 1 while its text is translated.
    EXPECT_EQ(window.ReportPeriodComboBox->currentIndex(), 1);
    EXPECT_EQ(window.ReportPeriodComboBox->currentText(), "Semaine par jour");
    EXPECT_EQ(window.SeriesTypeComboBox->currentText(), "Courbe");
    EXPECT_EQ(window.GroupByComboBox->currentText(), "Total du site");
    // The switch alone rebuilds the chart title in French, without a new Generate.
    EXPECT_TRUE(window.MainChart->chart()->title().startsWith("Hebdomadaire Occupation Rapport pour Mall"))
        << window.MainChart->chart()->title().toStdString();
    EXPECT_EQ(window.ReportKindTitle, "Hebdomadaire");
    window.VisitorsRadioButton->setChecked(true);
    // Generating after the switch uses the new language with the Visitors kind.
    window.GenertateAdvGlassButton->click();
    EXPECT_TRUE(window.MainChart->chart()->title().startsWith("Hebdomadaire Visiteurs Rapport pour Mall"))
        << window.MainChart->chart()->title().toStdString();
    switchTo("en");
    // Switching back to English retranslates the Visitors report title as well.
    EXPECT_TRUE(window.MainChart->chart()->title().startsWith("Weekly Visitors Report for Mall"))
        << window.MainChart->chart()->title().toStdString();
}
