#pragma once
// What the MQTT benchmarks share: mosquitto as the peer broker, publishers and a subscriber driven by a
// client library that no one here wrote (Paho C), and the routing load of N publishers to one subscriber.

#include <MQTTClient.h>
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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mqttbench {

using SteadyClock = std::chrono::steady_clock;
inline const SteadyClock::time_point kBenchStart = SteadyClock::now();

inline qint64 microsSinceStart()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - kBenchStart).count();
}

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the GUI thread's event loop (our broker and client live there) until the condition holds or the
// time runs out.
inline bool runEventsUntil(const std::function<bool()>& condition, int timeoutMs)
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

inline std::atomic<long> g_received { 0 };

inline int countArrival(void*, char* topicName, int, MQTTClient_message* message)
{
    g_received.fetch_add(1, std::memory_order_relaxed);
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

inline void connectionLost(void*, char*) { }

// Publishes count messages of the payload on topicOf(publisher) from each publisher thread; the caller
// serves the event loop until finished reaches the number of publishers, then joins the threads.
inline std::vector<std::thread> publishFromThreads(quint16 port, int publishers, int messages, int qos,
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

inline void joinAll(std::vector<std::thread>& threads)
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
inline RouteResult routeLoad(quint16 port, int publishers, int messages, int qos)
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

} // namespace mqttbench
