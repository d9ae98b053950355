/*
 * Tests the FTP server settings dialog and its whitelist dialog against a real settings file in a
 * temporary program folder. Each fixture points the program folder at a fresh temporary folder,
 * copies the shipped defaults file into it and builds a config manager. The dialog fixtures then
 * attach a form to that manager and collect its Warn calls in a list instead of showing them.
 * Tests reach widgets by object name through findChild. They check outcomes by reading
 * PelmPull.xml back through a separate manager, or by comparing its raw bytes before and after.
 * Error boxes are caught with pelm::setErrorBoxHandler, and French texts are checked by holding a
 * ShippedLanguage for a scope.
 */
#include "ShippedLanguage.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "support/TestSupport.h"
#include "ui/ShellPrompter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <pugixml.hpp>

namespace {

// A program folder of its own holding the install's defaults file, and a settings manager over it.
class DialogTest : public ::testing::Test {
protected:
    // The manager is made last, after the program folder is set and the defaults file is in place.
    // Only the defaults file is copied, so PelmPull.xml is absent until something writes it; the
    // first test relies on that to see defaults.
    void SetUp() override
    {
        pelm::setProgramFolder(folder.path());
        QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
            folder.file(QStringLiteral("PelmDefaults.xml")));
        manager = std::make_unique<PelmCollectConfigManagerClass>();
    }
    // Undoes SetUp in reverse order: the manager is released before the program folder is cleared.
    void TearDown() override
    {
        manager.reset();
        pelm::setProgramFolder(QString());
    }
    // Raw bytes, so a refused or cancelled action can be shown to have left the file unchanged
    // byte for byte.
    QByteArray pullBytes() const { return testsupport::readFile(folder.file(QStringLiteral("PelmPull.xml"))); }

    // Declared before the manager, so it is built first and destroyed last.
    testsupport::TempFolder folder;
    std::unique_ptr<PelmCollectConfigManagerClass> manager;
};

class FtpConfigTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        form = std::make_unique<TFtpConfigForm>();
        form->SetConfigManager(manager.get());
        // Warnings go into the list instead of a box, so tests can count them and read their text.
        // Tests clear the list before the action they check.
        form->Warn = [this](const QString& text) { warnings << text; };
    }
    void TearDown() override
    {
        // The form goes first because it holds a pointer to the manager that the base TearDown
        // releases.
        form.reset();
        DialogTest::TearDown();
    }
    // Widgets are found by object name, so renaming one in the form breaks these helpers.
    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(QLatin1String(name)); }
    void click(const char* name) { form->findChild<QAbstractButton*>(QLatin1String(name))->click(); }

    // The settings an operator saved, with one key element then emptied by hand (null: none emptied).
    void storeSettingsWithEmptyKey(const char* key)
    {
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QStringLiteral("2121");
        settings.Username = QStringLiteral("counter");
        settings.Password = QStringLiteral("site-secret");
        settings.SslCertFile = QStringLiteral("/etc/pelm/cert.pem");
        settings.SslPrivKeyFile = QStringLiteral("/etc/pelm/key.pem");
        settings.SslPassPhrase = QStringLiteral("phrase");
        settings.RootDirectory = folder.path() + QStringLiteral("uploads");
        // The write reports success as false, hence ASSERT_FALSE.
        ASSERT_FALSE(manager->WriteFTPServerSettings(settings));
        // With a null key the section is left complete, giving a known good file to compare
        // against.
        if (!key)
            return;
        const QString path = folder.file(QStringLiteral("PelmPull.xml"));
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file(path.toLocal8Bit().constData()));
        // Walks from the root element through the collect section to the FTP server section, then
        // to the named key.
        pugi::xml_node element
            = document.document_element().child("Brindlecot:PelmCollect").child("Brindlecot:FTPServer").child(key);
        // The key is streamed into the message so a failure names the element that was not found.
        ASSERT_TRUE(element) << key;
        element.text().set("");
        element.attribute("Encryption").set_value("0");
        ASSERT_TRUE(document.save_file(path.toLocal8Bit().constData()));
    }
    // What another part of the program reads from the file now.
    FTPServerSettingsClass stored()
    {
        // A fresh manager reads the file as another part of the program would. The read's return
        // value is dropped, so tests that must know the read succeeded call it themselves.
        FTPServerSettingsClass settings;
        PelmCollectConfigManagerClass reader;
        reader.ReadFTPServerSettings(settings);
        return settings;
    }

    std::unique_ptr<TFtpConfigForm> form;
    QStringList warnings;
};

