/*
 * Tests the help window against a temporary program folder that holds copies of the shipped
 * English and French language files: which page its browser shows for the active language, the
 * hover panels over the FTP and MQTT pictures, wheel scrolling of the FTP picture, and where the
 * window opens. The fixture sets the program folder and installs a language manager before the
 * form is built, and undoes these in reverse order. Tests hover through Image1MouseMove and
 * Image2MouseMove and read the results back from child widgets found by object name.
 */
#include "shell/THelpForm.h"
#include "collection/FTPServerSettingsClass.h"
#include "core/LanguageManagerClass.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "ui/ShellWindowSupport.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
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
        // The program folder is set before the language manager and the form exist, so the
        // Languages and Help folders the tests fill are the ones they find.
        pelm::setProgramFolder(folder.path());
        QDir().mkpath(folder.file(QStringLiteral("Languages")));
        // The copies are not checked; a missing source file leaves only the other language, and a
        // later SetLanguage on it fails its ASSERT.
        for (const char* name : { "English.xml", "French.xml" })
            QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/Languages/") + QLatin1String(name),
                folder.file(QStringLiteral("Languages/")) + QLatin1String(name));
        languages = std::make_unique<LanguageManagerClass>(folder.path());
        // The manager is installed before the form is created, and TearDown clears it only after
        // the form is gone, so the form never sees a null or destroyed manager.
        shellwin::setLanguageManager(languages.get());
        form = std::make_unique<THelpForm>();
    }
    void TearDown() override
    {
        // The form goes first because it reads through the manager that is released two steps
        // later; the program folder is reset last.
        form.reset();
        shellwin::setLanguageManager(nullptr);
        languages.reset();
        pelm::setProgramFolder(QString());
    }
    // Wraps the body in one paragraph, so the browser's plain text is exactly the body:
    // writeHelp("en", "English help") makes page() return "English help".
    void writeHelp(const char* code, const QString& body)
    {
        const QString dir = folder.file(QStringLiteral("Help/")) + QLatin1String(code);
        QDir().mkpath(dir);
        testsupport::writeFile(dir + QStringLiteral("/PelmViewHelpDefault.html"),
            (QStringLiteral("<html><body><p>") + body + QStringLiteral("</p></body></html>")).toUtf8());
    }
    QString page() { return form->findChild<QTextBrowser*>(QStringLiteral("CppWebBrowser"))->toPlainText(); }
    QString memoText(const char* name) { return form->findChild<QPlainTextEdit*>(QLatin1String(name))->toPlainText(); }
    // Takes the first QLabel child, so this relies on the panel's title label being found before
    // any other label in it.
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

    // The language changes while the form is hidden; the next show loads the French page.
    ASSERT_TRUE(languages->SetLanguage(QStringLiteral("fr")));
    form->show();
    EXPECT_EQ(page(), QStringLiteral("Aide en français"));
    EXPECT_NE(form->windowTitle(), QString());
    form->hide();

    // No French page any more: the browser keeps the page it showed.
    QFile::remove(folder.file(QStringLiteral("Help/fr/PelmViewHelpDefault.html")));
    // The French page is gone, and the browser is not cleared when no page is found, so the
    // previous French text stays.
    form->show();
    EXPECT_EQ(page(), QStringLiteral("Aide en français"));
    form->hide();
}

