#pragma once

#include "shell/DizuruzDeviceSeam.h"
#include "shell/FtpServerThreadSeam.h"
#include "shell/ImportRunSeam.h"
#include "shell/MqttBrokerSeam.h"
#include "shell/MqttClientSeam.h"

#include <QString>
#include <functional>
#include <memory>

// The makers of the main window's collaborators: the FTP server thread, the MQTT broker and client
// wrappers, the counter directions and the import pass. The program uses Standard(); tests hand in fakes.
struct ShellCollaborators {
    std::function<std::unique_ptr<FtpServerThreadSeam>(const QString& applicationName)> MakeFtpServer;
    std::function<std::unique_ptr<MqttBrokerSeam>()> MakeMqttServer;
    std::function<std::unique_ptr<MqttClientSeam>()> MakeMqttClient;
    std::function<std::unique_ptr<DizuruzDeviceSeam>()> MakeDizuruzDevices;
    ImportRunFactory MakeImportRun;

    // The program's own components.
    static ShellCollaborators Standard();
};
