/*
 * Tests the FTP site window against a send settings document of its own. Each kind of box the
 * window shows is routed into one list, with a prefix naming its kind. The yes/no question answers
 * from a flag, and each plain message can run a hook. That hook lets a test act while a connection
 * test is still running. Sites are checked by parsing the stored XML file itself. A last test runs
 * a full connection test against a local vsftpd, and another draws the window in English and
 * French.
 */
#include "ShellFakes.h"

#include "delivery/FTPSClientICSClass.h"
#include "delivery/PelmSendConfigManagerClass.h"
#include "delivery/PelmSendManagerClass.h"
#include "delivery/VsftpdPeer.h"
#include "net/ftp/FtpTestSupport.h"
#include "shell/TFTPSiteConnectionForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <pugixml.hpp>

using namespace shelltest;
using deliverytest::VsftpdPeer;

namespace {

// The window over a send settings document of its own, with every message it shows recorded.
class FTPSiteConnection : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The sender keeps a reference to this configuration and the form keeps the raw sender
        // pointer, so TearDown destroys them in the opposite order.
        configuration = std::make_unique<PelmSendConfigManagerClass>();
        sender = std::make_unique<PelmSendManagerClass>(*configuration);
        form = std::make_unique<TFTPSiteConnectionForm>();
        form->SetSendManager(sender.get());
        form->ShowWarning = [this](const QString& text) { messages.append("warning: " + text); };
        form->ShowError = [this](const QString& text) { messages.append("error: " + text); };
        // Every question is recorded and then answered from answerYes, which starts as false.
        form->AskYesNo = [this](const QString& text) {
            messages.append("ask: " + text);
            return answerYes;
        };
        form->ShowMessage = [this](const QString& text) {
            messages.append("message: " + text);
            // Only plain messages run duringMessage; warnings, errors and information boxes do
            // not.
            if (duringMessage)
                duringMessage();
        };
        form->ShowInformation = [this](const QString& text) { messages.append("information: " + text); };
    }
    void TearDown() override
    {
        form.reset();
        sender.reset();
        configuration.reset();
        ShellFixture::TearDown();
    }
    // Looks a child widget up by its object name, so the test also checks the names the form gives
    // its controls.
    template <typename T> T* child(const char* name) const { return form->findChild<T*>(QLatin1String(name)); }
    void fillSite(const QString& name, const QString& address, const QString& port)
    {
        form->NameEdit->setText(name);
        form->FTPAddressEdit->setText(address);
        form->PortEdit->setText(port);
    }
    // The sites of the document as stored on disk.
    QStringList storedSites(const char* field = "Name") const
    {
        pugi::xml_document document;
        const QByteArray bytes = testsupport::readFile(folder.file("PelmSend.xml"));
        document.load_buffer(bytes.constData(), size_t(bytes.size()));
        QStringList values;
        for (pugi::xml_node site :
            document.document_element().child("Brindlecot:PelmSend").child("Brindlecot:FTPSites").children())
            values.append(QString::fromUtf8(site.child((std::string("Brindlecot:") + field).c_str()).text().get()));
        return values;
    }

    std::unique_ptr<PelmSendConfigManagerClass> configuration;
    std::unique_ptr<PelmSendManagerClass> sender;
    std::unique_ptr<TFTPSiteConnectionForm> form;
    QStringList messages;
    bool answerYes = false;
    std::function<void()> duringMessage;
};

TEST_F(FTPSiteConnection, OpensWithTheDesignedControlsAndHiddenSecrets)
{
    form->show();
    EXPECT_EQ(form->windowTitle(), "FTP Site Connection");
    EXPECT_GE(form->width(), 569);
    EXPECT_GE(form->height(), 568);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(child<QLineEdit>("PortEdit")->text(), "21");
    EXPECT_EQ(child<QLineEdit>("DirectoryEdit")->text(), "/");
    EXPECT_TRUE(child<QCheckBox>("FTPPassiveCheckbox")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("FTPRadioButton")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("SFTPRadioButton")->isVisible());
    EXPECT_FALSE(child<QFrame>("FTPSPanel")->isVisible());
    EXPECT_FALSE(child<QFrame>("SFTPPanel")->isVisible());
    // The authentication list holds five entries and starts on the first.
    EXPECT_EQ(child<QComboBox>("FTPSAuthCmdCombobox")->count(), 5);
    EXPECT_EQ(child<QComboBox>("FTPSAuthCmdCombobox")->currentIndex(), 0);
    for (const char* secret : { "FTPPasswordEdit", "FTPSCertificatePasswordEdit", "PassphraseEdit" })
        EXPECT_EQ(child<QLineEdit>(secret)->echoMode(), QLineEdit::Password) << secret;
    EXPECT_EQ(child<QLineEdit>("FTPSCertificateEdit")->toolTip(), "Select a PFX certificate file");
    // Filling in the defaults does not count as a change.
    EXPECT_FALSE(form->Changed());
}

