#include "shell/TAIOViewForm.h"

#include "collection/FTPServerSettingsClass.h"
#include "collection/FtpServerNotice.h"
#include "collection/PelmCollectConfigManagerClass.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/LanguageManagerClass.h"
#include "core/PelmStyleClass.h"
#include "platform/AnsiText.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TReportingLiveForm.h"
#include "shell/MqttSettings.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/THelpForm.h"
#include "shell/TMQTTConfigForm.h"
#include "shell/TMessagesForm.h"
#include "storage/RealTimeTotalsMemory.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>

int ProcessApplicationType = -1;
TAIOViewForm* AIOViewForm = nullptr;

QPixmap mainWindowBackground()
{
    return AIOViewForm && AIOViewForm->BackgroundImage ? AIOViewForm->BackgroundImage->pixmap() : QPixmap();
}

void showMainWindowBackground(QLabel* label)
{
    if (AIOViewForm && AIOViewForm->BackgroundImage)
        label->setPixmap(AIOViewForm->BackgroundImage->pixmap());
}

namespace {

const QString PullFileName = QStringLiteral("PelmPull.xml");
const QString PullBackupFileName = QStringLiteral("PelmPullBackup.xml");
const QString DizuruzSubscription = QStringLiteral("/GikenTrastem/PassernetAIO/+/+");
const QString UploadNoticePrefix = QStringLiteral("FileRX,");
const QString ServerErrorPrefix = QStringLiteral("SslFtpServerException,");

// Shown with the version when the logo is double-clicked.
const char* const VendorWebAddress = "https://www.brindlecot.example";
const char* const VendorMailAddress = "support@brindlecot.example";

const char* const StatusHints[] = {
    "The FTP Server is working and receiving data.",
    "The FTP Server is not running.",
    "Cannot start the FTP Server. The address/port is already in use",
};

// The server's own reason (the system's words) goes in whole.
QString couldNotStart(const QString& reason)
{
    return shellwin::translateFilled(14008, QStringLiteral("The FTP Server could not start: {0}"), { reason });
}

QLabel* makeLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

}

