#include "shell/ShellCollaborators.h"

#include "shell/CollectSettingsDizuruzDevices.h"
#include "shell/FtpServerThreadAdapter.h"
#include "shell/ImportRunAdapter.h"
#include "shell/MqttBrokerAdapter.h"
#include "shell/MqttClientAdapter.h"

namespace {

// Stand-ins for components that this build does not hold yet: they do nothing and say so, so the
// window, its main loop and its shut-down run unchanged around them.
class AbsentMqttBroker final : public MqttBrokerSeam {
public:
    bool Start(int, QString& errorText) override
    {
        errorText = QStringLiteral("The MQTT broker is not available.");
        return false;
    }
    bool Stop(QString&) override { return false; }
};

class AbsentMqttClient final : public MqttClientSeam {
public:
    void AddSubscription(const QString&) override { }
    bool Start(const QString&, int, QString& errorText, bool, const QString&) override
    {
        errorText = QStringLiteral("The MQTT client is not available.");
        return false;
    }
    bool Stop(QString&) override { return false; }
};

}

ShellCollaborators ShellCollaborators::Standard()
{
    ShellCollaborators c;
    c.MakeFtpServer = [](const QString& name) { return std::make_unique<FtpServerThreadAdapter>(name); };
    c.MakeMqttServer = [] { return std::make_unique<MqttBrokerAdapter>(); };
    c.MakeMqttClient = [] { return std::make_unique<MqttClientAdapter>(); };
    c.MakeDizuruzDevices = [] { return std::make_unique<CollectSettingsDizuruzDevices>(); };
    c.MakeImportRun = [](int kind, int option, bool post, qint64 value) -> std::unique_ptr<ImportRunSeam> {
        return std::make_unique<ImportRunAdapter>(kind, option, post, value);
    };
    return c;
}
