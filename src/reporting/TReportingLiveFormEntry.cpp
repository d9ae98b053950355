// The entry-control page of the live reports window: a site's occupancy from the device totals of the site
// model with the in and out factors, the site's maximum occupancy and a manual reset, and a red and green
// traffic light made of relay 1 (green) and relay 2 (red) of up to two web relay boxes.
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "reporting/ShapeWidget.h"
#include "reporting/TOccupancyFactoringForm.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/TWebRelayConfigForm.h"
#include "reporting/WebRelayConfigClass.h"
#include "reporting/WebRelayManagerClass.h"
#include "ui/ShellLook.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

// The configuration section that holds the two relay captions, their hours and the in and out
// occupancy factors.
const QString Section = QStringLiteral("Reporting");
// The address caption shown until a stored caption or the address dialog replaces it; it is also
// the default when the configuration holds no caption.
const QString DesignAddress = QStringLiteral("000.000.000.000");
// The hours caption shown until a stored one or the address dialog replaces it.
const QString DesignHours = QStringLiteral("00:00-00:00");

// Colours of the light, as stored colour numbers (blue-green-red).
constexpr int FrameColour = 5460819;
// Each lamp has a bright shade for lit and a dark shade for unlit; ShowTrafficLightState picks one
// per lamp from the relay it reads.
constexpr int BrightGreen = 38144;
constexpr int DarkGreen = 6656;
constexpr int BrightRed = 240;
constexpr int DarkRed = 55;
constexpr int Grey = 8421504;
// The size of a GO, STOP, ERROR or OFF word; ShowTrafficLightState sets it again after an error
// has shrunk the font.
constexpr int MessagePointSize = 72;
// The size used by showTrafficLightError, whose text is "Error" followed by a reason on further
// lines.
constexpr int ErrorPointSize = 10;
// Both lamps get this fixed square size, so the frame's size follows from it and the frame's
// margins.
constexpr int LampSize = 140;

using shellwin::translate;

// Creates a label owned by parent and gives it an object name; the parent deletes it.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Copies the widget's palette and changes only the text role, so the widget's other colours stay
// as they were.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The light's message: a word such as "GO" is drawn smaller when the page is too narrow for it at its
// size (beside the settings panel); a reason over several lines wraps as a label does.
class MessageLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Shrinks the font in proportion to the shortfall: with a 96 px font, text needing 600 px and
    // a 300 px area, the word is drawn at 96 × 300 / 600 = 48 px. Empty text, text with a line
    // break and text that already fits go to the normal label painting, which wraps.
    void paintEvent(QPaintEvent* event) override
    {
        const QString shown = text();
        const QRect area = contentsRect();
        const int needed = fontMetrics().horizontalAdvance(shown);
        if (shown.contains(QLatin1Char('\n')) || needed <= area.width() || needed <= 0) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        QFont smaller = font();
        smaller.setPixelSize(std::max(1, int(QFontInfo(font()).pixelSize() * double(area.width()) / needed)));
        painter.setFont(smaller);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, int(alignment()), shown);
    }
};

// The up and down arrows of the maximum occupancy, beside the edit that shows the number. A step asks
// the page first, with the value it would give; only an allowed step moves the position.
class UpDownArrows final : public QSpinBox {
public:
    // The spin box's own edit is hidden, leaving only its arrows; the number is shown and typed in
    // EditEntryControlMaxOccEdit.
    explicit UpDownArrows(QWidget* parent)
        : QSpinBox(parent)
    {
        lineEdit()->hide();
        setFixedWidth(22);
    }

    // Called before each step with the value it would give; setting allowChange to false keeps the
    // arrows where they are.
    std::function<void(bool& allowChange, int newValue)> OnChanging;

    // The sum is taken in 64 bits so a large step cannot overflow int. It is capped at maximum but
    // not at minimum, so a step down from 0 reaches OnChanging as -1, and the page refuses it. At
    // the maximum of 100000 a step up gives the same value and returns before OnChanging is asked.
    void stepBy(int steps) override
    {
        const qint64 wanted = qint64(value()) + qint64(steps) * singleStep();
        const int newValue = int(std::clamp<qint64>(wanted, std::numeric_limits<int>::min(), maximum()));
        if (newValue == value())
            return;
        bool allow = true;
        if (OnChanging)
            OnChanging(allow, newValue);
        if (allow)
            setValue(newValue);
    }
};

// Hands mouse presses and clicks of a label or picture to the page, after the event has finished on the
// widget: what they start may open a modal dialog or wait for a relay box.
class MouseWatcher final : public QObject {
public:
    // Press acts on any button as it goes down; Click acts on a left-button release inside the
    // widget.
    enum class On { Press, Click };
    MouseWatcher(QObject* parent, On on, std::function<void(Qt::MouseButton, Qt::KeyboardModifiers)> handler)
        : QObject(parent)
        , m_on(on)
        , m_handler(std::move(handler))
    {
    }

protected:
    // A press is passed on to the widget as well (false is returned); a click's release is
    // consumed. Any other event, a release of another button, or a release outside the widget is
    // left untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type wanted = m_on == On::Press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        if (event->type() != wanted)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget
            || (m_on == On::Click
                && (mouse->button() != Qt::LeftButton || !widget->rect().contains(mouse->position().toPoint()))))
            return false;
        const Qt::MouseButton button = mouse->button();
        const Qt::KeyboardModifiers keys = mouse->modifiers();
        // The handler runs on the next event-loop pass with the parent as context, so it is
        // dropped if the parent is destroyed first.
        QTimer::singleShot(0, parent(), [handler = m_handler, button, keys] { handler(button, keys); });
        return m_on == On::Click;
    }

