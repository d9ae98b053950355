/*
 * Drives the FTP server settings dialog and the whitelist dialog over a program folder in a
 * temporary folder. Each test seeds PelmPull.xml through a config manager, types into child
 * widgets found by object name, clicks OK, and reads the file back with a fresh manager to see
 * what the server would get. Warnings and error boxes go into lists instead of onto the screen, so
 * a test can count them and match how they begin. Refused input must leave the file's bytes
 * unchanged and the dialog open with what was typed. Failed writes come from an unchangeable file
 * or a full small disk; a case is skipped where that cannot be set up.
 */
#include "ShippedLanguage.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "platform/Paths.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "support/ImmutableFile.h"
#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"
#include "ui/ShellPrompter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// The settings dialog over a program folder of its own, with the operator's settings stored.
class FtpDialogChecks : public ::testing::Test {
protected:
    // Every test starts with freshly built dialogs over the temporary folder.
    void SetUp() override { useProgramFolder(folder.path()); }
    void TearDown() override
    {
        // The error box handler is cleared first so that no later box lands in this fixture's
        // list. Both forms are destroyed before the manager they were given.
        pelm::setErrorBoxHandler(nullptr);
        form.reset();
        whiteList.reset();
        manager.reset();
        pelm::setProgramFolder(QString());
    }

    // Whatever was built over the previous folder is dropped before switching, since both forms
    // were handed a raw pointer to the old manager.
    void useProgramFolder(const QString& path)
    {
        form.reset();
        whiteList.reset();
        manager.reset();
        // Adds a trailing slash so that file names can be appended directly: "/tmp/x" becomes
        // "/tmp/x/", and pullPath() then gives "/tmp/x/PelmPull.xml".
        program = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        pelm::setProgramFolder(program);
        // QFile::copy does not overwrite an existing file, so the old defaults file is removed
        // first.
        QFile::remove(program + QStringLiteral("PelmDefaults.xml"));
        ASSERT_TRUE(QFile::copy(testsupport::sourceDir() + QStringLiteral("/resources/PelmDefaults.xml"),
            program + QStringLiteral("PelmDefaults.xml")));
        // The manager is made only after the program folder and its defaults file are in place.
        manager = std::make_unique<PelmCollectConfigManagerClass>();
        form = std::make_unique<TFtpConfigForm>();
        form->SetConfigManager(manager.get());
        // Warnings are collected instead of shown, so a test can require exactly one and check how
        // it begins.
        form->Warn = [this](const QString& text) { warnings << text; };
        whiteList = std::make_unique<TFTPWhiteListForm>();
        whiteList->SetConfigManager(manager.get());
        whiteList->Warn = [this](const QString& text) { warnings << text; };
        pelm::setErrorBoxHandler([this](QWidget*, const QString& text) { errors << text; });
    }

    // Stores a complete, valid set of settings and a one-address whitelist. The tests take a false
    // return from both Write calls as success.
    void storeSettings(const QString& root)
    {
        FTPServerSettingsClass settings;
        settings.Active = true;
        settings.Address = QStringLiteral("127.0.0.1");
        settings.Port = QStringLiteral("2121");
        settings.Username = QStringLiteral("counter");
        settings.Password = QStringLiteral("site-secret");
        settings.SslPassPhrase = QStringLiteral("phrase");
        settings.RootDirectory = root;
        ASSERT_FALSE(manager->WriteFTPServerSettings(settings));
        ASSERT_FALSE(manager->WriteFTPServerWhiteList({ QStringLiteral("10.0.0.1") }));
    }

