/*
 * Builds the FTP and MQTT message viewer and routes texts from its sources into four read-only
 * boxes. AttachSources stores one setter per source and hands each a handler from guardedHandler.
 * That handler calls FTPServerLog, MQTTServerLog, MQTTClientLog or MQTTClientData, which add a
 * time stamp, mask a password and append through appendLine; the trimming there keeps each box
 * bounded. m_open is the shared gate: AttachSources sets it, and FormClose clears it after
 * unhooking the sources. FormClose runs from closeEvent and from a hide by the program, so
 * AttachSources must run again before the next opening fills anything.
 */
#include "shell/TDebugFTPMQTTForm.h"

#include "platform/Clock.h"
#include "shell/FtpServerThreadSeam.h"
#include "shell/MqttBrokerSeam.h"
#include "shell/MqttClientSeam.h"
#include "ui/ShellWindowSupport.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

// Set by the constructor, and cleared by the destructor only while it still points at this window.
TDebugFTPMQTTForm* DebugFTPMQTTForm = nullptr;

namespace {

constexpr int BackgroundColour = 7358775;
constexpr int SplitterColour = 13480591;

// Every box is read-only and unwrapped, so one appended text is one visual line. Each box gets its
// own white base and black text instead of the window's white caption colour.
QPlainTextEdit* makeMemo(QWidget* parent, const char* name)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setAutoFillBackground(true);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    memo->setPalette(palette);
    return memo;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A login text of a client must never show its password, whoever forgot to hide it. A text already
// masked at its source ("PASS **** = ") stays as it is.
QString hidePassword(const QString& text)
{
    // Matches the word PASS in any case, then whitespace, then text that is not already the
    // four-asterisk mask, up to the end of the text. The replacement keeps the captured word and
    // puts four asterisks after it: "pass secret1" becomes "pass ****", while "PASS **** = " is
    // left alone because the lookahead rejects it.
    static const QRegularExpression pass(
        QStringLiteral("\\b(PASS)\\s+(?!\\*\\*\\*\\*(\\s|$))\\S.*$"), QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(pass, QStringLiteral("\\1 ****"));
    return result;
}

// Each call reads the clock anew, so a line carries the time it was appended, not the time the
// source produced it.
QString localTimeText(const QString& mask) { return pelm::now().format(mask); }

} // namespace

TDebugFTPMQTTForm::TDebugFTPMQTTForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("DebugFTPMQTTForm"));
    setWindowTitle(QStringLiteral("View FTP and MQTT Messages"));
    setFont(shellwin::windowFont());
    shellwin::setBackground(this, BackgroundColour);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    // The outer layout has no margins, so the panel and the fixed 54-pixel bottom bar reach the
    // window's edges. The panel adds its own 6-pixel margins except at the bottom.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(6, 6, 6, 0);
    outer->addWidget(panel, 1);

    // The two splitters of the design resize the box above them; one vertical splitter of three parts
    // gives the same two handles.
    auto* splitter = new QSplitter(Qt::Vertical, panel);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(5);
    // A style sheet takes over the colours of everything below it, so the captions' white is set here too.
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; } QLabel { color: white; }")
                                .arg(shellwin::storedColour(SplitterColour).name()));
    panelLayout->addWidget(splitter);

    auto* ftpPart = new QWidget(splitter);
    auto* ftpLayout = new QVBoxLayout(ftpPart);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    m_ftpLabel = makeLabel(ftpPart, "FTPServerMessagesLabel", QStringLiteral("FTP Server Messages"));
    m_ftpMemo = makeMemo(ftpPart, "FTPDebugMemo");
    ftpLayout->addWidget(m_ftpLabel);
    ftpLayout->addWidget(m_ftpMemo);

    auto* serverPart = new QWidget(splitter);
    auto* serverLayout = new QVBoxLayout(serverPart);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    m_serverLabel = makeLabel(serverPart, "MQTTServerMessagesLabel", QStringLiteral("MQTT Server Messages"));
    m_serverMemo = makeMemo(serverPart, "MQTTServerMemo");
    serverLayout->addWidget(m_serverLabel);
    serverLayout->addWidget(m_serverMemo);

    // The lower part holds the client log and the client payloads side by side. Stretch factors
    // 388 and 399 split its width in that proportion, and the log box is never narrower than 200
    // pixels.
    auto* panel2 = new QWidget(splitter);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panel2Layout = new QHBoxLayout(panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    auto* clientColumn = new QVBoxLayout();
    m_clientLabel = makeLabel(panel2, "MQTTClientMessagesLabel", QStringLiteral("MQTT Client Messages"));
    m_clientMemo = makeMemo(panel2, "MQTTClientMemo");
    m_clientMemo->setMinimumWidth(200);
    clientColumn->addWidget(m_clientLabel);
    clientColumn->addWidget(m_clientMemo);
    auto* dataColumn = new QVBoxLayout();
    m_countingLabel = makeLabel(panel2, "MQTTClientCountingLabel", QStringLiteral("MQTT Client Counting"));
    m_dataMemo = makeMemo(panel2, "MqttDataMemo");
    dataColumn->addWidget(m_countingLabel);
    dataColumn->addWidget(m_dataMemo);
    panel2Layout->addLayout(clientColumn, 388);
    panel2Layout->addLayout(dataColumn, 399);

    splitter->addWidget(ftpPart);
    splitter->addWidget(serverPart);
    splitter->addWidget(panel2);
    // Only the lower part takes extra height when the window grows; the two upper parts keep the
    // sizes set below until a handle is dragged.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);
    // Each upper part asks for room for its caption (the FTP caption's height plus the layout
    // spacing) plus 129 or 121 pixels of box. The lower part asks for 300, and the splitter
    // adjusts all three to the height it actually has.
    const int labelHeight = m_ftpLabel->sizeHint().height() + ftpLayout->spacing();
    splitter->setSizes({ labelHeight + 129, labelHeight + 121, 300 });
    // The second handle keeps the design's name too.
    if (splitter->handle(2))
        splitter->handle(2)->setObjectName(QStringLiteral("Splitter2"));

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setFixedHeight(54);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 6, 12, 6);
    bottomLayout->addStretch(1);
    m_okButton = new QPushButton(QStringLiteral("OK"), bottom);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setMinimumWidth(90);
    bottomLayout->addWidget(m_okButton);
    outer->addWidget(bottom);
    connect(m_okButton, &QPushButton::clicked, this, &TDebugFTPMQTTForm::OkButtonClick);

    resize(799, 631);
    shellwin::centreOnScreen(this);
    DebugFTPMQTTForm = this;
}

