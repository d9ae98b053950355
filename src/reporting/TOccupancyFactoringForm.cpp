/*
 * Edits the IN and OUT occupancy adjustment factors kept in the Reporting section of the control
 * settings, with the site's IN and OUT totals shown beside them. Setup reads the stored factors
 * and sums the totals of the site's devices from ReportingSiteModel. OK parses both texts with
 * parseOccupancyFactor and requires each to lie from 0.0 to 10.0. It then writes and saves them,
 * and closes accepted only when the save succeeds. occupancyFactorOrOne turns such a text into a
 * float, falling back to 1.
 */
#include "reporting/TOccupancyFactoringForm.h"

#include "core/Configuration.h"
#include "platform/Paths.h"
#include "reporting/ReportingSiteModel.h"
#include "ui/SettingsSaveCheck.h"
#include "ui/ShellWindowSupport.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

TOccupancyFactoringForm* OccupancyFactoringForm = nullptr;

namespace {
const QString Section = QStringLiteral("Reporting");
const QString InKey = QStringLiteral("InOccupancyAdjustmentFactor");
const QString OutKey = QStringLiteral("OutOccupancyAdjustmentFactor");
constexpr int ControlSettingsType = 3;
}

bool parseOccupancyFactor(const QString& text, double& value)
{
    // Digits with at most one "." and an optional sign; no group marks, no exponent, no blanks inside.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return false;
    bool ok = false;
    const double parsed = trimmed.toDouble(&ok);
    if (ok)
        value = parsed;
    return ok;
}

// There is no range check here: "abc" or an empty text gives 1.0f, "0.75" gives 0.75f and "12"
// gives 12.0f.
float occupancyFactorOrOne(const QString& text)
{
    double value = 1.0;
    return parseOccupancyFactor(text, value) ? float(value) : 1.0f;
}