TAIOViewForm::TAIOViewForm(ShellCollaborators collaborators, const QStringList& arguments, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
    , m_collaborators(std::move(collaborators))
{
    AIOViewForm = this;
    buildControls();

    ProcessApplicationType = PelmViewApplicationType;
    TickCount = 0;
    CreateDefaultSettings();

    {
        Configuration control(3, pelm::programFolder());
        const QString code
            = control.ReadString(QStringLiteral("General"), QStringLiteral("LanguageCode"), QStringLiteral("en"));
        shellwin::languageManager()->SetLanguage(code);
    }

    ServerMessages = std::make_unique<QStringList>();

    FTPServer = m_collaborators.MakeFtpServer(QStringLiteral("PelmView"));
    FTPServer->SetOnEvent([this](const FtpServerEvent& event) { FTPServerMessage(event); });

    MQTTRunning = false;
    MQTTServer = m_collaborators.MakeMqttServer();
    MQTTClient = m_collaborators.MakeMqttClient();
    MQTTClient->AddSubscription(DizuruzSubscription);
    // The broker acknowledges a sensor's publish only while the program's own client is subscribed to take it: it
    // holds publishes from the moment the client's connection ends (whichever side sees it first) until the client
    // has subscribed again.
    MQTTClient->SetOnSubscription([this](bool subscribed) {
        m_mqttClientSubscribed = subscribed;
        holdUnlessSubscribed();
    });
    MQTTServer->SetOnClientGone([this](const QString& clientId) {
        if (clientId.isEmpty() || clientId != MQTTClient->ClientId())
            return;
        m_mqttClientSubscribed = false;
        holdUnlessSubscribed();
    });
    // With the SQL Server store the counters are loaded after the client's start: a store out of reach is said when
    // the load has failed. Counts then wait until the counters can be read, so the operator must hear it; the log
    // follows the main window, so that at the start it is not opened underneath.
    MQTTClient->SetOnCountersProblem([this](const QString& text) {
        if (m_closing)
            return;
        QTimer::singleShot(0, this, [this, text] { logAndShow({ text }); });
        tellStandardError(text);
    });
    // The file store's real-time totals: count events that the data folder cannot take (full, or not writable)
    // wait in memory, and are lost if the program ends before it takes them again. Said once when that starts and
    // once when it ends, from the thread that writes the files.
    pelm::RealTimeTotalsMemory::setOnWriteNotice([this](const QString& text) {
        QTimer::singleShot(0, this, [this, text] { logAndShow({ text }); });
        tellStandardError(text);
    });

    DizuruzDevices = m_collaborators.MakeDizuruzDevices();
    DizuruzDevices->LoadDevices();

    AccessMode = false;
    for (int i = 1; i < arguments.size(); ++i) {
        if (pelm::upperFull(arguments.at(i)) == QLatin1String("/ACCESS"))
            AccessMode = true;
    }
}

TAIOViewForm::~TAIOViewForm()
{
    // No tick may run while the window goes away.
    m_closing = true;
    pelm::RealTimeTotalsMemory::setOnWriteNotice({});
    IntervalTimer->stop();
    // A viewer still holding the servers must never reach them once they are freed below.
    if (DebugFTPMQTTForm)
        DebugFTPMQTTForm->ReleaseSources();

    if (FTPServer && FTPServer->Running())
        FTPServer->Terminate();
    QString errorText;
    // What the broker acknowledged to a sensor before it stopped still reaches the client, which hands it on.
    if (MQTTClient && MQTTServer && MQTTRunning)
        takeAcknowledgedEvents();
    if (MQTTServer)
        MQTTServer->Stop(errorText);
    if (MQTTClient)
        MQTTClient->Stop(errorText);
    MQTTRunning = false;

    // The server winds down through the GUI thread, so the wait keeps serving it.
    const uint64_t deadline = pelm::activeClock().tickMs() + ShutdownWaitMs;
    while (FTPServer && FTPServer->Running() && pelm::activeClock().tickMs() <= deadline) {
        pelm::processMessages();
        QThread::msleep(10);
    }

    FTPServer.reset();
    ServerMessages.reset();
    // The broker outlives the client below; it must not ask a freed client for its id.
    if (MQTTServer)
        MQTTServer->SetOnClientGone(nullptr);
    MQTTClient.reset();
    MQTTServer.reset();
    DizuruzDevices.reset();

    if (AIOViewForm == this)
        AIOViewForm = nullptr;
}

void TAIOViewForm::buildControls()
{
    setObjectName(QStringLiteral("AIOViewForm"));
    setWindowTitle(QStringLiteral("PelmView"));
    setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
    resize(527, 243);
    setMinimumSize(527, 243);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pelm::fromWindowsColour(7358775));
    setPalette(pal);
    setAutoFillBackground(true);

    BackgroundImage = makeLabel(this, QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);
    BackgroundImage->setPixmap(pelm::shellPicture(QStringLiteral("background"), QSize(527, 243)));

    // Status picture of the FTP server and the language flags.
    PelmCollectStatusImage = makeLabel(this, QStringLiteral("PelmCollectStatusImage"));
    PelmCollectStatusImage->setFixedSize(32, 32);
    PelmCollectStatusImage->setPixmap(pelm::shellPicture(QStringLiteral("status-idle"), QSize(32, 32)));
    for (const char* name : { "status-working", "status-stopped", "status-inuse" })
        ServiceStatusImageList.append(pelm::shellPicture(QString::fromLatin1(name), QSize(32, 32)));

    EnglishImage = makeLabel(this, QStringLiteral("EnglishImage"));
    EnglishImage->setFixedSize(20, 13);
    EnglishImage->setPixmap(pelm::shellPicture(QStringLiteral("flag-english"), QSize(20, 13)));
    EnglishImage->setToolTip(QStringLiteral("English"));
    EnglishImage->setCursor(Qt::PointingHandCursor);
    FrenchImage = makeLabel(this, QStringLiteral("FrenchImage"));
    FrenchImage->setFixedSize(20, 13);
    FrenchImage->setPixmap(pelm::shellPicture(QStringLiteral("flag-french"), QSize(20, 13)));
    FrenchImage->setToolTip(QStringLiteral("Française"));
    FrenchImage->setCursor(Qt::PointingHandCursor);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(PelmCollectStatusImage, 0, Qt::AlignTop);
    topRow->addStretch();
    topRow->addWidget(EnglishImage, 0, Qt::AlignTop);
    topRow->addWidget(FrenchImage, 0, Qt::AlignTop);

    auto* tiles = new QGridLayout;
    tiles->setHorizontalSpacing(18);
    tiles->setVerticalSpacing(8);
    tiles->addWidget(buildTile(QStringLiteral("AIOUnits"), QStringLiteral("tile-units"), AIOButtonImageList,
                         AIOUnitsImage, AIOUnitsLabel, AIOUnitsDescLabel, QStringLiteral("Dizuruz Units"),
                         QStringLiteral("Configure Optex Dizuruz units")),
        0, 0);
    tiles->addWidget(
        buildTile(QStringLiteral("Reports"), QStringLiteral("tile-reports"), ReportsImageList, ReportsImage,
            ReportsLabel, ReportsDescLabel, QStringLiteral("Reports"), QStringLiteral("View graphical reports")),
        0, 1);
    tiles->addWidget(
        buildTile(QStringLiteral("RawData"), QStringLiteral("tile-rawdata"), RawDataImageList, RawDataImage,
            RawDataLabel, RawDataDescLabel, QStringLiteral("Raw Data"), QStringLiteral("View stored data")),
        1, 0);
    tiles->addWidget(buildTile(QStringLiteral("Help"), QStringLiteral("tile-help"), HelpImageList, HelpImage, HelpLabel,
                         HelpDescLabel, QStringLiteral("Help"), QStringLiteral("Help resources")),
        1, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAutoFillBackground(true);
    QPalette panelPalette = Panel1->palette();
    panelPalette.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(panelPalette);
    LogoImage = makeLabel(Panel1, QStringLiteral("LogoImage"));
    LogoImage->setFixedSize(200, 32);
    LogoImage->setPixmap(pelm::shellPicture(QStringLiteral("logo"), QSize(200, 32)));
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(6, 3, 6, 3);
    panelLayout->addStretch();
    panelLayout->addWidget(LogoImage);
    LogoImage->installEventFilter(this);
    EnglishImage->installEventFilter(this);
    FrenchImage->installEventFilter(this);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(8, 6, 8, 6);
    content->addLayout(topRow);
    content->addLayout(tiles, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(content, 1);
    layout->addWidget(Panel1);

    BackgroundImage->lower();

    IntervalTimer = new QTimer(this);
    IntervalTimer->setObjectName(QStringLiteral("IntervalTimer"));
    IntervalTimer->setInterval(TickIntervalMs);
    IntervalTimer->setSingleShot(false);
    connect(IntervalTimer, &QTimer::timeout, this, &TAIOViewForm::IntervalTimerTimer);
}

QWidget* TAIOViewForm::buildTile(const QString& prefix, const QString& picture, QList<QPixmap>& pictures,
    QLabel*& image, QLabel*& title, QLabel*& description, const QString& titleText, const QString& descriptionText)
{
    auto* tile = new QWidget(this);
    tile->setObjectName(prefix + QStringLiteral("Tile"));

    pictures.append(pelm::shellPicture(picture, QSize(64, 64)));
    pictures.append(pelm::shellPictureHighlighted(picture, QSize(64, 64)));
    image = makeLabel(tile, prefix + QStringLiteral("Image"));
    image->setFixedSize(64, 64);
    image->setPixmap(pictures.at(0));
    image->setCursor(Qt::PointingHandCursor);

    title = makeLabel(tile, prefix + QStringLiteral("Label"));
    title->setText(titleText);
    title->setFont(pelm::windowFont(QStringLiteral("Calibri"), 21, true));
    title->setCursor(Qt::PointingHandCursor);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    titlePalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 150, 170));
    title->setPalette(titlePalette);
    image->installEventFilter(this);
    title->installEventFilter(this);

    description = makeLabel(tile, prefix + QStringLiteral("DescLabel"));
    description->setText(descriptionText);
    description->setFont(pelm::windowFont(QStringLiteral("Verdana"), 11));
    description->setWordWrap(true);
    QPalette descriptionPalette = description->palette();
    descriptionPalette.setColor(QPalette::WindowText, pelm::fromWindowsColour(15132390));
    descriptionPalette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 130, 150));
    description->setPalette(descriptionPalette);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(title);
    texts->addWidget(description);
    texts->addStretch();
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    return tile;
}

