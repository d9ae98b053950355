/*
 * Builds and runs the modal dialog in which the operator enters the connection settings of one FTP
 * site, and tests them against the server. The constructor places the fields in three grids: the
 * general fields, the TLS panel and a hidden SSH panel. It connects every edit and check box to
 * markChanged and assigns the prompt callbacks that every message box and file choice goes
 * through. Showing the window applies the language and fixes its size. OK checks the required
 * fields, copies the widgets into an FTPSettingsClass through ReadSettings, and hands it to the
 * send manager to add or update. Test connects with the one client the form owns, uploads a small
 * file and lists the directory, and m_testRunning keeps OK, Cancel and closing from acting
 * meanwhile.
 */
#include "shell/TFTPSiteConnectionForm.h"

#include "core/LanguageManagerClass.h"
#include "core/PelmStyleClass.h"
#include "delivery/FTPSClientICSClass.h"
#include "delivery/FTPSettingsClass.h"
#include "delivery/PelmSendManagerClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "shell/TAIOViewForm.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

// Set by the constructor and cleared by the destructor only while it still points to that form.
TFTPSiteConnectionForm* FTPSiteConnectionForm = nullptr;

namespace {

// Fallback passed to GetColour when the style has no colour stored under DefaultBackgroundColour.
constexpr int DefaultBackgroundColour = 7358775;
constexpr int PanelColour = 15329769;
// The smallest size the constructor gives the window; a larger size hint wins through expandedTo.
constexpr QSize DesignSize(569, 568);
// The edits start at the same distance from the left in the window and in its TLS panel.
constexpr int LabelColumnWidth = 180;

const char* const ButtonStyle = "QPushButton { color: white; border: 1px solid #1f2b45; border-radius: 6px;"
                                " padding: 4px 12px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                " stop:0 #6d81ab, stop:0.48 #43588a, stop:0.52 #34487a, stop:1 #2b3c66); }"
                                "QPushButton:disabled { color: #aab3c8; }"
                                "QPushButton:pressed { background: #2b3c66; }";

// Right-aligned, so each caption ends next to the field in column 1 of its grid.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The edit gets its own white base and black text, so it does not take on the colours of the panel
// it sits on.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(240);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
    return edit;
}

// The ticked state given here is the default a new site starts from.
QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, bool ticked)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(ticked);
    return box;
}

// An auto-raised tool button with the style's folder icon; each one opens a file choice through
// ChoosePemFile.
QToolButton* makeBrowseButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    button->setAutoRaise(true);
    return button;
}

// Every push button of the form shares this style sheet, font and minimum size.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(ButtonStyle));
    button->setFont(shellwin::windowFont(13));
    button->setMinimumSize(97, 32);
    // Enter in an edit must not press a button: each one acts only when clicked.
    button->setAutoDefault(false);
    return button;
}

// Column 0 holds captions and column 1 stretches; alignLabelColumns later raises column 0's
// minimum in all the grids together.
QGridLayout* makeFieldGrid(QWidget* parent)
{
    auto* grid = new QGridLayout(parent);
    grid->setColumnMinimumWidth(0, LabelColumnWidth);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    return grid;
}

// The file filter used by every browse dialog of this form.
QString pemFilter() { return QStringLiteral("SSL PEM file (*.pem)"); }

} // namespace

