#include "shell/TFTPWhiteListForm.h"

#include "collection/PelmCollectConfigManagerClass.h"
#include "ui/ShellWindowSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFTPWhiteListForm* FTPWhiteListForm = nullptr;

namespace {

constexpr int DesignColour = 7358775;

const char* const DescriptionDefault
    = "The FTP Server will only accept connections from the following IP addresses. A wildcard * may be used "
      "for any octet e.g. 192.168.0.*. Add one IP address per line. Ranges, such as 192.168.0.10 - "
      "192.168.0.20, can be specified with no wildcards.";

// One to three characters, a whole number from 0 to 255, or (when allowed) exactly "*".
bool validPart(const QString& part, bool wildcardAllowed)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    if (part == QLatin1String("*"))
        return wildcardAllowed;
    for (QChar c : part)
        if (!c.isDigit())
            return false;
    return part.toInt() <= 255;
}

// The text before the first separator of what is left, which then becomes the text after it; with no
// separator the part is empty and what is left stays.
QString takePart(QString& rest, QChar separator)
{
    const int at = rest.indexOf(separator);
    if (at < 0)
        return QString();
    const QString part = rest.left(at);
    rest = rest.mid(at + 1);
    return part;
}

} // namespace

TFTPWhiteListForm::TFTPWhiteListForm(QWidget* parent)
    : CollectSettingsDialog(parent, QStringLiteral("FTPWhiteListForm"), QStringLiteral("FTP White List"))
{
    paintBackground(DesignColour);

    auto* layout = new QVBoxLayout(this);
    m_description = new QLabel(QString::fromLatin1(DescriptionDefault), this);
    m_description->setObjectName(QStringLiteral("DescriptionLabel"));
    m_description->setWordWrap(true);
    layout->addWidget(m_description);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("WhiteListMemo"));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    paintEdit(m_memo);
    layout->addWidget(m_memo, 1);
    addOkCancelRow(layout);

    Warn = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text, QMessageBox::Ok); };
    resize(344, 337);
    FTPWhiteListForm = this;
}

TFTPWhiteListForm::~TFTPWhiteListForm()
{
    if (FTPWhiteListForm == this)
        FTPWhiteListForm = nullptr;
}

void TFTPWhiteListForm::LoadWhiteList()
{
    QStringList list;
    manager().ReadFTPServerWhiteList(list);
    m_memo->setPlainText(list.join(QLatin1Char('\n')));
}

void TFTPWhiteListForm::ApplyLanguage()
{
    setWindowTitle(shellwin::translate(6101, QStringLiteral("FTP White List")));
    m_ok->setText(shellwin::translate(2201, QStringLiteral("OK")));
    m_cancel->setText(shellwin::translate(2202, QStringLiteral("Cancel")));
    m_description->setText(shellwin::translate(6102, QString::fromLatin1(DescriptionDefault)));
}

bool TFTPWhiteListForm::IsValidEntry(const QString& entry)
{
    QString rest = entry;
    QString parts[4];
    for (int i = 0; i < 3; ++i)
        parts[i] = takePart(rest, QLatin1Char('.'));
    const int dash = rest.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        parts[3] = rest.left(dash);
        rest = rest.mid(dash);
    } else {
        parts[3] = rest;
    }
    // A range takes two whole addresses: the server could match no address against a wildcard in either.
    for (const QString& part : parts)
        if (!validPart(part, dash < 0))
            return false;
    if (dash < 0)
        return true;

    // The second address of a range: "-" then four numeric parts, no wildcard.
    rest = rest.mid(1);
    QString second[4];
    for (int i = 0; i < 3; ++i)
        second[i] = takePart(rest, QLatin1Char('.'));
    second[3] = rest;
    for (const QString& part : second)
        if (!validPart(part, false))
            return false;
    return true;
}

bool TFTPWhiteListForm::IsRangeWithWildcard(const QString& entry)
{
    if (!entry.contains(QLatin1Char('-')) || !entry.contains(QLatin1Char('*')))
        return false;
    QString withoutWildcards = entry;
    withoutWildcards.replace(QLatin1Char('*'), QLatin1Char('0'));
    return IsValidEntry(withoutWildcards);
}

QString TFTPWhiteListForm::CleanLine(const QString& line, bool& joined)
{
    static const QString allowed = QStringLiteral("0123456789.-*");
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    joined = false;
    QString cleaned;
    bool removedSinceKept = false;
    for (QChar c : line.trimmed()) {
        if (!allowed.contains(c)) {
            removedSinceKept = true;
            continue;
        }
        if (removedSinceKept && isDigit(c) && !cleaned.isEmpty() && isDigit(cleaned.back())) {
            joined = true;
            return QString();
        }
        removedSinceKept = false;
        cleaned += c;
    }
    return cleaned;
}

void TFTPWhiteListForm::OkAdvGlassButtonClick()
{
    QStringList result;
    bool failed = false;
    const QString text = m_memo->toPlainText();
    // An empty memo has no lines at all, and is a valid, empty list; a line break after the last line does
    // not start another line.
    QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        bool joined = false;
        const QString cleaned = CleanLine(line, joined);
        if (!joined && IsValidEntry(cleaned)) {
            result << cleaned;
        } else if (!joined && IsRangeWithWildcard(cleaned)) {
            failed = true;
            if (Warn)
                Warn(shellwin::translateFilled(14030,
                    QStringLiteral("{0} is not a valid IP address range: a range takes two whole addresses, without "
                                   "a wildcard, such as 192.168.0.10-192.168.0.20. For every address of a group, "
                                   "use a wildcard alone, such as 192.168.0.*."),
                    { cleaned }));
        } else {
            failed = true;
            // A refused join names the line as typed: its cleaned form would be a different address.
            const QString shown = joined ? line.trimmed() : cleaned;
            if (Warn)
                Warn(shellwin::translate(0, shown + QStringLiteral(" is not a valid IP address.")));
        }
    }
    if (failed)
        return;
    // A list that was not saved must not look saved: the dialog stays open with the lines as typed.
    acceptWhenSaved(manager().WriteFTPServerWhiteList(result),
        shellwin::translate(14003, QStringLiteral("The FTP whitelist could not be saved.")));
}
