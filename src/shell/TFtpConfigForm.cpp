/*
 * Edits the FTP server's settings: the active flag, listen address, port, login, root folder, and
 * SSL certificate, key and passphrase. LoadSettings fills the fields through the collect-config
 * manager before a showing. OK first runs fieldsUsable, then writes every field and hands the
 * result to acceptWhenSaved with a failure text. The whitelist button loads the whitelist form's
 * list and runs that form modally. File choosers and warnings are std::function members set here
 * and replaceable by a test, and each caller treats an empty chooser answer as cancelled.
 */
#include "shell/TFtpConfigForm.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/PelmStyleClass.h"
#include "net/ftp/FtpServer.h"
#include "platform/Paths.h"
#include "shell/TFTPWhiteListForm.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Set at the end of the constructor; the destructor clears it only while it still points at that
// window.
TFtpConfigForm* FtpConfigForm = nullptr;

namespace {

// The fallback FormCreate gives the style for its DefaultBackgroundColour entry.
constexpr int DefaultBackgroundColour = 7358775;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Every grid edit gets the same minimum width of 220, so the edit column never collapses below it.
QLineEdit* makeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(220);
    return edit;
}

QToolButton* makeFileButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setToolTip(QStringLiteral("Click to find a folder"));
    button->setAutoRaise(true);
    return button;
}

// The small "(optional)" marker in grid column 1; ApplyLanguage replaces its text with the
// translated "Optional".
QLabel* makeOptional(QWidget* parent, const char* name)
{
    QLabel* label = makeLabel(parent, name, QStringLiteral("(optional)"));
    label->setFont(shellwin::windowFont(11));
    return label;
}

} // namespace

