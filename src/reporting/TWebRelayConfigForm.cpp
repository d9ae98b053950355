/*
 * Builds and runs the dialog that edits one relay's box address, its normally open or normally
 * closed type and its operating hours. The constructor lays the widgets out in a grid on a panel
 * that sits over a background image label, fixes the dialog's size, centres it and registers it in
 * the global WebRelayConfigForm. Edit must come before the dialog is shown: it splits the caller's
 * two texts into the widgets and keeps pointers to them. OK writes them back as "address-O" or
 * "address-C" and "HH:mm-HH:mm". The done override drops the pointers on every way of closing.
 */
#include "reporting/TWebRelayConfigForm.h"

#include "platform/TextUtils.h"
#include "ui/ShellLook.h"
#include "ui/ShellWindowSupport.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

// Set at the end of the constructor. The destructor clears it only while it still points at that
// instance, so destroying an older dialog leaves a newer one registered.
TWebRelayConfigForm* WebRelayConfigForm = nullptr;

namespace {

constexpr int PanelColour = 15329769;
constexpr int ButtonColour = 3748399;
// The pickers show hours with leading zeros, the same form OK writes back, so a text such as
// "07:30-18:00" reads the same in both places.
const QString TimeFormat = QStringLiteral("HH:mm");

QLabel* makeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QTimeEdit* makePicker(QWidget* parent, const char* name)
{
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(TimeFormat);
    // Both pickers start at midnight, and 00:00 to 00:00 is the setting the dialog's note gives
    // for permanent operation.
    picker->setTime(QTime(0, 0));
    picker->setMinimumWidth(81);
    return picker;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(pelm::windowFont(QStringLiteral("Verdana"), 13));
    // The stored colour is the button's face. A darker shade (factor 150) serves as the border and
    // the pressed face, and a lighter one (factor 140) as the hover face.
    const QColor face = shellwin::storedColour(ButtonColour);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: %1; border: 1px solid %2;"
                                         " border-radius: 4px; padding: 4px 10px; }"
                                         "QPushButton:hover { background-color: %3; }"
                                         "QPushButton:pressed { background-color: %2; }")
                              .arg(face.name(), face.darker(150).name(), face.lighter(140).name()));
    button->setMinimumSize(85, 32);
    return button;
}

} // namespace

