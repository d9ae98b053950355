/*
 * Asks for the figure a site zone's occupancy is reset to. Setup records the caller's figure and
 * the caption, and the spin buttons step the edit. OK writes occdialog::numberOf of the edit into
 * that figure and closes. Nothing is written to a settings file, and Cancel leaves the figure as
 * it was.
 */
#include "reporting/TOccResetForm.h"

#include "reporting/OccupancyDialogParts.h"
#include "ui/ShellWindowSupport.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TOccResetForm* OccResetForm = nullptr;

TOccResetForm::TOccResetForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OccResetForm"));
    setWindowTitle(QStringLiteral("Occupancy Reset"));
    setFont(shellwin::windowFont(13));
    shellwin::setBackground(this, 0xFFFFFF);

    // One aqua colour is shared by the caption and its edit.
    const QColor aqua(0x00, 0xFF, 0xFF);
    Panel1 = occdialog::makePanel(this);
    SiteZoneLabel = occdialog::makeCaption(Panel1, "SiteZoneLabel", QString(), Qt::white, 27);
    ResetOccLabel = occdialog::makeCaption(Panel1, "ResetOccLabel", QStringLiteral("Reset Occupancy"), aqua, 37);
    ResetOccLabel->setWordWrap(true);
    OccLimitEdit = occdialog::makeFigureEdit(Panel1, "OccLimitEdit", aqua);
    SpinButton1 = occdialog::makeSpinButton(
        Panel1, "SpinButton1", this, [](QObject* o) { static_cast<TOccResetForm*>(o)->SpinButton1UpClick(); },
        [](QObject* o) { static_cast<TOccResetForm*>(o)->SpinButton1DownClick(); });
    occdialog::layOutPanelAndButtons(this, Panel1, OkButton, CancelButton, 487, 263);
    connect(OkButton, &QPushButton::clicked, this, &TOccResetForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TOccResetForm::CancelButtonClick);

    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->addWidget(SiteZoneLabel, 0, 0, 1, 3);
    grid->addWidget(ResetOccLabel, 1, 0);
    grid->addWidget(OccLimitEdit, 1, 1);
    grid->addWidget(SpinButton1, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    OccResetForm = this;
}

TOccResetForm::~TOccResetForm()
{
    // Clears the global only if it still names this form, so a later instance stays registered.
    if (OccResetForm == this)
        OccResetForm = nullptr;
}

// The edit is not filled from the target here, so it keeps whatever it held when the dialog was
// last closed.
void TOccResetForm::Setup(const QString& siteId, const QString& zoneId, const QString& caption, int32_t& resetValue)
{
    SiteID = siteId;
    ZoneID = zoneId;
    ResetTarget = &resetValue;
    SiteZoneLabel->setText(caption);
}

void TOccResetForm::OkButtonClick()
{
    // With no Setup since construction, ResetTarget is null and OK only closes.
    if (ResetTarget)
        *ResetTarget = occdialog::numberOf(OccLimitEdit);
    done(QDialog::Accepted);
}

void TOccResetForm::CancelButtonClick() { done(QDialog::Rejected); }
void TOccResetForm::SpinButton1UpClick() { occdialog::stepUp(OccLimitEdit); }
void TOccResetForm::SpinButton1DownClick() { occdialog::stepDown(OccLimitEdit); }