// The top row is the active box and whitelist button, then the field grid, then the OK and Cancel
// row added by the base class.
TFtpConfigForm::TFtpConfigForm(QWidget* parent)
    : CollectSettingsDialog(parent, QStringLiteral("FtpConfigForm"), QStringLiteral("FTP Server"))
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    m_active = new QCheckBox(QStringLiteral("Active"), this);
    m_active->setObjectName(QStringLiteral("ActiveCheckBox"));
    m_active->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    m_whiteListButton = new QPushButton(QStringLiteral("Whitelist"), this);
    m_whiteListButton->setObjectName(QStringLiteral("WhiteListAdvGlassButton"));
    top->addWidget(m_active);
    top->addStretch(1);
    top->addWidget(m_whiteListButton);
    layout->addLayout(top);

    // Column 0 holds labels, column 1 the optional markers, column 2 the edits and column 3 the
    // chooser buttons; only column 2 stretches, so extra width goes to the edits.
    auto* grid = new QGridLayout();
    grid->setColumnStretch(2, 1);
    int row = 0;
    // The lambda captures row by reference and advances it after each call, so rows appear in call
    // order; a null marker or button leaves that cell empty.
    auto addRow = [&](QLabel* label, QLabel* optional, QLineEdit* edit, QToolButton* button) {
        grid->addWidget(label, row, 0);
        if (optional)
            grid->addWidget(optional, row, 1);
        grid->addWidget(edit, row, 2);
        if (button)
            grid->addWidget(button, row, 3);
        ++row;
    };
    m_addressLabel = makeLabel(this, "AddressLabel", QStringLiteral("Address"));
    m_address = makeEdit(this, "FTPServerAddressEdit");
    addRow(m_addressLabel, nullptr, m_address, nullptr);
    m_portLabel = makeLabel(this, "PortLabel", QStringLiteral("Port"));
    m_port = makeEdit(this, "FTPServerPortEdit");
    addRow(m_portLabel, nullptr, m_port, nullptr);
    m_usernameLabel = makeLabel(this, "UsernameLabel", QStringLiteral("Username"));
    m_username = makeEdit(this, "UsernameEdit");
    addRow(m_usernameLabel, nullptr, m_username, nullptr);
    m_passwordLabel = makeLabel(this, "PasswordLabel", QStringLiteral("Password"));
    m_password = makeEdit(this, "PasswordEdit");
    // A password is never shown on screen.
    m_password->setEchoMode(QLineEdit::Password);
    addRow(m_passwordLabel, nullptr, m_password, nullptr);
    m_rootDirLabel = makeLabel(this, "RootDirLabel", QStringLiteral("Root Directory"));
    m_rootDir = makeEdit(this, "RootDirEdit");
    QToolButton* rootButton = makeFileButton(this, "RootDirectorySpeedButton");
    addRow(m_rootDirLabel, nullptr, m_rootDir, rootButton);
    m_certLabel = makeLabel(this, "SSLCertFileLabel", QStringLiteral("SSL Certificate File"));
    m_optional1 = makeOptional(this, "Optional1Label");
    m_cert = makeEdit(this, "SslCertFilenameEdit");
    QToolButton* certButton = makeFileButton(this, "SslCertFileSelButton");
    addRow(m_certLabel, m_optional1, m_cert, certButton);
    m_keyLabel = makeLabel(this, "SSLPrivateKeyFileLabel", QStringLiteral("SSL Private Key File"));
    m_optional2 = makeOptional(this, "Optional2Label");
    m_key = makeEdit(this, "SslPrivKeyFilenameEdit");
    QToolButton* keyButton = makeFileButton(this, "SslPrivFileSelButton");
    addRow(m_keyLabel, m_optional2, m_key, keyButton);
    m_passPhraseLabel = makeLabel(this, "SSLPassphraseLabel", QStringLiteral("SSL Passphrase"));
    m_optional3 = makeOptional(this, "Optional3Label");
    m_passPhrase = makeEdit(this, "SslPassPhraseEdit");
    m_passPhrase->setEchoMode(QLineEdit::Password);
    addRow(m_passPhraseLabel, m_optional3, m_passPhrase, nullptr);
    layout->addLayout(grid);
    layout->addStretch(1);

    addOkCancelRow(layout);
    // Enter in an edit must not end the dialog: it ends with OK only through its OK button.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_whiteListButton->setAutoDefault(false);

    connect(certButton, &QToolButton::clicked, this, &TFtpConfigForm::SslCertFileSelButtonClick);
    connect(keyButton, &QToolButton::clicked, this, &TFtpConfigForm::SslPrivFileSelButtonClick);
    connect(rootButton, &QToolButton::clicked, this, &TFtpConfigForm::RootDirectorySpeedButtonClick);
    connect(m_whiteListButton, &QPushButton::clicked, this, &TFtpConfigForm::WhiteListAdvGlassButtonClick);

    // Answers the one chosen existing .pem file, or empty when the dialog is cancelled or nothing
    // is selected.
    ChoosePemFile = [this]() {
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("PemOpenDialog"));
        dialog.setNameFilter(QStringLiteral("SSL Encryption File (*.pem)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    // Opens at the folder currently typed; the folder dialog answers empty when cancelled.
    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, m_rootDirLabel->text(), start);
    };

    Warn = [this](const QString& text) {
        // A warning at loading comes before the dialog shows: it stands over the window that opens it.
        QWidget* over = isVisible() ? this : QApplication::activeWindow();
        QMessageBox::warning(over ? over : this, windowTitle(), text, QMessageBox::Ok);
    };

    // Must come after every edit exists, since FormCreate paints the edits it finds among the
    // children at that moment.
    FormCreate();
    resize(603, 402);
    // The minimum is the layout's hint, widened to at least 603 by 390: a hint of 580 by 420 gives
    // 603 by 420.
    setMinimumSize(sizeHint().expandedTo(QSize(603, 390)));
    FtpConfigForm = this;
}

TFtpConfigForm::~TFtpConfigForm()
{
    if (FtpConfigForm == this)
        FtpConfigForm = nullptr;
}

// Takes the style's background colour, or the fallback above, and paints the window and then each
// line edit it owns.
void TFtpConfigForm::FormCreate()
{
    const int colour
        = PelmStyleClass::GetInstance()->GetColour(QStringLiteral("DefaultBackgroundColour"), DefaultBackgroundColour);
    paintBackground(colour);
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        paintEdit(edit);
}