TDebugFTPMQTTForm::~TDebugFTPMQTTForm()
{
    // The sources outlive the viewer; they must not keep calling into it.
    unhookSources();
    // Cleared only when it still names this window, so a pointer set by a newer viewer is left
    // alone.
    if (DebugFTPMQTTForm == this)
        DebugFTPMQTTForm = nullptr;
}

// Wraps each given wrapper's callback setter in a HandlerSetter that captures the raw pointer; an
// absent wrapper leaves its setter empty. The client wrapper gives two setters, one for its log
// and one for the messages it receives. The pointers stay held after FormClose and are let go only
// by ReleaseSources or a later AttachSources.
void TDebugFTPMQTTForm::AttachSources(FtpServerThreadSeam* ftpServer, MqttBrokerSeam* broker, MqttClientSeam* client)
{
    HandlerSetter ftpDebugText;
    if (ftpServer)
        ftpDebugText = [ftpServer](const TextHandler& handler) { ftpServer->SetOnDebugText(handler); };
    HandlerSetter brokerLog;
    if (broker)
        brokerLog = [broker](const TextHandler& handler) { broker->SetOnLog(handler); };
    HandlerSetter clientLog;
    HandlerSetter clientMessage;
    if (client) {
        clientLog = [client](const TextHandler& handler) { client->SetOnLog(handler); };
        clientMessage = [client](const TextHandler& handler) { client->SetOnMessage(handler); };
    }
    AttachSources(ftpDebugText, brokerLog, clientLog, clientMessage);
}

// Unhooking comes first, while the setters can still reach the sources. Emptying them afterwards
// means a later close or the destructor calls nothing on the freed sources.
void TDebugFTPMQTTForm::ReleaseSources()
{
    unhookSources();
    m_ftpDebugText = nullptr;
    m_brokerLog = nullptr;
    m_clientLog = nullptr;
    m_clientMessage = nullptr;
}

void TDebugFTPMQTTForm::AttachSources(const HandlerSetter& ftpDebugText, const HandlerSetter& brokerLog,
    const HandlerSetter& clientLog, const HandlerSetter& clientMessage)
{
    // Sources of an earlier opening that are not given again are let go first.
    unhookSources();
    m_ftpDebugText = ftpDebugText;
    m_brokerLog = brokerLog;
    m_clientLog = clientLog;
    m_clientMessage = clientMessage;
    // The boxes are emptied and m_open is set before any source is hooked. A text that arrives as
    // soon as its handler is set therefore already passes the gate and lands in an empty box.
    clearBoxes();
    m_open = true;
    if (m_ftpDebugText)
        m_ftpDebugText(FtpTextHandler());
    if (m_brokerLog)
        m_brokerLog(BrokerTextHandler());
    if (m_clientLog)
        m_clientLog(ClientTextHandler());
    if (m_clientMessage)
        m_clientMessage(ClientDataHandler());
}

// The handler keeps a QPointer instead of this. A source still holding a copy after the viewer is
// destroyed sees a null pointer and drops the text, and while the viewer lives m_open decides. The
// member pointer picks which append method receives the text.
TDebugFTPMQTTForm::TextHandler TDebugFTPMQTTForm::guardedHandler(void (TDebugFTPMQTTForm::*method)(const QString&))
{
    QPointer<TDebugFTPMQTTForm> viewer(this);
    return [viewer, method](const QString& text) {
        if (viewer && viewer->m_open)
            (viewer.data()->*method)(text);
    };
}

