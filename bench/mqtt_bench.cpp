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

#include "MqttBenchSupport.h"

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

using namespace mqttbench;

// Writes the XML settings file that names dataPath as the file path; the path is HTML-escaped
// before it goes into the element text, so a character such as & or < in the temporary folder name
// keeps the XML well formed.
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
    // Only the first line is read; it must split into exactly three comma-separated fields, and
    // the second and third are summed, so a first line ending in ",12,9" gives 21; a field that is
    // not a number counts as 0 through toLong.
    const QList<QByteArray> parts = file.readLine().trimmed().split(',');
    if (parts.size() != 3)
        return -1;
    return parts[1].toLong() + parts[2].toLong();
}

// Runs the whole-path check in a throwaway folder: registers one counter per publisher, starts a
// broker and a subscribing client in this process, publishes count events from threads, then
// compares both the handler's count and the totals files with publishers × messages; returns 0
// only when both match exactly.
int wholePath(int publishers, int messages)
{
    QTemporaryDir folder;
    const QString programPath = folder.path() + "/prog/";
    const QString dataPath = folder.path() + "/data/";
    QDir().mkpath(programPath);
    QDir().mkpath(dataPath);
    // The program folder is set globally before the store is created and the settings are written,
    // and it is cleared again just before the function's final return.
    pelm::setProgramFolder(programPath);
    writeGlobalSettings(programPath, dataPath);
    {
        FileHandler store(programPath, 0, ApplicationType::Push);
        for (int p = 0; p < publishers; ++p) {
            bool authorised = false;
            bool blacklisted = false;
            QString errorText;
            // Serials start at 5000, so publisher 2 is serial 5002, registered as client
            // "AIO-5002" with device "D5002" at site "BENCH"; the same numbers build the topics,
            // payloads and totals file names below.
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
    // Each + matches one topic level, so this one subscription takes every publisher topic built
    // below, such as the one ending in 5002/1.
    client.AddSubscription("/GikenTrastem/PassernetAIO/+/+");
    std::mutex latencyMutex;
    std::vector<qint64> latencies;
    latencies.reserve(size_t(publishers) * size_t(messages));
    long counted = 0;
    // The product id carries the publish time; the handler raises this just before it writes the totals.
    client.OnCounting = [&](OptexAioMqttHandlerClass*, const QString& text) {
        // Field 6 of the text, counting from 0, is read as the publish time in microseconds, and
        // its difference from now is the latency; the lock guards both the latency list and the
        // count.
        const qint64 sent = text.section(QLatin1Char(','), 6, 6).toLongLong();
        std::lock_guard<std::mutex> lock(latencyMutex);
        latencies.push_back(microsSinceStart() - sent);
        ++counted;
    };
    if (!client.Start("127.0.0.1", port, errorText, false, "N")) {
        std::printf("whole path: client not online: %s\n", qPrintable(errorText));
        return 1;
    }
    // Waits for up to 2000 ms until the broker reports exactly one connected client, so the
    // subscriber is in place before any publisher sends.
    runEventsUntil([&] { return server.Broker->clientCount() == 1; }, 2000);

    const long expected = long(publishers) * messages;
    std::atomic<int> finished { 0 };
    const auto started = SteadyClock::now();
    auto threads = publishFromThreads(
        port, publishers, messages, 1,
        [](int p, int i) {
            // Even indices are IN and odd ones OUT, so 5000 events for a counter give 2500 of
            // each, and the totals file sums both.
            const char* direction = i % 2 == 0 ? "IN" : "OUT";
            // The productid is the publish moment in microseconds, written as a bare number; it is
            // the field that OnCounting reads back as field 6.
            return "{\"serialid\":\"" + std::to_string(5000 + p)
                + "\",\"time\":\"2024-03-15T10:30:00\",\"direction\":\"" + direction
                + "\",\"inside\":\"A\",\"outside\":\"B\",\"areatype\":\"N\",\"productid\":"
                + std::to_string(microsSinceStart()) + ",\"manufacturer\":\"Dz\"}";
        },
        [](int p) { return "/GikenTrastem/PassernetAIO/" + std::to_string(5000 + p) + "/1"; }, finished);
    // The clock stops once every thread has finished and the handler has counted every event, or
    // after 120000 ms; on a time-out the rate uses the elapsed time and the count falls short.
    runEventsUntil([&] { return finished == publishers && counted >= expected; }, 120000);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    // A second wait, on the publishers alone, keeps joinAll from blocking on a thread still
    // sending when the first wait ran out.
    runEventsUntil([&] { return finished == publishers; }, 60000);
    joinAll(threads);

    long stored = 0;
    bool readable = true;
    for (int p = 0; p < publishers; ++p) {
        const long total = totalsOf(dataPath + "RealTime/BENCH-D" + QString::number(5000 + p) + ".pelmrt");
        // A missing or unreadable file adds 0 to stored and clears readable; readable only changes
        // the printed note, while the verdict still compares stored with expected.
        readable = readable && total >= 0;
        stored += std::max(total, 0L);
    }
    std::sort(latencies.begin(), latencies.end());
    // The index size × 99 / 100 picks the 99th percentile, so with 20000 latencies it is element
    // 19800; dividing the microseconds by 1000 gives milliseconds.
    const double p99 = latencies.empty() ? 0.0 : double(latencies[latencies.size() * 99 / 100]) / 1000.0;
    std::printf("whole path     %d x %d events QoS 1: %10.0f events/s (target >= 5000), handled %ld of %ld, "
                "in totals files %ld%s, p99 latency %.2f ms\n",
        publishers, messages, double(counted) / seconds, counted, expected, stored,
        readable ? "" : " (a totals file missing)", p99);
    // Both the handler's count and the files must equal the number published, since more would
    // mean an event counted twice and fewer would mean one lost.
    const bool ok = counted == expected && stored == expected;
    std::printf("whole path     %s\n", ok ? "nothing lost, nothing counted twice" : "MISMATCH");
    pelm::setProgramFolder(QString());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An argument below 1 or not a number, which atoi turns into 0, is raised to 1; missing
    // arguments default to 4 publishers and 20000 messages.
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
        // QoS 1 sends a quarter of the messages, at least 1, so 20000 becomes 5000 per publisher.
        const int count = qos == 0 ? messages : std::max(1, messages / 4);
        // Both brokers get the same load one after the other, with the reference broker first.
        const RouteResult theirs = routeLoad(mosquitto.port(), publishers, count, qos);
        const RouteResult mine = routeLoad(ours.serverPort(), publishers, count, qos);
        std::printf("routing QoS %d  %d x %d msgs: ours %10.0f msgs/s (%ld/%ld), mosquitto %10.0f msgs/s (%ld/%ld), "
                    "ratio %.2f (target >= 1.0)\n",
            qos, publishers, count, mine.messagesPerSecond, mine.received, mine.expected, theirs.messagesPerSecond,
            theirs.received, theirs.expected,
            theirs.messagesPerSecond > 0 ? mine.messagesPerSecond / theirs.messagesPerSecond : 0.0);
        // Only a loss on our broker fails the run; the rate ratio is printed but not checked.
        if (mine.received != mine.expected)
            status = 1;
    }
    // The routing broker is stopped before the whole-path test, which starts its own broker on
    // another free port.
    ours.activate(false);
    // The OR keeps a routing failure in the status even when the whole path passes.
    status |= wholePath(publishers, std::max(1, messages / 4));
    return status;
}