void TAIOViewForm::resizeEvent(QResizeEvent* event)
{
    BackgroundImage->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TAIOViewForm::CreateDefaultSettings()
{
    const QString folder = pelm::programFolder();

    if (!QFileInfo::exists(Configuration::SettingsFilePath(2, folder)))
        writeDefaultPullSettings();

    if (!QFileInfo::exists(Configuration::SettingsFilePath(0, folder))) {
        Configuration push(0, folder);
        push.WriteString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("Y"));
        push.WriteInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), MqttSettings::DefaultPort);
    }

    if (!QFileInfo::exists(Configuration::SettingsFilePath(-1, folder))) {
        Configuration global(-1, folder);
        global.WriteBool(QStringLiteral("File"), QStringLiteral("StoreDataMessages"), false);
        QString dataPath = folder;
        dataPath.replace(QStringLiteral("/./"), QStringLiteral("/"));
        dataPath.replace(QStringLiteral("\\.\\"), QStringLiteral("\\"));
        dataPath = pelm::includeTrailingDelimiter(dataPath) + QStringLiteral("DataStore/");
        QString failure;
        if (!QDir().mkpath(dataPath))
            failure = shellwin::translateFilled(
                14007, QStringLiteral("The folder {0} could not be created."), { dataPath });
        global.WriteString(QStringLiteral("File"), QStringLiteral("Path"), dataPath);
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("MinimumLogLevel"), 2);
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 1);
        global.WriteInteger(QStringLiteral("General"), QStringLiteral("KeepLogDays"), 30);
        // Saved here rather than on release, so that a failure is shown.
        if (global.Save() && failure.isEmpty())
            failure = global.LastError().message;
        if (!failure.isEmpty()) {
            pelm::showErrorBox(this,
                shellwin::languageManager()->Translate(5816, QStringLiteral("Unable to create PelmGlobal.xml"))
                    + QStringLiteral("\n\n") + failure);
        }
    }
}

void TAIOViewForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TAIOViewForm::FormShow()
{
    ApplyLanguage();
    if (m_shown)
        return;
    m_shown = true;
    shellwin::centreOnScreen(this);

    FTPServer->Start();
    QString message;
    UpdateMQTTState(true, message);
    reportMqttFailure(message);
    // A close served while the MQTT client's start pumped messages leaves the loop stopped.
    if (!m_closing) {
        IntervalTimer->setInterval(TickIntervalMs);
        IntervalTimer->start();
    }
    if (AccessMode && ReportingLiveForm) {
        // A failed opening shows nothing: the program runs on without the door display.
        QString errorText;
        if (ReportingLiveForm->OpenReporting(5, QStringLiteral("CTLA"), errorText)) {
            ReportingLiveForm->show();
            // This runs while the main window is being shown, so the desktop maps the main window after the
            // door display and puts it on top with the focus, hiding the Limit and Occupancy figures. Once
            // the main window is up, the door display is brought over it.
            QPointer<QWidget> door(ReportingLiveForm);
            QTimer::singleShot(0, this, [door] {
                if (door && door->isVisible()) {
                    door->raise();
                    door->activateWindow();
                }
            });
        }
    }
    AccessMode = false;
}

void TAIOViewForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TAIOViewForm::FormClose()
{
    // Stopped here so that no tick reaches windows while they are being destroyed.
    m_closing = true;
    IntervalTimer->stop();
    FTPServer->Terminate();
    emit MainFormClosed();
}

void TAIOViewForm::ApplyLanguage()
{
    auto* language = shellwin::languageManager();
    AIOUnitsLabel->setText(language->Translate(5801, QStringLiteral("Dizuruz Units")));
    AIOUnitsDescLabel->setText(language->Translate(5802, QStringLiteral("Configure Optex Dizuruz units")));
    RawDataLabel->setText(language->Translate(5803, QStringLiteral("Data")));
    RawDataDescLabel->setText(language->Translate(5804, QStringLiteral("View stored data")));
    ReportsLabel->setText(language->Translate(5805, QStringLiteral("Reports")));
    ReportsDescLabel->setText(language->Translate(5806, QStringLiteral("View graphical reports")));
    HelpLabel->setText(language->Translate(5807, QStringLiteral("Help")));
    HelpDescLabel->setText(language->Translate(5808, QStringLiteral("Help resources")));
    // The other windows, in the order their texts are refreshed; those this build lacks are left out.
    if (DeviceDataViewerForm)
        DeviceDataViewerForm->ApplyLanguage();
    if (AIOConfigForm)
        AIOConfigForm->ApplyLanguage();
    if (FtpConfigForm)
        FtpConfigForm->ApplyLanguage();
    if (FTPWhiteListForm)
        FTPWhiteListForm->ApplyLanguage();
    if (ReportingLiveForm) {
        ReportingLiveForm->ApplyLanguage();
        ReportingLiveForm->LoadAccessControlLook();
    }
    if (MQTTConfigForm)
        MQTTConfigForm->ApplyLanguage();
    if (DebugFTPMQTTForm)
        DebugFTPMQTTForm->ApplyLanguage();
    if (AccessControlConfigForm)
        AccessControlConfigForm->ApplyLanguage();
    // The help window sets its texts whenever it is shown; one already open follows the switch at once.
    if (HelpForm && HelpForm->isVisible())
        HelpForm->ApplyLanguage();
}

// ---- Navigation ----

void TAIOViewForm::AIOUnitsLabelClick()
{
    // The one place where the data collection dialog is opened: it receives FTPServer, MQTTServer and
    // MQTTClient and is shown not modal.
    if (!AIOConfigForm)
        return;
    AIOConfigForm->Init(FTPServer.get(), MQTTServer.get(), MQTTClient.get());
    AIOConfigForm->show();
    AIOConfigForm->raise();
}

void TAIOViewForm::ReportsLabelClick()
{
    if (!ReportingLiveForm)
        return;
    QString errorText;
    if (ReportingLiveForm->OpenReporting(1, QStringLiteral("CTLA"), errorText)) {
        ReportingLiveForm->show();
        ReportingLiveForm->raise();
        ReportingLiveForm->activateWindow();
        return;
    }
    if (!MessagesForm)
        return;
    MessagesForm->AddMessage(errorText);
    MessagesForm->show();
    MessagesForm->raise();
}

void TAIOViewForm::RawDataLabelClick()
{
    if (!DeviceDataViewerForm)
        return;
    DeviceDataViewerForm->PrepareView();
    DeviceDataViewerForm->show();
    DeviceDataViewerForm->raise();
}

void TAIOViewForm::HelpLabelClick()
{
    if (!HelpForm)
        return;
    HelpForm->show();
    HelpForm->raise();
    HelpForm->activateWindow();
}

void TAIOViewForm::tilePictureHover(QLabel* image, const QList<QPixmap>& pictures, bool entered)
{
    const int index = entered ? 1 : 0;
    if (!image || index >= pictures.size())
        return;
    image->setPixmap(pictures.at(index));
    image->repaint();
}

void TAIOViewForm::setTitleColour(QLabel* title, const QColor& colour)
{
    QPalette palette = title->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    title->setPalette(palette);
}

void TAIOViewForm::AIOUnitsLabelMouseEnter(QLabel* sender)
{
    if (sender)
        setTitleColour(sender, pelm::fromWindowsColour(TitleHoverColour));
}

void TAIOViewForm::AIOUnitsLabelMouseLeave(QLabel* sender)
{
    if (sender)
        setTitleColour(sender, Qt::white);
}

