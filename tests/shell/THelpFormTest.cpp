#include "shell/THelpForm.h"
#include "collection/FTPServerSettingsClass.h"
#include "core/LanguageManagerClass.h"
#include "platform/Paths.h"
#include "shell/ShellWindowSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A program folder with the shipped language files and help pages of our own making.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelm::setProgramFolder(folder.path());
        QDir().mkpath(folder.file(QStringLiteral("Languages")));
        for (const char* name : { "English.xml", "French.xml" })
            QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/Languages/") + QLatin1String(name),
                folder.file(QStringLiteral("Languages/")) + QLatin1String(name));
        languages = std::make_unique<LanguageManagerClass>(folder.path());
        shellwin::setLanguageManager(languages.get());
        form = std::make_unique<THelpForm>();
    }
    void TearDown() override
    {
        form.reset();
        shellwin::setLanguageManager(nullptr);
        languages.reset();
        pelm::setProgramFolder(QString());
    }
    void writeHelp(const char* code, const QString& body)
    {
        const QString dir = folder.file(QStringLiteral("Help/")) + QLatin1String(code);
        QDir().mkpath(dir);
        testsupport::writeFile(dir + QStringLiteral("/PelmViewHelpDefault.html"),
            (QStringLiteral("<html><body><p>") + body + QStringLiteral("</p></body></html>")).toUtf8());
    }
    QString page() { return form->findChild<QTextBrowser*>(QStringLiteral("CppWebBrowser"))->toPlainText(); }
    QString memoText(const char* name) { return form->findChild<QPlainTextEdit*>(QLatin1String(name))->toPlainText(); }
    QString caption(QFrame* panel) { return panel->findChildren<QLabel*>().first()->text(); }

    testsupport::TempFolder folder;
    std::unique_ptr<LanguageManagerClass> languages;
    std::unique_ptr<THelpForm> form;
};

TEST_F(HelpTest, PageOfTheActiveLanguageAndFallbackWhenMissing)
{
    writeHelp("en", QStringLiteral("English help"));
    writeHelp("fr", QStringLiteral("Aide en français"));

    form->show();
    EXPECT_EQ(page(), QStringLiteral("English help"));
    form->hide();

    ASSERT_TRUE(languages->SetLanguage(QStringLiteral("fr")));
    form->show();
    EXPECT_EQ(page(), QStringLiteral("Aide en français"));
    EXPECT_NE(form->windowTitle(), QString());
    form->hide();

    // No French page any more: the browser keeps the page it showed.
    QFile::remove(folder.file(QStringLiteral("Help/fr/PelmViewHelpDefault.html")));
    form->show();
    EXPECT_EQ(page(), QStringLiteral("Aide en français"));
    form->hide();
}

TEST_F(HelpTest, MissingPageOnFirstShowLeavesTheBrowserEmpty)
{
    form->show();
    EXPECT_EQ(page(), QString());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Help"));
    EXPECT_EQ(form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->tabText(1),
        QStringLiteral("Dizuruz FTP Configuration"));
}

TEST_F(HelpTest, FtpHoverBoundsIncluded)
{
    QFrame* panel = form->InfoPanel();
    struct Step {
        int x, y;
        bool shown;
    };
    for (const Step& step : { Step { 350, 100, true }, Step { 350, 119, true }, Step { 350, 120, false },
             Step { 344, 95, true }, Step { 516, 119, true }, Step { 343, 100, false } }) {
        form->Image1MouseMove(step.x, step.y);
        EXPECT_EQ(!panel->isHidden(), step.shown) << step.x << "," << step.y;
        if (step.shown) {
            EXPECT_EQ(caption(panel), QStringLiteral("FTP Transfer"));
            EXPECT_EQ(memoText("InfoMemo"), QStringLiteral("Please enable the FTP option."));
            EXPECT_EQ(panel->pos(), QPoint(350, 95));
        }
    }
}

TEST_F(HelpTest, PanelFollowsTheScrollPositionAndRepeatedMoveChangesNothing)
{
    form->show();
    form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto* box = form->findChild<QScrollArea*>(QStringLiteral("AIOFTPScrollBox"));
    box->verticalScrollBar()->setValue(300);
    ASSERT_EQ(box->verticalScrollBar()->value(), 300);
    form->Image1MouseMove(400, 660);
    EXPECT_EQ(form->InfoPanel()->pos(), QPoint(350, 350));
    EXPECT_EQ(caption(form->InfoPanel()), QStringLiteral("Retry"));

    // The same point again: the panel stays where it is even though the box was scrolled meanwhile.
    box->verticalScrollBar()->setValue(100);
    form->Image1MouseMove(400, 660);
    EXPECT_EQ(form->InfoPanel()->pos(), QPoint(350, 350));

    // The lowest rows share one panel top.
    box->verticalScrollBar()->setValue(0);
    form->Image1MouseMove(500, 1250);
    EXPECT_EQ(form->InfoPanel()->pos(), QPoint(500, 1130));
    EXPECT_EQ(caption(form->InfoPanel()), QStringLiteral("Save Transfer Settings"));
    form->hide();
}

TEST_F(HelpTest, PasswordRowNeverShowsThePassword)
{
    form->Image1MouseMove(400, 410);
    EXPECT_EQ(caption(form->InfoPanel()), QStringLiteral("Login Password"));
    const QString text = memoText("InfoMemo");
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].toStdString(), THelpForm::PasswordRowNote);
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
        folder.file(QStringLiteral("PelmDefaults.xml")));
    const QString defaultPassword = FTPServerSettingsClass().Password;
    ASSERT_FALSE(defaultPassword.isEmpty());
    EXPECT_FALSE(text.contains(defaultPassword));
}

TEST_F(HelpTest, MqttHover)
{
    QFrame* panel = form->MQTTInfoPanel();
    form->Image2MouseMove(330, 90);
    ASSERT_FALSE(panel->isHidden());
    EXPECT_EQ(caption(panel), QStringLiteral("MQTT Transfer"));
    form->Image2MouseMove(400, 170);
    EXPECT_EQ(caption(panel), QStringLiteral("MQTT Broker Address"));
    EXPECT_EQ(panel->pos(), QPoint(350, 168));
    EXPECT_TRUE(memoText("MqttInfoMemo").endsWith(QStringLiteral("is running.")));
    form->Image2MouseMove(518, 170);
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(HelpTest, WheelScrollsTheFtpPictureOnlyOverItsBox)
{
    form->show();
    form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto* box = form->findChild<QScrollArea*>(QStringLiteral("AIOFTPScrollBox"));
    const QPoint inside = box->mapToGlobal(QPoint(10, 10));
    EXPECT_TRUE(form->FormMouseWheel(-120, inside));
    EXPECT_EQ(box->verticalScrollBar()->value(), 120);
    EXPECT_FALSE(form->FormMouseWheel(-120, box->mapToGlobal(QPoint(-5, 10))));
    EXPECT_EQ(box->verticalScrollBar()->value(), 120);
    form->hide();
}

} // namespace
