#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QDialog;
class QWidget;

// The shell's message boxes, modal dialogs and hand-offs to the desktop, each behind one process-wide
// seam that tests replace. An empty handler goes back to the real behaviour.
namespace pelm {

// Error message boxes (error kind, one OK button). The text is plain and can be selected and copied, so a
// path or a server's reason can be taken from it.
using ErrorBoxHandler = std::function<void(QWidget* parent, const QString& text)>;
void showErrorBox(QWidget* parent, const QString& text);
void setErrorBoxHandler(ErrorBoxHandler handler);

// A question with Yes and No buttons; true for Yes.
using ConfirmHandler = std::function<bool(QWidget* parent, const QString& text)>;
bool askConfirmation(QWidget* parent, const QString& text);
void setConfirmHandler(ConfirmHandler handler);

// Shows a dialog modally and answers its result (QDialog::Accepted or Rejected).
using ModalHandler = std::function<int(QDialog* dialog)>;
int runModal(QDialog* dialog);
void setModalHandler(ModalHandler handler);

// Opens an address with the desktop's default program; false when nothing could open it.
using OpenUrlHandler = std::function<bool(const QUrl& url)>;
bool openUrl(const QUrl& url);
void setOpenUrlHandler(OpenUrlHandler handler);

// Hands a file that the program has just written to the desktop's default program for its kind, without
// waiting for that program. When the desktop takes nothing (no launcher, as on a kiosk or a bare remote
// session) or its launcher reports that nothing opens the file (as on a minimal desktop), the operator is
// told in an error box where the file was written, with its full path. False when the refusal came at once;
// a launcher's refusal comes a moment later, from the event loop.
bool openWrittenFile(QWidget* parent, const QString& path);

// A save dialog: the chosen path, empty when cancelled. The filters are Qt's ";;"-separated list; the
// chosen filter comes back in selectedFilter.
using SaveFileChooser = std::function<QString(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filters, QString* selectedFilter)>;
QString chooseSaveFile(
    QWidget* parent, const QString& caption, const QString& folder, const QString& filters, QString* selectedFilter);
void setSaveFileChooser(SaveFileChooser chooser);

} // namespace pelm
