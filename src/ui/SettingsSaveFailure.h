#pragma once

#include <QString>

class QWidget;

// How a window says that its settings were not saved. A settings writer leaves its reason as
// "file name|the system's reason" when the save itself failed (a file that may not be replaced, a full
// disk), or as a reason alone when it could not even start (a file it could not read).
namespace pelm {

// The headline (what was not saved; may be empty), then the file with its full path and the system's reason
// on a line of its own.
QString settingsSaveFailureText(const QString& headline, const QString& filePath, const QString& writerErrorText);

// Shows that text in an error box through the prompter seam.
void showSettingsSaveFailure(
    QWidget* parent, const QString& headline, const QString& filePath, const QString& writerErrorText);

} // namespace pelm