// Fixed-size window hint with no maximise button; the single FTP client is created here and reused
// by every test.
TFTPSiteConnectionForm::TFTPSiteConnectionForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_client(std::make_unique<FTPSClientICSClass>())
{
    setObjectName(QStringLiteral("FTPSiteConnectionForm"));
    setWindowTitle(QStringLiteral("FTP Site Connection"));
    setModal(true);
    setFont(shellwin::windowFont(13));

    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);

    // Panel1 holds all the fields and the Test button; OK and Cancel sit below it on the window's
    // own background.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    shellwin::setBackground(Panel1, PanelColour);
    // Captions on the panel are drawn in black whatever the window's colours are.
    QPalette panelPalette = Panel1->palette();
    panelPalette.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(panelPalette);

    SiteNameLabel = makeLabel(Panel1, "SiteNameLabel", QStringLiteral("Site Name"));
    NameEdit = makeEdit(Panel1, "NameEdit");
    AddressLabel = makeLabel(Panel1, "AddressLabel", QStringLiteral("Address"));
    FTPAddressEdit = makeEdit(Panel1, "FTPAddressEdit");
    PortLabel = makeLabel(Panel1, "PortLabel", QStringLiteral("Port"));
    // The default port of 21 matches the FTP choice that starts checked.
    PortEdit = makeEdit(Panel1, "PortEdit", QStringLiteral("21"));
    FTPPassiveCheckbox = makeCheckBox(Panel1, "FTPPassiveCheckbox", QStringLiteral("Passive mode"), true);
    UserNameLabel = makeLabel(Panel1, "UserNameLabel", QStringLiteral("Username"));
    FTPUsernameEdit = makeEdit(Panel1, "FTPUsernameEdit");
    PasswordLabel = makeLabel(Panel1, "PasswordLabel", QStringLiteral("Password"));
    FTPPasswordEdit = makeEdit(Panel1, "FTPPasswordEdit");
    FTPPasswordEdit->setEchoMode(QLineEdit::Password);
    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("Directory"));
    DirectoryEdit = makeEdit(Panel1, "DirectoryEdit", QStringLiteral("/"));
    TransferProtocolLabel = makeLabel(Panel1, "TransferProtocolLabel", QStringLiteral("Transfer Protocol"));
    FTPRadioButton = new QRadioButton(QStringLiteral("FTP"), Panel1);
    FTPRadioButton->setObjectName(QStringLiteral("FTPRadioButton"));
    // FTP starts checked, which is why both protocol panels start hidden.
    FTPRadioButton->setChecked(true);
    FTPSRadioButton = new QRadioButton(QStringLiteral("FTPS"), Panel1);
    FTPSRadioButton->setObjectName(QStringLiteral("FTPSRadioButton"));
    // There is no SFTP client; a site can hold SFTP settings, but the choice is not offered.
    SFTPRadioButton = new QRadioButton(QStringLiteral("SFTP"), Panel1);
    SFTPRadioButton->setObjectName(QStringLiteral("SFTPRadioButton"));
    SFTPRadioButton->setVisible(false);

    // Created without a parent widget because it is nested into Panel1's layout through addLayout
    // further down.
    auto* fields = makeFieldGrid(nullptr);
    fields->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    // row is captured by reference, so each call fills the next row; a null label leaves column 0
    // empty, as for the passive check box.
    auto addRow = [&](QWidget* label, QWidget* field) {
        if (label)
            fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
        ++row;
    };
    addRow(SiteNameLabel, NameEdit);
    addRow(AddressLabel, FTPAddressEdit);
    addRow(PortLabel, PortEdit);
    addRow(nullptr, FTPPassiveCheckbox);
    addRow(UserNameLabel, FTPUsernameEdit);
    addRow(PasswordLabel, FTPPasswordEdit);
    addRow(Label1, DirectoryEdit);
    auto* protocols = new QHBoxLayout;
    protocols->setSpacing(40);
    protocols->addWidget(FTPRadioButton);
    protocols->addWidget(FTPSRadioButton);
    protocols->addWidget(SFTPRadioButton);
    protocols->addStretch(1);
    // Added by hand because its field is a layout, which addRow cannot take.
    fields->addWidget(TransferProtocolLabel, row, 0);
    fields->addLayout(protocols, row, 1);
    ++row;

    // The FTPS panel: TLS settings of the control and data connections and the client certificate.
    FTPSPanel = new QFrame(Panel1);
    FTPSPanel->setObjectName(QStringLiteral("FTPSPanel"));
    FTPSPanel->setVisible(false);
    FTPSEncryptDataChanelCheckbox
        = makeCheckBox(FTPSPanel, "FTPSEncryptDataChanelCheckbox", QStringLiteral("Encrypt data channel"), true);
    AuthCommandLabel = makeLabel(FTPSPanel, "AuthCommandLabel", QStringLiteral("Authentication command"));
    FTPSAuthCmdCombobox = new QComboBox(FTPSPanel);
    FTPSAuthCmdCombobox->setObjectName(QStringLiteral("FTPSAuthCmdCombobox"));
    // The position in this list is what ReadSettings stores as AuthenticationType, so
    // ApplyLanguage refills it in the same order.
    FTPSAuthCmdCombobox->addItems({ QStringLiteral("Autodetect"), "AUTH TLS", "AUTH SSL", "AUTH TLS-P", "AUTH TLS-C" });
    FTPSAuthCmdCombobox->setCurrentIndex(0);
    FTPSImplicitSSLCheckbox
        = makeCheckBox(FTPSPanel, "FTPSImplicitSSLCheckbox", QStringLiteral("Use implicit SSL"), false);
    // The caption stands on the left of the box.
    FTPSImplicitSSLCheckbox->setLayoutDirection(Qt::RightToLeft);
    CetificateLabel = makeLabel(FTPSPanel, "CetificateLabel", QStringLiteral("Certificate"));
    FTPSCertificateEdit = makeEdit(FTPSPanel, "FTPSCertificateEdit");
    FTPSCertificateEdit->setToolTip(QStringLiteral("Select a PEM certificate file"));
    PFXBrowseCertificateButton = makeBrowseButton(FTPSPanel, "PFXBrowseCertificateButton");
    CertPasswordLabel = makeLabel(FTPSPanel, "CertPasswordLabel", QStringLiteral("Certificate Password"));
    FTPSCertificatePasswordEdit = makeEdit(FTPSPanel, "FTPSCertificatePasswordEdit");
    FTPSCertificatePasswordEdit->setEchoMode(QLineEdit::Password);
    Label2 = makeLabel(FTPSPanel, "Label2", QStringLiteral("Private Key"));
    PrivateKeyEdit = makeEdit(FTPSPanel, "PrivateKeyEdit");
    SpeedButton1 = makeBrowseButton(FTPSPanel, "SpeedButton1");
    SSLVersionsLabel = makeLabel(FTPSPanel, "SSLVersionsLabel", QStringLiteral("SSL Versions"));
    // The SSL versions caption and Panel34 stay hidden, yet ReadSettings still reads their four
    // check boxes into the site.
    SSLVersionsLabel->setVisible(false);
    Panel34 = new QFrame(FTPSPanel);
    Panel34->setObjectName(QStringLiteral("Panel34"));
    Panel34->setVisible(false);
    FTPSSSL2Checkbox = makeCheckBox(Panel34, "FTPSSSL2Checkbox", QStringLiteral("SSL2"), false);
    FTPSSSL3Checkbox = makeCheckBox(Panel34, "FTPSSSL3Checkbox", QStringLiteral("SSL3"), false);
    FTPSTLS1Checkbox = makeCheckBox(Panel34, "FTPSTLS1Checkbox", QStringLiteral("TLS1"), true);
    FTPSTLS11Checkbox = makeCheckBox(Panel34, "FTPSTLS11Checkbox", QStringLiteral("TLS1.1"), false);
    auto* versions = new QHBoxLayout(Panel34);
    versions->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox* box : { FTPSSSL2Checkbox, FTPSSSL3Checkbox, FTPSTLS1Checkbox, FTPSTLS11Checkbox })
        versions->addWidget(box);
    // The edit takes the spare width and the browse button keeps its natural size beside it.
    auto withButton = [](QLineEdit* edit, QToolButton* button) {
        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        line->addWidget(edit, 1);
        line->addWidget(button);
        return line;
    };
    // Installed as FTPSPanel's own layout, so hiding the panel hides every row of it.
    auto* tls = makeFieldGrid(FTPSPanel);
    tls->setContentsMargins(0, 4, 0, 0);
    tls->addWidget(FTPSEncryptDataChanelCheckbox, 0, 1);
    tls->addWidget(AuthCommandLabel, 1, 0);
    tls->addWidget(FTPSAuthCmdCombobox, 1, 1);
    // AlignAbsolute makes AlignLeft mean the physical left even though the check box itself is
    // laid out right to left.
    tls->addWidget(FTPSImplicitSSLCheckbox, 2, 1, Qt::AlignLeft | Qt::AlignAbsolute);
    tls->addWidget(CetificateLabel, 3, 0);
    tls->addLayout(withButton(FTPSCertificateEdit, PFXBrowseCertificateButton), 3, 1);
    tls->addWidget(CertPasswordLabel, 4, 0);
    tls->addWidget(FTPSCertificatePasswordEdit, 4, 1);
    tls->addWidget(Label2, 5, 0);
    tls->addLayout(withButton(PrivateKeyEdit, SpeedButton1), 5, 1);
    tls->addWidget(SSLVersionsLabel, 6, 0);
    tls->addWidget(Panel34, 6, 1);

    // The SFTP panel, kept for sites stored with SFTP settings; it is never shown.
    SFTPPanel = new QFrame(Panel1);
    SFTPPanel->setObjectName(QStringLiteral("SFTPPanel"));
    SFTPPanel->setVisible(false);
    SSHPrivateKeyFileLabel = makeLabel(SFTPPanel, "SSHPrivateKeyFileLabel", QStringLiteral("SSH Private Key File"));
    SSHPrivateKeyFilenameEdit = makeEdit(SFTPPanel, "SSHPrivateKeyFilenameEdit");
    BrowseSSHKeyFileButton = makeBrowseButton(SFTPPanel, "BrowseSSHKeyFileButton");
    PassphraseLabel = makeLabel(SFTPPanel, "PassphraseLabel", QStringLiteral("Passphrase"));
    PassphraseEdit = makeEdit(SFTPPanel, "PassphraseEdit");
    PassphraseEdit->setEchoMode(QLineEdit::Password);
    auto* ssh = makeFieldGrid(SFTPPanel);
    ssh->setContentsMargins(0, 4, 0, 0);
    ssh->addWidget(SSHPrivateKeyFileLabel, 0, 0);
    ssh->addLayout(withButton(SSHPrivateKeyFilenameEdit, BrowseSSHKeyFileButton), 0, 1);
    ssh->addWidget(PassphraseLabel, 1, 0);
    ssh->addWidget(PassphraseEdit, 1, 1);

    // The three grids whose caption columns alignLabelColumns keeps at one width.
    m_fieldGrids = { fields, tls, ssh };

    TestAdvGlassButton = makeButton(Panel1, "TestAdvGlassButton", QStringLiteral("Test"));
    auto* testRow = new QHBoxLayout;
    testRow->addStretch(1);
    testRow->addWidget(TestAdvGlassButton);
    // The fields come first, then whichever protocol panel is visible; the stretch pushes the Test
    // button to the bottom.
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(12, 14, 17, 7);
    panelLayout->addLayout(fields);
    panelLayout->addWidget(FTPSPanel);
    panelLayout->addWidget(SFTPPanel);
    panelLayout->addStretch(1);
    panelLayout->addLayout(testRow);

    OkAdvGlassButton = makeButton(this, "OkAdvGlassButton", QStringLiteral("OK"));
    CancelAdvGlassButton = makeButton(this, "CancelAdvGlassButton", QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 17, 10);
    buttons->addStretch(1);
    buttons->addWidget(OkAdvGlassButton);
    buttons->addWidget(CancelAdvGlassButton);
    // Panel1 takes all the spare height, and the OK and Cancel row keeps its natural height.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(13);
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);

    // findChildren finds edits on the hidden panels too, so every edit that exists at this point
    // reports its changes, including the ones ReadSettings does not read.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, &TFTPSiteConnectionForm::markChanged);
    connect(FTPSAuthCmdCombobox, &QComboBox::currentIndexChanged, this, &TFTPSiteConnectionForm::markChanged);
    // clicked, unlike toggled, is not emitted by setChecked, so only the operator's clicks mark a
    // change.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, &TFTPSiteConnectionForm::markChanged);
    // Watched so that leaving the name field runs NameEditExit, in eventFilter.
    NameEdit->installEventFilter(this);
    connect(FTPRadioButton, &QRadioButton::clicked, this, &TFTPSiteConnectionForm::FTPRadioButtonClick);
    connect(FTPSRadioButton, &QRadioButton::clicked, this, &TFTPSiteConnectionForm::FTPSRadioButtonClick);
    connect(SFTPRadioButton, &QRadioButton::clicked, this, &TFTPSiteConnectionForm::SFTPRadioButtonClick);
    connect(PFXBrowseCertificateButton, &QToolButton::clicked, this,
        &TFTPSiteConnectionForm::PFXBrowseCertificateButtonClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFTPSiteConnectionForm::SpeedButton1Click);
    connect(BrowseSSHKeyFileButton, &QToolButton::clicked, this, &TFTPSiteConnectionForm::BrowseSSHKeyFileButtonClick);
    connect(TestAdvGlassButton, &QPushButton::clicked, this, &TFTPSiteConnectionForm::TestAdvGlassButtonClick);
    connect(OkAdvGlassButton, &QPushButton::clicked, this, &TFTPSiteConnectionForm::OkAdvGlassButtonClick);
    connect(CancelAdvGlassButton, &QPushButton::clicked, this, &TFTPSiteConnectionForm::CancelAdvGlassButtonClick);

    // Each prompt and file choice goes through a callback assigned here, so other code can replace
    // how it is shown.
    ShowWarning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok); };
    ShowError = [this](const QString& text) { pelm::showErrorBox(this, text); };
    // The default button is No, so pressing Enter answers No.
    AskYesNo = [this](const QString& text) {
        return QMessageBox::warning(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes;
    };
    ShowMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
    };
    ShowInformation
        = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text, QMessageBox::Ok); };
    ChoosePemFile = [this](const QString& title) {
        return QFileDialog::getOpenFileName(this, title, QStringLiteral("."), pemFilter());
    };

    // The background has to be set before resize, so the background image is sized by the
    // resizeEvent that follows.
    FormCreate();
    resize(sizeHint().expandedTo(DesignSize));
    FTPSiteConnectionForm = this;
}

