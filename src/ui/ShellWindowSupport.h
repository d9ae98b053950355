#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class LanguageManagerClass;
class QWidget;

// Small things the configuration windows share: the translator they use, the colours and the font.
namespace shellwin {

// The process-wide translator, or the one a test put in its place.
LanguageManagerClass* languageManager();
// Null restores the process-wide translator.
void setLanguageManager(LanguageManagerClass* manager);
QString translate(int code, const QString& englishText);
// The same with the English text as the windows' tables hold it (UTF-8).
QString translate(int code, const char* englishText);
// The translated text with "{0}", "{1}" … filled from the arguments in one pass: an argument (a path, a
// server's reason) is put in whole and never read for placeholders of its own.
QString translateFilled(int code, const QString& englishText, const QStringList& arguments);
// What the operator is told when a file the program writes could not be put in place: the file with its full
// path, then the system's reason on a line of its own.
QString fileNotWrittenText(const QString& path, const QString& reason);
// The active language's code, "en" when none is active.
QString languageCode();

// A stored colour number is blue-green-red, lowest byte red.
QColor storedColour(int colour);
// The windows are designed in Verdana; Linux has the metric-close DejaVu Sans.
QFont windowFont(int pixelSize = 13, bool bold = false);
void setBackground(QWidget* widget, int colour);

// Before a window opens: when it would not lie wholly on the screen that the anchor window (the main
// window) is on, it is made to fit that screen's free area and centred there. Without an anchor the
// window's own screen counts.
void fitOnScreenOf(QWidget* window, const QWidget* anchor);

// Centres a window in the free area of its screen (the primary screen when it has none yet).
void centreOnScreen(QWidget* window);

} // namespace shellwin