TEST_F(FtpConfigTest, LoadsDefaultsWhenTheFileHasNoSection)
{
    form->LoadSettings();
    // Only the password is compared with a default-constructed settings object; the other fields
    // are compared with literal texts.
    const FTPServerSettingsClass defaults;
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->isChecked());
    EXPECT_EQ(edit("FTPServerAddressEdit")->text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(edit("FTPServerPortEdit")->text(), QStringLiteral("ftp"));
    EXPECT_EQ(edit("UsernameEdit")->text(), QStringLiteral("root"));
    EXPECT_EQ(edit("PasswordEdit")->text(), defaults.Password);
    // The default root folder is the folder path with the name appended directly.
    EXPECT_EQ(edit("RootDirEdit")->text(), folder.path() + QStringLiteral("FTP Server Root"));
    EXPECT_EQ(edit("SslCertFilenameEdit")->text(), QStringLiteral("PelmCert.pem"));
    EXPECT_EQ(edit("SslPrivKeyFilenameEdit")->text(), QStringLiteral("PelmKey.pem"));
    EXPECT_EQ(edit("SslPassPhraseEdit")->text(), QString());
}

TEST_F(FtpConfigTest, OkSavesEveryFieldAsTypedAndLoadReadsThemBack)
{
    form->LoadSettings();
    form->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->setChecked(true);
    edit("FTPServerAddressEdit")->setText(QStringLiteral("127.0.0.1"));
    // Blanks around the port are kept on save; the check below expects them back unchanged.
    edit("FTPServerPortEdit")->setText(QStringLiteral(" 2121 "));
    edit("UsernameEdit")->setText(QStringLiteral("uploader"));
    edit("PasswordEdit")->setText(QStringLiteral("Zq9!secret"));
    edit("RootDirEdit")->setText(folder.path() + QStringLiteral("uploads"));
    edit("SslCertFilenameEdit")->setText(QStringLiteral("/etc/cert.pem"));
    edit("SslPrivKeyFilenameEdit")->setText(QStringLiteral("/etc/key.pem"));
    edit("SslPassPhraseEdit")->setText(QStringLiteral("phrase 1"));
    click("OkAdvGlassButton");
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // Read back through a manager of its own, as another part of the program would.
    PelmCollectConfigManagerClass reader;
    FTPServerSettingsClass stored;
    ASSERT_TRUE(reader.ReadFTPServerSettings(stored));
    EXPECT_TRUE(stored.Active);
    EXPECT_EQ(stored.Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.Port, QStringLiteral(" 2121 "));
    EXPECT_EQ(stored.Username, QStringLiteral("uploader"));
    EXPECT_EQ(stored.Password, QStringLiteral("Zq9!secret"));
    EXPECT_EQ(stored.RootDirectory, folder.path() + QStringLiteral("uploads"));
    EXPECT_EQ(stored.SslCertFile, QStringLiteral("/etc/cert.pem"));
    EXPECT_EQ(stored.SslPrivKeyFile, QStringLiteral("/etc/key.pem"));
    EXPECT_EQ(stored.SslPassPhrase, QStringLiteral("phrase 1"));

    // A second form on the same manager must show the saved password and the spaced port, so
    // loading reads what OK wrote.
    TFtpConfigForm second;
    second.SetConfigManager(manager.get());
    second.LoadSettings();
    EXPECT_EQ(second.findChild<QLineEdit*>(QStringLiteral("PasswordEdit"))->text(), QStringLiteral("Zq9!secret"));
    EXPECT_EQ(second.findChild<QLineEdit*>(QStringLiteral("FTPServerPortEdit"))->text(), QStringLiteral(" 2121 "));
}

