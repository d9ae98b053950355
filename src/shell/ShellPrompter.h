#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace pelm {

// Error message boxes of the shell (error kind, one OK button), behind one seam that tests replace.
using ErrorBoxHandler = std::function<void(QWidget* parent, const QString& text)>;

void showErrorBox(QWidget* parent, const QString& text);
// An empty handler goes back to the real message box.
void setErrorBoxHandler(ErrorBoxHandler handler);

} // namespace pelm