void TAIOViewForm::LogoImageDblClick()
{
    if (!MessagesForm)
        return;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    MessagesForm->AddMessage(QStringLiteral("Version ") + GetApplicationVersion(program) + QStringLiteral("\n\n")
        + shellwin::translateFilled(14017, QStringLiteral("Web: {0}"), { QString::fromLatin1(VendorWebAddress) })
        + QLatin1Char('\n')
        + shellwin::translateFilled(14018, QStringLiteral("E-mail: {0}"), { QString::fromLatin1(VendorMailAddress) }));
    MessagesForm->show();
    MessagesForm->raise();
}

bool TAIOViewForm::switchLanguage(const QString& code)
{
    if (!shellwin::languageManager()->SetLanguage(code))
        return false;
    // Saved when the settings object goes, which is at once.
    Configuration control(3, pelm::programFolder());
    control.WriteString(QStringLiteral("General"), QStringLiteral("LanguageCode"), code);
    return true;
}

void TAIOViewForm::FrenchImageClick()
{
    if (!switchLanguage(QStringLiteral("fr")))
        shellwin::languageManager()->SetLanguage(QStringLiteral("en"));
    ApplyLanguage();
}

void TAIOViewForm::EnglishImageClick()
{
    switchLanguage(QStringLiteral("en"));
    ApplyLanguage();
}