private:
    On m_on;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers)> m_handler;
};

// Calls its handler on every key release that is not an auto-repeat, in any object it watches, and
// never consumes the event.
class KeyUpWatcher final : public QObject {
public:
    KeyUpWatcher(QObject* parent, std::function<void()> handler)
        : QObject(parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            m_handler();
        return false;
    }

private:
    std::function<void()> m_handler;
};

// A relay caption, "address", "address-O" or "address-C": the box it names when the address passes the
// address test and the type letter is O or C in either case.
bool relayFromCaption(const QString& caption, WebRelayConfigClass& relay)
{
    // With no dash the whole caption is the address and the box is taken as normally open. Given
    // an address followed by "-c", the letter becomes "C" and the box is normally closed. Only the
    // first letter after the dash counts, so "-Open" reads as O; a caption ending in a bare dash
    // has an empty type and is refused.
    QString address = caption;
    QString type = QStringLiteral("O");
    const qsizetype dash = caption.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        address = caption.left(dash);
        type = caption.mid(dash + 1, 1).toUpper();
    }
    if (!IsIPAddress(address) || (type != QLatin1String("O") && type != QLatin1String("C")))
        return false;
    relay.IPAddress = address;
    relay.NormallyOpen = type == QLatin1String("O");
    // Relay number and trigger type are fixed here whatever the caption says; the callers in this
    // document read only the address and NormallyOpen.
    relay.RelayNumber = 1;
    relay.TriggerType = QStringLiteral("RED");
    return true;
}

// A lamp shines when its relay is energised on a normally-open box, or released on a normally-closed one.
bool lampLit(int32_t relayState, bool normallyOpen) { return normallyOpen ? relayState != 0 : relayState == 0; }

// A total times its factor, rounded half up. The factor is taken with the exact value of its 32-bit
// float, so 10 × 0.95 is 9.4999999 and rounds to 9.
qint64 factored(qint64 total, float factor) { return qint64(std::trunc(double(total) * double(factor) + 0.5)); }

// Whether the page's timer should run again after a tick or a switch by hand: the operator may have
// closed the window, left the page or untied the automatic mode while a box answered.
bool entryTimerWanted(const TReportingLiveForm& form)
{
    // All three must hold: the window is shown, the entry-control page is the active one, and the
    // automatic box is ticked.
    return form.isVisible() && form.ActivePage() == TReportingLiveForm::EntryControlPage
        && form.EntryControlAutomaticCheckBox->isChecked();
}

} // namespace