// Without a user name the server would refuse every login: OK says so, writes nothing and keeps the dialog
// open with what was typed; Cancel then leaves the file as it was.
TEST_F(FtpConfigTest, EmptyOrBlankUserNameIsRefused)
{
    // A complete section is stored first, so the file's bytes can be compared after each refusal.
    storeSettingsWithEmptyKey(nullptr);
    const QByteArray before = pullBytes();
    // Empty, a single space, and a tab with spaces all count as no user name.
    for (const char* name : { "", " ", "\t  " }) {
        SCOPED_TRACE(testing::PrintToString(name));
        form->LoadSettings();
        // Clears the result the previous round's Cancel left, so the check after OK reflects only
        // this click.
        form->setResult(0);
        // The dialog must be shown for isVisible to prove that OK left it open.
        form->open();
        warnings.clear();
        edit("UsernameEdit")->setText(QString::fromLatin1(name));
        edit("PasswordEdit")->setText(QStringLiteral("typed-password"));
        click("OkAdvGlassButton");
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("The FTP Server needs a user name")))
            << warnings[0].toStdString();
        EXPECT_EQ(edit("UsernameEdit")->text(), QString::fromLatin1(name));
        EXPECT_EQ(edit("PasswordEdit")->text(), QStringLiteral("typed-password"));
        EXPECT_EQ(pullBytes(), before);
        // Cancel after a refused OK must still end as Rejected without writing.
        click("CancelAdvGlassButton");
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_EQ(pullBytes(), before);
    }

    // In French, too; a user name with blanks around it is still a user name, stored as typed.
    {
        // The French language holds only within this block.
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        warnings.clear();
        form->open();
        edit("UsernameEdit")->setText(QString());
        click("OkAdvGlassButton");
        // value(0) yields an empty string if no warning came, so the check fails instead of
        // crashing. left(48) keeps the sentence up to and including its colon, which is exactly 48
        // characters, and ignores what follows.
        EXPECT_EQ(warnings.value(0).left(48), QString::fromUtf8("Le serveur FTP a besoin d’un nom d’utilisateur :"));
        form->reject();
    }
    // Reloading restores the stored password "site-secret", so only the spaced user name changes
    // on save.
    form->LoadSettings();
    edit("UsernameEdit")->setText(QStringLiteral(" counter "));
    click("OkAdvGlassButton");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(stored().Username, QStringLiteral(" counter "));
    EXPECT_EQ(stored().Password, QStringLiteral("site-secret"));
}

