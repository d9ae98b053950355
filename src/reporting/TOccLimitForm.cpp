/*
 * Edits a site zone's occupancy limit and amber limit. Setup points the form at the caller's two
 * figures and shows them, and the spin buttons step the edits. OK checks both texts with LimitOf,
 * writes them under keys built from the site and zone IDs, saves, and only then copies them into
 * the caller's figures. Cancel closes without touching the file or the figures. The instance is
 * reachable through OccLimitForm from the end of its construction until it is destroyed.
 */
#include "reporting/TOccLimitForm.h"

#include "core/Configuration.h"
#include "platform/Paths.h"
#include "reporting/OccupancyDialogParts.h"
#include "reporting/OccupancyLimitKeys.h"
#include "ui/SettingsSaveCheck.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <limits>

// Set at the end of the constructor; the destructor clears it only while it still points at that
// instance.
TOccLimitForm* OccLimitForm = nullptr;

namespace {
constexpr int ControlSettingsType = 3;
const QColor LimitColour = shellwin::storedColour(230);
const QColor AmberColour = shellwin::storedColour(33023);
}

TOccLimitForm::TOccLimitForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OccLimitForm"));
    setWindowTitle(QStringLiteral("Occupancy Limit"));
    setFont(shellwin::windowFont(13));
    shellwin::setBackground(this, 0xFFFFFF);

    Panel1 = occdialog::makePanel(this);
    SiteZoneLabel = occdialog::makeCaption(Panel1, "SiteZoneLabel", QString(), Qt::white, 27);
    OccLimitLabel = occdialog::makeCaption(Panel1, "OccLimitLabel", QStringLiteral("Occupancy Limit"), LimitColour, 37);
    OccLimitLabel->setWordWrap(true);
    OccLimitEdit = occdialog::makeFigureEdit(Panel1, "OccLimitEdit", LimitColour);
    // The capture-less lambdas cast their QObject argument to this form, which is the object
    // passed just before them.
    SpinButton1 = occdialog::makeSpinButton(
        Panel1, "SpinButton1", this, [](QObject* o) { static_cast<TOccLimitForm*>(o)->SpinButton1UpClick(); },
        [](QObject* o) { static_cast<TOccLimitForm*>(o)->SpinButton1DownClick(); });
    AmberLimitLabel
        = occdialog::makeCaption(Panel1, "AmberLimitLabel", QStringLiteral("Amber   Limit"), AmberColour, 37);
    AmberLimitLabel->setWordWrap(true);
    OccAmberLimitEdit = occdialog::makeFigureEdit(Panel1, "OccAmberLimitEdit", AmberColour);
    SpinButton2 = occdialog::makeSpinButton(
        Panel1, "SpinButton2", this, [](QObject* o) { static_cast<TOccLimitForm*>(o)->SpinButton2UpClick(); },
        [](QObject* o) { static_cast<TOccLimitForm*>(o)->SpinButton2DownClick(); });
    occdialog::layOutPanelAndButtons(this, Panel1, OkButton, CancelButton, 487, 360);
    connect(OkButton, &QPushButton::clicked, this, &TOccLimitForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TOccLimitForm::CancelButtonClick);

    // Row 0 holds the caption across all three columns. Rows 1 and 2 pair each label with its edit
    // and spin buttons, and the labels take three parts of the spare width to the edits' two.
    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->addWidget(SiteZoneLabel, 0, 0, 1, 3);
    grid->addWidget(OccLimitLabel, 1, 0);
    grid->addWidget(OccLimitEdit, 1, 1);
    grid->addWidget(SpinButton1, 1, 2);
    grid->addWidget(AmberLimitLabel, 2, 0);
    grid->addWidget(OccAmberLimitEdit, 2, 1);
    grid->addWidget(SpinButton2, 2, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    OccLimitForm = this;
}

TOccLimitForm::~TOccLimitForm()
{
    if (OccLimitForm == this)
        OccLimitForm = nullptr;
}

// Keeps pointers to the caller's figures, not copies, so OK can write them back; the edits start
// from their current values.
void TOccLimitForm::Setup(
    const QString& siteId, const QString& zoneId, const QString& caption, int32_t& limit, int32_t& amberLimit)
{
    SiteID = siteId;
    ZoneID = zoneId;
    LimitTarget = &limit;
    AmberTarget = &amberLimit;
    SiteZoneLabel->setText(caption);
    OccLimitEdit->setText(QString::number(limit));
    OccAmberLimitEdit->setText(QString::number(amberLimit));
}

std::optional<int32_t> TOccLimitForm::LimitOf(const QString& text)
{
    // Up to ten characters are allowed, checked before parsing, so toLongLong cannot overflow. "
    // 0250 " gives 250; "-5" and "2.5" fail on a character; "2147483648" passes the digit check
    // but is above the int32 maximum and gives none.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 10)
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const qint64 value = trimmed.toLongLong();
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(value);
}

bool TOccLimitForm::takeLimit(QLineEdit* edit, int32_t& value)
{
    const std::optional<int32_t> limit = LimitOf(edit->text());
    if (limit) {
        value = *limit;
        return true;
    }
    // A slip of the keyboard taken as 0 would shut the door at once, with nobody inside.
    pelm::showErrorBox(this,
        shellwin::translateFilled(14053,
            QStringLiteral("\"{0}\" is not a limit the door can use. Enter a whole number from 0 up, such as 250."),
            { edit->text() }));
    // Focusing and selecting the refused text lets the operator type over it straight away.
    edit->setFocus();
    edit->selectAll();
    return false;
}

void TOccLimitForm::OkButtonClick()
{
    int32_t limit = 0;
    int32_t amber = 0;
    // This short-circuits: when the limit is refused, the amber limit is not checked, so only one
    // message appears.
    if (!takeLimit(OccLimitEdit, limit) || !takeLimit(OccAmberLimitEdit, amber))
        return;
    // Both keys are written before the single save that follows, and that save decides for both.
    Configuration control(ControlSettingsType, pelm::programFolder());
    control.WriteString(QStringLiteral("Reporting"), OccupancyLimitKeys::Limit(SiteID, ZoneID), QString::number(limit));
    control.WriteString(
        QStringLiteral("Reporting"), OccupancyLimitKeys::AmberLimit(SiteID, ZoneID), QString::number(amber));
    // The page shows what the targets hold: they take the limits only once the file holds them.
    if (!pelm::saveSettingsOrSay(this, control))
        return;
    // The edits are rewritten from the parsed numbers, so " 0250 " is shown as 250.
    OccLimitEdit->setText(QString::number(limit));
    OccAmberLimitEdit->setText(QString::number(amber));
    if (LimitTarget)
        *LimitTarget = limit;
    if (AmberTarget)
        *AmberTarget = amber;
    done(QDialog::Accepted);
}

void TOccLimitForm::CancelButtonClick() { done(QDialog::Rejected); }
void TOccLimitForm::SpinButton1UpClick() { occdialog::stepUp(OccLimitEdit); }
void TOccLimitForm::SpinButton1DownClick() { occdialog::stepDown(OccLimitEdit); }
void TOccLimitForm::SpinButton2UpClick() { occdialog::stepUp(OccAmberLimitEdit); }
void TOccLimitForm::SpinButton2DownClick() { occdialog::stepDown(OccAmberLimitEdit); }