// Builds the page and fills the form's entry-control member pointers. Every widget is owned by the
// returned page, which has no parent until the caller places it.
QWidget* TReportingLiveForm::buildEntryControlPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("EntryControlTabSheet"));

    EntryControlPrimaryTitleLabel = makeLabel(page, "EntryControlPrimaryTitleLabel", QStringLiteral("Entry Control"));
    EntryControlPrimaryTitleLabel->setFont(shellwin::windowFont(30, true));
    setTextColour(EntryControlPrimaryTitleLabel, shellwin::storedColour(3748399));
    EntryControlSecondaryTitleLabel = makeLabel(page, "EntryControlSecondaryTitleLabel", QStringLiteral("Location"));
    EntryControlSecondaryTitleLabel->setFont(shellwin::windowFont(20));
    setTextColour(EntryControlSecondaryTitleLabel, QColor(0x60, 0x60, 0x60));
    // The logo; a press with Shift held opens the occupancy factoring dialog through
    // Image2MouseDown.
    Image2 = makeLabel(page, "Image2");
    Image2->setFixedSize(64, 64);
    Image2->setPixmap(pelm::shellPicture(QStringLiteral("logo"), QSize(64, 64)));

    // The light: a dark frame with the red lamp above the green one.
    TrafficLightShape = new ShapeWidget(ShapeWidget::Kind::RoundRectangle, shellwin::storedColour(FrameColour), page);
    // The frame is the parent of both lamps, so hiding it hides the lamps with it.
    TrafficLightShape->setObjectName(QStringLiteral("TrafficLightShape"));
    EntryControlRedShape
        = new ShapeWidget(ShapeWidget::Kind::Circle, shellwin::storedColour(BrightRed), TrafficLightShape);
    EntryControlRedShape->setObjectName(QStringLiteral("EntryControlRedShape"));
    EntryControlGreenShape
        = new ShapeWidget(ShapeWidget::Kind::Circle, shellwin::storedColour(DarkGreen), TrafficLightShape);
    EntryControlGreenShape->setObjectName(QStringLiteral("EntryControlGreenShape"));
    // Both lamps show a hand cursor, because a click on a lamp switches the light.
    for (ShapeWidget* lamp : { EntryControlRedShape, EntryControlGreenShape }) {
        lamp->setFixedSize(LampSize, LampSize);
        lamp->setCursor(Qt::PointingHandCursor);
    }
    // Wraps a member handler so it runs on a later event-loop pass with the form as context: the
    // shape's mouse handling finishes before a relay box is contacted, and the call is dropped if
    // the form is gone.
    auto later = [this](auto handler) {
        return [this, handler](Qt::MouseButton button, Qt::KeyboardModifiers keys) {
            QTimer::singleShot(0, this, [this, handler, button, keys] { (this->*handler)(button, keys); });
        };
    };
    // A press on the red lamp asks for red; a press on the green lamp asks for green.
    EntryControlRedShape->OnMouseDown = later(&TReportingLiveForm::EntryControlRedShapeMouseDown);
    EntryControlGreenShape->OnMouseDown = later(&TReportingLiveForm::EntryControlGreenShapeMouseDown);
    // The red lamp is added first, so it sits above the green one.
    auto* lamps = new QVBoxLayout(TrafficLightShape);
    lamps->setContentsMargins(16, 16, 16, 16);
    lamps->setSpacing(16);
    lamps->addWidget(EntryControlRedShape);
    lamps->addWidget(EntryControlGreenShape);
    // A light that cannot be read is hidden; the page keeps its place.
    QSizePolicy keepPlace = TrafficLightShape->sizePolicy();
    // ShowTrafficLightState hides the light when box 1 cannot be read; keeping its size stops the
    // message and figures from moving.
    keepPlace.setRetainSizeWhenHidden(true);
    TrafficLightShape->setSizePolicy(keepPlace);

    // The message label shrinks a word that is too wide, see MessageLabel.
    EntryControlEntryMsgLabel = new MessageLabel(page);
    EntryControlEntryMsgLabel->setObjectName(QStringLiteral("EntryControlEntryMsgLabel"));
    EntryControlEntryMsgLabel->setAlignment(Qt::AlignCenter);
    EntryControlEntryMsgLabel->setWordWrap(true);
    // Gives way before the figures do: the page must fit beside the settings panel.
    EntryControlEntryMsgLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Under the ignored width policy this minimum is the only floor on the message's width.
    EntryControlEntryMsgLabel->setMinimumWidth(120);
    QFont message = shellwin::windowFont();
    // The 72-point size is the one ShowTrafficLightState puts back after an error.
    message.setPointSize(MessagePointSize);
    EntryControlEntryMsgLabel->setFont(message);

    // The two boxes: address and operating hours, each a click away from the address dialog.
    TrafficLight1IPLabel = makeLabel(page, "TrafficLight1IPLabel", DesignAddress);
    // The hours label of box 1; the address and hours labels of box 2 follow.
    TrafficLight1TimesLabel = makeLabel(page, "TrafficLight1TimesLabel", DesignHours);
    TrafficLight2IPLabel = makeLabel(page, "TrafficLight2IPLabel", DesignAddress);
    TrafficLight2TimesLabel = makeLabel(page, "TrafficLight2TimesLabel", DesignHours);
    // One watcher per box, shared by its address and hours labels, so a click on either label
    // opens the same dialog for that box.
    auto* light1 = new MouseWatcher(this, MouseWatcher::On::Click, [this](auto, auto) { TrafficLight1IPLabelClick(); });
    auto* light2 = new MouseWatcher(this, MouseWatcher::On::Click, [this](auto, auto) { TrafficLight2IPLabelClick(); });
    for (QLabel* label : { TrafficLight1IPLabel, TrafficLight1TimesLabel })
        label->installEventFilter(light1);
    for (QLabel* label : { TrafficLight2IPLabel, TrafficLight2TimesLabel })
        label->installEventFilter(light2);
    for (QLabel* label :
        { TrafficLight1IPLabel, TrafficLight1TimesLabel, TrafficLight2IPLabel, TrafficLight2TimesLabel }) {
        label->setCursor(Qt::PointingHandCursor);
        setTextColour(label, QColor(0x40, 0x40, 0x40));
    }
    // A press watcher passes the real button and modifiers on, which Image2MouseDown needs to test
    // Shift.
    Image2->installEventFilter(new MouseWatcher(this, MouseWatcher::On::Press,
        [this](Qt::MouseButton button, Qt::KeyboardModifiers keys) { Image2MouseDown(button, keys); }));

    // The figures.
    QFont caption = shellwin::windowFont(16);
    OccupancyValueMsg1Label = makeLabel(page, "OccupancyValueMsg1Label");
    OccupancyValueMsg2Label = makeLabel(page, "OccupancyValueMsg2Label", QStringLiteral("Live occupancy"));
    // Shows the computed occupancy; the validator lets through only digits, and an empty text as
    // well, since the pattern is \d*.
    EntryControlOccupancyEdit = new QLineEdit(QStringLiteral("0"), page);
    EntryControlOccupancyEdit->setObjectName(QStringLiteral("EntryControlOccupancyEdit"));
    EntryControlOccupancyEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), EntryControlOccupancyEdit));
    EntryControlOccupancyEdit->setFont(shellwin::windowFont(44, true));
    EntryControlOccupancyEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    EntryControlMaxOccMsg1Label = makeLabel(page, "EntryControlMaxOccMsg1Label");
    EntryControlMaxOccMsg2Label = makeLabel(page, "EntryControlMaxOccMsg2Label", QStringLiteral("Maximum occupancy"));
    // The maximum's edit has no validator; a key release parses its text and moves the arrows to
    // that number.
    EditEntryControlMaxOccEdit = new QLineEdit(QStringLiteral("0"), page);
    EditEntryControlMaxOccEdit->setObjectName(QStringLiteral("EditEntryControlMaxOccEdit"));
    EditEntryControlMaxOccEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EditEntryControlMaxOccEdit->setFont(shellwin::windowFont(20));
    auto* arrows = new UpDownArrows(page);
    EditEntryControlMaxOccUpDown = arrows;
    EditEntryControlMaxOccUpDown->setObjectName(QStringLiteral("EditEntryControlMaxOccUpDown"));
    // OnChanging is reached only through stepBy; a setValue call, as from a key release, moves the
    // position without writing the limit to the database.
    EditEntryControlMaxOccUpDown->setRange(0, 100000);
    // Each allowed arrow step writes the new limit to the site's whole-site zone at once.
    arrows->OnChanging = [this](bool& allow, int newValue) { EditEntryControlMaxOccUpDownChangingEx(allow, newValue); };
    // The arrows take the edit's height so the two line up.
    EditEntryControlMaxOccUpDown->setFixedHeight(EditEntryControlMaxOccEdit->sizeHint().height());

    EntryControlResetValueMsg1Label = makeLabel(page, "EntryControlResetValueMsg1Label");
    EntryControlResetValueMsg2Label
        = makeLabel(page, "EntryControlResetValueMsg2Label", QStringLiteral("Reset Occupancy"));
    // The value written as the site's occupancy when Reset is pressed; text that is not a number
    // counts as 0.
    EntryControlManualOccResetValueEdit = new QLineEdit(QStringLiteral("0"), page);
    EntryControlManualOccResetValueEdit->setObjectName(QStringLiteral("EntryControlManualOccResetValueEdit"));
    EntryControlManualOccResetValueEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EntryControlManualOccResetValueEdit->setFont(shellwin::windowFont(20));
    EntryControlResetOccupancyButton = new QPushButton(QStringLiteral("Reset"), page);
    EntryControlResetOccupancyButton->setObjectName(QStringLiteral("EntryControlResetOccupancyButton"));
    connect(EntryControlResetOccupancyButton, &QPushButton::clicked, this,
        &TReportingLiveForm::EntryControlResetOccupancyButtonClick);
    Label3 = makeLabel(page, "Label3", QStringLiteral("Manual Reset:"));
    EntryControlManualResetOccLabel = makeLabel(page, "EntryControlManualResetOccLabel", QStringLiteral("None"));
    EntryControlAutomaticCheckBox = new QCheckBox(QStringLiteral("Automatic"), page);
    EntryControlAutomaticCheckBox->setObjectName(QStringLiteral("EntryControlAutomaticCheckBox"));
    // Ticked before toggled is connected, so building the page does not start the timer.
    EntryControlAutomaticCheckBox->setChecked(true);
    connect(EntryControlAutomaticCheckBox, &QCheckBox::toggled, this,
        &TReportingLiveForm::EntryControlAutomaticCheckBoxClick);
    // The six caption labels share one 16-point font.
    for (QLabel* label : { OccupancyValueMsg1Label, OccupancyValueMsg2Label, EntryControlMaxOccMsg1Label,
             EntryControlMaxOccMsg2Label, EntryControlResetValueMsg1Label, EntryControlResetValueMsg2Label })
        label->setFont(caption);

    // Layout: titles and logo above; below them the light with its boxes, its message and the figures.
    auto* titles = new QVBoxLayout;
    // The two titles are stacked with no gap.
    titles->setSpacing(0);
    titles->addWidget(EntryControlPrimaryTitleLabel);
    titles->addWidget(EntryControlSecondaryTitleLabel);
    auto* top = new QHBoxLayout;
    top->addLayout(titles, 1);
    top->addWidget(Image2, 0, Qt::AlignTop);

    // Stretches above and below centre the figures vertically.
    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    figures->addStretch(1);
    figures->addWidget(OccupancyValueMsg1Label);
    figures->addWidget(OccupancyValueMsg2Label);
    figures->addWidget(EntryControlOccupancyEdit);
    figures->addSpacing(12);
    figures->addWidget(EntryControlMaxOccMsg1Label);
    figures->addWidget(EntryControlMaxOccMsg2Label);
    auto* maximum = new QHBoxLayout;
    maximum->setSpacing(2);
    maximum->addWidget(EditEntryControlMaxOccEdit, 1);
    maximum->addWidget(EditEntryControlMaxOccUpDown);
    figures->addLayout(maximum);
    figures->addSpacing(12);
    figures->addWidget(EntryControlResetValueMsg1Label);
    figures->addWidget(EntryControlResetValueMsg2Label);
    auto* reset = new QHBoxLayout;
    reset->addWidget(EntryControlManualOccResetValueEdit, 1);
    reset->addWidget(EntryControlResetOccupancyButton);
    figures->addLayout(reset);
    auto* lastReset = new QHBoxLayout;
    lastReset->addWidget(Label3);
    lastReset->addWidget(EntryControlManualResetOccLabel, 1);
    figures->addLayout(lastReset);
    figures->addSpacing(12);
    figures->addWidget(EntryControlAutomaticCheckBox);
    figures->addStretch(1);
    auto* figuresBox = new QWidget(page);
    figuresBox->setObjectName(QStringLiteral("EntryControlFigures"));
    figuresBox->setLayout(figures);
    // The figures keep a fixed width; the message, with stretch 1 in the body, takes what width is
    // left.
    figuresBox->setFixedWidth(250);

    // The boxes' addresses and hours under the light they drive.
    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(12);
    boxes->setVerticalSpacing(2);
    boxes->addWidget(TrafficLight1IPLabel, 0, 0);
    boxes->addWidget(TrafficLight1TimesLabel, 0, 1);
    boxes->addWidget(TrafficLight2IPLabel, 1, 0);
    boxes->addWidget(TrafficLight2TimesLabel, 1, 1);
    // The light column: stretch above and below centre the light and its box captions vertically.
    auto* light = new QVBoxLayout;
    light->setSpacing(10);
    light->addStretch(1);
    light->addWidget(TrafficLightShape, 0, Qt::AlignHCenter);
    light->addLayout(boxes);
    light->addStretch(1);

    // The body row runs left to right: the light, the message, then the figures.
    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    body->addLayout(light);
    body->addWidget(EntryControlEntryMsgLabel, 1);
    body->addWidget(figuresBox);

    // The outer layout stacks the titles above the body and gives the body all the spare height.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 16, 32, 16);
    layout->setSpacing(12);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    return page;
}

