#include "shell/CloseOnSignal.h"
#include "shell/ShellCollaborators.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOViewForm.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PelmView"));
    QApplication::setApplicationVersion(QStringLiteral(PELM_VERSION_TEXT));
    // The loop ends when the main window closes, whatever other window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    CloseOnSignal closeOnSignal;
    try {
        ShellWindows windows(ShellCollaborators::Standard(), QApplication::arguments());
        TAIOViewForm* mainForm = windows.MainForm();
        // A close that comes before the loop runs (a signal served while the first show pumps messages
        // waiting for the MQTT client) would quit no loop and be lost: the loop is then not entered.
        bool closed = false;
        QObject::connect(mainForm, &TAIOViewForm::MainFormClosed, &app, [&closed] { closed = true; });
        QObject::connect(mainForm, &TAIOViewForm::MainFormClosed, &app, &QApplication::quit, Qt::QueuedConnection);
        closeOnSignal.SetMainWindow(mainForm);
        mainForm->show();
        if (!closed)
            app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PelmView: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "PelmView: unexpected failure\n");
    }
    return 0;
}
