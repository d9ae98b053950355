#pragma once

#include "sitemodel/DBPhysicalDevicesAuthorisedClass.h"
#include "storage/PhysicalDeviceClientFileClass.h"

#include <QString>
#include <functional>
#include <memory>

class DBConfigurationClass;

class IDataHandler;

// Turns the JSON count events of Dizuruz sensors into real-time totals. The program's own MQTT client
// hands it every count event it receives; the handler finds the counter's direction that owns the
// event's counting line and adds one count in or out to that direction's totals of the day.
//
// Mode 1 (file store): the counters are the client registry files of the store, loaded when the MQTT
// client starts. Mode 2 (SQL Server store): the counters are the authorised Dizuruz clients of the
// database, read through the site model when the MQTT client starts; each count goes to the store's
// real-time totals of the device at the time of the device's zone. Any other mode accepts nothing.
//
// Payloads are sensor input: their size is bounded, every member read is type-checked and a refused event
// leaves a readable reason in the error text. Nothing here throws.
class OptexAioMqttHandlerClass {
public:
    static constexpr int FileMode = 1;
    static constexpr int DatabaseMode = 2;
    // Sensors send a few hundred bytes per event.
    static constexpr int MaxPayloadLength = 64 * 1024;
    // Longer member values are not what a sensor sends.
    static constexpr int MaxMemberLength = 256;

    using CountingCallback = std::function<void(OptexAioMqttHandlerClass* sender, const QString& text)>;
    // Adds in and out to the real-time totals of a counter direction at the given local time; answers
    // whether they were written.
    using RealTimeWriter
        = std::function<bool(const QString& siteId, const QString& deviceId, int in, int out, double updateTime)>;

    // The storage object stays the caller's; it may be absent.
    OptexAioMqttHandlerClass(int mode, IDataHandler* storage);
    ~OptexAioMqttHandlerClass();

    OptexAioMqttHandlerClass(const OptexAioMqttHandlerClass&) = delete;
    OptexAioMqttHandlerClass& operator=(const OptexAioMqttHandlerClass&) = delete;

    // Reloads the counters of the mode; answers whether at least one was loaded (file mode).
    bool Refresh(QString& errorText);
    // Handles one count event; answers true when the increment reached the store.
    bool ProcessMessage(const QString& payload, QString& errorText);

    // Counting line 1-8 of an event, 0 when the combination names none. Works on upper-cased values.
    static int CountingLine(
        const QString& areaType, const QString& inside, const QString& outside, const QString& direction);

    // Where the increments go; by default the file store's real-time totals. Tests put a recorder here.
    void SetRealTimeWriter(RealTimeWriter writer) { m_realTimeWriter = std::move(writer); }

    int Mode = 0;
    IDataHandler* Storage = nullptr;
    DBPhysicalDevicesAuthorisedList AuthorisedDevices; // database mode: the Dizuruz clients as last loaded
    PhysicalDeviceClientFileList ClientFiles;
    std::unique_ptr<DBConfigurationClass> SiteModel; // over the program folder, in both modes
    CountingCallback OnCounting;

    // Keeps the Dizuruz clients of the list and gives their devices the counting lines of the registered
    // counter directions; clients of other types leave the list.
    static void FilterAuthorisedDevices(DBPhysicalDevicesAuthorisedList& clients);
    // The first device, of the first authorised client with the serial, that owns the counting line. The
    // zone index is -1 when the device's time zone is not a whole number.
    bool FindAuthorisedDevice(const QString& serial, int line, int& deviceKey, int& zoneIndex, double& dayResetTime,
        QString& errorText) const;

private:
    void ClearAuthorisedDevices();
    void ClearClientFiles();
    bool RefreshFromDatabase(QString& errorText);
    bool CountInDatabaseMode(const QString& serial, int line, int in, int out, QString& errorText);
    // The first loaded client file with the serial and at least one device.
    const PhysicalDeviceClientFileClass* FindClientFile(const QString& serial, QString& errorText) const;
    bool CountInFileMode(const QString& serial, int line, int in, int out, QString& errorText);
    bool WriteToFileStore(
        const QString& siteId, const QString& deviceId, int in, int out, double updateTime, QString& errorText);

    RealTimeWriter m_realTimeWriter;
};
