#include "core/PelmStyleClass.h"

#include "platform/AnsiText.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

} // namespace pelm