// A section emptied by hand stops the settings reader at that key, which leaves the keys after it at their
// defaults. The dialog says so and shows what the file holds instead, so OK never stores the default
// password (or certificate, key, pass phrase, root folder) over the operator's.
TEST_F(FtpConfigTest, SettingsThatCannotBeReadWholeAreSaidAndNothingIsLost)
{
    // Each case empties one key by hand and names the field that should then show blank.
    struct Case {
        const char* key; // the element emptied by hand
        const char* edit; // its field
    };
    const Case cases[] = {
        { "Brindlecot:Address", "FTPServerAddressEdit" },
        { "Brindlecot:Port", "FTPServerPortEdit" },
        { "Brindlecot:Username", "UsernameEdit" },
        { "Brindlecot:Password", "PasswordEdit" },
    };
    // Every field with the value stored by storeSettingsWithEmptyKey; all fields but the emptied
    // one must show these.
    const std::pair<const char*, QString> shown[]
        = { { "FTPServerAddressEdit", QStringLiteral("127.0.0.1") }, { "FTPServerPortEdit", QStringLiteral("2121") },
              { "UsernameEdit", QStringLiteral("counter") }, { "PasswordEdit", QStringLiteral("site-secret") },
              { "SslCertFilenameEdit", QStringLiteral("/etc/pelm/cert.pem") },
              { "SslPrivKeyFilenameEdit", QStringLiteral("/etc/pelm/key.pem") },
              { "SslPassPhraseEdit", QStringLiteral("phrase") },
              { "RootDirEdit", folder.path() + QStringLiteral("uploads") } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each round rewrites the full section before emptying its key, so earlier rounds leave no
        // trace.
        storeSettingsWithEmptyKey(c.key);
        warnings.clear();
        form->LoadSettings();
        // Exactly one warning, and it names the emptied key.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(
            QStringLiteral("The FTP server settings stored in PelmPull.xml could not be read whole: ") + c.key))
            << warnings[0].toStdString();
        for (const auto& [name, value] : shown)
            EXPECT_EQ(edit(name)->text(), QLatin1String(name) == QLatin1String(c.edit) ? QString() : value) << name;
        // Active is stored ahead of the emptied keys, so it stays checked.
        EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("ActiveCheckBox"))->isChecked());

        // The field the file lost is typed again; everything else goes back as it was stored.
        edit(c.edit)->setText(QLatin1String(c.edit) == QLatin1String("FTPServerPortEdit") ? QStringLiteral("2121")
                                                                                          : QStringLiteral("retyped"));
        click("OkAdvGlassButton");
        EXPECT_EQ(form->result(), QDialog::Accepted);
        const FTPServerSettingsClass now = stored();
        // The password changes only in the Password case; in every other case the stored one
        // survives OK.
        EXPECT_EQ(now.Password,
            QLatin1String(c.edit) == QLatin1String("PasswordEdit") ? QStringLiteral("retyped")
                                                                   : QStringLiteral("site-secret"));
        EXPECT_EQ(now.SslPrivKeyFile, QStringLiteral("/etc/pelm/key.pem"));
        EXPECT_EQ(now.SslPassPhrase, QStringLiteral("phrase"));
        EXPECT_EQ(now.RootDirectory, folder.path() + QStringLiteral("uploads"));
        // Resets the Accepted result so the next round's check starts clean.
        form->setResult(0);
    }

    // The road the operator took before: an emptied user name, then OK twice without touching anything.
    // The first OK is refused; the stored password survives both.
    storeSettingsWithEmptyKey("Brindlecot:Username");
    // With the user name empty on load, both OKs fail the user name check and write nothing.
    for (int round = 0; round < 2; ++round) {
        form->LoadSettings();
        click("OkAdvGlassButton");
        EXPECT_NE(form->result(), QDialog::Accepted);
    }
    PelmCollectConfigManagerClass reader;
    FTPServerSettingsClass asStored;
    // ReadStoredFTPServerSettings shows the password as stored past the emptied user name element.
    EXPECT_TRUE(reader.ReadStoredFTPServerSettings(asStored));
    EXPECT_EQ(asStored.Password, QStringLiteral("site-secret"));
    EXPECT_EQ(asStored.Username, QString());
}

// A file that does not parse is said at loading, and OK cannot save over it.
TEST_F(FtpConfigTest, AnUnreadableFileIsSaidAndLeftAsItIs)
{
    QStringList errors;
    // Every error box is captured here until the handler is reset to null.
    pelm::setErrorBoxHandler([&errors](QWidget*, const QString& text) { errors << text; });
    // A truncated document that cannot be parsed.
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("PelmPull.xml")), "<Brindlecot:PelmConfig><half"));
    form->LoadSettings();
    // The parse failure is reported as a warning while loading, before any OK.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("could not be read whole"))) << warnings[0].toStdString();
    form->open();
    click("OkAdvGlassButton");
    pelm::setErrorBoxHandler(nullptr);
    // OK raises one error box rather than a warning, and the bytes stay as written.
    EXPECT_EQ(errors.size(), 1);
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_EQ(pullBytes(), QByteArray("<Brindlecot:PelmConfig><half"));
    form->reject();
}

// A write that fails is reported, and the dialog stays open rather than closing as if it had saved.
TEST_F(FtpConfigTest, FailedWriteIsReportedAndTheDialogStaysOpen)
{
    QStringList errors;
    pelm::setErrorBoxHandler([&errors](QWidget*, const QString& text) { errors << text; });
    form->LoadSettings();
    form->open();
    // Another program left the file unreadable: nothing can be saved over it.
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("PelmPull.xml")), "<broken"));
    edit("UsernameEdit")->setText(QStringLiteral("changed"));
    // The first OK is in English and the second in French, so exactly two error boxes come, one
    // per language, in that order.
    click("OkAdvGlassButton");
    {
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        click("OkAdvGlassButton");
    }
    pelm::setErrorBoxHandler(nullptr);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The FTP server settings could not be saved.")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QString::fromUtf8("Les paramètres du serveur FTP n’ont pas pu être enregistrés.")))
        << errors[1].toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), QDialog::Accepted);
    // The typed user name survives both failures, so the operator can retry.
    EXPECT_EQ(edit("UsernameEdit")->text(), QStringLiteral("changed"));
    EXPECT_EQ(pullBytes(), QByteArray("<broken"));
    form->reject();
}

