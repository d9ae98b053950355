// The MQTT broker and the count-event path as users meet them: the whole `pelmview` process, started from a
// program folder of its own with its timers running as usual, against mosquitto in the same run.
//  1. routing: N publishers x M messages to one subscriber at QoS 0 and at QoS 1 (Paho C clients), through
//     the program's broker and through mosquitto; messages per second and the ratio (target: at least 1.0);
//  2. the event path: count events of N counters published to the program's broker, received by its own
//     client, counted into the counters' real-time totals files. Throughput: every event published as fast as
//     the publishers can, events per second until the last one is in the files (target: at least 5,000);
//     latency: events paced at 5,000 a second, from each publish to the moment a reader of the totals file
//     sees it (p50, p99, read every millisecond; target p99 below 50 ms). Every event must be in the files exactly
//     once.
// Each figure is the median of the rounds with the spread (lowest to highest), and the machine's load
// average at the start.
//
// Usage: program_mqtt_bench [publishers] [messages per publisher] [rounds]   (defaults 4, 20000, 3)

#include "core/NameTables.h"
#include "platform/Paths.h"
#include "storage/FileHandler.h"

#include "MqttBenchSupport.h"
#include "ProgramBenchSupport.h"

#include <QCoreApplication>
#include <memory>

namespace {

using mqttbench::SteadyClock;

constexpr int kFirstSerial = 5000;
constexpr double kPacedRate = 5000.0;

QString serialOf(int counter) { return QString::number(kFirstSerial + counter); }

QString totalsFileOf(const QString& dataFolder, int counter)
{
    return dataFolder + QStringLiteral("RealTime/BENCH-D") + serialOf(counter) + QStringLiteral(".pelmrt");
}

// in + out of a totals file, -1 when it cannot be read (missing, or caught between two renames never).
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

// One counter per publisher, registered in the file store as the program's import would.
void registerCounters(const QString& programFolder, int counters)
{
    pelm::setProgramFolder(programFolder);
    {
        FileHandler store(programFolder, 0, ApplicationType::Push);
        for (int c = 0; c < counters; ++c) {
            bool authorised = false;
            bool blacklisted = false;
            QString errorText;
            const QString serial = serialOf(c);
            store.RegisterMessageClient(ClientType::OptexAIO, "1.0", "AIO-" + serial, serial, "127.0.0.1", "", 0, 0,
                true, 0.0, authorised, blacklisted, errorText);
            FileDeviceClass device;
            device.SiteID = "BENCH";
            device.DeviceID = "D" + serial;
            store.SetDevices("AIO-" + serial, { device });
        }
    }
    pelm::setProgramFolder(QString());
}

std::string countEvent(int counter, int index)
{
    return "{\"serialid\":\"" + serialOf(counter).toStdString() + "\",\"time\":\"2024-03-15T10:30:00\",\"direction\":\""
        + (index % 2 == 0 ? "IN" : "OUT")
        + "\",\"inside\":\"A\",\"outside\":\"B\",\"areatype\":\"N\",\"productid\":\"P1\",\"manufacturer\":\"Dz\"}";
}

std::string topicOf(int counter) { return "/GikenTrastem/PassernetAIO/" + serialOf(counter).toStdString() + "/1"; }

struct PathResult {
    bool ok = false;
    double eventsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long counted = 0;
    long expected = 0;
};

// Publishes `events` count events per counter at QoS 1 (paced at `rate` events a second over all counters
// when rate > 0) while a watcher reads the totals files; answers when every event is in the files or the
// time is up.
PathResult eventPath(quint16 port, const QString& dataFolder, int counters, int events, double rate)
{
    PathResult result;
    result.expected = long(counters) * events;
    std::vector<long> base(size_t(counters), 0);
    for (int c = 0; c < counters; ++c)
        base[size_t(c)] = std::max(0L, totalsOf(totalsFileOf(dataFolder, c)));
    // The publish time of each event, by counter, in microseconds since the start of the bench.
    std::vector<std::unique_ptr<std::atomic<qint64>[]>> sent;
    for (int c = 0; c < counters; ++c) {
        sent.emplace_back(new std::atomic<qint64>[size_t(events)]);
        for (int i = 0; i < events; ++i)
            sent.back()[size_t(i)] = 0;
    }
    std::atomic<int> finished { 0 };
    std::atomic<bool> failed { false };
    const auto started = SteadyClock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < counters; ++c) {
        threads.emplace_back([&, c] {
            mqttbench::PahoClient client(port, "benchcounter" + std::to_string(c));
            std::atomic<int> acknowledged { 0 };
            MQTTClient_setCallbacks(
                client.handle(), &acknowledged, mqttbench::connectionLost,
                [](void*, char* topic, int, MQTTClient_message* m) {
                    MQTTClient_freeMessage(&m);
                    MQTTClient_free(topic);
                    return 1;
                },
                [](void* context, MQTTClient_deliveryToken) { ++*static_cast<std::atomic<int>*>(context); });
            if (!client.connect()) {
                failed = true;
                ++finished;
                return;
            }
            const std::string topic = topicOf(c);
            const double perCounter = rate > 0 ? rate / counters : 0;
            for (int i = 0; i < events; ++i) {
                if (perCounter > 0)
                    std::this_thread::sleep_until(started + std::chrono::microseconds(qint64(i * 1e6 / perCounter)));
                const std::string payload = countEvent(c, i);
                sent[size_t(c)][size_t(i)] = mqttbench::microsSinceStart();
                for (int attempt = 0; attempt < 100000; ++attempt) {
                    const int rc = MQTTClient_publish(
                        client.handle(), topic.c_str(), int(payload.size()), payload.data(), 1, 0, nullptr);
                    if (rc != MQTTCLIENT_MAX_MESSAGES_INFLIGHT)
                        break;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
            while (acknowledged < events && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++finished;
        });
    }

    // The watcher: what a reader of the files sees, and when.
    std::vector<qint64> latencies;
    latencies.reserve(size_t(result.expected));
    std::vector<long> seen(size_t(counters), 0);
    long total = 0;
    long tooMany = 0;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(180);
    SteadyClock::time_point lastArrival = started;
    while (total < result.expected && SteadyClock::now() < deadline) {
        for (int c = 0; c < counters; ++c) {
            const long now = totalsOf(totalsFileOf(dataFolder, c)) - base[size_t(c)];
            if (now <= seen[size_t(c)])
                continue;
            const qint64 at = mqttbench::microsSinceStart();
            lastArrival = SteadyClock::now();
            for (long k = seen[size_t(c)]; k < std::min<long>(now, events); ++k)
                latencies.push_back(at - sent[size_t(c)][size_t(k)]);
            tooMany += std::max(0L, now - events);
            total += std::min<long>(now, events) - seen[size_t(c)];
            seen[size_t(c)] = now;
        }
        // A reader that looks every millisecond: fine enough for the latency, light enough not to slow the
        // program it measures on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& thread : threads)
        thread.join();
    // A last look: nothing may come after the count is complete (an event counted twice).
    QThread::msleep(200);
    long finalTotal = 0;
    for (int c = 0; c < counters; ++c)
        finalTotal += totalsOf(totalsFileOf(dataFolder, c)) - base[size_t(c)];
    const double seconds = std::chrono::duration<double>(lastArrival - started).count();
    std::sort(latencies.begin(), latencies.end());
    result.counted = finalTotal;
    result.eventsPerSecond = seconds > 0 ? double(total) / seconds : 0;
    if (!latencies.empty()) {
        result.p50Ms = double(latencies[latencies.size() / 2]) / 1000.0;
        result.p99Ms = double(latencies[latencies.size() * 99 / 100]) / 1000.0;
    }
    result.ok = !failed && finalTotal == result.expected && tooMany == 0;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int publishers = argc > 1 ? std::max(1, atoi(argv[1])) : 4;
    const int messages = argc > 2 ? std::max(1, atoi(argv[2])) : 20000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;

    QTemporaryDir base;
    const QString basePath = base.path() + QLatin1Char('/');
    const QString dataFolder = basePath + QStringLiteral("data/");
    QDir().mkpath(dataFolder);
    programbench::Program program;
    if (!program.layOut(basePath + QStringLiteral("program/"))
        || !program.writeSettings(programbench::freePort(), programbench::freePort(), dataFolder)) {
        std::fprintf(stderr, "cannot lay out the program folder\n");
        return 1;
    }
    registerCounters(program.folder(), publishers);
    if (!program.start()) {
        std::fprintf(stderr, "the program did not start; see %sprogram-output.txt\n", qPrintable(program.folder()));
        return 1;
    }
    mqttbench::Mosquitto mosquitto;
    if (!mosquitto.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    std::printf("program_mqtt_bench: the pelmview process vs mosquitto, %d publishers, %d rounds, load average %.2f\n",
        publishers, rounds, programbench::loadAverage());

    int status = 0;
    for (const int qos : { 0, 1 }) {
        const int count = qos == 0 ? messages : std::max(1, messages / 4);
        std::vector<double> ours, theirs, ratios;
        int roundsMet = 0;
        for (int round = 0; round < rounds; ++round) {
            mqttbench::RouteResult mine, other;
            // Alternate which broker goes first.
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0))
                    mine = mqttbench::routeLoad(program.mqttPort, publishers, count, qos);
                else
                    other = mqttbench::routeLoad(mosquitto.port(), publishers, count, qos);
            }
            if (mine.received != mine.expected || other.received != other.expected) {
                std::printf("routing QoS %d round %d: ours %ld of %ld, mosquitto %ld of %ld received\n", qos, round + 1,
                    mine.received, mine.expected, other.received, other.expected);
                status = 1;
                continue;
            }
            ours.push_back(mine.messagesPerSecond);
            theirs.push_back(other.messagesPerSecond);
            ratios.push_back(ours.back() / theirs.back());
            roundsMet += ratios.back() >= 1.0;
            std::printf("routing QoS %d round %d: ours %9.0f msgs/s, mosquitto %9.0f msgs/s, ratio %.2f\n", qos,
                round + 1, ours.back(), theirs.back(), ratios.back());
        }
        const auto o = programbench::summarise(ours);
        const auto m = programbench::summarise(theirs);
        const auto r = programbench::summarise(ratios);
        std::printf("routing QoS %d median (%d x %d msgs): ours %.0f msgs/s (%.0f-%.0f), mosquitto %.0f msgs/s "
                    "(%.0f-%.0f), ratio %.2f (%.2f-%.2f), target >= 1.0: %s (%d of %zu rounds)\n",
            qos, publishers, count, o.median, o.low, o.high, m.median, m.low, m.high, r.median, r.low, r.high,
            r.median >= 1.0 ? "met" : "MISSED", roundsMet, ratios.size());
    }

    // The count-event path: a warm-up event per counter first, so every totals file exists.
    eventPath(program.mqttPort, dataFolder, publishers, 1, 0);
    const int events = std::max(1, messages / 4);
    for (const bool paced : { false, true }) {
        std::vector<double> rates, p50s, p99s;
        bool exact = true;
        for (int round = 0; round < rounds; ++round) {
            const PathResult r = eventPath(program.mqttPort, dataFolder, publishers, events, paced ? kPacedRate : 0);
            exact = exact && r.ok;
            rates.push_back(r.eventsPerSecond);
            p50s.push_back(r.p50Ms);
            p99s.push_back(r.p99Ms);
            std::printf(
                "event path %s round %d: %7.0f events/s, p50 %6.2f ms, p99 %7.2f ms, in the files %ld of %ld%s\n",
                paced ? "paced at 5000/s" : "flat out       ", round + 1, r.eventsPerSecond, r.p50Ms, r.p99Ms,
                r.counted, r.expected, r.ok ? "" : " MISMATCH");
        }
        const auto rate = programbench::summarise(rates);
        const auto p50 = programbench::summarise(p50s);
        const auto p99 = programbench::summarise(p99s);
        std::printf("event path %s median (%d counters x %d events, QoS 1): %.0f events/s (%.0f-%.0f), p50 %.2f ms "
                    "(%.2f-%.2f), p99 %.2f ms (%.2f-%.2f); every event counted once: %s; targets >= 5000 events/s "
                    "%s, p99 < 50 ms %s\n",
            paced ? "paced at 5000/s" : "flat out", publishers, events, rate.median, rate.low, rate.high, p50.median,
            p50.low, p50.high, p99.median, p99.low, p99.high, exact ? "yes" : "NO",
            paced ? "(paced)" : (rate.median >= 5000 ? "met" : "MISSED"),
            paced ? (p99.median < 50 ? "met" : "MISSED") : "(see paced)");
        if (!exact)
            status = 1;
    }
    if (program.stop() != 0) {
        std::printf("the program did not end cleanly\n");
        status = 1;
    }
    return status;
}