// There are three outcomes. A read error reloads from the stored values and warns. A whole read
// also reloads from the stored values. Any other failure leaves the fields as
// ReadFTPServerSettings left them.
void TFtpConfigForm::LoadSettings()
{
    FTPServerSettingsClass settings;
    const bool readWhole = manager().ReadFTPServerSettings(settings);
    // The error's message is copied before the second read, which may replace LastError.
    if (!readWhole && manager().LastError().code == PelmCollectConfigManagerClass::ErrorRead) {
        // The reader stops at the first key it cannot read and leaves the rest at their defaults; shown
        // here, OK would store those defaults (the default password among them) over what the file holds.
        const QString reason = manager().LastError().message;
        // Resetting first drops what the partial read filled in, so only stored values and
        // defaults remain.
        settings = FTPServerSettingsClass();
        manager().ReadStoredFTPServerSettings(settings);
        if (Warn)
            Warn(shellwin::translateFilled(14020,
                     QStringLiteral("The FTP server settings stored in PelmPull.xml could not be read whole: {0}"),
                     { reason })
                + QStringLiteral("\n\n")
                + shellwin::translate(14021,
                    QStringLiteral("The fields show what is stored, and a field that could not be read is empty. "
                                   "Correct them and press OK, or press Cancel to leave the file as it is.")));
    } else if (readWhole) {
        // The root folder as stored, not the one the server falls back on while it is out of reach: OK keeps
        // the operator's folder unless it is changed here.
        settings = FTPServerSettingsClass();
        manager().ReadStoredFTPServerSettings(settings);
    }
    // Each path ends here, so every field is rewritten on each load and no edit from an earlier
    // showing survives.
    m_active->setChecked(settings.Active);
    m_address->setText(settings.Address);
    m_port->setText(settings.Port);
    m_username->setText(settings.Username);
    m_password->setText(settings.Password);
    m_rootDir->setText(settings.RootDirectory);
    m_cert->setText(settings.SslCertFile);
    m_key->setText(settings.SslPrivKeyFile);
    m_passPhrase->setText(settings.SslPassPhrase);
}

// Sets every caption from the translation table, with the English text as the default for a
// missing entry.
void TFtpConfigForm::ApplyLanguage()
{
    using shellwin::translate;
    setWindowTitle(translate(6001, QStringLiteral("FTP Server Settings")));
    m_whiteListButton->setText(translate(6002, QStringLiteral("Whitelist")));
    m_active->setText(translate(6003, QStringLiteral("Active")));
    m_addressLabel->setText(translate(6004, QStringLiteral("Address")));
    m_portLabel->setText(translate(6005, QStringLiteral("Port")));
    m_usernameLabel->setText(translate(6006, QStringLiteral("Username")));
    m_passwordLabel->setText(translate(6007, QStringLiteral("Password")));
    m_rootDirLabel->setText(translate(6008, QStringLiteral("Root Directory")));
    m_certLabel->setText(translate(6009, QStringLiteral("SSL Certificate File")));
    m_keyLabel->setText(translate(6010, QStringLiteral("SSL Private Key File")));
    m_passPhraseLabel->setText(translate(6011, QStringLiteral("SSL Passphrase")));
    const QString optional = translate(6012, QStringLiteral("Optional"));
    m_optional1->setText(optional);
    m_optional2->setText(optional);
    m_optional3->setText(optional);
    m_ok->setText(translate(2201, QStringLiteral("OK")));
    m_cancel->setText(translate(2202, QStringLiteral("Cancel")));
    // Longer texts of another language widen the window rather than being cut.
    if (layout())
        layout()->activate();
    // The window only grows. If the new texts give a hint of 650 by 400, the minimum becomes 650
    // by 400 and a 603 by 402 window is resized to 650 by 402.
    const QSize needed = sizeHint().expandedTo(QSize(603, 390));
    setMinimumSize(needed);
    resize(size().expandedTo(needed));
}

// The certificate and key buttons share one chooser; an empty answer keeps the field's current
// path.
void TFtpConfigForm::SslCertFileSelButtonClick()
{
    const QString file = ChoosePemFile ? ChoosePemFile() : QString();
    if (!file.isEmpty())
        m_cert->setText(file);
}

void TFtpConfigForm::SslPrivFileSelButtonClick()
{
    const QString file = ChoosePemFile ? ChoosePemFile() : QString();
    if (!file.isEmpty())
        m_key->setText(file);
}

void TFtpConfigForm::RootDirectorySpeedButtonClick()
{
    // The current text is the chooser's starting folder; a cancelled choice keeps it.
    const QString folder = ChooseFolder ? ChooseFolder(m_rootDir->text()) : QString();
    if (!folder.isEmpty())
        m_rootDir->setText(folder);
}

// This prefers the form held in m_whiteList and falls back on the start-up window; with neither it
// does nothing. Loading comes before running, so the memo shows the stored list and not unsaved
// lines from an earlier showing.
void TFtpConfigForm::WhiteListAdvGlassButtonClick()
{
    TFTPWhiteListForm* form = m_whiteList ? m_whiteList : FTPWhiteListForm;
    if (!form)
        return;
    form->LoadWhiteList();
    pelm::runModal(form);
}