TEST_F(FtpConfigTest, CancelWritesNothing)
{
    form->LoadSettings();
    // The first OK writes the loaded defaults so that a file exists to compare against.
    click("OkAdvGlassButton");
    const QByteArray before = pullBytes();
    form->LoadSettings();
    edit("UsernameEdit")->setText(QStringLiteral("changed"));
    click("CancelAdvGlassButton");
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(pullBytes(), before);
}

TEST_F(FtpConfigTest, PasswordsAreNotShownInClear)
{
    // Both secret fields must echo as password dots.
    EXPECT_EQ(edit("PasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("SslPassPhraseEdit")->echoMode(), QLineEdit::Password);
}

TEST_F(FtpConfigTest, ChoosersReplaceTheTextAndCancellingKeepsIt)
{
    form->LoadSettings();
    QString answer = QStringLiteral("/tmp/chosen.pem");
    // Both choosers read the same answer. An empty answer stands for a cancelled chooser and must
    // leave the field's text as it was.
    form->ChoosePemFile = [&answer]() { return answer; };
    form->ChooseFolder = [&answer](const QString&) { return answer; };
    click("SslCertFileSelButton");
    EXPECT_EQ(edit("SslCertFilenameEdit")->text(), answer);
    answer.clear();
    click("SslPrivFileSelButton");
    // The answer was cleared, so the key file field keeps its loaded default.
    EXPECT_EQ(edit("SslPrivKeyFilenameEdit")->text(), QStringLiteral("PelmKey.pem"));
    click("RootDirectorySpeedButton");
    EXPECT_EQ(edit("RootDirEdit")->text(), folder.path() + QStringLiteral("FTP Server Root"));
    answer = QStringLiteral("/srv/ftp");
    click("RootDirectorySpeedButton");
    EXPECT_EQ(edit("RootDirEdit")->text(), QStringLiteral("/srv/ftp"));
}

TEST_F(FtpConfigTest, TextsAfterLanguageApplied)
{
    // The texts are read while the form is shown.
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("FTP Server Settings"));
    for (const char* name : { "Optional1Label", "Optional2Label", "Optional3Label" })
        EXPECT_EQ(form->findChild<QLabel*>(QLatin1String(name))->text(), QStringLiteral("Optional")) << name;
    form->hide();
}

TEST_F(FtpConfigTest, WhitelistButtonOpensTheLoadedWhitelist)
{
    // Two entries are written, and success is again reported as false.
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ "10.0.0.*", "10.1.1.1-10.1.1.9" }));
    TFTPWhiteListForm whiteList;
    whiteList.SetConfigManager(manager.get());
    form->SetWhiteListForm(&whiteList);
    QString seen;
    // Posted to the whitelist dialog, this runs once that dialog's modal loop is running. It reads
    // the memo and rejects, which ends the loop that the click below waits in.
    QTimer::singleShot(0, &whiteList, [&]() {
        seen = whiteList.findChild<QPlainTextEdit*>(QStringLiteral("WhiteListMemo"))->toPlainText();
        whiteList.reject();
    });
    click("WhiteListAdvGlassButton");
    // Entries are shown one per line, joined by newlines with no trailing newline.
    EXPECT_EQ(seen, QStringLiteral("10.0.0.*\n10.1.1.1-10.1.1.9"));
}

