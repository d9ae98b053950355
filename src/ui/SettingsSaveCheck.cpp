/*
 * Guards settings dialogs against unreadable or unsaved settings files. settingsReadProblemText
 * builds the notice from the configuration's read problem. saveSettingsOrSay refuses to save over
 * an unreadable file and otherwise saves; on either failure it drops the pending changes and shows
 * an error box. makeSettingsProblemLabel creates a hidden warning label, and showSettingsProblem
 * shows or hides it from that same read problem.
 */
#include "ui/SettingsSaveCheck.h"

#include "core/Configuration.h"
#include "ui/SettingsSaveFailure.h"
#include "ui/ShellPrompter.h"
#include "ui/ShellWindowSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QLayout>

namespace pelm {

QString settingsReadProblemText(const Configuration& settings)
{
    if (settings.ReadProblem().isEmpty())
        return QString();
    return shellwin::translateFilled(14051, QStringLiteral("{0} cannot be read: {1}"),
        { QFileInfo(settings.Path()).absoluteFilePath(), settings.ReadProblem() });
}

bool saveSettingsOrSay(QWidget* parent, Configuration& settings)
{
    // The read problem is checked before Save so defaults are not written over the file; the
    // changes are discarded so a later save cannot write them either.
    if (!settings.ReadProblem().isEmpty()) {
        settings.DiscardChanges();
        showErrorBox(parent,
            settingsReadProblemText(settings) + QStringLiteral("\n\n")
                + shellwin::translate(14052,
                    QStringLiteral("Nothing was saved, so as not to write over what the file still holds. Repair "
                                   "the file or move it away (a new one is then started), and try again.")));
        return false;
    }
    // Save answers true on failure, so false here means the write succeeded.
    if (!settings.Save())
        return true;
    // The error text is taken before the changes are dropped; showSettingsSaveFailure keeps only
    // the part after any "file name|" prefix.
    const QString message = settings.LastError().message;
    settings.DiscardChanges();
    showSettingsSaveFailure(parent, QString(), settings.Path(), message);
    return false;
}

QLabel* makeSettingsProblemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("SettingsProblemLabel"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(6);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xF0, 0xC0));
    palette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    label->setPalette(palette);
    label->hide();
    return label;
}

bool showSettingsProblem(QLabel* label, const Configuration& settings, const QString& consequence)
{
    const QString problem = settingsReadProblemText(settings);
    if (problem.isEmpty()) {
        label->clear();
        label->hide();
        return false;
    }
    label->setText(problem + QLatin1Char('\n')
        + (consequence.isEmpty() ? shellwin::translate(14055,
               QStringLiteral("The fields show defaults, not what the file holds, and OK "
                              "writes nothing over the file."))
                                 : consequence));
    label->show();
    // A dialog laid out at its opening size would cut the notice short: it grows until the notice is read
    // whole, at the width it has.
    QWidget* window = label->window();
    // The window grows only in height, at its current width, and only when the layout trades
    // height for width (wrapped text); a smaller need leaves it as it is.
    if (QLayout* layout = window->layout(); layout && layout->hasHeightForWidth()) {
        const int needed = layout->totalHeightForWidth(window->width());
        if (needed > window->height())
            window->resize(window->width(), needed);
    }
    return true;
}

} // namespace pelm
