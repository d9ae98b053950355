#pragma once

#include <QString>

// The MQTT switch and the broker's port, section Server of "PelmPush.xml" in the program folder.
struct MqttSettings {
    static constexpr int SettingsType = 0; // "PelmPush.xml"
    static constexpr int DefaultPort = 1883;

    // UseMQTT (plain text) upper-cased is "Y" or "1".
    bool Wanted = false;
    int Port = DefaultPort;
    // Why the file, which exists, could not be read (cut short, no XML), with its path; empty when it was
    // read or is missing. The two values above are then defaults, in no file: the switching leaves the
    // broker and client as they are and the dialog says so.
    QString ReadProblem;

    // Reads the file anew; a missing file gives MQTT off and port 1883.
    static MqttSettings Read();
    static bool IsOn(const QString& useMqttText);
};