// The check of one cleaned line.
TEST(WhiteListEntry, AcceptedAndRefused)
{
    // A range may be written high end first (the server takes the addresses between its ends); a wildcard
    // has no place in a range, where the server could match no address against it.
    const char* accepted[] = { "192.168.0.1", "192.168.0.*", "*.*.*.*", "010.1.1.1", "192.168.0.10-192.168.0.20",
        "192.168.0.20-192.168.0.10", "127.0.0.20-127.0.0.1", "0.0.0.0", "255.255.255.255" };
    // Each accepted entry must also not be taken for a wildcard range. Note that a three-digit
    // octet with a leading zero is accepted, while the four-digit "0192" is refused.
    for (const char* entry : accepted) {
        EXPECT_TRUE(TFTPWhiteListForm::IsValidEntry(QLatin1String(entry))) << entry;
        EXPECT_FALSE(TFTPWhiteListForm::IsRangeWithWildcard(QLatin1String(entry))) << entry;
    }
    // Each of these fails for some reason other than a wildcard inside a range.
    const char* refused[] = { "", "192.168.0", "192.168.0.1.5", "192.168.0.256", "0192.168.0.1", "192.168..1",
        "192.168.0.**", "192.168.0.10-192.168.0", "192.168.0.10-", "1.2.3.4-5.6.7.8.9", "-1.2.3.4" };
    for (const char* entry : refused) {
        EXPECT_FALSE(TFTPWhiteListForm::IsValidEntry(QLatin1String(entry))) << entry;
        EXPECT_FALSE(TFTPWhiteListForm::IsRangeWithWildcard(QLatin1String(entry))) << entry;
    }
    // Both checks are asserted, so a caller can tell a wildcard in a range apart from other
    // invalid lines.
    for (const char* entry : { "127.0.0.*-127.0.0.9", "192.168.*.1-192.168.0.20", "192.168.0.10-192.168.0.*" }) {
        EXPECT_FALSE(TFTPWhiteListForm::IsValidEntry(QLatin1String(entry))) << entry;
        EXPECT_TRUE(TFTPWhiteListForm::IsRangeWithWildcard(QLatin1String(entry))) << entry;
    }
}

// A memo line as it is stored: characters other than digits, ".", "-" and "*" are dropped, unless dropping
// one would run two digits together into another address.
TEST(WhiteListEntry, CleaningTable)
{
    struct Case {
        const char* line;
        const char* stored; // null: refused
    };
    const Case cases[] = {
        { "a192.168.0.1b", "192.168.0.1" },
        { "  192.168.0.10 - 192.168.0.20  ", "192.168.0.10-192.168.0.20" },
        { "ip 10.0.0.*", "10.0.0.*" },
        { "192.168.0.1;", "192.168.0.1" },
        { "x192x.168.0.1", "192.168.0.1" },
        { "192.168.0.1/24", nullptr },
        { "192.168.0.1 5", nullptr },
        { "10.0.0.1x2", nullptr },
        { "1\u00a02.0.0.1", nullptr },
        { "192.168.0.2-192.168.0.1/8", nullptr },
        { "host.example", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        bool joined = false;
        const QString cleaned = TFTPWhiteListForm::CleanLine(QString::fromUtf8(c.line), joined);
        // A line is stored only when nothing joined and the cleaned text is a valid entry. For
        // example, "host.example" cleans to "." and fails validation.
        const bool accepted = !joined && TFTPWhiteListForm::IsValidEntry(cleaned);
        EXPECT_EQ(accepted, c.stored != nullptr) << c.line;
        if (c.stored) {
            // The cleaned text is compared only for lines that are stored.
            EXPECT_EQ(cleaned.toStdString(), c.stored) << c.line;
        }
    }
}

class WhiteListTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        form = std::make_unique<TFTPWhiteListForm>();
        form->SetConfigManager(manager.get());
        form->Warn = [this](const QString& text) { warnings << text; };
    }
    void TearDown() override
    {
        form.reset();
        DialogTest::TearDown();
    }
    QPlainTextEdit* memo() { return form->findChild<QPlainTextEdit*>(QStringLiteral("WhiteListMemo")); }
    // OK is clicked without first checking that the form is open; each test opens it itself.
    void ok() { form->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click(); }
    QStringList stored()
    {
        // Read through a fresh manager; the return value is dropped.
        QStringList list;
        PelmCollectConfigManagerClass reader;
        reader.ReadFTPServerWhiteList(list);
        return list;
    }

    std::unique_ptr<TFTPWhiteListForm> form;
    QStringList warnings;
};

