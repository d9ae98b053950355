/*
 * Shows the help window: one tab is an HTML help page read from the program's Help folder for the
 * current language, and two tabs each hold a fixed-size settings picture inside a scroll box.
 * Mouse tracking on each picture feeds pointer positions through this window's event filter to
 * hover(). hover() looks the point up in FtpRows or MqttRows, then fills and places a floating
 * panel with that row's translated hint. Wheel turns over the FTP picture's viewport scroll it
 * directly. Each non-spontaneous show fits the window to the main window's screen and reloads the
 * language texts.
 */
#include "shell/THelpForm.h"

#include "platform/Paths.h"
#include "shell/TAIOViewForm.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <iterator>

// Set by the constructor and cleared by the destructor, so it points at the live help window or is
// null.
THelpForm* HelpForm = nullptr;

// English fallback for the line that hover() adds under the FTP picture's password hint.
const char* const THelpForm::PasswordRowNote
    = "The default password is not shown here: set your own in PelmView's FTP server settings.";

namespace {

using Row = THelpForm::HoverRow;

// Hover rows for the FTP picture. Each row holds a rectangle in the picture's own pixels (the
// label is fixed at 648 by 1291), the panel's place on the picture, a caption, a text id and
// English fallback text, and the scroll-to-top flag. hover() scans them in order and the first
// rectangle holding the point wins, so for overlapping rows the earlier entry decides.
constexpr Row FtpRows[] = {
    { 344, 516, 95, 119, 350, 95, "FTP Transfer", 6303, "Please enable the FTP option.", false },
    { 344, 516, 168, 189, 350, 168, "Store/Site ID", 6304,
        "This code must be the same for all Dizuruz in this building. No other building can have Dizuruz using "
        "the same Store/Site ID. For example, GBR0001",
        false },
    { 344, 516, 202, 224, 350, 206, "Entrance/Spot ID", 6305,
        "This unique code is different all Dizuruz in this building. For example, the first Dizuruz might have an "
        "Entance/Spot ID of AA, the second has AB etc.",
        false },
    { 344, 516, 279, 300, 350, 281, "IP Address", 6306,
        "Enter the IP address of the PelmView machine or the hostname of the server on which PelmView is running",
        false },
    { 344, 516, 318, 364, 350, 318, "Protocol Type", 6307,
        "Please choose 'ftp', unless you have been instructed to use a more secture type of FTP.", false },
    { 344, 516, 373, 393, 350, 373, "Login User Name", 6308,
        "The username must match that specified in the PelmView's FTP configuration. The default is 'root'. If "
        "you are sending to Brindlecot's cloud server, please use 'OptexAIO'.",
        true },
    { 344, 516, 408, 428, 350, 408, "Login Password", 6309,
        "The password must match that specified in the P-Server's FTP configuration.", false },
    { 344, 516, 443, 463, 350, 443, "Directory", 6310, "Please leave the directory as /", false },
    { 344, 516, 479, 496, 350, 479, "Mode", 6311,
        "Please leave as 'Active' unless the FTP server provider instructs you to change to 'Passive'.", false },
    { 344, 516, 512, 529, 350, 512, "Size Check", 6312, "Please leave the Size Check unticked.", false },
    { 344, 516, 543, 563, 350, 543, "Command Port", 6313,
        "Please leave as '21' unless the FTP server provider instructs you to change to a different port.", false },
    { 344, 516, 579, 599, 350, 579, "Data Port", 6314,
        "Please leave as 1024 - 2047 unless the FTP server provider instructs you to change to a different range.",
        false },
    { 344, 516, 614, 634, 350, 614, "Timeout", 6315, "Please leave as 5000. This is a timeout of 5 seconds.", false },
    { 344, 516, 650, 670, 350, 650, "Retry", 6316,
        "If the network connection is unstable, then the retry value can be changed. Otherwise, the value can stay "
        "at 3 every 10 seconds.",
        false },
    { 524, 644, 704, 724, 524, 704, "Test FTP Settings", 6317,
        "Click this button to test if the Dizuruz can connect to PelmView. A green bar and message is shown on "
        "success. The PelmView's FTP directory can also be checked to see the test file.",
        true },
    { 344, 516, 771, 791, 350, 771, "Time (hhmm)", 6318,
        "This time range lets you restrict when the Dizuruz can send data. Unless a customer has requested a "
        "period when the network is not be used, the default range of 0000 - 2400 should be used.",
        true },
    { 344, 500, 809, 852, 350, 809, "Transfer Mode - Cycle Mode", 6319,
        "Cycle Mode allows the Dizuruz to send data every N minutes. N can be a value between 1 and 60 minutes.",
        true },
    { 344, 551, 856, 896, 350, 856, "Transfer Mode - Per Hour Mode", 6320,
        "Per Hour Mode allows the Dizuruz to send data every hour at N minutes past the hour. N can be any value "
        "between 0 and 59. For example, a value of 19 would result in the Dizuruz sending data at 00:19, 01:19, "
        "02:19 etc.",
        true },
    { 344, 516, 954, 974, 350, 954, "Transfer", 6321,
        "This is the number of records that will be sent for each FTP operation. A value of 14400 is the default. "
        "This is the recommended value.",
        false },
    { 344, 587, 987, 1021, 350, 987, "Data Transfer", 6322, "Always select 'Transfer the difference'.", false },
    { 344, 412, 1033, 1053, 350, 1033, "Record Unit", 6323,
        "This is time period of each data interval. The default is 15-minutes.", false },
    { 211, 629, 1067, 1087, 350, 1067, "Format", 6324,
        "The format must be 'S,P,N,Y/M/D,h:m,U,C1,C2,C3,C4,C5,C6,C7,C8' (without the quotes) to work with this "
        "software.",
        false },
    { 344, 408, 1141, 1155, 350, 1130, "Sensor Status File Transfer", 6325, "This setting can be left unchecked.",
        false },
    { 344, 408, 1211, 1231, 350, 1130, "Data Transfer History", 6325, "This setting can be left unchecked.", false },
    { 493, 645, 1246, 1267, 500, 1130, "Save Transfer Settings", 6326,
        "Please press this button once you have finished configuring this page.", false },
};

// Must equal the text id of the "Login Password" row above; hover() compares against it to add the
// password note, so changing one needs the other changed too.
constexpr int PasswordRowTextId = 6309;

// Hover rows for the MQTT picture, in the same layout as FtpRows. Most carry text id 0, and
// hover() always passes the English text as translate()'s fallback.
constexpr Row MqttRows[] = {
    { 330, 517, 90, 120, 350, 95, "MQTT Transfer", 0, "Please enable the MQTT option.", false },
    { 330, 517, 162, 192, 350, 168, "MQTT Broker Address", 6306,
        "Enter the IP address of the PelmView machine or the hostname of the server on which PelmView is running.",
        false },
    { 330, 517, 197, 227, 350, 206, "MQTT Broker Port", 0, "Use the default port of 1883.", false },
    { 330, 517, 231, 261, 350, 240, "Login User Name", 0, "Please leave this blank.", false },
    { 330, 517, 266, 296, 350, 274, "Login Password", 0, "Please leave this blank.", false },
    { 330, 517, 302, 332, 350, 310, "MQTT QoS", 0, "Please leave the Quality of Server as '1: At least once'.", false },
    { 330, 517, 334, 364, 350, 362, "Status Transfer", 0, "Please leave this setting as 'Disable'.", false },
    { 330, 517, 367, 397, 350, 375, "Status Transfer Interval", 0, "Please leave the value as 30", false },
    { 330, 517, 403, 433, 350, 410, "Manufacturer", 0, "Please leave as 'GikenTrastem'.", false },
    { 330, 517, 437, 467, 350, 445, "Product ID", 0, "Please leave as 'PassernetAIO'.", false },
};

} // namespace

