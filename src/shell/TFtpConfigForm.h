#pragma once

#include "shell/CollectSettingsDialog.h"

#include <functional>

class FTPServerSettingsClass;
class TFTPWhiteListForm;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Modal editor of the FTP server's settings in "PelmPull.xml": switched on or off, address, port, user
// name, password, root folder, TLS certificate, private key and pass phrase. It only reads and writes the
// file; whoever opened it decides whether the server restarts.
class TFtpConfigForm : public CollectSettingsDialog {
    Q_OBJECT
public:
    explicit TFtpConfigForm(QWidget* parent = nullptr);
    ~TFtpConfigForm() override;

    // The whitelist dialog opened by the Whitelist button; none means the one made at start-up.
    void SetWhiteListForm(TFTPWhiteListForm* form) { m_whiteList = form; }

    // Fills the controls from the settings file; called before every showing.
    void LoadSettings();
    void ApplyLanguage() override;

    // Choosers, replaceable by a test: an empty answer is a cancelled chooser.
    std::function<QString()> ChoosePemFile;
    std::function<QString(const QString& start)> ChooseFolder;
    // The warning box (one OK button); tests replace it.
    std::function<void(const QString& text)> Warn;

    // True for a port the server can listen on: a number from 1 to 65535 or a service name this machine
    // knows, blanks around it allowed.
    static bool IsUsablePort(const QString& text);

public slots:
    void SslCertFileSelButtonClick();
    void SslPrivFileSelButtonClick();
    void RootDirectorySpeedButtonClick();
    void WhiteListAdvGlassButtonClick();
    void OkAdvGlassButtonClick() override;

private:
    void FormCreate();
    // OK's check: a field the server could not run on is refused with the reason, one at a time from the
    // top, and the cursor put in it.
    bool fieldsUsable();
    bool refuse(QLineEdit* field, const QString& reason);

    QCheckBox* m_active = nullptr;
    QPushButton* m_whiteListButton = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_usernameLabel = nullptr;
    QLineEdit* m_username = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_rootDirLabel = nullptr;
    QLineEdit* m_rootDir = nullptr;
    QLabel* m_certLabel = nullptr;
    QLabel* m_optional1 = nullptr;
    QLineEdit* m_cert = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLabel* m_optional2 = nullptr;
    QLineEdit* m_key = nullptr;
    QLabel* m_passPhraseLabel = nullptr;
    QLabel* m_optional3 = nullptr;
    QLineEdit* m_passPhrase = nullptr;
    TFTPWhiteListForm* m_whiteList = nullptr;
};

// The window made at start-up; not owned here.
extern TFtpConfigForm* FtpConfigForm;
