/*
 * Formats a settings save failure as an optional headline above the file-not-written text, and
 * shows it in an error box.
 */
#include "ui/SettingsSaveFailure.h"

#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

namespace pelm {

QString settingsSaveFailureText(const QString& headline, const QString& filePath, const QString& writerErrorText)
{
    // Only the part after the first '|' is kept: "Settings.xml|Disk full" gives the reason "Disk
    // full", and text without a bar is used whole.
    const qsizetype bar = writerErrorText.indexOf(QLatin1Char('|'));
    const QString reason = bar >= 0 ? writerErrorText.mid(bar + 1) : writerErrorText;
    const QString notWritten = shellwin::fileNotWrittenText(filePath, reason);
    return headline.isEmpty() ? notWritten : headline + QStringLiteral("\n\n") + notWritten;
}

void showSettingsSaveFailure(
    QWidget* parent, const QString& headline, const QString& filePath, const QString& writerErrorText)
{
    showErrorBox(parent, settingsSaveFailureText(headline, filePath, writerErrorText));
}

} // namespace pelm
