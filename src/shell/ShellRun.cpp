#include "shell/ShellRun.h"

#include "collection/MQTTClientClass.h"
#include "shell/CloseOnSignal.h"
#include "shell/ShellWindows.h"
#include "shell/TAIOViewForm.h"
#include "storage/RealTimeTotalsMemory.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int ShellRun::Run(ShellCollaborators collaborators, const QStringList& arguments)
{
    // The loop ends when the main window closes, whatever other window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    // Installed before the windows exist, so that an early signal is served once events run.
    CloseOnSignal closeOnSignal;
    try {
        // A quit still queued when the run ends (the close came before the loop) goes with this object.
        QObject runContext;
        ShellWindows windows(std::move(collaborators), arguments);
        TAIOViewForm* mainForm = windows.MainForm();
        bool closed = false;
        QObject::connect(mainForm, &TAIOViewForm::MainFormClosed, &runContext, [&closed] { closed = true; });
        QObject::connect(
            mainForm, &TAIOViewForm::MainFormClosed, &runContext, [] { QApplication::quit(); }, Qt::QueuedConnection);
        closeOnSignal.SetMainWindow(mainForm);
        mainForm->show();
        if (!closed)
            QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PelmView: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "PelmView: unexpected failure\n");
    }
    // The windows are gone, and with them the MQTT client: no count event comes any more. What the data folder
    // could not take (full, or not writable) is lost with the process; the broker acknowledged it, so the exit
    // says how many and why, and ends as failed.
    const pelm::RealTimeTotalsFile::Unwritten unwritten = pelm::RealTimeTotalsMemory::flushAtExit();
    if (unwritten.events > 0) {
        std::fprintf(stderr, "%s\n", unwritten.exitText().toLocal8Bit().constData());
        std::fflush(stderr);
        return 1;
    }
    // With the SQL Server store the MQTT client said already what the database did not take; the exit fails the
    // same way.
    return MQTTClientClass::EventsNotStoredAtEnd() > 0 ? 1 : 0;
}
