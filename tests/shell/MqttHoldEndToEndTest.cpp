// The whole program in this process, a QoS 1 sensor publishing all the while: every count event the broker
// acknowledged is counted once, also while the program's own MQTT client is not subscribed for a while.
#include "collection/MQTTClientClass.h"
#include "core/Configuration.h"
#include "core/NameTables.h"
#include "net/mqtt/MqttClient.h"
#include "shell/MqttClientAdapter.h"
#include "shell/TAIOViewForm.h"
#include "shell/WholeProgramFixture.h"
#include "storage/FileDeviceClass.h"
#include "storage/FileHandler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using testsupport::waitFor;

namespace {

const QString Serial = QStringLiteral("SN8080");

// One crossing in after another, each from a connection of its own as mosquitto_pub makes it, until told to stop (or
// after 2000 tries). It prints ACK for each publish the broker acknowledged: mosquitto_pub ends well only once its
// publish is through (after the PUBACK at QoS 1, the PUBREC and PUBCOMP at QoS 2).
const char* const kSensorScript = R"SH(
i=0
while [ ! -e "$STOP" ] && [ $i -lt 2000 ]; do
    if mosquitto_pub -h 127.0.0.1 -p "$PORT" -q "$QOS" $RETAIN -t "$TOPIC" -m "$EVENT" 2>/dev/null; then echo ACK; fi
    i=$((i + 1))
    sleep 0.05
done
)SH";

// How a sensor publishes.
struct Publishing {
    const char* name;
    int qos;
    bool retain;
};

void PrintTo(const Publishing& publishing, std::ostream* out) { *out << publishing.name; }

class Sensor {
public:
    Sensor(quint16 port, const QString& stopFile, Publishing publishing = { "QoS1", 1, false })
        : m_stopFile(stopFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STOP"), stopFile);
        environment.insert(QStringLiteral("PORT"), QString::number(port));
        environment.insert(QStringLiteral("QOS"), QString::number(publishing.qos));
        environment.insert(QStringLiteral("RETAIN"), publishing.retain ? QStringLiteral("-r") : QString());
        environment.insert(QStringLiteral("TOPIC"), QStringLiteral("/GikenTrastem/PassernetAIO/%1/count").arg(Serial));
        environment.insert(QStringLiteral("EVENT"), wholeprogram::countEvent(Serial, "IN"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("sh"), { QStringLiteral("-c"), QString::fromLatin1(kSensorScript) });
    }
    ~Sensor() { stop(); }

    bool started() { return m_process.waitForStarted(10000); }
    int acknowledged()
    {
        m_output += m_process.readAllStandardOutput();
        return int(m_output.count("ACK\n"));
    }
    // Ends the loop after the publish under way; true once it has ended.
    bool stop()
    {
        testsupport::writeFile(m_stopFile, "stop");
        const bool ended = waitFor([&] { return m_process.state() == QProcess::NotRunning; }, 60000);
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return ended;
    }

private:
    QString m_stopFile;
    QProcess m_process;
    QByteArray m_output;
};

class MqttHoldEndToEnd : public wholeprogram::ProgramFolderTest {
protected:
    MqttHoldEndToEnd()
        : ProgramFolderTest(QStringLiteral("e2e-hold-secret"))
    {
    }

    // The file store in the program folder, the sensor registered as the counter of one door.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        const QString data = folder.file(QStringLiteral("DataStore/"));
        ASSERT_TRUE(QDir().mkpath(data));
        {
            Configuration global(ApplicationType::Global, folder.path());
            global.WriteInteger(QStringLiteral("General"), QStringLiteral("Handler"), 1);
            global.WriteString(QStringLiteral("File"), QStringLiteral("Path"), data);
            ASSERT_FALSE(global.Save());
        }
        FileHandler store(folder.path(), 0, ApplicationType::Push);
        bool authorised = false;
        bool blacklisted = false;
        QString errorText;
        ASSERT_TRUE(store.RegisterMessageClient(ClientType::OptexAIO, "1.0", "AIO-" + Serial, Serial, "127.0.0.1", "",
            0, 0, true, 0.0, authorised, blacklisted, errorText))
            << errorText.toStdString();
        FileDeviceClass door;
        door.SiteID = QStringLiteral("HOLDSITE");
        door.DeviceID = QStringLiteral("DOOR1");
        door.InColumn = 1;
        door.OutColumn = 2;
        ASSERT_TRUE(store.SetDevices("AIO-" + Serial, { door }));
    }

