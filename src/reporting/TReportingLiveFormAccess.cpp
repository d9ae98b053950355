// The access-control page of the live reports window: the door display, its light, the relays and the
// alarm that follow the light, its look and the dialogs it opens.
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/PelmStyleClass.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "reporting/AlarmPlayer.h"
#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/WebRelayConfigClass.h"
#include "reporting/WebRelayManagerClass.h"
#include "storage/FileHandler.h"
#include "storagefactory/StorageFactory.h"
#include "ui/MessageLog.h"
#include "ui/SettingsSaveCheck.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSizePolicy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

const QString Section = QStringLiteral("Reporting");
const QString AlarmFile = QStringLiteral("occupancyalarm.mp3");
// A stored colour number handed to shellwin::storedColour as both panels' first background;
// LoadAccessControlLook later sets the background read from the settings.
constexpr int PanelColour = 3748399;
// Pixel side of the square that the go, amber and stop pictures share.
constexpr int StateImageSize = 150;
constexpr int FigureImageSize = 48;

using shellwin::translate;

// Calls back on a left click (press and release over the widget), for labels, pictures and read-only
// edits that the page lets the operator click.
class ClickFilter final : public QObject {
public:
    // The filter's parent owns it, and the callback is queued on that parent, so the filter and
    // its callback last as long as the form.
    ClickFilter(QObject* parent, std::function<void()> onClick)
        : QObject(parent)
        , m_onClick(std::move(onClick))
    {
    }

protected:
    // Only the release is inspected. A left-button release whose point lies inside the widget's
    // rectangle counts as a click, and the press is passed on untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget && widget->rect().contains(mouse->position().toPoint())) {
                // Later, so the click that opens a modal dialog has finished on the widget first.
                QTimer::singleShot(0, parent(), m_onClick);
                // The release is swallowed, so the watched widget never sees it.
                return true;
            }
        }
        // Every other event, and any release outside the widget, goes on to the widget as usual.
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// Both roles are set so one helper serves labels, which paint with WindowText, and line or text
// edits, which paint with Text.
void setFontColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Window colours frames and labels and Base colours edits. Without autoFillBackground a plain
// widget would not paint its Window colour at all.
void setBackgroundColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The label is fixed to a square with scaled contents, so a picture of any other size loaded later
// by LoadAccessControlLook is stretched to the same square.
QLabel* makePicture(QWidget* parent, const char* name, const char* picture, int size)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedSize(size, size);
    label->setScaledContents(true);
    label->setPixmap(pelm::shellPicture(QString::fromLatin1(picture), QSize(size, size)));
    return label;
}

// Every caption starts at size 20; callers set a larger font where a caption needs one.
QLabel* makeCaption(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(shellwin::windowFont(20));
    return label;
}

// A read-only figure exactly as wide as the wider of its reserve text and its own text. Its width follows its
// text, so a figure never clips, and the page's grid can hand the spare width to the captions instead of
// widening the figures: the column of figures then stays at the panel's right edge.
QLineEdit* makeFigure(QWidget* parent, const char* name, const QFont& font, const QString& reserve)
{
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFont(font);
    // Worked example: if the reserve "00000" measures 100 pixels and the margins are zero, the
    // edit is 112 wide. The text "123456" measuring 120 would widen it to 132.
    auto fit = [edit, reserve] {
        const QFontMetrics metrics(edit->font());
        const QMargins margins = edit->textMargins();
        // Two pixels either side are the edit's own, the rest a little air between the figures.
        const int text = std::max(metrics.horizontalAdvance(reserve), metrics.horizontalAdvance(edit->text()));
        edit->setFixedWidth(text + margins.left() + margins.right() + 12);
    };
    fit();
    // Refitted on each text change, with the edit as the connection's context so the connection
    // ends with the edit.
    QObject::connect(edit, &QLineEdit::textChanged, edit, fit);
    return edit;
}

// A colour text of the settings, or the given default when the text is none the page can read.
QColor lookColour(Configuration& control, const char* key, const char* fallback)
{
    // The fallback is parsed into colour first, and the stored text, read with the fallback as its
    // default, is then parsed over it.
    int colour = 0;
    pelm::colourFromText(QString::fromLatin1(fallback), colour);
    pelm::colourFromText(control.ReadString(Section, QString::fromLatin1(key), QString::fromLatin1(fallback)), colour);
    // The parsed number is a Windows-style colour, so it is converted before Qt can use it.
    return pelm::fromWindowsColour(colour);
}

} // namespace

