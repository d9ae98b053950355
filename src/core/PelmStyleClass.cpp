#include "core/PelmStyleClass.h"

#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <array>
#include <utility>

PelmStyleClass* PelmStyleClass::GetInstance()
{
    static PelmStyleClass instance;
    return &instance;
}

PelmStyleClass::PelmStyleClass()
    : PelmStyleClass(pelm::tempFolder())
{
}

PelmStyleClass::PelmStyleClass(const QString& folder)
{
    if (folder.isEmpty())
        return;
    Folder = pelm::includeTrailingDelimiter(folder);
    const QString path = Folder + QLatin1String(StyleFileName);
    if (QFileInfo(path).isFile())
        loadFile(path);
}

PelmStyleClass::~PelmStyleClass() = default;

void PelmStyleClass::loadFile(const QString& path)
{
    // The file is optional and only ever read: a file that cannot be read leaves the table empty.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    QString text = pelm::decodeTextWithBom(bytes);
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    m_values = std::move(lines);
}

int PelmStyleClass::GetColour(const QString& name, int defaultColour) const
{
    for (const QString& line : m_values) {
        const auto eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The name is everything before the first "=", blanks included.
        if (!pelm::sameText(line.left(eq), name))
            continue;
        return pelm::parseIntOr(line.mid(eq + 1), defaultColour);
    }
    return defaultColour;
}

namespace pelm {

QColor fromWindowsColour(int value)
{
    const auto bits = static_cast<quint32>(value);
    return QColor(
        static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF), static_cast<int>((bits >> 16) & 0xFF));
}

namespace {

    // The named colours that texts written by earlier versions of the program use. System colours are left
    // out: their values only mean something to the Windows version.
    constexpr std::array<std::pair<const char*, int>, 20> NamedColours { {
        { "clBlack", 0x000000 },
        { "clMaroon", 0x000080 },
        { "clGreen", 0x008000 },
        { "clOlive", 0x008080 },
        { "clNavy", 0x800000 },
        { "clPurple", 0x800080 },
        { "clTeal", 0x808000 },
        { "clGray", 0x808080 },
        { "clSilver", 0xC0C0C0 },
        { "clRed", 0x0000FF },
        { "clLime", 0x00FF00 },
        { "clYellow", 0x00FFFF },
        { "clBlue", 0xFF0000 },
        { "clFuchsia", 0xFF00FF },
        { "clAqua", 0xFFFF00 },
        { "clWhite", 0xFFFFFF },
        { "clMoneyGreen", 0xC0DCC0 },
        { "clSkyBlue", 0xF0CAA6 },
        { "clCream", 0xF0FBFF },
        { "clMedGray", 0xA4A0A0 },
    } };

}

bool colourFromText(const QString& text, int& colour)
{
    for (const auto& [name, value] : NamedColours) {
        if (sameTextAscii(text, QLatin1String(name))) {
            colour = value;
            return true;
        }
    }
    const std::optional<int> number = tryParseInt(text);
    if (!number)
        return false;
    colour = *number;
    return true;
}

QString colourToText(int colour)
{
    for (const auto& [name, value] : NamedColours) {
        if (value == colour)
            return QLatin1String(name);
    }
    return QStringLiteral("$")
        + QStringLiteral("%1").arg(static_cast<quint32>(colour), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace pelm
