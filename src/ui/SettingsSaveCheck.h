#pragma once

#include <QString>

class Configuration;
class QLabel;
class QWidget;

// How a settings dialog saves: at once, checked, and a failure told to the operator with the file and the
// system's reason, so that OK never closes as if saved when nothing reached the disk.
namespace pelm {

// "<path> cannot be read: <reason>" for settings whose file exists but could not be read (cut short, no
// XML); empty when the file was read or did not exist.
QString settingsReadProblemText(const Configuration& settings);

// Saves the settings now. When they cannot be saved, because their file cannot be read (nothing is written
// over it, so what it holds can still be rescued) or because the system refuses the write, the operator is
// told in an error box, the unsaved changes are dropped so that nothing is written later behind the
// message, and the answer is false.
bool saveSettingsOrSay(QWidget* parent, Configuration& settings);

// A hidden notice, named SettingsProblemLabel, for a dialog to place above its fields; settings shows it
// when their file cannot be read (the fields then hold defaults, not what the file holds) and hides it
// otherwise. The answer is whether it is shown.
QLabel* makeSettingsProblemLabel(QWidget* parent);
bool showSettingsProblem(QLabel* label, const Configuration& settings, const QString& consequence = QString());

} // namespace pelm