// With no Help folder at all, the browser stays empty and the title and the second tab keep their
// English defaults.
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
    // The steps find the row's edges: x 344 shows and 343 hides, y 119 shows and 120 hides, and x
    // 516 still shows. Every point inside puts the panel at the same place, (350, 95).
    for (const Step& step : { Step { 350, 100, true }, Step { 350, 119, true }, Step { 350, 120, false },
             Step { 344, 95, true }, Step { 516, 119, true }, Step { 343, 100, false } }) {
        form->Image1MouseMove(step.x, step.y);
        // isHidden is tested rather than isVisible because the form is never shown here, and a
        // child of a hidden window is never visible.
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
    // The ASSERT makes sure the box really scrolls this far; if the content were shorter, the
    // value would be clamped and the positions below would mean nothing.
    box->verticalScrollBar()->setValue(300);
    ASSERT_EQ(box->verticalScrollBar()->value(), 300);
    // With the box scrolled by 300, the point at picture y 660 puts the panel at y 350 in the
    // box's view, not at the picture's own coordinates.
    form->Image1MouseMove(400, 660);
    EXPECT_EQ(form->InfoPanel()->pos(), QPoint(350, 350));
    EXPECT_EQ(caption(form->InfoPanel()), QStringLiteral("Retry"));

    // The same point again: the panel stays where it is even though the box was scrolled meanwhile.
    box->verticalScrollBar()->setValue(100);
    // The point equals the previous one, so the move is treated as a repeat and the panel is not
    // placed again, although the scroll is now 100.
    form->Image1MouseMove(400, 660);
    EXPECT_EQ(form->InfoPanel()->pos(), QPoint(350, 350));

    // The lowest rows share one panel top.
    box->verticalScrollBar()->setValue(0);
    // The lowest rows all place the panel at y 1130, and this row also at x 500 instead of 350,
    // which keeps the panel inside the picture.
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
    // The defaults file is copied only now, so that FTPServerSettingsClass reads a non-empty
    // default password to search for in the text read above.
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
        folder.file(QStringLiteral("PelmDefaults.xml")));
    const QString defaultPassword = FTPServerSettingsClass().Password;
    ASSERT_FALSE(defaultPassword.isEmpty());
    EXPECT_FALSE(text.contains(defaultPassword));

    // The note is the program's own, in French too.
    ASSERT_TRUE(languages->SetLanguage(QStringLiteral("fr")));
    // A move to another row comes first; without it the return to (400, 410) would repeat the last
    // point and the memo would not be rebuilt in French.
    form->Image1MouseMove(500, 1250);
    form->Image1MouseMove(400, 410);
    EXPECT_TRUE(memoText("InfoMemo")
                    .endsWith(QString::fromUtf8("\nLe mot de passe par défaut n’est pas affiché ici : définissez le "
                                                "vôtre dans les paramètres du serveur FTP "
                                                "de PelmView.")))
        << memoText("InfoMemo").toStdString();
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
    // Here x 518 already lies outside the row, while the table shows 517 inside, so the MQTT rows
    // end between those two columns.
    form->Image2MouseMove(518, 170);
    EXPECT_TRUE(panel->isHidden());
}

// Where the panels appear and what they say, over both pictures.
TEST_F(HelpTest, HoverLookupTable)
{
    struct Case {
        int picture; // 1 the FTP page, 2 the MQTT page
        int x, y;
        const char* title; // null: no panel
        QPoint panel;
        const char* textStart;
    };
    // Panel tops often differ from the pointer's y: (516, 300) opens IP Address at y 281. Rows
    // with a null title are gaps between rows, and on picture 2 x 329 is outside while 330 is
    // inside, unlike picture 1's left edge at 344.
    const Case cases[] = {
        { 1, 344, 168, "Store/Site ID", { 350, 168 }, "This code must be the same" },
        { 1, 400, 202, "Entrance/Spot ID", { 350, 206 }, "This unique code" },
        { 1, 516, 300, "IP Address", { 350, 281 }, "Enter the IP address" },
        { 1, 400, 340, "Protocol Type", { 350, 318 }, "Please choose 'ftp'" },
        { 1, 400, 380, "Login User Name", { 350, 373 }, "The username must match" },
        { 1, 600, 710, "Test FTP Settings", { 524, 704 }, "Click this button" },
        { 1, 501, 830, nullptr, {}, nullptr },
        { 1, 551, 870, "Transfer Mode - Per Hour Mode", { 350, 856 }, "Per Hour Mode" },
        { 1, 211, 1070, "Format", { 350, 1067 }, "The format must be" },
        { 1, 400, 1150, "Sensor Status File Transfer", { 350, 1130 }, "This setting can be left" },
        { 1, 400, 1220, "Data Transfer History", { 350, 1130 }, "This setting can be left" },
        { 1, 400, 1240, nullptr, {}, nullptr },
        { 2, 330, 90, "MQTT Transfer", { 350, 95 }, "Please enable the MQTT option." },
        { 2, 517, 227, "MQTT Broker Port", { 350, 206 }, "Use the default port of 1883." },
        { 2, 400, 296, "Login Password", { 350, 274 }, "Please leave this blank." },
        { 2, 400, 333, nullptr, {}, nullptr },
        { 2, 400, 300, nullptr, {}, nullptr },
        { 2, 400, 420, "Manufacturer", { 350, 410 }, "Please leave as 'GikenTrastem'." },
        { 2, 400, 467, "Product ID", { 350, 445 }, "Please leave as 'PassernetAIO'." },
        { 2, 329, 450, nullptr, {}, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture << " " << c.x << "," << c.y);
        QFrame* panel = c.picture == 1 ? form->InfoPanel() : form->MQTTInfoPanel();
        if (c.picture == 1)
            form->Image1MouseMove(c.x, c.y);
        else
            form->Image2MouseMove(c.x, c.y);
        // The panel is hidden exactly when the case has no title; a gap hides a panel that an
        // earlier case left open.
        EXPECT_EQ(panel->isHidden(), c.title == nullptr);
        if (!c.title)
            continue;
        EXPECT_EQ(caption(panel).toStdString(), c.title);
        EXPECT_EQ(panel->pos(), c.panel);
        const QString text = memoText(c.picture == 1 ? "InfoMemo" : "MqttInfoMemo");
        EXPECT_TRUE(text.startsWith(QLatin1String(c.textStart))) << text.toStdString();
    }
}