// One watcher covers seven edits, some from other pages. A key release in any of them re-reads
// only the maximum occupancy edit, whichever edit had focus.
void TReportingLiveForm::watchEntryControlKeyUp()
{
    auto* keyUp = new KeyUpWatcher(this, [this] { EditEntryControlMaxOccEditKeyUp(); });
    for (QLineEdit* edit : { EditEntryControlMaxOccEdit, EntryControlOccupancyEdit, EntryControlManualOccResetValueEdit,
             AccessOccupancyEdit, AccessInCountEdit, AccessOutCountEdit, LastUpdateEdit })
        edit->installEventFilter(keyUp);
}

// Sets each caption from its text code. A label whose text comes back empty is hidden, which is
// the case for the three Msg1 labels unless their code yields text.
void TReportingLiveForm::applyEntryControlLanguage()
{
    const std::tuple<QWidget*, int, const char*> texts[] = {
        { EntryControlPrimaryTitleLabel, 5701, "Entry Control" },
        { EntryControlSecondaryTitleLabel, 5702, "Location" },
        { EntryControlResetOccupancyButton, 5705, "Reset" },
        { EntryControlResetValueMsg1Label, 5706, "" },
        { EntryControlResetValueMsg2Label, 5707, "Reset Occupancy" },
        { EntryControlMaxOccMsg1Label, 5708, "" },
        { EntryControlMaxOccMsg2Label, 5709, "Maximum occupancy" },
        { OccupancyValueMsg1Label, 5710, "" },
        { OccupancyValueMsg2Label, 5711, "Live occupancy" },
        { EntryControlAutomaticCheckBox, 5712, "Automatic" },
    };
    for (const auto& [control, code, english] : texts) {
        const QString text = translate(code, english);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
            // A caption without text takes no room.
            label->setVisible(!text.isEmpty());
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setText(text);
        }
    }
    // Only a GO or STOP message is translated again; ERROR, OFF and an error's text leave the
    // number at 0 and keep their text.
    if (m_trafficMessageNumber == 5703)
        EntryControlEntryMsgLabel->setText(translate(5703, "GO"));
    else if (m_trafficMessageNumber == 5704)
        EntryControlEntryMsgLabel->setText(translate(5704, "STOP"));
}