bool TAIOViewForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isEnabled())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave: {
        const bool entered = event->type() == QEvent::Enter;
        if (watched == AIOUnitsImage)
            tilePictureHover(AIOUnitsImage, AIOButtonImageList, entered);
        else if (watched == ReportsImage)
            tilePictureHover(ReportsImage, ReportsImageList, entered);
        else if (watched == RawDataImage)
            tilePictureHover(RawDataImage, RawDataImageList, entered);
        else if (watched == HelpImage)
            tilePictureHover(HelpImage, HelpImageList, entered);
        else if (watched == AIOUnitsLabel || watched == ReportsLabel || watched == RawDataLabel
            || watched == HelpLabel) {
            if (entered)
                AIOUnitsLabelMouseEnter(static_cast<QLabel*>(widget));
            else
                AIOUnitsLabelMouseLeave(static_cast<QLabel*>(widget));
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press that the mouse drags off the control before release is no click.
        if (mouse->button() != Qt::LeftButton || !widget->rect().contains(mouse->position().toPoint()))
            break;
        if (watched == AIOUnitsImage || watched == AIOUnitsLabel)
            AIOUnitsLabelClick();
        else if (watched == ReportsImage || watched == ReportsLabel)
            ReportsLabelClick();
        else if (watched == RawDataImage || watched == RawDataLabel)
            RawDataLabelClick();
        else if (watched == HelpImage || watched == HelpLabel)
            HelpLabelClick();
        else if (watched == EnglishImage)
            EnglishImageClick();
        else if (watched == FrenchImage)
            FrenchImageClick();
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (watched == LogoImage && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            LogoImageDblClick();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TAIOViewForm::SetStatusPicture(int index)
{
    if (index < 0 || index >= ServiceStatusImageList.size())
        return;
    m_statusIndex = index;
    PelmCollectStatusImage->setPixmap(ServiceStatusImageList.at(index));
    PelmCollectStatusImage->setToolTip(QString::fromLatin1(StatusHints[index]));
    PelmCollectStatusImage->repaint();
}

// ---- Main loop ----

void TAIOViewForm::IntervalTimerTimer()
{
    IntervalTimer->stop();
    std::unique_ptr<ImportRunSeam> importRun;
    try {
        ProcessServerMessages();
        if (TickCount % 10 == 0) {
            QString message;
            UpdateMQTTState(false, message);
            reportMqttFailure(message);
        }
        if (TickCount % 3 == 0 && !FTPServer->Running())
            SetStatusPicture(StatusNotRunning);
        if (TickCount % 10 == 0)
            runImportCheck(importRun);
        if (TickCount % 600 == 0)
            BackupPullSettings();
    } catch (...) {
        // A failed step ends this tick's work; the loop goes on.
    }
    ++TickCount;
    importRun.reset();
    if (!m_closing) {
        IntervalTimer->setInterval(TickIntervalMs);
        IntervalTimer->start();
    }
}

void TAIOViewForm::runImportCheck(std::unique_ptr<ImportRunSeam>& importRun)
{
    // Closed earlier in this tick (the MQTT switching pumps messages): no new pass for a closing program.
    if (m_closing)
        return;
    // Count files wait where the FTP server stored them (its root now, earlier roots and other folders it
    // wrote to in this run) and in the folders of the registered counters (files left from earlier runs,
    // a scanned folder): a pass starts when any of them holds one.
    const auto holdsCountFile = [](const QString& folder) {
        const QFileInfoList files = QDir(folder).entryInfoList({ QStringLiteral("C_*.txt") }, QDir::Files);
        return std::any_of(files.begin(), files.end(), [](const QFileInfo& file) {
            return !pelm::isHiddenName(file.fileName())
                && pelm::matchesMask(file.fileName(), QStringLiteral("C_*.txt"));
        });
    };
    const QStringList uploadFolders = FTPServer ? FTPServer->UploadFolders() : QStringList();
    QStringList looked;
    bool filesWaiting = false;
    const auto look = [&](const QString& folder) {
        if (filesWaiting || folder.isEmpty() || looked.contains(folder) || !QFileInfo(folder).isDir())
            return false;
        looked.append(folder);
        filesWaiting = holdsCountFile(folder);
        return true;
    };
    for (const QString& folder : uploadFolders)
        look(pelm::includeTrailingDelimiter(folder));
    bool counterFolderExists = false;
    for (const DizuruzDirection& direction : DizuruzDevices->Directions()) {
        const QString folder = pelm::folderOf(pelm::toLocalPath(direction.FileName));
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            counterFolderExists = true;
        look(folder);
    }
    if (!filesWaiting && counterFolderExists)
        return;

    importRun = m_collaborators.MakeImportRun(DizuruzCountFileKind, 0, true, 0, uploadFolders);
    if (!importRun)
        return;
    const uint64_t started = pelm::activeClock().tickMs();
    const auto waiting = [&] {
        return !importRun->Finished() && !m_closing && pelm::activeClock().tickMs() - started < uint64_t(ImportWaitMs);
    };
    if (waiting()) {
        // The FTP server and the MQTT broker live on this thread: the wait runs an event loop, so each of
        // their socket events is served the moment it comes, never after a sleep. The check itself only
        // needs to notice the end of the pass (or a close) soon enough.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!waiting())
                loop.quit();
        });
        check.start(ImportCheckMs);
        loop.exec();
    }
    // Closed during the wait: a pass still waiting for uploads ends at once and leaves its files for the
    // next start; one that is already storing finishes while the tick frees it, so no count is lost.
    if (m_closing && !importRun->Finished())
        importRun->RequestStop();
}

void TAIOViewForm::FTPServerMessage(const FtpServerEvent& event)
{
    if (ServerMessages)
        ServerMessages->append(event.Message);
}

void TAIOViewForm::ProcessServerMessages()
{
    while (ServerMessages && !ServerMessages->isEmpty()) {
        const QString message = ServerMessages->takeFirst();
        if (message.startsWith(UploadNoticePrefix)) {
            try {
                handleUploadNotice(message);
            } catch (...) {
                // One bad notice must not hold up the others.
            }
        }
        if (message.startsWith(FtpServerNotice::EventPrefix)) {
            const QString text = message.mid(FtpServerNotice::EventPrefix.size());
            logAndShow({ text });
            tellStandardError(text);
            continue;
        }
        if (!message.startsWith(ServerErrorPrefix))
            continue;
        const QString reason = message.mid(ServerErrorPrefix.size());
        if (reason.contains(QLatin1String("Address already in use"))) {
            SetStatusPicture(StatusAddressInUse);
            const QString text = shellwin::languageManager()->Translate(5813,
                                     QStringLiteral("There is another process listening on the same port as specified "
                                                    "for the FTP Server contained within this application."))
                + QStringLiteral("\n\nPlease check to see if another FTP server is running on this computer.");
            const QString failure = couldNotStart(reason);
            logAndShow({ text, failure,
                shellwin::translate(14009,
                    QStringLiteral("Choose another port in the FTP Server settings (Dizuruz Units, FTP Server), or "
                                   "stop the other program.")) });
            tellStandardError(failure);
        } else if (IsFtpStartFailure(reason)) {
            QStringList lines { couldNotStart(reason) };
            if (reason.contains(QLatin1String("Permission denied")))
                lines << shellwin::translate(14010,
                    QStringLiteral("Ports below 1024 may only be opened by a privileged program. Choose a port from "
                                   "1024 up in the FTP Server settings (Dizuruz Units, FTP Server), or give the "
                                   "program the capability the README names (cap_net_bind_service)."));
            else
                lines << shellwin::translate(14011,
                    QStringLiteral("Check the address and the port in the FTP Server settings (Dizuruz Units, FTP "
                                   "Server)."));
            logAndShow(lines);
            tellStandardError(lines.join(QLatin1Char(' ')));
        }
    }
}

bool TAIOViewForm::IsFtpStartFailure(const QString& reason)
{
    // What the server answers when it cannot be switched on; errors of a running server (a connection
    // that could not be taken) are not start failures.
    return reason.startsWith(QLatin1String("Cannot listen on")) || reason.startsWith(QLatin1String("Invalid port"))
        || reason.startsWith(QLatin1String("Invalid address"));
}

void TAIOViewForm::tellStandardError(const QString& text)
{
    // Started without a display, the windows are off screen: this is where such a user looks.
    std::fprintf(stderr, "PelmView: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TAIOViewForm::reportMqttFailure(const QString& message)
{
    // The switching is tried again every ten ticks; the same failure is told once.
    if (!message.isEmpty() && message != m_lastMqttFailure)
        tellStandardError(message);
    m_lastMqttFailure = message;
}

void TAIOViewForm::handleUploadNotice(const QString& message)
{
    const QStringList pieces = message.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return;
    // The kind is the last field and the peer the second: a comma in the FTP root folder's path stays in
    // the path instead of pushing the kind out of place.
    const int kind = pelm::parseIntOr(pieces.last(), 0);
    if (kind != DizuruzCountFileKind)
        return;
    SetStatusPicture(StatusWorking);

    const QString& peer = pieces.at(1);
    const QString path = pieces.mid(2, pieces.size() - 3).join(QLatin1Char(','));
    QString siteId;
    QString deviceId;
    if (!ParseDizuruzFileName(path, siteId, deviceId))
        return;
    if (siteId.size() >= 3 && !siteId.contains(QLatin1Char(' ')) && deviceId.size() >= 2
        && !deviceId.contains(QLatin1Char(' '))) {
        DizuruzDirection direction;
        if (!FindDizuruzDevice(path, peer, direction))
            RegisterDizuruzDevice(path, peer, direction);
        return;
    }
    logAndShow({ QStringLiteral("Invalid Dizuruz configuration."),
        QStringLiteral("Site ID = ") + siteId + QStringLiteral(" Device ID = ") + deviceId,
        QStringLiteral("The Site ID must be 3 characters or more with no spaces."),
        QStringLiteral("The Device ID must be 2 characters or more with no spaces.") });
}

void TAIOViewForm::logAndShow(const QStringList& lines)
{
    if (!MessagesForm)
        return;
    for (const QString& line : lines)
        MessagesForm->AddMessage(line);
    MessagesForm->show();
}

bool TAIOViewForm::ParseDizuruzFileName(const QString& path, QString& siteId, QString& deviceId)
{
    siteId.clear();
    deviceId.clear();
    const int cut = std::max({ path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')),
        path.lastIndexOf(QLatin1Char('/')) });
    const QString name = path.mid(cut + 1);
    if (name.size() < 25 || !name.startsWith(QLatin1String("C_")) || CountOccurrences(name, QStringLiteral("_")) != 4)
        return false;
    const QStringList parts = name.split(QLatin1Char('_'));
    siteId = parts.at(1);
    deviceId = parts.at(2);
    return !siteId.isEmpty() && !deviceId.isEmpty();
}

bool TAIOViewForm::FindDizuruzDevice(const QString& path, const QString&, DizuruzDirection& direction)
{
    QString siteId;
    QString deviceId;
    if (!ParseDizuruzFileName(path, siteId, deviceId))
        return false;
    const auto find = [&](const QString& site, const QString& device) {
        for (const DizuruzDirection& known : DizuruzDevices->Directions()) {
            if (pelm::upperFull(known.BC11SiteID) == site && pelm::upperFull(known.BC11DeviceID) == device) {
                direction = known;
                return true;
            }
        }
        return false;
    };
    if (find(pelm::upperFull(siteId), pelm::upperFull(deviceId)))
        return true;
    // A counter that earlier versions registered under the ANSI reading of its UTF-8 name is this one.
    const QString ansiSite = pelm::ansiReadingOfUtf8(siteId);
    const QString ansiDevice = pelm::ansiReadingOfUtf8(deviceId);
    return (ansiSite != siteId || ansiDevice != deviceId)
        && find(pelm::upperFull(ansiSite), pelm::upperFull(ansiDevice));
}

bool TAIOViewForm::RegisterDizuruzDevice(const QString& path, const QString& peer, DizuruzDirection& direction)
{
    DizuruzDevices->LoadDevices();
    if (FindDizuruzDevice(path, peer, direction))
        return true;
    QString siteId;
    QString deviceId;
    if (ParseDizuruzFileName(path, siteId, deviceId)) {
        direction.FileName = path;
        direction.RegisteredTime = pelm::now();
        direction.BC11SiteID = siteId;
        direction.PelmSiteID = siteId;
        direction.BC11DeviceID = deviceId;
        direction.PelmDeviceID = deviceId;
        direction.PelmZoneID = QStringLiteral("AX");
        direction.DateConfigAdded = pelm::now();
        direction.PelmSiteName = siteId;
        direction.PelmEntranceName = QStringLiteral("Entrance ") + deviceId;
        direction.UniqueID = direction.BC11SiteID + direction.BC11DeviceID;
        DizuruzDevices->SaveDevice(direction);
    }
    DizuruzDevices->LoadDevices();
    return FindDizuruzDevice(path, peer, direction);
}

bool TAIOViewForm::IsSettingsDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), size_t(bytes.size())))
        return false;
    return QString::fromUtf8(document.document_element().name()) == QLatin1String(Configuration::RootElementName);
}