// Creates every widget field of the page and lays it out. The other methods in this file
// dereference these fields without checking them, so this must run before any of them.
QWidget* TReportingLiveForm::buildAccessControlPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("AccessControlTabSheet"));
    AccessLeftPanel = new QFrame(page);
    AccessLeftPanel->setObjectName(QStringLiteral("AccessLeftPanel"));
    setBackgroundColour(AccessLeftPanel, shellwin::storedColour(PanelColour));
    AccessRightPanel = new QFrame(page);
    AccessRightPanel->setObjectName(QStringLiteral("AccessRightPanel"));
    setBackgroundColour(AccessRightPanel, shellwin::storedColour(PanelColour));
    // At most this wide, and it gives way first: the page must fit beside the settings panel even while a
    // hidden page's layout still counts the message panel in.
    AccessRightPanel->setMaximumWidth(280);
    AccessRightPanel->setMinimumWidth(1);
    // Hidden to start; LoadAccessControlLook shows it according to the settings and the settings
    // panel.
    AccessRightPanel->hide();
    QWidget* left = AccessLeftPanel;

    // Time and date start empty.
    AccessTimeLabel = makeCaption(left, "AccessTimeLabel", QString());
    AccessTimeLabel->setFont(shellwin::windowFont(40, true));
    AccessDateLabel = makeCaption(left, "AccessDateLabel", QString());
    AccessDateLabel->setFont(shellwin::windowFont(20));

    // The row of the "Available" figure; FormResize centres the two labels in it.
    auto* availableRow = new QWidget(left);
    availableRow->setObjectName(QStringLiteral("AccessAvailableRow"));
    AccessControlAvailableLabel = makeCaption(availableRow, "AccessControlAvailableLabel", QStringLiteral("Available"));
    AccessControlAvailableLabel->setFont(shellwin::windowFont(36));
    AvailableLabel = makeCaption(availableRow, "AvailableLabel", QStringLiteral("-"));
    AvailableLabel->setFont(shellwin::windowFont(36, true));
    // The row has no layout of its own, so its height is fixed here from the bold label's size
    // hint plus 8 pixels, and its labels are placed by hand.
    availableRow->setFixedHeight(AvailableLabel->sizeHint().height() + 8);
    // The window's event filter centres the labels again whenever the row takes a new width.
    availableRow->installEventFilter(this);

    // The three state pictures share one place; only one shows.
    auto* lights = new QWidget(left);
    // The three pictures are children of this fixed square, which has no layout, so all three sit
    // at its origin on top of each other.
    lights->setFixedSize(StateImageSize, StateImageSize);
    AccessControlGoImage = makePicture(lights, "AccessControlGoImage", "access-go", StateImageSize);
    AccessControlAmberImage = makePicture(lights, "AccessControlAmberImage", "access-amber", StateImageSize);
    AccessControlStopImage = makePicture(lights, "AccessControlStopImage", "access-stop", StateImageSize);
    // Amber and stop start hidden, so the go picture shows until UpdateAccessControlDisplay picks
    // a state.
    AccessControlAmberImage->hide();
    AccessControlStopImage->hide();

    LimitLabel = makeCaption(left, "LimitLabel", QStringLiteral("Limit"));
    AccessOccLimitImage = makePicture(left, "AccessOccLimitImage", "access-limit", FigureImageSize);
    const QFont figureFont = shellwin::windowFont(34, true);
    // The five-digit reserve keeps all count figures the same width up to five digits; the amber
    // limit reserves four.
    const QString counts = QStringLiteral("00000");
    AccessOccLimitEdit = makeFigure(left, "AccessOccLimitEdit", figureFont, counts);
    AccessControlAmberLimitEdit = makeFigure(left, "AccessControlAmberLimitEdit", figureFont, QStringLiteral("0000"));
    // Its place stays taken while it is hidden, so showing an amber limit moves no other figure.
    QSizePolicy amberPolicy = AccessControlAmberLimitEdit->sizePolicy();
    amberPolicy.setRetainSizeWhenHidden(true);
    AccessControlAmberLimitEdit->setSizePolicy(amberPolicy);
    AccessControlAmberLimitEdit->hide();
    OccLabel = makeCaption(left, "OccLabel", QStringLiteral("Occupancy"));
    AccessOccImage = makePicture(left, "AccessOccImage", "access-occupancy", FigureImageSize);
    AccessOccupancyEdit = makeFigure(left, "AccessOccupancyEdit", figureFont, counts);
    EntryLabel = makeCaption(left, "EntryLabel", QStringLiteral("Entry"));
    PersonInImage = makePicture(left, "PersonInImage", "access-person", FigureImageSize);
    AccessInCountEdit = makeFigure(left, "AccessInCountEdit", figureFont, counts);
    ExitLabel = makeCaption(left, "ExitLabel", QStringLiteral("Exit"));
    PersonOutImage = makePicture(left, "PersonOutImage", "access-person", FigureImageSize);
    AccessOutCountEdit = makeFigure(left, "AccessOutCountEdit", figureFont, counts);
    AccessLastUpdatedLabel = makeCaption(left, "AccessLastUpdatedLabel", QStringLiteral("Last activity"));
    ClockImage = makePicture(left, "ClockImage", "access-clock", FigureImageSize);
    // The reserve matches the "ddd hh:nn:ss" text that UpdateAccessControlDisplay writes. The text
    // is then cleared so nothing shows before the first update, while the width stays at the
    // reserve.
    LastUpdateEdit = makeFigure(left, "LastUpdateEdit", shellwin::windowFont(22, true), QStringLiteral("Wed 00:00:00"));
    LastUpdateEdit->setText(QString());
    EntryControlConfigImage = makePicture(left, "EntryControlConfigImage", "gear", 32);
    // Only the widgets that open a dialog show the pointing hand.
    for (QWidget* clickable :
        std::initializer_list<QWidget*> { AccessOccLimitImage, OccLabel, LimitLabel, AccessOccLimitEdit,
            AccessControlAmberLimitEdit, AccessOccImage, AccessOccupancyEdit, EntryControlConfigImage })
        clickable->setCursor(Qt::PointingHandCursor);
    // One filter serves all four limit widgets, so a click on any of them opens the limit dialog.
    auto* limitClick = new ClickFilter(this, [this] { AccessOccLimitImageClick(); });
    for (QWidget* widget : std::initializer_list<QWidget*> {
             LimitLabel, AccessOccLimitImage, AccessOccLimitEdit, AccessControlAmberLimitEdit })
        widget->installEventFilter(limitClick);
    // Picture, caption and figure of the occupancy row all open the reset dialog.
    auto* resetClick = new ClickFilter(this, [this] { AccessOccImageClick(); });
    for (QWidget* widget : std::initializer_list<QWidget*> { AccessOccImage, OccLabel, AccessOccupancyEdit })
        widget->installEventFilter(resetClick);
    EntryControlConfigImage->installEventFilter(new ClickFilter(this, [this] { EntryControlConfigImageClick(); }));

    // Picture, caption, the amber limit (first row only) and the figure. The amber limit sits between the
    // limit's caption and the limit, so the other captions may run on over its place: the longest caption then
    // costs no width of its own beside the figures. The captions take the spare width, so the figures keep to
    // the right edge.
    auto* figures = new QGridLayout;
    figures->setHorizontalSpacing(10);
    figures->setVerticalSpacing(6);
    const std::tuple<QLabel*, QLabel*, QLineEdit*> rows[] = {
        { LimitLabel, AccessOccLimitImage, AccessOccLimitEdit },
        { OccLabel, AccessOccImage, AccessOccupancyEdit },
        { EntryLabel, PersonInImage, AccessInCountEdit },
        { ExitLabel, PersonOutImage, AccessOutCountEdit },
        { AccessLastUpdatedLabel, ClockImage, LastUpdateEdit },
    };
    int row = 0;
    for (const auto& [caption, picture, value] : rows) {
        figures->addWidget(picture, row, 0);
        // Columns are 0 picture, 1 caption, 2 amber limit and 3 figure. Row 0's caption spans one
        // column; rows 1 to 4 span columns 1 and 2.
        figures->addWidget(caption, row, 1, 1, row == 0 ? 1 : 2);
        figures->addWidget(value, row, 3, Qt::AlignRight);
        ++row;
    }
    figures->addWidget(AccessControlAmberLimitEdit, 0, 2, Qt::AlignRight);
    // Only the caption column stretches.
    figures->setColumnStretch(1, 1);

    auto* clock = new QVBoxLayout;
    clock->addWidget(AccessTimeLabel, 0, Qt::AlignHCenter);
    clock->addWidget(AccessDateLabel, 0, Qt::AlignHCenter);
    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    body->addWidget(lights, 0, Qt::AlignVCenter);
    // The figures take the spare width and the lights keep their fixed square.
    body->addLayout(figures, 1);
    auto* cog = new QHBoxLayout;
    // The stretch pushes the cog to the right edge.
    cog->addStretch();
    cog->addWidget(EntryControlConfigImage);

    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(24, 16, 24, 12);
    inner->addLayout(body);
    inner->addLayout(cog);
    auto* column = new QVBoxLayout(AccessLeftPanel);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    column->addLayout(clock);
    // Equal stretches above and below centre the Available row vertically between the clock and
    // the figures.
    column->addStretch(1);
    column->addWidget(availableRow);
    column->addStretch(1);
    column->addLayout(inner);

    // The right panel: the welcome message in its frame, the logo below.
    Shape1 = new QFrame(AccessRightPanel);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFrameShape(QFrame::Box);
    Shape1->setLineWidth(2);
    AccessControlMessageRichEdit = new QTextEdit(Shape1);
    AccessControlMessageRichEdit->setObjectName(QStringLiteral("AccessControlMessageRichEdit"));
    AccessControlMessageRichEdit->setReadOnly(true);
    AccessControlMessageRichEdit->setFrameShape(QFrame::NoFrame);
    AccessControlMessageRichEdit->setFocusPolicy(Qt::NoFocus);
    AccessControlMessageRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AccessControlMessageRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* frame = new QVBoxLayout(Shape1);
    frame->setContentsMargins(8, 8, 8, 8);
    frame->addWidget(AccessControlMessageRichEdit);
    AccessControlLogoImage = new QLabel(AccessRightPanel);
    AccessControlLogoImage->setObjectName(QStringLiteral("AccessControlLogoImage"));
    AccessControlLogoImage->setAlignment(Qt::AlignCenter);
    // The logo never takes more than 160 pixels of height; the message frame, stretched by 1,
    // takes the rest.
    AccessControlLogoImage->setMaximumHeight(160);
    auto* right = new QVBoxLayout(AccessRightPanel);
    right->setContentsMargins(14, 14, 14, 14);
    right->addWidget(Shape1, 1);
    right->addWidget(AccessControlLogoImage);

    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The left panel takes all spare width; the right panel keeps its natural width, up to its 280
    // maximum.
    layout->addWidget(AccessLeftPanel, 1);
    layout->addWidget(AccessRightPanel);
    return page;
}

