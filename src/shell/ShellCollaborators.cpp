/*
 * Fills every maker with the program's real adapter. Each call builds a new object, which the
 * caller then owns.
 */
#include "shell/ShellCollaborators.h"

#include "shell/CollectSettingsDizuruzDevices.h"
#include "shell/FtpServerThreadAdapter.h"
#include "shell/ImportRunAdapter.h"
#include "shell/MqttBrokerAdapter.h"
#include "shell/MqttClientAdapter.h"

ShellCollaborators ShellCollaborators::Standard()
{
    ShellCollaborators c;
    c.MakeFtpServer = [](const QString& name) { return std::make_unique<FtpServerThreadAdapter>(name); };
    c.MakeMqttServer = [] { return std::make_unique<MqttBrokerAdapter>(); };
    c.MakeMqttClient = [] { return std::make_unique<MqttClientAdapter>(); };
    c.MakeDizuruzDevices = [] { return std::make_unique<CollectSettingsDizuruzDevices>(); };
    // The explicit return type turns the adapter pointer into the seam pointer that the import
    // factory type answers with.
    c.MakeImportRun = [](int kind, int option, bool post, qint64 value,
                          const QStringList& uploadFolders) -> std::unique_ptr<ImportRunSeam> {
        // The five values reach the adapter unchanged.
        return std::make_unique<ImportRunAdapter>(kind, option, post, value, uploadFolders);
    };
    return c;
}