TDebugFTPMQTTForm::TextHandler TDebugFTPMQTTForm::FtpTextHandler()
{
    return guardedHandler(&TDebugFTPMQTTForm::FTPServerLog);
}

TDebugFTPMQTTForm::TextHandler TDebugFTPMQTTForm::BrokerTextHandler()
{
    return guardedHandler(&TDebugFTPMQTTForm::MQTTServerLog);
}

TDebugFTPMQTTForm::TextHandler TDebugFTPMQTTForm::ClientTextHandler()
{
    return guardedHandler(&TDebugFTPMQTTForm::MQTTClientLog);
}

TDebugFTPMQTTForm::TextHandler TDebugFTPMQTTForm::ClientDataHandler()
{
    return guardedHandler(&TDebugFTPMQTTForm::MQTTClientData);
}

void TDebugFTPMQTTForm::FTPServerLog(const QString& text)
{
    // The gate is repeated here because these are public slots that can be called directly, not
    // only through a guarded handler.
    if (!m_open)
        return;
    appendLine(m_ftpMemo, localTimeText(QStringLiteral("yyyy-mm-dd hh:nn:ss ")) + hidePassword(text));
}

void TDebugFTPMQTTForm::MQTTServerLog(const QString& text)
{
    if (!m_open)
        return;
    appendLine(m_serverMemo, localTimeText(QStringLiteral("yy-mm-dd hh:nn:ss ")) + hidePassword(text));
}

void TDebugFTPMQTTForm::MQTTClientLog(const QString& text)
{
    if (!m_open)
        return;
    appendLine(m_clientMemo, localTimeText(QStringLiteral("yy-mm-dd hh:nn:ss ")) + hidePassword(text));
}

void TDebugFTPMQTTForm::MQTTClientData(const QString& text)
{
    if (!m_open)
        return;
    // Payloads are appended with no time stamp and no password masking.
    appendLine(m_dataMemo, text);
}

// Trims only once the box has passed MaxLines. At 1001 lines the cursor selects from the start
// across 500 block boundaries, which covers the first 500 lines; removing them leaves 501, so the
// next trim comes 500 lines later.
void TDebugFTPMQTTForm::appendLine(QPlainTextEdit* box, const QString& line)
{
    box->appendPlainText(line);
    QTextDocument* document = box->document();
    if (document->blockCount() <= MaxLines)
        return;
    // One step of 500 lines, so the trimming runs once every 500 lines rather than on every line.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, TrimLines);
    cursor.removeSelectedText();
}

void TDebugFTPMQTTForm::clearBoxes()
{
    m_ftpMemo->clear();
    m_serverMemo->clear();
    m_clientMemo->clear();
    m_dataMemo->clear();
}

void TDebugFTPMQTTForm::unhookSources()
{
    if (m_ftpDebugText)
        m_ftpDebugText(TextHandler());
    if (m_brokerLog)
        m_brokerLog(TextHandler());
    if (m_clientLog)
        m_clientLog(TextHandler());
    if (m_clientMessage)
        m_clientMessage(TextHandler());
}

// Run from FormShow on each opening by the program, so a language change reaches the viewer the
// next time it opens.
void TDebugFTPMQTTForm::ApplyLanguage()
{
    setWindowTitle(shellwin::translate(6720, QStringLiteral("View FTP and MQTT Messages")));
    m_ftpLabel->setText(shellwin::translate(6721, QStringLiteral("FTP Server Messages")));
    m_serverLabel->setText(shellwin::translate(6722, QStringLiteral("MQTT Server Messages")));
    m_clientLabel->setText(shellwin::translate(6723, QStringLiteral("MQTT Client Messages")));
    m_countingLabel->setText(shellwin::translate(6724, QStringLiteral("MQTT Client Counting")));
    m_okButton->setText(shellwin::translate(5904, QStringLiteral("OK")));
}

void TDebugFTPMQTTForm::FormShow() { ApplyLanguage(); }

void TDebugFTPMQTTForm::FormClose()
{
    // The setters stay held: only a new AttachSources hooks the sources again.
    unhookSources();
    // m_open goes false only after the sources are unhooked, and the boxes are then emptied, so
    // nothing from this opening is left for the next.
    m_open = false;
    clearBoxes();
}

void TDebugFTPMQTTForm::OkButtonClick() { close(); }

void TDebugFTPMQTTForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimised; only
    // a show by the program applies the language.
    if (!event->spontaneous())
        FormShow();
}

void TDebugFTPMQTTForm::closeEvent(QCloseEvent* event)
{
    // A close is followed by a hide from the program, so FormClose runs twice. The second run
    // repeats the same unhooking and clearing on sources already unhooked.
    FormClose();
    QWidget::closeEvent(event);
}

void TDebugFTPMQTTForm::hideEvent(QHideEvent* event)
{
    // Hidden by the program (not minimised) counts as closed, so a hidden viewer never fills.
    if (!event->spontaneous())
        FormClose();
    QWidget::hideEvent(event);
}
