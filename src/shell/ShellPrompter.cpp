/*
 * Sends shell error boxes through one replaceable handler, and falls back to a critical message
 * box when none is set.
 */
#include "shell/ShellPrompter.h"

#include <QMessageBox>

namespace pelm {

namespace {
    ErrorBoxHandler& handlerSlot()
    {
        // A function-local static exists from its first use, whichever call comes first.
        static ErrorBoxHandler handler;
        return handler;
    }
}

void showErrorBox(QWidget* parent, const QString& text)
{
    if (handlerSlot()) {
        // A set handler replaces the box entirely.
        handlerSlot()(parent, text);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("PelmView"), text, QMessageBox::Ok);
}

void setErrorBoxHandler(ErrorBoxHandler handler) { handlerSlot() = std::move(handler); }

} // namespace pelm