void TAIOViewForm::BackupPullSettings()
{
    try {
        // The collection settings managers of every thread use the file under this lock.
        std::lock_guard<std::recursive_mutex> lock(PelmCollectConfigManagerClass::FileMutex());
        const QString pull = pelm::joinPath(pelm::programFolder(), PullFileName);
        const QString backup = pelm::joinPath(pelm::programFolder(), PullBackupFileName);
        if (!QFileInfo::exists(pull))
            return;
        // Only a file that reads as a settings document is worth keeping; a truncated one must never
        // replace the good copy, and is itself replaced by it.
        // Both copies hold the FTP password and pass phrase: owner only, as the settings file itself.
        if (IsSettingsDocument(pull))
            CopyFileKeepDate(pull, backup, true);
        else if (QFileInfo::exists(backup) && IsSettingsDocument(backup))
            CopyFileKeepDate(backup, pull, true);
    } catch (...) {
    }
}

// ---- MQTT switching ----

void TAIOViewForm::holdUnlessSubscribed()
{
    // While MQTT is switched or the program ends, the hold stays: a stop first takes what was acknowledged, a start
    // lets publishes through once it is over and the client has subscribed.
    MQTTServer->HoldPublishes(m_switchingMqtt || m_closing || !m_mqttClientSubscribed);
}