// Each missing key leaves the matching design caption in place.
void TReportingLiveForm::readEntryControlRelayCaptions(Configuration& control)
{
    // What Save Defaults kept, so the boxes are still known after the program starts again.
    TrafficLight1IPLabel->setText(control.ReadString(Section, QStringLiteral("WebRelay1"), DesignAddress));
    TrafficLight1TimesLabel->setText(control.ReadString(Section, QStringLiteral("WebRelay1OpTime"), DesignHours));
    TrafficLight2IPLabel->setText(control.ReadString(Section, QStringLiteral("WebRelay2"), DesignAddress));
    TrafficLight2TimesLabel->setText(control.ReadString(Section, QStringLiteral("WebRelay2OpTime"), DesignHours));
}

// The selection must be a "Site" item. Its item data indexes SiteList; missing data or an index
// past the end gives a default site, and the result is still true. For example, data 3 with two
// sites loaded gives a default site.
bool TReportingLiveForm::entryControlSite(DBSitesClass& site) const
{
    const int index = SitesComboBox->currentIndex();
    if (index < 0 || !SitesComboBox->itemText(index).contains(QLatin1String("Site")))
        return false;
    const QVariant row = SitesComboBox->itemData(index);
    const int at = row.isValid() ? row.toInt() : -1;
    site = at >= 0 && at < int(SiteList.size()) ? SiteList[size_t(at)] : DBSitesClass();
    return true;
}

