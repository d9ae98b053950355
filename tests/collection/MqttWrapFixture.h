#pragma once

#include "collection/OptexAioMqttHandlerClass.h"
#include "platform/Clock.h"
#include "storage/FileDeviceClass.h"
#include "support/TestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

class MQTTServerClass;

// A program folder with "PelmGlobal.xml" (file store, data folder beside it) in a temporary folder of its
// own, the clock standing still at a known moment, and helpers to register counters in the file store.
class MqttWrapFixture : public ::testing::Test {
protected:
    struct RealTimeCall {
        QString siteId;
        QString deviceId;
        int in = 0;
        int out = 0;
        double time = 0.0;
    };

    void SetUp() override;
    void TearDown() override;

    QString programPath() const { return m_temp.path() + QStringLiteral("prog/"); }
    QString dataPath() const { return m_temp.path() + QStringLiteral("data/"); }

    // General/Handler as given and File/Path to the data folder.
    void writeGlobal(int handler);
    // General/Handler 2, the SQL Server store, on this connection string.
    void writeDatabaseGlobal(const QString& connectionString);
    // Server/MQTTUserName and Server/MQTTPassword of "PelmPush.xml".
    void writePush(const QString& userName, const QString& password);
    // A client registry file with the serial and these devices (site id, device id, in and out columns).
    void registerCounter(const QString& clientId, const QString& serial, const FileDeviceList& devices);
    static FileDeviceClass device(const QString& siteId, const QString& deviceId, int inColumn, int outColumn);

    // Starts the server on a free port, trying again when another test took it meanwhile.
    static void startOnFreePort(MQTTServerClass& server, quint16& port);

    // A recorder in place of the file store's real-time totals.
    void recordRealTime(OptexAioMqttHandlerClass& handler);

    // A count event as a sensor sends it.
    static QString event(const QString& serial, const QString& direction, const QString& inside = "A",
        const QString& outside = "B", const QString& areaType = "N", const QString& time = "2024-03-15T10:30:00");

    pelm::ManualClock m_clock { pelm::DateTime::encodeDateTime(2024, 3, 15, 10, 30, 45) };
    testsupport::TempFolder m_temp;
    std::vector<RealTimeCall> m_realTime;
};
