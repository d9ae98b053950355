#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

class FTPSClientICSClass;
class FTPSettingsClass;
class PelmSendManagerClass;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// Modal editor of one FTP site that data can be delivered to: name, address, port, login, passive mode,
// start folder and protocol (FTP, or FTPS with its client certificate and key). Test connects to the
// site, shows its folder, uploads a small test file and lists the folder; OK stores the site through the
// send manager its opener gives it.
//
// Nothing in the program opens this window yet: it is made at start-up like every window and waits for
// an opener, which would fill the fields, set the editing flag and give the send manager.
class TFTPSiteConnectionForm : public QDialog {
    Q_OBJECT
public:
    explicit TFTPSiteConnectionForm(QWidget* parent = nullptr);
    ~TFTPSiteConnectionForm() override;

    // When editing, OK rewrites the site of the entered name and the name is not checked for uniqueness.
    void SetEditing(bool editing) { m_editing = editing; }
    bool Editing() const { return m_editing; }
    // The manager that stores the site and knows the names in use; the caller keeps it.
    void SetSendManager(PelmSendManagerClass* manager) { m_sendManager = manager; }
    // Set by any change the operator makes while the window is shown.
    bool Changed() const { return m_changed; }
    // True while a test waits for the server; the buttons are held back meanwhile.
    bool TestRunning() const { return m_testRunning; }
    FTPSClientICSClass& FTPClient() { return *m_client; }

    void ReadSettings(FTPSettingsClass& site) const;
    void ApplyLanguage();

    void NameEditExit();
    void FTPRadioButtonClick();
    void FTPSRadioButtonClick();
    void SFTPRadioButtonClick();
    void PFXBrowseCertificateButtonClick();
    void SpeedButton1Click();
    void BrowseSSHKeyFileButtonClick();
    void TestAdvGlassButtonClick();
    void OkAdvGlassButtonClick();
    void CancelAdvGlassButtonClick();
    void CloseFormButtonClick();

    // Message boxes and file choosers, replaceable by a test. A chooser answers empty when cancelled.
    std::function<void(const QString& text)> ShowWarning;
    std::function<void(const QString& text)> ShowError;
    std::function<bool(const QString& text)> AskYesNo;
    std::function<void(const QString& text)> ShowMessage;
    std::function<void(const QString& text)> ShowInformation;
    std::function<QString(const QString& title)> ChoosePemFile;

    QLabel* BackgroundImage = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* SiteNameLabel = nullptr;
    QLineEdit* NameEdit = nullptr;
    QLabel* AddressLabel = nullptr;
    QLineEdit* FTPAddressEdit = nullptr;
    QLabel* PortLabel = nullptr;
    QLineEdit* PortEdit = nullptr;
    QCheckBox* FTPPassiveCheckbox = nullptr;
    QLabel* UserNameLabel = nullptr;
    QLineEdit* FTPUsernameEdit = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* FTPPasswordEdit = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* DirectoryEdit = nullptr;
    QLabel* TransferProtocolLabel = nullptr;
    QRadioButton* FTPRadioButton = nullptr;
    QRadioButton* FTPSRadioButton = nullptr;
    QRadioButton* SFTPRadioButton = nullptr;
    QFrame* FTPSPanel = nullptr;
    QCheckBox* FTPSEncryptDataChanelCheckbox = nullptr;
    QLabel* AuthCommandLabel = nullptr;
    QComboBox* FTPSAuthCmdCombobox = nullptr;
    QCheckBox* FTPSImplicitSSLCheckbox = nullptr;
    QLabel* CetificateLabel = nullptr;
    QLineEdit* FTPSCertificateEdit = nullptr;
    QToolButton* PFXBrowseCertificateButton = nullptr;
    QLabel* CertPasswordLabel = nullptr;
    QLineEdit* FTPSCertificatePasswordEdit = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* PrivateKeyEdit = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* SSLVersionsLabel = nullptr;
    QFrame* Panel34 = nullptr;
    QCheckBox* FTPSSSL2Checkbox = nullptr;
    QCheckBox* FTPSSSL3Checkbox = nullptr;
    QCheckBox* FTPSTLS1Checkbox = nullptr;
    QCheckBox* FTPSTLS11Checkbox = nullptr;
    QFrame* SFTPPanel = nullptr;
    QLabel* SSHPrivateKeyFileLabel = nullptr;
    QLineEdit* SSHPrivateKeyFilenameEdit = nullptr;
    QToolButton* BrowseSSHKeyFileButton = nullptr;
    QLabel* PassphraseLabel = nullptr;
    QLineEdit* PassphraseEdit = nullptr;
    QPushButton* TestAdvGlassButton = nullptr;
    QPushButton* OkAdvGlassButton = nullptr;
    QPushButton* CancelAdvGlassButton = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void markChanged();
    void runTest();
    void holdButtons(bool held);
    QString saveFailureText() const;
    void alignLabelColumns();

    bool m_editing = false;
    bool m_changed = false;
    bool m_testRunning = false;
    PelmSendManagerClass* m_sendManager = nullptr;
    std::unique_ptr<FTPSClientICSClass> m_client;
    // The window's fields and those of its two panels, whose edits line up in one column.
    std::vector<class QGridLayout*> m_fieldGrids;
};

// The window made at start-up; not owned here.
extern TFTPSiteConnectionForm* FTPSiteConnectionForm;