TEST_F(HelpTest, PanelTextsFollowTheLanguageTitlesStayEnglish)
{
    ASSERT_TRUE(languages->SetLanguage(QStringLiteral("fr")));
    // With French active the memo is translated, but the caption checked on the next line stays in
    // English.
    form->Image1MouseMove(400, 290);
    EXPECT_EQ(caption(form->InfoPanel()), QStringLiteral("IP Address"));
    EXPECT_TRUE(memoText("InfoMemo").startsWith(QStringLiteral("Saisissez l'adresse IP")))
        << memoText("InfoMemo").toStdString();
    // Texts under the number 0 keep their English default.
    form->Image2MouseMove(400, 210);
    EXPECT_EQ(memoText("MqttInfoMemo"), QStringLiteral("Use the default port of 1883."));
}

// The pages shipped with the program, in both languages, shown as the program finds them; they say how to
// set up the servers and never print the default FTP password, nor do the language files.
TEST_F(HelpTest, ShippedHelpPagesInBothLanguagesNeverPrintTheDefaultPassword)
{
    // The defaults are copied before the FTP settings object is made, so its Password holds the
    // default to search for.
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
        folder.file(QStringLiteral("PelmDefaults.xml")));
    const QString defaultPassword = FTPServerSettingsClass().Password;
    ASSERT_FALSE(defaultPassword.isEmpty());
    for (const char* code : { "en", "fr" }) {
        SCOPED_TRACE(code);
        const QString shipped = testsupport::sourceDir() + QStringLiteral("/resources/Help/") + QLatin1String(code)
            + QStringLiteral("/PelmViewHelpDefault.html");
        QDir().mkpath(folder.file(QStringLiteral("Help/")) + QLatin1String(code));
        // HelpFilePath gives the English path; every "/en/" in it is replaced by the language
        // code, which targets the French folder in the second round.
        ASSERT_TRUE(QFile::copy(shipped,
            THelpForm::HelpFilePath(QStringLiteral("PelmViewHelpDefault.html"))
                .replace(QStringLiteral("/en/"), QStringLiteral("/") + QLatin1String(code) + QLatin1Char('/'))));
        // The language is set after the page is in place, so the next show loads the page copied
        // just above.
        ASSERT_TRUE(languages->SetLanguage(QLatin1String(code)));
        form->show();
        const QString text = page();
        form->hide();
        for (const char* needed : { "FTP", "MQTT", "1883", "GikenTrastem", "PassernetAIO", "/ACCESS" })
            EXPECT_TRUE(text.contains(QLatin1String(needed))) << needed;
        EXPECT_FALSE(text.contains(defaultPassword));
        // The raw shipped file is searched as well, since page() returns only the text the browser
        // renders, and markup or comments are left out of it.
        EXPECT_FALSE(testsupport::readFile(shipped).contains(defaultPassword.toUtf8()));
    }
    for (const char* file : { "English.xml", "French.xml" })
        EXPECT_FALSE(testsupport::readFile(
            testsupport::sourceDir() + QStringLiteral("/resources/Languages/") + QLatin1String(file))
                         .contains(defaultPassword.toUtf8()))
            << file;
}

TEST_F(HelpTest, WheelScrollsTheFtpPictureOnlyOverItsBox)
{
    form->show();
    form->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto* box = form->findChild<QScrollArea*>(QStringLiteral("AIOFTPScrollBox"));
    const QPoint inside = box->mapToGlobal(QPoint(10, 10));
    // A negative delta of 120 over the box is consumed and moves the scroll value from 0 to 120;
    // five pixels left of the box, the same delta is refused and the value stays.
    EXPECT_TRUE(form->FormMouseWheel(-120, inside));
    EXPECT_EQ(box->verticalScrollBar()->value(), 120);
    EXPECT_FALSE(form->FormMouseWheel(-120, box->mapToGlobal(QPoint(-5, 10))));
    EXPECT_EQ(box->verticalScrollBar()->value(), 120);
    form->hide();
}

} // namespace

// The help window opens whole on the screen of the main window, even when it was left partly beside the
// screen or is larger than the screen's free area (the offscreen screen is smaller than its design size).
TEST_F(HelpTest, OpensWholeOnTheScreen)
{
    writeHelp("en", QStringLiteral("English help"));
    const QRect free = form->screen()->availableGeometry();
    // The window is moved to 100 pixels from the free area's bottom-right corner, so most of it
    // would fall off the screen if show kept this place.
    form->move(free.right() - 100, free.bottom() - 100);
    form->show();
    EXPECT_TRUE(free.contains(form->frameGeometry())) << form->frameGeometry().x() << "," << form->frameGeometry().y();
    EXPECT_EQ(page(), QStringLiteral("English help"));
    form->hide();
}