TFTPSiteConnectionForm::~TFTPSiteConnectionForm()
{
    // The check keeps a newer form's registration from being undone when an older one is
    // destroyed.
    if (FTPSiteConnectionForm == this)
        FTPSiteConnectionForm = nullptr;
}

void TFTPSiteConnectionForm::FormCreate()
{
    const int colour
        = PelmStyleClass::GetInstance()->GetColour(QStringLiteral("DefaultBackgroundColour"), DefaultBackgroundColour);
    shellwin::setBackground(this, colour);
    // lower puts the image behind Panel1 and the buttons, which were created earlier.
    showMainWindowBackground(BackgroundImage);
    BackgroundImage->lower();
}

void TFTPSiteConnectionForm::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring from
    // minimised; only shows started by the program redo the captions and the size.
    if (!event->spontaneous()) {
        ApplyLanguage();
        // The window keeps the size it opens with; French captions may need more than the design's.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // expandedTo only grows the size: a caption needing 40 more pixels widens the window by
        // that much, and shorter captions never shrink it.
        resize(size().expandedTo(minimumSizeHint()));
        setFixedSize(size());
    }
    QDialog::showEvent(event);
}

void TFTPSiteConnectionForm::resizeEvent(QResizeEvent* event)
{
    // The background image is kept covering the whole client area at every size.
    BackgroundImage->setGeometry(rect());
    QDialog::resizeEvent(event);
}