// Writes the figures, chooses the light from occupancy against the site limits, and switches the
// relays and plays the alarm only when the light changes. Entry and exit are shown no lower than
// 0; occupancy is shown as given.
void TReportingLiveForm::UpdateAccessControlDisplay(int32_t occupancy, int32_t in, int32_t out, double latest)
{
    AccessOccLimitEdit->setText(QString::number(SiteOccupancyLimit));
    AccessControlAmberLimitEdit->setText(QString::number(SiteAmberLimit));
    AccessControlAmberLimitEdit->setVisible(SiteAmberLimit != 0);
    // latest is a date-time number, shown as weekday and time.
    LastUpdateEdit->setText(pelm::DateTime(latest).format(QStringLiteral("ddd hh:nn:ss")));
    AccessOccupancyEdit->setText(QString::number(occupancy));
    AccessInCountEdit->setText(QString::number(std::max(in, 0)));
    AccessOutCountEdit->setText(QString::number(std::max(out, 0)));
    // Worked example: with a limit of 50, occupancy 20 shows 30 and occupancy 53 shows 0. The
    // subtraction is done in 64 bits so a negative occupancy cannot overflow.
    AvailableLabel->setText(QString::number(std::max<qint64>(qint64(SiteOccupancyLimit) - occupancy, 0)));
    // Called after the texts change, because a new Available figure has a new width and its row
    // must be centred again.
    FormResize();

    // A limit of 0, no limit stored for the site, is RED at once: the door stays shut until one is set.
    QString state;
    // Worked example with limit 50 and amber 40: occupancy 50 or more is RED, 40 to 49 is AMBER,
    // and below 40 is GREEN. An amber limit of 0 gives no AMBER, and an amber limit at or above
    // the limit is never reached before RED.
    if (occupancy >= SiteOccupancyLimit) {
        state = QStringLiteral("RED");
        AccessControlGoImage->hide();
        AccessControlStopImage->show();
        AccessControlAmberImage->hide();
    } else {
        AccessControlStopImage->hide();
        if (SiteAmberLimit > 0 && occupancy >= SiteAmberLimit) {
            state = QStringLiteral("AMBER");
            AccessControlGoImage->hide();
            AccessControlAmberImage->show();
        } else {
            state = QStringLiteral("GREEN");
            AccessControlGoImage->show();
            AccessControlAmberImage->hide();
        }
    }
    if (state != LightState) {
        // Taken before the relays are switched: their requests pump messages, and a tick asked for
        // meanwhile must already see the new state.
        const QString previous = LightState;
        LightState = state;
        QString ignored;
        // Failures are not handled here; noteRelayOutcome has already written them to the message
        // log.
        SwitchAccessControlRelays(state, ignored);
        if (state == QLatin1String("RED") && previous != state)
            playAlarm();
    }
    LightState = state;
}