TEST_F(FTPSiteConnection, ProtocolChoiceSetsThePortAndShowsTheTlsPanel)
{
    form->show();
    // FTPS sets port 990 and shows the TLS panel; going back to plain FTP restores 21 and hides
    // it.
    form->FTPSRadioButton->click();
    EXPECT_EQ(form->PortEdit->text(), "990");
    EXPECT_TRUE(form->FTPSPanel->isVisible());
    EXPECT_TRUE(form->Changed());
    form->FTPRadioButton->click();
    EXPECT_EQ(form->PortEdit->text(), "21");
    EXPECT_FALSE(form->FTPSPanel->isVisible());
}

TEST_F(FTPSiteConnection, ReadSettingsTakesTheControlsAsTheyStand)
{
    form->FTPSRadioButton->click();
    form->NameEdit->setText(" Depot ");
    // An unparsable port is read as 21 even with FTPS chosen, so the fallback does not follow the
    // protocol's port.
    form->PortEdit->setText("abc");
    form->DirectoryEdit->clear();
    form->PrivateKeyEdit->setText("/keys/client.pem");
    form->SSHPrivateKeyFilenameEdit->setText("/keys/ssh.pem");
    form->FTPSCertificatePasswordEdit->setText("cert pw");
    form->FTPSAuthCmdCombobox->setCurrentIndex(1);
    form->FTPSImplicitSSLCheckbox->setChecked(true);
    FTPSettingsClass site;
    form->ReadSettings(site);
    // The name is taken as typed, surrounding blanks included.
    EXPECT_EQ(site.Name, " Depot ");
    EXPECT_EQ(site.Port, 21);
    // An empty directory is read as "/".
    EXPECT_EQ(site.Directory, "/");
    EXPECT_TRUE(site.SSLTLS);
    EXPECT_FALSE(site.UseSFTP);
    EXPECT_TRUE(site.ImplicitSSL);
    EXPECT_EQ(site.AuthenticationType, 1);
    EXPECT_EQ(site.SSHPrivateKeyFile, "/keys/client.pem");
    EXPECT_EQ(site.CertificatePassword, "cert pw");
    // The version boxes as designed, although a new record allows every version.
    EXPECT_FALSE(site.SSL2);
    EXPECT_FALSE(site.SSL3);
    EXPECT_TRUE(site.TLS1);
    EXPECT_FALSE(site.TLS11);
    // A valid port is taken as typed.
    form->PortEdit->setText("2121");
    form->ReadSettings(site);
    EXPECT_EQ(site.Port, 2121);
}

TEST_F(FTPSiteConnection, OkNamesTheFirstMissingFieldAndStaysOpen)
{
    struct Case {
        const char *name, *address, *port, *warning;
    };
    const Case cases[] = {
        { "", "ftp.example.org", "21", "warning: Please provide a 'Site Name'" },
        { "Depot", "", "21", "warning: Please provide an 'Address'" },
        { "Depot", "ftp.example.org", "", "warning: Please provide a 'Port'" },
    };
    form->show();
    for (const Case& c : cases) {
        messages.clear();
        // Each case leaves exactly one field empty; the warning names that field and the window
        // stays open.
        fillSite(c.name, c.address, c.port);
        form->OkAdvGlassButton->click();
        EXPECT_EQ(messages, QStringList { c.warning });
        EXPECT_TRUE(form->isVisible());
    }
    // No check failure writes the settings file.
    EXPECT_FALSE(QFile::exists(folder.file("PelmSend.xml")));
}

TEST_F(FTPSiteConnection, OkAddsOrUpdatesTheSiteAndCloses)
{
    form->show();
    fillSite("Depot", "ftp.example.org", "21");
    form->FTPPasswordEdit->setText("pw-1");
    form->OkAdvGlassButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedSites(), QStringList { "Depot" });
    // The password typed does not appear as plain text in the saved file.
    EXPECT_FALSE(testsupport::readFile(folder.file("PelmSend.xml")).contains("pw-1"));
    // The stored name counts as taken even in other letter case.
    EXPECT_FALSE(sender->IsSiteNameUnique("DEPOT"));

    // In editing mode Ok updates the stored site instead of adding one, so the list still holds
    // one "Depot" with the new address.
    form->SetEditing(true);
    form->show();
    form->FTPAddressEdit->setText("other.example.org");
    form->OkAdvGlassButton->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(storedSites(), QStringList { "Depot" });
    EXPECT_EQ(storedSites("Address"), QStringList { "other.example.org" });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(FTPSiteConnection, OkShowsWhyASiteWasNotStoredAndStaysOpen)
{
    // The document exists but holds no section for sites, so an update cannot find its place.
    testsupport::writeFile(folder.file("PelmSend.xml"),
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
        "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\"/>\n");
    // Configuration and sender are made anew after the file is written, so they start from that
    // document, and the form is pointed at the new sender.
    configuration = std::make_unique<PelmSendConfigManagerClass>();
    sender = std::make_unique<PelmSendManagerClass>(*configuration);
    form->SetSendManager(sender.get());
    form->SetEditing(true);
    form->show();
    fillSite("Depot", "ftp.example.org", "21");
    form->OkAdvGlassButton->click();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "error: The FTP site could not be saved.\nThe send settings hold no section for FTP sites.");

    // A folder that cannot be written: the save's own reason is shown.
    form->SetEditing(false);
    messages.clear();
    // Without its folder the file cannot be written, so even adding a site fails, with the save's
    // own reason after the common first line.
    QDir(folder.path()).removeRecursively();
    form->OkAdvGlassButton->click();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(
        messages[0], "error: The FTP site could not be saved.\nThe settings file PelmSend.xml could not be saved.");
}

