#include "ui/ShellPrompter.h"

#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>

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
    QMessageBox::critical(parent, QStringLiteral("PelmView"), text, QMessageBox::Ok);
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
    return dialog->exec();
}

void setModalHandler(ModalHandler handler) { slot<ModalHandler>() = std::move(handler); }

bool openUrl(const QUrl& url)
{
    if (slot<OpenUrlHandler>())
        return slot<OpenUrlHandler>()(url);
    return QDesktopServices::openUrl(url);
}

void setOpenUrlHandler(OpenUrlHandler handler) { slot<OpenUrlHandler>() = std::move(handler); }

} // namespace pelm