bool TFTPSiteConnectionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == NameEdit && event->type() == QEvent::FocusOut)
        NameEditExit();
    // The focus-out still goes on to normal handling after NameEditExit.
    return QDialog::eventFilter(watched, event);
}

void TFTPSiteConnectionForm::markChanged()
{
    // Text set by code before the window is shown does not count as a change, so loading a site
    // leaves m_changed as it was.
    if (isVisible())
        m_changed = true;
}

void TFTPSiteConnectionForm::ApplyLanguage()
{
    using shellwin::translate;
    setWindowTitle(translate(5101, QStringLiteral("FTP Site Connection")));
    SiteNameLabel->setText(translate(5102, QStringLiteral("Site Name")));
    AddressLabel->setText(translate(5103, QStringLiteral("Address")));
    PortLabel->setText(translate(2208, QStringLiteral("Port")));
    FTPPassiveCheckbox->setText(translate(5104, QStringLiteral("Passive mode")));
    UserNameLabel->setText(translate(4704, QStringLiteral("Username")));
    PasswordLabel->setText(translate(4705, QStringLiteral("Password")));
    TransferProtocolLabel->setText(translate(5105, QStringLiteral("Transfer Protocol")));
    FTPRadioButton->setText(translate(5106, QStringLiteral("FTP")));
    FTPSRadioButton->setText(translate(5107, QStringLiteral("FTPS")));
    SFTPRadioButton->setText(translate(5108, QStringLiteral("SFTP")));
    SSHPrivateKeyFileLabel->setText(translate(5109, QStringLiteral("SSH Private Key File")));
    PassphraseLabel->setText(translate(5110, QStringLiteral("Passphrase")));
    FTPSEncryptDataChanelCheckbox->setText(translate(5111, QStringLiteral("Encrypt data channel")));
    AuthCommandLabel->setText(translate(5112, QStringLiteral("Authentication command")));
    // clear() resets the current index, so the choice is remembered first and put back after the
    // refill.
    const int selected = FTPSAuthCmdCombobox->currentIndex();
    {
        // Refilling the list is no change by the operator.
        const QSignalBlocker blocker(FTPSAuthCmdCombobox);
        FTPSAuthCmdCombobox->clear();
        FTPSAuthCmdCombobox->addItems({ translate(5113, QStringLiteral("Autodetect")),
            translate(5114, QStringLiteral("AUTH TLS")), translate(5115, QStringLiteral("AUTH SSL")),
            translate(5116, QStringLiteral("AUTH TLS-P")), translate(5117, QStringLiteral("AUTH TLS-C")) });
        FTPSAuthCmdCombobox->setCurrentIndex(selected);
    }
    SSLVersionsLabel->setText(translate(5118, QStringLiteral("SSL Versions")));
    FTPSSSL2Checkbox->setText(translate(5119, QStringLiteral("SSL2")));
    FTPSSSL3Checkbox->setText(translate(5120, QStringLiteral("SSL3")));
    FTPSTLS1Checkbox->setText(translate(5121, QStringLiteral("TLS1")));
    FTPSTLS11Checkbox->setText(translate(5122, QStringLiteral("TLS1.1")));
    CetificateLabel->setText(translate(5123, QStringLiteral("Certificate")));
    FTPSCertificateEdit->setToolTip(translate(5124, QStringLiteral("Select a PFX certificate file")));
    CertPasswordLabel->setText(translate(5125, QStringLiteral("Certificate Password")));
    FTPSImplicitSSLCheckbox->setText(translate(5126, QStringLiteral("Use implicit SSL")));
    OkAdvGlassButton->setText(translate(2201, QStringLiteral("OK")));
    CancelAdvGlassButton->setText(translate(2202, QStringLiteral("Cancel")));
    // Run after the captions change, since translated captions can change the widest caption.
    alignLabelColumns();
}

