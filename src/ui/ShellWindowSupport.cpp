/*
 * Resolves the configuration windows' translator, which is either the process-wide instance or one
 * a test put in a file-local pointer, and builds the translated texts on it. These are plain
 * translations, texts with placeholders filled in, the message for a file that could not be
 * written, and the active language code. When no translator can be found, the English text or "en"
 * is answered instead, so these helpers may run before any language is loaded. The rest turns
 * stored colour numbers into colours, builds the windows' font, fills widget backgrounds, and
 * places a window in a screen's free area.
 */
#include "ui/ShellWindowSupport.h"

#include "core/FormatMessageText.h"
#include "core/LanguageManagerClass.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace shellwin {

namespace {
    // Null until a test sets its own translator; while null, languageManager() asks the
    // process-wide instance each time.
    LanguageManagerClass* g_override = nullptr;
}

LanguageManagerClass* languageManager() { return g_override ? g_override : LanguageManagerClass::GetInstance(); }

void setLanguageManager(LanguageManagerClass* manager) { g_override = manager; }

QString translate(int code, const QString& englishText)
{
    LanguageManagerClass* manager = languageManager();
    // When no manager exists at all, the English text comes back untranslated.
    return manager ? manager->Translate(code, englishText) : englishText;
}

QString translate(int code, const char* englishText) { return translate(code, QString::fromUtf8(englishText)); }

QString translateFilled(int code, const QString& englishText, const QStringList& arguments)
{
    return pelm::fillPlaceholders(translate(code, englishText), arguments);
}

QString fileNotWrittenText(const QString& path, const QString& reason)
{
    // The path is made absolute before it is filled in, so a relative path still shows where the
    // file belongs. The reason is appended after translation and keeps the system's wording.
    return translateFilled(
               10608, QStringLiteral("The file {0} could not be written."), { QFileInfo(path).absoluteFilePath() })
        + QLatin1Char('\n') + reason;
}

QString languageCode()
{
    LanguageManagerClass* manager = languageManager();
    const QString code = manager ? manager->GetLanguageCode(QStringLiteral("en")) : QStringLiteral("en");
    // A manager that answers an empty code is also treated as English.
    return code.isEmpty() ? QStringLiteral("en") : code;
}

// Example: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF; the top byte is ignored.
QColor storedColour(int colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

QFont windowFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void setBackground(QWidget* widget, int colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, storedColour(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace shellwin

namespace shellwin {

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void fitOnScreenOf(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return;
    QScreen* screen = anchor ? anchor->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame around the window is known only once it has been on screen; before that, room is kept
    // for a usual title bar and border.
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    // While the frame rectangle equals the client rectangle, no frame has been drawn yet. The
    // fallback then keeps 30 pixels above and 4 on each other side; otherwise the real width of
    // each frame side is measured.
    const QMargins margins = outer == inner ? QMargins(4, 30, 4, 4)
                                            : QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                                outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // A window whose frame already lies inside the free area is left exactly where and as large as
    // it is.
    if (free.contains(inner.marginsAdded(margins)))
        return;
    const QSize room = free.size().shrunkBy(margins);
    // The minimum size is first cut to the room, so it can never push the window past the screen.
    // Example: a room of 1016x730 and a window of 1200x500 give 1016x500.
    window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize().boundedTo(room)));
    const QSize whole = window->size().grownBy(margins);
    // A window's position is that of its frame's corner.
    window->move(free.left() + (free.width() - whole.width()) / 2, free.top() + (free.height() - whole.height()) / 2);
}

} // namespace shellwin
