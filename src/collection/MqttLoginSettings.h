#pragma once

#include <QString>

// The optional login of the program's MQTT broker, from Server/MQTTUserName and Server/MQTTPassword of
// "PelmPush.xml". Sensors connect without credentials, so by default the broker takes every login; once a
// user name or password is set, the broker requires exactly these of every client and the program's own
// client sends them. The password may be stored scrambled (Encryption "1") like other settings.
class MqttLoginSettings {
public:
    static constexpr const char* Section = "Server";
    static constexpr const char* UserNameKey = "MQTTUserName";
    static constexpr const char* PasswordKey = "MQTTPassword";

    // Reads the settings file of the folder (the program folder when empty).
    static MqttLoginSettings Read(const QString& folder = QString());

    bool Required() const { return !UserName.isEmpty() || !Password.isEmpty(); }
    // Whether a client's login passes: always when none is required.
    bool Accepts(const QString& userName, const QString& password) const;

    QString UserName;
    QString Password;
};