// Builds one hint panel as a child of a scroll box's viewport, so it floats over the picture and
// does not move with it. hover() therefore subtracts the scroll position when placing it. The
// panel starts hidden; hover() shows it.
THelpForm::HoverPanel THelpForm::makeHoverPanel(
    QWidget* parent, const char* panelName, const char* memoName, int panelColour, int memoColour)
{
    HoverPanel result;
    result.panel = new QFrame(parent);
    result.panel->setObjectName(QLatin1String(panelName));
    result.panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Fixed size, so a long hint scrolls inside the memo instead of growing the panel.
    result.panel->setFixedSize(233, 161);
    shellwin::setBackground(result.panel, panelColour);
    // Inside a scroll box a child takes the box's white base unless told otherwise.
    result.panel->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(result.panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    result.caption = new QLabel(result.panel);
    result.caption->setObjectName(QLatin1String(panelName) + QStringLiteral("Caption"));
    result.caption->setFont(shellwin::windowFont(13, true));
    result.caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette captionPalette = result.caption->palette();
    captionPalette.setColor(QPalette::WindowText, shellwin::storedColour(16764622));
    result.caption->setPalette(captionPalette);
    result.caption->setForegroundRole(QPalette::WindowText);
    result.memo = new QPlainTextEdit(result.panel);
    result.memo->setObjectName(QLatin1String(memoName));
    result.memo->setReadOnly(true);
    result.memo->setFont(shellwin::windowFont(13));
    result.memo->setFrameStyle(QFrame::NoFrame);
    QPalette memoPalette = result.memo->palette();
    memoPalette.setColor(QPalette::Base, shellwin::storedColour(memoColour));
    memoPalette.setColor(QPalette::Text, Qt::white);
    result.memo->setPalette(memoPalette);
    layout->addWidget(result.caption);
    layout->addWidget(result.memo, 1);
    result.panel->hide();
    return result;
}

// Builds the three tabs in order: PelmView, FTP and MQTT. ApplyLanguage() relies on the FTP tab
// sitting at index 1.
THelpForm::THelpForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Help"));
    setFont(shellwin::windowFont());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_pages, 1);

    auto* tab1 = new QWidget();
    tab1->setObjectName(QStringLiteral("TabSheet1"));
    auto* tab1Layout = new QVBoxLayout(tab1);
    tab1Layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(tab1);
    m_browser->setObjectName(QStringLiteral("CppWebBrowser"));
    m_browser->setOpenExternalLinks(true);
    tab1Layout->addWidget(m_browser);
    m_pages->addTab(tab1, QStringLiteral("PelmView"));

    auto* ftpPage = new QWidget();
    ftpPage->setObjectName(QStringLiteral("FTPConfigTabSheet"));
    auto* ftpLayout = new QVBoxLayout(ftpPage);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    m_ftpScrollBox = new QScrollArea(ftpPage);
    m_ftpScrollBox->setObjectName(QStringLiteral("AIOFTPScrollBox"));
    m_ftpScrollBox->setBackgroundRole(QPalette::Base);
    m_image1 = new QLabel();
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setPixmap(pelm::shellPicture(QStringLiteral("help-ftp-settings"), QSize(648, 1291)));
    m_image1->setFixedSize(648, 1291);
    m_image1->setMouseTracking(true);
    // The filter on the label delivers mouse moves in picture coordinates, whatever the scroll
    // position, and these are the coordinates the row tables use.
    m_image1->installEventFilter(this);
    m_ftpScrollBox->setWidget(m_image1);
    // Wheel events reach the viewport rather than the picture, so the wheel filter sits here. Only
    // the FTP box gets it; the MQTT box keeps the scroll area's own wheel handling.
    m_ftpScrollBox->viewport()->installEventFilter(this);
    ftpLayout->addWidget(m_ftpScrollBox);
    m_info = makeHoverPanel(m_ftpScrollBox->viewport(), "InfoPanel", "InfoMemo", 4334353, 7748910);
    m_pages->addTab(ftpPage, QStringLiteral("Dizuruz FTP Configuration"));

    auto* mqttPage = new QWidget();
    mqttPage->setObjectName(QStringLiteral("TabSheet2"));
    auto* mqttLayout = new QVBoxLayout(mqttPage);
    mqttLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollBox2 = new QScrollArea(mqttPage);
    m_scrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
    m_scrollBox2->setBackgroundRole(QPalette::Base);
    m_image2 = new QLabel();
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setPixmap(pelm::shellPicture(QStringLiteral("help-mqtt-settings"), QSize(696, 509)));
    m_image2->setFixedSize(696, 509);
    m_image2->setMouseTracking(true);
    m_image2->installEventFilter(this);
    m_scrollBox2->setWidget(m_image2);
    mqttLayout->addWidget(m_scrollBox2);
    m_mqttInfo = makeHoverPanel(m_scrollBox2->viewport(), "MQTTInfoPanel", "MqttInfoMemo", 4329772, 7549275);
    m_pages->addTab(mqttPage, QStringLiteral("Akrios MQTT Configuration"));

    // Created hidden and left out of the layout; a click still opens the PDF help.
    m_pdfButton = new QPushButton(QStringLiteral("PDF"), this);
    m_pdfButton->setObjectName(QStringLiteral("PDFButton"));
    m_pdfButton->setFlat(true);
    m_pdfButton->hide();
    connect(m_pdfButton, &QPushButton::clicked, this, &THelpForm::PDFButtonClick);

    resize(825, 663);
    HelpForm = this;
}