// Nothing happens if the sound file is absent from the program folder. The player is created on
// first use and reused after that.
void TReportingLiveForm::playAlarm()
{
    const QString file = pelm::joinPath(pelm::programFolder(), AlarmFile);
    if (!QFile::exists(file))
        return;
    if (!m_alarm)
        m_alarm = AlarmPlayer::Create();
    m_alarm->Play(file);
}

// Rereads both relays' settings at every call, so saved changes apply at the next switch. Returns
// false when any relay has an unusable address or fails to switch. errorText is only written on a
// switching failure, and holds the last failing relay's text.
bool TReportingLiveForm::SwitchAccessControlRelays(const QString& lightState, QString& errorText)
{
    {
        // The scope closes the settings before any relay request is made.
        Configuration control(ApplicationType, pelm::programFolder());
        Relay1Address = control.ReadString(Section, QStringLiteral("WebRelay1IP"), QString());
        Relay1Type = control.ReadString(Section, QStringLiteral("WebRelay1RelayType"), QStringLiteral("O"));
        Relay1Trigger = control.ReadString(Section, QStringLiteral("WebRelay1TriggerType"), QStringLiteral("RED"));
        Relay1Number = control.ReadInteger(Section, QStringLiteral("WebRelay1RelayNumber"), 1);
        Relay2Address = control.ReadString(Section, QStringLiteral("WebRelay2IP"), QString());
        Relay2Type = control.ReadString(Section, QStringLiteral("WebRelay2RelayType"), QStringLiteral("O"));
        Relay2Trigger = control.ReadString(Section, QStringLiteral("WebRelay2TriggerType"), QStringLiteral("RED"));
        Relay2Number = control.ReadInteger(Section, QStringLiteral("WebRelay2RelayNumber"), 1);
        // A file that cannot be read leaves no relay to switch: said once, until it reads again.
        if (control.ReadProblem() != m_controlReadProblem && !control.ReadProblem().isEmpty())
            pelm::addToMessageLog(pelm::settingsReadProblemText(control));
        // Stored even when empty, so a later failure after a good read is logged again. For
        // example: failure A is logged, a good read clears it, and failure A comes back and is
        // logged once more.
        m_controlReadProblem = control.ReadProblem();
    }
    // which is 1 or 2; which - 1 indexes m_relayFailedAddress.
    struct Relay {
        int which;
        WebRelayConfigClass config;
    };
    std::vector<Relay> relays;
    bool result = true;
    // Checks one relay's settings and queues it for switching only if it can be switched.
    auto takePart = [&](int which, const QString& stored, const QString& type, const QString& trigger, int32_t number) {
        // Blanks around an address are a slip of the keyboard, not another box.
        const QString address = stored.trimmed();
        if (address.isEmpty() || address == QLatin1String("0.0.0.0")) {
            // No relay: nothing to switch, and nothing failing any more.
            m_relayFailedAddress[which - 1].clear();
            return;
        }
        // A relay type other than "O" or "C" is skipped with no log and no change to its failure
        // state.
        if (type != QLatin1String("O") && type != QLatin1String("C"))
            return;
        if (!WebRelayManagerClass::IsUsableAddress(address)) {
            // Never switched at all: the operator must hear it, or the door stays open at the limit.
            result = false;
            noteRelayOutcome(which, address,
                shellwin::translate(14057,
                    "this is not an IP address a relay box can be reached at (four numbers from 0 to 255 separated "
                    "by dots). Correct it in the access control settings."));
            return;
        }
        WebRelayConfigClass relay;
        relay.IPAddress = address;
        // "O" means normally open and "C" normally closed.
        relay.NormallyOpen = type == QLatin1String("O");
        relay.RelayNumber = number;
        relay.TriggerType = trigger;
        relays.push_back({ which, relay });
    };
    takePart(1, Relay1Address, Relay1Type, Relay1Trigger, Relay1Number);
    takePart(2, Relay2Address, Relay2Type, Relay2Trigger, Relay2Number);

    for (const Relay& relay : relays) {
        // A fresh manager per relay, aimed at that relay's address and the form's RelayPort.
        WebRelayManagerClass manager;
        manager.SetIPAddress(relay.config.IPAddress);
        manager.SetPort(RelayPort);
        QString outText;
        const bool switched
            = manager.SetRelayState(relay.config.RelayNumber, relay.config.StateFor(lightState), 0, outText);
        if (!switched) {
            result = false;
            errorText = outText;
        }
        // Every queued relay reports its outcome; an empty problem marks success.
        noteRelayOutcome(relay.which, relay.config.IPAddress, switched ? QString() : outText);
    }
    return result;
}

