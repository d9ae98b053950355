#include "ui/ShellWindowSupport.h"

#include "core/LanguageManagerClass.h"

#include <QPalette>
#include <QWidget>

namespace shellwin {

namespace {
    LanguageManagerClass* g_override = nullptr;
}

LanguageManagerClass* languageManager() { return g_override ? g_override : LanguageManagerClass::GetInstance(); }

void setLanguageManager(LanguageManagerClass* manager) { g_override = manager; }

QString translate(int code, const QString& englishText)
{
    LanguageManagerClass* manager = languageManager();
    return manager ? manager->Translate(code, englishText) : englishText;
}

QString languageCode()
{
    LanguageManagerClass* manager = languageManager();
    const QString code = manager ? manager->GetLanguageCode(QStringLiteral("en")) : QStringLiteral("en");
    return code.isEmpty() ? QStringLiteral("en") : code;
}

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