void TFTPSiteConnectionForm::alignLabelColumns()
{
    // Starts at the design width and takes the widest caption found in column 0 of any grid; if
    // one translated caption needs 210 pixels, every grid's column 0 becomes 210 wide, so all the
    // edits start at one place.
    int width = LabelColumnWidth;
    for (QGridLayout* grid : m_fieldGrids) {
        for (int row = 0; row < grid->rowCount(); ++row) {
            // A row may have nothing in column 0, as the passive check box row does, and those
            // rows are skipped.
            if (QLayoutItem* item = grid->itemAtPosition(row, 0); item && item->widget())
                width = std::max(width, item->widget()->sizeHint().width());
        }
    }
    for (QGridLayout* grid : m_fieldGrids)
        grid->setColumnMinimumWidth(0, width);
}

void TFTPSiteConnectionForm::ReadSettings(FTPSettingsClass& site) const
{
    site.Name = NameEdit->text();
    site.Address = FTPAddressEdit->text();
    site.Username = FTPUsernameEdit->text();
    site.Password = FTPPasswordEdit->text();
    // A port that is not a number falls back to the protocol's default: "abc" gives 22 with SFTP
    // chosen and 21 with FTP or FTPS.
    site.Port = pelm::parseIntOr(PortEdit->text(), SFTPRadioButton->isChecked() ? 22 : 21);
    site.Passive = FTPPassiveCheckbox->isChecked();
    // An empty directory is stored as the root "/".
    site.Directory = DirectoryEdit->text().isEmpty() ? QStringLiteral("/") : DirectoryEdit->text();
    site.SSLTLS = FTPSRadioButton->isChecked();
    site.UseSFTP = SFTPRadioButton->isChecked();
    site.EncryptDataChannel = FTPSEncryptDataChanelCheckbox->isChecked();
    // Index 0 to 4, in the order the list was filled: 0 is Autodetect, 1 is AUTH TLS and so on.
    site.AuthenticationType = FTPSAuthCmdCombobox->currentIndex();
    site.SSL2 = FTPSSSL2Checkbox->isChecked();
    site.SSL3 = FTPSSSL3Checkbox->isChecked();
    site.TLS1 = FTPSTLS1Checkbox->isChecked();
    site.TLS11 = FTPSTLS11Checkbox->isChecked();
    site.CertificateFilename = FTPSCertificateEdit->text();
    site.CertificatePassword = FTPSCertificatePasswordEdit->text();
    site.ImplicitSSL = FTPSImplicitSSLCheckbox->isChecked();
    site.Passphrase = PassphraseEdit->text();
    site.SSHPrivateKeyFile = PrivateKeyEdit->text();
}