void TAIOViewForm::takeAcknowledgedEvents()
{
    // From here on the broker acknowledges nothing (a sensor keeps what it sends until the next start takes it);
    // the client then receives what the broker acknowledged and routed to it before, so that a stop loses nothing
    // that a sensor was told had arrived.
    MQTTServer->HoldPublishes(true);
    MQTTClient->ReceiveRouted(ShutdownWaitMs);
}

bool TAIOViewForm::UpdateMQTTState(bool restart, QString& message)
{
    message.clear();
    // The client's start pumps messages while it waits; a second switching arriving then must not start
    // a second broker.
    if (m_switchingMqtt)
        return MQTTRunning;
    const MqttSettings settings = MqttSettings::Read();
    // A file that cannot be read says nothing of what the operator wants: the broker and client keep the
    // settings they were started with until it reads again, and the operator hears of it once.
    if (settings.ReadProblem != m_mqttSettingsProblem && !settings.ReadProblem.isEmpty()) {
        logAndShow({ settings.ReadProblem,
            shellwin::translate(14059,
                QStringLiteral("MQTT goes on as it is until the file can be read again; correct it, or set MQTT "
                               "anew in the MQTT settings (Dizuruz Units, MQTT).")) });
        tellStandardError(settings.ReadProblem);
    }
    m_mqttSettingsProblem = settings.ReadProblem;
    if (!settings.ReadProblem.isEmpty())
        return MQTTRunning;
    m_switchingMqtt = true;
    MQTTServer->HoldPublishes(true);
    QString errorText;
    try {
        if (settings.Wanted) {
            if (MQTTRunning && restart) {
                takeAcknowledgedEvents();
                MQTTClient->Stop(errorText);
                MQTTServer->Stop(errorText);
                MQTTRunning = false;
            }
            if (!MQTTRunning) {
                QString clientText;
                // The broker holds publishes until the program's own client has subscribed, however long that takes
                // (the client's start waits for it a while and the client goes on trying afterwards).
                if (MQTTServer->Start(settings.Port, errorText))
                    MQTTRunning = MQTTClient->Start(
                        QStringLiteral("localhost"), settings.Port, clientText, false, QStringLiteral("N"));
                if (!MQTTRunning)
                    message = QStringLiteral("MQTT Error. ") + (clientText.isEmpty() ? errorText : clientText);
                else if (!clientText.isEmpty()) {
                    // Online, the client may still have failed to load the counters of its count events (the file
                    // store's; the SQL Server store says it later, through the handler set at construction): every
                    // count is then refused until it starts again, so the operator must hear the reason now. At the
                    // start this runs while the main window is being shown: the log follows it, so that it is not
                    // opened underneath.
                    QTimer::singleShot(0, this, [this, clientText] { logAndShow({ clientText }); });
                    tellStandardError(clientText);
                }
            }
        } else if (MQTTRunning) {
            takeAcknowledgedEvents();
            MQTTClient->Stop(errorText);
            MQTTServer->Stop(errorText);
            MQTTRunning = false;
        }
    } catch (const std::exception& e) {
        message = (settings.Wanted ? QStringLiteral("Error starting the MQTT Server or Client. ")
                                   : QStringLiteral("Error stopping the MQTT Server or Client. "))
            + QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = settings.Wanted ? QStringLiteral("Error starting the MQTT Server or Client. ")
                                  : QStringLiteral("Error stopping the MQTT Server or Client. ");
    }
    m_switchingMqtt = false;
    holdUnlessSubscribed();
    return MQTTRunning;
}

void TAIOViewForm::writeDefaultPullSettings()
{
    // The record starts from the one set of defaults, whose password comes from the install's defaults
    // file; the rest is what a first start sets.
    FTPServerSettingsClass settings;
    settings.Active = true;
    settings.Address = QStringLiteral("0.0.0.0");
    settings.Port = QStringLiteral("ftp");
    settings.Username = QStringLiteral("root");
    settings.SslCertFile = QStringLiteral("PelmCert.pem");
    settings.SslPrivKeyFile = QStringLiteral("PelmKey.pem");
    settings.SslPassPhrase.clear();
    settings.RootDirectory = pelm::programFolder() + QStringLiteral("FTP Server Root");
    PelmCollectConfigManagerClass manager;
    manager.WriteFTPServerSettings(settings);
}