TEST_F(FTPSiteConnection, ATakenNameIsRefusedWhenLeavingTheField)
{
    form->show();
    fillSite("Depot", "ftp.example.org", "21");
    form->OkAdvGlassButton->click();
    ASSERT_EQ(form->result(), QDialog::Accepted);

    form->show();
    // The check ignores case: "depot" clashes with the stored "Depot", and the field is emptied
    // after the warning.
    form->NameEdit->setText("depot");
    form->NameEditExit();
    EXPECT_EQ(messages, QStringList { "warning: This name has already been used.\nPlease type a unique name." });
    EXPECT_TRUE(form->NameEdit->text().isEmpty());

    // Leaving the field runs the same check.
    messages.clear();
    form->NameEdit->setText("DEPOT");
    // A real focus-out event reaches the same check as calling NameEditExit.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form->NameEdit, &leave);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(form->NameEdit->text().isEmpty());

    // While editing a stored site its own name is no clash.
    messages.clear();
    // With editing on, the stored site's own name passes and stays in the field.
    form->SetEditing(true);
    form->NameEdit->setText("Depot");
    form->NameEditExit();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(form->NameEdit->text(), "Depot");
}

TEST_F(FTPSiteConnection, CancelAsksOnlyAfterChanges)
{
    // Text set before the window is shown is not a change, so Cancel closes without asking.
    form->NameEdit->setText("Typed before showing");
    form->show();
    form->CancelAdvGlassButton->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);

    form->show();
    form->FTPUsernameEdit->setText("someone");
    // After a change Cancel asks first; a "no" keeps the window open and only a "yes" closes it as
    // Rejected.
    form->CancelAdvGlassButton->click();
    EXPECT_EQ(messages, QStringList { "ask: Changes have been made.\nDo you wish to abort these changes?" });
    EXPECT_TRUE(form->isVisible());
    answerYes = true;
    form->CancelAdvGlassButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(FTPSiteConnection, ATestOfAnUnreachableSiteSaysSo)
{
    form->show();
    // A free port on the local address has nothing listening, so the connection fails.
    fillSite("Nowhere", "127.0.0.1", QString::number(testsupport::freePort()));
    form->TestAdvGlassButton->click();
    ASSERT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
    // Both failure messages come out, and afterwards the test is no longer running and its button
    // is enabled again.
    EXPECT_EQ(messages[0], "message: Failed to connect to 127.0.0.1");
    EXPECT_TRUE(messages[1].startsWith("message: Errors \nNot connected. Error ")) << messages[1].toStdString();
    EXPECT_FALSE(form->TestRunning());
    EXPECT_TRUE(form->TestAdvGlassButton->isEnabled());
}