    // The settings and the whitelist share this one file, so a failure to write it hits both
    // dialogs.
    QString pullPath() const { return program + QStringLiteral("PelmPull.xml"); }
    QByteArray pullBytes() const { return testsupport::readFile(pullPath()); }
    // Finds a child by its object name in the settings dialog only; the whitelist dialog's widgets
    // are looked up in place.
    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(QLatin1String(name)); }
    void click(const char* name) { form->findChild<QAbstractButton*>(QLatin1String(name))->click(); }
    // What the server reads from the file now.
    FTPServerSettingsClass stored(bool* readWhole = nullptr)
    {
        // Uses a separate manager so the result reflects the file, not the state of the manager
        // the dialogs hold.
        FTPServerSettingsClass settings;
        PelmCollectConfigManagerClass reader;
        // The return value says whether reading got through every key; the optional out-parameter
        // passes it on.
        const bool whole = reader.ReadFTPServerSettings(settings);
        if (readWhole)
            *readWhole = whole;
        return settings;
    }
    FTPServerSettingsClass asStored()
    {
        // Unlike stored(), this gives the values as written, even when the server would use a
        // fallback. A stored root that cannot be reached shows here as stored, while stored()
        // gives the program folder's "FTP Server Root".
        FTPServerSettingsClass settings;
        PelmCollectConfigManagerClass reader;
        reader.ReadStoredFTPServerSettings(settings);
        return settings;
    }

    testsupport::TempFolder folder;
    QString program;
    std::unique_ptr<PelmCollectConfigManagerClass> manager;
    std::unique_ptr<TFtpConfigForm> form;
    std::unique_ptr<TFTPWhiteListForm> whiteList;
    QStringList warnings;
    QStringList errors;
};

// A field left empty (or blank) would stop the server's reading of its settings there, and it would run on
// defaults from that key on. OK says which field, keeps the dialog open with what was typed and writes
// nothing; a root folder that is no full path would send uploads elsewhere and is refused the same way.
TEST_F(FtpDialogChecks, FieldTheServerCannotRunOnIsRefused)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* warning; // the beginning of the one warning; null: saved
    };
    const Case cases[] = {
        { "FTPServerAddressEdit", "", "The FTP Server needs an address to listen on." },
        { "FTPServerAddressEdit", "   ", "The FTP Server needs an address to listen on." },
        { "FTPServerPortEdit", "", "The FTP Server needs a port to listen on." },
        { "FTPServerPortEdit", " \t", "The FTP Server needs a port to listen on." },
        { "UsernameEdit", "", "The FTP Server needs a user name" },
        { "PasswordEdit", "", "The FTP Server needs a password:" },
        { "PasswordEdit", "  ", "The FTP Server needs a password:" },
        { "RootDirEdit", "", "The FTP Server needs a root folder" },
        { "RootDirEdit", " ", "The FTP Server needs a root folder" },
        { "RootDirEdit", "uploads", "\"uploads\" is not a full folder path" },
        { "RootDirEdit", "Q:\\Data\\Uploads", "\"Q:\\Data\\Uploads\" is not a full folder path" },
        { "FTPServerAddressEdit", " 127.0.0.1 ", nullptr },
        { "PasswordEdit", " pass word ", nullptr },
        // A share that is down now is still the operator's folder.
        { "RootDirEdit", "/nonexistent-share/uploads", nullptr },
    };
    // The settings are stored once; a saved case stores them again before the next one.
    ASSERT_NO_FATAL_FAILURE(storeSettings(folder.path() + QStringLiteral("uploads")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed + "'");
        // Snapshot of the file's bytes, to prove that a refused OK and the Cancel after it write
        // nothing.
        const QByteArray before = pullBytes();
        // Reloading resets the edits to the stored values, so each case changes only its one field
        // from a valid state.
        form->LoadSettings();
        // Clears any Accepted result left by the previous case, so the result check below means
        // something.
        form->setResult(0);
        form->open();
        warnings.clear();
        edit(c.field)->setText(QString::fromLatin1(c.typed));
        click("OkAdvGlassButton");
        if (!c.warning) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
            EXPECT_EQ(form->result(), QDialog::Accepted);
            const FTPServerSettingsClass now = asStored();
            const QString typed = QString::fromLatin1(c.typed);
            const QString field = QLatin1String(c.field);
            // Picks the stored member that matches the edited field; only these three fields occur
            // among the saved cases.
            EXPECT_EQ(field == QLatin1String("FTPServerAddressEdit") ? now.Address
                    : field == QLatin1String("PasswordEdit")         ? now.Password
                                                                     : now.RootDirectory,
                typed);
            // Puts back the original settings so the next case reloads a known state, not the
            // value just saved.
            ASSERT_NO_FATAL_FAILURE(storeSettings(folder.path() + QStringLiteral("uploads")));
            continue;
        }
        // A refused field gives one warning and nothing else.
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(QString::fromLatin1(c.warning))) << warnings[0].toStdString();
        EXPECT_TRUE(form->isVisible());
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(edit(c.field)->text(), QString::fromLatin1(c.typed));
        // The file is unchanged after the refused OK and again after Cancel.
        EXPECT_EQ(pullBytes(), before);
        click("CancelAdvGlassButton");
        EXPECT_EQ(pullBytes(), before);
    }

    // In French too.
    const ShippedLanguage french("fr");
    // The same empty-password check must give its warning in French once that language is active.
    ASSERT_TRUE(french.Active());
    form->LoadSettings();
    form->open();
    warnings.clear();
    edit("PasswordEdit")->clear();
    click("OkAdvGlassButton");
    EXPECT_TRUE(warnings.value(0).startsWith(QString::fromUtf8("Le serveur FTP a besoin d’un mot de passe")))
        << warnings.value(0).toStdString();
    // Rejecting closes the dialog without saving, so nothing is left open for TearDown.
    form->reject();
}