THelpForm::~THelpForm()
{
    // Cleared only when it still points here, so destroying another instance leaves the live
    // window's pointer alone.
    if (HelpForm == this)
        HelpForm = nullptr;
}

// Builds programFolder/Help/<language code>/fileName; with language code "en" the HTML page is
// expected in Help/en/PelmViewHelpDefault.html.
QString THelpForm::HelpFilePath(const QString& fileName)
{
    return pelm::joinPath(
        pelm::joinPath(pelm::joinPath(pelm::programFolder(), QStringLiteral("Help")), shellwin::languageCode()),
        fileName);
}

// Translates only the window title and the FTP tab's caption; the other two tab captions stay as
// built.
void THelpForm::ApplyLanguage()
{
    setWindowTitle(shellwin::translate(6301, QStringLiteral("Help")));
    m_pages->setTabText(1, shellwin::translate(6302, QStringLiteral("Dizuruz FTP Configuration")));
    const QString page = HelpFilePath(QStringLiteral("PelmViewHelpDefault.html"));
    // A missing page leaves the browser showing what it showed before.
    if (QFileInfo(page).isFile())
        m_browser->setSource(QUrl::fromLocalFile(page));
}

void THelpForm::PDFButtonClick()
{
    pelm::openUrl(QUrl::fromLocalFile(HelpFilePath(QStringLiteral("PelmViewHelpDefault.pdf"))));
}