void TFTPSiteConnectionForm::NameEditExit()
{
    // The check is made only when adding a site while a send manager is set; a name the manager
    // calls unique passes silently.
    if (m_editing || !m_sendManager || m_sendManager->IsSiteNameUnique(NameEdit->text()))
        return;
    ShowWarning(
        shellwin::translate(11301, QStringLiteral("This name has already been used.\nPlease type a unique name.")));
    // Clearing the name makes the operator type another; OK then refuses to save until the name is
    // filled in again.
    NameEdit->clear();
}

void TFTPSiteConnectionForm::FTPRadioButtonClick()
{
    FTPSPanel->setVisible(false);
    SFTPPanel->setVisible(false);
    // Choosing a protocol overwrites the port with its default, here 21; FTPS uses 990 and SFTP
    // 22.
    PortEdit->setText(QStringLiteral("21"));
    markChanged();
}

void TFTPSiteConnectionForm::FTPSRadioButtonClick()
{
    FTPSPanel->setVisible(true);
    SFTPPanel->setVisible(false);
    PortEdit->setText(QStringLiteral("990"));
    markChanged();
}

void TFTPSiteConnectionForm::SFTPRadioButtonClick()
{
    SFTPPanel->setVisible(true);
    FTPSPanel->setVisible(false);
    PortEdit->setText(QStringLiteral("22"));
    markChanged();
}