// A stored root folder that can be neither found nor made now (a share that is down) is shown as stored,
// not as the folder the server falls back on, and OK without touching it keeps it in the file.
TEST_F(FtpDialogChecks, UnavailableStoredRootIsShownAndKeptByOk)
{
    // A plain file stands where a folder of the path should be, so no folder under it can be found
    // or made.
    ASSERT_TRUE(testsupport::writeFile(folder.file(QStringLiteral("not a folder")), "x"));
    const QString share = folder.path() + QStringLiteral("not a folder/share/uploads");
    ASSERT_NO_FATAL_FAILURE(storeSettings(share));
    // While the path cannot be made, the server reads the fallback root inside the program folder.
    EXPECT_EQ(stored().RootDirectory, program + QStringLiteral("FTP Server Root"));

    form->LoadSettings();
    EXPECT_TRUE(warnings.isEmpty());
    // The dialog shows the stored path, not the fallback, and raises no warning about it.
    EXPECT_EQ(edit("RootDirEdit")->text(), share);
    form->open();
    click("OkAdvGlassButton");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // OK with the field untouched keeps the unreachable path in the file.
    EXPECT_EQ(asStored().RootDirectory, share);

    // Once the share is back, the server takes it again.
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("not a folder"))));
    // With the blocking file gone the path can be made again, and the server reads the stored
    // root.
    EXPECT_EQ(stored().RootDirectory, share);
}

// The certificate and key are optional: left empty they mean the default files, the file still reads whole
// (the pass phrase and the root folder after them too), and the dialog shows them empty again.
TEST_F(FtpDialogChecks, EmptyCertificateAndKeyAreOptional)
{
    ASSERT_NO_FATAL_FAILURE(storeSettings(folder.path() + QStringLiteral("uploads")));
    form->LoadSettings();
    form->open();
    // The certificate and key fields are emptied while the pass phrase, which is stored after
    // them, gets a new value.
    edit("SslCertFilenameEdit")->clear();
    edit("SslPrivKeyFilenameEdit")->clear();
    edit("SslPassPhraseEdit")->setText(QStringLiteral("other phrase"));
    click("OkAdvGlassButton");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(warnings.isEmpty());

    bool whole = false;
    const FTPServerSettingsClass now = stored(&whole);
    // The file reads through every key, so the keys after the empty ones still count.
    EXPECT_TRUE(whole);
    EXPECT_TRUE(now.SslCertFile.isEmpty());
    EXPECT_TRUE(now.SslPrivKeyFile.isEmpty());
    EXPECT_EQ(now.SslPassPhrase, QStringLiteral("other phrase"));
    EXPECT_EQ(now.RootDirectory, folder.path() + QStringLiteral("uploads"));

    // Reloading must show the empty fields as empty again, with no warning and no substitute file
    // name.
    form->LoadSettings();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(edit("SslCertFilenameEdit")->text().isEmpty());
    EXPECT_TRUE(edit("SslPrivKeyFilenameEdit")->text().isEmpty());
    EXPECT_EQ(edit("RootDirEdit")->text(), folder.path() + QStringLiteral("uploads"));
    form->show();
    for (const char* name : { "Optional1Label", "Optional2Label", "Optional3Label" })
        EXPECT_EQ(form->findChild<QLabel*>(QLatin1String(name))->text(), QStringLiteral("Optional")) << name;
    form->hide();
}

