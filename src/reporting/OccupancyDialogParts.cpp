/*
 * Builds the widgets that the occupancy limit and reset dialogs share, and the arithmetic behind
 * their figure edits. A dialog makes its panel and fills it with captions, figure edits and spin
 * columns. It then hands the panel to layOutPanelAndButtons, which puts OK and Cancel beneath it
 * and sizes and centres the window. Each spin button calls its function pointer with the receiver
 * it was given.
 */
#include "reporting/OccupancyDialogParts.h"

#include "platform/TextUtils.h"
#include "ui/ShellWindowSupport.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace occdialog {

void layOutPanelAndButtons(
    QWidget* dialog, QFrame* panel, QPushButton*& ok, QPushButton*& cancel, int width, int height)
{
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 0);
    // The stretch pushes both buttons to the right edge.
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 12);
    // Stretch 1 gives the panel all the spare height, so the button row keeps its natural height.
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    dialog->resize(width, height);
    // A dialog that has no screen yet keeps its position. The screen's centre minus the dialog's
    // centre gives the top-left corner: a 400 by 300 dialog on an available area of 1920 by 1040
    // at the origin moves to (760, 370).
    if (QScreen* screen = dialog->screen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

QFrame* makePanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    shellwin::setBackground(panel, PanelColour);
    return panel;
}

QLabel* makeCaption(QWidget* parent, const char* name, const QString& text, const QColor& colour, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(shellwin::windowFont(pixelSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLineEdit* makeFigureEdit(QWidget* parent, const char* name, const QColor& colour)
{
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFont(shellwin::windowFont(53));
    edit->setFrame(false);
    QPalette palette = edit->palette();
    // The edit's background takes the panel's colour and its frame is off, so only the figure
    // shows on the panel.
    palette.setColor(QPalette::Base, shellwin::storedColour(PanelColour));
    palette.setColor(QPalette::Text, colour);
    edit->setPalette(palette);
    return edit;
}

QWidget* makeSpinButton(
    QWidget* parent, const char* name, QObject* receiver, void (*up)(QObject*), void (*down)(QObject*))
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const std::pair<const char*, Qt::ArrowType> arrows[] = { { "Up", Qt::UpArrow }, { "Down", Qt::DownArrow } };
    for (const auto& [suffix, arrow] : arrows) {
        auto* button = new QToolButton(holder);
        button->setObjectName(QString::fromLatin1(name) + QLatin1String(suffix));
        button->setArrowType(arrow);
        button->setFixedSize(28, 28);
        auto* action = arrow == Qt::UpArrow ? up : down;
        // Because the connection uses the receiver as its context, clicks stop reaching the action
        // once the receiver is destroyed.
        QObject::connect(button, &QToolButton::clicked, receiver, [receiver, action] { action(receiver); });
        column->addWidget(button);
    }
    return holder;
}

int numberOf(const QLineEdit* edit) { return pelm::tryParseInt(edit->text()).value_or(0); }

// The sum is taken in 64 bits, so an edit holding 2147483647 shows 2147483648 instead of
// overflowing int.
void stepUp(QLineEdit* edit) { edit->setText(QString::number(qint64(numberOf(edit)) + 1)); }

void stepDown(QLineEdit* edit)
{
    const int value = numberOf(edit);
    if (value > 0)
        edit->setText(QString::number(value - 1));
}

} // namespace occdialog
