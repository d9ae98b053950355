#pragma once

#include <QString>

class QColor;
class QFrame;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

// The look the occupancy limit and reset dialogs share: a dark panel with large figures, each with an up
// and down button pair at its side.
namespace occdialog {

constexpr int PanelColour = 3748399;

QFrame* makePanel(QWidget* parent);
QLabel* makeCaption(QWidget* parent, const char* name, const QString& text, const QColor& colour, int pixelSize);
QLineEdit* makeFigureEdit(QWidget* parent, const char* name, const QColor& colour);
// A column of two small buttons named <name>Up and <name>Down inside a widget named name.
QWidget* makeSpinButton(
    QWidget* parent, const char* name, QObject* receiver, void (*up)(QObject*), void (*down)(QObject*));

// Creates OK and Cancel, lays the panel above them, gives the dialog its starting size and centres it on
// its screen.
void layOutPanelAndButtons(
    QWidget* dialog, QFrame* panel, QPushButton*& ok, QPushButton*& cancel, int width, int height);

// The edit's number (0 when it holds none), one up or down; down only while it is above 0.
void stepUp(QLineEdit* edit);
void stepDown(QLineEdit* edit);
int numberOf(const QLineEdit* edit);

} // namespace occdialog
