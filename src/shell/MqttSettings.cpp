/*
 * Reads the MQTT switch and the broker port from section Server of the settings file in the
 * program folder, together with the reason the file could not be read.
 */
#include "shell/MqttSettings.h"

#include "core/Configuration.h"
#include "platform/Paths.h"
#include "platform/TextUtils.h"
#include "ui/SettingsSaveCheck.h"

bool MqttSettings::IsOn(const QString& useMqttText)
{
    // Upper-casing first lets "y" count as on. There is no trimming, so " Y" stays off.
    const QString upper = pelm::upperFull(useMqttText);
    return upper == QLatin1String("Y") || upper == QLatin1String("1");
}

MqttSettings MqttSettings::Read()
{
    MqttSettings settings;
    Configuration push(SettingsType, pelm::programFolder());
    // Without a value the text "N" is used, which IsOn answers as off.
    settings.Wanted = IsOn(push.ReadString(QStringLiteral("Server"), QStringLiteral("UseMQTT"), QStringLiteral("N")));
    settings.Port = push.ReadInteger(QStringLiteral("Server"), QStringLiteral("MQTTport"), DefaultPort);
    settings.ReadProblem = pelm::settingsReadProblemText(push);
    return settings;
}