    int totalIn() const
    {
        const QList<QByteArray> fields
            = testsupport::readFile(folder.file(QStringLiteral("DataStore/RealTime/HOLDSITE-DOOR1.pelmrt")))
                  .trimmed()
                  .split(',');
        return fields.size() == 3 ? fields[1].toInt() : 0;
    }

    static MQTTClientClass& ownClient() { return dynamic_cast<MqttClientAdapter&>(*AIOViewForm->MQTTClient).Client(); }

    QString stopFile() const { return folder.file(QStringLiteral("sensor.stop")); }
};

class MqttHoldLinkDrop : public MqttHoldEndToEnd, public ::testing::WithParamInterface<Publishing> { };

} // namespace

// Another connection with the id of the program's own client takes its place for a moment, three times: the broker
// closes the client's connection, and the client comes back about 2 s later and subscribes again. A retained event
// also comes again, flagged as retained, with every new subscription: it is counted when it was published, only then.
TEST_P(MqttHoldLinkDrop, EventsAcknowledgedWhileTheOwnClientsLinkDropsAndComesBackAreEachCountedOnce)
{
    int acknowledged = -1;
    EXPECT_TRUE(runProgram({ "pelmview" }, [&] {
        Sensor sensor(mqttPort, stopFile(), GetParam());
        ASSERT_TRUE(sensor.started());
        ASSERT_TRUE(waitFor([&] { return sensor.acknowledged() >= 3; }, 60000));
        for (int round = 0; round < 3; ++round) {
            const QString id = ownClient().Client->clientId();
            QByteArray output;
            ASSERT_TRUE(wholeprogram::runPeer(QStringLiteral("mosquitto_sub"),
                { "-h", "127.0.0.1", "-p", QString::number(mqttPort), "-i", id, "-t", "pelm/takeover", "-E" }, output))
                << output.toStdString();
            const int before = sensor.acknowledged();
            ASSERT_TRUE(
                waitFor([&] { return ownClient().Client->isOnline() && sensor.acknowledged() >= before + 5; }, 60000))
                << "round " << round;
        }
        ASSERT_TRUE(sensor.stop());
        acknowledged = sensor.acknowledged();
        waitFor([&] { return totalIn() >= acknowledged; }, 30000);
    }));
    EXPECT_EQ(totalIn(), acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Sensors, MqttHoldLinkDrop,
    ::testing::Values(
        Publishing { "QoS1", 1, false }, Publishing { "QoS2", 2, false }, Publishing { "QoS1Retained", 1, true }),
    [](const ::testing::TestParamInfo<Publishing>& info) { return std::string(info.param.name); });

// MQTT restarted, and this time the client comes online but subscribes only after the 5 s that the start waits for
// it: the line it logs on coming online keeps the window's thread, serving everything else, for longer than that.
TEST_F(MqttHoldEndToEnd, EventsAcknowledgedWhileTheOwnClientSubscribesAfterTheStartsWaitAreEachCountedOnce)
{
    int acknowledged = -1;
    bool late = false;
    EXPECT_TRUE(runProgram({ "pelmview" }, [&] {
        Sensor sensor(mqttPort, stopFile());
        ASSERT_TRUE(sensor.started());
        ASSERT_TRUE(waitFor([&] { return sensor.acknowledged() >= 3; }, 60000));
        AIOViewForm->MQTTClient->SetOnLog([&](const QString& text) {
            if (late || text != QLatin1String("Client is online,"))
                return;
            late = true;
            QElapsedTimer online;
            online.start();
            waitFor([&] { return online.elapsed() > MQTTClientClass::ConnectWaitMs + 500; }, 60000);
        });
        QString message;
        AIOViewForm->UpdateMQTTState(true, message);
        AIOViewForm->MQTTClient->SetOnLog(nullptr);
        const int before = sensor.acknowledged();
        ASSERT_TRUE(waitFor([&] { return sensor.acknowledged() >= before + 5; }, 60000));
        ASSERT_TRUE(sensor.stop());
        acknowledged = sensor.acknowledged();
        waitFor([&] { return totalIn() >= acknowledged; }, 30000);
    }));
    EXPECT_TRUE(late);
    EXPECT_EQ(totalIn(), acknowledged);
}