// A repeat of the last position returns at once, so rebuilding the panel text is skipped when the
// pointer has not moved.
void THelpForm::Image1MouseMove(int x, int y)
{
    if (x == m_image1X && y == m_image1Y)
        return;
    m_image1X = x;
    m_image1Y = y;
    hover(x, y, FtpRows, int(std::size(FtpRows)), m_info, m_ftpScrollBox, true);
}

void THelpForm::Image2MouseMove(int x, int y)
{
    if (x == m_image2X && y == m_image2Y)
        return;
    m_image2X = x;
    m_image2Y = y;
    hover(x, y, MqttRows, int(std::size(MqttRows)), m_mqttInfo, m_scrollBox2, false);
}

// Finds the first row containing the point, or hides the panel when none does. It then moves the
// panel, sets the caption and replaces the memo text. The panel's position is picture-based minus
// the scroll bar value. For example, a row whose panel top is 1067, seen with the box scrolled to
// 900, lands at 167 in the viewport.
void THelpForm::hover(
    int x, int y, const HoverRow* rows, int rowCount, const HoverPanel& panel, QScrollArea* scrollBox, bool ftpPicture)
{
    const HoverRow* found = nullptr;
    for (int i = 0; i < rowCount && !found; ++i)
        if (x >= rows[i].left && x <= rows[i].right && y >= rows[i].top && y <= rows[i].bottom)
            found = &rows[i];
    if (!found) {
        panel.panel->hide();
        return;
    }
    panel.panel->move(found->panelLeft, found->panelTop - scrollBox->verticalScrollBar()->value());
    panel.caption->setText(QString::fromLatin1(found->title));
    panel.memo->clear();
    panel.memo->appendPlainText(shellwin::translate(found->textId, QString::fromLatin1(found->englishText)));
    // Only the FTP picture gets the note; the MQTT password row has a different text id anyway.
    if (ftpPicture && found->textId == PasswordRowTextId) {
        // A password is never shown on screen, the default one included.
        panel.memo->appendPlainText(shellwin::translate(PasswordRowNoteTextId, QString::fromLatin1(PasswordRowNote)));
    }
    // appendPlainText leaves the view at the end. Rows flagged this way move it back to the first
    // line so a long hint is read from its start. MQTT rows never get this because ftpPicture is
    // false.
    if (ftpPicture && found->scrollToTop) {
        panel.memo->moveCursor(QTextCursor::Start);
        panel.memo->ensureCursorVisible();
    }
    // Raised, so the panel stays above the picture label that shares the viewport.
    panel.panel->raise();
    panel.panel->show();
}

// Returns false when the pointer lies outside the FTP scroll box, leaving the event to normal
// handling. Otherwise it moves the scroll bar by the raw wheel delta and returns true. One notch
// of 120 upward lowers the value by 120 pixels, and QScrollBar clamps the result to its range.
bool THelpForm::FormMouseWheel(int wheelDelta, const QPoint& screenPosition)
{
    const QRect box(m_ftpScrollBox->mapToGlobal(QPoint(0, 0)), m_ftpScrollBox->size());
    // Bounds included, as the operator sees the box's edge as part of it.
    if (screenPosition.x() < box.left() || screenPosition.x() > box.left() + box.width()
        || screenPosition.y() < box.top() || screenPosition.y() > box.top() + box.height())
        return false;
    // The box is compared in screen coordinates because the wheel position given here is global.
    QScrollBar* bar = m_ftpScrollBox->verticalScrollBar();
    bar->setValue(bar->value() - wheelDelta);
    return true;
}

// Mouse moves come from whichever picture label sent them. Wheel handling applies only to the FTP
// viewport, and a handled wheel event is swallowed so the scroll area does not scroll a second
// time.
bool THelpForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        if (watched == m_image1)
            Image1MouseMove(point.x(), point.y());
        else if (watched == m_image2)
            Image2MouseMove(point.x(), point.y());
    } else if (event->type() == QEvent::Wheel && watched == m_ftpScrollBox->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // angleDelta().y() is used, so horizontal wheel turns scroll by zero.
        if (FormMouseWheel(wheel->angleDelta().y(), wheel->globalPosition().toPoint()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A show the program asks for, rather than one from the window system, places the window on the
// main view's screen before it appears, then reloads the language texts and the HTML page.
void THelpForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        shellwin::fitOnScreenOf(this, AIOViewForm);
    QWidget::showEvent(event);
    if (!event->spontaneous())
        ApplyLanguage();
}