TEST_F(WhiteListTest, ValidLinesAreCleanedAndStored)
{
    form->open();
    // The empty part after the final newline produces no warning and no entry, so three entries
    // are stored.
    memo()->setPlainText(QStringLiteral("  192.168.0.10 - 192.168.0.20  \na192.168.0.1b\n*.*.*.*\n"));
    ok();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(stored(), (QStringList { "192.168.0.10-192.168.0.20", "192.168.0.1", "*.*.*.*" }));

    // Removing a line and saving again leaves the rest.
    form->LoadWhiteList();
    // Loading again shows the stored entries joined by newlines, with no trailing newline.
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("192.168.0.10-192.168.0.20\n192.168.0.1\n*.*.*.*"));
    memo()->setPlainText(QStringLiteral("192.168.0.1"));
    // The earlier OK closed the dialog, so it is opened again before the second save.
    form->open();
    ok();
    EXPECT_EQ(stored(), QStringList { "192.168.0.1" });
}

TEST_F(WhiteListTest, AnyInvalidLineRefusesTheWholeListWithOneWarningEach)
{
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ "10.0.0.1" }));
    const QByteArray before = pullBytes();
    form->open();
    // A line holding only blanks is not skipped: it cleans to nothing and is warned about, like
    // "host.example", which cleans to ".".
    memo()->setPlainText(QStringLiteral("192.168.0.1\n192.168.0.256\n   \nhost.example"));
    ok();
    // One warning per invalid line, in memo order, each quoting the cleaned text; the valid first
    // line draws none.
    EXPECT_EQ(warnings,
        (QStringList { "192.168.0.256 is not a valid IP address.", " is not a valid IP address.",
            ". is not a valid IP address." }));
    EXPECT_TRUE(form->isVisible());
    // The memo keeps exactly what was typed, so the operator can correct it.
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("192.168.0.1\n192.168.0.256\n   \nhost.example"));
    EXPECT_EQ(pullBytes(), before);
    form->reject();
}

TEST_F(WhiteListTest, LineWhoseDigitsWouldJoinIsRefusedAsTyped)
{
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ "10.0.0.1" }));
    const QByteArray before = pullBytes();
    form->open();
    memo()->setPlainText(QStringLiteral("192.168.0.1/24\n10.0.0.2"));
    ok();
    // A line refused because digits would join is quoted as typed, not as cleaned. The valid
    // second line is not saved either.
    EXPECT_EQ(warnings, QStringList { "192.168.0.1/24 is not a valid IP address." });
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(pullBytes(), before);
    form->reject();
}

TEST_F(WhiteListTest, FailedWriteIsReportedAndTheDialogStaysOpen)
{
    QStringList errors;
    pelm::setErrorBoxHandler([&errors](QWidget*, const QString& text) { errors << text; });
    form->open();
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("PelmPull.xml")), "<broken"));
    memo()->setPlainText(QStringLiteral("10.0.0.1"));
    // As in the settings dialog, one English and one French OK must give two error boxes, in that
    // order.
    ok();
    {
        const ShippedLanguage french("fr");
        ASSERT_TRUE(french.Active());
        ok();
    }
    pelm::setErrorBoxHandler(nullptr);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The FTP whitelist could not be saved.")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].startsWith(QString::fromUtf8("La liste blanche FTP n’a pas pu être enregistrée.")))
        << errors[1].toStdString();
    // All lines are valid, so the failure reaches only the error box and no warning is given.
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(memo()->toPlainText(), QStringLiteral("10.0.0.1"));
    form->reject();
}

TEST_F(WhiteListTest, EmptyMemoStoresAnEmptyList)
{
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ "10.0.0.1" }));
    form->LoadWhiteList();
    form->open();
    memo()->clear();
    ok();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(WhiteListTest, CancelWritesNothing)
{
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ "10.0.0.1" }));
    const QByteArray before = pullBytes();
    form->LoadWhiteList();
    form->open();
    memo()->setPlainText(QStringLiteral("1.1.1.1"));
    // Cancel after editing must leave the file's bytes unchanged.
    form->findChild<QPushButton*>(QStringLiteral("CancelAdvGlassButton"))->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(pullBytes(), before);
}

} // namespace