// ---- Occupancy ----

void TReportingLiveForm::EntryControlTimerTimer()
{
    // A tick asked for while one waits for a relay box returns at once.
    if (m_entryTickRunning)
        return;
    // The timer is stopped for the whole tick so no further tick fires while a relay box is waited
    // on.
    m_entryTickRunning = true;
    EntryControlTimer->stop();
    // Runs on every return from the tick, clearing the flag and restarting the timer only if
    // entryTimerWanted still holds.
    struct EndOfTick {
        TReportingLiveForm* form;
        ~EndOfTick()
        {
            form->m_entryTickRunning = false;
            if (entryTimerWanted(*form))
                form->EntryControlTimer->start();
        }
    } endOfTick { this };
    // With no site item selected the tick ends without touching occupancy or the light.
    DBSitesClass site;
    if (entryControlSite(site))
        UpdateEntryControlOccupancy(site);
}

// Sums the site's device totals, factors them and shows in − out, clamped at zero; it also keeps
// the day's peak and then refreshes the light.
void TReportingLiveForm::UpdateEntryControlOccupancy(const DBSitesClass& site)
{
    // Stamps the time when the update ends, so the next call compares the date against the
    // previous update.
    struct Stamp {
        TReportingLiveForm* form;
        ~Stamp() { form->EntryControlLastUpdate = pelm::now(); }
    } stamp { this };

    // The first update on a new day clears the day's peak and sets the site's occupancy to zero
    // before counting.
    if (pelm::DateTime(EntryControlLastUpdate).datePart() < pelm::today()) {
        DayMaxOccupancy = 0;
        ResetSiteOccupancy(site, 0);
    }
    qint64 in = 0;
    qint64 out = 0;
    QString errorText;
    // Totals are added only when the devices are read without error and Storage is set; otherwise
    // in and out stay 0 and the occupancy shown is 0.
    if (SiteModel->ReadDBDevices(true, errorText) == 0) {
        std::vector<ReportingSiteModel::Device> devices;
        SiteModel->GetSiteDevices(site.SiteID, site.SiteKey, devices);
        if (Storage) {
            for (const ReportingSiteModel::Device& device : devices) {
                in += device.TotalIn;
                out += device.TotalOut;
            }
        }
    }
    // A factor of exactly 1 is skipped, so an unfactored total is used unchanged. For example, in
    // 200 with InFactor 1.1 (held as 1.10000002) gives 220.0000048 + 0.5, truncated to 220; with
    // out 50 the occupancy is 170.
    if (InFactor != 1.0f)
        in = factored(in, InFactor);
    if (OutFactor != 1.0f)
        out = factored(out, OutFactor);
    const qint64 occupancy = in - out;
    // More out than in is shown as 0, and the site's stored occupancy is reset to 0.
    if (occupancy < 0) {
        EntryControlOccupancyEdit->setText(QStringLiteral("0"));
        ResetSiteOccupancy(site, 0);
    } else {
        EntryControlOccupancyEdit->setText(QString::number(occupancy));
        if (occupancy > DayMaxOccupancy) {
            // The peak is capped at the largest 32-bit value; its value and time labels change
            // only when a new peak is reached.
            DayMaxOccupancy = int32_t(std::min<qint64>(occupancy, std::numeric_limits<int32_t>::max()));
            LiveMaxOccValueLabel->setText(QString::number(DayMaxOccupancy));
            LiveMaxOccTimeLabel->setText(pelm::now().format(QStringLiteral("dddd dd mmm yyyy hh:nn:ss")));
        }
    }
    // The light is re-read on every update, even after a reset to zero.
    ShowTrafficLightState();
}

// ---- The light ----

void TReportingLiveForm::showTrafficLightError(const QString& reason)
{
    // Number 0 keeps applyEntryControlLanguage from overwriting the error with GO or STOP.
    QFont font = EntryControlEntryMsgLabel->font();
    font.setPointSize(ErrorPointSize);
    EntryControlEntryMsgLabel->setFont(font);
    setTextColour(EntryControlEntryMsgLabel, Qt::black);
    m_trafficMessageNumber = 0;
    EntryControlEntryMsgLabel->setText(QStringLiteral("Error\n") + reason);
}