// The text must resolve through the server's own port resolver and give a nonzero port; a text
// that resolves to 0 is still refused.
bool TFtpConfigForm::IsUsablePort(const QString& text)
{
    quint16 port = 0;
    return pelm::ftp::FtpServer::resolvePort(text, port) && port != 0;
}

// Warns and puts the focus on the field at fault. It returns false so a check can return its
// result directly.
bool TFtpConfigForm::refuse(QLineEdit* field, const QString& reason)
{
    if (Warn)
        Warn(reason);
    field->setFocus();
    return false;
}

// The checks run top to bottom in field order and stop at the first failure, so the operator sees
// one warning at a time. Emptiness is judged on trimmed text, so a field of spaces counts as
// empty.
bool TFtpConfigForm::fieldsUsable()
{
    using shellwin::translate;
    using shellwin::translateFilled;
    // Each of these would stop the server's reading of its settings there, and it would run on defaults
    // from that key on (another address or port, the default password) without a word.
    if (m_address->text().trimmed().isEmpty())
        return refuse(m_address,
            translate(14035,
                "The FTP Server needs an address to listen on. Enter 0.0.0.0 to listen on every address of this "
                "computer, or one of its addresses."));
    // The empty case gets its own message before the resolver check, so a blank port is not
    // reported as an unusable port of "".
    if (m_port->text().trimmed().isEmpty())
        return refuse(m_port,
            translate(14036,
                "The FTP Server needs a port to listen on. Enter a number from 1 to 65535 (21 is the usual FTP "
                "port), or the name of a service such as ftp."));
    // A port the server cannot listen on would leave it stopped at the next start.
    if (!IsUsablePort(m_port->text()))
        return refuse(m_port,
            translateFilled(14001,
                QStringLiteral("\"{0}\" is not a port the FTP Server can use. Enter a number from 1 to 65535, or "
                               "the name of a service such as ftp."),
                { m_port->text() }));
    // Without a user name the server refuses every login, and the section can no longer be read whole.
    if (m_username->text().trimmed().isEmpty())
        return refuse(m_username,
            translate(14019,
                "The FTP Server needs a user name: without one it refuses every counter's login. Enter the user "
                "name your counters log in with."));
    // The password is trimmed only for this test; a password of real characters with spaces around
    // it passes and is stored as typed.
    if (m_password->text().trimmed().isEmpty())
        return refuse(m_password,
            translate(14037,
                "The FTP Server needs a password: without one it refuses every counter's login. Enter the "
                "password your counters log in with."));
    // A root folder the server can never use would send the uploads to its default folder instead.
    const QString root = m_rootDir->text().trimmed();
    if (root.isEmpty())
        return refuse(m_rootDir,
            translate(14038, "The FTP Server needs a root folder to store the uploads in. Choose a folder."));
    // The root is converted to a local path before the absoluteness test. A bare "uploads" is
    // refused because it is relative.
    if (!QDir::isAbsolutePath(pelm::toLocalPath(root)))
        return refuse(m_rootDir,
            translateFilled(14039,
                QStringLiteral("\"{0}\" is not a full folder path, so the FTP Server cannot store uploads there. "
                               "Choose a folder, such as /srv/pelm/uploads."),
                { m_rootDir->text() }));
    return true;
}

void TFtpConfigForm::OkAdvGlassButtonClick()
{
    // Nothing is written unless every check passes; a failed check leaves the dialog open with the
    // focus on the field at fault.
    if (!fieldsUsable())
        return;
    // Each field is stored as typed, untrimmed, including the optional SSL fields that may be
    // empty.
    FTPServerSettingsClass settings;
    settings.Active = m_active->isChecked();
    settings.Address = m_address->text();
    settings.Port = m_port->text();
    settings.Username = m_username->text();
    settings.Password = m_password->text();
    settings.RootDirectory = m_rootDir->text();
    settings.SslCertFile = m_cert->text();
    settings.SslPrivKeyFile = m_key->text();
    settings.SslPassPhrase = m_passPhrase->text();
    // Gets the write's result and the message for a failed save; the dialog is accepted only after
    // a successful write.
    acceptWhenSaved(manager().WriteFTPServerSettings(settings),
        shellwin::translate(14002, QStringLiteral("The FTP server settings could not be saved.")));
}
