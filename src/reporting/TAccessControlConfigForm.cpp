/*
 * Edits the access-control part of the reporting settings: two web relays, four colour swatches, a
 * message, seven pictures and ten captions. Static tables pair each settings key with a pointer to
 * the member widget, so LoadSettings and OkButtonClick walk the same lists in the same order. The
 * constructor builds every widget and shows fallback colours; LoadSettings then fills them from
 * the settings file, and OK checks the ticked relay addresses, writes everything back and accepts
 * the dialog only when the save succeeds. Captions come from ApplyLanguage, run at construction
 * and again on every show.
 */
#include "reporting/TAccessControlConfigForm.h"

#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/PelmStyleClass.h"
#include "platform/Paths.h"
#include "reporting/WebRelayManagerClass.h"
#include "ui/SettingsSaveCheck.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

// The open dialog, if any: set at the end of the constructor and cleared by the destructor only
// while it still points at that instance, so destroying an older dialog does not clear a newer
// one's entry.
TAccessControlConfigForm* AccessControlConfigForm = nullptr;

namespace {

// Every key this dialog reads and writes lives in this section of the settings opened with
// ControlSettingsType.
const QString Section = QStringLiteral("Reporting");
constexpr int ControlSettingsType = 3;
// Name of the dynamic property holding each swatch's colour as an integer; the swatch's palette
// only displays it, and OkButtonClick saves from the property.
const char* const ColourProperty = "pelmColour";

using shellwin::translate;

// Gives the widget its object name and hands the same pointer back, so a widget can be created,
// named and stored in one expression.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The key of each text edit, in the order the dialog loads and stores them.
struct TextKey {
    const char* key;
    // A member pointer, so one table serves whichever dialog instance walks it; the same struct
    // also lists the picture keys.
    QLineEdit* TAccessControlConfigForm::*edit;
};
// OkButtonClick writes only non-empty edits, so clearing one of these captions leaves the stored
// text in place.
const TextKey TextKeys[] = {
    { "AccessControlAvailableText", &TAccessControlConfigForm::AccessControlAvailableEdit },
    { "AccessControlLimitText", &TAccessControlConfigForm::LimitEdit },
    { "AccessControlOccupancyText", &TAccessControlConfigForm::OccEdit },
    { "AccessControlEntryText", &TAccessControlConfigForm::EntryEdit },
    { "AccessControlExitText", &TAccessControlConfigForm::ExitEdit },
    { "AccessControlLastActivityText", &TAccessControlConfigForm::AccessLastUpdatedEdit },
    { "AccessControlOccLimitLabel", &TAccessControlConfigForm::OccLimitEdit },
    { "AccessControlOkButton", &TAccessControlConfigForm::OkButtonEdit },
    { "AccessControlCancelButton", &TAccessControlConfigForm::CancelButtonEdit },
    { "AccessControlResetOccLabel", &TAccessControlConfigForm::ResetOccEdit },
};

// The picture keys the dialog keeps, in the order it loads and stores them (the logo is apart).
const TextKey PictureKeys[] = {
    { "AccessControlGoImage", &TAccessControlConfigForm::GoImageEdit },
    { "AccessControlStopImage", &TAccessControlConfigForm::StopImageEdit },
    { "AccessControlLimitImage", &TAccessControlConfigForm::LimitImageEdit },
    { "AccessControlOccupancyImage", &TAccessControlConfigForm::OccupancyImageEdit },
    { "AccessControlPersonImage", &TAccessControlConfigForm::PersonImageEdit },
    { "AccessControlClockImage", &TAccessControlConfigForm::ClockImageEdit },
};

// A swatch's key with the text used both before any settings are read and when the key is missing;
// the message font colour is handled apart with its own fallback.
struct ColourKey {
    const char* key;
    const char* fallback;
    QFrame* TAccessControlConfigForm::*shape;
};
const ColourKey ColourKeys[] = {
    { "AccessControlPanelColour", "$0039322F", &TAccessControlConfigForm::BackPanelColourShape },
    { "AccessControlTextHighlightColour", "clAqua", &TAccessControlConfigForm::TextHighlightColourShape },
    { "AccessControlTextColour", "clWhite", &TAccessControlConfigForm::TextColourShape },
};

// The fallback is parsed first so colour already holds its value; the stored text, which itself
// defaults to the fallback, is then parsed into the same variable.
int readColour(Configuration& control, const char* key, const char* fallback)
{
    int colour = 0;
    pelm::colourFromText(QString::fromLatin1(fallback), colour);
    pelm::colourFromText(control.ReadString(Section, QString::fromLatin1(key), QString::fromLatin1(fallback)), colour);
    return colour;
}

} // namespace