void TFTPSiteConnectionForm::PFXBrowseCertificateButtonClick()
{
    // An empty result means the choice was cancelled, and the edit keeps what it had.
    const QString file = ChoosePemFile(QStringLiteral("Locate PFX Certificate"));
    if (file.isEmpty())
        return;
    FTPSCertificateEdit->setText(file);
    markChanged();
}

void TFTPSiteConnectionForm::SpeedButton1Click()
{
    const QString file = ChoosePemFile(QStringLiteral("Locate Private Key PEM File"));
    if (file.isEmpty())
        return;
    PrivateKeyEdit->setText(file);
    markChanged();
}

void TFTPSiteConnectionForm::BrowseSSHKeyFileButtonClick()
{
    const QString file = ChoosePemFile(QStringLiteral("Locate Private Key PEM File"));
    // No explicit markChanged here, but the edit's textChanged connection marks the change
    // whenever the window is visible.
    if (!file.isEmpty())
        SSHPrivateKeyFilenameEdit->setText(file);
}

// With a language manager the text is translated by TranslateFormat; without one the English text
// only has "{0}" replaced by the argument. Without a send manager the reason stays empty.
QString TFTPSiteConnectionForm::saveFailureText() const
{
    LanguageManagerClass* language = shellwin::languageManager();
    auto format = [language](int code, const QString& english, const QString& arguments) {
        return language ? language->TranslateFormat(code, english, arguments)
                        : QString(english).replace(QStringLiteral("{0}"), arguments);
    };
    QString reason;
    if (m_sendManager) {
        // The reason comes from the last error recorded by the send manager's configuration.
        const EventErrorCode& error = m_sendManager->Configuration().LastError();
        switch (error.code) {
        case PelmSendConfigManagerClass::ErrorUpdateNoSection:
            // Its number is shared with a reading error of the collection settings, so the text has its own.
            reason = shellwin::translate(12405, QStringLiteral("The send settings hold no section for FTP sites."));
            break;
        case PelmSendConfigManagerClass::ErrorUpdateNoSites:
            reason = format(error.code, QStringLiteral("The send settings hold no list of FTP sites."), QString());
            break;
        case PelmSendConfigManagerClass::ErrorUpdate:
            // The configuration's own message becomes the {0} argument, after the fixed wording.
            reason = format(error.code, QStringLiteral("An FTP site could not be updated: {0}"), error.message);
            break;
        case PelmSendConfigManagerClass::ErrorAdd:
            reason = format(error.code, QStringLiteral("An FTP site could not be added: {0}"), error.message);
            break;
        case EventErrorCode::NoError:
            // Only a document that is no settings document fails without a reason of its own.
            reason = format(Configuration::ErrorNotActive,
                QStringLiteral("The settings file could not be read: it is not a valid settings document."), QString());
            break;
        default:
            reason = format(error.code, QStringLiteral("Unknown Error"), error.message);
            break;
        }
    }
    // The reason found above becomes the argument of the outer message.
    return format(12404, QStringLiteral("The FTP site could not be saved.{CR}{0}"), reason);
}

void TFTPSiteConnectionForm::OkAdvGlassButtonClick()
{
    // Ignored while a test runs, since the Test, OK and Cancel buttons are disabled then.
    if (m_testRunning)
        return;
    // Name, address and port are checked in this order; the first empty one gets a warning and
    // nothing is saved.
    if (NameEdit->text().isEmpty()) {
        ShowWarning(shellwin::translate(12401, QStringLiteral("Please provide a 'Site Name'")));
        return;
    }
    if (FTPAddressEdit->text().isEmpty()) {
        ShowWarning(shellwin::translate(12402, QStringLiteral("Please provide an 'Address'")));
        return;
    }
    if (PortEdit->text().isEmpty()) {
        ShowWarning(shellwin::translate(12403, QStringLiteral("Please provide a 'Port'")));
        return;
    }
    FTPSettingsClass site;
    ReadSettings(site);
    // A site that was not stored keeps the window open, with what the operator typed, and says why.
    const bool failed
        = !m_sendManager || (m_editing ? m_sendManager->UpdateFTPSite(site) : m_sendManager->AddFTPSite(site));
    if (failed) {
        ShowError(saveFailureText());
        return;
    }
    // Only a stored site closes the window with Accepted.
    done(QDialog::Accepted);
}