// With "PelmPull.xml" unchangeable (even for root) or the disk full, OK in either dialog shows the file and
// the system's reason, stays open with what was typed, and the file keeps what it held.
TEST_F(FtpDialogChecks, FailedSaveShowsTheSystemsReasonAndTheDialogStaysOpen)
{
    enum class Cause { Unchangeable, DiskFull };
    struct Case {
        Cause cause;
        const char* reason;
    };
    const Case cases[] = { { Cause::Unchangeable, "is not writable" }, { Cause::DiskFull, "No space left on device" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The small disk lives only through one case; the unchangeable cause needs none.
        std::optional<testsupport::SmallFileSystem> disk;
        if (c.cause == Cause::DiskFull) {
            disk.emplace(folder.file(QStringLiteral("small disk")), 64);
            if (!disk->mounted())
                GTEST_SKIP() << disk->Problem().toStdString();
            // Moves the program folder onto the small disk, so that PelmPull.xml lives there.
            ASSERT_NO_FATAL_FAILURE(useProgramFolder(folder.file(QStringLiteral("small disk"))));
        }
        // Settings are stored before the cause is set up, so "before" holds a valid file for the
        // final comparison.
        ASSERT_NO_FATAL_FAILURE(storeSettings(folder.path() + QStringLiteral("uploads")));
        const QByteArray before = pullBytes();
        std::optional<testsupport::ImmutableFile> unchangeable;
        if (c.cause == Cause::Unchangeable) {
            unchangeable.emplace(pullPath());
            if (!unchangeable->set())
                GTEST_SKIP() << unchangeable->Problem().toStdString();
        } else {
            // Filling the disk after storing leaves the file whole but leaves no room for a new
            // write.
            ASSERT_TRUE(disk->fill(QStringLiteral("filler")));
        }

        // Cleared here so that the two dialogs' errors are numbered 0 and 1.
        errors.clear();
        form->LoadSettings();
        form->setResult(0);
        form->open();
        // A changed port gives OK something to write.
        edit("FTPServerPortEdit")->setText(QStringLiteral("2122"));
        click("OkAdvGlassButton");
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The FTP server settings could not be saved.\n\nThe file ")
            + pullPath() + QStringLiteral(" could not be written.\n")))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.reason))) << errors[0].toStdString();
        EXPECT_TRUE(form->isVisible());
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(edit("FTPServerPortEdit")->text(), QStringLiteral("2122"));
        form->reject();

        // The whitelist dialog writes the same file, so the same cause must make it fail too, with
        // its own first line.
        auto* memo = whiteList->findChild<QPlainTextEdit*>(QStringLiteral("WhiteListMemo"));
        whiteList->LoadWhiteList();
        whiteList->setResult(0);
        whiteList->open();
        memo->setPlainText(QStringLiteral("10.0.0.2"));
        whiteList->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
        ASSERT_EQ(errors.size(), 2);
        EXPECT_TRUE(errors[1].startsWith(QStringLiteral("The FTP whitelist could not be saved.\n\nThe file ")
            + pullPath() + QStringLiteral(" could not be written.\n")))
            << errors[1].toStdString();
        EXPECT_TRUE(errors[1].contains(QLatin1String(c.reason))) << errors[1].toStdString();
        EXPECT_TRUE(whiteList->isVisible());
        EXPECT_NE(whiteList->result(), QDialog::Accepted);
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("10.0.0.2"));
        whiteList->reject();

        // What the server reads is what was stored before.
        EXPECT_EQ(pullBytes(), before);
        // The port the server reads is still the one stored before the failed OK.
        EXPECT_EQ(stored().Port, QStringLiteral("2121"));
        QStringList list;
        PelmCollectConfigManagerClass reader;
        reader.ReadFTPServerWhiteList(list);
        EXPECT_EQ(list, QStringList { QStringLiteral("10.0.0.1") });

        // Once the cause is gone, the same OK saves.
        if (c.cause == Cause::Unchangeable) {
            // With the file changeable again, the still-typed port 2122 is saved by reopening the
            // dialog and pressing OK.
            unchangeable.reset();
            form->open();
            click("OkAdvGlassButton");
            EXPECT_EQ(form->result(), QDialog::Accepted);
            EXPECT_EQ(stored().Port, QStringLiteral("2122"));
        } else {
            // Dialogs and manager built over the small disk are replaced before the disk object is
            // destroyed at the end of the case.
            ASSERT_NO_FATAL_FAILURE(useProgramFolder(folder.path()));
        }
    }
}