TWebRelayConfigForm::TWebRelayConfigForm(const QPixmap& background, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("WebRelayConfigForm"));
    setWindowTitle(QStringLiteral("WebRelay Configuration"));
    setFont(pelm::windowFont(QStringLiteral("Calibri"), 15));

    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);
    BackgroundImage->setPixmap(background);

    MainPanel = new QFrame(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    shellwin::setBackground(MainPanel, PanelColour);
    ScheduledEventsLabel = makeLabel(MainPanel, "ScheduledEventsLabel", "IP Address");
    IPAddressEdit = new QLineEdit(MainPanel);
    IPAddressEdit->setObjectName(QStringLiteral("IPAddressEdit"));
    IPAddressEdit->setMinimumWidth(187);
    Label1 = makeLabel(MainPanel, "Label1", "Relay Type");
    NormallyOpenRadioButton = new QRadioButton(QStringLiteral("Normally Open"), MainPanel);
    NormallyOpenRadioButton->setObjectName(QStringLiteral("NormallyOpenRadioButton"));
    NormallyClosedRadioButton = new QRadioButton(QStringLiteral("Normally Closed"), MainPanel);
    NormallyClosedRadioButton->setObjectName(QStringLiteral("NormallyClosedRadioButton"));
    // The group is owned by the dialog and makes the two radio buttons exclusive.
    auto* relayType = new QButtonGroup(this);
    relayType->addButton(NormallyOpenRadioButton);
    relayType->addButton(NormallyClosedRadioButton);
    // Normally open is only the starting choice; Edit sets the real one from the relay text.
    NormallyOpenRadioButton->setChecked(true);
    Label2 = makeLabel(MainPanel, "Label2", "Operational ");
    OperationsTimesStartDateTimePicker = makePicker(MainPanel, "OperationsTimesStartDateTimePicker");
    Label3 = makeLabel(MainPanel, "Label3", "to");
    OperationsTimesEndDateTimePicker = makePicker(MainPanel, "OperationsTimesEndDateTimePicker");
    Label4 = makeLabel(MainPanel, "Label4", "Use 00:00:00 - 00:00:00 for permanent operation.");
    Label4->setWordWrap(true);

    auto* hours = new QHBoxLayout;
    hours->setSpacing(6);
    hours->addWidget(OperationsTimesStartDateTimePicker);
    hours->addWidget(Label3);
    hours->addWidget(OperationsTimesEndDateTimePicker);
    hours->addStretch();
    auto* grid = new QGridLayout(MainPanel);
    grid->setContentsMargins(18, 15, 15, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->addWidget(ScheduledEventsLabel, 0, 0);
    grid->addWidget(IPAddressEdit, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(NormallyOpenRadioButton, 1, 1);
    grid->addWidget(NormallyClosedRadioButton, 2, 1);
    grid->addWidget(Label2, 3, 0);
    grid->addLayout(hours, 3, 1);
    grid->addWidget(Label4, 4, 1);
    grid->setColumnStretch(1, 1);
    // The empty row 5 takes the spare height, so the rows stay packed at the top when the fixed
    // height is more than they need.
    grid->setRowStretch(5, 1);
    grid->setRowMinimumHeight(0, 26);

    OKAdvGlassButton = makeButton(this, "OKAdvGlassButton", "OK");
    OKAdvGlassButton->setDefault(true);
    CloseButton = makeButton(this, "CloseButton", "Cancel");
    connect(OKAdvGlassButton, &QPushButton::clicked, this, &TWebRelayConfigForm::OKAdvGlassButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TWebRelayConfigForm::CloseButtonClick);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 19, 8);
    buttons->setSpacing(6);
    buttons->addStretch();
    buttons->addWidget(OKAdvGlassButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(MainPanel, 1);
    layout->addLayout(buttons);

    // A fixed border: the design size, or what the texts need in the fonts this system has.
    const QSize least = layout->totalMinimumSize();
    const int width = std::max(DesignWidth, least.width());
    // Label4 wraps its text, so the height it needs depends on the width. The height is checked
    // against totalHeightForWidth at the chosen width. For example, if the texts need 340 pixels
    // across, the width becomes 340 and the height is at least 247 and at least what the wrapped
    // note needs at 340.
    setFixedSize(width, std::max({ DesignHeight, least.height(), layout->totalHeightForWidth(width) }));
    BackgroundImage->setGeometry(rect());
    // The image covers the whole dialog and is lowered beneath the panel and the buttons, which
    // are its siblings.
    BackgroundImage->lower();
    shellwin::centreOnScreen(this);
    WebRelayConfigForm = this;
}

TWebRelayConfigForm::~TWebRelayConfigForm()
{
    if (WebRelayConfigForm == this)
        WebRelayConfigForm = nullptr;
}

void TWebRelayConfigForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Keeps the background image the same size as the dialog.
    BackgroundImage->setGeometry(rect());
}

QTime TWebRelayConfigForm::TimeFromPairs(const QString& hour, const QString& minute)
{
    // A pair that is not a number counts as 0, so "ab" and "30" give 00:30.
    const int h = pelm::tryParseInt(hour).value_or(0);
    const int m = pelm::tryParseInt(minute).value_or(0);
    // Such a text does not come from this dialog, but the page restores its texts from a settings file
    // that a user may edit by hand.
    if (h < 0 || h > 23 || m < 0 || m > 59)
        return QTime(0, 0);
    return QTime(h, m);
}

void TWebRelayConfigForm::Edit(QString& relayText, QString& hoursText)
{
    m_relayText = &relayText;
    m_hoursText = &hoursText;
    const qsizetype dash = relayText.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        const bool closed = !relayText.contains(QLatin1String("-O")) && relayText.contains(QLatin1String("-C"));
        NormallyClosedRadioButton->setChecked(closed);
        NormallyOpenRadioButton->setChecked(!closed);
        IPAddressEdit->setText(relayText.left(dash));
    } else {
        NormallyOpenRadioButton->setChecked(true);
        IPAddressEdit->setText(relayText);
    }
    // Only an 11-character text is read, by position alone: hour at 0-1, minute at 3-4, then 6-7
    // and 9-10. "07:30-18:00" gives 07:30 and 18:00. The separators are not checked, and a text of
    // any other length resets both times to midnight.
    if (hoursText.size() == 11) {
        OperationsTimesStartDateTimePicker->setTime(TimeFromPairs(hoursText.mid(0, 2), hoursText.mid(3, 2)));
        OperationsTimesEndDateTimePicker->setTime(TimeFromPairs(hoursText.mid(6, 2), hoursText.mid(9, 2)));
    } else {
        OperationsTimesStartDateTimePicker->setTime(QTime(0, 0));
        OperationsTimesEndDateTimePicker->setTime(QTime(0, 0));
    }
}

void TWebRelayConfigForm::OKAdvGlassButtonClick()
{
    // Both pointers are null if Edit was not called or the dialog has closed since. OK then writes
    // nothing but still accepts.
    if (m_relayText)
        *m_relayText = IPAddressEdit->text()
            + (NormallyOpenRadioButton->isChecked() ? QStringLiteral("-O") : QStringLiteral("-C"));
    if (m_hoursText)
        *m_hoursText = OperationsTimesStartDateTimePicker->time().toString(QStringLiteral("HH:mm")) + QLatin1Char('-')
            + OperationsTimesEndDateTimePicker->time().toString(QStringLiteral("HH:mm"));
    // Goes through the done override, so the pointers are dropped only after both texts are
    // written.
    done(QDialog::Accepted);
}

// Cancel leaves the caller's texts as they were.
void TWebRelayConfigForm::CloseButtonClick() { done(QDialog::Rejected); }

void TWebRelayConfigForm::done(int result)
{
    // QDialog routes Escape and the title-bar close through reject, which calls done. Clearing the
    // pointers here therefore covers every way of closing.
    m_relayText = nullptr;
    m_hoursText = nullptr;
    QDialog::done(result);
}