TOccupancyFactoringForm::TOccupancyFactoringForm(const QPixmap& background, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OccupancyFactoringForm"));
    setWindowTitle(QStringLiteral("Occupancy Factoring"));
    setFont(shellwin::windowFont(13));
    // Refusals go through this member rather than straight to a message box, so another reporter
    // can be put in its place.
    ShowMessage = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Occupancy Factoring"), text);
    };

    // The picture is scaled to whatever size the label is given. It is sized to the whole dialog
    // and lowered beneath the other widgets once the final size is known.
    BackgroundImage = new QLabel(this);
    BackgroundImage->setObjectName(QStringLiteral("BackgroundImage"));
    BackgroundImage->setScaledContents(true);
    BackgroundImage->setPixmap(background);

    MainPanel = new QFrame(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    shellwin::setBackground(MainPanel, 15329769);
    auto label = [this](const char* name, const QString& text) {
        auto* made = new QLabel(text, MainPanel);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    Label2 = label("Label2", QStringLiteral("Total IN since reset"));
    TotalINLabel = label("TotalINLabel", QStringLiteral("-"));
    Label3 = label("Label3", QStringLiteral("Total OUT since reset"));
    TotalOUTLabel = label("TotalOUTLabel", QStringLiteral("-"));
    ScheduledEventsLabel = label("ScheduledEventsLabel", QStringLiteral("IN direction factor"));
    Label1 = label("Label1", QStringLiteral("OUT direction factor"));
    // The two totals are right-aligned in a larger font, IN in green and OUT in red.
    for (auto [value, colour] : { std::pair { TotalINLabel, QColor(0x00, 0x80, 0x00) },
             std::pair { TotalOUTLabel, QColor(0xFF, 0x00, 0x00) } }) {
        value->setFont(shellwin::windowFont(16, true));
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, colour);
        value->setPalette(palette);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    InDirectionFactorEdit = new QLineEdit(QStringLiteral("1.0"), MainPanel);
    InDirectionFactorEdit->setObjectName(QStringLiteral("InDirectionFactorEdit"));
    OutDirectionFactorEdit = new QLineEdit(QStringLiteral("1.0"), MainPanel);
    OutDirectionFactorEdit->setObjectName(QStringLiteral("OutDirectionFactorEdit"));
    for (QLineEdit* edit : { InDirectionFactorEdit, OutDirectionFactorEdit })
        edit->setMaximumWidth(70);
    OKAdvGlassButton = new QPushButton(QStringLiteral("OK"), this);
    OKAdvGlassButton->setObjectName(QStringLiteral("OKAdvGlassButton"));
    OKAdvGlassButton->setDefault(true);
    CloseButton = new QPushButton(QStringLiteral("Cancel"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(OKAdvGlassButton, &QPushButton::clicked, this, &TOccupancyFactoringForm::OKAdvGlassButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TOccupancyFactoringForm::CloseButtonClick);

    auto* grid = new QGridLayout(MainPanel);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(TotalINLabel, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(TotalOUTLabel, 1, 1);
    grid->addWidget(ScheduledEventsLabel, 2, 0);
    grid->addWidget(InDirectionFactorEdit, 2, 1);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(OutDirectionFactorEdit, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKAdvGlassButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    SettingsProblemLabel = pelm::makeSettingsProblemLabel(this);
    layout->addWidget(SettingsProblemLabel);
    layout->addWidget(MainPanel);
    layout->addStretch();
    layout->addLayout(buttons);

    // The width is at least 264 and grows with the layout's preferred width. The height is fixed
    // at 213 before the background is fitted to rect().
    resize(std::max(264, sizeHint().width()), 213);
    BackgroundImage->setGeometry(rect());
    BackgroundImage->lower();
    shellwin::centreOnScreen(this);
    OccupancyFactoringForm = this;
}

TOccupancyFactoringForm::~TOccupancyFactoringForm()
{
    if (OccupancyFactoringForm == this)
        OccupancyFactoringForm = nullptr;
}

void TOccupancyFactoringForm::Setup(const DBSitesClass& site, ReportingSiteModel& siteModel)
{
    {
        Configuration control(ControlSettingsType, pelm::programFolder());
        pelm::showSettingsProblem(SettingsProblemLabel, control);
        InDirectionFactorEdit->setText(control.ReadString(Section, InKey, QStringLiteral("1.0")));
        OutDirectionFactorEdit->setText(control.ReadString(Section, OutKey, QStringLiteral("1.0")));
    }
    // The totals go back to "-" first, so when ReadDBDevices returns non-zero the labels do not
    // keep another site's figures.
    TotalINLabel->setText(QStringLiteral("-"));
    TotalOUTLabel->setText(QStringLiteral("-"));
    QString errorText;
    if (siteModel.ReadDBDevices(false, errorText) != 0)
        return;
    std::vector<ReportingSiteModel::Device> devices;
    siteModel.GetSiteDevices(site.SiteID, site.SiteKey, devices);
    // Summed in 64 bits; for example, devices with 120 and 80 IN give 200.
    qint64 in = 0;
    qint64 out = 0;
    for (const ReportingSiteModel::Device& device : devices) {
        in += device.TotalIn;
        out += device.TotalOut;
    }
    TotalINLabel->setText(QString::number(in));
    TotalOUTLabel->setText(QString::number(out));
}

void TOccupancyFactoringForm::OKAdvGlassButtonClick()
{
    double in = 0;
    double out = 0;
    if (!parseOccupancyFactor(InDirectionFactorEdit->text(), in)
        || !parseOccupancyFactor(OutDirectionFactorEdit->text(), out)) {
        ShowMessage(this, QStringLiteral("Invalid factor"));
        return;
    }
    // The bounds are inclusive, so 0.0 and 10.0 are taken while 10.5 is refused. The pattern
    // allows a sign, so "-0.5" reaches this check and is refused here.
    if (in < 0.0 || in > 10.0 || out < 0.0 || out > 10.0) {
        ShowMessage(this, QStringLiteral("The factors must be between 0.0 and 10.0"));
        return;
    }
    {
        Configuration control(ControlSettingsType, pelm::programFolder());
        // The texts are stored as typed, not as the parsed values, so "+1.50" is kept as written.
        control.WriteString(Section, InKey, InDirectionFactorEdit->text());
        control.WriteString(Section, OutKey, OutDirectionFactorEdit->text());
        // The page reads the factors again only after OK: a failed save keeps it on the stored ones.
        if (!pelm::saveSettingsOrSay(this, control))
            return;
    }
    done(QDialog::Accepted);
}

void TOccupancyFactoringForm::CloseButtonClick() { done(QDialog::Rejected); }