// Greetings in several languages, one per line, shown when the settings hold no
// AccessControlMessage.
QString defaultAccessControlMessage()
{
    return QStringList { QStringLiteral("Welcome"), QStringLiteral("Bienvenue"), QString::fromUtf8("ようこそ"),
        QStringLiteral("Willkommen"), QString::fromUtf8("ברוך הבא"), QStringLiteral("Bienvenidas"),
        QString::fromUtf8("أهلا بك"), QStringLiteral("Witamy"), QString::fromUtf8("歡迎") }
        .join(QLatin1Char('\n'));
}

TAccessControlConfigForm::TAccessControlConfigForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AccessControlConfigForm"));
    setWindowTitle(QStringLiteral("Access Control Configuration"));
    setFont(shellwin::windowFont(13));
    // Both pickers are held as callable members and tested before each call in
    // BackPanelColourShapeMouseDown and choosePictureInto, so they can be replaced or cleared
    // after construction without touching the click handlers.
    ChooseColour = [](QWidget* parent, int& colour) {
        const QColor chosen = QColorDialog::getColor(pelm::fromWindowsColour(colour), parent);
        // A cancelled dialog gives an invalid colour; returning false leaves the caller's colour
        // and the swatch unchanged.
        if (!chosen.isValid())
            return false;
        // Red sits in the low byte, green in the next, blue above: red 255, green 128, blue 0
        // gives 255 | 32768 = 33023.
        colour = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
        return true;
    };
    // Answers the chosen path, or an empty text when cancelled, which choosePictureInto ignores.
    ChoosePicture = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
            translate(14015, "Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.svg)") + QStringLiteral(";;")
                + translate(14016, "All files (*)"));
    };

    ScrollBox1 = named(new QScrollArea(this), "ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    auto* panel = named(new QWidget, "Panel1");
    // Inside the resizable scroll area the panel stretches with the dialog but never narrows below
    // 840 pixels; a narrower window scrolls sideways instead.
    panel->setMinimumWidth(840);

    auto makeLabel
        = [panel](const char* name, const QString& text = QString()) { return named(new QLabel(text, panel), name); };
    auto makeEdit = [panel](const char* name) { return named(new QLineEdit(panel), name); };

    // The two relays.
    auto* relays = new QGridLayout;
    relays->setHorizontalSpacing(12);
    // Builds the same block twice; each pass creates widgets named with its relay number and then
    // stores them in that relay's members.
    for (int which = 1; which <= 2; ++which) {
        const bool first = which == 1;
        auto* use = named(new QCheckBox(panel), first ? "UseWebRelay1CheckBox" : "UseWebRelay2CheckBox");
        auto* ipLabel = makeLabel(first ? "IPAddress1Label" : "IPAddress2Label");
        auto* ip = makeEdit(first ? "WebRelay1IPEdit" : "WebRelay2IPEdit");
        // Address, type and trigger start disabled; LoadSettings and the checkbox's click handler
        // enable them through enableRelay to match the tick.
        ip->setEnabled(false);
        auto* numberLabel = makeLabel(first ? "RelayNumber1Label" : "RelayNumber2Label");
        auto* number
            = named(new QComboBox(panel), first ? "WebRelay1RelayNumberComboBox" : "WebRelay2RelayNumberComboBox");
        // Index 0 means a single-relay unit and indices 1 to 16 are relay numbers, so the combo
        // index is the very number LoadSettings reads and OkButtonClick writes.
        number->addItem(QStringLiteral("Single Relay Unit"));
        for (int n = 1; n <= 16; ++n)
            number->addItem(QString::number(n));
        auto* type = named(new QGroupBox(panel), first ? "WebRelay1TypeRadioGroup" : "WebRelay2TypeRadioGroup");
        auto* open = named(new QRadioButton(type), first ? "WebRelay1TypeOpen" : "WebRelay2TypeOpen");
        auto* closed = named(new QRadioButton(type), first ? "WebRelay1TypeClosed" : "WebRelay2TypeClosed");
        open->setChecked(true);
        auto* typeRow = new QHBoxLayout(type);
        typeRow->addWidget(open);
        typeRow->addWidget(closed);
        auto* triggerLabel = makeLabel(first ? "WebRelay1TriggerLabel" : "WebRelay2TriggerLabel");
        auto* triggerBox = new QWidget(panel);
        auto* red = named(
            new QRadioButton(triggerBox), first ? "WebRelay1TriggerRedRadioButton" : "WebRelay2TriggerRedRadioButton");
        auto* amber = named(new QRadioButton(triggerBox),
            first ? "WebRelay1TriggerAmberRadioButton" : "WebRelay2TriggerAmberRadioButton");
        red->setChecked(true);
        auto* triggerRow = new QHBoxLayout(triggerBox);
        triggerRow->setContentsMargins(0, 0, 0, 0);
        triggerRow->addWidget(red);
        triggerRow->addWidget(amber);
        triggerRow->addStretch();
        type->setEnabled(false);
        red->setEnabled(false);
        amber->setEnabled(false);

        // Each relay takes four grid rows: relay 1 rows 0 to 3, relay 2 rows 4 to 7, the fourth
        // row of each a 10-pixel gap.
        const int row = (which - 1) * 4;
        relays->addWidget(use, row, 0, 1, 2);
        relays->addWidget(ipLabel, row + 1, 0);
        relays->addWidget(ip, row + 1, 1);
        relays->addWidget(numberLabel, row + 1, 2);
        relays->addWidget(number, row + 1, 3);
        relays->addWidget(type, row + 2, 0, 1, 2);
        relays->addWidget(triggerLabel, row + 2, 2);
        relays->addWidget(triggerBox, row + 2, 3);
        relays->setRowMinimumHeight(row + 3, 10);

        if (first) {
            UseWebRelay1CheckBox = use;
            IPAddress1Label = ipLabel;
            WebRelay1IPEdit = ip;
            RelayNumber1Label = numberLabel;
            WebRelay1RelayNumberComboBox = number;
            WebRelay1TypeRadioGroup = type;
            WebRelay1TypeOpen = open;
            WebRelay1TypeClosed = closed;
            WebRelay1TriggerLabel = triggerLabel;
            WebRelay1TriggerRedRadioButton = red;
            WebRelay1TriggerAmberRadioButton = amber;
            // clicked is emitted for user clicks, not for setChecked, which is why LoadSettings
            // calls enableRelay itself after ticking the box.
            connect(use, &QCheckBox::clicked, this, &TAccessControlConfigForm::UseWebRelay1CheckBoxClick);
        } else {
            UseWebRelay2CheckBox = use;
            IPAddress2Label = ipLabel;
            WebRelay2IPEdit = ip;
            RelayNumber2Label = numberLabel;
            WebRelay2RelayNumberComboBox = number;
            WebRelay2TypeRadioGroup = type;
            WebRelay2TypeOpen = open;
            WebRelay2TypeClosed = closed;
            WebRelay2TriggerLabel = triggerLabel;
            WebRelay2TriggerRedRadioButton = red;
            WebRelay2TriggerAmberRadioButton = amber;
            connect(use, &QCheckBox::clicked, this, &TAccessControlConfigForm::UseWebRelay2CheckBoxClick);
        }
    }
    relays->setColumnStretch(1, 1);
    relays->setColumnStretch(3, 1);

    // Colours: a swatch each, clicked to change.
    auto* colours = new QGridLayout;
    // Swatches are plain frames; installing the dialog as event filter routes their mouse presses
    // to eventFilter, and auto-fill makes the palette's window colour visible.
    auto makeShape = [panel, this](const char* name) {
        auto* shape = named(new QFrame(panel), name);
        shape->setFixedSize(60, 26);
        shape->setFrameShape(QFrame::Box);
        shape->setCursor(Qt::PointingHandCursor);
        shape->setAutoFillBackground(true);
        shape->installEventFilter(this);
        return shape;
    };
    BackPanelColourLabel = makeLabel("BackPanelColourLabel");
    BackPanelColourShape = makeShape("BackPanelColourShape");
    TextColourLabel = makeLabel("TextColourLabel");
    TextColourShape = makeShape("TextColourShape");
    TextHighlightColourLabel = makeLabel("TextHighlightColourLabel");
    TextHighlightColourShape = makeShape("TextHighlightColourShape");
    MessageTextColourLabel = makeLabel("MessageTextColourLabel");
    FontColourShape = makeShape("FontColourShape");
    colours->addWidget(BackPanelColourLabel, 0, 0);
    colours->addWidget(BackPanelColourShape, 0, 1);
    colours->addWidget(TextColourLabel, 0, 2);
    colours->addWidget(TextColourShape, 0, 3);
    colours->addWidget(TextHighlightColourLabel, 1, 0);
    colours->addWidget(TextHighlightColourShape, 1, 1);
    colours->addWidget(MessageTextColourLabel, 1, 2);
    colours->addWidget(FontColourShape, 1, 3);
    colours->setColumnStretch(4, 1);

    // Message.
    ShowTextPanelCheckBox = named(new QCheckBox(panel), "ShowTextPanelCheckBox");
    MessageLabel = makeLabel("MessageLabel");
    // Plain text only, since the message is stored as plain text.
    MessageRichEdit = named(new QTextEdit(panel), "MessageRichEdit");
    MessageRichEdit->setAcceptRichText(false);
    MessageRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MessageRichEdit->setMinimumHeight(190);
    FontSizeLabel = makeLabel("FontSizeLabel");
    MessageFontSizeSpinEdit = named(new QSpinBox(panel), "MessageFontSizeSpinEdit");
    MessageFontSizeSpinEdit->setRange(1, 200);
    // 27 matches the size LoadSettings falls back on when the key is missing.
    MessageFontSizeSpinEdit->setValue(27);
    auto* message = new QGridLayout;
    message->addWidget(ShowTextPanelCheckBox, 0, 0, 1, 2);
    message->addWidget(MessageLabel, 1, 0, Qt::AlignTop);
    message->addWidget(MessageRichEdit, 1, 1, 1, 3);
    message->addWidget(FontSizeLabel, 2, 0);
    message->addWidget(MessageFontSizeSpinEdit, 2, 1, Qt::AlignLeft);
    message->setColumnStretch(1, 1);

    // Pictures.
    auto* pictures = new QGridLayout;
    struct PictureRow {
        const char* label;
        const char* edit;
        const char* button;
        QLabel* TAccessControlConfigForm::*labelMember;
        QLineEdit* TAccessControlConfigForm::*editMember;
        QPushButton* TAccessControlConfigForm::*buttonMember;
        void (TAccessControlConfigForm::*click)();
    };
    // Each row ties the widget names to the member pointers the rest of the form uses and to the
    // slot its button calls; the loop below builds them in this order, one grid row each.
    const PictureRow pictureRows[] = {
        { "CompanyLogoImageLabel", "CompanyLogoImageEdit", "CompanyLogoImageButton",
            &TAccessControlConfigForm::CompanyLogoImageLabel, &TAccessControlConfigForm::CompanyLogoImageEdit,
            &TAccessControlConfigForm::CompanyLogoImageButton, &TAccessControlConfigForm::CompanyLogoImageButtonClick },
        { "StopImageLabel", "StopImageEdit", "StopImageSelectButton", &TAccessControlConfigForm::StopImageLabel,
            &TAccessControlConfigForm::StopImageEdit, &TAccessControlConfigForm::StopImageSelectButton,
            &TAccessControlConfigForm::StopImageSelectButtonClick },
        { "GoImageLabel", "GoImageEdit", "GoImageSelectButton", &TAccessControlConfigForm::GoImageLabel,
            &TAccessControlConfigForm::GoImageEdit, &TAccessControlConfigForm::GoImageSelectButton,
            &TAccessControlConfigForm::GoImageSelectButtonClick },
        { "LimitImageLabel", "LimitImageEdit", "LimitImageSelectButton", &TAccessControlConfigForm::LimitImageLabel,
            &TAccessControlConfigForm::LimitImageEdit, &TAccessControlConfigForm::LimitImageSelectButton,
            &TAccessControlConfigForm::LimitImageSelectButtonClick },
        { "OccupancyImageLabel", "OccupancyImageEdit", "OccupancyImageSelectButton",
            &TAccessControlConfigForm::OccupancyImageLabel, &TAccessControlConfigForm::OccupancyImageEdit,
            &TAccessControlConfigForm::OccupancyImageSelectButton,
            &TAccessControlConfigForm::OccupancyImageSelectButtonClick },
        { "PersonImageLabel", "PersonImageEdit", "PersonImageSelectButton", &TAccessControlConfigForm::PersonImageLabel,
            &TAccessControlConfigForm::PersonImageEdit, &TAccessControlConfigForm::PersonImageSelectButton,
            &TAccessControlConfigForm::PersonImageSelectButtonClick },
        { "ClockImageLabel", "ClockImageEdit", "ClockImageSelectButton", &TAccessControlConfigForm::ClockImageLabel,
            &TAccessControlConfigForm::ClockImageEdit, &TAccessControlConfigForm::ClockImageSelectButton,
            &TAccessControlConfigForm::ClockImageSelectButtonClick },
    };
    int row = 0;
    for (const PictureRow& picture : pictureRows) {
        this->*picture.labelMember = makeLabel(picture.label);
        this->*picture.editMember = makeEdit(picture.edit);
        auto* button = named(new QPushButton(panel), picture.button);
        this->*picture.buttonMember = button;
        // The slot comes from the table, so each Select button fills its own row's edit.
        connect(button, &QPushButton::clicked, this, picture.click);
        pictures->addWidget(this->*picture.labelMember, row, 0);
        pictures->addWidget(this->*picture.editMember, row, 1);
        pictures->addWidget(button, row, 2);
        ++row;
    }
    pictures->setColumnStretch(1, 1);

    // Texts.
    auto* texts = new QGridLayout;
    struct TextRow {
        const char* label;
        QLabel* TAccessControlConfigForm::*labelMember;
        const char* edit;
        QLineEdit* TAccessControlConfigForm::*editMember;
    };
    const TextRow textRows[] = {
        { "AvailableLabel", &TAccessControlConfigForm::AvailableLabel, "AccessControlAvailableEdit",
            &TAccessControlConfigForm::AccessControlAvailableEdit },
        { "LimitLabelLabel", &TAccessControlConfigForm::LimitLabelLabel, "LimitEdit",
            &TAccessControlConfigForm::LimitEdit },
        { "OccupancyLabel", &TAccessControlConfigForm::OccupancyLabel, "OccEdit", &TAccessControlConfigForm::OccEdit },
        { "EntryLabel", &TAccessControlConfigForm::EntryLabel, "EntryEdit", &TAccessControlConfigForm::EntryEdit },
        { "ExitLabel", &TAccessControlConfigForm::ExitLabel, "ExitEdit", &TAccessControlConfigForm::ExitEdit },
        { "LastUpdateLabel", &TAccessControlConfigForm::LastUpdateLabel, "AccessLastUpdatedEdit",
            &TAccessControlConfigForm::AccessLastUpdatedEdit },
        { "OccupancyLimitLabel", &TAccessControlConfigForm::OccupancyLimitLabel, "OccLimitEdit",
            &TAccessControlConfigForm::OccLimitEdit },
        { "ResetOccupancyLabel", &TAccessControlConfigForm::ResetOccupancyLabel, "ResetOccEdit",
            &TAccessControlConfigForm::ResetOccEdit },
        { "OkButtonTextLabel", &TAccessControlConfigForm::OkButtonTextLabel, "OkButtonEdit",
            &TAccessControlConfigForm::OkButtonEdit },
        { "CancelButtonTextLabel", &TAccessControlConfigForm::CancelButtonTextLabel, "CancelButtonEdit",
            &TAccessControlConfigForm::CancelButtonEdit },
    };
    // Ten captions laid out in pairs: entry n goes to grid row n / 2, label in column (n % 2) * 2
    // and edit beside it, so entry 3 lands in row 1, columns 2 and 3.
    row = 0;
    for (const TextRow& text : textRows) {
        this->*text.labelMember = makeLabel(text.label);
        this->*text.editMember = makeEdit(text.edit);
        texts->addWidget(this->*text.labelMember, row / 2, (row % 2) * 2);
        texts->addWidget(this->*text.editMember, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    // ResetOccupancyLabel has no entry in ApplyLanguage's table, so this fixed text is the only
    // caption it gets.
    ResetOccupancyLabel->setText(QStringLiteral("Reset Occupancy Label"));
    texts->setColumnStretch(1, 1);
    texts->setColumnStretch(3, 1);

    auto separator = [panel] {
        auto* line = new QFrame(panel);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    // The panel's column stacks the five sections between separators; the final stretch keeps them
    // at the top when the window is taller than they need.
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    column->addLayout(relays);
    column->addWidget(separator());
    column->addLayout(colours);
    column->addWidget(separator());
    column->addLayout(message);
    column->addWidget(separator());
    column->addLayout(pictures);
    column->addWidget(separator());
    column->addLayout(texts);
    column->addStretch(1);
    ScrollBox1->setWidget(panel);

    OkButton = named(new QPushButton(QStringLiteral("OK"), this), "OkButton");
    // As the default button, OK is pressed when Enter is typed in one of the line edits.
    OkButton->setDefault(true);
    CancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton");
    connect(OkButton, &QPushButton::clicked, this, &TAccessControlConfigForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TAccessControlConfigForm::CancelButtonClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    // Sits above the scroll area; LoadSettings passes it the opened settings through
    // showSettingsProblem.
    SettingsProblemLabel = pelm::makeSettingsProblemLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SettingsProblemLabel);
    layout->addWidget(ScrollBox1, 1);
    layout->addLayout(buttons);

    // The swatches show their fallback colours until LoadSettings runs, so a dialog shown without
    // loading still holds colours to save.
    for (const ColourKey& colour : ColourKeys) {
        int value = 0;
        pelm::colourFromText(QString::fromLatin1(colour.fallback), value);
        SetShapeColour(this->*colour.shape, value);
    }
    int cream = 0;
    pelm::colourFromText(QStringLiteral("clCream"), cream);
    SetShapeColour(FontColourShape, cream);

    // Captions are applied now so the widgets have text before the first show, which applies them
    // again.
    ApplyLanguage();
    resize(896, 621);
    shellwin::centreOnScreen(this);
    AccessControlConfigForm = this;
}

TAccessControlConfigForm::~TAccessControlConfigForm()
{
    if (AccessControlConfigForm == this)
        AccessControlConfigForm = nullptr;
}

// An unset property converts to 0, so a swatch never given a colour reads as 0.
int TAccessControlConfigForm::ShapeColour(const QFrame* shape) { return shape->property(ColourProperty).toInt(); }

// Stores the colour where OkButtonClick reads it and paints it as the frame's window colour, which
// the auto-filled background shows.
void TAccessControlConfigForm::SetShapeColour(QFrame* shape, int colour)
{
    shape->setProperty(ColourProperty, colour);
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, pelm::fromWindowsColour(colour));
    shape->setPalette(palette);
}

// Bundles one relay's widgets so load, save, checking and enabling share one loop over relays 1
// and 2; any number other than 1 answers relay 2.
TAccessControlConfigForm::RelayControls TAccessControlConfigForm::relay(int which) const
{
    if (which == 1)
        return { UseWebRelay1CheckBox, WebRelay1IPEdit, WebRelay1RelayNumberComboBox, WebRelay1TypeRadioGroup,
            WebRelay1TypeOpen, WebRelay1TypeClosed, WebRelay1TriggerRedRadioButton, WebRelay1TriggerAmberRadioButton };
    return { UseWebRelay2CheckBox, WebRelay2IPEdit, WebRelay2RelayNumberComboBox, WebRelay2TypeRadioGroup,
        WebRelay2TypeOpen, WebRelay2TypeClosed, WebRelay2TriggerRedRadioButton, WebRelay2TriggerAmberRadioButton };
}

// Only address, type and trigger follow the tick; the relay-number combo and the labels stay
// enabled either way.
void TAccessControlConfigForm::enableRelay(int which)
{
    const RelayControls controls = relay(which);
    const bool on = controls.use->isChecked();
    for (QWidget* widget :
        std::initializer_list<QWidget*> { controls.address, controls.type, controls.red, controls.amber })
        widget->setEnabled(on);
}

void TAccessControlConfigForm::LoadSettings()
{
    // A fresh Configuration is opened on each load, so reloading shows what the settings hold at
    // that moment.
    Configuration control(ControlSettingsType, pelm::programFolder());
    pelm::showSettingsProblem(SettingsProblemLabel, control);
    for (int which = 1; which <= 2; ++which) {
        const RelayControls controls = relay(which);
        const QString prefix = QStringLiteral("WebRelay%1").arg(which);
        // The address as the file holds it, also one the relay manager cannot use: shown empty, OK would
        // erase an address the operator never touched, and shown as good, it would hide why the relay is
        // never switched.
        const QString address = control.ReadString(Section, prefix + QStringLiteral("IP"), QString());
        // A relay counts as used exactly when its stored address is not blank; OkButtonClick
        // writes an empty address for an unticked relay, so unticking and saving is how a relay is
        // turned off.
        controls.use->setChecked(!address.trimmed().isEmpty());
        controls.address->setText(address);
        enableRelay(which);
        // Compared with AMBER ignoring case; any other value, including the RED fallback for a
        // missing key, selects red.
        const QString trigger
            = control.ReadString(Section, prefix + QStringLiteral("TriggerType"), QStringLiteral("RED"));
        (trigger.toUpper() == QLatin1String("AMBER") ? controls.amber : controls.red)->setChecked(true);
        // Only an exact O selects normally open; any other stored text selects closed.
        const QString type = control.ReadString(Section, prefix + QStringLiteral("RelayType"), QStringLiteral("O"));
        (type == QLatin1String("O") ? controls.open : controls.closed)->setChecked(true);
        const int number = control.ReadInteger(Section, prefix + QStringLiteral("RelayNumber"), 1);
        // A stored number outside 0 to count - 1 leaves the combo with no selection, and OK then
        // writes its current index, -1.
        controls.number->setCurrentIndex(number >= 0 && number < controls.number->count() ? number : -1);
    }
    for (const ColourKey& colour : ColourKeys)
        SetShapeColour(this->*colour.shape, readColour(control, colour.key, colour.fallback));
    // A missing picture key loads as an empty path.
    for (const TextKey& picture : PictureKeys)
        (this->*picture.edit)->setText(control.ReadString(Section, QString::fromLatin1(picture.key), QString()));
    // Defaults to Y when missing; only an exact Y ticks the box.
    ShowTextPanelCheckBox->setChecked(
        control.ReadString(Section, QStringLiteral("AccessControlShowMessage"), QStringLiteral("Y"))
        == QLatin1String("Y"));
    // The message colour is read apart from ColourKeys with its own fallback, the same one the
    // constructor shows.
    SetShapeColour(FontColourShape, readColour(control, "AccessControlMessageFontColour", "clCream"));
    MessageFontSizeSpinEdit->setValue(control.ReadInteger(Section, QStringLiteral("AccessControlMessageFontSize"), 27));
    for (const TextKey& text : TextKeys)
        (this->*text.edit)->setText(control.ReadString(Section, QString::fromLatin1(text.key), QString()));
    MessageRichEdit->setPlainText(
        control.ReadString(Section, QStringLiteral("AccessControlMessage"), defaultAccessControlMessage()));
    CompanyLogoImageEdit->setText(control.ReadString(Section, QStringLiteral("AccessControlLogo"), QString()));
}

// Checks ticked relays in order and stops at the first address WebRelayManagerClass rejects: an
// error box names it and its relay number, and the edit gets focus with its text selected for
// retyping. Usable addresses are written back trimmed so OK saves them without surrounding spaces;
// unticked relays are not checked.
bool TAccessControlConfigForm::relayAddressesUsable()
{
    for (int which = 1; which <= 2; ++which) {
        const RelayControls controls = relay(which);
        if (!controls.use->isChecked())
            continue;
        const QString address = controls.address->text().trimmed();
        if (WebRelayManagerClass::IsUsableAddress(address)) {
            controls.address->setText(address);
            continue;
        }
        pelm::showErrorBox(this,
            shellwin::translateFilled(14054,
                QStringLiteral("\"{0}\" is not an address web relay {1} can be reached at. Enter the IP address of "
                               "the relay box: four numbers from 0 to 255 separated by dots, such as 192.168.1.50. "
                               "To switch no box, untick \"Use WebRelay {1}\"."),
                { controls.address->text(), QString::number(which) }));
        controls.address->setFocus();
        controls.address->selectAll();
        return false;
    }
    return true;
}

void TAccessControlConfigForm::OkButtonClick()
{
    // A rejected address writes nothing and leaves the dialog open.
    if (!relayAddressesUsable())
        return;
    {
        // The block limits control's lifetime to the writing and the save, so it has ended before
        // done() closes the dialog.
        Configuration control(ControlSettingsType, pelm::programFolder());
        for (int which = 1; which <= 2; ++which) {
            const RelayControls controls = relay(which);
            const QString prefix = QStringLiteral("WebRelay%1").arg(which);
            // An unticked relay is saved with an empty address, whatever its edit still holds.
            control.WriteString(Section, prefix + QStringLiteral("IP"),
                controls.use->isChecked() ? controls.address->text() : QString());
            control.WriteString(Section, prefix + QStringLiteral("TriggerType"),
                controls.red->isChecked() ? QStringLiteral("RED") : QStringLiteral("AMBER"));
            control.WriteString(Section, prefix + QStringLiteral("RelayType"),
                controls.open->isChecked() ? QStringLiteral("O") : QStringLiteral("C"));
            // The combo index is stored as the relay number: 0 for a single-relay unit, 1 to 16
            // otherwise.
            control.WriteInteger(Section, prefix + QStringLiteral("RelayNumber"), controls.number->currentIndex());
        }
        for (const ColourKey& colour : ColourKeys)
            control.WriteString(
                Section, QString::fromLatin1(colour.key), pelm::colourToText(ShapeColour(this->*colour.shape)));
        for (const TextKey& picture : PictureKeys)
            control.WriteString(Section, QString::fromLatin1(picture.key), (this->*picture.edit)->text());
        control.WriteString(Section, QStringLiteral("AccessControlShowMessage"),
            ShowTextPanelCheckBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"));
        QString message = MessageRichEdit->toPlainText();
        // QTextEdit gives lines joined by a bare line feed; they are written with carriage return
        // and line feed.
        message.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        control.WriteString(Section, QStringLiteral("AccessControlMessage"), message);
        control.WriteString(Section, QStringLiteral("AccessControlMessageFontColour"),
            pelm::colourToText(ShapeColour(FontColourShape)));
        control.WriteInteger(Section, QStringLiteral("AccessControlMessageFontSize"), MessageFontSizeSpinEdit->value());
        // Empty captions, like an empty logo path below, are skipped, so clearing one leaves the
        // stored value, which the next LoadSettings shows again.
        for (const TextKey& text : TextKeys) {
            const QString value = (this->*text.edit)->text();
            if (!value.isEmpty())
                control.WriteString(Section, QString::fromLatin1(text.key), value);
        }
        if (!CompanyLogoImageEdit->text().isEmpty())
            control.WriteString(Section, QStringLiteral("AccessControlLogo"), CompanyLogoImageEdit->text());
        // A failed save returns before done(), so the dialog stays open with the operator's edits.
        if (!pelm::saveSettingsOrSay(this, control))
            return;
    }
    done(QDialog::Accepted);
}

void TAccessControlConfigForm::CancelButtonClick() { done(QDialog::Rejected); }
void TAccessControlConfigForm::UseWebRelay1CheckBoxClick() { enableRelay(1); }
void TAccessControlConfigForm::UseWebRelay2CheckBoxClick() { enableRelay(2); }

// Shared by all four swatches through eventFilter: the picker starts from the swatch's current
// colour, and the swatch changes only when a colour was chosen.
void TAccessControlConfigForm::BackPanelColourShapeMouseDown(QFrame* shape)
{
    int colour = ShapeColour(shape);
    if (ChooseColour && ChooseColour(this, colour))
        SetShapeColour(shape, colour);
}

// A cancelled or absent picker leaves the edit's text unchanged.
void TAccessControlConfigForm::choosePictureInto(QLineEdit* edit)
{
    const QString path = ChoosePicture ? ChoosePicture(this) : QString();
    if (!path.isEmpty())
        edit->setText(path);
}

void TAccessControlConfigForm::CompanyLogoImageButtonClick() { choosePictureInto(CompanyLogoImageEdit); }
void TAccessControlConfigForm::StopImageSelectButtonClick() { choosePictureInto(StopImageEdit); }
void TAccessControlConfigForm::GoImageSelectButtonClick() { choosePictureInto(GoImageEdit); }
void TAccessControlConfigForm::LimitImageSelectButtonClick() { choosePictureInto(LimitImageEdit); }
void TAccessControlConfigForm::OccupancyImageSelectButtonClick() { choosePictureInto(OccupancyImageEdit); }
void TAccessControlConfigForm::PersonImageSelectButtonClick() { choosePictureInto(PersonImageEdit); }
void TAccessControlConfigForm::ClockImageSelectButtonClick() { choosePictureInto(ClockImageEdit); }

// Runs after the base handling so every show refreshes the captions from the current language.
void TAccessControlConfigForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TAccessControlConfigForm::FormShow() { ApplyLanguage(); }

// A press on any of the four swatches opens the colour picker for that swatch and is consumed;
// every other event takes the base path.
bool TAccessControlConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (QFrame* shape : { BackPanelColourShape, FontColourShape, TextColourShape, TextHighlightColourShape }) {
            if (watched == shape) {
                BackPanelColourShapeMouseDown(shape);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The relay checkboxes get their number appended and the group boxes their title directly, since
// the table below sets text only on labels and buttons.
void TAccessControlConfigForm::ApplyLanguage()
{
    UseWebRelay1CheckBox->setText(translate(6732, "Use WebRelay") + QStringLiteral(" 1"));
    UseWebRelay2CheckBox->setText(translate(6732, "Use WebRelay") + QStringLiteral(" 2"));
    // The type items are renamed in place, so the selected one stays selected.
    for (int which = 1; which <= 2; ++which) {
        const RelayControls controls = relay(which);
        controls.type->setTitle(translate(6734, "Relay Type"));
        controls.open->setText(translate(6735, "Normaly Open"));
        controls.closed->setText(translate(6736, "Normaly Closed"));
    }
    const std::pair<QWidget*, std::pair<int, const char*>> texts[] = {
        { IPAddress1Label, { 2207, "IP Address" } },
        { IPAddress2Label, { 2207, "IP Address" } },
        { RelayNumber1Label, { 6733, "Relay Number" } },
        { RelayNumber2Label, { 6733, "Relay Number" } },
        { WebRelay1TriggerLabel, { 6763, "Trigger on" } },
        { WebRelay2TriggerLabel, { 6763, "Trigger on" } },
        { WebRelay1TriggerRedRadioButton, { 6764, "Red" } },
        { WebRelay2TriggerRedRadioButton, { 6764, "Red" } },
        { WebRelay1TriggerAmberRadioButton, { 6765, "Amber" } },
        { WebRelay2TriggerAmberRadioButton, { 6765, "Amber" } },
        { BackPanelColourLabel, { 6738, "Back Panel Colour" } },
        { TextColourLabel, { 6739, "Text Colour" } },
        { TextHighlightColourLabel, { 6740, "Text Highlight Colour" } },
        { ShowTextPanelCheckBox, { 6741, "Show Text Panel" } },
        { MessageLabel, { 6742, "Message" } },
        { MessageTextColourLabel, { 6743, "Message Text Colour" } },
        { FontSizeLabel, { 6744, "Font Size" } },
        { CompanyLogoImageLabel, { 6745, "Company Logo Image" } },
        { CompanyLogoImageButton, { 6737, "Select" } },
        { StopImageSelectButton, { 6737, "Select" } },
        { GoImageSelectButton, { 6737, "Select" } },
        { LimitImageSelectButton, { 6737, "Select" } },
        { OccupancyImageSelectButton, { 6737, "Select" } },
        { PersonImageSelectButton, { 6737, "Select" } },
        { ClockImageSelectButton, { 6737, "Select" } },
        { StopImageLabel, { 6746, "Stop Image" } },
        { GoImageLabel, { 6747, "Go Image" } },
        { LimitImageLabel, { 6748, "Limit Image" } },
        { OccupancyImageLabel, { 6749, "Occupancy Image" } },
        { PersonImageLabel, { 6750, "Person Image" } },
        { ClockImageLabel, { 6751, "ClockImage" } },
        { AvailableLabel, { 6752, "Available Label" } },
        { LimitLabelLabel, { 6753, "Limit Label" } },
        { OccupancyLabel, { 6754, "Occupancy Label" } },
        { EntryLabel, { 6755, "EntryLabel" } },
        { ExitLabel, { 6756, "ExitLabel" } },
        { LastUpdateLabel, { 6757, "Last Update Label" } },
        { OccupancyLimitLabel, { 6758, "Occupancy Limit Label" } },
        { OkButtonTextLabel, { 6759, "OK button text" } },
        { CancelButtonTextLabel, { 6760, "Cancel button text" } },
        { OkButton, { 5904, "OK" } },
        { CancelButton, { 5905, "Cancel" } },
    };
    // qobject_cast picks the setter: QLabel for labels, QAbstractButton for push buttons,
    // checkboxes and radio buttons; a widget of neither kind is left unchanged.
    for (const auto& [control, text] : texts) {
        const QString translated = translate(text.first, text.second);
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(translated);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(translated);
    }
}