// A whitelist line that the server could never match is refused with the reason; a range written high end
// first is taken as meant.
TEST_F(FtpDialogChecks, WhiteListFormsRefusedOrTakenAsMeant)
{
    struct Case {
        const char* line;
        const char* warning; // null: stored as the second column says
        const char* stored;
    };
    // A range written high end first is stored as typed; spaces around the dash are dropped; a
    // leading zero is kept. A wildcard is refused on either side of a range.
    const Case cases[] = {
        { "127.0.0.20-127.0.0.1", nullptr, "127.0.0.20-127.0.0.1" },
        { "127.0.0.20 - 127.0.0.1", nullptr, "127.0.0.20-127.0.0.1" },
        { "010.0.0.1", nullptr, "010.0.0.1" },
        { "127.0.0.*-127.0.0.9",
            "127.0.0.*-127.0.0.9 is not a valid IP address range: a range takes two whole addresses", nullptr },
        { "192.168.*.1-192.168.0.20",
            "192.168.*.1-192.168.0.20 is not a valid IP address range: a range takes two whole addresses", nullptr },
        { "127.0.0.1-127.0.0.*", "127.0.0.1-127.0.0.* is not a valid IP address range", nullptr },
    };
    // Seeds a one-address list, so that a refused line can be shown not to have replaced it.
    ASSERT_FALSE(manager->WriteFTPServerWhiteList({ QStringLiteral("10.0.0.1") }));
    auto* memo = whiteList->findChild<QPlainTextEdit*>(QStringLiteral("WhiteListMemo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const QByteArray before = pullBytes();
        warnings.clear();
        // Clears the previous case's Accepted result before the dialog is reopened.
        whiteList->setResult(0);
        whiteList->open();
        memo->setPlainText(QString::fromLatin1(c.line));
        whiteList->findChild<QPushButton*>(QStringLiteral("OkAdvGlassButton"))->click();
        QStringList list;
        PelmCollectConfigManagerClass reader;
        // Reads with a fresh manager, so the list is what the file now holds.
        reader.ReadFTPServerWhiteList(list);
        if (!c.warning) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
            EXPECT_EQ(whiteList->result(), QDialog::Accepted);
            EXPECT_EQ(list, QStringList { QString::fromLatin1(c.stored) });
            // Restores the seed list so the next case's "before" snapshot is the same file.
            ASSERT_FALSE(manager->WriteFTPServerWhiteList({ QStringLiteral("10.0.0.1") }));
            continue;
        }
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].startsWith(QString::fromLatin1(c.warning))) << warnings[0].toStdString();
        EXPECT_TRUE(whiteList->isVisible());
        // The refused line stays in the memo so the operator can correct it.
        EXPECT_EQ(memo->toPlainText(), QString::fromLatin1(c.line));
        EXPECT_EQ(pullBytes(), before);
        // Closing without saving leaves the file as it was before the case.
        whiteList->reject();
    }
}

} // namespace
