// MQTT load test. One run, one machine:
//  1. routing: N publishers x M messages at QoS 0 and at QoS 1 to one subscriber, through our broker and
//     through mosquitto (both on free ports of 127.0.0.1), driven by the Paho C client; messages per second
//     of each broker and the ratio ours / mosquitto (target: at least 1.0);
//  2. the whole path: count events published to our broker, received by the program's own client, handled
//     by the Dizuruz handler and added to the real-time totals files; events per second (target: at least
//     5,000), the totals checked equal to the number published, and the 99th-percentile latency from
//     publish to the handler.
// Usage: mqtt_bench [publishers] [messages per publisher]
#include "collection/MQTTClientClass.h"
#include "collection/MQTTServerClass.h"
#include "core/NameTables.h"
#include "net/mqtt/MqttBroker.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include <MQTTClient.h>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
const SteadyClock::time_point kBenchStart = SteadyClock::now();

qint64 microsSinceStart()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - kBenchStart).count();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the GUI thread's event loop (our broker and client live there) until the condition holds or the
// time runs out.
bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || SteadyClock::now() > deadline)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return condition();
}

class Mosquitto {
public:
    bool start()
    {
        m_port = freePort();
        const QString config = m_folder.filePath("mosquitto.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // No queue limit, so that a subscriber that falls behind still gets every QoS 1 message, as with ours.
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\n")
                       .arg(m_port)
                       .toUtf8());
        file.close();
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start("mosquitto", { "-c", config });
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Mosquitto()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// A Paho client connected to 127.0.0.1:port.
class PahoClient {
public:
    PahoClient(quint16 port, const std::string& id)
    {
        const std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
        MQTTClient_create(&m_client, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    }
    ~PahoClient()
    {
        if (m_connected)
            MQTTClient_disconnect(m_client, 1000);
        MQTTClient_destroy(&m_client);
    }
    bool connect(int mqttVersion = MQTTVERSION_3_1_1)
    {
        MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
        options.keepAliveInterval = 60;
        options.cleansession = 1;
        options.MQTTVersion = mqttVersion;
        options.maxInflightMessages = 1000;
        m_connected = MQTTClient_connect(m_client, &options) == MQTTCLIENT_SUCCESS;
        return m_connected;
    }
    MQTTClient handle() const { return m_client; }

private:
    MQTTClient m_client = nullptr;
    bool m_connected = false;
};

std::atomic<long> g_received { 0 };

int countArrival(void*, char* topicName, int, MQTTClient_message* message)
{
    g_received.fetch_add(1, std::memory_order_relaxed);
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

void connectionLost(void*, char*) { }

// Publishes count messages of the payload on topicOf(publisher) from each publisher thread; the caller
// serves the event loop until finished reaches the number of publishers, then joins the threads.
std::vector<std::thread> publishFromThreads(quint16 port, int publishers, int messages, int qos,
    std::function<std::string(int publisher, int index)> payloadOf, std::function<std::string(int publisher)> topicOf,
    std::atomic<int>& finished)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < publishers; ++p) {
        threads.emplace_back([port, messages, qos, payloadOf, topicOf, &finished, p] {
            PahoClient client(port, "benchpub" + std::to_string(p));
            // Acknowledgements arrive on the library's own thread, so QoS 1 publishes keep a window in flight
            // instead of waiting for each one.
            std::atomic<int> acknowledged { 0 };
            MQTTClient_setCallbacks(
                client.handle(), &acknowledged, connectionLost,
                [](void*, char* topic, int, MQTTClient_message* m) {
                    MQTTClient_freeMessage(&m);
                    MQTTClient_free(topic);
                    return 1;
                },
                [](void* context, MQTTClient_deliveryToken) { ++*static_cast<std::atomic<int>*>(context); });
            if (client.connect()) {
                const std::string topic = topicOf(p);
                for (int i = 0; i < messages; ++i) {
                    const std::string payload = payloadOf(p, i);
                    for (int attempt = 0; attempt < 100000; ++attempt) {
                        const int rc = MQTTClient_publish(
                            client.handle(), topic.c_str(), int(payload.size()), payload.data(), qos, 0, nullptr);
                        if (rc != MQTTCLIENT_MAX_MESSAGES_INFLIGHT)
                            break;
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    }
                }
                const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
                while (qos > 0 && acknowledged < messages && SteadyClock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ++finished;
        });
    }
    return threads;
}

void joinAll(std::vector<std::thread>& threads)
{
    for (auto& thread : threads)
        thread.join();
}

struct RouteResult {
    double messagesPerSecond = 0.0;
    long received = 0;
    long expected = 0;
};

// One subscriber on "bench/#", publishers on "bench/<n>". The main thread serves the event loop meanwhile.
RouteResult routeLoad(quint16 port, int publishers, int messages, int qos)
{
    RouteResult result;
    result.expected = long(publishers) * messages;
    g_received = 0;
    PahoClient subscriber(port, "benchsub");
    MQTTClient_setCallbacks(subscriber.handle(), nullptr, connectionLost, countArrival, nullptr);
    // Connecting and subscribing need our broker's event loop when the broker is ours.
    std::atomic<bool> ready { false };
    std::thread setup([&] {
        if (subscriber.connect())
            MQTTClient_subscribe(subscriber.handle(), "bench/#", qos);
        ready = true;
    });
    runEventsUntil([&] { return ready.load(); }, 10000);
    setup.join();

    const std::string body(100, 'x');
    std::atomic<int> finished { 0 };
    const auto started = SteadyClock::now();
    auto threads = publishFromThreads(
        port, publishers, messages, qos, [body](int, int) { return body; },
        [](int p) { return "bench/" + std::to_string(p); }, finished);
    runEventsUntil([&] { return finished == publishers && g_received >= result.expected; }, 120000);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    result.received = g_received;
    result.messagesPerSecond = double(result.received) / seconds;
    runEventsUntil([&] { return finished == publishers; }, 60000);
    joinAll(threads);
    return result;
}

void writeGlobalSettings(const QString& folder, const QString& dataPath)
{
    QFile file(folder + "PelmGlobal.xml");
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                              "<Brindlecot:PelmConfig xmlns:Brindlecot=\"urn:brindlecot:pelmview:config\">\n"
                              "  <Brindlecot:General>\n"
                              "    <Brindlecot:Handler Encryption=\"0\">1</Brindlecot:Handler>\n"
                              "    <Brindlecot:MinimumLogLevel Encryption=\"0\">3</Brindlecot:MinimumLogLevel>\n"
                              "  </Brindlecot:General>\n"
                              "  <Brindlecot:File>\n"
                              "    <Brindlecot:Path Encryption=\"0\">%1</Brindlecot:Path>\n"
                              "  </Brindlecot:File>\n"
                              "</Brindlecot:PelmConfig>\n")
                   .arg(dataPath.toHtmlEscaped())
                   .toUtf8());
}

// The day's totals of one totals file: in + out, -1 when it cannot be read.
long totalsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = file.readLine().trimmed().split(',');
    if (parts.size() != 3)
        return -1;
    return parts[1].toLong() + parts[2].toLong();
}

int wholePath(int publishers, int messages)
{
    QTemporaryDir folder;
    const QString programPath = folder.path() + "/prog/";
    const QString dataPath = folder.path() + "/data/";
    QDir().mkpath(programPath);
    QDir().mkpath(dataPath);
    pelm::setProgramFolder(programPath);
    writeGlobalSettings(programPath, dataPath);
    {
        FileHandler store(programPath, 0, ApplicationType::Push);
        for (int p = 0; p < publishers; ++p) {
            bool authorised = false;
            bool blacklisted = false;
            QString errorText;
            const QString serial = QString::number(5000 + p);
            store.RegisterMessageClient(ClientType::OptexAIO, "1.0", "AIO-" + serial, serial, "127.0.0.1", "", 0, 0,
                true, 0.0, authorised, blacklisted, errorText);
            FileDeviceClass device;
            device.SiteID = "BENCH";
            device.DeviceID = "D" + serial;
            store.SetDevices("AIO-" + serial, { device });
        }
    }

    MQTTServerClass server;
    QString errorText;
    const quint16 port = freePort();
    if (!server.Start(port, errorText)) {
        std::printf("whole path: broker did not start: %s\n", qPrintable(errorText));
        return 1;
    }
    MQTTClientClass client;
    client.AddSubscription("/GikenTrastem/PassernetAIO/+/+");
    std::mutex latencyMutex;
    std::vector<qint64> latencies;
    latencies.reserve(size_t(publishers) * size_t(messages));
    long counted = 0;
    // The product id carries the publish time; the handler raises this just before it writes the totals.
    client.OnCounting = [&](OptexAioMqttHandlerClass*, const QString& text) {
        const qint64 sent = text.section(QLatin1Char(','), 6, 6).toLongLong();
        std::lock_guard<std::mutex> lock(latencyMutex);
        latencies.push_back(microsSinceStart() - sent);
        ++counted;
    };
    if (!client.Start("127.0.0.1", port, errorText, false, "N")) {
        std::printf("whole path: client not online: %s\n", qPrintable(errorText));
        return 1;
    }
    runEventsUntil([&] { return server.Broker->clientCount() == 1; }, 2000);

    const long expected = long(publishers) * messages;
    std::atomic<int> finished { 0 };
    const auto started = SteadyClock::now();
    auto threads = publishFromThreads(
        port, publishers, messages, 1,
        [](int p, int i) {
            const char* direction = i % 2 == 0 ? "IN" : "OUT";
            return "{\"serialid\":\"" + std::to_string(5000 + p)
                + "\",\"time\":\"2024-03-15T10:30:00\",\"direction\":\"" + direction
                + "\",\"inside\":\"A\",\"outside\":\"B\",\"areatype\":\"N\",\"productid\":"
                + std::to_string(microsSinceStart()) + ",\"manufacturer\":\"Dz\"}";
        },
        [](int p) { return "/GikenTrastem/PassernetAIO/" + std::to_string(5000 + p) + "/1"; }, finished);
    runEventsUntil([&] { return finished == publishers && counted >= expected; }, 120000);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    runEventsUntil([&] { return finished == publishers; }, 60000);
    joinAll(threads);

    long stored = 0;
    bool readable = true;
    for (int p = 0; p < publishers; ++p) {
        const long total = totalsOf(dataPath + "RealTime/BENCH-D" + QString::number(5000 + p) + ".pelmrt");
        readable = readable && total >= 0;
        stored += std::max(total, 0L);
    }
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 0.0 : double(latencies[latencies.size() * 99 / 100]) / 1000.0;
    std::printf("whole path     %d x %d events QoS 1: %10.0f events/s (target >= 5000), handled %ld of %ld, "
                "in totals files %ld%s, p99 latency %.2f ms\n",
        publishers, messages, double(counted) / seconds, counted, expected, stored,
        readable ? "" : " (a totals file missing)", p99);
    const bool ok = counted == expected && stored == expected;
    std::printf("whole path     %s\n", ok ? "nothing lost, nothing counted twice" : "MISMATCH");
    pelm::setProgramFolder(QString());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int publishers = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int messages = argc > 2 ? std::max(1, atoi(argv[2])) : 20000;

    Mosquitto mosquitto;
    if (!mosquitto.start()) {
        std::printf("mosquitto did not start\n");
        return 1;
    }
    pelm::mqtt::MqttBroker ours;
    ours.setListenAddress(QHostAddress::LocalHost);
    ours.setPort(freePort());
    if (!ours.activate(true)) {
        std::printf("our broker did not start: %s\n", qPrintable(ours.errorString()));
        return 1;
    }

    int status = 0;
    for (int qos : { 0, 1 }) {
        const int count = qos == 0 ? messages : std::max(1, messages / 4);
        const RouteResult theirs = routeLoad(mosquitto.port(), publishers, count, qos);
        const RouteResult mine = routeLoad(ours.serverPort(), publishers, count, qos);
        std::printf("routing QoS %d  %d x %d msgs: ours %10.0f msgs/s (%ld/%ld), mosquitto %10.0f msgs/s (%ld/%ld), "
                    "ratio %.2f (target >= 1.0)\n",
            qos, publishers, count, mine.messagesPerSecond, mine.received, mine.expected, theirs.messagesPerSecond,
            theirs.received, theirs.expected,
            theirs.messagesPerSecond > 0 ? mine.messagesPerSecond / theirs.messagesPerSecond : 0.0);
        if (mine.received != mine.expected)
            status = 1;
    }
    ours.activate(false);
    status |= wholePath(publishers, std::max(1, messages / 4));
    return status;
}