// The whole test against vsftpd, plain and with FTPS: connection, folder, test upload, listing. The
// buttons are held back while it runs, and the window cannot be closed under it.
TEST_F(FTPSiteConnection, ATestConnectsUploadsAndListsAgainstARealServer)
{
    const QString reason = VsftpdPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const ftptest::TestCertificate& cert = ftptest::testCertificate();
    ASSERT_TRUE(cert.ok);
    ASSERT_TRUE(QFile::copy(cert.certificateFile, folder.file("root.pem")));
    // The same run is made once over plain FTP and once with explicit TLS, each against a fresh
    // server.
    for (const bool ftps : { false, true }) {
        SCOPED_TRACE(ftps ? "FTPS" : "FTP");
        VsftpdPeer peer;
        ASSERT_TRUE(
            peer.start(ftps ? VsftpdPeer::Tls::Explicit : VsftpdPeer::Tls::None, cert.certificateFile, cert.keyFile))
            << peer.log.toStdString();
        // Test files left in the folder by the first pass are removed, so exactly one new one is
        // found below.
        for (const QString& name : QDir(folder.path()).entryList({ "pelmftptest*" }))
            QFile::remove(folder.file(name));
        messages.clear();
        form->show();
        (ftps ? form->FTPSRadioButton : form->FTPRadioButton)->click();
        fillSite("Vsftpd", "127.0.0.1", QString::number(peer.port));
        form->FTPUsernameEdit->setText("anonymous");
        form->DirectoryEdit->setText("/up");

        int heldBack = 0;
        // Each plain message counts whether the test was running with all three buttons disabled,
        // then tries to close the window both ways.
        duringMessage = [&] {
            if (form->TestRunning() && !form->TestAdvGlassButton->isEnabled() && !form->OkAdvGlassButton->isEnabled()
                && !form->CancelAdvGlassButton->isEnabled())
                ++heldBack;
            form->reject();
            form->OkAdvGlassButtonClick();
        };
        form->TestAdvGlassButton->click();
        duringMessage = nullptr;
        // Neither call closed the window while the test ran.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_FALSE(form->TestRunning());
        EXPECT_TRUE(form->OkAdvGlassButton->isEnabled());

        const QStringList local = QDir(folder.path()).entryList({ "pelmftptest *.txt" });
        ASSERT_EQ(local.size(), 1);
        const QString uploaded = local.first();
        // The local test file is named "pelmftptest" with date and time, and the server's copy
        // matches it byte for byte.
        EXPECT_TRUE(
            uploaded.contains(QRegularExpression("^pelmftptest \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$")));
        const QByteArray content = testsupport::readFile(folder.file(uploaded));
        EXPECT_TRUE(content.startsWith("Brindlecot FTP test ")) << content.toStdString();
        EXPECT_EQ(testsupport::readFile(peer.uploadFolder + uploaded), content);

        ASSERT_EQ(messages.size(), 4) << messages.join('\n').toStdString();
        EXPECT_EQ(messages[0], "message: Successfully connected to 127.0.0.1\nCurrent directory is /up");
        EXPECT_EQ(messages[1], "message: Successfully uploaded " + uploaded);
        // The listing takes a name up to its first blank, so the test file shows by its first word.
        EXPECT_TRUE(messages[2].startsWith(QStringLiteral("information: pelmftptest %1 bytes ").arg(content.size())))
            << messages[2].toStdString();
        // An "Errors" message with nothing after its line break means the run reported no errors.
        EXPECT_EQ(messages[3], "message: Errors \n");
        // Three of the four messages are plain messages shown during the run, and all three saw
        // the buttons held back; the listing is an information box and does not run the hook.
        EXPECT_EQ(heldBack, 3);
        // The client is disconnected once the test ends.
        EXPECT_FALSE(form->FTPClient().IsConnected());
        form->hide();
    }
}

// The window as the operator sees it, in both languages, with the FTPS panel open. With
// PELM_SCREENSHOT_DIR set the pictures are kept there for a look.
TEST_F(FTPSiteConnection, DrawsAtItsOpeningSize)
{
    const QString keep = qEnvironmentVariable("PELM_SCREENSHOT_DIR");
    for (const char* code : { "en", "fr" }) {
        LanguageManagerClass::GetInstance()->SetLanguage(QString::fromLatin1(code));
        // The window is built after the language is set, so it draws its captions in that language
        // from the start.
        TFTPSiteConnectionForm window;
        window.show();
        window.FTPSRadioButton->click();
        window.NameEdit->setText("Head office");
        window.FTPAddressEdit->setText("ftp.example.org");
        window.FTPUsernameEdit->setText("counter");
        window.FTPPasswordEdit->setText("secret");
        // Pending layout work runs before grab, so the picture shows the FTPS panel laid out.
        QApplication::processEvents();
        const QPixmap picture = window.grab();
        EXPECT_GE(picture.width(), 569);
        EXPECT_GE(window.height(), window.minimumSizeHint().height()) << code;
        // Everything of the TLS panel fits inside the window's panel.
        EXPECT_TRUE(window.Panel1->rect().contains(window.FTPSPanel->geometry())) << code;
        // The TLS panel stays inside Panel1 and clear of the Test button, even with the longer
        // French captions.
        EXPECT_FALSE(window.TestAdvGlassButton->geometry().intersects(window.FTPSPanel->geometry())) << code;
        if (!keep.isEmpty())
            picture.save(QStringLiteral("%1/FTPSiteConnectionForm-%2.png").arg(keep, QString::fromLatin1(code)));
        if (QLatin1String(code) == QLatin1String("fr")) {
            EXPECT_EQ(window.windowTitle(), "Connexion au site FTP");
            EXPECT_EQ(window.FTPSAuthCmdCombobox->itemText(0), "Détection automatique");
        }
    }
    // English is put back for the tests that follow.
    LanguageManagerClass::GetInstance()->SetLanguage(QStringLiteral("en"));
}

} // namespace