// A port the server cannot listen on is refused with a warning and nothing is written; a number from 1 to
// 65535 or a service name this machine knows is saved as typed.
TEST_F(FtpConfigTest, PortOutsideTheRangeIsRefusedWithAWarning)
{
    struct Case {
        const char* port;
        bool saved;
    };
    // Besides values outside the range, an unknown service name, empty text and blanks alone are
    // refused. 4294967317 is larger than any 32-bit unsigned value and must be refused too.
    const Case cases[] = {
        { "99999", false },
        { "65536", false },
        { "0", false },
        { "4294967317", false },
        { "no-such-service-here", false },
        { "1", true },
        { "65535", true },
        { " 2121 ", true },
        { "ftp", true },
        { "", false },
        { "  ", false },
    };
    for (const auto& c : cases) {
        // Each round first saves the loaded settings, so the file holds a known good state before
        // the port is tried.
        form->LoadSettings();
        click("OkAdvGlassButton");
        const QByteArray before = pullBytes();
        warnings.clear();
        // Clears the previous round's result, so Accepted can only come from this round's OK.
        form->setResult(0);
        form->open();
        edit("FTPServerPortEdit")->setText(QString::fromLatin1(c.port));
        click("OkAdvGlassButton");
        EXPECT_EQ(form->result() == QDialog::Accepted, c.saved) << c.port;
        EXPECT_EQ(warnings.size(), c.saved ? 0 : 1) << c.port;
        if (c.saved) {
            FTPServerSettingsClass stored;
            PelmCollectConfigManagerClass reader;
            EXPECT_TRUE(reader.ReadFTPServerSettings(stored)) << c.port;
            // A saved port is stored as typed, blanks around " 2121 " included.
            EXPECT_EQ(stored.Port, QString::fromLatin1(c.port));
        } else {
            EXPECT_EQ(pullBytes(), before) << c.port;
            EXPECT_TRUE(warnings.value(0).contains(QStringLiteral("from 1 to 65535"))) << c.port;
            EXPECT_TRUE(form->isVisible()) << c.port;
            // Closes the refused dialog so the next round starts from a closed form.
            form->reject();
        }
    }

    // In French the warning names the port as typed, too.
    const ShippedLanguage french("fr");
    ASSERT_TRUE(french.Active());
    warnings.clear();
    form->open();
    // A port text containing "{1}" must appear literally in the warning; the typed text is not
    // expanded again as a placeholder.
    edit("FTPServerPortEdit")->setText(QStringLiteral("{1} 99999"));
    click("OkAdvGlassButton");
    EXPECT_EQ(warnings,
        QStringList { QString::fromUtf8("« {1} 99999 » n’est pas un port que le serveur FTP peut utiliser. Saisissez "
                                        "un nombre de 1 à 65535, ou le nom d’un service comme ftp.") });
    form->reject();
}

// A dialog closed while something below it still pumps messages (the main loop waiting for an import
// pass) can be opened again at once: the second opening runs and answers its own result, and the first
// answers how its own showing ended.
TEST_F(FtpConfigTest, DialogClosedDuringANestedWaitOpensAgain)
{
    QStringList warnings;
    // The handler has no captures because Qt takes a plain function pointer. Any Qt message
    // containing "Recursive call" fails the test.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QStringLiteral("Recursive call")))
            ADD_FAILURE() << text.toStdString();
    });
    form->LoadSettings();
    int second = -1;
    bool secondDone = false;
    // Fires inside the first runModal's event loop.
    QTimer::singleShot(0, [&] {
        // Inside the first showing: a wait that pumps messages, as the main loop's import wait does.
        QTimer::singleShot(20, [&] { form->reject(); });
        // At 60 ms, still inside that wait, the same form is shown modally a second time. The
        // inner timer presses OK 20 ms into that second showing.
        QTimer::singleShot(60, [&] {
            QTimer::singleShot(20, [&] {
                EXPECT_TRUE(form->isVisible());
                click("OkAdvGlassButton");
            });
            second = pelm::runModal(form.get());
            secondDone = true;
        });
        // Pumps events for up to 10000 ms until the second showing has returned. The first
        // runModal cannot return before this lambda does.
        EXPECT_TRUE(testsupport::waitFor([&] { return secondDone; }, 10000));
    });
    const int first = pelm::runModal(form.get());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(secondDone);
    // The first showing ended by reject and reports Rejected, even though the second showing, run
    // after it was closed, ended by OK.
    EXPECT_EQ(first, QDialog::Rejected);
    EXPECT_EQ(second, QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
}