void TFTPSiteConnectionForm::CancelAdvGlassButtonClick()
{
    if (m_testRunning)
        return;
    // Without changes the window closes at once; with changes, answering No keeps it open.
    if (m_changed
        && !AskYesNo(
            shellwin::translate(10001, QStringLiteral("Changes have been made.\nDo you wish to abort these changes?"))))
        return;
    done(QDialog::Rejected);
}

void TFTPSiteConnectionForm::CloseFormButtonClick()
{
    // Closes with Rejected at once, with no question about changes.
    if (!m_testRunning)
        done(QDialog::Rejected);
}

// Escape and the title bar's close button come here; a test that is waiting for the server keeps the
// window, since the client is busy.
void TFTPSiteConnectionForm::reject()
{
    if (!m_testRunning)
        QDialog::reject();
}

// Disables Test, OK and Cancel together; TestAdvGlassButtonClick calls it with true before a test
// and with false after it.
void TFTPSiteConnectionForm::holdButtons(bool held)
{
    for (QPushButton* button : { TestAdvGlassButton, OkAdvGlassButton, CancelAdvGlassButton })
        button->setEnabled(!held);
}

void TFTPSiteConnectionForm::TestAdvGlassButtonClick()
{
    if (m_testRunning)
        return;
    // Set before the test starts and cleared after it; the OK, Cancel, close and reject handlers
    // all check it.
    m_testRunning = true;
    holdButtons(true);
    try {
        runTest();
    } catch (const std::exception&) {
        // A failure outside the test's own steps ends it quietly, as its messages already said what ran.
    }
    holdButtons(false);
    m_testRunning = false;
}

void TFTPSiteConnectionForm::runTest()
{
    // The test uses what the widgets hold now, so settings can be tried before they are saved.
    FTPSettingsClass site;
    ReadSettings(site);
    FTPSClientICSClass& client = *m_client;
    // A failed connection is reported, and the test goes straight to the final error report.
    if (!client.Connect(site)) {
        ShowMessage(QStringLiteral("Failed to connect to ") + site.Address);
    } else {
        QString directory;
        // The working directory comes back through the reference argument.
        client.GetWorkingDirectory(directory);
        ShowMessage(QStringLiteral("Successfully connected to ") + site.Address
            + QStringLiteral("\nCurrent directory is ") + directory);

        const QString line
            = QStringLiteral("Brindlecot FTP test ") + pelm::now().format(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
        // The local file and the uploaded file share this name, which holds the time of the test.
        const QString name = QStringLiteral("pelmftptest ") + pelm::now().format(QStringLiteral("yyyy-mm-dd hh-nn-ss"))
            + QStringLiteral(".txt");
        // The file is written in the program folder before it is uploaded.
        const QString path = pelm::programFolder() + name;
        QFile file(path);
        // A file that cannot be opened or written is reported with QFile's error text, and no
        // upload is tried.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write((line + QLatin1Char('\n')).toUtf8()) < 0) {
            ShowMessage(QStringLiteral("Exception uploading file: ") + file.errorString());
        } else {
            // Closed before PutFile, so the written line is on disk when the client reads the
            // file.
            file.close();
            if (client.PutFile(path, name))
                ShowMessage(QStringLiteral("Successfully uploaded ") + name);
            else
                ShowMessage(QStringLiteral("Error uploading file: ") + client.GetErrorText());
        }

        client.ListDirectory();
        QStringList lines;
        // Each entry becomes one line: a directory's name in brackets, a size only when it is not
        // zero, then the time; a directory "logs" gives "[logs]" and the time, and a 120-byte
        // "a.txt" gives "a.txt 120 bytes" and the time.
        for (const FTPFileItemClass& entry : client.FileList()) {
            QString text = entry.Kind == FTPFileItemClass::KindDirectory
                ? QLatin1Char('[') + entry.Name + QLatin1Char(']')
                : entry.Name;
            if (entry.Size != 0)
                text += QLatin1Char(' ') + QString::number(entry.Size) + QStringLiteral(" bytes");
            text += entry.Time.format(QStringLiteral(" dd mmm yyyy hh:nn"));
            lines.append(text);
        }
        ShowInformation(lines.join(QLatin1Char('\n')));
        // Disconnect runs only on this path, after a successful connection.
        client.Disconnect();
    }
    // Shown after every test, whether it failed or succeeded, with whatever error text the client
    // holds.
    ShowMessage(QStringLiteral("Errors \n") + client.GetErrorText());
}