// m_relayFailedAddress holds, per relay, the address of the last logged failure, or is empty while
// the relay works. Trace: relay 1 at A fails and is logged; it fails at A again and nothing is
// logged; it then switches, so "switched again" is logged and the entry is cleared.
void TReportingLiveForm::noteRelayOutcome(int which, const QString& address, const QString& problem)
{
    QString& failedAt = m_relayFailedAddress[which - 1];
    if (problem.isEmpty()) {
        if (!failedAt.isEmpty())
            pelm::addToMessageLog(shellwin::translateFilled(
                14058, QStringLiteral("Web relay {0} at {1} is switched again."), { QString::number(which), address }));
        failedAt.clear();
        return;
    }
    // A box that stays out of reach fails at every change of the light; it is said once, until it works
    // again or another address is set.
    if (failedAt == address)
        return;
    failedAt = address;
    pelm::addToMessageLog(
        shellwin::translateFilled(14056, QStringLiteral("Web relay {0} at \"{1}\" could not be switched: {2}"),
            { QString::number(which), address, problem }));
}

// Applies the page's colours, caption texts, pictures and welcome message from the settings, and
// also the captions of the limit and reset dialogs when they exist. Each fallback is a colour text
// that pelm::colourFromText reads.
void TReportingLiveForm::LoadAccessControlLook()
{
    Configuration control(ApplicationType, pelm::programFolder());
    const QColor panel = lookColour(control, "AccessControlPanelColour", "$0039322F");
    // The figure edits have no frame, so they are given the panel colour to blend into it.
    for (QWidget* widget : std::initializer_list<QWidget*> { AccessLeftPanel, AccessOccLimitEdit,
             AccessControlAmberLimitEdit, AccessOccupancyEdit, AccessInCountEdit, AccessOutCountEdit, LastUpdateEdit,
             AccessRightPanel, Shape1, AccessControlMessageRichEdit })
        setBackgroundColour(widget, panel);
    // The Available figure takes the highlight colour; its caption takes the plain text colour
    // below.
    setFontColour(AvailableLabel, lookColour(control, "AccessControlTextHighlightColour", "clAqua"));
    setFontColour(AccessOccLimitEdit, lookColour(control, "AccessControlLimitColour", "$000000E6"));
    setFontColour(AccessControlAmberLimitEdit, lookColour(control, "AccessControlAmberLimitColour", "$000080FF"));
    const QColor text = lookColour(control, "AccessControlTextColour", "clWhite");
    for (QWidget* widget : std::initializer_list<QWidget*> { AccessControlAvailableLabel, LimitLabel, OccLabel,
             EntryLabel, ExitLabel, AccessOccupancyEdit, AccessInCountEdit, AccessOutCountEdit, LastUpdateEdit,
             AccessLastUpdatedLabel, AccessTimeLabel, AccessDateLabel })
        setFontColour(widget, text);

    // A text stored in the settings replaces the translated default.
    auto readText = [&control](const char* key, int code, const char* english) {
        return control.ReadString(Section, QString::fromLatin1(key), translate(code, english));
    };
    AccessControlAvailableLabel->setText(readText("AccessControlAvailableText", 6725, "Available"));
    LimitLabel->setText(readText("AccessControlLimitText", 6726, "Limit"));
    OccLabel->setText(readText("AccessControlOccupancyText", 6429, "Occupancy"));
    EntryLabel->setText(readText("AccessControlEntryText", 6727, "Entry"));
    ExitLabel->setText(readText("AccessControlExitText", 6728, "Exit"));
    AccessLastUpdatedLabel->setText(readText("AccessControlLastActivityText", 6729, "Last activity"));
    const QString limitCaption = readText("AccessControlOccLimitLabel", 6730, "Occupancy Limit");
    const QString okText = readText("AccessControlOkButton", 5904, "OK");
    const QString cancelText = readText("AccessControlCancelButton", 5905, "Cancel");
    const QString resetCaption = readText("AccessControlResetOccLabel", 6731, "Reset Occupancy");
    const QString amberCaption = readText("AccessControlOccAmberLimitLabel", 6762, "Amber   Limit");
    if (OccLimitForm) {
        OccLimitForm->OccLimitLabel->setText(limitCaption);
        OccLimitForm->OkButton->setText(okText);
        OccLimitForm->CancelButton->setText(cancelText);
    }
    if (OccResetForm) {
        OccResetForm->ResetOccLabel->setText(resetCaption);
        OccResetForm->OkButton->setText(okText);
        OccResetForm->CancelButton->setText(cancelText);
    }
    if (OccLimitForm)
        OccLimitForm->AmberLimitLabel->setText(amberCaption);

    // Each settings key names a picture file for one or more labels; the person picture serves
    // both the entry and exit rows.
    const std::pair<const char*, std::vector<QLabel*>> pictures[] = {
        { "AccessControlGoImage", { AccessControlGoImage } },
        { "AccessControlStopImage", { AccessControlStopImage } },
        { "AccessControlAmberImage", { AccessControlAmberImage } },
        { "AccessControlLimitImage", { AccessOccLimitImage } },
        { "AccessControlOccupancyImage", { AccessOccImage } },
        { "AccessControlPersonImage", { PersonInImage, PersonOutImage } },
        { "AccessControlClockImage", { ClockImage } },
    };
    auto loadPicture = [](const QString& path, const std::vector<QLabel*>& labels) {
        QPixmap picture;
        // A missing or unreadable file leaves the picture shown as it was.
        if (path.isEmpty() || !QFile::exists(path) || !picture.load(path))
            return;
        for (QLabel* label : labels)
            label->setPixmap(picture);
    };
    for (const auto& [key, labels] : pictures)
        loadPicture(control.ReadString(Section, QString::fromLatin1(key), QString()), labels);

    // Only the exact text "Y", which is also the default, shows the message; any other text hides
    // it.
    ShowWelcomeMessage = control.ReadString(Section, QStringLiteral("AccessControlShowMessage"), QStringLiteral("Y"))
        == QLatin1String("Y");
    // The panel stays hidden while the settings panel is open, whatever the setting says.
    AccessRightPanel->setVisible(ShowWelcomeMessage && !SettingsPanelOpen());
    QString message
        = control.ReadString(Section, QStringLiteral("AccessControlMessage"), defaultAccessControlMessage());
    // CRLF is replaced before a lone CR, so "a\r\nb" becomes one line break, not two.
    message.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QColor messageColour = lookColour(control, "AccessControlMessageFontColour", "clCream");
    const int size = control.ReadInteger(Section, QStringLiteral("AccessControlMessageFontSize"), 27);
    // Worked example: a stored 0 becomes 1 and 1000 becomes 400.
    QFont font = shellwin::windowFont(std::clamp(size, 1, 400));
    AccessControlMessageRichEdit->setFont(font);
    setFontColour(AccessControlMessageRichEdit, messageColour);
    AccessControlMessageRichEdit->setPlainText(message);
    // Each line centred; Hebrew and Arabic lines take their right-to-left direction from their letters.
    QTextCursor cursor(AccessControlMessageRichEdit->document());
    // The centring is merged into every block, since setPlainText leaves the default alignment.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    // The logo follows the same rule: a missing file keeps the current picture.
    loadPicture(
        control.ReadString(Section, QStringLiteral("AccessControlLogo"), QString()), { AccessControlLogoImage });
}