// Only box 1 is read to show the light. A caption that does not name a box leaves the light and
// message as they were.
void TReportingLiveForm::ShowTrafficLightState()
{
    WebRelayConfigClass box;
    if (!relayFromCaption(TrafficLight1IPLabel->text(), box))
        return;
    WebRelayManagerClass manager;
    manager.SetIPAddress(box.IPAddress);
    manager.SetPort(RelayPort);
    QString errorText;
    // A box that cannot be read hides the frame and both lamps; the frame keeps its place in the
    // layout.
    if (!manager.ReadState(errorText)) {
        TrafficLightShape->hide();
        EntryControlRedShape->hide();
        EntryControlGreenShape->hide();
        showTrafficLightError(errorText);
        return;
    }
    TrafficLightShape->show();
    EntryControlRedShape->show();
    EntryControlGreenShape->show();
    // Relay 1 drives green and relay 2 red. Both lit is shown as ERROR, neither as OFF.
    const bool green = lampLit(manager.State.Relay1State, box.NormallyOpen);
    const bool red = lampLit(manager.State.Relay2State, box.NormallyOpen);
    QString message;
    int messageColour = 0;
    if (green && !red) {
        message = translate(5703, "GO");
        messageColour = BrightGreen;
    } else if (red && !green) {
        message = translate(5704, "STOP");
        messageColour = BrightRed;
    } else if (red && green) {
        message = QStringLiteral("ERROR");
        messageColour = BrightRed;
    } else {
        message = QStringLiteral("OFF");
        messageColour = Grey;
    }
    EntryControlGreenShape->setBrushColour(shellwin::storedColour(green ? BrightGreen : DarkGreen));
    EntryControlRedShape->setBrushColour(shellwin::storedColour(red ? BrightRed : DarkRed));
    QFont font = EntryControlEntryMsgLabel->font();
    font.setPointSize(MessagePointSize);
    EntryControlEntryMsgLabel->setFont(font);
    setTextColour(EntryControlEntryMsgLabel, shellwin::storedColour(messageColour));
    // ERROR and OFF carry no text code, so they get number 0 and are not translated again.
    m_trafficMessageNumber = green != red ? (green ? 5703 : 5704) : 0;
    EntryControlEntryMsgLabel->setText(message);
}

// Drives every box whose caption names a box, skipping 0.0.0.0. A box that cannot be read shows
// its error and the next box is still tried.
void TReportingLiveForm::SetTrafficLight(bool red)
{
    std::vector<WebRelayConfigClass> boxes;
    for (QLabel* label : { TrafficLight1IPLabel, TrafficLight2IPLabel }) {
        WebRelayConfigClass box;
        if (relayFromCaption(label->text(), box))
            boxes.push_back(box);
    }
    for (const WebRelayConfigClass& box : boxes) {
        if (box.IPAddress == QLatin1String("0.0.0.0"))
            continue;
        WebRelayManagerClass manager;
        manager.SetIPAddress(box.IPAddress);
        manager.SetPort(RelayPort);
        QString errorText;
        if (!manager.ReadState(errorText)) {
            showTrafficLightError(errorText);
            continue;
        }
        // A box already showing what is asked is left alone.
        if (lampLit(manager.State.Relay2State, box.NormallyOpen) == red)
            continue;
        // Energised is 1 on a normally-open box and 0 on a normally-closed one. On a normally-open
        // box asked for red, relay 2 gets 1 and relay 1 gets 0; on a normally-closed box asked for
        // red, relay 2 gets 0 and relay 1 gets 1.
        const int32_t energised = box.NormallyOpen ? 1 : 0;
        const int32_t redRelay = red ? energised : 1 - energised;
        QString outText;
        // Relay 2 is set first; relay 1 is set only if that succeeds. Success re-reads the light
        // from box 1, and a failure shows the text of whichever call failed.
        if (manager.SetRelayState(2, redRelay, 0, outText) && manager.SetRelayState(1, 1 - redRelay, 0, outText))
            ShowTrafficLightState();
        else
            showTrafficLightError(outText);
    }
}

// The timer is held while the boxes are driven, and restarted only if it was running and is still
// wanted; a timer that was stopped stays stopped.
void TReportingLiveForm::switchTrafficLightByHand(bool red)
{
    const bool wasRunning = EntryControlTimer->isActive();
    EntryControlTimer->stop();
    SetTrafficLight(red);
    if (wasRunning && entryTimerWanted(*this))
        EntryControlTimer->start();
}

void TReportingLiveForm::EntryControlRedShapeMouseDown(Qt::MouseButton, Qt::KeyboardModifiers)
{
    switchTrafficLightByHand(true);
}

void TReportingLiveForm::EntryControlGreenShapeMouseDown(Qt::MouseButton, Qt::KeyboardModifiers)
{
    switchTrafficLightByHand(false);
}

// ---- Maximum occupancy, reset and the automatic mode ----

