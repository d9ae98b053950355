#include "ui/ShellPrompter.h"

#include "ui/LauncherWatch.h"
#include "ui/ShellWindowSupport.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

namespace pelm {

namespace {
    template <typename Handler> Handler& slot()
    {
        static Handler handler;
        return handler;
    }
}

void showErrorBox(QWidget* parent, const QString& text)
{
    if (slot<ErrorBoxHandler>()) {
        slot<ErrorBoxHandler>()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("PelmView"), text, QMessageBox::Ok, parent);
    // Outside texts (paths, server reasons) are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

void setErrorBoxHandler(ErrorBoxHandler handler) { slot<ErrorBoxHandler>() = std::move(handler); }

bool askConfirmation(QWidget* parent, const QString& text)
{
    if (slot<ConfirmHandler>())
        return slot<ConfirmHandler>()(parent, text);
    return QMessageBox::question(
               parent, QStringLiteral("PelmView"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void setConfirmHandler(ConfirmHandler handler) { slot<ConfirmHandler>() = std::move(handler); }

int runModal(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (slot<ModalHandler>())
        return slot<ModalHandler>()(dialog);

    // A dialog closed while something pumped messages (the main loop waiting for an import pass, the
    // MQTT client's start) is hidden at once, but its run returns only when that wait has returned. A
    // second opening in between would be refused by exec as a recursive call, and its button would seem
    // to do nothing. That opening runs in a loop of its own instead, and each run answers how its own
    // showing ended, not how the dialog ended last.
    static QSet<QDialog*> running;
    int outcome = QDialog::Rejected;
    bool ended = false;
    const QMetaObject::Connection noted = QObject::connect(dialog, &QDialog::finished, dialog, [&](int result) {
        if (!ended)
            outcome = result;
        ended = true;
    });
    QPointer<QDialog> alive(dialog);
    if (!running.contains(dialog)) {
        running.insert(dialog);
        const int result = dialog->exec();
        running.remove(dialog);
        if (!ended)
            outcome = result;
    } else {
        QEventLoop loop;
        QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
        dialog->setModal(true);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        if (!ended)
            loop.exec(QEventLoop::DialogExec);
    }
    if (alive)
        QObject::disconnect(noted);
    else
        running.remove(dialog);
    return outcome;
}

void setModalHandler(ModalHandler handler) { slot<ModalHandler>() = std::move(handler); }

bool openUrl(const QUrl& url)
{
    if (slot<OpenUrlHandler>())
        return slot<OpenUrlHandler>()(url);
    return QDesktopServices::openUrl(url);
}

void setOpenUrlHandler(OpenUrlHandler handler) { slot<OpenUrlHandler>() = std::move(handler); }

bool openWrittenFile(QWidget* parent, const QString& path)
{
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const QUrl url = QUrl::fromLocalFile(fullPath);
    // Without this the file would seem lost: the desktop's refusal goes to standard error only. A refusal
    // heard later goes to the window if it is still open.
    const QPointer<QWidget> window(parent);
    const auto tell = [window, fullPath] {
        showErrorBox(window,
            shellwin::translateFilled(10607,
                QStringLiteral("No program on this computer opens this kind of file, so it was not opened. It "
                               "was written to:\n{0}"),
                { fullPath }));
    };
    bool handedOver = false;
    if (slot<OpenUrlHandler>()) {
        handedOver = slot<OpenUrlHandler>()(url);
    } else if (const QString launcher = findDesktopLauncher(); !launcher.isEmpty()) {
        startWatchedLauncher(launcher, url, LauncherWatchMs, tell);
        return true;
    } else {
        // Without xdg-open the toolkit still knows a desktop's own launchers and the browsers.
        handedOver = QDesktopServices::openUrl(url);
    }
    if (!handedOver)
        tell();
    return handedOver;
}

QString chooseSaveFile(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filters, QString* selectedFilter)
{
    if (slot<SaveFileChooser>())
        return slot<SaveFileChooser>()(parent, caption, folder, filters, selectedFilter);
    return QFileDialog::getSaveFileName(parent, caption, folder, filters, selectedFilter);
}

void setSaveFileChooser(SaveFileChooser chooser) { slot<SaveFileChooser>() = std::move(chooser); }

} // namespace pelm