// Runs the live tick handler now and restarts the timer, so the next timed tick comes a full
// interval later instead of close after this one.
void TReportingLiveForm::immediateLiveTick()
{
    LiveTabTimer->stop();
    LiveTabTimerTimer();
    LiveTabTimer->start();
}

void TReportingLiveForm::AccessOccLimitImageClick()
{
    // Works only with the file-store handler, an existing limit dialog and a selected site;
    // otherwise the click does nothing.
    if (HandlerKind != StorageFactory::FileStore || !OccLimitForm)
        return;
    const DBSitesClass* site = SelectedSite();
    if (!site)
        return;
    OccLimitForm->Setup(site->SiteID, QStringLiteral("X"), site->DisplayName, SiteOccupancyLimit, SiteAmberLimit);
    if (pelm::runModal(OccLimitForm) != QDialog::Accepted)
        return;
    // After acceptance the figures are redrawn from SiteOccupancyLimit and SiteAmberLimit, and the
    // tick runs at once.
    AccessOccLimitEdit->setText(QString::number(SiteOccupancyLimit));
    AccessControlAmberLimitEdit->setText(QString::number(SiteAmberLimit));
    AccessControlAmberLimitEdit->setVisible(SiteAmberLimit != 0);
    immediateLiveTick();
}

void TReportingLiveForm::AccessOccImageClick()
{
    // Has the same conditions as the limit click, with the reset dialog.
    if (HandlerKind != StorageFactory::FileStore || !OccResetForm)
        return;
    const DBSitesClass* selected = SelectedSite();
    if (!selected)
        return;
    // A copy: the list may be refilled while the dialog runs.
    const DBSitesClass site = *selected;
    int32_t value = 0;
    OccResetForm->Setup(site.SiteID, QStringLiteral("X"), site.DisplayName, value);
    if (pelm::runModal(OccResetForm) != QDialog::Accepted)
        return;
    // With a file store present, the site's occupancy is reset to value. Without one only the tick
    // runs.
    if (FileHandler* store = fileStore()) {
        QString locationName;
        store->ResetRealTimeOccupancy(
            QStringLiteral("S"), QString(), site.SiteID, QString(), QString(), value, locationName);
    }
    immediateLiveTick();
}