bool TReportingLiveForm::wholeSiteZone(const DBSitesClass& site, size_t& index, ReportingSiteModel::Zone& zone)
{
    QString errorText;
    // The zones are re-read first; a read error is ignored and the zones held are searched.
    SiteModel->ReadDBZones(errorText);
    const std::vector<ReportingSiteModel::Zone> zones = SiteModel->Zones();
    for (size_t i = 0; i < zones.size(); ++i) {
        const ReportingSiteModel::Zone& candidate = zones[i];
        // The first zone with ID "X" or "EXT" for the site's key counts as the whole site; index
        // is its position in Zones(), which WriteDBZone takes.
        if ((candidate.ZoneID == QLatin1String("X") || candidate.ZoneID == QLatin1String("EXT"))
            && candidate.SiteKey == site.SiteKey) {
            index = i;
            zone = candidate;
            return true;
        }
    }
    return false;
}

// A negative value is refused and moves nothing; an allowed step updates the edit and writes the
// limit before the arrows move.
void TReportingLiveForm::EditEntryControlMaxOccUpDownChangingEx(bool& allowChange, int newValue)
{
    if (newValue < 0) {
        allowChange = false;
        return;
    }
    allowChange = true;
    EditEntryControlMaxOccEdit->setText(QString::number(newValue));
    SetSiteMaxOccupancy(newValue);
}

// Does nothing without a selected site or a whole-site zone; a write error is ignored.
void TReportingLiveForm::SetSiteMaxOccupancy(int32_t value)
{
    DBSitesClass site;
    if (!entryControlSite(site))
        return;
    size_t index = 0;
    ReportingSiteModel::Zone zone;
    if (!wholeSiteZone(site, index, zone))
        return;
    zone.OccupancyLimit = value;
    QString errorText;
    SiteModel->WriteDBZone(index, zone, site.SiteID, errorText);
}

// Text that is not a number leaves the arrows where they are; a number outside 0 to 100000 is
// clamped by the spin box.
void TReportingLiveForm::EditEntryControlMaxOccEditKeyUp()
{
    if (const std::optional<int> number = pelm::tryParseInt(EditEntryControlMaxOccEdit->text()))
        EditEntryControlMaxOccUpDown->setValue(*number);
}

// Writes the reset value into the whole-site zone when one exists, and resets the site's occupancy
// either way.
void TReportingLiveForm::EntryControlResetOccupancyButtonClick()
{
    DBSitesClass site;
    if (!entryControlSite(site))
        return;
    const int32_t value = pelm::tryParseInt(EntryControlManualOccResetValueEdit->text()).value_or(0);
    size_t index = 0;
    ReportingSiteModel::Zone zone;
    if (wholeSiteZone(site, index, zone)) {
        zone.Occupancy = value;
        QString errorText;
        SiteModel->WriteDBZone(index, zone, site.SiteID, errorText);
    }
    ResetSiteOccupancy(site, value);
}

// Ticking starts the timer at once, even from another page; the first tick then stops it again
// unless entryTimerWanted holds.
void TReportingLiveForm::EntryControlAutomaticCheckBoxClick()
{
    if (EntryControlAutomaticCheckBox->isChecked())
        EntryControlTimer->start();
    else
        EntryControlTimer->stop();
}

// ---- The dialogs ----

void TReportingLiveForm::editTrafficLight(QLabel* addressLabel, QLabel* hoursLabel)
{
    // With no address dialog the click does nothing.
    if (!WebRelayConfigForm)
        return;
    QString relayText = addressLabel->text();
    QString hoursText = hoursLabel->text();
    WebRelayConfigForm->Edit(relayText, hoursText);
    // Only an accepted dialog changes the captions; a cancel leaves both labels as they were.
    if (pelm::runModal(WebRelayConfigForm) != QDialog::Accepted)
        return;
    addressLabel->setText(relayText);
    hoursLabel->setText(hoursText);
}

// Box 1's address or hours label was clicked.
void TReportingLiveForm::TrafficLight1IPLabelClick()
{
    editTrafficLight(TrafficLight1IPLabel, TrafficLight1TimesLabel);
}

// Box 2's address or hours label was clicked.
void TReportingLiveForm::TrafficLight2IPLabelClick()
{
    editTrafficLight(TrafficLight2IPLabel, TrafficLight2TimesLabel);
}

void TReportingLiveForm::Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift)
{
    // Only a press with Shift held opens the dialog, whatever the button.
    if (!shift.testFlag(Qt::ShiftModifier) || !OccupancyFactoringForm)
        return;
    DBSitesClass site;
    if (!entryControlSite(site))
        return;
    OccupancyFactoringForm->Setup(site, *SiteModel);
    if (pelm::runModal(OccupancyFactoringForm) != QDialog::Accepted)
        return;
    // After an accepted dialog both factors are read again from the configuration, each defaulting
    // to "1.0" when its key is missing.
    Configuration control(ApplicationType, pelm::programFolder());
    InFactor = occupancyFactorOrOne(
        control.ReadString(Section, QStringLiteral("InOccupancyAdjustmentFactor"), QStringLiteral("1.0")));
    OutFactor = occupancyFactorOrOne(
        control.ReadString(Section, QStringLiteral("OutOccupancyAdjustmentFactor"), QStringLiteral("1.0")));
}
