/*
 * Creates every program window in the fixed sequence of one table and destroys them in reverse.
 * The constructor walks the table and calls each slot's creator with the same collaborators and
 * arguments. It keeps each window with its class name. Only the main window's creator uses the
 * collaborators; it moves them away. MainForm relies on the table's first slot being the main
 * window.
 */
#include "shell/ShellWindows.h"

#include "reporting/TAccessControlConfigForm.h"
#include "reporting/TOccLimitForm.h"
#include "reporting/TOccResetForm.h"
#include "reporting/TOccupancyFactoringForm.h"
#include "reporting/TReportingLiveForm.h"
#include "reporting/TWebRelayConfigForm.h"
#include "shell/TAIOConfigForm.h"
#include "shell/TAIOViewForm.h"
#include "shell/TAuthorisedDevicesForm.h"
#include "shell/TBC11AssignForm.h"
#include "shell/TBC11ScanningForm.h"
#include "shell/TDebugFTPMQTTForm.h"
#include "shell/TDeviceDataViewerForm.h"
#include "shell/TFTPSiteConnectionForm.h"
#include "shell/TFTPWhiteListForm.h"
#include "shell/TFtpConfigForm.h"
#include "shell/THelpForm.h"
#include "shell/TMQTTConfigForm.h"
#include "shell/TMessagesForm.h"

#include <QLabel>

namespace {

// Moves the collaborators out, leaving the caller's object moved-from. Every creator after this
// one ignores its collaborators, so that causes no harm. A new creator that read them would find
// them emptied.
std::unique_ptr<QWidget> createMainForm(ShellCollaborators& collaborators, const QStringList& arguments)
{
    return std::make_unique<TAIOViewForm>(std::move(collaborators), arguments);
}

std::unique_ptr<QWidget> createFtpConfigForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TFtpConfigForm>();
}

std::unique_ptr<QWidget> createFTPWhiteListForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TFTPWhiteListForm>();
}

std::unique_ptr<QWidget> createWebRelayConfigForm(ShellCollaborators&, const QStringList&)
{
    // This form and the occupancy factoring form are given mainWindowBackground() when they are
    // built.
    return std::make_unique<TWebRelayConfigForm>(mainWindowBackground());
}

std::unique_ptr<QWidget> createDeviceDataViewerForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TDeviceDataViewerForm>();
}

std::unique_ptr<QWidget> createOccupancyFactoringForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TOccupancyFactoringForm>(mainWindowBackground());
}

std::unique_ptr<QWidget> createOccLimitForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TOccLimitForm>();
}

std::unique_ptr<QWidget> createOccResetForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TOccResetForm>();
}

std::unique_ptr<QWidget> createAccessControlConfigForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TAccessControlConfigForm>();
}

std::unique_ptr<QWidget> createReportingLiveForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TReportingLiveForm>();
}

std::unique_ptr<QWidget> createHelpForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<THelpForm>();
}

std::unique_ptr<QWidget> createDebugFTPMQTTForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TDebugFTPMQTTForm>();
}

std::unique_ptr<QWidget> createAIOConfigForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TAIOConfigForm>();
}

std::unique_ptr<QWidget> createBC11AssignForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TBC11AssignForm>();
}

std::unique_ptr<QWidget> createBC11ScanningForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TBC11ScanningForm>();
}

std::unique_ptr<QWidget> createAuthorisedDevicesForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TAuthorisedDevicesForm>();
}

std::unique_ptr<QWidget> createFTPSiteConnectionForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TFTPSiteConnectionForm>();
}

std::unique_ptr<QWidget> createMQTTConfigForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TMQTTConfigForm>();
}

std::unique_ptr<QWidget> createMessagesForm(ShellCollaborators&, const QStringList&)
{
    return std::make_unique<TMessagesForm>();
}

}

// Windows are created in the vector's stored sequence. The Order numbers are not read by the
// constructor, so moving an entry changes the creation order whatever its number says.
const std::vector<ShellWindows::Slot>& ShellWindows::Order()
{
    // Built once, on the first call, and shared by every later call.
    static const std::vector<Slot> order = {
        { 1, "TAIOViewForm", &createMainForm },
        { 2, "TFtpConfigForm", &createFtpConfigForm },
        { 3, "TFTPWhiteListForm", &createFTPWhiteListForm },
        { 4, "TWebRelayConfigForm", &createWebRelayConfigForm },
        { 5, "TAIOConfigForm", &createAIOConfigForm },
        { 6, "TBC11AssignForm", &createBC11AssignForm },
        { 7, "TBC11ScanningForm", &createBC11ScanningForm },
        { 8, "TDeviceDataViewerForm", &createDeviceDataViewerForm },
        { 9, "TOccupancyFactoringForm", &createOccupancyFactoringForm },
        { 10, "TReportingLiveForm", &createReportingLiveForm },
        { 11, "THelpForm", &createHelpForm },
        { 12, "TAuthorisedDevicesForm", &createAuthorisedDevicesForm },
        { 13, "TFTPSiteConnectionForm", &createFTPSiteConnectionForm },
        { 14, "TMQTTConfigForm", &createMQTTConfigForm },
        { 15, "TOccLimitForm", &createOccLimitForm },
        { 16, "TOccResetForm", &createOccResetForm },
        { 17, "TAccessControlConfigForm", &createAccessControlConfigForm },
        { 18, "TDebugFTPMQTTForm", &createDebugFTPMQTTForm },
        { 19, "TMessagesForm", &createMessagesForm },
    };
    return order;
}

ShellWindows::ShellWindows(ShellCollaborators collaborators, const QStringList& arguments)
{
    // The windows are created one at a time in table order. A window made later can therefore
    // find, through its global pointer, only the windows made before it.
    for (const Slot& slot : Order())
        m_windows.emplace_back(slot.ClassName, slot.Create(collaborators, arguments));
}

ShellWindows::~ShellWindows()
{
    // The vector's own destruction does not promise an order, so popping from the back makes it
    // reverse creation order. The main window, at the front, is destroyed last.
    while (!m_windows.empty())
        m_windows.pop_back();
}

TAIOViewForm* ShellWindows::MainForm() const
{
    // The cast holds only because slot 1 creates a TAIOViewForm. It answers null when no window
    // exists.
    return m_windows.empty() ? nullptr : static_cast<TAIOViewForm*>(m_windows.front().second.get());
}

QStringList ShellWindows::CreatedClassNames() const
{
    QStringList names;
    for (const auto& window : m_windows)
        names.append(QString::fromLatin1(window.first));
    return names;
}