void TReportingLiveForm::EntryControlConfigImageClick()
{
    // The dialog loads the current settings before it shows.
    if (!AccessControlConfigForm)
        return;
    AccessControlConfigForm->LoadSettings();
    if (pelm::runModal(AccessControlConfigForm) != QDialog::Accepted)
        return;
    // On acceptance the look is applied again and the current light is sent to the relays once
    // more, so changed relay settings act without waiting for the light to change.
    LoadAccessControlLook();
    QString ignored;
    SwitchAccessControlRelays(LightState, ignored);
}

// Sets the captions from translations alone, ignoring texts stored in the settings. The Available
// caption and the amber limit caption are left as they are.
void TReportingLiveForm::applyAccessControlLanguage()
{
    const std::tuple<QLabel*, int, const char*> texts[] = {
        { LimitLabel, 6726, "Limit" },
        { OccLabel, 6429, "Occupancy" },
        { EntryLabel, 6727, "Entry" },
        { ExitLabel, 6728, "Exit" },
        { AccessLastUpdatedLabel, 6729, "Last activity" },
    };
    for (const auto& [label, code, english] : texts)
        label->setText(translate(code, english));
    if (OccLimitForm) {
        OccLimitForm->OccLimitLabel->setText(translate(6730, "Occupancy Limit"));
        OccLimitForm->OkButton->setText(translate(5904, "OK"));
        OccLimitForm->CancelButton->setText(translate(5905, "Cancel"));
    }
    if (OccResetForm) {
        OccResetForm->ResetOccLabel->setText(translate(6731, "Reset Occupancy"));
        OccResetForm->OkButton->setText(translate(5904, "OK"));
        OccResetForm->CancelButton->setText(translate(5905, "Cancel"));
    }
}
